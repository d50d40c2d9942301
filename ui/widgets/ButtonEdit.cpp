/*
 * Places a line edit and a tool button side by side with no margins or spacing. The text and the
 * button width are forwarded to those two widgets, and the button's click is re-emitted as
 * buttonClicked.
 */
#include "ui/widgets/ButtonEdit.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QToolButton>

ButtonEdit::ButtonEdit(QWidget* parent)
    : QWidget(parent), edit(new QLineEdit(this)), trailingButton(new QToolButton(this)) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(edit);
    layout->addWidget(trailingButton);
    trailingButton->setText(QStringLiteral("…"));
    // Focus stays with the edit, which also receives the focus given to the whole widget.
    trailingButton->setFocusPolicy(Qt::NoFocus);
    trailingButton->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    setFocusProxy(edit);
    // Files dropped on the field belong to the window, not to the text.
    edit->setAcceptDrops(false);
    connect(trailingButton, &QToolButton::clicked, this, &ButtonEdit::buttonClicked);
}

QString ButtonEdit::text() const {
    return edit->text();
}

void ButtonEdit::setText(const QString& text) {
    edit->setText(text);
}

int ButtonEdit::buttonWidth() const {
    return trailingButton->maximumWidth();
}

void ButtonEdit::setButtonWidth(int width) {
    trailingButton->setFixedWidth(width);
}
