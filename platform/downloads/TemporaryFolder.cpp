#include "platform/downloads/TemporaryFolder.h"

#include "platform/Exception.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {

class Descriptor {
public:
    explicit Descriptor(int fd) : fd(fd) {}
    ~Descriptor() {
        if (fd >= 0) {
            ::close(fd);
        }
    }
    Descriptor(Descriptor&& other) noexcept : fd(std::exchange(other.fd, -1)) {}
    Descriptor& operator=(Descriptor&& other) noexcept {
        std::swap(fd, other.fd);
        return *this;
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;

    int get() const { return fd; }

private:
    int fd;
};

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

// What is wrong with a folder above the tool's own, seen through its descriptor.
std::optional<std::string> ancestorProblem(int folder, const std::string& path) {
    struct stat status {};
    if (::fstat(folder, &status) != 0) {
        return path + ": " + std::strerror(errno);
    }
    if (!S_ISDIR(status.st_mode)) {
        return path + " is not a folder";
    }
    if (status.st_uid != ::geteuid() && status.st_uid != 0) {
        return path + " belongs to another user";
    }
    if ((status.st_mode & S_ISVTX) == 0 && (status.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        return "other users can write to " + path;
    }
    return std::nullopt;
}

// Walks from the root down to base (a path without links) one folder at a time, never
// following a link, and checks each; returns the descriptor of base.
Descriptor openCheckedFolders(const std::string& base, const std::string& folder) {
    Descriptor current(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
    std::string walked = "/";
    for (std::size_t start = 1;;) {
        if (current.get() < 0) {
            refuse(folder, walked + ": " + std::strerror(errno));
        }
        if (const std::optional<std::string> problem = ancestorProblem(current.get(), walked)) {
            refuse(folder, *problem);
        }
        if (start >= base.size()) {
            return current;
        }
        const std::size_t end = std::min(base.find('/', start), base.size());
        walked = base.substr(0, end);
        const int next = ::openat(current.get(), base.substr(start, end - start).c_str(),
                                  O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0) {
            refuse(folder, walked + ": " + std::strerror(errno));
        }
        current = Descriptor(next);
        start = end + 1;
    }
}

// Why the entry name in the checked folder base cannot serve as the tool's folder.
std::optional<std::string> privateFolderProblem(int base, const std::string& name) {
    // Not followed: a link planted at the name is refused.
    struct stat status {};
    if (::fstatat(base, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
        return std::strerror(errno);
    }
    if (!S_ISDIR(status.st_mode)) {
        return "it is not a folder";
    }
    if (status.st_uid != ::geteuid()) {
        return "it belongs to another user";
    }
    if ((status.st_mode & 077) != 0) {
        return "other users have access to it";
    }
    return std::nullopt;
}

std::mutex fallbackMutex;
// The private folder made in place of a taken razurar-<uid>, without its separator.
std::string fallbackFolder;

std::string privateFallbackFolder(int base, const std::string& prefix) {
    const std::lock_guard<std::mutex> lock(fallbackMutex);
    const std::string name =
        fallbackFolder.starts_with(prefix) ? fallbackFolder.substr(prefix.size()) : std::string();
    if (!name.empty() && name.find('/') == std::string::npos && !privateFolderProblem(base, name)) {
        return fallbackFolder + "/";
    }
    std::string made = prefix + toolTemporaryFolderName() + "-XXXXXX";
    if (::mkdtemp(made.data()) == nullptr) {
        refuse(made, std::strerror(errno));
    }
    if (const std::optional<std::string> problem = privateFolderProblem(base, made.substr(prefix.size()))) {
        refuse(made, *problem);
    }
    fallbackFolder = made;
    return made + "/";
}

} // namespace

std::string toolTemporaryFolderName() {
    return "razurar-" + std::to_string(::geteuid());
}

std::string toolTemporaryFolder() {
    const std::string system = systemTemporaryPath();
    const std::string name = toolTemporaryFolderName();
    char resolved[PATH_MAX];
    if (::realpath(system.c_str(), resolved) == nullptr) {
        refuse((system == "/" ? "" : system) + "/" + name, std::strerror(errno));
    }
    const std::string base = resolved;
    const std::string prefix = base == "/" ? base : base + "/";
    const std::string folder = prefix + name;
    const Descriptor checkedBase = openCheckedFolders(base, folder);

    if (::mkdirat(checkedBase.get(), name.c_str(), 0700) != 0 && errno != EEXIST) {
        refuse(folder, std::strerror(errno));
    }
    if (!privateFolderProblem(checkedBase.get(), name)) {
        return folder + "/";
    }
    return privateFallbackFolder(checkedBase.get(), prefix);
}
