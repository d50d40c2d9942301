// The instrument link's cost per packet exchange against the emulator answering at
// once, beside the floor of this machine: the same exchanges over the same kind of
// pseudo-terminal with a minimal blocking write/read loop. Also the peak heap that
// loading a complete image with BinaryFile takes.
#include "bench/BenchSupport.h"
#include "link/Binaryfile.h"
#include "link/Portcomboost.h"
#include "tests/emulator/InstrumentEmulator.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <malloc.h>
#include <new>
#include <random>
#include <stdexcept>
#include <string>
#include <termios.h>
#include <unistd.h>

namespace {

std::atomic<long long> liveHeap{0};
std::atomic<long long> peakHeap{0};

void countAllocation(void* block) {
    if (block == nullptr) {
        return;
    }
    const long long live = liveHeap += static_cast<long long>(malloc_usable_size(block));
    long long peak = peakHeap.load();
    while (live > peak && !peakHeap.compare_exchange_weak(peak, live)) {
    }
}

} // namespace

void* operator new(std::size_t size) {
    void* block = std::malloc(size == 0 ? 1 : size);
    if (block == nullptr) {
        throw std::bad_alloc();
    }
    countAllocation(block);
    return block;
}

void operator delete(void* block) noexcept {
    if (block != nullptr) {
        liveHeap -= static_cast<long long>(malloc_usable_size(block));
        std::free(block);
    }
}

void operator delete(void* block, std::size_t) noexcept {
    operator delete(block);
}

namespace {

using bench::Clock;
constexpr int rounds = 5;
constexpr size_t packetBytes = 263;
constexpr size_t replyBytes = 3;
constexpr double linkGoal = 1.8;
constexpr double memoryGoal = 3.0;

std::string writeCompleteImage() {
    const std::string path =
        std::filesystem::temp_directory_path() / ("razurar-bench-" + std::to_string(getpid()) + ".bin");
    bench::writeCompleteImage(path, 0, 0);
    return path;
}

// Seconds per exchange through the link: port found and opened by detection.
double linkExchange(const std::vector<FlashPage>& pages) {
    return bench::linkExchangeSeconds(pages) / static_cast<double>(2 * pages.size());
}

// Seconds per exchange with a plain blocking loop on the emulator's terminal.
double floorExchange(const std::vector<FlashPage>& pages) {
    emulator::InstrumentEmulator instrument;
    const int line = open(instrument.devicePath().c_str(), O_RDWR | O_NOCTTY);
    termios settings{};
    if (line < 0 || tcgetattr(line, &settings) != 0) {
        throw std::runtime_error("cannot open the terminal");
    }
    cfmakeraw(&settings);
    cfsetspeed(&settings, B115200);
    tcsetattr(line, TCSANOW, &settings);
    unsigned char reply[replyBytes];
    auto exchange = [&](const unsigned char* packet) {
        if (write(line, packet, packetBytes) != static_cast<ssize_t>(packetBytes)) {
            throw std::runtime_error("write failed");
        }
        size_t got = 0;
        while (got < replyBytes) {
            const ssize_t count = read(line, reply + got, replyBytes - got);
            if (count <= 0) {
                throw std::runtime_error("read failed");
            }
            got += static_cast<size_t>(count);
        }
    };
    const auto start = Clock::now();
    for (const FlashPage& page : pages) {
        exchange(page.upperPacket());
        exchange(page.lowerPacket());
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    close(line);
    return seconds / static_cast<double>(2 * pages.size());
}


} // namespace

int main() {
    try {
        const std::string path = writeCompleteImage();
        const long long heapBefore = liveHeap.load();
        peakHeap = heapBefore;
        std::vector<FlashPage> pages;
        {
            BinaryFile image(path, supportedDevices.begin()->first);
            const double packets = static_cast<double>(image.pages.size() * sizeof(FlashPage));
            const double peak = static_cast<double>(peakHeap.load() - heapBefore);
            std::printf(
                "BinaryFile load: %zu pages, packets %.0f bytes, peak heap %.0f bytes = %.2f x packets "
                "(goal under %.1f)\n",
                image.pages.size(), packets, peak, peak / packets, memoryGoal);
            pages = image.pages;
        }
        std::filesystem::remove(path);

        std::vector<double> linkTimes;
        std::vector<double> floorTimes;
        for (int round = 0; round < rounds; ++round) {
            floorTimes.push_back(floorExchange(pages));
            linkTimes.push_back(linkExchange(pages));
        }
        const double link = bench::median(linkTimes);
        const double floor = bench::median(floorTimes);
        std::printf("%zu exchanges per run, median of %d runs\n", 2 * pages.size(), rounds);
        std::printf("  link  (writeFlashUpper/Lower): %.1f us per exchange\n", link * 1e6);
        std::printf("  floor (blocking write/read)  : %.1f us per exchange\n", floor * 1e6);
        std::printf("  ratio link/floor: %.2f (goal at most %.1f)\n", link / floor, linkGoal);
        return 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "link_bench: %s\n", error.what());
        return 1;
    }
}
