// The window's small actions: Check device (the instrument's id and version in a
// message box), Auto program (the operator mode's switch), Erase log, Help... (the help
// address in the desktop's handler) and About... (the About box). "Check update..." is
// the own update check's.
#include "ui/MainFrm.h"

#include "link/Portcomboost.h"
#include "platform/settings/AppSettings.h"
#include "support/VEXALogger.h"
#include "support/VersionText.h"
#include "ui/About.h"
#include "ui/desktop/ShellLinks.h"
#include "ui/desktop/MessageBoxes.h"
#include "ui_Main.h"

#include <sstream>

namespace {

// The text Check device shows: "No version" or "Version : " and the version text, then
// the id in brackets when there is one.
std::string deviceVersionText(int32_t id, int32_t version) {
    std::ostringstream text;
    if (version == -1) {
        text << "No version";
    } else {
        text << "Version : " << versionToText(version);
    }
    if (id >= 0) {
        text << " (id : " << id << ")";
    }
    return text.str();
}

} // namespace

void TMainFrm::DeviceVersionMenuButtonClick() {
    if (runInProgress()) {
        // Refused: the run owns the serial link until it ends.
        VEXALogger::warning() << "Programming in progress: Check device is available again once it has ended"
                              << std::endl;
        return;
    }
    if (stopsForEnding("Check device")) {
        return;
    }
    const bool connected = connectForOwnUse();
    if (stopsForEnding("Check device") || !connected) {
        return;
    }
    const int32_t id = askIdDevice(serialPort, readTimer);
    int32_t version = -1;
    if (id >= 1) {
        version = askDeviceVersion(serialPort, readTimer);
    }
    MessageBoxes::showMessage(QString::fromStdString(deviceVersionText(id, version)));
}

void TMainFrm::AutoProgramActionExecute() {
    ui->AutoProgramAction->setChecked(!ui->AutoProgramAction->isChecked());
}

void TMainFrm::EraseLogActionExecute() {
    ui->LogEdit->clear();
    // The next entry starts from the view's plain format, not the last entry's colour.
    ui->LogEdit->setCurrentCharFormat(QTextCharFormat());
}

void TMainFrm::HelpActionExecute() {
    openWebAddress(AppSettings::helpAddress());
}

void TMainFrm::AboutActionExecute() {
    TAboutBoxFrm about(this);
    about.exec();
}
