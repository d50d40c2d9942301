// Check update firmware against the emulated instrument and a loopback download
// server: no device type, the lookup's error, no firmware found, a found file with its
// compatibility and version lines, that no run is ever started, and that the action is
// refused during a run.
#include "RunFixture.h"
#include "platform/downloads/TemporaryFolder.h"
#include "tests/http/LoopbackHttpServer.h"

#include <QPushButton>
#include <filesystem>
#include <utility>

using namespace windowtest;

namespace {

// Runs the Check update action of TMainFrm, from AutoCheckUpdateAction or Button2, against the
// fixture's emulated instrument and a LoopbackHttpServer acting as the download host. init points
// the config home at that server. Each test sets what the instrument answers, serves a JSON
// manifest mapping a device key to a file URL, and fires the action. It then compares the boxes
// recorded by the fixture, the non-debug log, the chosen file and dialog state, the requests the
// server saw, and the queries the instrument received. The helpers remove the start-up check's own
// request, so only the action's effects remain.
const QString unableText = QStringLiteral("Unable to detect device type. Please enter the file manually.");
// Used both as a box text and, with a trailing newline, as the logged warning.
const QString notFoundText = QStringLiteral("Firmware not found.\nPlease enter the file manually.");
// The manifest the lookup fetches. It is distinct from /Download/versions.txt, which
// lookupRequests removes.
const std::string manifestPath = "/Download/versionsFirmwares.txt";

using Entries = std::vector<std::pair<LogLevel, std::string>>;

// What the action logged, without the link's debug traces.
Entries shownEntries() {
    // Drains the log, so each call sees only the entries added since the last drain.
    Entries shown;
    for (const LogEntry& entry : takeLogEntries()) {
        if (entry.level != LogLevel::Debug) {
            shown.emplace_back(entry.level, entry.text);
        }
    }
    return shown;
}

// Box texts in the order they were shown.
QStringList boxTexts(const std::vector<MessageBoxes::Shown>& boxes) {
    QStringList texts;
    for (const MessageBoxes::Shown& box : boxes) {
        texts.append(box.text);
    }
    return texts;
}

} // namespace

class MainFrmFirmwareUpdateTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void noDeviceType_data();
    void noDeviceType();
    void foundFirmwareBecomesTheFileToProgram_data();
    void foundFirmwareBecomesTheFileToProgram();
    void noFirmwareFound_data();
    void noFirmwareFound();
    void lookupErrorGivesTwoBoxesAndTwoWarnings();
    void refusedDuringARun();

private:
    // A firmware file chosen by hand before the click, to see what the action keeps.
    std::string chooseEarlierFile(TMainFrm& window);
    // What the server was asked for besides the start-up check's own manifest.
    std::vector<std::string> lookupRequests() const;
    // The tool's folder in the test's temporary path, with its separator.
    std::string toolFolder() const;
    // What stands in the test's temporary path outside the tool's folder.
    QStringList besideToolFolder() const;
    // Serves a one-entry manifest and the file it names. For key "12M34" and name "image.bin", the
    // manifest is {"12M34": {"url": "<address>/files/image.bin"}}, and the bytes are served at
    // /files/image.bin.
    void serveFirmware(const std::string& key, const std::string& name, const std::vector<uint8_t>& bytes);

    // Emulated instrument, device tree, recorded modals and config home, rebuilt for every test.
    std::unique_ptr<RunFixture> run;
    std::unique_ptr<testhttp::LoopbackHttpServer> server;
};

// The host is set before any TMainFrm exists, so every download request reaches the loopback
// server.
void MainFrmFirmwareUpdateTest::init() {
    run = std::make_unique<RunFixture>();
    server = std::make_unique<testhttp::LoopbackHttpServer>();
    run->configHome.setDownloadHost(server->host());
}

// The server goes first, the fixture after.
void MainFrmFirmwareUpdateTest::cleanup() {
    server.reset();
    run.reset();
}

std::string MainFrmFirmwareUpdateTest::chooseEarlierFile(TMainFrm& window) {
    // One hundred bytes with no complete image, so choosing this file logs no summary.
    const std::string path = run->firmware(QStringLiteral("earlier.bin"), imageBytes(100));
    run->choose(window, path);
    return path;
}

void MainFrmFirmwareUpdateTest::serveFirmware(const std::string& key, const std::string& name,
                                              const std::vector<uint8_t>& bytes) {
    server->serve(manifestPath, R"({")" + key + R"(": {"url": ")" + server->address("/files/" + name) + R"("}})");
    server->serve("/files/" + name, std::string(bytes.begin(), bytes.end()));
}

void MainFrmFirmwareUpdateTest::noDeviceType_data() {
    QTest::addColumn<bool>("plugged");
    QTest::newRow("no instrument") << false;
    QTest::newRow("no answer to the id query") << true;
}

// Nothing is looked up, nothing logged, and the earlier choice stays.
void MainFrmFirmwareUpdateTest::noDeviceType() {
    QFETCH(bool, plugged);
    emulator::Behaviour behaviour;
    run->startInstrument(behaviour);
    // The instrument keeps running but no longer answers the id query.
    behaviour.id.reset();
    run->instrument->setBehaviour(behaviour);
    if (!plugged) {
        run->deviceTree->unplug();
    }
    TMainFrm window;
    const std::string earlier = chooseEarlierFile(window);
    window.FileOpenDialog1.defaultFolder = QStringLiteral("/chosen/folder");
    takeLogEntries();
    window.form().AutoCheckUpdateAction->trigger();

    // Unplugged, an extra reconnect box comes before the "unable to detect" box. Plugged, the port
    // stays open and the link logs its no-response warning instead.
    const QStringList expected = plugged ? QStringList{unableText}
                                         : QStringList{QStringLiteral("Connect or disconnect and reconnect device"),
                                                       unableText};
    QCOMPARE(boxTexts(run->modals.boxes), expected);
    QCOMPARE(window.serialPort.is_open(), plugged);
    const Entries entries = shownEntries();
    if (plugged) {
        // Only the link's own line about the silent instrument.
        QCOMPARE(entries, (Entries{{LogLevel::Warning, "ask id device no response\n"}}));
    } else {
        QVERIFY(entries.empty());
    }
    QCOMPARE(window.filePath, earlier);
    QCOMPARE(window.form().FilePathButtonEdit->text(), QString::fromStdString(earlier));
    QCOMPARE(window.FileOpenDialog1.defaultFolder, QStringLiteral("/chosen/folder"));
    QVERIFY(window.form().ProgramAction->isEnabled());
    // With no device type there is no key to look up, so no request is made.
    QVERIFY(lookupRequests().empty());
}

// Every row logs the success line first. Versions print as 1.01.01 for 10101 and 12.34.56 for
// 123456, and the instrument reports 1.01.00. Version 9999 prints as empty text. An id of 999
// passes against instrument 123456, but id 1001 is refused and no version line follows.
// imageBytes(1000) holds no complete image, so only the success line is logged.
void MainFrmFirmwareUpdateTest::foundFirmwareBecomesTheFileToProgram_data() {
    QTest::addColumn<std::vector<uint8_t>>("bytes");
    QTest::addColumn<bool>("versionAnswered");
    QTest::addColumn<Entries>("expected");
    const std::pair<LogLevel, std::string> successful{LogLevel::Success, "Check update successful.\n"};
    QTest::newRow("both versions") << imageBytes(completeImageBytes, 10101, 123456) << true
                                   << Entries{successful,
                                              {LogLevel::Info,
                                               "File version : 1.01.01. Actual device version : 1.01.00\n"}};
    QTest::newRow("instrument gives no version") << imageBytes(completeImageBytes, 10101, 123456) << false
                                                 << Entries{successful, {LogLevel::Info, "File version : 1.01.01\n"}};
    QTest::newRow("file id under 1000 fits any instrument")
        << imageBytes(completeImageBytes, 123456, 999) << true
        << Entries{successful, {LogLevel::Info, "File version : 12.34.56. Actual device version : 1.01.00\n"}};
    QTest::newRow("version without text") << imageBytes(completeImageBytes, 9999, 123456) << true
                                          << Entries{successful,
                                                     {LogLevel::Info,
                                                      "File version : . Actual device version : 1.01.00\n"}};
    QTest::newRow("another instrument's firmware")
        << imageBytes(completeImageBytes, 10101, 1001) << true
        << Entries{successful, {LogLevel::Error, "Firmware version not compatible with your device\n"}};
    QTest::newRow("no complete image") << imageBytes(1000) << true << Entries{successful};
}

// The fetched file is chosen as by hand; the run is left to Program, also in the
// "-e" mode with Auto program checked.
void MainFrmFirmwareUpdateTest::foundFirmwareBecomesTheFileToProgram() {
    QFETCH(std::vector<uint8_t>, bytes);
    QFETCH(bool, versionAnswered);
    QFETCH(Entries, expected);
    emulator::Behaviour behaviour;
    // The id whose key the manifest is served under as 12M34.
    behaviour.id = 123456;
    run->startInstrument(behaviour);
    if (!versionAnswered) {
        behaviour = run->instrument->behaviour();
        behaviour.version.reset();
        run->instrument->setBehaviour(behaviour);
    }
    serveFirmware("12M34", "image.bin", bytes);
    TMainFrm window(nullptr, {QStringLiteral("razurar"), QStringLiteral("-e")});
    window.form().AutoProgramAction->setChecked(true);
    takeLogEntries();
    window.form().Button2->click();

    // The fetched file lands in the tool's folder with its server name, byte for byte.
    const std::string path = toolFolder() + "image.bin";
    QVERIFY(readFile(path) == bytes);
    QCOMPARE(window.filePath, path);
    QCOMPARE(window.form().FilePathButtonEdit->text(), QString::fromStdString(path));
    QCOMPARE(window.FileOpenDialog1.fileName, QString::fromStdString(path));
    // The dialog folder is the tool's folder without its trailing separator.
    QCOMPARE(window.FileOpenDialog1.defaultFolder,
             QString::fromStdString(toolFolder().substr(0, toolFolder().size() - 1)));
    QVERIFY(window.form().ProgramAction->isEnabled());
    QCOMPARE(shownEntries(), expected);
    QVERIFY(run->modals.boxes.empty());
    QVERIFY(run->modals.exceptions.isEmpty());
    // Two id queries; the version only asked when the file fits.
    QCOMPARE(run->instrument->idQueries(), 2);
    QCOMPARE(run->instrument->versionQueries(), expected.back().first == LogLevel::Error ? 0 : 1);
    QVERIFY(window.serialPort.is_open());
    // No run was started: no mode query and no erase reached the instrument.
    QVERIFY(!window.runInProgress());
    QCOMPARE(run->instrument->modeQueries(), 0);
    QCOMPARE(run->instrument->erases(), 0);
}

// requests counts requests other than the start-up one. It is 0 when the id maps to no key and the
// manifest is never fetched. It is 2 when the listed file is fetched and missing. It is 1 when the
// manifest yields no usable http URL with a file name.
void MainFrmFirmwareUpdateTest::noFirmwareFound_data() {
    QTest::addColumn<int>("deviceId");
    QTest::addColumn<QString>("manifest"); // "%1" stands for the server's address
    QTest::addColumn<int>("requests");
    QTest::newRow("id without key") << 99999 << R"({"99M99": {"url": "%1/files/fw.bin"}})" << 0;
    QTest::newRow("key not listed") << 123456 << R"({"12M35": {"url": "%1/files/fw.bin"}})" << 1;
    QTest::newRow("firmware missing on the server") << 123456 << R"({"12M34": {"url": "%1/files/none.bin"}})" << 2;
    QTest::newRow("address ending in a separator") << 123456 << R"({"12M34": {"url": "%1/files/"}})" << 1;
    QTest::newRow("name of two dots") << 123456 << R"({"12M34": {"url": "%1/files/.."}})" << 1;
    QTest::newRow("address that is no http") << 123456 << R"({"12M34": {"url": "file:///etc/hostname"}})" << 1;
    QTest::newRow("entry without url") << 123456 << R"({"12M34": {"URL": "%1/files/fw.bin"}})" << 1;
}

// No file selected afterwards, even the one chosen before; the dialog keeps its own.
void MainFrmFirmwareUpdateTest::noFirmwareFound() {
    QFETCH(int, deviceId);
    QFETCH(QString, manifest);
    QFETCH(int, requests);
    emulator::Behaviour behaviour;
    behaviour.id = deviceId;
    run->startInstrument(behaviour);
    // %1 becomes the server's address, so URLs in the rows point at the loopback server.
    server->serve(manifestPath,
                  manifest.replace(QStringLiteral("%1"), QString::fromStdString(server->address(""))).toStdString());
    // fw.bin exists, so each failing row fails for its manifest's reason and not for a missing
    // file.
    server->serve("/files/fw.bin", "firmware");
    TMainFrm window;
    const std::string earlier = chooseEarlierFile(window);
    window.FileOpenDialog1.defaultFolder = QStringLiteral("/chosen/folder");
    // Taken before the click, so that names such as ".." can be shown to write nothing outside the
    // tool's folder.
    const QStringList besideBefore = besideToolFolder();
    takeLogEntries();
    window.form().AutoCheckUpdateAction->trigger();

    QCOMPARE(boxTexts(run->modals.boxes), QStringList{notFoundText});
    QCOMPARE(shownEntries(), (Entries{{LogLevel::Warning, notFoundText.toStdString() + "\n"}}));
    QVERIFY(window.filePath.empty());
    QVERIFY(window.form().FilePathButtonEdit->text().isEmpty());
    QVERIFY(!window.form().ProgramAction->isEnabled());
    QCOMPARE(window.FileOpenDialog1.defaultFolder, QStringLiteral("/chosen/folder"));
    // filePath is cleared, but the dialog keeps the earlier file name.
    QCOMPARE(window.FileOpenDialog1.fileName, QString::fromStdString(earlier));
    QCOMPARE(int(lookupRequests().size()), requests);
    QVERIFY(window.serialPort.is_open());
    // Nothing was written beside the tool's folder.
    QCOMPARE(besideToolFolder(), besideBefore);
}

// std::erase removes every start-up manifest request; all other requests stay, in order and with
// repeats.
std::vector<std::string> MainFrmFirmwareUpdateTest::lookupRequests() const {
    std::vector<std::string> requests = server->requests();
    std::erase(requests, std::string("/Download/versions.txt"));
    return requests;
}

std::string MainFrmFirmwareUpdateTest::toolFolder() const {
    // Ends in a separator, so the value works both as a file prefix and as a path prefix in
    // besideToolFolder.
    return run->configHome.path().toStdString() + "/" + toolTemporaryFolderName() + "/";
}

QStringList MainFrmFirmwareUpdateTest::besideToolFolder() const {
    QStringList names;
    // A "/" is added to each path before the prefix test. This counts the tool's folder itself as
    // inside, while a sibling whose name merely starts with the same name stays outside. Sorting
    // keeps the before-and-after comparison independent of iteration order.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(run->configHome.path().toStdString())) {
        if (!(entry.path().string() + "/").starts_with(toolFolder())) {
            names.append(QString::fromStdString(entry.path().string()));
        }
    }
    names.sort();
    return names;
}

// With no manifest served, the failed fetch gives an abort box and then the not-found box, each
// also logged as a warning. The earlier choice is cleared.
void MainFrmFirmwareUpdateTest::lookupErrorGivesTwoBoxesAndTwoWarnings() {
    emulator::Behaviour behaviour;
    behaviour.id = 123456;
    run->startInstrument(behaviour);
    TMainFrm window;
    chooseEarlierFile(window);
    takeLogEntries();
    // The server has no manifest: an HTTP error.
    window.form().AutoCheckUpdateAction->trigger();

    const QString abortText =
        QStringLiteral("Abort check update firmware : URL is invalid.\nPlease enter the file manually.");
    QCOMPARE(boxTexts(run->modals.boxes), (QStringList{abortText, notFoundText}));
    QCOMPARE(shownEntries(), (Entries{{LogLevel::Warning, abortText.toStdString() + "\n"},
                                      {LogLevel::Warning, notFoundText.toStdString() + "\n"}}));
    QVERIFY(window.filePath.empty());
    QVERIFY(!window.form().ProgramAction->isEnabled());
    QVERIFY(run->modals.exceptions.isEmpty());
}

void MainFrmFirmwareUpdateTest::refusedDuringARun() {
    run->startInstrument();
    TMainFrm window;
    // A run is started and held at erase, so the action arrives in the middle of it.
    const std::string path = run->startRunHeldAtErase(window, 2000);
    QVERIFY(window.runInProgress());
    // A snapshot of the id queries, so that any query made by the action would show.
    const int idQueries = run->instrument->idQueries();
    window.form().AutoCheckUpdateAction->trigger();
    QCOMPARE(run->instrument->idQueries(), idQueries);
    QVERIFY(run->modals.boxes.empty());
    QVERIFY(lookupRequests().empty());
    QCOMPARE(window.filePath, path);
    run->waitForRunEnd(window);
    // The refusal notice is written to the log view and read after the run ends. The run still
    // completes, and its completion is the last line.
    const QStringList texts = viewTexts(window.form().LogEdit);
    QVERIFY(texts.contains(
        QStringLiteral("Programming in progress: Check update firmware is available again once it has ended")));
    QCOMPARE(texts.last(), QStringLiteral("File programming completed"));
}

QTEST_MAIN(MainFrmFirmwareUpdateTest)
#include "MainFrmFirmwareUpdateTest.moc"
