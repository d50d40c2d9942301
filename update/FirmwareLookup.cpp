#include "update/FirmwareLookup.h"

#include "platform/settings/AppSettings.h"
#include "platform/downloads/TemporaryFolder.h"
#include "update/FirmwareKey.h"
#include "update/ManifestJson.h"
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

// A name that leaves the file inside the temporary folder and shows as one line: not
// empty (an address ending in a separator), not "." or "..", and without a NUL, which
// would cut the name short at the system's calls, or any other control character (a
// line feed would put a line of its own into the log).
bool isUsableLocalName(const std::string& name) {
    const auto isControl = [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; };
    return !name.empty() && name != "." && name != ".." && std::none_of(name.begin(), name.end(), isControl);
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
