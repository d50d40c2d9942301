// How quickly the window reacts to the instrument being plugged in and pulled out:
// from the tty's "add" event to the "Connection USB OK" entry, and from the moment
// the instrument vanishes and its "remove" events go out to the "Device disconnected"
// entry. The instrument is the emulator behind a umockdev test bed; the program runs
// itself again under umockdev-wrapper when it was not started so.
//
// The entries are timed by their own stamps, with the log timer stopped. Then, with the
// timer running, the same two moments are timed until the log view shows the line: the
// view shows at most one batch per 250 ms tick and a debug entry ends a batch, so the
// handler's debug entries ahead of a line delay it by a tick each.
#include "bench/BenchSupport.h"
#include "support/VEXALogger.h"
#include "tests/emulator/PluggableInstrument.h"
#include "ui/MainFrm.h"
#include "ui/desktop/MessageBeep.h"
#include "ui/desktop/MessageBoxes.h"
#include "ui_Main.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr int rounds = 20;
constexpr int viewRounds = 5;
constexpr double goalMs = 1000;
constexpr int entryLimitMs = 10000;

// Entry times are 100-ns ticks since 1970, taken from the system clock.
int64_t ticksNow() {
    return std::chrono::duration_cast<std::chrono::duration<int64_t, std::ratio<1, 10000000>>>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Milliseconds from since to the commit of the first entry with text, pumping the
// window's events meanwhile. Takes every entry out of the store on its way.
double msUntilEntry(const std::string& text, int64_t since) {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < entryLimitMs) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        while (VEXALogger::hasMessages()) {
            const LogEntry entry = VEXALogger::instance()->pop();
            if (entry.text == text + "\n") {
                return static_cast<double>(entry.time - since) / 1e4;
            }
        }
    }
    throw std::runtime_error("no \"" + text + "\" entry within the limit");
}

// Milliseconds from since until the log view shows text for the count-th time.
double msUntilShown(TMainFrm& window, const QString& text, int count, std::chrono::steady_clock::time_point since) {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < entryLimitMs) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (window.form().LogEdit->toPlainText().count(text) >= count) {
            return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - since).count();
        }
    }
    throw std::runtime_error("the log view did not show \"" + text.toStdString() + "\" within the limit");
}

void report(const char* what, const std::vector<double>& times) {
    std::printf("  %-30s median %6.1f ms, worst %6.1f ms (goal under %.0f)\n", what, bench::median(times),
                *std::max_element(times.begin(), times.end()), goalMs);
}

void runUnderUmockdev(char* argv[]) {
    const char* preload = std::getenv("LD_PRELOAD");
    if (preload != nullptr && std::strstr(preload, "umockdev") != nullptr) {
        return;
    }
    std::vector<char*> arguments{const_cast<char*>("umockdev-wrapper")};
    for (char** argument = argv; *argument != nullptr; ++argument) {
        arguments.push_back(*argument);
    }
    arguments.push_back(nullptr);
    execvp(arguments[0], arguments.data());
    std::perror("plug_bench: umockdev-wrapper");
    std::exit(1);
}

} // namespace

int main(int argc, char* argv[]) {
    runUnderUmockdev(argv);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication application(argc, argv);
    QTemporaryDir configHome;
    qputenv("XDG_CONFIG_HOME", configHome.path().toUtf8());
    setBeepHook([](uint32_t) {});
    MessageBoxes::setAnswerer([](const MessageBoxes::Shown&) { return MessageBoxes::idCancel; });
    try {
        emulator::Behaviour behaviour;
        behaviour.version = 10100;
        behaviour.id = 1000;
        emulator::PluggableInstrument pluggable(behaviour);
        TMainFrm window(nullptr, {QStringLiteral("razurar")});
        window.show();
        // The entries are read here, with their own times.
        window.TimerLog.stop();

        std::vector<double> plugTimes;
        std::vector<double> unplugTimes;
        for (int round = 0; round < rounds; ++round) {
            int64_t ttyAdded = 0;
            pluggable.plug([&] { ttyAdded = ticksNow(); });
            plugTimes.push_back(msUntilEntry("Connection USB OK", ttyAdded));
            // Let the id and version queries end before the cable is pulled.
            msUntilEntry("Device version : 1.01.00", ttyAdded);
            const int64_t pulled = ticksNow();
            pluggable.unplug();
            unplugTimes.push_back(msUntilEntry("Device disconnected", pulled));
        }

        window.TimerLog.start();
        std::vector<double> plugShown;
        std::vector<double> unplugShown;
        for (int round = 1; round <= viewRounds; ++round) {
            auto ttyAdded = std::chrono::steady_clock::now();
            pluggable.plug([&] { ttyAdded = std::chrono::steady_clock::now(); });
            plugShown.push_back(msUntilShown(window, QStringLiteral("Connection USB OK"), round, ttyAdded));
            msUntilShown(window, QStringLiteral("Device version : 1.01.00"), round, ttyAdded);
            const auto pulled = std::chrono::steady_clock::now();
            pluggable.unplug();
            unplugShown.push_back(msUntilShown(window, QStringLiteral("Device disconnected"), round, pulled));
        }

        std::printf("%d plugs and unplugs of the emulated instrument, until the entry is stored\n", rounds);
        report("tty added -> Connection USB OK", plugTimes);
        report("removed -> Device disconnected", unplugTimes);
        std::printf("%d more, until the log view shows the line\n", viewRounds);
        report("tty added -> Connection USB OK", plugShown);
        report("removed -> Device disconnected", unplugShown);
        return 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "plug_bench: %s\n", error.what());
        return 1;
    }
}
