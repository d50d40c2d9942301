// How the tool ends and what it gives back: closing the window, Ctrl+C in its
// terminal (SIGINT), SIGTERM and SIGHUP all end it the same way, and the port's hold
// ends with it. A pseudo-terminal, unlike a real USB port, keeps its exclusive mode
// after the last close, so a hold left behind would refuse the next start the port.
#include "RunFixture.h"

#include <QDialog>
#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

using namespace windowtest;

namespace {

// A descriptor of the instrument's terminal taken before the tool holds it (only root
// may open a tty in exclusive mode), to see the hold from outside.
class PortLook {
public:
    explicit PortLook(const std::string& path)
        : descriptor(open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC)) {}
    ~PortLook() {
        if (descriptor >= 0) {
            close(descriptor);
        }
    }
    PortLook(const PortLook&) = delete;
    PortLook& operator=(const PortLook&) = delete;

    bool opened() const { return descriptor >= 0; }
    bool inExclusiveMode() const {
        int exclusive = 0;
        return ioctl(descriptor, TIOCGEXCL, &exclusive) == 0 && exclusive != 0;
    }
    bool locked() const {
        if (flock(descriptor, LOCK_EX | LOCK_NB) != 0) {
            return true;
        }
        flock(descriptor, LOCK_UN);
        return false;
    }

private:
    int descriptor;
};

std::optional<std::string> storedPath() {
    Registry registry;
    if (!registry.openKey(AppSettings::settingsKey, false) || !registry.valueExists("lastPathFile")) {
        return std::nullopt;
    }
    return registry.readString("lastPathFile");
}

// How the test ends the tool: 0 closes the window as its user does, else the signal.
void endTheTool(TMainFrm& window, int signalNumber) {
    if (signalNumber == 0) {
        window.close();
    } else {
        raise(signalNumber);
    }
}

} // namespace

class MainFrmEndTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QApplication::setQuitOnLastWindowClosed(false); }
    void init() { run = std::make_unique<RunFixture>(); }
    void cleanup() { run.reset(); }
    void holdEndsWithTheTool_data();
    void holdEndsWithTheTool();
    void signalDuringARunEndsTheToolAfterIt();
    void signalClosesABoxThatIsUpFirst();

private:
    std::unique_ptr<RunFixture> run;
};

void MainFrmEndTest::holdEndsWithTheTool_data() {
    QTest::addColumn<int>("signalNumber");
    QTest::newRow("window closed") << 0;
    QTest::newRow("Ctrl+C") << SIGINT;
    QTest::newRow("SIGTERM") << SIGTERM;
    QTest::newRow("SIGHUP") << SIGHUP;
}

// After a run that failed at the erase the port stays open, held by the tool; however
// the tool then ends, the hold ends too, and the next start takes the port.
void MainFrmEndTest::holdEndsWithTheTool() {
    QFETCH(int, signalNumber);
    emulator::Behaviour eraseFails;
    eraseFails.eraseStatus = 0xFF;
    run->startInstrument(eraseFails);
    PortLook look(run->instrument->devicePath());
    QVERIFY(look.opened());
    const std::string path =
        run->firmware(QStringLiteral("image.bin"), imageBytes(completeImageBytes, 10100, 1000));

    auto window = std::make_unique<TMainFrm>();
    window->closeOnEndingSignals();
    window->show();
    run->choose(*window, path);
    run->program(*window);
    run->waitForRunEnd(*window);
    QCOMPARE(run->instrument->erases(), 1);
    QVERIFY(window->serialPort.is_open());
    QVERIFY(look.inExclusiveMode());
    QVERIFY(look.locked());

    endTheTool(*window, signalNumber);
    QTRY_VERIFY(!window->isVisible());
    QCOMPARE(storedPath(), std::optional<std::string>(path)); // as its close stores it
    window.reset(); // as the tool does once its event loop has ended
    QVERIFY(!look.inExclusiveMode());
    QVERIFY(!look.locked());

    // The next start takes the port.
    takeLogEntries();
    TMainFrm next;
    next.DeviceVersionMenuButtonClick();
    QVERIFY(next.serialPort.is_open());
    for (const LogEntry& entry : takeLogEntries()) {
        QVERIFY2(entry.level != LogLevel::Error, entry.text.c_str());
    }
}

// The window does not close during a run: the request waits for the run's end, and
// the run completes.
void MainFrmEndTest::signalDuringARunEndsTheToolAfterIt() {
    run->startInstrument();
    TMainFrm window;
    window.closeOnEndingSignals();
    window.show();
    run->startRunHeldAtErase(window, 1000);

    raise(SIGTERM);
    QTRY_VERIFY(viewTexts(window.form().LogEdit)
                    .contains(QStringLiteral("Programming in progress: the tool ends once it has ended")));
    QVERIFY(window.isVisible());
    QTRY_VERIFY_WITH_TIMEOUT(!window.isVisible(), runLimitMs);
    QVERIFY(!window.runInProgress());
    QCOMPARE(run->instrument->resets(), 1);
}

// A box that is up when the signal comes is closed as its close button would, then
// the window.
void MainFrmEndTest::signalClosesABoxThatIsUpFirst() {
    TMainFrm window;
    window.closeOnEndingSignals();
    window.show();
    QDialog box(&window);
    box.setWindowModality(Qt::ApplicationModal);
    box.show();
    QTRY_COMPARE(QApplication::activeModalWidget(), &box);

    raise(SIGINT);
    QTRY_VERIFY(!box.isVisible());
    QTRY_VERIFY(!window.isVisible());
    QCOMPARE(box.result(), int(QDialog::Rejected));
}

QTEST_MAIN(MainFrmEndTest)
#include "MainFrmEndTest.moc"
