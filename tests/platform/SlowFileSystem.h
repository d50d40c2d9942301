// A file system that answers slowly, as a FUSE mount of a slow service or a network
// share whose server has gone would: one file, "file", whose every look at its
// attributes (a stat) waits attributeDelay before it is answered, and is counted.
// It is served by a thread of this process straight over /dev/fuse, so no FUSE
// library is needed; mounting needs the right to mount (root), and where the machine
// gives none, mounted() is false.
#pragma once

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

class SlowFileSystem {
public:
    static constexpr std::chrono::milliseconds attributeDelay{1000};

    // Mounts the file system on the empty folder at mountPoint.
    explicit SlowFileSystem(const std::string& mountPoint);
    ~SlowFileSystem();
    SlowFileSystem(const SlowFileSystem&) = delete;
    SlowFileSystem& operator=(const SlowFileSystem&) = delete;

    bool mounted() const { return isMounted; }
    // Why the mount failed, for a test that skips.
    const std::string& failure() const { return whyNot; }
    std::string filePath() const { return mountPoint + "/file"; }
    // How many looks at the file's attributes the system has asked for so far.
    int attributeRequests() const { return fileAttributeRequests.load(); }

private:
    void serve();
    // Answers one request; false once the connection has ended.
    bool answer(const unsigned char* request);

    std::string mountPoint;
    std::string whyNot;
    int device = -1;
    int stopEnds[2] = {-1, -1};
    bool isMounted = false;
    std::atomic<int> fileAttributeRequests{0};
    std::thread server;
};
