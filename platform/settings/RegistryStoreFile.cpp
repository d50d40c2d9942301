/*
 * Turns the registry's contents into the store's text and back, reads a store file whole without
 * ever waiting on it, and replaces it with a temporary file that is written beside it, forced to
 * disk and renamed over it. formatRegistryStore and parseRegistryStore use the same
 * length-prefixed records, and StoreParser walks that text one token at a time.
 * updateRegistryStore ties the rest together: it takes StoreLock, reads the store, lets the caller
 * change the contents and rewrites the store only when asked to.
 */
#include "platform/settings/RegistryStoreFile.h"

#include <cerrno>
#include <charconv>
#include <chrono>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

// The whole line, line feed included, is compared byte for byte, so a file whose first line only
// starts with this text is refused.
const std::string storeHeader = "VEXA Razurar registry 1\n";

// The length comes first, then the raw bytes: "count" becomes "5:count", so a space, colon or line
// feed inside the bytes never ends the field early.
void appendField(std::string& out, const std::string& bytes) {
    out += std::to_string(bytes.size());
    out += ':';
    out += bytes;
}

// Reads the records of a store after its header, one call per record.
class StoreParser {
public:
    explicit StoreParser(const std::string& text) : text(text), position(storeHeader.size()) {}

    bool atEnd() const { return position == text.size(); }

    // Takes everything up to the next space as the record's kind; a stray line feed ends up inside
    // the word, which then matches no kind and is refused.
    bool word(std::string& out) {
        const std::size_t space = text.find(' ', position);
        if (space == std::string::npos) {
            return false;
        }
        out = text.substr(position, space - position);
        position = space + 1;
        return true;
    }

    // Reads "<count>:" and then exactly count bytes: for "12:lastPathFile 17:..." it returns
    // lastPathFile and stops on the space. A count larger than what is left fails instead of
    // reading past the end.
    bool field(std::string& out) {
        std::size_t length = 0;
        if (!number(length, ':')) {
            return false;
        }
        if (text.size() - position < length) {
            return false;
        }
        out = text.substr(position, length);
        position += length;
        return true;
    }

    // A leading minus sign is accepted, and a value outside int32_t comes back from from_chars as
    // an error, so it fails.
    bool integer(int32_t& out) { return parse(out); }

    bool expect(char c) {
        if (position >= text.size() || text[position] != c) {
            return false;
        }
        ++position;
        return true;
    }

private:
    bool number(std::size_t& out, char terminator) { return parse(out) && expect(terminator); }

    template <class Number> bool parse(Number& out) {
        const char* first = text.data() + position;
        const char* last = text.data() + text.size();
        const auto [end, error] = std::from_chars(first, last, out);
        if (error != std::errc() || end == first) {
            return false;
        }
        position += static_cast<std::size_t>(end - first);
        return true;
    }

    const std::string& text;
    std::size_t position;
};

bool writeAll(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t written = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        done += static_cast<std::size_t>(written);
    }
    return true;
}

// False when reading fails or the file holds more than limit bytes.
bool readAll(int fd, std::string& out, std::size_t limit) {
    char chunk[8192];
    for (;;) {
        // Checked before each read, so the text can pass limit by less than one chunk before it is
        // refused.
        if (out.size() > limit) {
            return false;
        }
        const ssize_t count = ::read(fd, chunk, sizeof chunk);
        if (count < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        if (count == 0) {
            return true;
        }
        out.append(chunk, static_cast<std::size_t>(count));
    }
}

// The part before the last slash: "/a/b" gives "/a", "/a" gives "/", and a bare name gives ".".
std::string folderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Creates missing parents first, recursing until a folder exists. A path that exists but is not a
// folder fails, and EEXIST counts as success when another process made the folder in between.
bool makeFolders(const std::string& folder) {
    struct stat info {};
    if (::stat(folder.c_str(), &info) == 0) {
        return S_ISDIR(info.st_mode);
    }
    if (errno != ENOENT) {
        return false;
    }
    const std::string parent = folderOf(folder);
    if (parent != folder && !makeFolders(parent)) {
        return false;
    }
    return ::mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST;
}

bool isUsableStoreFile(const struct stat& info) {
    return S_ISREG(info.st_mode) && info.st_size >= 0 &&
           static_cast<std::size_t>(info.st_size) <= maxRegistryStoreSize;
}

// An exclusive flock on the lock file beside the store, for one read-change-rewrite.
// The lock file stays: removing it could let a third tool lock a new file while a
// second still waits on the old one.
class StoreLock {
public:
    explicit StoreLock(const std::string& storePath) {
        if (!makeFolders(folderOf(storePath))) {
            return;
        }
        // Never through a link, and only a regular file: the lock file is ours, and
        // whatever else stands in its place is not even opened.
        const std::string lockPath = storePath + ".lock";
        struct stat info {};
        // Gives up when something other than a regular file is there, or when lstat fails for any
        // reason other than absence.
        if (::lstat(lockPath.c_str(), &info) == 0 ? !S_ISREG(info.st_mode) : errno != ENOENT) {
            return;
        }
        // O_NOFOLLOW makes open fail if a link was put there after the lstat, and the fstat below
        // checks the file actually opened.
        fd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0600);
        if (fd < 0 || ::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
            return;
        }
        // Polls flock without blocking until the deadline: 2000 ms with a 10 ms pause gives about
        // 200 tries before held stays false.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(storeLockTimeoutMs);
        for (;;) {
            if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
                held = true;
                return;
            }
            if ((errno != EWOULDBLOCK && errno != EINTR) || std::chrono::steady_clock::now() >= deadline) {
                return;
            }
            std::this_thread::sleep_for(lockRetryInterval);
        }
    }
    ~StoreLock() {
        if (fd >= 0) {
            ::close(fd); // releases the lock
        }
    }
    StoreLock(const StoreLock&) = delete;
    StoreLock& operator=(const StoreLock&) = delete;

    bool isHeld() const { return held; }

private:
    static constexpr std::chrono::milliseconds lockRetryInterval{10};
    int fd = -1;
    bool held = false;
};

// The rename is already atomic; this only makes it last through a power cut.
void syncFolder(const std::string& folder) {
    // Failures are ignored, since the store has already been replaced by then.
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

} // namespace

// std::map iterates in sorted order, so the same contents always give the same text, with keys and
// values sorted by their bytes.
std::string formatRegistryStore(const RegistryContents& contents) {
    std::string out = storeHeader;
    for (const auto& [keyPath, values] : contents) {
        out += "key ";
        appendField(out, keyPath);
        out += '\n';
        for (const auto& [name, value] : values) {
            if (const auto* text = std::get_if<std::string>(&value)) {
                out += "string ";
                appendField(out, name);
                out += ' ';
                appendField(out, *text);
            } else {
                out += "integer ";
                appendField(out, name);
                out += ' ';
                out += std::to_string(std::get<int32_t>(value));
            }
            out += '\n';
        }
    }
    return out;
}

// Each record is kind, space and field, then for a value a space and its data, then a line feed;
// any deviation rejects the whole text rather than dropping one record.
std::optional<RegistryContents> parseRegistryStore(const std::string& text) {
    if (text.compare(0, storeHeader.size(), storeHeader) != 0) {
        return std::nullopt;
    }
    RegistryContents contents;
    RegistryKeyValues* currentKey = nullptr;
    StoreParser parser(text);
    while (!parser.atEnd()) {
        std::string kind;
        std::string name;
        if (!parser.word(kind) || !parser.field(name)) {
            return std::nullopt;
        }
        if (kind == "key") {
            // A key named twice fails rather than merging.
            const auto [place, added] = contents.try_emplace(name);
            if (!added) {
                return std::nullopt;
            }
            currentKey = &place->second;
        } else if (kind == "string" || kind == "integer") {
            RegistryValue value;
            if (currentKey == nullptr || !parser.expect(' ')) {
                return std::nullopt;
            }
            if (kind == "string") {
                std::string bytes;
                if (!parser.field(bytes)) {
                    return std::nullopt;
                }
                value = std::move(bytes);
            } else {
                int32_t number = 0;
                if (!parser.integer(number)) {
                    return std::nullopt;
                }
                value = number;
            }
            if (!currentKey->try_emplace(name, std::move(value)).second) {
                return std::nullopt;
            }
        } else {
            return std::nullopt;
        }
        // Every record needs its line feed, the last one included, so a truncated final line is
        // refused.
        if (!parser.expect('\n')) {
            return std::nullopt;
        }
    }
    return contents;
}

StoreReadResult readRegistryStore(const std::string& path) {
    // Looked at before it is opened: opening a named pipe would wait for a writer,
    // and opening a device may do something of its own.
    struct stat info {};
    // stat follows links, so a link to a regular file is read; only ENOENT counts as missing.
    if (::stat(path.c_str(), &info) != 0) {
        return {errno == ENOENT ? StoreStatus::Missing : StoreStatus::Unusable, {}};
    }
    if (!isUsableStoreFile(info)) {
        return {StoreStatus::Unusable, {}};
    }
    // O_NONBLOCK keeps open from waiting should a pipe have taken the path since the stat.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        return {errno == ENOENT ? StoreStatus::Missing : StoreStatus::Unusable, {}};
    }
    // The path may have been replaced in between: what was opened is checked too, and
    // a file that grows past the bound while it is read is refused.
    std::string text;
    const bool read = ::fstat(fd, &info) == 0 && isUsableStoreFile(info) && readAll(fd, text, maxRegistryStoreSize);
    ::close(fd);
    if (!read) {
        return {StoreStatus::Unusable, {}};
    }
    std::optional<RegistryContents> contents = parseRegistryStore(text);
    if (!contents) {
        return {StoreStatus::Unusable, {}};
    }
    return {StoreStatus::Read, std::move(*contents)};
}

bool replaceRegistryStore(const std::string& path, const RegistryContents& contents) {
    // A store past the bound would be refused at the next read, every value with it.
    const std::string text = formatRegistryStore(contents);
    if (text.size() > maxRegistryStoreSize) {
        return false;
    }
    const std::string folder = folderOf(path);
    if (!makeFolders(folder)) {
        return false;
    }
    // mkostemp replaces the six X's with a unique suffix. Because the file is created beside path,
    // it is on the same file system, so rename swaps it in one step.
    std::string temporary = path + ".XXXXXX";
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    // fsync comes before rename so the new name never points at bytes not yet on disk; close is
    // checked because it can report a failed write.
    const bool written = writeAll(fd, text) && ::fsync(fd) == 0;
    const bool closed = ::close(fd) == 0;
    if (!written || !closed || ::rename(temporary.c_str(), path.c_str()) != 0) {
        ::unlink(temporary.c_str());
        return false;
    }
    syncFolder(folder);
    return true;
}

bool updateRegistryStore(const std::string& path, const std::function<StoreChange(RegistryContents&)>& change) {
    // The lock lives until this function returns, so the read, the change and the rewrite all
    // happen while it is held.
    const StoreLock lock(path);
    if (!lock.isHeld()) {
        return false;
    }
    StoreReadResult store = readRegistryStore(path);
    // A missing store goes on with empty contents, so the first write creates it; an unusable file
    // is never overwritten.
    if (store.status == StoreStatus::Unusable) {
        return false;
    }
    switch (change(store.contents)) {
    case StoreChange::Keep:
        return true;
    case StoreChange::Replace:
        return replaceRegistryStore(path, store.contents);
    case StoreChange::Refuse:
        break;
    }
    return false;
}
