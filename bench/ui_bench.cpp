// A complete image programmed through the main window (offscreen) into the emulator
// answering at once, against the instrument link alone doing the same 8,000 packet
// exchanges in the same program. Prints the run's time next to the link's, the longest
// gap between two log-timer ticks during the run (the window must never freeze), and
// the peak memory the run adds to the idle window.
#include "bench/BenchSupport.h"
#include "link/Binaryfile.h"
#include "tests/http/RefusingPort.h"
#include "link/Portcomboost.h"
#include "tests/emulator/InstrumentEmulator.h"
#include "ui/widgets/FileOpenDialog.h"
#include "ui/MainFrm.h"
#include "ui/desktop/MessageBeep.h"
#include "ui_Main.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using bench::Clock;
constexpr int rounds = 5;
constexpr double timeGoal = 1.15;
constexpr double tickGapGoalMs = 400;
constexpr double memoryGoalMb = 20;

std::string writeCompleteImage(const QTemporaryDir& dir) {
    const std::string path = dir.filePath(QStringLiteral("bench.bin")).toStdString();
    bench::writeCompleteImage(path, 10101, 1000);
    return path;
}

emulator::Behaviour instrumentAnsweringAtOnce() {
    emulator::Behaviour behaviour;
    behaviour.version = 10100;
    behaviour.id = 1000;
    return behaviour;
}

// A figure of /proc/self/status in kB, or -1.
long statusKb(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string prefix = std::string(field) + ":";
    while (std::getline(status, line)) {
        if (line.rfind(prefix, 0) == 0) {
            return std::stol(line.substr(prefix.size()));
        }
    }
    return -1;
}

// Starts a new peak of the resident set from now; false when the kernel refuses.
bool resetPeakMemory() {
    std::ofstream clearRefs("/proc/self/clear_refs");
    clearRefs << "5";
    clearRefs.flush();
    return static_cast<bool>(clearRefs);
}

// Seconds for the image's exchanges through the link alone.
double linkAlone(const std::vector<FlashPage>& pages) {
    return bench::linkExchangeSeconds(pages, instrumentAnsweringAtOnce());
}

struct WindowRun {
    double seconds;
    double longestTickGapMs;
    double addedMemoryMb;
};

WindowRun throughTheWindow(const std::string& image) {
    emulator::InstrumentEmulator instrument(instrumentAnsweringAtOnce());
    emulator::FakeDeviceTree tree(instrument.devicePath());
    TMainFrm window;
    window.show();
    window.filePath = image;
    window.form().ProgramAction->setEnabled(true);
    // Let the window settle idle before the baseline is taken.
    QElapsedTimer idle;
    idle.start();
    while (idle.elapsed() < 600) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }

    std::vector<qint64> ticks;
    QElapsedTimer sinceStart;
    QObject::connect(&window.TimerLog, &QTimer::timeout, &window,
                     [&] { ticks.push_back(sinceStart.elapsed()); });
    const bool peakReset = resetPeakMemory();
    const long baselineKb = statusKb("VmRSS");
    sinceStart.start();
    window.form().ProgramButton->click();
    while (window.runInProgress()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    const double seconds = static_cast<double>(sinceStart.nsecsElapsed()) / 1e9;
    const long peakKb = statusKb("VmHWM");
    // The reset has no reply: give the emulator a moment to have read it.
    QElapsedTimer settle;
    settle.start();
    while (instrument.resets() == 0 && settle.elapsed() < 5000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    if (instrument.lowerPackets() != static_cast<int>(completeImageSize / pageSize) ||
        instrument.resets() != 1) {
        throw std::runtime_error("the run did not complete: " + std::to_string(instrument.lowerPackets()) +
                                 " lower packets, " + std::to_string(instrument.resets()) + " resets");
    }

    // The gaps between ticks, counting from the Program click to the run's end.
    qint64 longest = 0;
    qint64 previous = 0;
    for (const qint64 tick : ticks) {
        longest = std::max(longest, tick - previous);
        previous = tick;
    }
    longest = std::max(longest, sinceStart.elapsed() - previous);
    const double added = peakReset ? static_cast<double>(peakKb - baselineKb) / 1024.0 : -1.0;
    return {seconds, static_cast<double>(longest), added};
}


} // namespace

int main(int argc, char* argv[]) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication application(argc, argv);
    QTemporaryDir configHome;
    qputenv("XDG_CONFIG_HOME", configHome.path().toUtf8());
    qputenv("TMPDIR", configHome.path().toUtf8());
    // The start-up update check finds its server refusing at once.
    testhttp::RefusingPort refusing;
    bench::setDownloadHost(refusing.host());
    setBeepHook([](uint32_t) {});
    try {
        QTemporaryDir files;
        const std::string image = writeCompleteImage(files);
        const std::vector<FlashPage> pages = BinaryFile(image, supportedDevices.begin()->first).pages;

        std::vector<double> linkTimes;
        std::vector<double> runTimes;
        std::vector<double> gaps;
        std::vector<double> memory;
        for (int round = 0; round < rounds; ++round) {
            linkTimes.push_back(linkAlone(pages));
            const WindowRun run = throughTheWindow(image);
            runTimes.push_back(run.seconds);
            gaps.push_back(run.longestTickGapMs);
            memory.push_back(run.addedMemoryMb);
        }
        const double link = bench::median(linkTimes);
        const double run = bench::median(runTimes);
        std::printf("%zu exchanges, median of %d rounds\n", 2 * pages.size(), rounds);
        std::printf("  run through the window : %.3f s\n", run);
        std::printf("  link alone             : %.3f s\n", link);
        std::printf("  ratio window/link      : %.2f (goal at most %.2f)\n", run / link, timeGoal);
        std::printf("  longest log-timer gap  : %.0f ms, worst round %.0f ms (goal under %.0f)\n",
                    bench::median(gaps), *std::max_element(gaps.begin(), gaps.end()), tickGapGoalMs);
        if (memory.front() < 0) {
            std::printf("  peak memory added      : not measured (the kernel refuses to reset the peak)\n");
        } else {
            std::printf("  peak memory added      : %.1f MB, worst round %.1f MB (goal under %.0f)\n",
                        bench::median(memory), *std::max_element(memory.begin(), memory.end()), memoryGoalMb);
        }
        return 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "ui_bench: %s\n", error.what());
        return 1;
    }
}
