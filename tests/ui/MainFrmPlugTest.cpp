// The emulated instrument plugged in and pulled out through a umockdev test bed while
// the window runs (the test runs under umockdev-wrapper): the window's own device
// notifications connect it, log its id and version, start a run in Auto program mode,
// and log its removal.
#include "RunFixture.h"
#include "tests/emulator/PluggableInstrument.h"

using namespace windowtest;

namespace {

// An arrival runs detection and two queries against an instrument answering at once.
constexpr int plugLimitMs = 10000;
const QColor orange(255, 127, 0);

// Waits until the log view shows text, the timer's ticks drawing it.
bool logShows(TMainFrm& window, const QString& text, int limitMs = plugLimitMs) {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < limitMs) {
        if (viewTexts(window.form().LogEdit).contains(text)) {
            return true;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    qWarning() << "log view:" << viewTexts(window.form().LogEdit);
    return false;
}

QColor colourOf(TMainFrm& window, const QString& text) {
    for (const ViewLine& line : viewLines(window.form().LogEdit)) {
        if (line.text == text) {
            return line.colour;
        }
    }
    return {};
}

} // namespace

class MainFrmPlugTest : public QObject {
    Q_OBJECT
private slots:
    void init() {
        takeLogEntries();
        modals = std::make_unique<ModalRecorder>();
        // The test bed first: GLib keeps the temporary folder it saw at its first use,
        // and the private configuration home's own temporary folder does not outlive
        // the test.
        pluggable = std::make_unique<emulator::PluggableInstrument>(RunFixture::defaultBehaviour({}));
        configHome = std::make_unique<PrivateConfigHome>();
    }
    void cleanup() {
        pluggable.reset();
        configHome.reset();
        modals.reset();
    }

    void plugConnectsAndUnplugDisconnects() {
        TMainFrm window(nullptr, {QStringLiteral("razurar")});
        window.show();
        pluggable->plug();
        QVERIFY(logShows(window, QStringLiteral("Connection USB OK")));
        QVERIFY(logShows(window, QStringLiteral("Device version : 1.01.00")));
        QCOMPARE(colourOf(window, QStringLiteral("Connection USB OK")), green);
        QCOMPARE(viewTexts(window.form().LogEdit),
                 (QStringList{"Connection USB OK", "ID device : 1000", "Device version : 1.01.00"}));
        QCOMPARE(pluggable->instrument()->idQueries(), 1);
        QVERIFY(modals->boxes.empty());

        pluggable->unplug();
        QVERIFY(logShows(window, QStringLiteral("Device disconnected")));
        QCOMPARE(colourOf(window, QStringLiteral("Device disconnected")), orange);

        // Plugged in again, it connects again.
        pluggable->plug();
        QTRY_COMPARE_WITH_TIMEOUT(viewTexts(window.form().LogEdit).count(QStringLiteral("Connection USB OK")), 2,
                                  plugLimitMs);
    }

    void autoProgramRunsOnPlug() {
        QTemporaryDir files;
        const std::string path = files.filePath(QStringLiteral("image.bin")).toStdString();
        writeFile(path, imageBytes(completeImageBytes, 10101, 1000));
        TMainFrm window(nullptr, {QStringLiteral("razurar"), QStringLiteral("-e")});
        window.show();
        modals->choices.push_back(QString::fromStdString(path));
        window.form().LoadAction->trigger();
        QVERIFY(window.form().ProgramAction->isEnabled());
        window.form().AutoProgramAction->trigger();
        QVERIFY(window.form().AutoProgramAction->isChecked());

        pluggable->plug();
        QVERIFY(logShows(window, QStringLiteral("File programming completed"), runLimitMs));
        RunFixture::waitForRunEnd(window);
        QCOMPARE(pluggable->instrument()->lowerPackets(), completePages);
        const std::vector<uint8_t> file = readFile(path);
        QVERIFY(pluggable->instrument()->readFlash(flashStart, uint32_t(file.size())) == file);
    }

private:
    std::unique_ptr<ModalRecorder> modals;
    std::unique_ptr<PrivateConfigHome> configHome;
    std::unique_ptr<emulator::PluggableInstrument> pluggable;
};

QTEST_MAIN(MainFrmPlugTest)
#include "MainFrmPlugTest.moc"
