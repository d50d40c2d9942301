/*
 * Answers path questions with std::filesystem, reporting errors through an error code rather than
 * throwing.
 */
#include "ui/desktop/FileRoutines.h"

#include <filesystem>
#include <system_error>

bool fileExists(const std::string& path) {
    if (path.empty()) {
        return false;
    }
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::status(path, error);
    // status follows links, so a link whose target is gone counts as absent.
    return !error && std::filesystem::exists(status) && !std::filesystem::is_directory(status);
}

std::string extractFileDir(const std::string& path) {
    const std::string::size_type slash = path.rfind('/');
    if (slash == std::string::npos) {
        return {};
    }
    // For example, "/a/fw.bin" gives "/a", "/fw.bin" gives "/", and "fw.bin" gives "".
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}
