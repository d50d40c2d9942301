#include "programming/ProgrammingWorker.h"

#include "link/Binaryfile.h"
#include "link/Portcomboost.h"
#include "programming/ProgrammingWindow.h"
#include "programming/VersionWarning.h"
#include "support/VEXALogger.h"
#include "support/VersionText.h"

#include <exception>
#include <optional>
#include <ostream>
#include <vector>

namespace {

// The run stops before the packet that would follow this many failed page writes.
constexpr int32_t pageFailureLimit = 101;

constexpr uint32_t failureBeep = 0x10;
constexpr uint32_t successBeep = 0xFFFFFFFF;
constexpr int cancelAnswer = 2;

// The type first, so that a pending request is never seen with the previous type.
void requestBeep(ProgrammingWindow& window, uint32_t type) {
    window.beepType = type;
    window.beepPending = true;
}

// The firmware file as the run read it, once, at its start. The version check, the
// check against the flash area and the pages written all come from this reading, so
// nothing that happens to the file afterwards changes the run.
struct FileReading {
    FirmwareImage image;                // no pages, and no version or id, when the reading failed
    std::optional<std::string> failure; // why the file could not be read whole
};

FileReading readFileOnce(const std::string& filePath, const std::string& deviceKey) {
    FileReading reading;
    try {
        reading.image = readFirmwareImage(filePath, deviceKey);
    } catch (const std::exception& error) {
        reading.failure = error.what();
    }
    return reading;
}

struct Versions {
    int32_t file = 0;
    int32_t device = 0;
};

// Ids and versions of the file and the instrument, with the version line. Returns
// false when the file is for another kind of instrument and the run must end. A file
// that could not be read has neither id nor version (-1), as readFileId and
// readFileVersion give for it.
bool checkVersions(ProgrammingWindow& window, const FirmwareImage& image, Versions& versions) {
    try {
        const int32_t fileId = image.id;
        const int32_t deviceId = askIdDevice(window.serialPort, window.readTimer);
        // File ids below 1000 and instruments without an id are never refused.
        if (deviceId != fileId && fileId >= 1000 && deviceId >= 0) {
            VEXALogger::error() << "Firmware version not compatible with your device" << std::endl;
            return false;
        }
        versions.file = image.version;
        // An instrument without an id is not asked its version; it counts as 0.
        versions.device = deviceId >= 0 ? askDeviceVersion(window.serialPort, window.readTimer) : 0;
        if (versions.device >= 0 && versions.file >= 0) {
            VEXALogger::info() << versionToText(versions.device) << " -> " << versionToText(versions.file)
                               << std::endl;
        } else if (versions.file >= 0) {
            VEXALogger::info() << "New version " << versionToText(versions.file) << std::endl;
        }
    } catch (const std::exception& error) {
        // The run goes on with what was obtained; the rest counts as 0.
        VEXALogger::error() << "Error get version : " << error.what() << std::endl;
    }
    return true;
}

// Returns false when the user cancels the version change.
bool confirmVersionChange(ProgrammingWindow& window, const Versions& versions) {
    if (window.skipVersionWarnings || versions.file <= 0 || versions.device < 5) {
        return true;
    }
    const std::string text = versionWarningText(versions.device, versions.file);
    if (text.empty()) {
        return true;
    }
    VEXALogger::warning() << text << std::endl;
    if (window.askWarning(text + " (OK button).") == cancelAnswer) {
        VEXALogger::info() << "Abort programmation" << std::endl;
        return false;
    }
    return true;
}

// Returns false when the run ended at the failure limit.
bool writePages(ProgrammingWindow& window, const std::vector<FlashPage>& pages) {
    const auto pageCount = static_cast<int32_t>(pages.size());
    int32_t failures = 0;
    int32_t index = 0;
    while (index < pageCount) {
        if (failures >= pageFailureLimit) {
            window.pagesWritten = 0;
            VEXALogger::error() << "Programmation failed" << std::endl;
            return false;
        }
        const FlashPage& page = pages[static_cast<std::size_t>(index)];
        // The lower packet only once the upper one is acknowledged; a failed page is
        // sent again from its upper packet.
        if (writeFlashUpper(window.serialPort, page.upperPacket(), window.readTimer) &&
            writeFlashLower(window.serialPort, page.lowerPacket(), window.readTimer)) {
            ++window.pagesWritten;
            ++index;
        } else {
            VEXALogger::error() << "Failed write packet " << index << std::endl;
            ++failures;
        }
    }
    return true;
}

// Nothing is erased for a file that could never be written whole: one that could not
// be read, or whose pages would run past the instrument's flash area. The failure of
// the reading at the start of the run is reported here, just before the erase.
bool checkImage(ProgrammingWindow& window, const FileReading& reading) {
    if (!reading.failure) {
        return true;
    }
    VEXALogger::error() << "Programmation failed : " << *reading.failure << std::endl;
    requestBeep(window, failureBeep);
    return false;
}

void programAndReset(ProgrammingWindow& window, const std::vector<FlashPage>& pages) {
    try {
        window.pagesWritten = 0;
        window.pagesTotal = static_cast<int32_t>(pages.size());
        if (!writePages(window, pages)) {
            return; // neither reset nor beep: the instrument stays as it is for a new attempt
        }
        window.pagesWritten = 0;
        resetDevice(window.serialPort);
        VEXALogger::success() << "File programming completed" << std::endl;
        requestBeep(window, successBeep);
    } catch (const std::exception& error) {
        window.pagesWritten = 0;
        VEXALogger::error() << "Programmation failed : " << error.what() << std::endl;
        requestBeep(window, failureBeep);
    }
}

void runProgramming(ProgrammingWindow& window, const std::string& filePath, const std::string& deviceKey) {
    // The one reading of the file, before anything else; its pages are held until the
    // run ends.
    const FileReading reading = readFileOnce(filePath, deviceKey);
    window.clearLogView();
    if (!queryDeviceMode(window.serialPort, window.readTimer)) {
        VEXALogger::error() << "Programmation failed (query device mode 1)" << std::endl;
        requestBeep(window, failureBeep);
        return;
    }

    Versions versions;
    if (!checkVersions(window, reading.image, versions)) {
        return;
    }
    window.flushLogView();
    if (!confirmVersionChange(window, versions)) {
        return;
    }

    VEXALogger::info() << "Start programmation" << std::endl;
    window.flushLogView();
    if (!checkImage(window, reading)) {
        return;
    }
    VEXALogger::info() << "Start erase flash" << std::endl;
    window.erasing = true;
    const bool erased = eraseFlash(window.serialPort, window.readTimer);
    window.erasing = false;
    if (!erased) {
        VEXALogger::error() << "Programmation failed (erase flash)" << std::endl;
        requestBeep(window, failureBeep);
        return;
    }
    if (!queryDeviceMode(window.serialPort, window.readTimer)) {
        VEXALogger::error() << "Programmation failed (query device mode 2)" << std::endl;
        requestBeep(window, failureBeep);
        return;
    }
    window.flushLogView();

    programAndReset(window, reading.image.pages);
}

// Whatever escaped the guarded stretches ends the run as a failure, never the process.
void endAfterUnexpectedError(ProgrammingWindow& window, const char* text) noexcept {
    window.erasing = false;
    window.pagesWritten = 0;
    try {
        VEXALogger::error() << "Programmation failed : " << text << std::endl;
    } catch (...) {
        // Nothing is left to report it with.
    }
    requestBeep(window, failureBeep);
}

} // namespace

void programmingThread(ProgrammingWindow* window, std::string filePath, std::string deviceKey) {
    try {
        runProgramming(*window, filePath, deviceKey);
    } catch (const std::exception& error) {
        endAfterUnexpectedError(*window, error.what());
    } catch (...) {
        endAfterUnexpectedError(*window, "unknown error");
    }
}
