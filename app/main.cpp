// Starts the tool: the application object, the one main window, the event loop.
#include "ui/desktop/ExceptionDialog.h"
#include "ui/MainFrm.h"

#include <QApplication>
#include <QIcon>

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/razurar/razurar.png")));
    try {
        TMainFrm window;
        window.show();
        QApplication::exec();
    } catch (...) {
        showException(exceptionText(std::current_exception()));
    }
    return 0;
}
