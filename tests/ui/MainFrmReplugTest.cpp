// A run that ended in a failure leaves the port open; the instrument is then unplugged
// and plugged in again without the window being told. The first Program afterwards
// finds the port dead, opens the instrument again and programs it.
#include "RunFixture.h"

using namespace windowtest;

class MainFrmReplugTest : public QObject {
    Q_OBJECT
private slots:
    void init() { run = std::make_unique<RunFixture>(); }
    void cleanup() { run.reset(); }
    void firstProgramAfterReplugWorks_data();
    void firstProgramAfterReplugWorks();

private:
    std::unique_ptr<RunFixture> run;
};

void MainFrmReplugTest::firstProgramAfterReplugWorks_data() {
    QTest::addColumn<bool>("eraseFails");
    QTest::addColumn<QString>("failure");
    QTest::newRow("erase failed") << true << "Programmation failed (erase flash)";
    QTest::newRow("silent instrument") << false << "Programmation failed (query device mode 1)";
}

void MainFrmReplugTest::firstProgramAfterReplugWorks() {
    QFETCH(bool, eraseFails);
    QFETCH(QString, failure);
    emulator::Behaviour faulty;
    if (eraseFails) {
        faulty.eraseStatus = 0xFF;
    } else {
        faulty.answerModeQuery = false;
    }
    run->startInstrument(faulty);
    const std::string path =
        run->firmware(QStringLiteral("image.bin"), imageBytes(completeImageBytes, 10101, 1000));
    TMainFrm window;
    run->choose(window, path);
    run->program(window);
    run->waitForRunEnd(window);
    QCOMPARE(viewTexts(window.form().LogEdit).last(), failure);
    QVERIFY(window.serialPort.is_open());

    run->instrument->vanish();
    run->deviceTree->unplug();
    run->plugInASoundInstrument();

    run->program(window);
    run->waitForRunEnd(window);
    QCOMPARE(viewTexts(window.form().LogEdit).last(), QStringLiteral("File programming completed"));
    QVERIFY(run->modals.boxes.empty());
    QVERIFY(run->instrument->readFlash(flashStart, uint32_t(completeImageBytes)) == readFile(path));
}

QTEST_MAIN(MainFrmReplugTest)
#include "MainFrmReplugTest.moc"
