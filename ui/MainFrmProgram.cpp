#include "ui/MainFrm.h"

#include "link/Portcomboost.h"
#include "programming/FirmwareTrailer.h"
#include "programming/ProgrammingWorker.h"
#include "support/VEXALogger.h"
#include "ui/widgets/ButtonEdit.h"
#include "ui/desktop/FileRoutines.h"
#include "ui/desktop/MessageBoxes.h"
#include "ui_Main.h"

#include <QThread>
#include <future>
#include <memory>
#include <thread>

void TMainFrm::ProgramActionExecute() {
    if (runInProgress()) {
        // Refused: the run owns the link and the file until it ends.
        VEXALogger::warning() << "Programming in progress: Program is available again once it has ended"
                              << std::endl;
        return;
    }
    if (stopsForEnding("Program")) {
        return;
    }
    if (!fileExists(filePath)) {
        VEXALogger::error() << filePath << " not find" << std::endl;
        filePath.clear();
        ui->FilePathButtonEdit->setText(QString());
        ui->ProgramAction->setEnabled(false);
        return;
    }
    const bool connected = connectForOwnUse();
    if (stopsForEnding("Program") || !connected) {
        return;
    }
    stampFirmwareTrailer();
    // The stamping is let finish, so that the file is whole; the run is not started.
    if (stopsForEnding("Program")) {
        return;
    }

    programmingRun = true;
    try {
        std::thread([this, path = filePath, key = deviceKey] {
            programmingThread(this, path, key);
            // The last touch of the window by this thread.
            programmingRun = false;
        }).detach();
    } catch (...) {
        programmingRun = false;
        throw;
    }
}

bool TMainFrm::connectForOwnUse() {
    const bool connected = connectDevice(serialPort, deviceKey);
    // The reconnect prompt pumps messages: an arrival handled meanwhile may have
    // started a run of its own (Auto program), which now owns the link.
    if (runInProgress()) {
        return false;
    }
    if (!connected) {
        closePort(serialPort);
    }
    return serialPort.is_open();
}

void TMainFrm::stampFirmwareTrailer() {
    // The connection has just stored a key of the table. A key that is not one has an
    // empty area, which no file matches; the table itself is never added to.
    const auto entry = supportedDevices.find(deviceKey);
    const FlashArea area = entry != supportedDevices.end() ? entry->second : FlashArea{0, 0};
    ::stampFirmwareTrailer(filePath, area, openForUpdate);
}

template <class Call> auto TMainFrm::onUiThread(Call call) -> decltype(call()) {
    using Result = decltype(call());
    if (QThread::currentThread() == thread()) {
        return call();
    }
    // The task keeps what call raises for the waiting worker, so Qt never sees an
    // exception. Should the window go away before the task has run, the worker gets a
    // broken promise instead of waiting for ever.
    auto task = std::make_shared<std::packaged_task<Result()>>(std::move(call));
    std::future<Result> done = task->get_future();
    QMetaObject::invokeMethod(
        this, [task] { (*task)(); }, Qt::QueuedConnection);
    return done.get();
}

void TMainFrm::clearLogView() {
    onUiThread([this] { ui->LogEdit->clear(); });
}

void TMainFrm::flushLogView() {
    onUiThread([this] { TimerLogTimer(); });
}

int TMainFrm::askWarning(const std::string& text) {
    return onUiThread([&text] { return MessageBoxes::askWarning(QString::fromStdString(text)); });
}
