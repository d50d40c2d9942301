// Starts the tool: the application object, the one main window, the event loop.
#include "ui/desktop/ExceptionDialog.h"
#include "ui/MainFrm.h"
#include "platform/system/TerminationSignals.h"

#include <QApplication>
#include <QIcon>

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/razurar/razurar.png")));
    // An ending signal that comes while the window is being built is recorded at once:
    // a box that is up closes as its close button would, a download stops, nothing new
    // starts, and the window closes as soon as it is built.
    watchTerminationSignals();
    try {
        TMainFrm window;
        window.closeOnEndingSignals();
        window.show();
        QApplication::exec();
    } catch (...) {
        showException(exceptionText(std::current_exception()));
    }
    return 0;
}
