#include "update/OwnUpdateCheck.h"

#include "platform/settings/AppSettings.h"
#include "platform/signatures/SetupSignature.h"
#include "platform/system/TerminationSignals.h"
#include "platform/downloads/TemporaryFolder.h"
#include "platform/downloads/UrlDownload.h"
#include "update/UpdateDownloadLimits.h"
#include "update/VersionsManifest.h"

#include <cstdio>

const std::string versionsManifestFileName = "versions.json";
const std::string setupProgramFileName = "SetupDEVARavediv.exe";

namespace {

std::string refusalText(const std::string& reason, bool deleted) {
    return std::string("The downloaded setup program was not opened and ") +
           (deleted ? "has been deleted" : "could not be deleted") + ".\n" + reason;
}

// Downloads, verifies and opens the setup program, or deletes it and says why. A
// failed download raises; any other error is dropped. Once the tool is to end, the
// setup program is neither opened nor kept.
void fetchSetupProgram(const UpdateDesktop& desktop, const std::string& address) {
    const std::string setupPath = toolTemporaryFolder() + setupProgramFileName;
    downloadToFile(address, setupPath, setupDownloadLimits);
    try {
        const SignatureVerdict verdict = verifySetupProgram(setupPath, AppSettings::makerCertificatePath());
        if (endingRequested()) {
            std::remove(setupPath.c_str());
            return;
        }
        if (verdict.accepted) {
            desktop.open(setupPath);
            return;
        }
        const bool deleted = std::remove(setupPath.c_str()) == 0;
        desktop.tell(refusalText(verdict.reason, deleted));
    } catch (...) {
        // The opening or the message failed: the check has still found a newer version.
    }
}

} // namespace

std::string versionsManifestAddress() {
    return "http://" + AppSettings::downloadHost() + "/Download/versions.txt";
}

bool checkUpdate(const UpdateDesktop& desktop) {
    const std::string manifestPath = toolTemporaryFolder() + versionsManifestFileName;
    downloadToFile(versionsManifestAddress(), manifestPath, manifestDownloadLimits);

    std::optional<VersionsManifestEntry> entry;
    try {
        entry = readVersionsManifest(manifestPath);
        if (!entry || !isNewerVersion(runningProgramVersion(), entry->version)) {
            return false;
        }
    } catch (...) {
        return false;
    }
    bool download = false;
    try {
        download = desktop.askYesNo("New version is available.\nWould you download it ?",
                                    "Version available : " + versionCaptionText(entry->version));
    } catch (...) {
        return true;
    }
    if (download) {
        fetchSetupProgram(desktop, entry->setupAddress);
    }
    return true;
}
