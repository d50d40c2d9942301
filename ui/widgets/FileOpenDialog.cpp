#include "ui/widgets/FileOpenDialog.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <utility>

const QString FileOpenDialog::okButtonLabel = QStringLiteral("Ouvrir");
const QString FileOpenDialog::fileTypeFilter = QStringLiteral("Fichier de programmation (*.bin)");

namespace {
FileOpenDialog::Chooser& chooserHook() {
    static FileOpenDialog::Chooser chooser;
    return chooser;
}
} // namespace

FileOpenDialog::Chooser FileOpenDialog::setChooser(Chooser chooser) {
    return std::exchange(chooserHook(), std::move(chooser));
}

void FileOpenDialog::configure(QFileDialog& dialog) const {
    // Qt's own dialog, so that the French label and the filter look the same everywhere.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setNameFilters({fileTypeFilter});
    dialog.setLabelText(QFileDialog::Accept, okButtonLabel);
    if (!defaultFolder.isEmpty()) {
        dialog.setDirectory(defaultFolder);
    }
    if (fileName.isEmpty()) {
        return;
    }
    // A full path would take the dialog to the file's own folder: a file that lies
    // elsewhere is named alone, so that the dialog stays in its default folder.
    const QFileInfo file(fileName);
    if (defaultFolder.isEmpty() || QDir(defaultFolder) == file.absoluteDir()) {
        dialog.selectFile(fileName);
    } else {
        dialog.selectFile(file.fileName());
    }
}

bool FileOpenDialog::execute(QWidget* parent) {
    std::optional<QString> chosen;
    if (const Chooser& chooser = chooserHook()) {
        chosen = chooser(*this);
    } else {
        QFileDialog dialog(parent);
        configure(dialog);
        if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty()) {
            chosen = dialog.selectedFiles().constFirst();
        }
    }
    if (!chosen) {
        return false;
    }
    fileName = QFileInfo(*chosen).absoluteFilePath();
    return true;
}
