// The file-open dialog of the main window: OK labelled "Ouvrir", one file type
// "Fichier de programmation (*.bin)", and the chosen file must exist. It keeps a
// default folder and a file name between showings, as its owner sets them.
#pragma once

#include <QString>
#include <functional>
#include <optional>

class QFileDialog;
class QWidget;

class FileOpenDialog {
public:
    static const QString okButtonLabel;
    static const QString fileTypeFilter;

    QString defaultFolder;
    QString fileName;

    // Shows the dialog modally over parent. On a choice, fileName becomes the chosen
    // file's full path and the result is true; Cancel or closing gives false and
    // changes nothing. The default folder is never changed here.
    bool execute(QWidget* parent);

    // Tests answer in place of the user: the chooser sees the dialog's settings and
    // returns the chosen path, or nothing for Cancel. Returns the previous chooser.
    using Chooser = std::function<std::optional<QString>(const FileOpenDialog& dialog)>;
    static Chooser setChooser(Chooser chooser);

    // Applies the fixed settings, the folder and the file name to a Qt dialog. The
    // dialog opens in the default folder; a file name that lies in another folder
    // is shown by its name alone.
    void configure(QFileDialog& dialog) const;
};
