#include "update/ManifestJson.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <set>
#include <stdexcept>
#include <vector>

namespace ManifestJson {

nlohmann::json parseFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw std::runtime_error("Cannot open " + path);
    }
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (in.bad()) {
        throw std::runtime_error("Cannot read " + path);
    }
    // The names met so far in each open object, by depth. The library would keep the
    // last of two equal names; dropping every later one keeps the first. Every object
    // start is reported, also inside a dropped member, so the depths stay in step.
    std::vector<std::set<std::string>> namesByDepth;
    auto keepFirst = [&namesByDepth](int depth, nlohmann::json::parse_event_t event, nlohmann::json& parsed) {
        const auto level = static_cast<std::size_t>(depth);
        if (event == nlohmann::json::parse_event_t::object_start) {
            namesByDepth.resize(level + 2);
            namesByDepth[level + 1].clear();
        } else if (event == nlohmann::json::parse_event_t::key) {
            namesByDepth.resize(std::max(namesByDepth.size(), level + 1));
            return namesByDepth[level].insert(parsed.get<std::string>()).second;
        }
        return true;
    };
    return nlohmann::json::parse(text, keepFirst);
}

const nlohmann::json& member(const nlohmann::json& value, const std::string& name) {
    if (!value.is_object()) {
        throw std::runtime_error("Not an object where \"" + name + "\" is looked for");
    }
    const auto found = value.find(name);
    if (found == value.end()) {
        throw std::runtime_error("No member \"" + name + "\"");
    }
    return *found;
}

std::string jsonText(const nlohmann::json& value) {
    if (!value.is_string()) {
        return value.dump();
    }
    const std::string& text = value.get_ref<const std::string&>();
    std::string quoted = "\"";
    for (const char c : text) {
        if (c == '"') {
            quoted += '\\';
        }
        quoted += c;
    }
    quoted += '"';
    return quoted;
}

std::string innerText(const nlohmann::json& value) {
    const std::string text = jsonText(value);
    return text.size() < 2 ? std::string() : text.substr(1, text.size() - 2);
}

} // namespace ManifestJson
