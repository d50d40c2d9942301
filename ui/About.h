// The About box: the tool's product name, file version, legal line and comment lines
// from its own version resource, the system's version and word size, and two links
// (the support mail address and the maker's web address). One box lives for one
// modal showing; it logs nothing and touches nothing of the main window. UI thread.
#pragma once

#include "platform/version/VersionInfo.h"

#include <QDialog>
#include <QStringList>
#include <cstdint>
#include <memory>
#include <string>

namespace Ui {
class AboutBoxFrm;
}

class TAboutBoxFrm final : public QDialog {
    Q_OBJECT
public:
    // programFile: the module whose version the box shows; empty for the running
    // program itself.
    explicit TAboutBoxFrm(QWidget* owner, std::string programFile = {});
    ~TAboutBoxFrm() override;

    // The form's components, by their names.
    Ui::AboutBoxFrm& form() const { return *ui; }
    // Shown in SerialStxt when not empty; nothing gives it a value.
    std::string serialText;

    void FormCreate();
    void Label3Click();
    void Label4Click();

    // Puts the strings of every translation of info into the box, in table order: a
    // later translation's product name and legal line replace an earlier one's, and
    // its comment lines are added after them. Missing strings change nothing.
    void fillVersionStrings(const FileVersionInfo& info);
    // The lines of Memo1, as the comments gave them (empty lines kept).
    const QStringList& memoLines() const { return commentLines; }

    // Four numbers, each at least two digits, joined by "." (1.10.100.0 gives
    // 01.10.100.00).
    static QString versionText(int32_t major, int32_t minor, int32_t release, int32_t build);

protected:
    void showEvent(QShowEvent* event) override;

private:
    std::unique_ptr<Ui::AboutBoxFrm> ui;
    std::string programFile;
    QStringList commentLines;
};
