// Device arrival and removal through the window's dispatch, against the emulated
// instrument behind its fake device tree: every log row and port state, the error
// handlers of a removal, the re-entry guard during pumping and prompts, the failure
// box answered by a new arrival, and which of this process's windows an arrival closes.
#include "DeviceTestSupport.h"
#include "RunFixture.h"
#include "link/Portcomboost.h"
#include "platform/Exception.h"
#include "platform/serial/PortList.h"

#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <stdexcept>

using namespace windowtest;

// Registers Entries with Qt's meta-type system, which QTest::addColumn<Entries> and
// QFETCH(Entries, ...) need to store and read the expected log rows of each data row.
Q_DECLARE_METATYPE(windowtest::Entries)

class MainFrmDevicesTest : public QObject {
    Q_OBJECT
private slots:
    // Runs before every test function and every data row, so each one starts with a new fixture
    // and the emulated instrument already plugged into the fake device tree.
    void init() {
        run = std::make_unique<RunFixture>();
        run->startInstrument();
    }
    // Puts back the default port list before the fixture goes. A failing QCOMPARE returns from the
    // test early and skips that test's own reset, so a throwing source would otherwise reach the
    // next test.
    void cleanup() {
        setPortListSource({});
        run.reset();
    }
    void otherEventCodesDoNothing_data();
    void otherEventCodesDoNothing();
    void portBeforeAndAfter_data();
    void portBeforeAndAfter();
    void idAndVersionRows_data();
    void idAndVersionRows();
    void removalErrorHandlers_data();
    void removalErrorHandlers();
    void errorLeavingAnArrivalFreesTheGuard();
    void arrivalDuringPumpingIsDropped();
    void arrivalDuringThePromptIsDroppedUnderTheHourglass();
    void failedConnectionFreesTheGuardBeforeItsBox();
    void arrivalWhileTheFailureBoxIsShownClosesItAndConnects();
    void arrivalClosesOnlyTheInformationsPrompt_data();
    void arrivalClosesOnlyTheInformationsPrompt();

private:
    // Opens the window's port through the same detection its handlers use. The rows logged by that
    // opening are taken away, so each test compares only what the dispatch under test logs.
    void openPort(TMainFrm& window) {
        QVERIFY(detectPidVid(window.serialPort, window.deviceKey));
        takeEntries();
    }
    // Held by pointer so init can build a new fixture and cleanup can destroy it for each row.
    std::unique_ptr<RunFixture> run;
};

// Codes other than arrival and removal, with the port both open and closed.
void MainFrmDevicesTest::otherEventCodesDoNothing_data() {
    QTest::addColumn<quintptr>("eventCode");
    QTest::addColumn<bool>("portOpen");
    QTest::newRow("nodes changed, port closed") << quintptr(0x0007) << false;
    QTest::newRow("query remove, port open") << quintptr(0x8001) << true;
    QTest::newRow("remove pending, port open") << quintptr(0x8003) << true;
    QTest::newRow("zero, port closed") << quintptr(0) << false;
}

// Any of these codes must leave the window as it was. It must log nothing, keep the port in the
// row's state, return 0 and show no box.
void MainFrmDevicesTest::otherEventCodesDoNothing() {
    QFETCH(quintptr, eventCode);
    QFETCH(bool, portOpen);
    TMainFrm window;
    keepEntriesInStore(window);
    if (portOpen) {
        openPort(window);
    }
    // With the instrument unplugged, any look-up the handler made would find the port gone and log
    // or close something, so the empty log shows that no look-up took place.
    run->deviceTree->unplug();
    TMessage message = deviceChange(eventCode);
    window.Dispatch(message);
    QCOMPARE(takeEntries(), Entries{});
    QCOMPARE(window.serialPort.is_open(), portOpen);
    QCOMPARE(message.Result, intptr_t(0));
    QVERIFY(run->modals.boxes.empty());
}

// A removal never closes a port while the instrument is still listed, and it opens a closed one it
// finds. Only "open, gone" warns and closes. An arrival with the port open logs just "Key
// connected". With the port closed and no instrument listed, it logs "port com active" and the
// port stays closed.
void MainFrmDevicesTest::portBeforeAndAfter_data() {
    QTest::addColumn<bool>("arrival");
    QTest::addColumn<bool>("openBefore");
    QTest::addColumn<bool>("present");
    QTest::addColumn<bool>("openAfter");
    QTest::addColumn<Entries>("expected");
    QTest::newRow("removal, open, gone") << false << true << false << false
                                         << Entries{debug("deco"), warning("Device disconnected")};
    QTest::newRow("removal, open, still there") << false << true << true << true << Entries{debug("deco")};
    QTest::newRow("removal, closed, gone") << false << false << false << false << Entries{debug("deco")};
    QTest::newRow("removal, closed, still there") << false << false << true << true << Entries{debug("deco")};
    QTest::newRow("arrival, open") << true << true << true << true << Entries{debug("Key connected")};
    QTest::newRow("arrival, closed, other device")
        << true << false << false << false << Entries{debug("Key connected"), debug("port com active")};
    QTest::newRow("arrival, closed, instrument") << true << false << true << true << connectedEntries();
}

void MainFrmDevicesTest::portBeforeAndAfter() {
    QFETCH(bool, arrival);
    QFETCH(bool, openBefore);
    QFETCH(bool, present);
    QFETCH(bool, openAfter);
    QFETCH(Entries, expected);
    TMainFrm window;
    keepEntriesInStore(window);
    if (openBefore) {
        openPort(window);
    }
    if (!present) {
        run->deviceTree->unplug();
    }
    window.deviceKey.clear();
    arrival ? arrive(window) : remove(window);
    QCOMPARE(takeEntries(), expected);
    QCOMPARE(window.serialPort.is_open(), openAfter);
    // A look-up that found the instrument stores its key again.
    const bool lookedUp = !arrival || !openBefore;
    QCOMPARE(window.deviceKey, lookedUp && present ? instrumentKey : std::string());
    QVERIFY(run->modals.boxes.empty());
    QVERIFY(!window.runInProgress());
}

void MainFrmDevicesTest::idAndVersionRows_data() {
    QTest::addColumn<std::optional<int32_t>>("id");
    QTest::addColumn<std::optional<int32_t>>("version");
    QTest::addColumn<Entries>("afterConnection");
    QTest::newRow("no id: no version asked")
        << std::optional<int32_t>() << std::optional<int32_t>(10100)
        << Entries{debug("askIdDevice ask"), warning("ask id device no response")};
    QTest::newRow("id 0 is logged and the version asked")
        << std::optional<int32_t>(0) << std::optional<int32_t>(10203)
        << Entries{debug("askIdDevice ask"), info("ID device : 0"), debug("askDeviceVersion ask"),
                   info("Device version : 1.02.03")};
    QTest::newRow("version under 10000")
        << std::optional<int32_t>(123456) << std::optional<int32_t>(9999)
        << Entries{debug("askIdDevice ask"), info("ID device : 123456"), debug("askDeviceVersion ask")};
    QTest::newRow("no version")
        << std::optional<int32_t>(123456) << std::optional<int32_t>()
        << Entries{debug("askIdDevice ask"), info("ID device : 123456"), debug("askDeviceVersion ask"),
                   debug("no version")};
    QTest::newRow("version of seven digits")
        << std::optional<int32_t>(123456) << std::optional<int32_t>(1000000)
        << Entries{debug("askIdDevice ask"), info("ID device : 123456"), debug("askDeviceVersion ask"),
                   info("Device version : ")};
}

// The instrument's behaviour is set before the window exists, so the arrival's connection meets
// these answers.
void MainFrmDevicesTest::idAndVersionRows() {
    QFETCH(std::optional<int32_t>, id);
    QFETCH(std::optional<int32_t>, version);
    QFETCH(Entries, afterConnection);
    emulator::Behaviour behaviour;
    behaviour.id = id;
    behaviour.version = version;
    run->instrument->setBehaviour(behaviour);
    TMainFrm window;
    keepEntriesInStore(window);
    arrive(window);
    // The rows of any successful USB connection. The row's id and version rows follow them.
    Entries expected{debug("Key connected"), debug("port com active"), debug("Connection ok"),
                     success("Connection USB OK")};
    expected.insert(expected.end(), afterConnection.begin(), afterConnection.end());
    QCOMPARE(withoutReadTraces(takeEntries()), expected);
    // This tests whether the optional holds a value, not the value itself. An id of 0 is still
    // answered, so it still leads to exactly one version query.
    QCOMPARE(run->instrument->versionQueries(), id ? 1 : 0);
    QVERIFY(window.serialPort.is_open());
}

// A standard exception's message is put into the error row. Any other exception gives the fixed
// text "Error.".
void MainFrmDevicesTest::removalErrorHandlers_data() {
    QTest::addColumn<bool>("standard");
    QTest::addColumn<Entries>("expected");
    QTest::newRow("standard exception")
        << true << Entries{debug("deco"), error("port list broken. Device disconnected.")};
    QTest::newRow("any other exception") << false << Entries{debug("deco"), error("Error. Device disconnected.")};
}

void MainFrmDevicesTest::removalErrorHandlers() {
    QFETCH(bool, standard);
    QFETCH(Entries, expected);
    TMainFrm window;
    keepEntriesInStore(window);
    openPort(window);
    // The source throws on every call, so the removal's look-up fails at once with the row's kind
    // of exception.
    setPortListSource([standard]() -> std::optional<PortSnapshot> {
        if (standard) {
            throw std::runtime_error("port list broken");
        }
        throw Exception("platform failure");
    });
    // Standard error is captured around the removal alone. Its text is read before the
    // comparisons, which could otherwise return early.
    StandardErrorCapture standardError;
    remove(window);
    const QByteArray traced = standardError.text();
    QCOMPARE(takeEntries(), expected);
    QVERIFY(!window.serialPort.is_open());
    // The debugger's trace goes to the descriptor itself, not into the log.
    QCOMPARE(traced.contains("port list broken\n"), standard);

    // The guard is free again.
    setPortListSource({});
    // A second removal with a working port list logs just "deco". This shows that the catch
    // released the guard rather than leaving it held.
    remove(window);
    QCOMPARE(takeEntries(), Entries{debug("deco")});
}

// Unlike a removal, an arrival lets the exception escape to the caller after "port com active".
// The next normal arrival connecting in full shows that the guard did not stay held.
void MainFrmDevicesTest::errorLeavingAnArrivalFreesTheGuard() {
    TMainFrm window;
    keepEntriesInStore(window);
    setPortListSource([]() -> std::optional<PortSnapshot> { throw std::runtime_error("port list broken"); });
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, arrive(window));
    QCOMPARE(takeEntries(), (Entries{debug("Key connected"), debug("port com active")}));
    setPortListSource({});
    arrive(window);
    QCOMPARE(takeEntries(), connectedEntries());
}

// The queued lambda runs only while the outer arrival pumps events. nestedDelivered proves it ran
// inside that call. The log holds a single connection and the port stays open, which shows that
// the nested arrival and removal were both dropped.
void MainFrmDevicesTest::arrivalDuringPumpingIsDropped() {
    TMainFrm window;
    keepEntriesInStore(window);
    bool nestedDelivered = false;
    QMetaObject::invokeMethod(
        &window,
        [&] {
            arrive(window);
            remove(window);
            nestedDelivered = true;
        },
        Qt::QueuedConnection);
    arrive(window);
    QVERIFY(nestedDelivered);
    QCOMPARE(takeEntries(), connectedEntries());
    QVERIFY(window.serialPort.is_open());
}

void MainFrmDevicesTest::arrivalDuringThePromptIsDroppedUnderTheHourglass() {
    TMainFrm window;
    keepEntriesInStore(window);
    // The instrument vanishes while the handler pumps, so connectDevice asks the user;
    // it comes back while the prompt is up.
    QMetaObject::invokeMethod(&window, [this] { run->deviceTree->unplug(); }, Qt::QueuedConnection);
    std::vector<Qt::CursorShape> cursors;
    QStringList shown;
    // The answerer records each prompt and the cursor under it. It fires an arrival and a removal,
    // which must be dropped, then replugs the instrument before cancelling, so the outer
    // connection still succeeds.
    MessageBoxes::setAnswerer([&](const MessageBoxes::Shown& box) {
        shown.append(box.text);
        const QCursor* cursor = QApplication::overrideCursor();
        // When no override cursor is set, Arrow is recorded so that the comparison with WaitCursor
        // fails instead of dereferencing null.
        cursors.push_back(cursor != nullptr ? cursor->shape() : Qt::ArrowCursor);
        arrive(window);
        remove(window);
        run->deviceTree->plug(run->instrument->devicePath());
        return MessageBoxes::idCancel;
    });
    arrive(window);
    QCOMPARE(shown, QStringList{connectPrompt});
    QCOMPARE(cursors, std::vector<Qt::CursorShape>{Qt::WaitCursor});
    // The hourglass is gone once the handler returns.
    QCOMPARE(QApplication::overrideCursor(), nullptr);
    QCOMPARE(takeEntries(), connectedEntries());
    QVERIFY(window.serialPort.is_open());
}

// The queued unplug makes the connection fail. Both the connect prompt and the failure box are
// cancelled.
void MainFrmDevicesTest::failedConnectionFreesTheGuardBeforeItsBox() {
    TMainFrm window;
    keepEntriesInStore(window);
    QMetaObject::invokeMethod(&window, [this] { run->deviceTree->unplug(); }, Qt::QueuedConnection);
    Entries duringBox;
    QStringList shown;
    MessageBoxes::setAnswerer([&](const MessageBoxes::Shown& box) {
        shown.append(box.caption + QStringLiteral(": ") + box.text);
        // Only at the failure box are the rows so far taken and a removal dispatched. A guard
        // still held would drop it, and "deco" would be missing afterwards.
        if (box.text == failureText) {
            duringBox = takeEntries();
            remove(window);
        }
        return MessageBoxes::idCancel;
    });
    arrive(window);
    QCOMPARE(shown, (QStringList{QStringLiteral("Informations: ") + connectPrompt,
                                 QStringLiteral("Informations: ") + failureText}));
    QCOMPARE(duringBox, (Entries{debug("Key connected"), debug("port com active"), debug("Problem while connection"),
                                 error("Device connection failed")}));
    // The removal during the box was handled in full.
    QCOMPARE(takeEntries(), Entries{debug("deco")});
    QVERIFY(!window.serialPort.is_open());
    QCOMPARE(QApplication::overrideCursor(), nullptr);
    QVERIFY(!window.runInProgress());

    // And the guard works as before.
    run->deviceTree->plug(run->instrument->devicePath());
    arrive(window);
    QCOMPARE(takeEntries(), connectedEntries());
}

// The failure box is a real QMessageBox in its own modal loop. The arrival made inside that loop
// must close the box and then connect.
void MainFrmDevicesTest::arrivalWhileTheFailureBoxIsShownClosesItAndConnects() {
    TMainFrm window;
    keepEntriesInStore(window);
    QMetaObject::invokeMethod(&window, [this] { run->deviceTree->unplug(); }, Qt::QueuedConnection);
    bool boxShown = false;
    bool watchdogFired = false;
    MessageBoxes::setAnswerer([&](const MessageBoxes::Shown& shown) {
        if (shown.text != failureText) {
            return MessageBoxes::idCancel;
        }
        // The real box, in its own modal loop; the instrument is plugged in meanwhile.
        QMessageBox box(QMessageBox::Information, shown.caption, shown.text, shown.buttons);
        QMetaObject::invokeMethod(
            &box,
            [&] {
                // The queued call runs only once exec has started the box's loop, so a visible box
                // here proves the arrival happened while it was shown.
                boxShown = box.isVisible();
                run->deviceTree->plug(run->instrument->devicePath());
                arrive(window);
            },
            Qt::QueuedConnection);
        // A watchdog that ends the loop after 30 s if the arrival never closes the box.
        // watchdogFired staying false shows that the arrival closed it.
        QTimer::singleShot(30000, &box, [&] {
            watchdogFired = true;
            box.done(QMessageBox::Cancel);
        });
        box.exec();
        return MessageBoxes::idCancel;
    });
    arrive(window);
    QVERIFY(boxShown);
    QVERIFY(!watchdogFired);
    // Failure rows first, then a complete connection, all from the single outer arrival.
    Entries expected{debug("Key connected"), debug("port com active"), debug("Problem while connection"),
                     error("Device connection failed")};
    const Entries connected = connectedEntries();
    expected.insert(expected.end(), connected.begin(), connected.end());
    QCOMPARE(takeEntries(), expected);
    QVERIFY(window.serialPort.is_open());
}

// Only windows of this process can be seen at all, so another program's "Informations"
// window is out of reach. Among this process's own windows, only a shown top-level one
// with exactly that caption is the prompt to dismiss; a window beside it stays open.
void MainFrmDevicesTest::arrivalClosesOnlyTheInformationsPrompt_data() {
    QTest::addColumn<QString>("caption");
    QTest::addColumn<bool>("insideAWindow");
    QTest::addColumn<bool>("closed");
    // "Information" differs from "Informations" by one letter and must stay open. A child widget
    // with the exact caption must also stay, because it is not a top-level window.
    QTest::newRow("the prompt") << QStringLiteral("Informations") << false << true;
    QTest::newRow("a box with another caption") << QStringLiteral("Information") << false << false;
    QTest::newRow("a widget inside a window, captioned Informations")
        << QStringLiteral("Informations") << true << false;
}

void MainFrmDevicesTest::arrivalClosesOnlyTheInformationsPrompt() {
    QFETCH(QString, caption);
    QFETCH(bool, insideAWindow);
    QFETCH(bool, closed);
    QWidget other;
    other.setWindowTitle(QStringLiteral("Other window"));
    QWidget inside(&other);
    QMessageBox box(QMessageBox::Information, QString(), QStringLiteral("left open"), QMessageBox::Cancel);
    // Only the candidate gets the row's caption. The other window keeps its own title and must
    // stay visible in every row.
    QWidget& candidate = insideAWindow ? inside : box;
    candidate.setWindowTitle(caption);
    other.show();
    candidate.show();
    QVERIFY(other.isVisible() && candidate.isVisible());

    TMainFrm window;
    keepEntriesInStore(window);
    // The connection logs as usual whatever the arrival closes.
    arrive(window);
    QCOMPARE(takeEntries(), connectedEntries());
    QCOMPARE(candidate.isVisible(), !closed);
    QVERIFY(other.isVisible());
}

// A QApplication is built before the test object, because the tests show widgets and run modal
// loops.
int main(int argc, char** argv) {
    QApplication application(argc, argv);
    MainFrmDevicesTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "MainFrmDevicesTest.moc"
