// A file system that answers badly, as a FUSE mount of a slow service, a network share
// whose server has gone, or a failing disk would: one file, "file". In the slow mode
// (the default) every look at its attributes (a stat) waits attributeDelay before it
// is answered, and is counted. In the failing-reads mode its attributes come at once,
// with the size given, and it opens, but every read of it fails with EIO (counted).
// It is served by a thread of this process straight over /dev/fuse, so no FUSE
// library is needed; mounting needs the right to mount (root), and where the machine
// gives none, mounted() is false.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>

class SlowFileSystem {
public:
    static constexpr std::chrono::milliseconds attributeDelay{1000};

    enum class Mode {
        SlowAttributes, // every stat of the file waits attributeDelay
        FailingReads,   // the file opens at once, and every read of it fails with EIO
    };

    // Mounts the file system on the empty folder at mountPoint. fileSize is the size
    // the file shows (0 in the slow mode).
    explicit SlowFileSystem(const std::string& mountPoint, Mode mode = Mode::SlowAttributes,
                            uint64_t fileSize = 0);
    ~SlowFileSystem();
    SlowFileSystem(const SlowFileSystem&) = delete;
    SlowFileSystem& operator=(const SlowFileSystem&) = delete;

    bool mounted() const { return isMounted; }
    // Why the mount failed, for a test that skips.
    const std::string& failure() const { return whyNot; }
    std::string filePath() const { return mountPoint + "/file"; }
    // How many looks at the file's attributes the system has asked for so far.
    int attributeRequests() const { return fileAttributeRequests.load(); }
    // How many reads of the file the system has asked for so far.
    int readRequests() const { return fileReadRequests.load(); }

private:
    void serve();
    // Answers one request; false once the connection has ended.
    bool answer(const unsigned char* request);

    std::string mountPoint;
    Mode mode;
    uint64_t fileSize;
    std::string whyNot;
    int device = -1;
    int stopEnds[2] = {-1, -1};
    bool isMounted = false;
    std::atomic<int> fileAttributeRequests{0};
    std::atomic<int> fileReadRequests{0};
    std::thread server;
};
