/*
 * Turns an escaped exception into text and shows it, through a test hook when one is set,
 * otherwise in a critical box over the active window.
 */
#include "ui/desktop/ExceptionDialog.h"

#include "platform/Exception.h"

#include <QApplication>
#include <QMessageBox>

namespace {
ExceptionHook& exceptionHook() {
    static ExceptionHook hook;
    return hook;
}
} // namespace

ExceptionHook setExceptionHook(ExceptionHook hook) {
    return std::exchange(exceptionHook(), std::move(hook));
}

QString exceptionText(std::exception_ptr error) {
    try {
        // Rethrowing is the only way to look inside the stored exception. Exception is matched
        // before std::exception, and any other type gives an empty text.
        std::rethrow_exception(error);
    } catch (const Exception& e) {
        return QString::fromStdString(e.Message());
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return {};
    }
}

void showException(const QString& text) {
    if (const ExceptionHook& hook = exceptionHook()) {
        hook(text);
        return;
    }
    QMessageBox::critical(QApplication::activeWindow(), QApplication::applicationDisplayName(), text);
}
