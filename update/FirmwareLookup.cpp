#include "update/FirmwareLookup.h"

#include "platform/settings/AppSettings.h"
#include "platform/downloads/TemporaryFolder.h"
#include "update/FirmwareKey.h"
#include "update/ManifestJson.h"
#include "update/OwnUpdateCheck.h"
#include "update/UpdateDownloadLimits.h"

#include <algorithm>
#include <exception>
#include <filesystem>
#include <system_error>

namespace FirmwareLookup {

const std::string manifestFileName = "versionsFirmwares.json";

namespace {

// A file stands at path: links followed, a folder does not count.
bool fileStandsAt(const std::string& path) {
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::status(path, error);
    return !error && std::filesystem::exists(status) && !std::filesystem::is_directory(status);
}

// U+0080 to U+009F, the C1 controls, in the name's UTF-8: 0xC2 and a byte from 0x80 to
// 0x9F. In UTF-8 a 0xC2 byte only ever starts a character, so nothing else matches.
bool holdsC1Control(const std::string& name) {
    for (std::string::size_type i = 0; i + 1 < name.size(); ++i) {
        const auto next = static_cast<unsigned char>(name[i + 1]);
        if (static_cast<unsigned char>(name[i]) == 0xC2 && next >= 0x80 && next <= 0x9F) {
            return true;
        }
    }
    return false;
}

// The update checks keep their own files in the same folder: a firmware file under one
// of their names would replace a setup program already checked, or a manifest's copy.
bool isUpdateCheckFileName(const std::string& name) {
    return name == manifestFileName || name == versionsManifestFileName || name == setupProgramFileName;
}

// A name that leaves the file inside the temporary folder, beside the update checks'
// own files, and shows as one line: not empty (an address ending in a separator), not
// "." or "..", not one of those files' names, and without a NUL, which would cut the
// name short at the system's calls, or any other control character, C1 ones included
// (a line feed, or U+0085, would put a line of its own into the log).
bool isUsableLocalName(const std::string& name) {
    const auto isControl = [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; };
    return !name.empty() && name != "." && name != ".." && !isUpdateCheckFileName(name) &&
           std::none_of(name.begin(), name.end(), isControl) && !holdsC1Control(name);
}

} // namespace

std::string manifestAddress() {
    return "http://" + AppSettings::downloadHost() + "/Download/versionsFirmwares.txt";
}

std::string localFileName(const std::string& address) {
    const std::string::size_type separator = address.find_last_of("/\\");
    return separator == std::string::npos ? address : address.substr(separator + 1);
}

std::string lookUp(double deviceId, const Download& download) {
    const std::string key = makeFirmwareKey(deviceId);
    if (key.empty()) {
        return {};
    }
    const std::string folder = toolTemporaryFolder();
    const std::string manifestPath = folder + manifestFileName;
    download(manifestAddress(), manifestPath, manifestDownloadLimits);

    // From here on nothing leaves the lookup: whatever goes wrong means no file.
    try {
        const nlohmann::json manifest = manifest::readFile(manifestPath);
        if (!manifest.is_object() || !manifest.contains(key)) {
            return {};
        }
        const std::string address = manifest::innerText(manifest::member(manifest.at(key), "url"));
        const std::string name = localFileName(address);
        if (!isUsableLocalName(name)) {
            return {};
        }
        const std::string localPath = folder + name;
        if (fileStandsAt(localPath)) {
            std::error_code ignored;
            std::filesystem::remove(localPath, ignored);
        }
        download(address, localPath, firmwareDownloadLimits);
        return fileStandsAt(localPath) ? localPath : std::string();
    } catch (...) {
        return {};
    }
}

} // namespace FirmwareLookup
