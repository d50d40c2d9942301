#include "programming/VersionWarning.h"

#include "programming/VersionSplit.h"
#include "support/VersionText.h"

std::string versionWarningText(int32_t deviceVersion, int32_t fileVersion) {
    int32_t fileMajor = 0;
    int32_t fileMinor = 0;
    int32_t filePatch = 0;
    int32_t deviceMajor = 0;
    int32_t deviceMinor = 0;
    int32_t devicePatch = 0;
    splitVersion(fileVersion, &fileMajor, &fileMinor, &filePatch);
    splitVersion(deviceVersion, &deviceMajor, &deviceMinor, &devicePatch);

    const std::string change =
        "Warning : " + versionToText(deviceVersion) + " -> " + versionToText(fileVersion);
    if (fileMajor != deviceMajor) {
        return change + ".\nPlease contact VEXA before continuing";
    }
    if (fileMinor != deviceMinor) {
        return change + "\nCaution formatting. Please recover all your data before continuing";
    }
    return "";
}
