#include "ui/MainFrm.h"

#include "link/Portcomboost.h"
#include "programming/FirmwareTrailer.h"
#include "programming/ProgrammingWorker.h"
#include "support/VEXALogger.h"
#include "ui/ButtonEdit.h"
#include "ui/FileRoutines.h"
#include "ui/MessageBoxes.h"
#include "ui_Main.h"

#include <QThread>
#include <exception>
#include <thread>

void TMainFrm::ProgramActionExecute() {
    if (runInProgress()) {
        // Refused: the run owns the link and the file until it ends.
        VEXALogger::warning() << "Programming in progress: Program is available again once it has ended"
                              << std::endl;
        return;
    }
    if (!fileExists(filePath)) {
        VEXALogger::error() << filePath << " not find" << std::endl;
        filePath.clear();
        ui->FilePathButtonEdit->setText(QString());
        ui->ProgramAction->setEnabled(false);
        return;
    }
    if (!connectDevice(serialPort, deviceKey)) {
        serialPort.close();
    }
    if (!serialPort.is_open()) {
        return;
    }
    stampFirmwareTrailer();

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

void TMainFrm::stampFirmwareTrailer() {
    // The connection has just stored a key of the table. A key that is not one has an
    // empty area, which no file matches; the table itself is never added to.
    const auto entry = supportedDevices.find(deviceKey);
    const FlashArea area = entry != supportedDevices.end() ? entry->second : FlashArea{0, 0};
    ::stampFirmwareTrailer(filePath, area, openForUpdate);
}

template <class Call> auto TMainFrm::onUiThread(Call call) -> decltype(call()) {
    if (QThread::currentThread() == thread()) {
        return call();
    }
    // Qt must not see an exception: it travels back to the waiting worker instead.
    std::exception_ptr error;
    auto guarded = [&]() -> decltype(call()) {
        try {
            return call();
        } catch (...) {
            error = std::current_exception();
            return decltype(call())();
        }
    };
    if constexpr (std::is_void_v<decltype(call())>) {
        QMetaObject::invokeMethod(this, guarded, Qt::BlockingQueuedConnection);
        if (error) {
            std::rethrow_exception(error);
        }
    } else {
        decltype(call()) result{};
        QMetaObject::invokeMethod(this, guarded, Qt::BlockingQueuedConnection, &result);
        if (error) {
            std::rethrow_exception(error);
        }
        return result;
    }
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
