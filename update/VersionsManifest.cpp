/*
 * Reads the local versions manifest through the manifest helpers into a VersionsManifestEntry, and
 * any standard exception on the way becomes an empty result. Versions are compared as (major,
 * minor, release) tuples, and the running program's version is read from its own executable's file
 * version.
 */
#include "update/VersionsManifest.h"

#include "support/SystemRoutines.h"
#include "update/ManifestJson.h"

#include <exception>
#include <stdexcept>
#include <tuple>

namespace {

int32_t versionNumber(const nlohmann::json& version, const std::string& name) {
    int32_t number = 0;
    // The member's compact JSON text is what gets converted, so a JSON string is passed with its
    // quotes; a failed conversion throws, which readVersionsManifest turns into nothing.
    if (!stringToInt(manifest::member(version, name).dump(), number)) {
        throw std::runtime_error("\"" + name + "\" is not a version number");
    }
    return number;
}

} // namespace

bool isNewerVersion(const ProgramVersion& running, const ProgramVersion& offered) {
    // Compared lexicographically: running 1.2.9 against offered 1.3.0 is newer because 2 < 3,
    // whatever the release; equal triples are not newer.
    return std::tie(running.major, running.minor, running.release) <
           std::tie(offered.major, offered.minor, offered.release);
}

std::string versionCaptionText(const ProgramVersion& version) {
    return std::to_string(version.major) + "." + std::to_string(version.minor) + "." +
           std::to_string(version.release);
}

std::optional<VersionsManifestEntry> readVersionsManifest(const std::string& path) {
    try {
        const nlohmann::json document = manifest::readFile(path);
        const nlohmann::json& entry = manifest::objectMember(document, "devaravediv");
        const nlohmann::json& url = manifest::member(entry, "url");
        if (!url.is_string()) {
            return std::nullopt;
        }
        const nlohmann::json& version = manifest::objectMember(entry, "version");
        VersionsManifestEntry read;
        read.setupAddress = manifest::innerText(url);
        read.version.major = versionNumber(version, "maj");
        read.version.minor = versionNumber(version, "min");
        read.version.release = versionNumber(version, "release");
        return read;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

ProgramVersion runningProgramVersion() {
    ProgramVersion running;
    int32_t build = 0;
    // The build number is read only because getFileVersion asks for it, and it is then dropped.
    getFileVersion("/proc/self/exe", running.major, running.minor, running.release, build);
    return running;
}
