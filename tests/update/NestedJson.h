// JSON texts nested to a given depth, for the manifests' nesting limit.
#pragma once

#include <cstddef>
#include <string>

namespace updatetest {

// count arrays inside one another.
inline std::string nestedArrays(int count) {
    return std::string(static_cast<std::size_t>(count), '[') +
           std::string(static_cast<std::size_t>(count), ']');
}

// count objects inside one another, each the "a" of the one around it.
inline std::string nestedObjects(int count) {
    std::string text;
    for (int i = 1; i < count; ++i) {
        text += R"({"a": )";
    }
    return text + "{}" + std::string(static_cast<std::size_t>(count - 1), '}');
}

} // namespace updatetest
