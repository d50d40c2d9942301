/*
 * Serves a tiny FUSE file system from its own thread: a root directory holding one file named
 * "file" of fileSize bytes, whose attribute requests can be slowed and whose reads always fail.
 * The constructor opens /dev/fuse and a stop pipe, mounts, then starts serve, which polls the
 * device and the pipe and passes each request it reads to answer. answer counts the file's
 * attribute and read requests and writes one reply per request, tagged with the request's unique
 * number. The destructor detaches the mount, writes a byte to the pipe, joins the thread and
 * closes the descriptors.
 */
#include "tests/platform/SlowFileSystem.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/fuse.h>
#include <poll.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// The one file's node number; lookups find it only by name under the root, FUSE_ROOT_ID.
constexpr uint64_t fileNode = 2;
constexpr const char* fileName = "file";
// The kernel reads whole requests; a write request may carry max_write bytes.
constexpr size_t requestBufferSize = FUSE_MIN_READ_BUFFER + 65536;

// The root is a directory and every other node a regular file; only fileNode gets a size, with
// blocks counted in 512-byte units, so 1000 bytes gives (1000 + 511) / 512 = 2 blocks.
fuse_attr attributesOf(uint64_t node, uint64_t fileSize) {
    fuse_attr attributes{};
    attributes.ino = node;
    attributes.mode = node == FUSE_ROOT_ID ? (S_IFDIR | 0755) : (S_IFREG | 0644);
    attributes.nlink = node == FUSE_ROOT_ID ? 2 : 1;
    attributes.uid = getuid();
    attributes.gid = getgid();
    attributes.blksize = 4096;
    if (node == fileNode) {
        attributes.size = fileSize;
        attributes.blocks = (fileSize + 511) / 512;
    }
    return attributes;
}

} // namespace

// Each failure records whyNot and returns early without starting the server, leaving the
// destructor to close whatever was opened.
SlowFileSystem::SlowFileSystem(const std::string& mountPoint, Mode mode, uint64_t fileSize)
    : mountPoint(mountPoint), mode(mode), fileSize(fileSize) {
    device = open("/dev/fuse", O_RDWR | O_CLOEXEC);
    if (device < 0) {
        whyNot = std::string("/dev/fuse: ") + std::strerror(errno);
        return;
    }
    if (pipe2(stopEnds, O_CLOEXEC) != 0) {
        whyNot = "pipe";
        return;
    }
    // rootmode is octal 040000, a directory, and the ids are this process's, so the mount's owner
    // can use it.
    const std::string options = "fd=" + std::to_string(device) + ",rootmode=40000,user_id=" +
                                std::to_string(getuid()) + ",group_id=" + std::to_string(getgid());
    if (mount("razurar-slow", mountPoint.c_str(), "fuse", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
        whyNot = std::string("mount: ") + std::strerror(errno);
        return;
    }
    isMounted = true;
    // Only now: until the mount has taken the device, polling it reports an error and
    // reading it fails, which would end the server before its first request. The
    // mount does not wait for its first request (INIT) to be answered.
    server = std::thread([this] { serve(); });
}

// The byte on the stop pipe wakes serve's poll; the device is closed only after the join, so the
// thread never reads a closed descriptor.
SlowFileSystem::~SlowFileSystem() {
    if (isMounted) {
        umount2(mountPoint.c_str(), MNT_DETACH);
    }
    if (server.joinable()) {
        const char stop = 1;
        (void)!write(stopEnds[1], &stop, 1);
        server.join();
    }
    for (const int descriptor : {device, stopEnds[0], stopEnds[1]}) {
        if (descriptor >= 0) {
            close(descriptor);
        }
    }
}

void SlowFileSystem::serve() {
    std::vector<unsigned char> request(requestBufferSize);
    for (;;) {
        pollfd watched[] = {{device, POLLIN, 0}, {stopEnds[0], POLLIN, 0}};
        if (poll(watched, 2, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            return;
        }
        // Stopping wins over a pending request when both are ready.
        if (watched[1].revents != 0) {
            return;
        }
        const ssize_t length = read(device, request.data(), request.size());
        if (length < 0 && (errno == EINTR || errno == EAGAIN || errno == ENOENT)) {
            continue; // ENOENT: a request interrupted before it was read
        }
        // A read shorter than a request header, or answer returning false, ends the thread.
        if (length < ssize_t(sizeof(fuse_in_header)) || !answer(request.data())) {
            return; // unmounted, or the connection has gone
        }
    }
}

// Returns false to end serving, on FUSE_DESTROY or when the reply cannot be written.
bool SlowFileSystem::answer(const unsigned char* request) {
    fuse_in_header header;
    std::memcpy(&header, request, sizeof header);
    const unsigned char* argument = request + sizeof header;
    std::vector<unsigned char> reply(sizeof(fuse_out_header));
    const auto put = [&reply](const auto& payload) {
        const auto* bytes = reinterpret_cast<const unsigned char*>(&payload);
        reply.insert(reply.end(), bytes, bytes + sizeof payload);
    };
    int32_t error = 0;
    switch (header.opcode) {
    case FUSE_INIT: {
        fuse_init_in offered;
        std::memcpy(&offered, argument, sizeof offered);
        fuse_init_out init{};
        init.major = FUSE_KERNEL_VERSION;
        // The minor version is the lower of the kernel's offer and this header's own, so both
        // sides speak it.
        init.minor = offered.minor < FUSE_KERNEL_MINOR_VERSION ? offered.minor : FUSE_KERNEL_MINOR_VERSION;
        init.max_readahead = offered.max_readahead;
        init.max_write = 65536;
        init.time_gran = 1;
        put(init);
        break;
    }
    case FUSE_LOOKUP: {
        const std::string name(reinterpret_cast<const char*>(argument));
        if (header.nodeid != FUSE_ROOT_ID || name != fileName) {
            error = -ENOENT;
            break;
        }
        fuse_entry_out entry{};
        entry.nodeid = fileNode;
        entry.generation = 1;
        entry.attr = attributesOf(fileNode, fileSize); // valid for no time at all: every stat asks
        put(entry);
        break;
    }
    case FUSE_GETATTR: {
        if (header.nodeid == fileNode) {
            ++fileAttributeRequests;
            if (mode == Mode::SlowAttributes) {
                std::this_thread::sleep_for(attributeDelay);
            }
        }
        fuse_attr_out attributes{};
        attributes.attr = attributesOf(header.nodeid, fileSize);
        put(attributes);
        break;
    }
    case FUSE_READ:
        if (header.nodeid == fileNode) {
            ++fileReadRequests;
        }
        // Reads never return data: the request is counted, then fails with EIO in FailingReads
        // mode and ENOSYS otherwise.
        error = mode == Mode::FailingReads ? -EIO : -ENOSYS;
        break;
    case FUSE_OPEN:
    case FUSE_OPENDIR: {
        fuse_open_out opened{};
        opened.fh = 1;
        put(opened);
        break;
    }
    case FUSE_FLUSH:
    case FUSE_RELEASE:
    case FUSE_RELEASEDIR:
        break;
    case FUSE_FORGET:
    case FUSE_BATCH_FORGET:
    case FUSE_INTERRUPT:
        return true; // no answer is expected
    case FUSE_DESTROY:
        return false;
    default:
        error = -ENOSYS;
        break;
    }
    fuse_out_header out{};
    // An error reply carries only the header, dropping any payload already put.
    out.len = uint32_t(error == 0 ? reply.size() : sizeof out);
    out.error = error;
    out.unique = header.unique;
    std::memcpy(reply.data(), &out, sizeof out);
    // ENOENT here means the kernel gave up the request, which is not a lost connection.
    return write(device, reply.data(), out.len) >= 0 || errno == ENOENT;
}
