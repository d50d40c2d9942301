// A request to end (SIGTERM) while the window is being built or while one of the
// update checks downloads from a server that sends a few bytes a second: the
// question closes as No, the download stops and leaves no file, nothing is opened,
// no box holds the end, and the tool ends within 2 s. This program carries the file
// version 2.1.0.7, so the manifests' 2.2.0 is newer.
#include "RunFixture.h"
#include "platform/downloads/TemporaryFolder.h"
#include "platform/system/TerminationSignals.h"
#include "tests/http/LoopbackHttpServer.h"

#include <QDir>
#include <QMessageBox>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <thread>
#include <unistd.h>

using namespace windowtest;
using testhttp::LoopbackHttpServer;
using Clock = std::chrono::steady_clock;

namespace {

const std::string versionsPath = "/Download/versions.txt";
const std::string firmwaresPath = "/Download/versionsFirmwares.txt";
constexpr auto endLimit = std::chrono::seconds(2);

std::string newerManifest(const std::string& setupAddress) {
    return R"({"devaravediv": {"url": ")" + setupAddress +
           R"(", "version": {"maj": 2, "min": 2, "release": 0}}})";
}

// Sends SIGTERM to this process from a thread of its own, a moment after the server
// has been asked for path: the window's thread is then inside the download.
class SignalOnRequest {
public:
    SignalOnRequest(const LoopbackHttpServer& server, std::string path)
        : sender([this, &server, path = std::move(path)] {
              const auto giveUp = Clock::now() + std::chrono::seconds(30);
              while (!asked(server, path) && Clock::now() < giveUp && !stop) {
                  std::this_thread::sleep_for(std::chrono::milliseconds(10));
              }
              if (stop || !asked(server, path)) {
                  return;
              }
              std::this_thread::sleep_for(std::chrono::milliseconds(700));
              sentAt = Clock::now();
              sent = true;
              kill(getpid(), SIGTERM);
          }) {}
    ~SignalOnRequest() {
        stop = true;
        if (sender.joinable()) {
            sender.join();
        }
    }
    SignalOnRequest(const SignalOnRequest&) = delete;
    SignalOnRequest& operator=(const SignalOnRequest&) = delete;

    // Waits for the sender; whether it sent the signal.
    bool wait() {
        sender.join();
        return sent;
    }
    Clock::time_point sentAt;

private:
    static bool asked(const LoopbackHttpServer& server, const std::string& path) {
        const std::vector<std::string> requests = server.requests();
        return std::find(requests.begin(), requests.end(), path) != requests.end();
    }
    std::atomic<bool> stop{false};
    bool sent = false;
    std::thread sender;
};

// What the row's download belongs to: the start-up check, "Check update..." or Check
// update firmware.
enum class Action { startUp, checkUpdate, checkUpdateFirmware };

} // namespace

Q_DECLARE_METATYPE(Action)

class MainFrmEndDownloadTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void questionDuringConstructionClosesAsNo();
    void downloadStopsAndTheToolEnds_data();
    void downloadStopsAndTheToolEnds();

private:
    // What stands in the tool's temporary folder.
    QStringList toolFolderEntries() const;

    std::unique_ptr<RunFixture> run;
    std::unique_ptr<LoopbackHttpServer> server;
    std::unique_ptr<OpenRecorder> links;
};

void MainFrmEndDownloadTest::initTestCase() {
    QApplication::setQuitOnLastWindowClosed(false);
    // As the tool does before its window is built; SIGTERM would end this test otherwise.
    QVERIFY(watchTerminationSignals() >= 0);
}

void MainFrmEndDownloadTest::init() {
    forgetEndingRequest();
    run = std::make_unique<RunFixture>();
    server = std::make_unique<LoopbackHttpServer>();
    links = std::make_unique<OpenRecorder>();
    run->configHome.setDownloadHost(server->host());
}

void MainFrmEndDownloadTest::cleanup() {
    links.reset();
    server.reset();
    run.reset();
    forgetEndingRequest();
}

QStringList MainFrmEndDownloadTest::toolFolderEntries() const {
    return QDir(run->configHome.path() + "/" + QString::fromStdString(toolTemporaryFolderName()))
        .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
}

// The start-up check's question, a real box, is up while the window is being built.
// The request closes it as No: the setup program is never asked for, and the window
// closes once built.
void MainFrmEndDownloadTest::questionDuringConstructionClosesAsNo() {
    server->serve(versionsPath, newerManifest(server->address("/Setup.exe")));
    server->serve("/Setup.exe", std::string(100000, 'x'));
    const MessageBoxes::Answerer answerer = MessageBoxes::setAnswerer({});
    QObject context;
    bool asked = false;
    Clock::time_point sentAt;
    whenBoxIsUp(&context, QStringLiteral("Version available : 2.2.0"), [&] {
        asked = true;
        sentAt = Clock::now();
        raise(SIGTERM);
    });
    {
        TMainFrm window;
        window.closeOnEndingSignals();
        window.show();
        QTRY_VERIFY_WITH_TIMEOUT(!window.isVisible(), 5000);
        const auto elapsed = Clock::now() - sentAt;
        QVERIFY(asked);
        QVERIFY2(elapsed < endLimit,
                 qPrintable(QString::number(std::chrono::duration<double>(elapsed).count()) + " s"));
    }
    MessageBoxes::setAnswerer(answerer);
    QCOMPARE(server->requests(), std::vector<std::string>{versionsPath});
    QVERIFY(links->opened.isEmpty());
    QCOMPARE(toolFolderEntries(), QStringList{QStringLiteral("versions.json")});
}

void MainFrmEndDownloadTest::downloadStopsAndTheToolEnds_data() {
    QTest::addColumn<Action>("action");
    QTest::addColumn<QString>("trickled"); // the path the server sends slowly
    QTest::addColumn<QString>("localName"); // what that download would leave
    QTest::newRow("start-up manifest") << Action::startUp << QString::fromStdString(versionsPath)
                                       << QStringLiteral("versions.json");
    QTest::newRow("start-up setup program, after Yes") << Action::startUp << QStringLiteral("/Setup.exe")
                                                       << QStringLiteral("SetupDEVARavediv.exe");
    QTest::newRow("Check update... setup program, after Yes")
        << Action::checkUpdate << QStringLiteral("/Setup.exe") << QStringLiteral("SetupDEVARavediv.exe");
    QTest::newRow("Check update firmware manifest")
        << Action::checkUpdateFirmware << QString::fromStdString(firmwaresPath)
        << QStringLiteral("versionsFirmwares.json");
    QTest::newRow("Check update firmware file") << Action::checkUpdateFirmware << QStringLiteral("/files/image.bin")
                                                << QStringLiteral("image.bin");
}

void MainFrmEndDownloadTest::downloadStopsAndTheToolEnds() {
    QFETCH(Action, action);
    QFETCH(QString, trickled);
    QFETCH(QString, localName);
    const auto delivery = [&](const std::string& path) {
        return path == trickled.toStdString() ? LoopbackHttpServer::Delivery::Trickle
                                              : LoopbackHttpServer::Delivery::Whole;
    };
    const auto serve = [&](const std::string& path, const std::string& body) {
        server->serve(path, body, delivery(path));
    };
    // At start-up the tool is told of a newer version unless the row is about an action.
    if (action == Action::startUp) {
        serve(versionsPath, newerManifest(server->address("/Setup.exe")));
    }
    serve("/Setup.exe", std::string(100000, 'x'));
    serve(firmwaresPath, R"({"12M34": {"url": ")" + server->address("/files/image.bin") + R"("}})");
    serve("/files/image.bin", std::string(completeImageBytes, 'f'));
    run->modals.answers = {MessageBoxes::idYes};
    const bool atStartUp = action == Action::startUp;

    std::unique_ptr<SignalOnRequest> signal;
    if (atStartUp) {
        signal = std::make_unique<SignalOnRequest>(*server, trickled.toStdString());
    }
    auto window = std::make_unique<TMainFrm>();
    window->closeOnEndingSignals();
    window->show();
    if (!atStartUp) {
        if (action == Action::checkUpdate) {
            serve(versionsPath, newerManifest(server->address("/Setup.exe")));
        } else {
            emulator::Behaviour behaviour;
            behaviour.id = 123456; // firmware key 12M34
            run->startInstrument(behaviour);
        }
        signal = std::make_unique<SignalOnRequest>(*server, trickled.toStdString());
        if (action == Action::checkUpdate) {
            window->form().CheckUpdateAction->trigger();
        } else {
            window->form().AutoCheckUpdateAction->trigger();
        }
    }
    QVERIFY(signal->wait());
    QTRY_VERIFY_WITH_TIMEOUT(!window->isVisible(), 5000);
    const auto elapsed = Clock::now() - signal->sentAt;
    QVERIFY2(elapsed < endLimit, qPrintable(QString::number(std::chrono::duration<double>(elapsed).count()) + " s"));

    const QStringList left = toolFolderEntries();
    for (const QString& entry : left) {
        QVERIFY2(!entry.startsWith(localName), qPrintable(left.join(", ")));
    }
    QVERIFY(links->opened.isEmpty());
    QVERIFY(window->filePath.empty());
    // Only the question that was answered before the request came was shown.
    const bool asked = trickled == QStringLiteral("/Setup.exe");
    QCOMPARE(run->modals.boxes.size(), std::size_t(asked ? 1 : 0));
    if (asked) {
        QCOMPARE(run->modals.boxes[0].caption, QStringLiteral("Version available : 2.2.0"));
    }
    if (action == Action::checkUpdateFirmware) {
        QCOMPARE(run->instrument->erases(), 0);
    }
}

QTEST_MAIN(MainFrmEndDownloadTest)
#include "MainFrmEndDownloadTest.moc"
