// The tool's own update check: once at start-up inside the constructor, with every
// error dropped, and on "Check update...", which says when the tool is current and
// shows the text of a failed download. The check's question and messages are the
// window's message boxes; the setup program opens in the desktop's default handler.
#include "ui/MainFrm.h"

#include "platform/Exception.h"
#include "ui/desktop/DefaultHandler.h"
#include "ui/desktop/MessageBoxes.h"
#include "update/OwnUpdateCheck.h"

#include <QUrl>

namespace {

UpdateDesktop windowDesktop() {
    return UpdateDesktop{
        [](const std::string& text, const std::string& caption) {
            return MessageBoxes::askYesNo(QString::fromStdString(text), QString::fromStdString(caption)) ==
                   MessageBoxes::idYes;
        },
        [](const std::string& text) { MessageBoxes::showMessage(QString::fromStdString(text)); },
        [](const std::string& path) { openInDefaultHandler(QUrl::fromLocalFile(QString::fromStdString(path))); }};
}

} // namespace

void TMainFrm::checkUpdateAtStart() {
    // A tool started without a network, or against a server that is down, shows nothing.
    // A request to end that comes meanwhile closes the question as No and stops the
    // downloads (a box looks for it, and so does each download).
    try {
        checkUpdate(windowDesktop());
    } catch (...) {
    }
}

void TMainFrm::CheckUpdateActionExecute() {
    if (stopsForEnding("Check update")) {
        return;
    }
    try {
        const bool newer = checkUpdate(windowDesktop());
        if (stopsForEnding("Check update")) {
            return;
        }
        if (!newer) {
            MessageBoxes::showMessage(QStringLiteral("This version is up to date."));
        }
    } catch (const Exception& e) {
        // A request to end stops the download: that is no failure to tell.
        if (!stopsForEnding("Check update")) {
            MessageBoxes::showMessage(QString::fromStdString(e.Message()));
        }
    }
}
