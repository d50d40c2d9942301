/*
 * Keeps the last firmware path in the settings registry. loadLastPathFile restores it as the
 * current file when it still exists, and saveLastPathFile writes the current filePath back.
 * Registry errors are shown in a message box instead of escaping.
 */
#include "ui/MainFrm.h"

#include "platform/settings/AppSettings.h"
#include "platform/settings/Registry.h"
#include "ui/widgets/ButtonEdit.h"
#include "ui/desktop/FileRoutines.h"
#include "ui/desktop/MessageBoxes.h"
#include "ui_Main.h"

using AppSettings::lastPathFileValue;
using AppSettings::settingsKey;

void TMainFrm::loadLastPathFile() {
    try {
        Registry registry;
        // The key is opened without being created, so a missing key or value leaves the window
        // unchanged.
        if (registry.openKey(settingsKey, false) && registry.valueExists(lastPathFileValue)) {
            const std::string path = registry.readString(lastPathFileValue);
            // A stored path whose file has gone is ignored, and Program keeps its state.
            if (fileExists(path)) {
                FileOpenDialog1.defaultFolder = QString::fromStdString(extractFileDir(path));
                FileOpenDialog1.fileName = QString::fromStdString(path);
                ui->FilePathButtonEdit->setText(QString::fromStdString(path));
                filePath = path;
                ui->ProgramAction->setEnabled(true);
            }
        }
        registry.closeKey();
    } catch (const RegistryError& e) {
        MessageBoxes::showMessage(QString::fromUtf8(e.what()));
    }
}

void TMainFrm::saveLastPathFile() {
    try {
        Registry registry;
        // Not tested: when the key did not open, the write fails with its own message.
        registry.openKey(settingsKey, true);
        registry.writeString(lastPathFileValue, filePath);
        registry.closeKey();
    } catch (const RegistryError& e) {
        MessageBoxes::showMessage(QString::fromUtf8(e.what()));
    }
}
