/*
 * A timer advances the frame every 80 ms and repaints. Painting derives each sector's opacity from
 * how far it lies behind the current frame, so starting or stopping the timer is all that
 * setAnimate needs to do.
 */
#include "ui/widgets/ActivityIndicator.h"

#include <QPainter>
#include <QPainterPath>

ActivityIndicator::ActivityIndicator(QWidget* parent) : QWidget(parent) {
    frameTimer.setInterval(frameIntervalMs);
    connect(&frameTimer, &QTimer::timeout, this, [this] {
        currentFrame = (currentFrame + 1) % sectorCount;
        update();
    });
    // Mouse events go to whatever lies beneath the indicator.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void ActivityIndicator::setAnimate(bool on) {
    if (on) {
        frameTimer.start();
    } else {
        frameTimer.stop();
    }
    update();
}

void ActivityIndicator::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal side = qMin(width(), height());
    // This is a centred square inset by one pixel. At 32 by 32 the ring spans 30 pixels, and the
    // inner edge sits 8 pixels further in.
    const QRectF outer((width() - side) / 2 + 1, (height() - side) / 2 + 1, side - 2, side - 2);
    const QRectF inner = outer.adjusted(side / 4, side / 4, -side / 4, -side / 4);
    const qreal span = 360.0 / sectorCount;
    const QColor base = palette().color(QPalette::WindowText);
    for (int i = 0; i < sectorCount; ++i) {
        // The sector of the current frame is the darkest; the ones behind it fade out.
        const int age = (currentFrame - i + sectorCount) % sectorCount;
        QColor colour = base;
        // When idle, every sector has alpha 0.25. While animating, age 0 gives 1.0 and age 11
        // gives about 0.27.
        colour.setAlphaF(animate() ? 1.0 - 0.8 * age / sectorCount : 0.25);
        // Sector 0 starts at twelve o'clock and the others follow clockwise. Each spans 30
        // degrees, with 2 degrees cut from each end to leave a gap.
        const qreal start = 90.0 - i * span;
        QPainterPath sector;
        sector.arcMoveTo(outer, start - 2);
        sector.arcTo(outer, start - 2, -(span - 4));
        sector.arcTo(inner, start - span + 2, span - 4);
        sector.closeSubpath();
        painter.fillPath(sector, colour);
    }
}
