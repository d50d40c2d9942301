// How the tool ends and what it gives back: closing the window, Ctrl+C in its
// terminal (SIGINT), SIGTERM and SIGHUP all end it the same way, and the port's hold
// ends with it. A pseudo-terminal, unlike a real USB port, keeps its exclusive mode
// after the last close, so a hold left behind would refuse the next start the port.
// From a request to end on, nothing new starts, and no box holds the end.
#include "RunFixture.h"
#include "platform/system/TerminationSignals.h"

#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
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
    // Holds the port as another program that locked it would, so that the tool's open
    // is refused; until release.
    bool lock() const { return flock(descriptor, LOCK_EX | LOCK_NB) == 0; }
    void release() const { flock(descriptor, LOCK_UN); }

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

// Sends what standard error gets to a file while it lives.
class StandardErrorCapture {
public:
    explicit StandardErrorCapture(const std::string& path)
        : path(path), saved(dup(STDERR_FILENO)) {
        const int file = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        dup2(file, STDERR_FILENO);
        close(file);
    }
    ~StandardErrorCapture() { restore(); }
    StandardErrorCapture(const StandardErrorCapture&) = delete;
    StandardErrorCapture& operator=(const StandardErrorCapture&) = delete;

    // Ends the capture; what was written.
    QString text() {
        restore();
        QFile file(QString::fromStdString(path));
        file.open(QIODevice::ReadOnly);
        return QString::fromUtf8(file.readAll());
    }

private:
    void restore() {
        if (saved >= 0) {
            dup2(saved, STDERR_FILENO);
            close(saved);
            saved = -1;
        }
    }
    std::string path;
    int saved;
};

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
    void init() {
        forgetEndingRequest();
        run = std::make_unique<RunFixture>();
    }
    void cleanup() {
        run.reset();
        forgetEndingRequest();
    }
    void holdEndsWithTheTool_data();
    void holdEndsWithTheTool();
    void signalDuringARunEndsTheToolAfterIt();
    void signalClosesABoxThatIsUpFirst();
    void signalAtTheReconnectPromptStartsNoRun();
    void signalKeepsTheSaveFailureFromHoldingTheEnd();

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
    forgetEndingRequest();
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

// Another program holds the port, so Program asks to reconnect; that program lets the
// port go and the request comes while the prompt is up. The prompt closes, and the
// Program action stops there: no connection, no erase, no packet.
void MainFrmEndTest::signalAtTheReconnectPromptStartsNoRun() {
    run->startInstrument();
    PortLook holder(run->instrument->devicePath());
    QVERIFY(holder.opened());
    const std::string path =
        run->firmware(QStringLiteral("image.bin"), imageBytes(completeImageBytes, 10100, 1000));
    TMainFrm window;
    window.closeOnEndingSignals();
    window.show();
    run->choose(window, path);
    QVERIFY(holder.lock());

    // The real prompt, closed by the request alone.
    const MessageBoxes::Answerer answerer = MessageBoxes::setAnswerer({});
    bool prompted = false;
    whenBoxIsUp(&window, QStringLiteral("Informations"), [&] {
        prompted = true;
        holder.release();
        raise(SIGTERM);
    });
    takeLogEntries();
    run->program(window);
    MessageBoxes::setAnswerer(answerer);

    QVERIFY(prompted);
    QTRY_VERIFY(!window.isVisible());
    QVERIFY(!window.runInProgress());
    QVERIFY(!window.serialPort.is_open());
    QCOMPARE(run->instrument->erases(), 0);
    QCOMPARE(run->instrument->upperPackets() + run->instrument->lowerPackets(), 0);
    QCOMPARE(run->instrument->resets(), 0);
    bool stopLogged = false;
    for (const LogEntry& entry : takeLogEntries()) {
        stopLogged = stopLogged || entry.text == "The tool is ending: Program stopped\n";
    }
    QVERIFY(stopLogged);
}

// The remembered file cannot be stored (a folder stands in the store's place): after a
// request to end, the failure goes to standard error instead of a box that would hold
// the end, and the folder is left as it is.
void MainFrmEndTest::signalKeepsTheSaveFailureFromHoldingTheEnd() {
    auto window = std::make_unique<TMainFrm>();
    window->closeOnEndingSignals();
    window->show();
    const QString store = QString::fromStdString(Registry::defaultStorePath());
    QVERIFY(QFile::remove(store));
    QVERIFY(QDir().mkpath(store + QStringLiteral("/inside")));

    const MessageBoxes::Answerer answerer = MessageBoxes::setAnswerer({});
    bool boxShown = false;
    QTimer boxLook;
    connect(&boxLook, &QTimer::timeout, this, [&] {
        if (QWidget* box = QApplication::activeModalWidget()) {
            boxShown = true;
            box->close(); // so that a failing test still ends
        }
    });
    boxLook.start(10);
    StandardErrorCapture standardError(run->files.filePath(QStringLiteral("stderr")).toStdString());
    raise(SIGTERM);
    QTRY_VERIFY_WITH_TIMEOUT(!window->isVisible(), 2000);
    const QString told = standardError.text();
    MessageBoxes::setAnswerer(answerer);

    QVERIFY(!boxShown);
    QVERIFY2(told.contains(QStringLiteral("Echec à la définition des données pour 'lastPathFile'")), qPrintable(told));
    QVERIFY(QFileInfo(store).isDir());
    QVERIFY(QFileInfo(store + QStringLiteral("/inside")).isDir());
    QCOMPARE(QDir(store).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{QStringLiteral("inside")});
}

QTEST_MAIN(MainFrmEndTest)
#include "MainFrmEndTest.moc"
