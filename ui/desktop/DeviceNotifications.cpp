#include "ui/desktop/DeviceNotifications.h"

bool registerDeviceNotifications(QObject*, std::function<void(TMessage&)>) {
    return false;
}
