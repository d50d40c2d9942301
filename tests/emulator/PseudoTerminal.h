// The emulator's end of a pseudo-terminal. The tool opens the slave side as it
// opens a real serial device; the emulator reads requests from the master side.
// All calls but wake() belong to the emulator's own thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace emulator {

class PseudoTerminal {
public:
    // Throws std::runtime_error when no terminal can be made.
    PseudoTerminal();
    ~PseudoTerminal();
    PseudoTerminal(const PseudoTerminal&) = delete;
    PseudoTerminal& operator=(const PseudoTerminal&) = delete;

    std::string slavePath() const { return path; }

    // Closes the master side: the slave hangs up (reads give end-of-file, writes
    // EIO) and its device node disappears, as when a USB device is unplugged.
    void close();
    bool closed() const { return master < 0; }

    // Waits for bytes from the tool or a wake; true with the bytes in chunk.
    bool readAvailable(std::vector<uint8_t>& chunk);
    // Sends bytes to the tool. Bytes that the tool's full input buffer cannot take
    // within a second are lost, as on a real line.
    void write(const std::vector<uint8_t>& bytes);

    // Interrupts readAvailable or waitForWake; callable from any thread.
    void wake();
    // Waits up to timeoutMs (-1: without limit) for a wake.
    void waitForWake(int timeoutMs);

private:
    void releaseAll();

    int master = -1;
    int wakeEvent = -1;
    std::string path;
};

} // namespace emulator
