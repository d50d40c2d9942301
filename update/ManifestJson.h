// Reading the download server's JSON manifests as both update checks read them: a
// member is found by its exact name, the first occurrence of a name repeated in one
// object counts, and a value is taken as its JSON text.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace ManifestJson {

// Parses the file's text (UTF-8). Throws std::runtime_error when the file cannot be
// read and nlohmann::json::exception when it is not JSON. Of a name that occurs
// twice in one object, only the first occurrence is kept.
nlohmann::json parseFile(const std::string& path);

// The member of an object by its exact name. Throws std::runtime_error when value is
// not an object or has no such member.
const nlohmann::json& member(const nlohmann::json& value, const std::string& name);

// The value's JSON text: a string is its own text with each double quote preceded by
// a backslash, between double quotes; anything else is written compactly.
std::string jsonText(const nlohmann::json& value);

// The value's JSON text without its first and last character: for a string, the
// string itself (a double quote in it comes out as \").
std::string innerText(const nlohmann::json& value);

} // namespace ManifestJson
