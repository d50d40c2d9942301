#include "ui/desktop/DeviceNotifications.h"

#include "platform/devices/PlugEventMapper.h"
#include "platform/devices/UdevMonitor.h"

#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>

namespace {

using Clock = PlugEventMapper::Clock;

// Watches the monitor's socket and the settle time of held arrivals, and hands the
// mapper's notices to the receiver. Lives as a child of the receiver's owner.
class NotificationSource : public QObject {
public:
    NotificationSource(QObject* owner, std::unique_ptr<UdevMonitor> monitor,
                       std::function<void(TMessage&)> deliver, std::chrono::milliseconds settleTime)
        : QObject(owner), monitor(std::move(monitor)), mapper(settleTime), deliver(std::move(deliver)),
          notifier(this->monitor->fd(), QSocketNotifier::Read, this) {
        settleTimer.setSingleShot(true);
        settleTimer.setTimerType(Qt::PreciseTimer);
        connect(&notifier, &QSocketNotifier::activated, this, &NotificationSource::readEvents);
        connect(&settleTimer, &QTimer::timeout, this, &NotificationSource::settle);
    }

private:
    void readEvents() {
        QPointer<NotificationSource> alive(this);
        while (alive) {
            std::optional<DeviceEvent> event = monitor->receive();
            if (!event) {
                break;
            }
            give(mapper.onEvent(*event, Clock::now()));
        }
    }

    void settle() {
        give(mapper.onTimer(Clock::now()));
    }

    // The timer is set before delivering, since a receiver that shows a box keeps
    // the event loop inside it for as long as the box is open.
    void give(const std::vector<PlugNotice>& notices) {
        armTimer();
        QPointer<NotificationSource> alive(this);
        const std::function<void(TMessage&)> receiver = deliver;
        for (PlugNotice notice : notices) {
            if (!alive) {
                return;
            }
            TMessage message;
            message.Msg = WM_DEVICECHANGE;
            message.WParam = notice == PlugNotice::arrival ? DBT_DEVICEARRIVAL : DBT_DEVICEREMOVECOMPLETE;
            message.LParam = 0;
            receiver(message);
        }
    }

    void armTimer() {
        const std::optional<Clock::time_point> deadline = mapper.nextDeadline();
        if (!deadline) {
            settleTimer.stop();
            return;
        }
        const auto wait = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now());
        settleTimer.start(std::max(wait, std::chrono::milliseconds(0)));
    }

    std::unique_ptr<UdevMonitor> monitor;
    PlugEventMapper mapper;
    std::function<void(TMessage&)> deliver;
    QSocketNotifier notifier;
    QTimer settleTimer;
};

} // namespace

bool registerDeviceNotifications(QObject* owner, std::function<void(TMessage&)> deliver,
                                 std::chrono::milliseconds settleTime) {
    std::unique_ptr<UdevMonitor> monitor = UdevMonitor::open();
    if (!monitor) {
        return false;
    }
    new NotificationSource(owner, std::move(monitor), std::move(deliver), settleTime);
    return true;
}
