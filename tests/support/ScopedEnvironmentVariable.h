// One environment variable set while the object lives and put back as it was after,
// unset again when it was unset, so that a test leaves the process as it found it
// even when an assertion ends it early.
#pragma once

#include <cstdlib>
#include <optional>
#include <string>
#include <utility>

class ScopedEnvironmentVariable {
public:
    ScopedEnvironmentVariable(std::string name, const std::string& value)
        : name(std::move(name)), previous(current(this->name)) {
        ::setenv(this->name.c_str(), value.c_str(), 1);
    }
    ~ScopedEnvironmentVariable() {
        if (previous) {
            ::setenv(name.c_str(), previous->c_str(), 1);
        } else {
            ::unsetenv(name.c_str());
        }
    }
    ScopedEnvironmentVariable(const ScopedEnvironmentVariable&) = delete;
    ScopedEnvironmentVariable& operator=(const ScopedEnvironmentVariable&) = delete;

private:
    static std::optional<std::string> current(const std::string& name) {
        const char* value = std::getenv(name.c_str());
        return value == nullptr ? std::nullopt : std::optional<std::string>(value);
    }

    std::string name;
    std::optional<std::string> previous;
};
