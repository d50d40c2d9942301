#include "update/ManifestJson.h"

#include "update/ManifestEncoding.h"

#include <fstream>
#include <iterator>
#include <set>
#include <stdexcept>
#include <utility>
#include <vector>

namespace manifest {

nlohmann::json parse(const std::string& text) {
    // The names met so far in each object being read, by depth. The library would keep
    // the last of duplicated names; dropping the later ones keeps the first. The end of
    // an object is not reported when the object itself was dropped, its start always
    // is: so each start clears the set of its depth instead of an end popping it.
    //
    // A start's depth counts the arrays and objects around it, dropped ones too. The
    // parser itself does not recurse, but printing, copying and comparing a value do:
    // refusing here, before anything deeper is built, bounds them all.
    std::vector<std::set<std::string>> namesSeen;
    auto keepFirst = [&namesSeen](int depth, nlohmann::json::parse_event_t event, nlohmann::json& parsed) {
        const bool opens = event == nlohmann::json::parse_event_t::array_start ||
                           event == nlohmann::json::parse_event_t::object_start;
        if (opens && depth >= maximumNesting) {
            throw std::runtime_error("nested deeper than " + std::to_string(maximumNesting));
        }
        const auto level = static_cast<std::size_t>(depth);
        switch (event) {
        case nlohmann::json::parse_event_t::object_start:
            // The object's own names are reported one level deeper than its start.
            namesSeen.resize(level + 2);
            namesSeen[level + 1].clear();
            return true;
        case nlohmann::json::parse_event_t::key:
            if (namesSeen.size() <= level) {
                namesSeen.resize(level + 1);
            }
            return namesSeen[level].insert(parsed.get<std::string>()).second;
        default:
            return true;
        }
    };
    return nlohmann::json::parse(text, keepFirst);
}

nlohmann::json readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw std::runtime_error("cannot read " + path);
    }
    std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (in.bad()) {
        throw std::runtime_error("cannot read " + path);
    }
    return parse(manifestTextAsUtf8(std::move(bytes)));
}

const nlohmann::json& member(const nlohmann::json& object, const std::string& name) {
    if (!object.is_object()) {
        throw std::runtime_error("not an object where \"" + name + "\" is looked for");
    }
    const auto found = object.find(name);
    if (found == object.end()) {
        throw std::runtime_error("no member \"" + name + "\"");
    }
    return *found;
}

const nlohmann::json& objectMember(const nlohmann::json& object, const std::string& name) {
    const nlohmann::json& value = member(object, name);
    if (!value.is_object()) {
        throw std::runtime_error("\"" + name + "\" is not an object");
    }
    return value;
}

std::string innerText(const nlohmann::json& value) {
    if (value.is_string()) {
        // The reader's text of a string quotes only the double quote; every other
        // character, a backslash too, stands as it is.
        std::string text;
        for (const char c : value.get_ref<const std::string&>()) {
            if (c == '"') {
                text += '\\';
            }
            text += c;
        }
        return text;
    }
    const std::string text = value.dump();
    return text.size() < 2 ? std::string() : text.substr(1, text.size() - 2);
}

} // namespace manifest
