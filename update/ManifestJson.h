// Reading the maker's manifests: JSON in which a member is found by its exact name and,
// when a name occurs twice in one object, the first occurrence counts. Values are
// taken as their JSON text, as the manifests' readers expect.
#pragma once

#include <nlohmann/json.hpp>

#include <string>

namespace manifest {

// The deepest nesting read: arrays and objects inside one another, the outermost
// counting as one. The maker's manifests nest three deep; anything deeper is refused
// while it is parsed, so no value deeper than this is ever built, printed or compared.
constexpr int maximumNesting = 16;

// Parses text, keeping the first of duplicated names. Throws a standard exception when
// the text is not JSON (nlohmann::json::exception) or nests deeper than maximumNesting.
nlohmann::json parse(const std::string& text);

// Reads the file as text, UTF-8 or Windows-1252 (manifestTextAsUtf8), and parses it.
// Throws a standard exception when the file cannot be read, is not JSON or nests too
// deep.
nlohmann::json readFile(const std::string& path);

// The member of an object by its exact name. Throws a standard exception when value
// is not an object or has no such member.
const nlohmann::json& member(const nlohmann::json& object, const std::string& name);

// The same, also requiring the member to be an object.
const nlohmann::json& objectMember(const nlohmann::json& object, const std::string& name);

// The value's JSON text without its first and last character: a string's own text,
// with a double quote inside it preceded by a backslash and nothing else escaped (a
// backslash stays single); for other values, their compact JSON text cut the same way.
std::string innerText(const nlohmann::json& value);

} // namespace manifest
