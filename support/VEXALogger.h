// The process-wide leveled logger. Any thread writes a log statement as one
// expression on the stream a level accessor returns, for example
//     VEXALogger::error() << "open : " << message << std::endl;
// The stream holds the level's lock for the statement; an end of line (or any
// flush) commits the level's pending text as one time-stamped entry. The main
// window's drain takes the entries out oldest first with hasMessages and pop.
// The logger is created on first use, never destroyed, and from its creation
// std::cout and std::clog write at Info and std::cerr at Error.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <ostream>
#include <sstream>
#include <string>
#include <utility>

// 0 to 4 have accessors; 5 to 7 exist in the logger but nothing writes there.
enum class LogLevel : int32_t { Success = 0, Info = 1, Warning = 2, Debug = 3, Error = 4 };

struct LogEntry {
    int64_t time; // 100-ns ticks since 1970-01-01 00:00:00 UTC, taken at the commit
    LogLevel level;
    std::string text; // everything written to the level since its previous commit
};

// One log statement's stream: holds its level's recursive lock from creation to
// destruction. It does not flush on destruction, so text written without an end
// of line stays pending in the level's buffer for the next statement.
class MTostream : public std::ostream {
public:
    MTostream(std::streambuf* levelBuffer, std::recursive_mutex& levelLock);
    ~MTostream() override;
    MTostream(const MTostream&) = delete;
    MTostream& operator=(const MTostream&) = delete;

private:
    std::recursive_mutex& levelLock;
};

class VEXALogger {
public:
    // Ticks as LogEntry::time counts them.
    using Clock = std::function<int64_t()>;

    // One level's text; its sync (any flush of a stream over it) commits the
    // pending text, even an empty one, as one entry. Pending text is never
    // committed by time or at exit.
    class LoggerBuffer : public std::stringbuf {
    public:
        LoggerBuffer(int32_t level, VEXALogger* owner, std::mutex& storeMutex);
        LoggerBuffer(const LoggerBuffer&) = delete;
        LoggerBuffer& operator=(const LoggerBuffer&) = delete;
        ~LoggerBuffer() override = default;

    protected:
        // Always 0. On lack of memory it throws, the store and the pending text
        // stay as they were, and the flushing stream goes bad.
        int sync() override;

    private:
        int32_t level;
        VEXALogger* owner;
        std::mutex& storeMutex;
    };

    VEXALogger(const VEXALogger&) = delete;
    VEXALogger& operator=(const VEXALogger&) = delete;

    // The one logger, created by the first call of this, an accessor or hasMessages
    // (also when threads make that call at the same moment). A failed creation
    // throws to the caller and the next call tries again.
    static VEXALogger* instance();

    static MTostream success();
    static MTostream info();
    static MTostream warning();
    static MTostream debug();
    static MTostream error();

    // Whether at least one entry waits.
    static bool hasMessages();
    // Removes and returns the oldest entry (among equal times, the first committed).
    // The store must not be empty: test hasMessages first.
    LogEntry pop();

    // Replaces the system clock that stamps the commits; an empty clock restores it.
    // For tests that need equal times or a clock set back.
    void setClock(Clock clock);

    // The system time (UTC) in LogEntry::time's ticks.
    static int64_t systemTime();

private:
    VEXALogger();
    ~VEXALogger() = delete;

    struct LevelStream {
        explicit LevelStream(LoggerBuffer& buffer) : stream(&buffer) {}
        std::ostream stream;
        std::recursive_mutex lock;
    };

    static MTostream statementAt(std::size_t position);
    int64_t now() const;

    std::multimap<int64_t, std::pair<int32_t, std::string>> entries;
    std::mutex storeMutex;
    // Positions carry the levels 1, 2, 3, 4, 0, 5, 6, 7 in this order.
    std::array<LoggerBuffer, 8> buffers;
    std::array<LevelStream, 8> streams;
    Clock clock; // guarded by storeMutex
};
