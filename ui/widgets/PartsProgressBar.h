// A progress bar counted in parts: a total number of parts and the parts complete,
// drawn as a bar with the text "complete / total". A total of 0 shows an empty bar.
#pragma once

#include <QProgressBar>

class PartsProgressBar : public QProgressBar {
    Q_OBJECT
    Q_PROPERTY(int totalParts READ totalParts WRITE setTotalParts)
    Q_PROPERTY(int partsComplete READ partsComplete WRITE setPartsComplete)
public:
    explicit PartsProgressBar(QWidget* parent = nullptr);

    int totalParts() const { return total; }
    int partsComplete() const { return complete; }
    void setTotalParts(int parts);
    void setPartsComplete(int parts);

    QString text() const override;

private:
    void showParts();

    int total = 0;
    int complete = 0;
};
