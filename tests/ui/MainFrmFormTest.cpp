// The main window as it starts: its form (components, placement, anchoring, tab order,
// menu, actions), the "-e" mode, and the summary it logs for a firmware file.
#include "WindowTestSupport.h"
#include "ui/MainFrm.h"
#include "ui_Main.h"

#include <QAction>
#include <QCheckBox>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QtTest>

using namespace windowtest;

class MainFrmFormTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void componentsAndPlacement_data();
    void componentsAndPlacement();
    void tabOrder();
    void actionsAndControls_data();
    void actionsAndControls();
    void helpMenu();
    void startState();
    void commandLine_data();
    void commandLine();
    void fileSummary_data();
    void fileSummary();

private:
    std::unique_ptr<PrivateConfigHome> configHome;
    std::unique_ptr<ModalRecorder> modals;
};

void MainFrmFormTest::cleanup() {
    modals.reset();
    configHome.reset();
}

void MainFrmFormTest::init() {
    configHome = std::make_unique<PrivateConfigHome>();
    modals = std::make_unique<ModalRecorder>();
    takeLogEntries();
}

void MainFrmFormTest::componentsAndPlacement_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("className");
    QTest::addColumn<QRect>("designed");
    QTest::addColumn<QRect>("grown"); // after the client area grows by 100 x 50
    QTest::newRow("Label1") << "Label1"
                            << "QLabel" << QRect(320, 8, 66, 13) << QRect(320, 8, 66, 13);
    QTest::newRow("ProgressBar") << "ProgressBar"
                                 << "PartsProgressBar" << QRect(8, 263, 1039, 24) << QRect(8, 313, 1139, 24);
    QTest::newRow("FilePathButtonEdit") << "FilePathButtonEdit"
                                        << "ButtonEdit" << QRect(400, 5, 479, 21) << QRect(400, 5, 579, 21);
    QTest::newRow("LogEdit") << "LogEdit"
                             << "QTextEdit" << QRect(8, 34, 1039, 223) << QRect(8, 34, 1139, 273);
    QTest::newRow("ProgramButton") << "ProgramButton"
                                   << "QPushButton" << QRect(887, 3, 78, 25) << QRect(987, 3, 78, 25);
    QTest::newRow("Button1") << "Button1"
                             << "QPushButton" << QRect(969, 3, 78, 25) << QRect(1069, 3, 78, 25);
    QTest::newRow("ActivityIndicator1")
        << "ActivityIndicator1"
        << "ActivityIndicator" << QRect(1003, 42, 32, 32) << QRect(1003, 42, 32, 32);
    QTest::newRow("CheckBox1") << "CheckBox1"
                               << "QCheckBox" << QRect(8, 6, 97, 17) << QRect(8, 6, 97, 17);
    QTest::newRow("Button2") << "Button2"
                             << "QPushButton" << QRect(192, 3, 122, 25) << QRect(192, 3, 122, 25);
    QTest::newRow("Button3") << "Button3"
                             << "QPushButton" << QRect(104, 3, 82, 25) << QRect(104, 3, 82, 25);
}

void MainFrmFormTest::componentsAndPlacement() {
    QFETCH(QString, name);
    QFETCH(QString, className);
    QFETCH(QRect, designed);
    QFETCH(QRect, grown);
    TMainFrm window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QWidget* component = window.findChild<QWidget*>(name);
    QVERIFY(component != nullptr);
    QCOMPARE(QString::fromLatin1(component->metaObject()->className()), className);
    QCOMPARE(window.windowTitle(), QStringLiteral("VEXA Razurar"));
    QTRY_COMPARE(window.centralWidget()->size(), QSize(1055, 295));
    QTRY_COMPARE(component->geometry(), designed);

    window.resize(window.width() + 100, window.height() + 50);
    QTRY_COMPARE(window.centralWidget()->size(), QSize(1155, 345));
    QTRY_COMPARE(component->geometry(), grown);
}

void MainFrmFormTest::tabOrder() {
    TMainFrm window;
    Ui::MainFrm& form = window.form();
    const QList<QWidget*> expected = {form.FilePathButtonEdit, form.LogEdit, form.ProgramButton, form.Button1,
                                      form.CheckBox1,          form.Button2, form.Button3};
    QList<QWidget*> seen;
    QWidget* start = form.FilePathButtonEdit->lineEdit();
    QWidget* next = start;
    do {
        QWidget* shown = next == form.FilePathButtonEdit->lineEdit() ? form.FilePathButtonEdit : next;
        if (expected.contains(shown) && !seen.contains(shown)) {
            seen.append(shown);
        }
        next = next->nextInFocusChain();
    } while (next != start && seen.size() < expected.size());
    QCOMPARE(seen, expected);
}

void MainFrmFormTest::actionsAndControls_data() {
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("control"); // the button or check box that shows it, if any
    QTest::newRow("About") << "AboutAction"
                           << "About..."
                           << "";
    QTest::newRow("Load") << "LoadAction"
                          << "Open"
                          << "";
    QTest::newRow("Program") << "ProgramAction"
                             << "Program"
                             << "ProgramButton";
    QTest::newRow("EraseLog") << "EraseLogAction"
                              << "Erase log"
                              << "Button1";
    QTest::newRow("Help") << "HelpAction"
                          << "Help..."
                          << "";
    QTest::newRow("CheckUpdate") << "CheckUpdateAction"
                                 << "Check update..."
                                 << "";
    QTest::newRow("AutoProgram") << "AutoProgramAction"
                                 << "Auto program"
                                 << "CheckBox1";
    QTest::newRow("AskDeviceVersion") << "AskDeviceVersionAction"
                                      << "Check device"
                                      << "Button3";
    QTest::newRow("AutoCheckUpdate") << "AutoCheckUpdateAction"
                                     << "Check update firmware"
                                     << "Button2";
}

void MainFrmFormTest::actionsAndControls() {
    QFETCH(QString, action);
    QFETCH(QString, caption);
    QFETCH(QString, control);
    TMainFrm window;
    auto* found = window.findChild<QAction*>(action);
    QVERIFY(found != nullptr);
    QCOMPARE(found->text(), caption);
    if (!control.isEmpty()) {
        auto* button = window.findChild<QAbstractButton*>(control);
        QVERIFY(button != nullptr);
        QCOMPARE(button->text(), caption);
        QCOMPARE(button->isEnabled(), found->isEnabled());
    }
}

void MainFrmFormTest::helpMenu() {
    TMainFrm window;
    Ui::MainFrm& form = window.form();
    QCOMPARE(form.MainMenu1->actions(), QList<QAction*>{form.N1->menuAction()});
    QCOMPARE(form.N1->title(), QStringLiteral("Help"));
    QStringList items;
    for (QAction* item : form.N1->actions()) {
        items.append(item->isSeparator() ? QStringLiteral("-") + item->objectName() : item->objectName());
    }
    QCOMPARE(items, (QStringList{"HelpAction", "-N3", "CheckUpdateAction", "-N2", "AboutAction"}));
}

void MainFrmFormTest::startState() {
    TMainFrm window;
    Ui::MainFrm& form = window.form();
    QVERIFY(form.ActivityIndicator1->isHidden());
    QVERIFY(!form.ProgramAction->isEnabled());
    QVERIFY(!form.ProgramButton->isEnabled());
    QVERIFY(window.filePath.empty());
    QVERIFY(window.deviceKey.empty());
    QVERIFY(!window.serialPort.is_open());
    QCOMPARE(window.beepType.load(), 0xFFFFFFFFu);
    QVERIFY(window.acceptDrops());
    QCOMPARE(window.TimerLog.interval(), 250);
    QCOMPARE(window.TimerBeep.interval(), 250);
    QVERIFY(window.TimerLog.isActive());
    QVERIFY(window.TimerBeep.isActive());
    // No remembered file: no summary, no message.
    QVERIFY(takeLogEntries().empty());
    QVERIFY(modals->boxes.empty());
}

void MainFrmFormTest::commandLine_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("operatorMode");
    QTest::newRow("none") << QStringList{"razurar"} << false;
    QTest::newRow("-e") << QStringList{"razurar", "-e"} << true;
    QTest::newRow("-e later") << QStringList{"razurar", "x", "-e"} << true;
    QTest::newRow("-e twice") << QStringList{"razurar", "-e", "-e"} << true;
    QTest::newRow("own name -e") << QStringList{"-e"} << false;
    QTest::newRow("-E") << QStringList{"razurar", "-E"} << false;
    QTest::newRow("/e") << QStringList{"razurar", "/e"} << false;
    QTest::newRow("--e") << QStringList{"razurar", "--e"} << false;
    QTest::newRow("-e1") << QStringList{"razurar", "-e1"} << false;
    QTest::newRow("bare e") << QStringList{"razurar", "e"} << false;
}

void MainFrmFormTest::commandLine() {
    QFETCH(QStringList, arguments);
    QFETCH(bool, operatorMode);
    TMainFrm window(nullptr, arguments);
    window.show();
    Ui::MainFrm& form = window.form();
    QCOMPARE(window.skipVersionWarnings, operatorMode);
    QCOMPARE(form.AutoProgramAction->isVisible(), operatorMode);
    QCOMPARE(form.AutoProgramAction->isEnabled(), operatorMode);
    QVERIFY(!form.AutoProgramAction->isChecked());
    QCOMPARE(form.CheckBox1->isVisible(), operatorMode);
    QCOMPARE(form.CheckBox1->isEnabled(), operatorMode);
    QVERIFY(!form.CheckBox1->isChecked());
}

void MainFrmFormTest::fileSummary_data() {
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("version");
    QTest::addColumn<int>("id");
    QTest::addColumn<QString>("entry"); // empty: nothing logged
    const int complete = int(completeImageBytes);
    QTest::newRow("version and id") << complete << 10203 << 123456
                                    << "file version : 1.02.03 (id : 123456)\n";
    QTest::newRow("lowest shown") << complete << 10000 << 1000 << "file version : 1.00.00 (id : 1000)\n";
    QTest::newRow("version only") << complete << 10203 << 999 << "file version : 1.02.03\n";
    QTest::newRow("id only") << complete << 9999 << 123456 << "file  (id : 123456)\n";
    QTest::newRow("id only, no version") << complete << 4 << 1000 << "file  (id : 1000)\n";
    QTest::newRow("neither") << complete << 9999 << 999 << "";
    QTest::newRow("version too long") << complete << 1000000 << 123456 << "file version :  (id : 123456)\n";
    QTest::newRow("version too long, no id") << complete << 1000000 << 0 << "file version : \n";
    QTest::newRow("another size") << complete + 1 << 10203 << 123456 << "";
    QTest::newRow("missing file") << -1 << 10203 << 123456 << "";
}

void MainFrmFormTest::fileSummary() {
    QFETCH(int, size);
    QFETCH(int, version);
    QFETCH(int, id);
    QFETCH(QString, entry);
    QTemporaryDir dir;
    const std::string path = dir.filePath(QStringLiteral("image.bin")).toStdString();
    if (size >= 0) {
        std::vector<uint8_t> bytes = imageBytes(completeImageBytes, version, id);
        bytes.resize(std::size_t(size));
        writeFile(path, bytes);
    }
    TMainFrm window;
    takeLogEntries();
    window.filePath = path;
    window.logFileSummary();
    const std::vector<LogEntry> entries = takeLogEntries();
    if (entry.isEmpty()) {
        QVERIFY(entries.empty());
        return;
    }
    QCOMPARE(entries.size(), std::size_t(1));
    QCOMPARE(entries[0].level, LogLevel::Info);
    QCOMPARE(QString::fromStdString(entries[0].text), entry);
}

QTEST_MAIN(MainFrmFormTest)
#include "MainFrmFormTest.moc"
