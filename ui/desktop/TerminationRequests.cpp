/*
 * Turns the termination signals' descriptor into Qt events. A socket notifier that is a child of
 * owner fires from the event loop, and the callback runs only when takeTerminationSignals returns
 * true. A false result there means the wake-up carried no signal.
 */
#include "ui/desktop/TerminationRequests.h"

#include "platform/system/TerminationSignals.h"

#include <QSocketNotifier>

bool watchTerminationRequests(QObject* owner, std::function<void()> onRequest) {
    const int descriptor = watchTerminationSignals();
    if (descriptor < 0) {
        return false;
    }
    auto* notifier = new QSocketNotifier(descriptor, QSocketNotifier::Read, owner);
    QObject::connect(notifier, &QSocketNotifier::activated, owner,
                     [descriptor, onRequest = std::move(onRequest)] {
                         if (takeTerminationSignals(descriptor)) {
                             onRequest();
                         }
                     });
    return true;
}
