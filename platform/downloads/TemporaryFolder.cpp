#include "platform/downloads/TemporaryFolder.h"

#include "platform/Exception.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string systemTemporaryPath() {
    const char* value = std::getenv("TMPDIR");
    std::string path = value != nullptr && value[0] == '/' ? value : "/tmp";
    while (path.size() > 1 && path.back() == '/') {
        path.pop_back();
    }
    return path;
}

[[noreturn]] void refuse(const std::string& folder, const std::string& why) {
    throw Exception("The temporary folder " + folder + " cannot be used: " + why);
}

} // namespace

std::string toolTemporaryFolderName() {
    return "razurar-" + std::to_string(::geteuid());
}

std::string toolTemporaryFolder() {
    const std::string base = systemTemporaryPath();
    const std::string folder = (base == "/" ? "" : base) + "/" + toolTemporaryFolderName();
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        refuse(folder, std::strerror(errno));
    }
    // lstat: a link planted at the folder's name is refused, never followed.
    struct stat status {};
    if (::lstat(folder.c_str(), &status) != 0) {
        refuse(folder, std::strerror(errno));
    }
    if (!S_ISDIR(status.st_mode)) {
        refuse(folder, "it is not a folder");
    }
    if (status.st_uid != ::geteuid()) {
        refuse(folder, "it belongs to another user");
    }
    if ((status.st_mode & 077) != 0) {
        refuse(folder, "other users have access to it");
    }
    return folder + "/";
}
