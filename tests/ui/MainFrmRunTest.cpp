// Programming runs through the main window against the emulated instrument, found
// through a fake device tree exactly as real hardware is: the Program action's paths,
// the trailer stamped before the run (and a failing stamping that starts none), every
// end of a run as the window shows it, the run-in-progress rules, and an unplug.
#include "WindowTestSupport.h"
#include "platform/Registry.h"
#include "support/Sha1.h"
#include "tests/emulator/InstrumentEmulator.h"
#include "tests/programming/FaultyFileForUpdate.h"
#include "ui/ButtonEdit.h"
#include "ui/MainFrm.h"
#include "ui/PartsProgressBar.h"
#include "ui_Main.h"

#include <QPushButton>
#include <QToolButton>
#include <QtTest>
#include <filesystem>

using namespace windowtest;

namespace {

constexpr int runLimitMs = 120000;
constexpr uint32_t flashStart = emulator::InstrumentEmulator::flashStart;
constexpr int completePages = int(completeImageBytes / 512);
const std::string informationPrompt = "Connect or disconnect and reconnect device";

// What the emulator is made to do, for the table of run ends.
enum class Twist {
    None,
    SilentModeQuery,
    WrongId,
    EraseFails,
    FailPackets,
    SilenceAfterErase,
    FileGoneAfterErase
};

struct Expected {
    QString lastLine;
    QColor colour;
};

const QColor black(0, 0, 0);
const QColor green(0, 128, 0);
const QColor red(255, 0, 0);

} // namespace

class MainFrmRunTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void completeRunThroughTheWindow();
    void runEnds_data();
    void runEnds();
    void missingFile_data();
    void missingFile();
    void noInstrument();
    void portLeftOpenIsUsedAgain();
    void fileThatIsNoCompleteImage();
    void stampingFailureStartsNoRun_data();
    void stampingFailureStartsNoRun();
    void duringARun();
    void unplugDuringRunThenReplug();

private:
    void startInstrument(const emulator::Behaviour& behaviour = {});
    std::string firmware(const QString& name, const std::vector<uint8_t>& bytes);
    void choose(TMainFrm& window, const std::string& path);
    void program(TMainFrm& window);
    void waitForRunEnd(TMainFrm& window);

    std::unique_ptr<PrivateConfigHome> configHome;
    std::unique_ptr<ModalRecorder> modals;
    std::unique_ptr<QTemporaryDir> files;
    std::unique_ptr<emulator::InstrumentEmulator> instrument;
    std::unique_ptr<emulator::FakeDeviceTree> deviceTree;
};

void MainFrmRunTest::init() {
    configHome = std::make_unique<PrivateConfigHome>();
    modals = std::make_unique<ModalRecorder>();
    files = std::make_unique<QTemporaryDir>();
    takeLogEntries();
}

void MainFrmRunTest::cleanup() {
    deviceTree.reset();
    instrument.reset();
    files.reset();
    modals.reset();
    configHome.reset();
}

void MainFrmRunTest::startInstrument(const emulator::Behaviour& behaviour) {
    emulator::Behaviour chosen = behaviour;
    if (!chosen.version) {
        chosen.version = 10100;
    }
    if (!chosen.id) {
        chosen.id = 1000;
    }
    instrument = std::make_unique<emulator::InstrumentEmulator>(chosen);
    deviceTree = std::make_unique<emulator::FakeDeviceTree>(instrument->devicePath());
}

std::string MainFrmRunTest::firmware(const QString& name, const std::vector<uint8_t>& bytes) {
    const std::string path = files->filePath(name).toStdString();
    writeFile(path, bytes);
    return path;
}

void MainFrmRunTest::choose(TMainFrm& window, const std::string& path) {
    modals->choices.push_back(QString::fromStdString(path));
    window.form().FilePathButtonEdit->button()->click();
}

void MainFrmRunTest::program(TMainFrm& window) {
    window.form().ProgramButton->click();
}

void MainFrmRunTest::waitForRunEnd(TMainFrm& window) {
    QTRY_VERIFY_WITH_TIMEOUT(!window.runInProgress(), runLimitMs);
    // What the run logged last and its beep request, as the next ticks show them.
    while (VEXALogger::hasMessages()) {
        window.TimerLogTimer();
    }
    window.TimerLogTimer();
    window.TimerBeepTimer();
}

void MainFrmRunTest::completeRunThroughTheWindow() {
    startInstrument();
    const std::string path =
        firmware(QStringLiteral("image.bin"), imageBytes(completeImageBytes, 10101, 1000));
    TMainFrm window;
    window.show();
    choose(window, path);
    window.TimerLogTimer(); // the file's summary, shown before Program is pressed
    QList<int> shownParts;
    connect(window.form().ProgressBar, &QProgressBar::valueChanged, this,
            [&](int) { shownParts.append(window.form().ProgressBar->partsComplete()); });

    program(window);
    QVERIFY(window.runInProgress());
    waitForRunEnd(window);

    // The instrument holds exactly the file's bytes, trailer included.
    const std::vector<uint8_t> file = readFile(path);
    QCOMPARE(file.size(), completeImageBytes);
    QVERIFY(instrument->readFlash(flashStart, uint32_t(file.size())) == file);
    const std::size_t end = file.size();
    QCOMPARE(file[end - 128], uint8_t(0x80));
    QCOMPARE(std::vector<uint8_t>(file.begin() + long(end - 68), file.begin() + long(end - 64)),
             (std::vector<uint8_t>{0x00, 0xF9, 0xFC, 0x00}));
    const std::string digest = sha1Hex(std::string(file.begin(), file.begin() + long(end - 128)));
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(file.data() + end - 64), 20).toHex().toStdString(),
             digest);
    QVERIFY(std::all_of(file.begin() + long(end - 44), file.end(), [](uint8_t b) { return b == 0xFF; }));

    const std::vector<ViewLine> lines = viewLines(window.form().LogEdit);
    const QStringList expectedTexts = {"1.01.00 -> 1.01.01", "Start programmation", "Start erase flash",
                                       "Erase completed", "File programming completed"};
    const QList<QColor> expectedColours = {black, black, black, green, green};
    QCOMPARE(viewTexts(window.form().LogEdit).join(QLatin1Char('|')), expectedTexts.join(QLatin1Char('|')));
    for (int i = 0; i < expectedTexts.size(); ++i) {
        QCOMPARE(lines[std::size_t(i)].colour, expectedColours[i]);
        QVERIFY(lines[std::size_t(i)].stampBold);
    }

    QCOMPARE(window.form().ProgressBar->totalParts(), completePages);
    QCOMPARE(window.form().ProgressBar->partsComplete(), 0);
    QVERIFY2(shownParts.size() >= 2, "the bar moved during the run");
    for (int i = 1; i + 1 < shownParts.size(); ++i) {
        QVERIFY(shownParts[i] > shownParts[i - 1]);
    }
    QVERIFY(shownParts.last() == 0 || shownParts.last() == completePages);
    QCOMPARE(instrument->upperPackets(), completePages);
    QCOMPARE(instrument->lowerPackets(), completePages);
    QTRY_COMPARE(instrument->resets(), 1);
    QCOMPARE(modals->beeps, std::vector<uint32_t>{0xFFFFFFFF});
    QVERIFY(!window.serialPort.is_open());
    QVERIFY(modals->boxes.empty());
    QVERIFY(modals->exceptions.isEmpty());
}

void MainFrmRunTest::runEnds_data() {
    QTest::addColumn<int>("twist");
    QTest::addColumn<int>("count"); // failing packets, for FailPackets
    QTest::addColumn<int>("deviceVersion");
    QTest::addColumn<int>("fileVersion");
    QTest::addColumn<bool>("operatorMode");
    QTest::addColumn<int>("answer");      // to the warning, if one comes
    QTest::addColumn<QString>("warning"); // the box's text; empty: no box
    QTest::addColumn<QString>("lastLine");
    QTest::addColumn<QColor>("colour");
    QTest::addColumn<uint>("beep"); // 0: none
    QTest::addColumn<int>("erases");

    const int ok = MessageBoxes::idOk;
    const int cancel = MessageBoxes::idCancel;
    const QString major =
        QStringLiteral("Warning : 1.00.00 -> 2.00.00.\nPlease contact VEXA before continuing (OK button).");
    const QString minor = QStringLiteral("Warning : 1.02.03 -> 1.03.00\nCaution formatting. Please recover "
                                         "all your data before continuing (OK button).");
    const QString completed = QStringLiteral("File programming completed");
    const uint success = 0xFFFFFFFF;
    const uint failure = 0x10;

    QTest::newRow("mode query unanswered")
        << int(Twist::SilentModeQuery) << 0 << 10100 << 10101 << false << ok << ""
        << "Programmation failed (query device mode 1)" << red << failure << 0;
    QTest::newRow("incompatible firmware")
        << int(Twist::WrongId) << 0 << 10100 << 10101 << false << ok << ""
        << "Firmware version not compatible with your device" << red << 0u << 0;
    QTest::newRow("major warning cancelled") << int(Twist::None) << 0 << 10000 << 20000 << false << cancel
                                             << major << "Abort programmation" << black << 0u << 0;
    QTest::newRow("minor warning accepted") << int(Twist::None) << 0 << 10203 << 10300 << false << ok << minor
                                            << completed << green << success << 1;
    QTest::newRow("-e asks nothing") << int(Twist::None) << 0 << 10000 << 20000 << true << cancel << ""
                                     << completed << green << success << 1;
    QTest::newRow("erase fails") << int(Twist::EraseFails) << 0 << 10100 << 10101 << false << ok << ""
                                 << "Programmation failed (erase flash)" << red << failure << 1;
    QTest::newRow("mode query after erase unanswered")
        << int(Twist::SilenceAfterErase) << 0 << 10100 << 10101 << false << ok << ""
        << "Programmation failed (query device mode 2)" << red << failure << 1;
    QTest::newRow("file gone before the pages")
        << int(Twist::FileGoneAfterErase) << 0 << 10100 << 10101 << false << ok << ""
        << "Programmation failed : Cannot open file" << red << failure << 1;
    QTest::newRow("100 failed packets") << int(Twist::FailPackets) << 100 << 10100 << 10101 << false << ok
                                        << "" << completed << green << success << 1;
    QTest::newRow("101 failed packets")
        << int(Twist::FailPackets) << 101 << 10100 << 10101 << false << ok << ""
        << "Programmation failed" << red << 0u << 1;
}

void MainFrmRunTest::runEnds() {
    QFETCH(int, twist);
    QFETCH(int, count);
    QFETCH(int, deviceVersion);
    QFETCH(int, fileVersion);
    QFETCH(bool, operatorMode);
    QFETCH(int, answer);
    QFETCH(QString, warning);
    QFETCH(QString, lastLine);
    QFETCH(QColor, colour);
    QFETCH(uint, beep);
    QFETCH(int, erases);

    emulator::Behaviour behaviour;
    behaviour.version = deviceVersion;
    behaviour.id = Twist(twist) == Twist::WrongId ? 123456 : 1000;
    behaviour.answerModeQuery = Twist(twist) != Twist::SilentModeQuery;
    behaviour.eraseStatus = Twist(twist) == Twist::EraseFails ? 0xFF : 0x00;
    behaviour.failFirstPackets = Twist(twist) == Twist::FailPackets ? count : 0;
    const bool actAfterErase =
        Twist(twist) == Twist::SilenceAfterErase || Twist(twist) == Twist::FileGoneAfterErase;
    // Time for the test to act between the erase request and its answer.
    behaviour.eraseDelayMs = actAfterErase ? 1500 : 0;
    startInstrument(behaviour);
    const std::string path =
        firmware(QStringLiteral("image.bin"), imageBytes(completeImageBytes, fileVersion, 1000));
    QStringList arguments{QStringLiteral("razurar")};
    if (operatorMode) {
        arguments.append(QStringLiteral("-e"));
    }
    TMainFrm window(nullptr, arguments);
    choose(window, path);
    modals->answers = {answer};

    program(window);
    if (actAfterErase) {
        QTRY_VERIFY_WITH_TIMEOUT(instrument->erases() == 1, runLimitMs);
        if (Twist(twist) == Twist::SilenceAfterErase) {
            behaviour.answerModeQuery = false;
            instrument->setBehaviour(behaviour);
        } else {
            QVERIFY(std::filesystem::remove(path));
        }
    }
    waitForRunEnd(window);

    const std::vector<ViewLine> lines = viewLines(window.form().LogEdit);
    QVERIFY(!lines.empty());
    QCOMPARE(lines.back().text, lastLine);
    QCOMPARE(lines.back().colour, colour);
    if (warning.isEmpty()) {
        QVERIFY(modals->boxes.empty());
    } else {
        QCOMPARE(modals->boxes.size(), std::size_t(1));
        QCOMPARE(modals->boxes[0].caption, QStringLiteral("Warning"));
        QCOMPARE(modals->boxes[0].text, warning);
    }
    QCOMPARE(modals->beeps, beep == 0 ? std::vector<uint32_t>{} : std::vector<uint32_t>{beep});
    QCOMPARE(instrument->erases(), erases);
    QCOMPARE(window.pagesWritten.load(), 0);
    QVERIFY(modals->exceptions.isEmpty());
    // The window is ready for the next run.
    QVERIFY(window.form().ProgramAction->isEnabled());
}

void MainFrmRunTest::missingFile_data() {
    QTest::addColumn<QString>("kind");
    QTest::newRow("gone") << "gone";
    QTest::newRow("empty path") << "empty";
    QTest::newRow("directory") << "directory";
}

void MainFrmRunTest::missingFile() {
    QFETCH(QString, kind);
    startInstrument();
    TMainFrm window;
    std::string path;
    if (kind == QStringLiteral("gone")) {
        path = firmware(QStringLiteral("gone.bin"), imageBytes(10));
        choose(window, path);
        std::filesystem::remove(path);
    } else if (kind == QStringLiteral("directory")) {
        path = files->path().toStdString();
        choose(window, path);
    } else {
        window.form().ProgramAction->setEnabled(true);
    }
    takeLogEntries();
    program(window);
    const std::vector<LogEntry> entries = takeLogEntries();
    QCOMPARE(entries.size(), std::size_t(1));
    QCOMPARE(entries[0].level, LogLevel::Error);
    QCOMPARE(entries[0].text, path + " not find\n");
    QVERIFY(window.filePath.empty());
    QVERIFY(window.form().FilePathButtonEdit->text().isEmpty());
    QVERIFY(!window.form().ProgramAction->isEnabled());
    QVERIFY(!window.runInProgress());
    QVERIFY(modals->boxes.empty());
    QVERIFY(!window.serialPort.is_open());
    QCOMPARE(instrument->modeQueries(), 0);
}

void MainFrmRunTest::noInstrument() {
    startInstrument();
    deviceTree->unplug();
    const std::vector<uint8_t> bytes = imageBytes(completeImageBytes, 10101, 1000);
    const std::string path = firmware(QStringLiteral("image.bin"), bytes);
    TMainFrm window;
    choose(window, path);
    takeLogEntries();
    program(window);
    QCOMPARE(modals->boxes.size(), std::size_t(1));
    QCOMPARE(modals->boxes[0].caption, QStringLiteral("Informations"));
    QCOMPARE(modals->boxes[0].text, QString::fromStdString(informationPrompt));
    QCOMPARE(modals->boxes[0].buttons, QMessageBox::StandardButtons(QMessageBox::Cancel));
    QVERIFY(!window.serialPort.is_open());
    QVERIFY(!window.runInProgress());
    QVERIFY(takeLogEntries().empty());
    QVERIFY(readFile(path) == bytes);
    QVERIFY(window.form().ProgramAction->isEnabled());
}

void MainFrmRunTest::portLeftOpenIsUsedAgain() {
    emulator::Behaviour behaviour;
    behaviour.id = 123456;
    startInstrument(behaviour);
    const std::string path =
        firmware(QStringLiteral("image.bin"), imageBytes(completeImageBytes, 10101, 1000));
    TMainFrm window;
    choose(window, path);
    program(window);
    waitForRunEnd(window);
    QCOMPARE(viewTexts(window.form().LogEdit).last(),
             QStringLiteral("Firmware version not compatible with your device"));
    QVERIFY(window.serialPort.is_open());

    behaviour.id = 1000;
    instrument->setBehaviour(behaviour);
    program(window);
    waitForRunEnd(window);
    QCOMPARE(viewTexts(window.form().LogEdit).last(), QStringLiteral("File programming completed"));
    QVERIFY(modals->boxes.empty());
    QVERIFY(instrument->readFlash(flashStart, uint32_t(completeImageBytes)) == readFile(path));
}

void MainFrmRunTest::fileThatIsNoCompleteImage() {
    startInstrument();
    const std::vector<uint8_t> bytes = imageBytes(1000);
    const std::string path = firmware(QStringLiteral("small.bin"), bytes);
    TMainFrm window;
    choose(window, path);
    program(window);
    waitForRunEnd(window);
    QVERIFY(readFile(path) == bytes);
    QCOMPARE(viewTexts(window.form().LogEdit).last(), QStringLiteral("File programming completed"));
    QCOMPARE(window.form().ProgressBar->totalParts(), 2);
    std::vector<uint8_t> expected = bytes;
    expected.resize(1024, 0x00);
    QVERIFY(instrument->readFlash(flashStart, 1024) == expected);
}

void MainFrmRunTest::stampingFailureStartsNoRun_data() {
    QTest::addColumn<int>("size");
    QTest::addColumn<qint64>("bytesBeforeFailure"); // -1: writes do not fail
    QTest::addColumn<bool>("failFlush");
    QTest::addColumn<bool>("failClose");
    const int complete = int(completeImageBytes);
    QTest::newRow("disk full at the first byte") << complete << qint64(0) << false << false;
    QTest::newRow("disk full inside the digest") << complete << qint64(10) << false << false;
    QTest::newRow("flush fails") << complete << qint64(-1) << true << false;
    QTest::newRow("close fails") << complete << qint64(-1) << false << true;
    QTest::newRow("shorter than a trailer") << 127 << qint64(-1) << false << false;
    QTest::newRow("empty file") << 0 << qint64(-1) << false << false;
}

void MainFrmRunTest::stampingFailureStartsNoRun() {
    QFETCH(int, size);
    QFETCH(qint64, bytesBeforeFailure);
    QFETCH(bool, failFlush);
    QFETCH(bool, failClose);
    startInstrument();
    std::vector<uint8_t> bytes = imageBytes(completeImageBytes, 10101, 1000);
    bytes.resize(std::size_t(size));
    const std::string path = firmware(QStringLiteral("image.bin"), bytes);
    TMainFrm window;
    window.openForUpdate = [=](const std::string& file) -> std::unique_ptr<FileForUpdate> {
        return std::make_unique<FaultyFileForUpdate>(
            openFileForUpdate(file), FaultyFileForUpdate::Faults{bytesBeforeFailure, failFlush, failClose});
    };
    choose(window, path);
    program(window);

    QCOMPARE(modals->exceptions.size(), 1);
    QVERIFY(!modals->exceptions[0].isEmpty());
    QVERIFY(!window.runInProgress());
    QCOMPARE(instrument->modeQueries(), 0);
    QCOMPARE(instrument->erases(), 0);
    // The failing step leaves the port as it was: open after the connection.
    QVERIFY(window.serialPort.is_open());
    if (size < 128) {
        QVERIFY(readFile(path) == bytes);
    }
    // The window goes on working.
    QVERIFY(window.form().ProgramAction->isEnabled());
    QVERIFY(window.isEnabled());
}

void MainFrmRunTest::duringARun() {
    emulator::Behaviour behaviour;
    behaviour.eraseDelayMs = 3000;
    startInstrument(behaviour);
    const std::string first =
        firmware(QStringLiteral("first.bin"), imageBytes(completeImageBytes, 10101, 1000, 1));
    const std::string second =
        firmware(QStringLiteral("second.bin"), imageBytes(completeImageBytes, 10101, 1000, 2));
    TMainFrm window;
    window.show();
    choose(window, first);
    program(window);
    QTRY_VERIFY_WITH_TIMEOUT(instrument->erases() == 1, runLimitMs);
    QVERIFY(window.runInProgress());
    const std::vector<uint8_t> firstStamped = readFile(first);

    // A second Program starts nothing and touches neither the file nor the link.
    const std::vector<uint8_t> secondBefore = readFile(second);
    choose(window, second);
    QCOMPARE(window.filePath, second);
    program(window);
    QVERIFY(readFile(second) == secondBefore);
    QCOMPARE(instrument->modeQueries(), 1);

    // Closing is refused while the run goes on; nothing is stored yet.
    QVERIFY(!window.close());
    QVERIFY(window.isVisible());
    QVERIFY(!std::filesystem::exists(Registry::defaultStorePath()));

    waitForRunEnd(window);
    const QStringList texts = viewTexts(window.form().LogEdit);
    QVERIFY(texts.contains(
        QStringLiteral("Programming in progress: Program is available again once it has ended")));
    QCOMPARE(texts.last(), QStringLiteral("File programming completed"));
    // The run wrote the file it was started with.
    QVERIFY(instrument->readFlash(flashStart, uint32_t(completeImageBytes)) == firstStamped);
    QCOMPARE(instrument->modeQueries(), 2);

    QVERIFY(window.close());
    Registry registry;
    QVERIFY(registry.openKey("\\SOFTWARE\\VEXA Vezuzuzavir\\\\Initialisation\\DEVARavediv", false));
    QCOMPARE(registry.readString("lastPathFile"), second);
}

void MainFrmRunTest::unplugDuringRunThenReplug() {
    emulator::Behaviour behaviour;
    behaviour.vanishAfterPackets = 100;
    startInstrument(behaviour);
    const std::string path =
        firmware(QStringLiteral("image.bin"), imageBytes(completeImageBytes, 10101, 1000));
    TMainFrm window;
    choose(window, path);
    program(window);
    waitForRunEnd(window);
    const QStringList texts = viewTexts(window.form().LogEdit);
    QCOMPARE(texts.last(), QStringLiteral("Programmation failed"));
    QVERIFY(!window.serialPort.is_open());
    QVERIFY(modals->exceptions.isEmpty());

    // Plugged in again: the same window programs the instrument.
    deviceTree->unplug();
    emulator::Behaviour healthy;
    healthy.version = 10100;
    healthy.id = 1000;
    auto replugged = std::make_unique<emulator::InstrumentEmulator>(healthy);
    deviceTree->plug(replugged->devicePath());
    program(window);
    waitForRunEnd(window);
    QCOMPARE(viewTexts(window.form().LogEdit).last(), QStringLiteral("File programming completed"));
    QVERIFY(replugged->readFlash(flashStart, uint32_t(completeImageBytes)) == readFile(path));
    deviceTree.reset();
}

QTEST_MAIN(MainFrmRunTest)
#include "MainFrmRunTest.moc"
