// An instrument on a pseudo-terminal that speaks the whole serial protocol, and a
// fake device tree (sysfs entry + dev link) that makes the tool find it exactly as
// it finds real hardware. Used by the tests, the benchmarks and the demo program.
//
// The emulator runs its own thread; every setter and getter is thread-safe and may
// be called while the tool talks to it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace emulator {

// How the instrument answers. Defaults: a healthy instrument answering at once.
struct Behaviour {
    std::optional<int32_t> version;     // B7 answer; nullopt = stays silent
    std::optional<int32_t> id;          // B8 answer; nullopt = stays silent
    bool answerModeQuery = true;        // B2: FF B2 00, or silence
    uint8_t modeStatus = 0x00;          // status byte of the B2 reply
    int eraseDelayMs = 0;               // B4 reply comes after this delay
    uint8_t eraseStatus = 0x00;         // 0x00 done, 0xFF failed, other = wrong reply
    bool answerErase = true;
    // Packets: every n-th packet (1-based count over the whole session) is answered
    // with status FF; 0 = never. failFirstPackets: the first n packets answer FF.
    int failEveryNthPacket = 0;
    int failFirstPackets = 0;
    bool silentPackets = false;          // packets get no reply at all
    int shortReplyBytes = -1;            // >= 0: every reply is cut to this many bytes
    std::optional<std::vector<uint8_t>> wrongReply;  // send these bytes instead of any reply
    int interByteDelayMs = 0;            // delay between the bytes of a reply
    int vanishAfterPackets = -1;         // >= 0: close the terminal after that many packets
                                         // (they are answered; the next one is not)
};

class InstrumentEmulator {
public:
    // Opens a pseudo-terminal and starts answering. Throws std::runtime_error on failure.
    explicit InstrumentEmulator(Behaviour behaviour = {});
    ~InstrumentEmulator();
    InstrumentEmulator(const InstrumentEmulator&) = delete;
    InstrumentEmulator& operator=(const InstrumentEmulator&) = delete;

    // The terminal the tool opens (for example /dev/pts/7).
    std::string devicePath() const;

    void setBehaviour(const Behaviour& behaviour);
    Behaviour behaviour() const;

    // Closes the terminal as an unplugged device would (reads give EOF/EIO).
    void vanish();
    bool vanished() const;

    // What it holds: flash bytes by absolute address. Erased flash reads 0xFF.
    std::vector<uint8_t> readFlash(uint32_t address, uint32_t length) const;
    // Flash area the emulator accepts packets for: [0x0040C000, 0x00600000).
    static constexpr uint32_t flashStart = 0x0040C000;
    static constexpr uint32_t flashEnd = 0x00600000;

    // Counters of requests received (whatever was answered).
    int modeQueries() const;
    int erases() const;
    int upperPackets() const;
    int lowerPackets() const;
    int versionQueries() const;
    int idQueries() const;
    int resets() const;
    // Packets whose layout or address was wrong (not applied to flash).
    int badPackets() const;

private:
    struct State;
    std::unique_ptr<State> state;
};

// A fake sysfs tree with one USB serial device (VID 03EB, PID 2404 unless told
// otherwise) whose tty is ttyACM<index>, and a dev root where ttyACM<index> links to
// the emulator's terminal. While it lives, RAZURAR_SYSFS_ROOT and RAZURAR_DEV_ROOT
// point at it; the destructor restores them and removes the tree.
class FakeDeviceTree {
public:
    explicit FakeDeviceTree(const std::string& terminalPath, int acmIndex = 0, const std::string& vendorId = "03eb",
                            const std::string& productId = "2404");
    ~FakeDeviceTree();
    FakeDeviceTree(const FakeDeviceTree&) = delete;
    FakeDeviceTree& operator=(const FakeDeviceTree&) = delete;

    std::string sysfsRoot() const;
    std::string devRoot() const;
    // Removes / restores the device's entries, as unplugging and replugging would.
    void unplug();
    void plug(const std::string& terminalPath);

private:
    struct State;
    std::unique_ptr<State> state;
};

} // namespace emulator
