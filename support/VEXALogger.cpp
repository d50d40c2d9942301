#include "support/VEXALogger.h"

#include <chrono>
#include <iostream>
#include <tuple>

namespace {

constexpr std::size_t infoPosition = 0;
constexpr std::size_t warningPosition = 1;
constexpr std::size_t debugPosition = 2;
constexpr std::size_t errorPosition = 3;
constexpr std::size_t successPosition = 4;

} // namespace

MTostream::MTostream(std::streambuf* levelBuffer, std::recursive_mutex& levelLock)
    : std::ostream(levelBuffer), levelLock(levelLock) {
    this->levelLock.lock();
}

MTostream::~MTostream() {
    levelLock.unlock();
}

VEXALogger::LoggerBuffer::LoggerBuffer(int32_t level, VEXALogger* owner, std::mutex& storeMutex)
    : level(level), owner(owner), storeMutex(storeMutex) {}

int VEXALogger::LoggerBuffer::sync() {
    std::lock_guard<std::mutex> guard(storeMutex);
    const int64_t time = owner->now();
    std::string text = std::move(*this).str();
    try {
        // With the end as hint an equal or later time goes last; an earlier one
        // goes after every stored entry whose time is not above it. The text moves
        // only into a node already allocated, so a failed allocation leaves it here.
        owner->entries.emplace_hint(owner->entries.end(), std::piecewise_construct,
                                    std::forward_as_tuple(time),
                                    std::forward_as_tuple(level, std::move(text)));
    } catch (...) {
        // Keep the text pending, with the next write going after it.
        str(std::move(text));
        pubseekoff(0, std::ios_base::end, std::ios_base::out);
        throw;
    }
    str(std::string());
    return 0;
}

VEXALogger::VEXALogger()
    : buffers{LoggerBuffer(1, this, storeMutex), LoggerBuffer(2, this, storeMutex),
              LoggerBuffer(3, this, storeMutex), LoggerBuffer(4, this, storeMutex),
              LoggerBuffer(0, this, storeMutex), LoggerBuffer(5, this, storeMutex),
              LoggerBuffer(6, this, storeMutex), LoggerBuffer(7, this, storeMutex)},
      streams{LevelStream(buffers[0]), LevelStream(buffers[1]), LevelStream(buffers[2]),
              LevelStream(buffers[3]), LevelStream(buffers[4]), LevelStream(buffers[5]),
              LevelStream(buffers[6]), LevelStream(buffers[7])} {
    std::clog.rdbuf(streams[infoPosition].stream.rdbuf());
    std::clog.clear();
    std::cout.rdbuf(streams[infoPosition].stream.rdbuf());
    std::cout.clear();
    std::cerr.rdbuf(streams[errorPosition].stream.rdbuf());
    std::cerr.clear();
}

VEXALogger* VEXALogger::instance() {
    // A static's initialisation runs once even when threads race to it, and is
    // tried again on the next call when the constructor throws.
    static VEXALogger* const logger = new VEXALogger();
    return logger;
}

MTostream VEXALogger::statementAt(std::size_t position) {
    LevelStream& level = instance()->streams[position];
    return MTostream(level.stream.rdbuf(), level.lock);
}

MTostream VEXALogger::success() {
    return statementAt(successPosition);
}
MTostream VEXALogger::info() {
    return statementAt(infoPosition);
}
MTostream VEXALogger::warning() {
    return statementAt(warningPosition);
}
MTostream VEXALogger::debug() {
    return statementAt(debugPosition);
}
MTostream VEXALogger::error() {
    return statementAt(errorPosition);
}

bool VEXALogger::hasMessages() {
    VEXALogger* logger = instance();
    std::lock_guard<std::mutex> guard(logger->storeMutex);
    return !logger->entries.empty();
}

LogEntry VEXALogger::pop() {
    std::lock_guard<std::mutex> guard(storeMutex);
    auto first = entries.begin();
    LogEntry entry{first->first, static_cast<LogLevel>(first->second.first), first->second.second};
    entries.erase(first);
    return entry;
}

void VEXALogger::setClock(Clock replacement) {
    std::lock_guard<std::mutex> guard(storeMutex);
    clock = std::move(replacement);
}

int64_t VEXALogger::systemTime() {
    using Ticks = std::chrono::duration<int64_t, std::ratio<1, 10'000'000>>;
    // The system clock counts from 1970-01-01 00:00:00 UTC.
    return std::chrono::duration_cast<Ticks>(std::chrono::system_clock::now().time_since_epoch()).count();
}

int64_t VEXALogger::now() const {
    return clock ? clock() : systemTime();
}
