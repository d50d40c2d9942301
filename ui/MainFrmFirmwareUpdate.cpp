/*
 * Finds a firmware file for the connected device and reports how its version compares with the
 * device's own. The check connects for its own use, asks the device's id, looks the id up through
 * FirmwareLookup and, on success, makes the fetched file the current one. reportFirmwareVersions
 * then reads the ids and versions of the file and the device over the port that is still open.
 * After each wait for the user or the network, the code checks again for a started run or a
 * request to end, because either can arrive meanwhile.
 */
#include "ui/MainFrm.h"

#include "link/Binaryfile.h"
#include "link/Portcomboost.h"
#include "platform/Exception.h"
#include "support/VEXALogger.h"
#include "support/VersionText.h"
#include "ui/desktop/FileRoutines.h"
#include "ui/desktop/MessageBoxes.h"
#include "ui/widgets/ButtonEdit.h"
#include "update/FirmwareLookup.h"
#include "ui_Main.h"

#include <exception>
#include <optional>

namespace {

const std::string manualEntry = "Please enter the file manually.";

} // namespace

std::string TMainFrm::checkUpdateFirmware(double deviceId) {
    return FirmwareLookup::lookUp(deviceId);
}

void TMainFrm::AutoCheckUpdateActionExecute() {
    if (runInProgress()) {
        // Refused: the run owns the link until it ends.
        VEXALogger::warning() << "Programming in progress: Check update firmware is available again once it has ended"
                              << std::endl;
        return;
    }
    if (stopsForEnding("Check update firmware")) {
        return;
    }
    const bool connected = connectForOwnUse();
    if (runInProgress()) {
        // A run started while the reconnect prompt was shown: it owns the link now.
        return;
    }
    if (stopsForEnding("Check update firmware")) {
        return;
    }
    // The id is asked only when the port opened, so a failed connection and an unanswered query
    // both end up below zero and give the same message.
    const int32_t deviceId = connected ? askIdDevice(serialPort, readTimer) : -1;
    if (deviceId < 0) {
        MessageBoxes::showMessage(QString::fromStdString("Unable to detect device type. " + manualEntry));
        return;
    }

    std::string fetchedPath;
    std::optional<std::string> lookupError;
    // Both exception families are caught so that a failed lookup still reaches the file test
    // below, with fetchedPath left empty.
    try {
        fetchedPath = checkUpdateFirmware(static_cast<double>(deviceId));
    } catch (const std::exception& e) {
        lookupError = e.what();
    } catch (const Exception& e) {
        lookupError = e.Message();
    }
    // A request to end stops the downloads; what was fetched is not made the file to
    // program, and no failure is told.
    if (stopsForEnding("Check update firmware")) {
        return;
    }
    // An error does not return here: fetchedPath is empty, fileExists rejects the empty path, and
    // the branch below clears the file and shows a second message.
    if (lookupError) {
        const std::string text = "Abort check update firmware : " + *lookupError + ".\n" + manualEntry;
        MessageBoxes::showMessage(QString::fromStdString(text));
        VEXALogger::warning() << text << std::endl;
    }

    // A missing file clears the current file and disables Program, so that a path chosen earlier
    // cannot be programmed by mistake.
    if (!fileExists(fetchedPath)) {
        ui->FilePathButtonEdit->setText(QString());
        filePath.clear();
        ui->ProgramAction->setEnabled(false);
        const std::string text = "Firmware not found.\n" + manualEntry;
        MessageBoxes::showMessage(QString::fromStdString(text));
        VEXALogger::warning() << text << std::endl;
        return;
    }

    const QString path = QString::fromStdString(fetchedPath);
    // The next dialog opens in the fetched file's folder.
    FileOpenDialog1.defaultFolder = QString::fromStdString(extractFileDir(fetchedPath));
    FileOpenDialog1.fileName = path;
    ui->FilePathButtonEdit->setText(path);
    filePath = fetchedPath;
    ui->ProgramAction->setEnabled(true);
    VEXALogger::success() << "Check update successful." << std::endl;
    reportFirmwareVersions();
}

void TMainFrm::reportFirmwareVersions() {
    try {
        const int32_t fileId = readFileId(filePath);
        // The port that the connection opened is still open: nothing has used it since.
        const int32_t deviceId = askIdDevice(serialPort, readTimer);
        // A mismatch stops the report only when the device answered and the file id is 1000 or
        // more. For example, device 1203 with file 1250 stops here, while device -1 or file 12
        // goes on.
        if (deviceId != fileId && deviceId >= 0 && fileId >= 1000) {
            VEXALogger::error() << "Firmware version not compatible with your device" << std::endl;
            return;
        }
        const int32_t fileVersion = readFileVersion(filePath);
        int32_t deviceVersion = -1;
        // The device's version is asked only after it answered its id; without an id, only the
        // file version is logged.
        if (deviceId >= 0) {
            deviceVersion = askDeviceVersion(serialPort, readTimer);
        }
        if (deviceId >= 0 && fileVersion >= 0 && deviceVersion >= 0) {
            VEXALogger::info() << "File version : " << versionToText(fileVersion)
                               << ". Actual device version : " << versionToText(deviceVersion) << std::endl;
        } else if (fileVersion >= 0) {
            VEXALogger::info() << "File version : " << versionToText(fileVersion) << std::endl;
        }
    } catch (const std::exception& e) {
        VEXALogger::error() << "Error get version : " << e.what() << std::endl;
    }
}
