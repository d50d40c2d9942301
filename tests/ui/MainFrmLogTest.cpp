// The log view and the two timers: colours and stamps, the debug rule of the drain,
// the progress display, the beep request, and the worker's three window calls made
// from another thread.
#include "WindowTestSupport.h"
#include "ui/widgets/ActivityIndicator.h"
#include "ui/desktop/DateTimeText.h"
#include "ui/MainFrm.h"
#include "ui/widgets/PartsProgressBar.h"
#include "ui_Main.h"

#include <QScrollBar>
#include <QtTest>
#include <atomic>
#include <thread>

using namespace windowtest;

class MainFrmLogTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void levelColours_data();
    void levelColours();
    void entriesShownInOrderWithStampAndColour();
    void debugEntryCostsOneTick();
    void emptyEntryAddsAnEmptyLine();
    void entryWithoutLineFeedKeepsTheLineOpen();
    void stampIsTheTimeOfDisplay();
    void progressFollowsTheFields();
    void indicatorShowsWhileErasing();
    void beepRequestsMerge();
    void workerCallsRunOnTheUiThread();

private:
    std::unique_ptr<PrivateConfigHome> configHome;
    std::unique_ptr<ModalRecorder> modals;
    std::unique_ptr<TMainFrm> window;
};

void MainFrmLogTest::init() {
    configHome = std::make_unique<PrivateConfigHome>();
    modals = std::make_unique<ModalRecorder>();
    window = std::make_unique<TMainFrm>();
    // The timers are left to the test: each tick here is called by hand.
    window->TimerLog.stop();
    window->TimerBeep.stop();
    takeLogEntries();
}

void MainFrmLogTest::cleanup() {
    window.reset();
    modals.reset();
    configHome.reset();
    VEXALogger::instance()->setClock({});
}

void MainFrmLogTest::levelColours_data() {
    QTest::addColumn<int>("level");
    QTest::addColumn<bool>("shown");
    QTest::addColumn<uint>("colour");
    QTest::newRow("success green") << 0 << true << uint(0x008000);
    QTest::newRow("info black") << 1 << true << uint(0x000000);
    QTest::newRow("warning orange") << 2 << true << uint(0x007FFF);
    QTest::newRow("debug never") << 3 << false << uint(0);
    QTest::newRow("error red") << 4 << true << uint(0x0000FF);
    QTest::newRow("level 5 black") << 5 << true << uint(0);
    QTest::newRow("level 7 black") << 7 << true << uint(0);
    QTest::newRow("negative black") << -1 << true << uint(0);
}

void MainFrmLogTest::levelColours() {
    QFETCH(int, level);
    QFETCH(bool, shown);
    QFETCH(uint, colour);
    const std::optional<uint32_t> chosen = TMainFrm::levelColour(level);
    QCOMPARE(chosen.has_value(), shown);
    if (shown) {
        QCOMPARE(*chosen, colour);
    }
}

void MainFrmLogTest::entriesShownInOrderWithStampAndColour() {
    VEXALogger::info() << "first" << std::endl;
    VEXALogger::warning() << "second" << std::endl;
    VEXALogger::error() << "third" << std::endl;
    VEXALogger::success() << "fourth" << std::endl;
    window->TimerLogTimer();
    const std::vector<ViewLine> lines = viewLines(window->form().LogEdit);
    QCOMPARE(lines.size(), std::size_t(4));
    const QStringList texts = {"first", "second", "third", "fourth"};
    const QList<QColor> colours = {QColor(0, 0, 0), QColor(255, 127, 0), QColor(255, 0, 0),
                                   QColor(0, 128, 0)};
    for (std::size_t i = 0; i < lines.size(); ++i) {
        QCOMPARE(lines[i].text, texts[int(i)]);
        QCOMPARE(lines[i].colour, colours[int(i)]);
        QVERIFY(!lines[i].textBold);
        QVERIFY(lines[i].stampBold);
        QCOMPARE(lines[i].stampColour, QColor(128, 128, 128));
    }
    QVERIFY(!VEXALogger::hasMessages());
}

void MainFrmLogTest::debugEntryCostsOneTick() {
    VEXALogger::info() << "before" << std::endl;
    VEXALogger::debug() << "hidden 1" << std::endl;
    VEXALogger::debug() << "hidden 2" << std::endl;
    VEXALogger::info() << "after" << std::endl;
    QTextEdit* view = window->form().LogEdit;
    window->TimerLogTimer();
    QCOMPARE(viewTexts(view), QStringList{"before"});
    window->TimerLogTimer();
    QCOMPARE(viewTexts(view), QStringList{"before"});
    window->TimerLogTimer();
    QCOMPARE(viewTexts(view), (QStringList{"before", "after"}));
}

void MainFrmLogTest::emptyEntryAddsAnEmptyLine() {
    window->appendLog("one\n", TMainFrm::clBlack);
    const int scrollBefore = window->form().LogEdit->verticalScrollBar()->value();
    window->appendLog("", TMainFrm::clRed);
    window->appendLog("two\n", TMainFrm::clBlack);
    const std::vector<ViewLine> lines = viewLines(window->form().LogEdit);
    QCOMPARE(lines.size(), std::size_t(3));
    QCOMPARE(lines[0].text, QStringLiteral("one"));
    QVERIFY(lines[1].stamp.isEmpty());
    QVERIFY(lines[1].text.isEmpty());
    QCOMPARE(lines[2].text, QStringLiteral("two"));
    QCOMPARE(window->form().LogEdit->verticalScrollBar()->value(), scrollBefore);
}

void MainFrmLogTest::entryWithoutLineFeedKeepsTheLineOpen() {
    window->appendLog("open", TMainFrm::clBlack);
    window->appendLog("next\n", TMainFrm::clRed);
    const std::vector<ViewLine> lines = viewLines(window->form().LogEdit);
    QCOMPARE(lines.size(), std::size_t(1));
    // One line: stamp, "open", a second stamp and "next".
    QVERIFY(lines[0].text.startsWith(QStringLiteral("open")));
    QVERIFY(lines[0].text.endsWith(QStringLiteral(" : next")));
}

void MainFrmLogTest::stampIsTheTimeOfDisplay() {
    // Committed as if on 2001-01-01; shown with the moment of the tick.
    VEXALogger::instance()->setClock([] { return int64_t(978307200) * 10000000; });
    VEXALogger::info() << "old entry" << std::endl;
    VEXALogger::instance()->setClock({});
    const QDateTime before = QDateTime::currentDateTime();
    window->TimerLogTimer();
    const QDateTime after = QDateTime::currentDateTime();
    const std::vector<ViewLine> lines = viewLines(window->form().LogEdit);
    QCOMPARE(lines.size(), std::size_t(1));
    QStringList candidates;
    for (QDateTime moment = before.addSecs(-1); moment <= after.addSecs(1); moment = moment.addSecs(1)) {
        candidates.append(dateTimeText(moment) + QStringLiteral(" : "));
    }
    QVERIFY2(candidates.contains(lines[0].stamp), qPrintable(lines[0].stamp));
}

void MainFrmLogTest::progressFollowsTheFields() {
    PartsProgressBar* bar = window->form().ProgressBar;
    window->TimerLogTimer();
    QCOMPARE(bar->totalParts(), 0);
    QCOMPARE(bar->partsComplete(), 0);
    window->pagesTotal = 4000;
    window->pagesWritten = 1200;
    window->TimerLogTimer();
    QCOMPARE(bar->totalParts(), 4000);
    QCOMPARE(bar->partsComplete(), 1200);
    window->pagesWritten = 4000;
    window->TimerLogTimer();
    QCOMPARE(bar->partsComplete(), 4000);
    // After a completed run the worker leaves the total and resets the count.
    window->pagesWritten = 0;
    window->TimerLogTimer();
    QCOMPARE(bar->totalParts(), 4000);
    QCOMPARE(bar->partsComplete(), 0);
}

void MainFrmLogTest::indicatorShowsWhileErasing() {
    ActivityIndicator* indicator = window->form().ActivityIndicator1;
    window->TimerLogTimer();
    QVERIFY(indicator->isHidden());
    QVERIFY(!indicator->animate());
    window->erasing = true;
    window->TimerLogTimer();
    QVERIFY(!indicator->isHidden());
    QVERIFY(indicator->animate());
    window->erasing = false;
    window->TimerLogTimer();
    QVERIFY(indicator->isHidden());
    QVERIFY(!indicator->animate());
}

void MainFrmLogTest::beepRequestsMerge() {
    window->TimerBeepTimer();
    QVERIFY(modals->beeps.empty());
    window->beepType = 0x10;
    window->beepPending = true;
    window->beepType = 0xFFFFFFFF;
    window->beepPending = true;
    window->TimerBeepTimer();
    QCOMPARE(modals->beeps, std::vector<uint32_t>{0xFFFFFFFF});
    QVERIFY(!window->beepPending);
    window->TimerBeepTimer();
    QCOMPARE(modals->beeps.size(), std::size_t(1));
}

void MainFrmLogTest::workerCallsRunOnTheUiThread() {
    window->appendLog("old\n", TMainFrm::clBlack);
    modals->answers = {MessageBoxes::idCancel};
    std::atomic<bool> done{false};
    std::atomic<int> answer{0};
    QThread* uiThread = QThread::currentThread();
    std::atomic<bool> sawOtherThread{false};
    std::thread worker([&] {
        sawOtherThread = QThread::currentThread() != uiThread;
        window->clearLogView();
        VEXALogger::info() << "from the worker" << std::endl;
        window->pagesTotal = 7;
        window->flushLogView();
        answer = window->askWarning("Warning : 1.02.03 -> 2.00.00 (OK button).");
        done = true;
    });
    QTRY_VERIFY_WITH_TIMEOUT(done, 30000);
    worker.join();
    QVERIFY(sawOtherThread);
    QCOMPARE(viewTexts(window->form().LogEdit), QStringList{"from the worker"});
    QCOMPARE(window->form().ProgressBar->totalParts(), 7);
    QCOMPARE(answer.load(), MessageBoxes::idCancel);
    QCOMPARE(modals->boxes.size(), std::size_t(1));
    QCOMPARE(modals->boxes[0].caption, QStringLiteral("Warning"));
    QCOMPARE(modals->boxes[0].text, QStringLiteral("Warning : 1.02.03 -> 2.00.00 (OK button)."));
}

QTEST_MAIN(MainFrmLogTest)
#include "MainFrmLogTest.moc"
