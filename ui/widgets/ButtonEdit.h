// A one-line text field with a small button at its right end. The button only
// signals; what it does is the owner's business.
#pragma once

#include <QWidget>

class QLineEdit;
class QToolButton;

class ButtonEdit : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QString text READ text WRITE setText)
    Q_PROPERTY(int buttonWidth READ buttonWidth WRITE setButtonWidth)
public:
    explicit ButtonEdit(QWidget* parent = nullptr);

    QString text() const;
    void setText(const QString& text);
    int buttonWidth() const;
    void setButtonWidth(int width);

    QLineEdit* lineEdit() const { return edit; }
    QToolButton* button() const { return trailingButton; }

signals:
    void buttonClicked();

private:
    QLineEdit* edit;
    QToolButton* trailingButton;
};
