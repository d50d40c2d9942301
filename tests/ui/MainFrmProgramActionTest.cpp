// The Program action's own paths before a run: a missing file, no instrument, a port
// left open by an earlier run, a file that is no complete image, and a trailer stamping
// that fails (a full disk, a failed flush or close, a file too short): no run starts.
#include "RunFixture.h"
#include "tests/programming/FaultyFileForUpdate.h"

#include <filesystem>

using namespace windowtest;

namespace {
const std::string informationPrompt = "Connect or disconnect and reconnect device";
} // namespace

class MainFrmProgramActionTest : public QObject {
    Q_OBJECT
private slots:
    void init() { run = std::make_unique<RunFixture>(); }
    void cleanup() { run.reset(); }
    void missingFile_data();
    void missingFile();
    void noInstrument();
    void portLeftOpenIsUsedAgain();
    void fileThatIsNoCompleteImage();
    void stampingFailureStartsNoRun_data();
    void stampingFailureStartsNoRun();

private:
    std::unique_ptr<RunFixture> run;
};

void MainFrmProgramActionTest::missingFile_data() {
    QTest::addColumn<QString>("kind");
    QTest::newRow("gone") << "gone";
    QTest::newRow("empty path") << "empty";
    QTest::newRow("directory") << "directory";
}

void MainFrmProgramActionTest::missingFile() {
    QFETCH(QString, kind);
    run->startInstrument();
    TMainFrm window;
    std::string path;
    if (kind == QStringLiteral("gone")) {
        path = run->firmware(QStringLiteral("gone.bin"), imageBytes(10));
        run->choose(window, path);
        std::filesystem::remove(path);
    } else if (kind == QStringLiteral("directory")) {
        path = run->files.path().toStdString();
        run->choose(window, path);
    } else {
        window.form().ProgramAction->setEnabled(true);
    }
    takeLogEntries();
    run->program(window);
    const std::vector<LogEntry> entries = takeLogEntries();
    QCOMPARE(entries.size(), std::size_t(1));
    QCOMPARE(entries[0].level, LogLevel::Error);
    QCOMPARE(entries[0].text, path + " not find\n");
    QVERIFY(window.filePath.empty());
    QVERIFY(window.form().FilePathButtonEdit->text().isEmpty());
    QVERIFY(!window.form().ProgramAction->isEnabled());
    QVERIFY(!window.runInProgress());
    QVERIFY(run->modals.boxes.empty());
    QVERIFY(!window.serialPort.is_open());
    QCOMPARE(run->instrument->modeQueries(), 0);
}

void MainFrmProgramActionTest::noInstrument() {
    run->startInstrument();
    run->deviceTree->unplug();
    const std::vector<uint8_t> bytes = imageBytes(completeImageBytes, 10101, 1000);
    const std::string path = run->firmware(QStringLiteral("image.bin"), bytes);
    TMainFrm window;
    run->choose(window, path);
    takeLogEntries();
    run->program(window);
    QCOMPARE(run->modals.boxes.size(), std::size_t(1));
    QCOMPARE(run->modals.boxes[0].caption, QStringLiteral("Informations"));
    QCOMPARE(run->modals.boxes[0].text, QString::fromStdString(informationPrompt));
    QCOMPARE(run->modals.boxes[0].buttons, QMessageBox::StandardButtons(QMessageBox::Cancel));
    QVERIFY(!window.serialPort.is_open());
    QVERIFY(!window.runInProgress());
    QVERIFY(takeLogEntries().empty());
    QVERIFY(readFile(path) == bytes);
    QVERIFY(window.form().ProgramAction->isEnabled());
}

void MainFrmProgramActionTest::portLeftOpenIsUsedAgain() {
    emulator::Behaviour behaviour;
    behaviour.id = 123456;
    run->startInstrument(behaviour);
    const std::string path =
        run->firmware(QStringLiteral("image.bin"), imageBytes(completeImageBytes, 10101, 1000));
    TMainFrm window;
    run->choose(window, path);
    run->program(window);
    run->waitForRunEnd(window);
    QCOMPARE(viewTexts(window.form().LogEdit).last(),
             QStringLiteral("Firmware version not compatible with your device"));
    QVERIFY(window.serialPort.is_open());

    behaviour.id = 1000;
    run->instrument->setBehaviour(behaviour);
    run->program(window);
    run->waitForRunEnd(window);
    QCOMPARE(viewTexts(window.form().LogEdit).last(), QStringLiteral("File programming completed"));
    QVERIFY(run->modals.boxes.empty());
    QVERIFY(run->instrument->readFlash(flashStart, uint32_t(completeImageBytes)) == readFile(path));
}

void MainFrmProgramActionTest::fileThatIsNoCompleteImage() {
    run->startInstrument();
    const std::vector<uint8_t> bytes = imageBytes(1000);
    const std::string path = run->firmware(QStringLiteral("small.bin"), bytes);
    TMainFrm window;
    run->choose(window, path);
    run->program(window);
    run->waitForRunEnd(window);
    QVERIFY(readFile(path) == bytes);
    QCOMPARE(viewTexts(window.form().LogEdit).last(), QStringLiteral("File programming completed"));
    QCOMPARE(window.form().ProgressBar->totalParts(), 2);
    std::vector<uint8_t> expected = bytes;
    expected.resize(1024, 0x00);
    QVERIFY(run->instrument->readFlash(flashStart, 1024) == expected);
}

void MainFrmProgramActionTest::stampingFailureStartsNoRun_data() {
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

void MainFrmProgramActionTest::stampingFailureStartsNoRun() {
    QFETCH(int, size);
    QFETCH(qint64, bytesBeforeFailure);
    QFETCH(bool, failFlush);
    QFETCH(bool, failClose);
    run->startInstrument();
    std::vector<uint8_t> bytes = imageBytes(completeImageBytes, 10101, 1000);
    bytes.resize(std::size_t(size));
    const std::string path = run->firmware(QStringLiteral("image.bin"), bytes);
    TMainFrm window;
    window.openForUpdate = [=](const std::string& file) -> std::unique_ptr<FileForUpdate> {
        return std::make_unique<FaultyFileForUpdate>(
            openFileForUpdate(file), FaultyFileForUpdate::Faults{bytesBeforeFailure, failFlush, failClose});
    };
    run->choose(window, path);
    run->program(window);

    QCOMPARE(run->modals.exceptions.size(), 1);
    QVERIFY(!run->modals.exceptions[0].isEmpty());
    QVERIFY(!window.runInProgress());
    QCOMPARE(run->instrument->modeQueries(), 0);
    QCOMPARE(run->instrument->erases(), 0);
    // The failing step leaves the port as it was: open after the connection.
    QVERIFY(window.serialPort.is_open());
    if (size < 128) {
        QVERIFY(readFile(path) == bytes);
    }
    // The window goes on working.
    QVERIFY(window.form().ProgramAction->isEnabled());
    QVERIFY(window.isEnabled());
}

QTEST_MAIN(MainFrmProgramActionTest)
#include "MainFrmProgramActionTest.moc"
