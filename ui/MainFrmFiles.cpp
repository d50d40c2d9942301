/*
 * Makes a chosen firmware file the current one, whether it comes from the open dialog or is
 * dropped on the window. Each path sets filePath, shows the name in the path field, enables
 * Program and logs the file's summary.
 */
#include "ui/MainFrm.h"

#include "ui/widgets/ButtonEdit.h"
#include "ui_Main.h"

#include <QStandardPaths>

namespace {
constexpr uint32_t dropNameSize = 256;
}

void TMainFrm::FilePathButtonEditButtonClick() {
    ui->LoadAction->trigger();
}

void TMainFrm::LoadActionExecute() {
    // The first opening starts in the user's documents folder, and later openings keep whatever
    // folder is already set.
    if (FileOpenDialog1.defaultFolder.isEmpty()) {
        FileOpenDialog1.defaultFolder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    }
    if (!FileOpenDialog1.execute(this)) {
        return;
    }
    filePath = FileOpenDialog1.fileName.toStdString();
    ui->FilePathButtonEdit->setText(FileOpenDialog1.fileName);
    ui->ProgramAction->setEnabled(true);
    logFileSummary();
}

void TMainFrm::WMDropFiles(TMessage& message) {
    const HDROP drop = reinterpret_cast<HDROP>(message.WParam);
    // The handle is released once, after the last name, however the loop ends.
    struct Release {
        HDROP drop;
        ~Release() { DragFinish(drop); }
    } release{drop};
    const uint32_t count = DragQueryFileA(drop, dropQueryCount, nullptr, 0);
    // Each dropped name replaces the previous one, so the last name dropped becomes the current
    // file, although every dropped file is summarised.
    for (uint32_t index = 0; index < count; ++index) {
        // 255 characters and the terminating zero, however many bytes they take.
        char name[dropBufferBytes(dropNameSize)];
        DragQueryFileA(drop, index, name, dropNameSize);
        FileOpenDialog1.fileName = QString::fromUtf8(name);
        filePath = FileOpenDialog1.fileName.toStdString();
        ui->FilePathButtonEdit->setText(FileOpenDialog1.fileName);
        logFileSummary();
        ui->ProgramAction->setEnabled(true);
    }
}
