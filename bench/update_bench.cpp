// The time the start-up update check adds before the main window shows, with the
// download server (a) answering an up-to-date manifest, (b) refusing connections,
// (c) accepting and never answering, (d) trickling the manifest at 2 bytes a second,
// (e) named by a host name that the name service takes 30 s to resolve (this program
// brings its own name service, tests/http/SlowNameResolver.cpp).
// Goals: (a) and (b) under 0.2 s, (c) under the download's no-progress limit plus 1 s,
// (d) under the manifest's time limit plus 1 s, (e) under the connect limit plus 1 s.
// Also the whole construction of the window in each case, for scale.
#include "bench/BenchSupport.h"
#include "platform/downloads/UrlDownload.h"
#include "tests/http/LoopbackHttpServer.h"
#include "tests/http/RefusingPort.h"
#include "tests/http/SlowNameResolver.h"
#include "ui/MainFrm.h"
#include "ui/desktop/MessageBeep.h"
#include "ui/desktop/MessageBoxes.h"
#include "update/UpdateDownloadLimits.h"

#include <QApplication>
#include <QTemporaryDir>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace {

using bench::Clock;
using testhttp::LoopbackHttpServer;

double secondsOf(const std::function<void()>& work) {
    const auto start = Clock::now();
    work();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

struct Figures {
    double check = 0;
    double construction = 0;
};

// Median seconds of the start-up check alone (run again on a built window) and of the
// whole construction, which holds one check.
Figures measure(int rounds) {
    std::vector<double> checks;
    std::vector<double> constructions;
    for (int i = 0; i < rounds; ++i) {
        std::unique_ptr<TMainFrm> window;
        constructions.push_back(secondsOf([&] { window = std::make_unique<TMainFrm>(); }));
        checks.push_back(secondsOf([&] { window->checkUpdateAtStart(); }));
    }
    return {bench::median(checks), bench::median(constructions)};
}

bool report(const char* name, const Figures& figures, double goal) {
    const bool met = figures.check < goal;
    std::printf("%-36s check %7.3f s   construction %7.3f s   goal < %.1f s: %s\n", name, figures.check,
                figures.construction, goal, met ? "met" : "MISSED");
    return met;
}

} // namespace

int main(int argc, char* argv[]) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication application(argc, argv);
    QTemporaryDir home;
    qputenv("XDG_CONFIG_HOME", home.path().toUtf8());
    qputenv("TMPDIR", home.path().toUtf8());
    setBeepHook([](uint32_t) {});
    // A question would mean the manifest was taken as newer: answer No and count it.
    int questions = 0;
    MessageBoxes::setAnswerer([&questions](const MessageBoxes::Shown&) {
        ++questions;
        return MessageBoxes::idNo;
    });
    bool allMet = true;
    // This program carries no version resource, so it runs as 0.0.0.
    const std::string upToDate =
        R"({"devaravediv": {"url": "http://unused/Setup.exe", "version": {"maj": 0, "min": 0, "release": 0}}})";
    {
        LoopbackHttpServer server;
        server.serve("/Download/versions.txt", upToDate);
        bench::setDownloadHost(server.host());
        allMet &= report("(a) server answers up to date", measure(9), 0.2);
    }
    {
        testhttp::RefusingPort refusing;
        bench::setDownloadHost(refusing.host());
        allMet &= report("(b) server refuses", measure(9), 0.2);
    }
    {
        LoopbackHttpServer server(LoopbackHttpServer::Mode::Silent);
        bench::setDownloadHost(server.host());
        allMet &= report("(c) server accepts, never answers", measure(1),
                         static_cast<double>(downloadStallLimit.count()) + 1.0);
    }
    {
        LoopbackHttpServer server;
        server.serve("/Download/versions.txt", upToDate, LoopbackHttpServer::Delivery::Trickle);
        bench::setDownloadHost(server.host());
        allMet &= report("(d) server trickles 2 bytes a second", measure(1),
                         static_cast<double>(manifestTimeLimit.count()) + 1.0);
    }
    bench::setDownloadHost(testhttp::slowHostName);
    allMet &= report("(e) server's name resolves in 30 s", measure(1),
                     static_cast<double>(downloadConnectLimit.count()) + 1.0);
    if (questions != 0) {
        std::printf("the check asked %d questions: the up-to-date manifest was taken as newer\n", questions);
        allMet = false;
    }
    MessageBoxes::setAnswerer({});
    return allMet ? 0 : 1;
}
