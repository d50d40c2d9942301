// The versions manifest of the tool's own update check: the setup program's address and
// the newest version of the tool, and how a version is compared with the running one.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

struct ProgramVersion {
    int32_t major = 0;
    int32_t minor = 0;
    int32_t release = 0;
};

// True when offered is newer than running: (major, minor, release) compared in that
// order as signed 32-bit numbers.
bool isNewerVersion(const ProgramVersion& running, const ProgramVersion& offered);

// "maj.min.release" in decimal, as the question's caption shows it.
std::string versionCaptionText(const ProgramVersion& version);

struct VersionsManifestEntry {
    std::string setupAddress;
    ProgramVersion version;
};

// Reads the local copy of the manifest: "devaravediv" with its "url" (a string) and its
// "version" object with "maj", "min" and "release", each the value's JSON text as a
// signed 32-bit integer. Nothing when the file cannot be read, is not JSON, lacks one
// of those members, holds one of another kind, or has a number that does not convert.
std::optional<VersionsManifestEntry> readVersionsManifest(const std::string& path);

// The running program's major, minor and release (its build number takes no part).
ProgramVersion runningProgramVersion();
