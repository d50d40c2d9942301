// A busy indicator drawn as a ring of sectors with one highlighted sector going round
// while it animates. Visibility and animation are set separately, as the owner wants.
#pragma once

#include <QTimer>
#include <QWidget>

class ActivityIndicator : public QWidget {
    Q_OBJECT
public:
    explicit ActivityIndicator(QWidget* parent = nullptr);

    bool animate() const { return frameTimer.isActive(); }
    void setAnimate(bool on);
    int frame() const { return currentFrame; }

    QSize sizeHint() const override { return {32, 32}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    static constexpr int sectorCount = 12;
    static constexpr int frameIntervalMs = 80;

    QTimer frameTimer;
    int currentFrame = 0;
};
