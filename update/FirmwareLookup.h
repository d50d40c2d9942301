// The firmware lookup: fetches the firmware that the download server's firmware
// manifest lists for one type of instrument into the tool's temporary folder.
//
// The manifest ("versionsFirmwares.json" in the temporary folder once fetched) is one
// object whose member names are firmware keys, each an object whose "url" names the
// firmware file. The file is saved in the temporary folder under the last part of its
// address. No window, no log, no message: the caller decides what to tell the user.
#pragma once

#include "platform/downloads/UrlDownload.h"

#include <functional>
#include <string>

namespace FirmwareLookup {

// "http://" + the download server's host name + "/Download/versionsFirmwares.txt".
std::string manifestAddress();

// The name the manifest's local copy gets in the temporary folder.
extern const std::string manifestFileName; // "versionsFirmwares.json"

// The part of address after its last '/' or '\', whichever comes later; the whole
// address when it has neither.
std::string localFileName(const std::string& address);

// Fetches address into localPath within limits, raising Exception on failure
// (downloadToFile).
using Download = std::function<void(const std::string& address, const std::string& localPath,
                                    const DownloadLimits& limits)>;

// The local path of the firmware file fetched for the device id, or the empty text
// when the id has no key, the manifest has no usable entry for it, its address gives
// no file name that can stand in the temporary folder (empty, "." or "..", the name of
// one of the update checks' own files there, or holding a control character, C0, DEL
// or C1), or the file's download fails. The downloads keep to the manifest's and the
// firmware's limits (UpdateDownloadLimits.h). Only a failed manifest download (or a
// temporary folder that cannot be used) raises: Exception with its text. UI thread:
// both downloads block.
std::string lookUp(double deviceId, const Download& download = downloadToFile);

} // namespace FirmwareLookup
