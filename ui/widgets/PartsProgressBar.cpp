#include "ui/widgets/PartsProgressBar.h"

PartsProgressBar::PartsProgressBar(QWidget* parent) : QProgressBar(parent) {
    setTextVisible(true);
    setAlignment(Qt::AlignCenter);
    showParts();
}

void PartsProgressBar::setTotalParts(int parts) {
    total = parts;
    showParts();
}

void PartsProgressBar::setPartsComplete(int parts) {
    complete = parts;
    showParts();
}

QString PartsProgressBar::text() const {
    return QStringLiteral("%1 / %2").arg(complete).arg(total);
}

void PartsProgressBar::showParts() {
    // A range of 0..0 would turn the bar into a busy indicator; an empty total draws
    // an empty bar instead. Counts outside the total are clamped for drawing only.
    const int maximum = qMax(total, 1);
    setRange(0, maximum);
    setValue(total > 0 ? qBound(0, complete, total) : 0);
    update();
}
