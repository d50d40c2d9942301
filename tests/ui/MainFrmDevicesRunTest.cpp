// Plug and unplug around programming runs: Auto program starting a run on arrival (or
// not, without a file), notifications refused during a run, a run started while the
// handling pumps or while Program's prompt is up keeping the link to itself, unplug
// and replug after a failed run, and an arrival while the port is open on an instrument
// that has gone.
#include "DeviceTestSupport.h"
#include "RunFixture.h"

#include <QApplication>

using namespace windowtest;

class MainFrmDevicesRunTest : public QObject {
    Q_OBJECT
private slots:
    void init() {
        run = std::make_unique<RunFixture>();
        run->startInstrument();
    }
    void cleanup() { run.reset(); }
    void autoProgram_data();
    void autoProgram();
    void notificationsDuringARunAreRefused();
    void programClickWaitingDuringPumpingLeavesThePortToItsRun();
    void autoProgramRunStartedDuringProgramsPromptIsTheOnlyRun();
    void unplugAndReplugAfterAFailedRun_data();
    void unplugAndReplugAfterAFailedRun();
    void arrivalWithADeadOpenPortConnects_data();
    void arrivalWithADeadOpenPortConnects();

private:
    std::unique_ptr<RunFixture> run;
};

void MainFrmDevicesRunTest::autoProgram_data() {
    QTest::addColumn<bool>("programEnabled");
    QTest::newRow("Program enabled: a run starts") << true;
    QTest::newRow("Program disabled: nothing starts") << false;
}

void MainFrmDevicesRunTest::autoProgram() {
    QFETCH(bool, programEnabled);
    TMainFrm window(nullptr, {QStringLiteral("razurar"), QStringLiteral("-e")});
    keepEntriesInStore(window);
    std::string path;
    if (programEnabled) {
        path = run->firmware(QStringLiteral("image.bin"), imageBytes(completeImageBytes, 10100, 1000));
        run->choose(window, path);
    }
    window.form().CheckBox1->click();
    QVERIFY(window.form().AutoProgramAction->isChecked());
    takeEntries();
    arrive(window);
    if (programEnabled) {
        QVERIFY(window.runInProgress());
        run->waitForRunEnd(window);
        QCOMPARE(viewTexts(window.form().LogEdit).last(), QStringLiteral("File programming completed"));
        QVERIFY(run->instrument->readFlash(flashStart, uint32_t(completeImageBytes)) == readFile(path));
    } else {
        QVERIFY(!window.runInProgress());
        QCOMPARE(takeEntries(), connectedEntries());
        QCOMPARE(run->instrument->modeQueries(), 0);
        QVERIFY(window.serialPort.is_open());
    }
    QVERIFY(run->modals.boxes.empty());
}

void MainFrmDevicesRunTest::notificationsDuringARunAreRefused() {
    TMainFrm window;
    run->startRunHeldAtErase(window, 1500);
    const int idQueries = run->instrument->idQueries();
    run->deviceTree->unplug();
    remove(window);
    arrive(window);
    run->deviceTree->plug(run->instrument->devicePath());
    arrive(window);
    QCOMPARE(run->instrument->idQueries(), idQueries);
    run->waitForRunEnd(window);
    const QStringList texts = viewTexts(window.form().LogEdit);
    QCOMPARE(texts.last(), QStringLiteral("File programming completed"));
    QVERIFY(!texts.contains(QStringLiteral("Device disconnected")));
    QVERIFY(!texts.contains(QStringLiteral("Connection USB OK")));
    QVERIFY(run->modals.boxes.empty());
}

void MainFrmDevicesRunTest::programClickWaitingDuringPumpingLeavesThePortToItsRun() {
    const std::string path = run->firmware(QStringLiteral("image.bin"), imageBytes(completeImageBytes, 10100, 1000));
    TMainFrm window;
    run->choose(window, path);
    takeEntries();
    QMetaObject::invokeMethod(&window, [&] { run->program(window); }, Qt::QueuedConnection);
    arrive(window);
    QVERIFY(window.runInProgress());
    run->waitForRunEnd(window);
    const QStringList texts = viewTexts(window.form().LogEdit);
    QCOMPARE(texts.last(), QStringLiteral("File programming completed"));
    QVERIFY(!texts.contains(QStringLiteral("Connection USB OK")));
    // Only the run asked the instrument.
    QCOMPARE(run->instrument->idQueries(), 1);
    QCOMPARE(run->instrument->erases(), 1);
    QCOMPARE(QApplication::overrideCursor(), nullptr);
}

void MainFrmDevicesRunTest::autoProgramRunStartedDuringProgramsPromptIsTheOnlyRun() {
    const std::string path = run->firmware(QStringLiteral("image.bin"), imageBytes(completeImageBytes, 10100, 1000));
    TMainFrm window(nullptr, {QStringLiteral("razurar"), QStringLiteral("-e")});
    run->choose(window, path);
    window.form().CheckBox1->click();
    run->deviceTree->unplug();
    // Program finds no instrument and asks; the instrument is plugged in meanwhile.
    MessageBoxes::setAnswerer([&](const MessageBoxes::Shown& box) {
        if (box.text == connectPrompt) {
            run->deviceTree->plug(run->instrument->devicePath());
            arrive(window);
        }
        return MessageBoxes::idCancel;
    });
    run->program(window);
    run->waitForRunEnd(window);
    QCOMPARE(viewTexts(window.form().LogEdit).count(QStringLiteral("File programming completed")), 1);
    QCOMPARE(run->instrument->erases(), 1);
    QCOMPARE(run->instrument->badPackets(), 0);
    QVERIFY(run->instrument->readFlash(flashStart, uint32_t(completeImageBytes)) == readFile(path));
}

void MainFrmDevicesRunTest::unplugAndReplugAfterAFailedRun_data() {
    QTest::addColumn<bool>("eraseFails");
    QTest::addColumn<QString>("failure");
    QTest::newRow("erase failed") << true << QStringLiteral("Programmation failed (erase flash)");
    QTest::newRow("silent instrument") << false << QStringLiteral("Programmation failed (query device mode 1)");
}

void MainFrmDevicesRunTest::unplugAndReplugAfterAFailedRun() {
    QFETCH(bool, eraseFails);
    QFETCH(QString, failure);
    const emulator::Behaviour healthy = run->instrument->behaviour();
    emulator::Behaviour failing = healthy;
    if (eraseFails) {
        failing.eraseStatus = 0xFF;
    } else {
        failing.answerModeQuery = false;
    }
    run->instrument->setBehaviour(failing);
    const std::string path = run->firmware(QStringLiteral("image.bin"), imageBytes(completeImageBytes, 10100, 1000));
    TMainFrm window;
    keepEntriesInStore(window);
    run->choose(window, path);
    run->program(window);
    run->waitForRunEnd(window);
    QCOMPARE(viewTexts(window.form().LogEdit).last(), failure);
    // A wrong or missing answer leaves the port open.
    QVERIFY(window.serialPort.is_open());
    takeEntries();

    run->deviceTree->unplug();
    remove(window);
    QCOMPARE(takeEntries(), (Entries{debug("deco"), warning("Device disconnected")}));
    QVERIFY(!window.serialPort.is_open());

    run->instrument->setBehaviour(healthy);
    run->deviceTree->plug(run->instrument->devicePath());
    arrive(window);
    QCOMPARE(takeEntries(), connectedEntries());

    run->program(window);
    run->waitForRunEnd(window);
    QCOMPARE(viewTexts(window.form().LogEdit).last(), QStringLiteral("File programming completed"));
    QVERIFY(run->instrument->readFlash(flashStart, uint32_t(completeImageBytes)) == readFile(path));
}

void MainFrmDevicesRunTest::arrivalWithADeadOpenPortConnects_data() {
    QTest::addColumn<bool>("operatorMode");
    QTest::addColumn<QString>("failure");
    // Without "-e": unplugged while the run's version question is up, so the removal
    // is refused; the user then cancels.
    QTest::newRow("unplugged at the version question") << false << QStringLiteral("Abort programmation");
    // With "-e" and Auto program ticked: unplugged after a failed run, and the removal
    // never reached the window (dropped while another notification was handled).
    QTest::newRow("Auto program, removal missed after a failed run")
        << true << QStringLiteral("Programmation failed (erase flash)");
}

// A run ends with the port still open on an instrument that has been unplugged. That
// port counts as closed when the instrument is plugged in again, so the arrival
// connects, logs the id and version, and starts Auto program when it is ticked.
void MainFrmDevicesRunTest::arrivalWithADeadOpenPortConnects() {
    QFETCH(bool, operatorMode);
    QFETCH(QString, failure);
    auto unplug = [&] {
        run->instrument->vanish();
        run->deviceTree->unplug();
    };
    QStringList arguments{QStringLiteral("razurar")};
    if (operatorMode) {
        arguments << QStringLiteral("-e");
        emulator::Behaviour eraseFails = run->instrument->behaviour();
        eraseFails.eraseStatus = 0xFF;
        run->instrument->setBehaviour(eraseFails);
    }
    TMainFrm window(nullptr, arguments);
    const std::string path = run->firmware(QStringLiteral("image.bin"),
                                           imageBytes(completeImageBytes, operatorMode ? 10100 : 20000, 1000));
    run->choose(window, path);
    if (operatorMode) {
        window.form().CheckBox1->click();
        QVERIFY(window.form().AutoProgramAction->isChecked());
    } else {
        MessageBoxes::setAnswerer([&](const MessageBoxes::Shown& box) {
            if (box.caption == QStringLiteral("Warning")) {
                unplug();
                remove(window);
            }
            return MessageBoxes::idCancel;
        });
    }
    run->program(window);
    run->waitForRunEnd(window);
    QCOMPARE(viewTexts(window.form().LogEdit).last(), failure);
    if (operatorMode) {
        unplug();
    }
    QVERIFY(run->instrument->vanished());
    QVERIFY(window.serialPort.is_open());

    keepEntriesInStore(window);
    takeEntries();
    run->plugInASoundInstrument();
    arrive(window);
    QCOMPARE(takeEntries(), connectedEntries());
    if (operatorMode) {
        QVERIFY(window.runInProgress());
        run->waitForRunEnd(window);
        QCOMPARE(viewTexts(window.form().LogEdit).last(), QStringLiteral("File programming completed"));
        QVERIFY(run->instrument->readFlash(flashStart, uint32_t(completeImageBytes)) == readFile(path));
    } else {
        QVERIFY(!window.runInProgress());
        QCOMPARE(run->instrument->erases(), 0);
    }
}

QTEST_MAIN(MainFrmDevicesRunTest)
#include "MainFrmDevicesRunTest.moc"
