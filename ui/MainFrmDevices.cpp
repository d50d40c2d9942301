// Device arrival and removal. A removal closes the link when the instrument is gone; an
// arrival while the link is closed connects the instrument, logs its id and version,
// and starts a run at once when "Auto program" is ticked.
//
// The handling pumps messages and may show prompts, so a second notification can come
// on the UI thread while one is being handled: the guard drops it. While a run holds
// the serial link a notification is refused (see WMDeviceChange).
#include "ui/MainFrm.h"

#include "link/Portcomboost.h"
#include "platform/system/DebugOutput.h"
#include "platform/system/TerminationSignals.h"
#include "support/VEXALogger.h"
#include "support/VersionText.h"
#include "ui/desktop/DeviceNotifications.h"
#include "ui/desktop/MessageBoxes.h"
#include "ui/desktop/ScreenCursor.h"
#include "ui/desktop/WindowLookup.h"
#include "ui_Main.h"

#include <optional>

namespace {

const QString informationsCaption = QStringLiteral("Informations");
const char* const connectionFailedText = "Device connection failed. Disconnect and reconnect device";

// Releases the re-entry guard when the handling is left in any way.
class GuardRelease {
public:
    explicit GuardRelease(std::atomic_flag& guard) : guard(guard) {}
    ~GuardRelease() { guard.clear(); }
    GuardRelease(const GuardRelease&) = delete;
    GuardRelease& operator=(const GuardRelease&) = delete;

private:
    std::atomic_flag& guard;
};

} // namespace

void TMainFrm::WMDeviceChange(TMessage& message) {
    if (deviceChangeMutex.test_and_set()) {
        return;
    }
    std::optional<Arrival> arrival;
    {
        GuardRelease guard(deviceChangeMutex);
        if (runInProgress()) {
            // Refused: the run owns the serial link. A removal of the instrument ends the
            // run through the link's own failure path; plugging it in again afterwards
            // gives a new arrival.
            return;
        }
        if (endingRequested()) {
            // Either handling may open the port; the tool is ending and keeps the link
            // as it is until it gives it up.
            return;
        }
        if (message.WParam == DBT_DEVICEREMOVECOMPLETE) {
            deviceRemoved();
        } else if (message.WParam == DBT_DEVICEARRIVAL) {
            arrival = deviceArrived();
        }
    }
    // The guard is free again: a notification that comes while the failure message is
    // shown is handled in full.
    if (arrival == Arrival::failed) {
        MessageBoxes::showInformation(QString::fromLatin1(connectionFailedText));
    } else if (arrival == Arrival::connected && ui->AutoProgramAction->isChecked() &&
               ui->ProgramAction->isEnabled()) {
        ui->ProgramAction->trigger();
    }
}

void TMainFrm::deviceRemoved() {
    try {
        VEXALogger::debug() << "deco" << std::endl;
        // True when the instrument is still there (another device went); a closed port
        // is then opened again. A port whose instrument has gone counts as closed to the
        // look-up, which closes it itself: it was open all the same.
        const bool wasOpen = serialPort.is_open();
        if (!detectPidVid(serialPort, deviceKey) && (wasOpen || serialPort.is_open())) {
            closePort(serialPort);
            VEXALogger::warning() << "Device disconnected" << std::endl;
        }
    } catch (const std::exception& error) {
        OutputDebugStringA(error.what());
        closePort(serialPort);
        VEXALogger::error() << error.what() << ". Device disconnected." << std::endl;
    } catch (...) {
        closePort(serialPort);
        VEXALogger::error() << "Error. Device disconnected." << std::endl;
    }
}

TMainFrm::Arrival TMainFrm::deviceArrived() {
    VEXALogger::debug() << "Key connected" << std::endl;
    // A port left open on an instrument that has gone (its removal came during a run,
    // or was missed) does not stand for a connection.
    closePortIfDeviceGone(serialPort);
    if (serialPort.is_open()) {
        return Arrival::ended;
    }
    VEXALogger::debug() << "port com active" << std::endl;
    if (!detectPidVid(serialPort, deviceKey)) {
        return Arrival::ended;
    }
    // A prompt of ours left open (the reconnect request, or the failure message of an
    // earlier arrival) is answered by this arrival; its code goes on once we return.
    closeOwnWindow(informationsCaption);

    bool connected = false;
    {
        WaitCursor hourglass;
        processMessages();
        // A Program click waiting in the queue may have started a run, which now owns
        // the link: leave the port to it. The same after connectDevice's prompt. A
        // request to end, from either moment on, makes no new connection.
        if (runInProgress() || stopsForEnding("Connection")) {
            return Arrival::ended;
        }
        connected = connectDevice(serialPort, deviceKey);
        VEXALogger::debug() << (connected ? "Connection ok" : "Problem while connection") << std::endl;
    }
    if (runInProgress() || stopsForEnding("Connection")) {
        return Arrival::ended;
    }
    if (!connected) {
        closePort(serialPort);
        VEXALogger::error() << "Device connection failed" << std::endl;
        return Arrival::failed;
    }
    VEXALogger::success() << "Connection USB OK" << std::endl;
    const int32_t id = askIdDevice(serialPort, readTimer);
    if (id >= 0) {
        VEXALogger::info() << "ID device : " << id << std::endl;
        const int32_t version = askDeviceVersion(serialPort, readTimer);
        if (version >= 10000) {
            VEXALogger::info() << "Device version : " << versionToText(version) << std::endl;
        }
    }
    return Arrival::connected;
}
