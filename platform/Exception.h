// The platform's own exception class: a message text, and on purpose not a standard
// exception, so that a handler for std::exception does not catch it. Download failures
// and the update checks raise it; the exception dialog shows its message.
#pragma once

#include <string>
#include <utility>

class Exception {
public:
    explicit Exception(std::string message) : message(std::move(message)) {}
    const std::string& Message() const { return message; }

private:
    std::string message;
};
