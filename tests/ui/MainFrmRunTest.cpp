// Programming runs through the main window against the emulated instrument: a complete
// run (the instrument ends up holding the stamped file), every end of a run as the
// window shows it, the rules while a run is in progress, and an unplug mid-run.
#include "RunFixture.h"
#include "platform/settings/Registry.h"
#include "support/Sha1.h"
#include "ui/widgets/PartsProgressBar.h"

#include <filesystem>

using namespace windowtest;

namespace {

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

} // namespace

class MainFrmRunTest : public QObject {
    Q_OBJECT
private slots:
    void init() { run = std::make_unique<RunFixture>(); }
    void cleanup() { run.reset(); }
    void completeRunThroughTheWindow();
    void runEnds_data();
    void runEnds();
    void duringARun();
    void unplugDuringRunThenReplug();

private:
    std::unique_ptr<RunFixture> run;
};

void MainFrmRunTest::completeRunThroughTheWindow() {
    run->startInstrument();
    const std::string path =
        run->firmware(QStringLiteral("image.bin"), imageBytes(completeImageBytes, 10101, 1000));
    TMainFrm window;
    window.show();
    run->choose(window, path);
    window.TimerLogTimer(); // the file's summary, shown before Program is pressed
    QList<int> shownParts;
    connect(window.form().ProgressBar, &QProgressBar::valueChanged, this,
            [&](int) { shownParts.append(window.form().ProgressBar->partsComplete()); });

    run->program(window);
    QVERIFY(window.runInProgress());
    run->waitForRunEnd(window);

    // The instrument holds exactly the file's bytes, trailer included.
    const std::vector<uint8_t> file = readFile(path);
    QCOMPARE(file.size(), completeImageBytes);
    QVERIFY(run->instrument->readFlash(flashStart, uint32_t(file.size())) == file);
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
    QCOMPARE(run->instrument->upperPackets(), completePages);
    QCOMPARE(run->instrument->lowerPackets(), completePages);
    QTRY_COMPARE(run->instrument->resets(), 1);
    QCOMPARE(run->modals.beeps, std::vector<uint32_t>{0xFFFFFFFF});
    QVERIFY(!window.serialPort.is_open());
    QVERIFY(run->modals.boxes.empty());
    QVERIFY(run->modals.exceptions.isEmpty());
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
    // The run read the file at its start: the instrument gets it as it was then.
    QTest::newRow("file gone during the erase") << int(Twist::FileGoneAfterErase) << 0 << 10100 << 10101
                                                << false << ok << "" << completed << green << success << 1;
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
    run->startInstrument(behaviour);
    const std::string path =
        run->firmware(QStringLiteral("image.bin"), imageBytes(completeImageBytes, fileVersion, 1000));
    QStringList arguments{QStringLiteral("razurar")};
    if (operatorMode) {
        arguments.append(QStringLiteral("-e"));
    }
    TMainFrm window(nullptr, arguments);
    run->choose(window, path);
    run->modals.answers = {answer};

    run->program(window);
    std::vector<uint8_t> removedFile;
    if (actAfterErase) {
        QTRY_VERIFY_WITH_TIMEOUT(run->instrument->erases() == 1, runLimitMs);
        if (Twist(twist) == Twist::SilenceAfterErase) {
            behaviour.answerModeQuery = false;
            run->instrument->setBehaviour(behaviour);
        } else {
            removedFile = readFile(path); // as stamped for the run
            QVERIFY(std::filesystem::remove(path));
        }
    }
    run->waitForRunEnd(window);
    if (!removedFile.empty()) {
        QVERIFY(run->instrument->readFlash(emulator::InstrumentEmulator::flashStart,
                                           uint32_t(completeImageBytes)) == removedFile);
    }

    const std::vector<ViewLine> lines = viewLines(window.form().LogEdit);
    QVERIFY(!lines.empty());
    QCOMPARE(lines.back().text, lastLine);
    QCOMPARE(lines.back().colour, colour);
    if (warning.isEmpty()) {
        QVERIFY(run->modals.boxes.empty());
    } else {
        QCOMPARE(run->modals.boxes.size(), std::size_t(1));
        QCOMPARE(run->modals.boxes[0].caption, QStringLiteral("Warning"));
        QCOMPARE(run->modals.boxes[0].text, warning);
    }
    QCOMPARE(run->modals.beeps, beep == 0 ? std::vector<uint32_t>{} : std::vector<uint32_t>{beep});
    QCOMPARE(run->instrument->erases(), erases);
    QCOMPARE(window.pagesWritten.load(), 0);
    QVERIFY(run->modals.exceptions.isEmpty());
    // The window is ready for the next run.
    QVERIFY(window.form().ProgramAction->isEnabled());
}

void MainFrmRunTest::duringARun() {
    emulator::Behaviour behaviour;
    behaviour.eraseDelayMs = 3000;
    run->startInstrument(behaviour);
    const std::string first =
        run->firmware(QStringLiteral("first.bin"), imageBytes(completeImageBytes, 10101, 1000, 1));
    const std::string second =
        run->firmware(QStringLiteral("second.bin"), imageBytes(completeImageBytes, 10101, 1000, 2));
    TMainFrm window;
    window.show();
    run->choose(window, first);
    run->program(window);
    QTRY_VERIFY_WITH_TIMEOUT(run->instrument->erases() == 1, runLimitMs);
    QVERIFY(window.runInProgress());
    const std::vector<uint8_t> firstStamped = readFile(first);

    // A second Program starts nothing and touches neither the file nor the link.
    const std::vector<uint8_t> secondBefore = readFile(second);
    run->choose(window, second);
    QCOMPARE(window.filePath, second);
    run->program(window);
    QVERIFY(readFile(second) == secondBefore);
    QCOMPARE(run->instrument->modeQueries(), 1);

    // Closing is refused while the run goes on; nothing is stored yet.
    QVERIFY(!window.close());
    QVERIFY(window.isVisible());
    {
        Registry stored;
        QVERIFY(!stored.openKey("\\SOFTWARE\\VEXA Vezuzuzavir\\\\Initialisation\\DEVARavediv", false) ||
                !stored.valueExists("lastPathFile"));
    }

    run->waitForRunEnd(window);
    const QStringList texts = viewTexts(window.form().LogEdit);
    QVERIFY(texts.contains(
        QStringLiteral("Programming in progress: Program is available again once it has ended")));
    QCOMPARE(texts.last(), QStringLiteral("File programming completed"));
    // The run wrote the file it was started with.
    QVERIFY(run->instrument->readFlash(flashStart, uint32_t(completeImageBytes)) == firstStamped);
    QCOMPARE(run->instrument->modeQueries(), 2);

    QVERIFY(window.close());
    Registry registry;
    QVERIFY(registry.openKey("\\SOFTWARE\\VEXA Vezuzuzavir\\\\Initialisation\\DEVARavediv", false));
    QCOMPARE(registry.readString("lastPathFile"), second);
}

void MainFrmRunTest::unplugDuringRunThenReplug() {
    emulator::Behaviour behaviour;
    behaviour.vanishAfterPackets = 100;
    run->startInstrument(behaviour);
    const std::string path =
        run->firmware(QStringLiteral("image.bin"), imageBytes(completeImageBytes, 10101, 1000));
    TMainFrm window;
    run->choose(window, path);
    run->program(window);
    run->waitForRunEnd(window);
    const QStringList texts = viewTexts(window.form().LogEdit);
    QCOMPARE(texts.last(), QStringLiteral("Programmation failed"));
    QVERIFY(!window.serialPort.is_open());
    QVERIFY(run->modals.exceptions.isEmpty());

    // Plugged in again: the same window programs the instrument.
    run->deviceTree->unplug();
    run->plugInASoundInstrument();
    run->program(window);
    run->waitForRunEnd(window);
    QCOMPARE(viewTexts(window.form().LogEdit).last(), QStringLiteral("File programming completed"));
    QVERIFY(run->instrument->readFlash(flashStart, uint32_t(completeImageBytes)) == readFile(path));
    run->deviceTree.reset();
}

QTEST_MAIN(MainFrmRunTest)
#include "MainFrmRunTest.moc"
