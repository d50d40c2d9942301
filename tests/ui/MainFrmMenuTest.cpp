// The window's small actions: Check device's text for every answer of the instrument
// (and its refusal during a run), Auto program clicked once and twice, Erase log during
// a run, Help... through the desktop's handler, and About... showing the box.
#include "DeviceTestSupport.h"
#include "RunFixture.h"
#include "platform/settings/AppSettings.h"
#include "ui/About.h"

#include <QApplication>
#include <QCheckBox>
#include <QSignalSpy>
#include <QTimer>

using namespace windowtest;

class MainFrmMenuTest : public QObject {
    Q_OBJECT
private slots:
    void init() {
        run = std::make_unique<RunFixture>();
        run->startInstrument();
        links = std::make_unique<OpenRecorder>();
    }
    void cleanup() {
        links.reset();
        run.reset();
    }
    void checkDeviceText_data();
    void checkDeviceText();
    void checkDeviceWithoutInstrument();
    void checkDeviceDuringARun();
    void autoProgramClickedOnceAndTwice();
    void eraseLogDuringARun();
    void helpOpensTheHelpAddress_data();
    void helpOpensTheHelpAddress();
    void aboutShowsTheBoxModally();

private:
    std::unique_ptr<RunFixture> run;
    std::unique_ptr<OpenRecorder> links;
};

void MainFrmMenuTest::checkDeviceText_data() {
    QTest::addColumn<std::optional<int32_t>>("id");
    QTest::addColumn<std::optional<int32_t>>("version");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("versionQueries");
    QTest::newRow("no id") << std::optional<int32_t>() << std::optional<int32_t>(10203) << "No version" << 0;
    QTest::newRow("id 0: no version asked")
        << std::optional<int32_t>(0) << std::optional<int32_t>(10203) << "No version (id : 0)" << 0;
    QTest::newRow("no version") << std::optional<int32_t>(123456) << std::optional<int32_t>()
                                << "No version (id : 123456)" << 1;
    QTest::newRow("version and id") << std::optional<int32_t>(123456) << std::optional<int32_t>(10203)
                                    << "Version : 1.02.03 (id : 123456)" << 1;
    QTest::newRow("version of two digits: two blanks")
        << std::optional<int32_t>(123456) << std::optional<int32_t>(42) << "Version :  (id : 123456)" << 1;
}

void MainFrmMenuTest::checkDeviceText() {
    QFETCH(std::optional<int32_t>, id);
    QFETCH(std::optional<int32_t>, version);
    QFETCH(QString, text);
    QFETCH(int, versionQueries);
    emulator::Behaviour behaviour;
    behaviour.id = id;
    behaviour.version = version;
    run->instrument->setBehaviour(behaviour);
    TMainFrm window;
    window.form().Button3->click();
    QCOMPARE(run->modals.boxes.size(), std::size_t(1));
    QCOMPARE(run->modals.boxes[0].caption, QApplication::applicationDisplayName());
    QCOMPARE(run->modals.boxes[0].text, text);
    QCOMPARE(run->modals.boxes[0].buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    QCOMPARE(run->instrument->versionQueries(), versionQueries);
    // The port stays open for what comes next.
    QVERIFY(window.serialPort.is_open());
    QCOMPARE(window.deviceKey, instrumentKey);
}

void MainFrmMenuTest::checkDeviceWithoutInstrument() {
    run->deviceTree->unplug();
    TMainFrm window;
    window.form().Button3->click();
    QCOMPARE(run->modals.boxes.size(), std::size_t(1));
    QCOMPARE(run->modals.boxes[0].text, connectPrompt);
    QVERIFY(!window.serialPort.is_open());
    QCOMPARE(run->instrument->idQueries(), 0);
}

void MainFrmMenuTest::checkDeviceDuringARun() {
    TMainFrm window;
    run->startRunHeldAtErase(window, 1000);
    takeEntries();
    const int idQueries = run->instrument->idQueries();
    window.form().Button3->click();
    QCOMPARE(takeEntries(),
             Entries{warning("Programming in progress: Check device is available again once it has ended")});
    QCOMPARE(run->instrument->idQueries(), idQueries);
    QVERIFY(run->modals.boxes.empty());
    run->waitForRunEnd(window);
    QCOMPARE(viewTexts(window.form().LogEdit).last(), QStringLiteral("File programming completed"));
}

void MainFrmMenuTest::autoProgramClickedOnceAndTwice() {
    TMainFrm window(nullptr, {QStringLiteral("razurar"), QStringLiteral("-e")});
    QAction* action = window.form().AutoProgramAction;
    QCheckBox* box = window.form().CheckBox1;
    QSignalSpy toggles(action, &QAction::toggled);
    box->click();
    QVERIFY(action->isChecked());
    QVERIFY(box->isChecked());
    QCOMPARE(toggles.count(), 1);
    box->click();
    QVERIFY(!action->isChecked());
    QVERIFY(!box->isChecked());
    QCOMPARE(toggles.count(), 2);
    // The action itself, as a shortcut or a menu would execute it.
    action->trigger();
    QVERIFY(action->isChecked());
    QVERIFY(box->isChecked());
    window.AutoProgramActionExecute();
    QVERIFY(!action->isChecked());
    QVERIFY(!box->isChecked());
    QCOMPARE(toggles.count(), 4);
}

void MainFrmMenuTest::eraseLogDuringARun() {
    TMainFrm window;
    run->startRunHeldAtErase(window, 1000);
    QTRY_VERIFY(!viewTexts(window.form().LogEdit).isEmpty());
    window.form().Button1->click();
    QVERIFY(window.form().LogEdit->toPlainText().isEmpty());
    QVERIFY(window.runInProgress());
    run->waitForRunEnd(window);
    const std::vector<ViewLine> lines = viewLines(window.form().LogEdit);
    QVERIFY(!lines.empty());
    QCOMPARE(lines.back().text, QStringLiteral("File programming completed"));
    QCOMPARE(lines.back().colour, green);
}

void MainFrmMenuTest::helpOpensTheHelpAddress_data() {
    QTest::addColumn<QString>("setting"); // empty: none stored
    QTest::addColumn<QString>("expected"); // empty: nothing opened
    QTest::newRow("built-in") << "" << QString::fromStdString(AppSettings::helpAddress());
    QTest::newRow("user's own") << "https://help.example.org/video?id=7"
                                << "https://help.example.org/video?id=7";
    QTest::newRow("local file: not opened") << "file:///tmp/run.sh"
                                            << "";
    QTest::newRow("program: not opened") << "/usr/bin/xterm"
                                         << "";
}

void MainFrmMenuTest::helpOpensTheHelpAddress() {
    QFETCH(QString, setting);
    QFETCH(QString, expected);
    if (!setting.isEmpty()) {
        storeSetting(AppSettings::helpAddressValue, setting.toStdString());
    }
    TMainFrm window;
    window.form().HelpAction->trigger();
    QCOMPARE(links->opened, expected.isEmpty() ? QList<QUrl>() : QList<QUrl>{QUrl(expected)});
    QVERIFY(run->modals.boxes.empty());
    QVERIFY(run->modals.exceptions.isEmpty());
}

void MainFrmMenuTest::aboutShowsTheBoxModally() {
    TMainFrm window;
    window.show();
    QString shownTitle;
    bool wasAbout = false;
    QTimer::singleShot(0, &window, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        wasAbout = qobject_cast<TAboutBoxFrm*>(modal) != nullptr;
        if (modal != nullptr) {
            shownTitle = modal->windowTitle();
            modal->close();
        }
    });
    window.form().AboutAction->trigger();
    QVERIFY(wasAbout);
    QCOMPARE(shownTitle, QStringLiteral("About"));
    // Freed when its showing ended.
    QVERIFY(window.findChildren<TAboutBoxFrm*>().isEmpty());
}

QTEST_MAIN(MainFrmMenuTest)
#include "MainFrmMenuTest.moc"
