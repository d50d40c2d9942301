// The application's exception dialog. An error that escapes an event handler is shown
// here and the window keeps running; an error that escapes start-up is shown here
// before the tool ends. Qt must never see an exception, so every handler runs
// through runGuarded.
#pragma once

#include <QString>
#include <exception>
#include <functional>
#include <utility>

// Shows the error's text in a modal error box (UI thread only).
void showException(const QString& text);

// Tests see the shown texts in place of the box. Returns the previous hook.
using ExceptionHook = std::function<void(const QString& text)>;
ExceptionHook setExceptionHook(ExceptionHook hook);

// The text an escaping error is shown with: the message of the platform's Exception,
// a standard error's own text, and the empty text for anything else.
QString exceptionText(std::exception_ptr error);

// Runs a handler; whatever it raises is shown in the exception dialog.
template <class Handler> void runGuarded(Handler&& handler) {
    try {
        std::forward<Handler>(handler)();
    } catch (...) {
        showException(exceptionText(std::current_exception()));
    }
}
