// The window's small pieces on their own: anchored placement, the parts progress bar,
// action links, the two sounds, dropped names, the path routines and the real modal
// boxes and dialog.
#include "ui/widgets/ActionLink.h"
#include "ui/widgets/AnchorLayout.h"
#include "ui/widgets/FileOpenDialog.h"
#include "ui/desktop/FileRoutines.h"
#include "ui/desktop/MessageBeep.h"
#include "ui/desktop/MessageBoxes.h"
#include "ui/widgets/PartsProgressBar.h"
#include "ui/desktop/WindowMessages.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <functional>

namespace {

// Runs answer on the modal widget as soon as one is shown.
void whenModalShown(std::function<void(QWidget*)> answer) {
    // The timer has no parent and is freed only through deleteLater once a modal appears. It must
    // be armed before the call that shows the modal, because that call blocks, and the polling
    // then runs inside the modal's own event loop.
    auto* poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, poll, [poll, answer] {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            poll->stop();
            poll->deleteLater();
            // Stopping the timer before answering means the answer runs once, even if the same
            // modal is still active on the next 10 ms tick.
            answer(modal);
        }
    });
    poll->start(10);
}

} // namespace

// Each data-driven slot has a matching _data slot whose rows QtTest runs one by one; the other
// slots run once.
class WidgetsTest : public QObject {
    Q_OBJECT
private slots:
    void anchoredPlacement_data();
    void anchoredPlacement();
    void partsProgressBar_data();
    void partsProgressBar();
    void checkBoxFollowsItsAction();
    void buttonFollowsItsAction();
    void successAndFailureSoundDifferent_data();
    void successAndFailureSoundDifferent();
    void droppedNamesAreCutToTheBuffer_data();
    void droppedNamesAreCutToTheBuffer();
    void fileExistsAsFile();
    void directoryPart_data();
    void directoryPart();
    void realMessageBoxes_data();
    void realMessageBoxes();
    void realFileDialogSettingsAndChoice();
    void realFileDialogCancel();
    void realFileDialogStaysInItsDefaultFolder_data();
    void realFileDialogStaysInItsDefaultFolder();
};

// The container grows by 100 across and 50 down. A right edge alone moves x to 10+100=110, while
// left and right together stretch the width to 60+100=160. A bottom edge alone moves y to
// 20+50=70, while top and bottom together stretch the height to 30+50=80.
void WidgetsTest::anchoredPlacement_data() {
    QTest::addColumn<int>("anchors");
    QTest::addColumn<QRect>("expected");
    // Designed at 10,20 60x30 in 200x100; the container grows to 300x150.
    using A = AnchorLayout;
    QTest::newRow("left top stays") << int(A::Left | A::Top) << QRect(10, 20, 60, 30);
    QTest::newRow("left right stretches") << int(A::Left | A::Top | A::Right) << QRect(10, 20, 160, 30);
    QTest::newRow("right only moves") << int(A::Top | A::Right) << QRect(110, 20, 60, 30);
    QTest::newRow("bottom only moves") << int(A::Left | A::Bottom) << QRect(10, 70, 60, 30);
    QTest::newRow("all four stretch")
        << int(A::Left | A::Top | A::Right | A::Bottom) << QRect(10, 20, 160, 80);
    QTest::newRow("left right bottom") << int(A::Left | A::Right | A::Bottom) << QRect(10, 70, 160, 30);
}

void WidgetsTest::anchoredPlacement() {
    QFETCH(int, anchors);
    QFETCH(QRect, expected);
    QWidget container;
    container.resize(200, 100);
    auto* child = new QWidget(&container);
    child->setGeometry(10, 20, 60, 30);
    // The design size passed here is the reference the anchor distances are measured from, so it
    // matches the container's starting size.
    auto* layout = new AnchorLayout(&container, QSize(200, 100));
    layout->addAnchored(child, AnchorLayout::Anchors(anchors));
    container.show();
    container.resize(300, 150);
    // QTRY is used because the new geometry is applied only once the resize events have been
    // processed.
    QTRY_COMPARE(child->geometry(), expected);
    // Shrinking back to the design size must restore the designed rectangle exactly, which shows
    // the placement is computed from the design each time rather than piled on from earlier
    // resizes.
    container.resize(200, 100);
    QTRY_COMPARE(child->geometry(), QRect(10, 20, 60, 30));
}

// With no total the drawn maximum is 1, not 0, so the range is never empty. A complete count above
// the total still shows in the text as given, but the drawn value stays 0.
void WidgetsTest::partsProgressBar_data() {
    QTest::addColumn<int>("total");
    QTest::addColumn<int>("complete");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("drawnValue");
    QTest::addColumn<int>("drawnMaximum");
    QTest::newRow("nothing yet") << 0 << 0 << "0 / 0" << 0 << 1;
    QTest::newRow("part way") << 4000 << 1234 << "1234 / 4000" << 1234 << 4000;
    QTest::newRow("all parts") << 4000 << 4000 << "4000 / 4000" << 4000 << 4000;
    QTest::newRow("reset after a run") << 4000 << 0 << "0 / 4000" << 0 << 4000;
    QTest::newRow("complete without total") << 0 << 5 << "5 / 0" << 0 << 1;
}

void WidgetsTest::partsProgressBar() {
    QFETCH(int, total);
    QFETCH(int, complete);
    PartsProgressBar bar;
    bar.setTotalParts(total);
    bar.setPartsComplete(complete);
    // The getters return the numbers as set, even when the drawn value differs from them, as in
    // the last row.
    QCOMPARE(bar.totalParts(), total);
    QCOMPARE(bar.partsComplete(), complete);
    QTEST(bar.text(), "text");
    QTEST(bar.value(), "drawnValue");
    QTEST(bar.maximum(), "drawnMaximum");
    // Never the busy animation that an empty range would give.
    QVERIFY(bar.maximum() > bar.minimum());
}

// linkToAction copies the action's text and keeps the box's check, visibility and enabled state in
// step with the action in both directions.
void WidgetsTest::checkBoxFollowsItsAction() {
    QAction action(QStringLiteral("Auto program"));
    action.setCheckable(true);
    QCheckBox box;
    int executions = 0;
    QObject::connect(&action, &QAction::triggered, [&executions] { ++executions; });
    linkToAction(&box, &action);
    QCOMPARE(box.text(), QStringLiteral("Auto program"));

    // Clicking the box triggers the action exactly once and checks both the action and the box.
    box.click();
    QCOMPARE(executions, 1);
    QVERIFY(action.isChecked());
    QVERIFY(box.isChecked());

    // Changes made on the action side alone must show on the box without any click.
    action.setChecked(false);
    QVERIFY(!box.isChecked());
    action.setVisible(false);
    QVERIFY(box.isHidden());
    action.setVisible(true);
    action.setEnabled(false);
    QVERIFY(!box.isEnabled());
}

void WidgetsTest::buttonFollowsItsAction() {
    QAction action(QStringLiteral("Program"));
    QPushButton button;
    int executions = 0;
    QObject::connect(&action, &QAction::triggered, [&executions] { ++executions; });
    linkToAction(&button, &action);
    QCOMPARE(button.text(), QStringLiteral("Program"));
    button.click();
    QCOMPARE(executions, 1);
    action.setEnabled(false);
    QVERIFY(!button.isEnabled());
    // A disabled action does nothing, however it is reached.
    action.trigger();
    QCOMPARE(executions, 1);
    // Text changes made after linking are followed as well, not only the text at link time.
    action.setText(QStringLiteral("Other"));
    QCOMPARE(button.text(), QStringLiteral("Other"));
}

// A simple beep maps to the "complete" event and a hand icon to "dialog-error". The bell rings
// only when the theme player reports it could not play the event.
void WidgetsTest::successAndFailureSoundDifferent_data() {
    QTest::addColumn<uint32_t>("type");
    QTest::addColumn<bool>("themePlays");
    QTest::addColumn<QString>("event");
    QTest::addColumn<int>("bells");
    QTest::newRow("success") << MB_SIMPLEBEEP << true << "complete" << 0;
    QTest::newRow("failure") << MB_ICONHAND << true << "dialog-error" << 0;
    QTest::newRow("success without a theme sound") << MB_SIMPLEBEEP << false << "complete" << 1;
    QTest::newRow("failure without a theme sound") << MB_ICONHAND << false << "dialog-error" << 1;
}

void WidgetsTest::successAndFailureSoundDifferent() {
    QFETCH(uint32_t, type);
    QFETCH(bool, themePlays);
    QFETCH(QString, event);
    QFETCH(int, bells);
    QStringList events;
    int rung = 0;
    // setSoundOutput returns the output it replaces. It is put back before the comparisons, so a
    // failing QCOMPARE cannot leave the fake output installed for later tests.
    const SoundOutput previous = setSoundOutput({[&](const char* eventId) {
                                                     events.append(QString::fromUtf8(eventId));
                                                     return themePlays;
                                                 },
                                                 [&] { ++rung; }});
    MessageBeep(type);
    setSoundOutput(previous);
    QCOMPARE(events, QStringList{event});
    QCOMPARE(rung, bells);
}

// The cut is counted in characters, 255 plus the terminator, never splitting a character. The
// accented row is 278 bytes but only 1+120+37=158 characters, so it is kept whole. The euro row
// keeps "ab" plus 253 euros, which is 255 characters.
void WidgetsTest::droppedNamesAreCutToTheBuffer_data() {
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QByteArray>("copied");
    const QByteArray e = QByteArrayLiteral("\xC3\xA9");         // é, two bytes
    const QByteArray euro = QByteArrayLiteral("\xE2\x82\xAC");  // €, three bytes
    const QByteArray note = QByteArrayLiteral("\xF0\x9D\x84\x9E"); // a musical G clef, four bytes
    QTest::newRow("short") << QByteArray("/tmp/x.bin") << QByteArray("/tmp/x.bin");
    QTest::newRow("255 characters") << QByteArray(255, 'a') << QByteArray(255, 'a');
    QTest::newRow("300 characters") << QByteArray(300, 'a') << QByteArray(255, 'a');
    QTest::newRow("accented, 278 bytes") << QByteArray("/") + e.repeated(120) + QByteArray(37, 'b')
                                         << QByteArray("/") + e.repeated(120) + QByteArray(37, 'b');
    QTest::newRow("two-byte characters") << e.repeated(300) << e.repeated(255);
    QTest::newRow("three-byte at the cut") << QByteArray("ab") + euro.repeated(300)
                                           << QByteArray("ab") + euro.repeated(253);
    QTest::newRow("four-byte characters") << note.repeated(256) << note.repeated(255);
    // Continuation bytes with no lead byte stay with the character before them.
    QTest::newRow("malformed") << QByteArray(254, 'a') + QByteArray("b\x80\x80" "c")
                               << QByteArray(254, 'a') + QByteArray("b\x80\x80");
}

void WidgetsTest::droppedNamesAreCutToTheBuffer() {
    QFETCH(QByteArray, name);
    QFETCH(QByteArray, copied);
    DropFiles drop{{name.toStdString(), "/tmp/x.bin"}};
    // The special index asks for the number of names rather than a name, so no buffer is needed.
    QCOMPARE(DragQueryFileA(&drop, dropQueryCount, nullptr, 0), 2u);
    // The buffer is prefilled with a non-zero byte, so reading it as a C string only matches if
    // the call writes its own terminator.
    std::vector<char> buffer(dropBufferBytes(256), '\x7F');
    // The returned count is the number of bytes copied, not characters, hence copied.size().
    QCOMPARE(DragQueryFileA(&drop, 0, buffer.data(), 256), uint32_t(copied.size()));
    QCOMPARE(QByteArray(buffer.data()), copied);
    QCOMPARE(DragQueryFileA(&drop, 1, buffer.data(), 256), 10u);
    QCOMPARE(QByteArray(buffer.data()), QByteArray("/tmp/x.bin"));
    // An index past the last name copies nothing and returns 0.
    QCOMPARE(DragQueryFileA(&drop, 2, buffer.data(), 256), 0u);
    DragFinish(&drop);
    // DragFinish is recorded on the drop object, so the test can see it was called exactly once.
    QCOMPARE(drop.finishCount, 1);
}

// Only a regular file counts, directly or through a link. A dangling link, a directory, an empty
// path and a missing name all give false.
void WidgetsTest::fileExistsAsFile() {
    QTemporaryDir dir;
    const std::string file = dir.filePath(QStringLiteral("a.bin")).toStdString();
    const std::string link = dir.filePath(QStringLiteral("link.bin")).toStdString();
    const std::string dangling = dir.filePath(QStringLiteral("dangling.bin")).toStdString();
    // Opening for writing is enough to create the empty file that the link points to.
    QFile(QString::fromStdString(file)).open(QIODevice::WriteOnly);
    QVERIFY(QFile::link(QString::fromStdString(file), QString::fromStdString(link)));
    QVERIFY(QFile::link(dir.filePath(QStringLiteral("gone.bin")), QString::fromStdString(dangling)));

    QVERIFY(fileExists(file));
    QVERIFY(fileExists(link));
    QVERIFY(!fileExists(dangling));
    QVERIFY(!fileExists(dir.path().toStdString()));
    QVERIFY(!fileExists(""));
    QVERIFY(!fileExists(dir.filePath(QStringLiteral("missing.bin")).toStdString()));
}

// The trailing slash is dropped rather than kept, the root stays "/", and a bare name has an empty
// folder.
void WidgetsTest::directoryPart_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("directory");
    QTest::newRow("nested") << "/home/user/fw/a.bin"
                            << "/home/user/fw";
    QTest::newRow("at the root") << "/a.bin"
                                 << "/";
    QTest::newRow("no folder") << "a.bin"
                               << "";
    QTest::newRow("trailing slash") << "/home/fw/"
                                    << "/home/fw";
    QTest::newRow("non-ASCII") << QStringLiteral("/données/é.bin") << QStringLiteral("/données");
}

void WidgetsTest::directoryPart() {
    QFETCH(QString, path);
    QFETCH(QString, directory);
    QCOMPARE(QString::fromStdString(extractFileDir(path.toStdString())), directory);
}

// Kind selects the call: 0 information, 1 warning question, 2 plain message. The plain box is
// captioned with the application's display name.
void WidgetsTest::realMessageBoxes_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<int>("buttons");
    QTest::addColumn<bool>("pressOk");
    QTest::addColumn<int>("answer");
    const int ok = QMessageBox::Ok;
    const int cancel = QMessageBox::Cancel;
    QTest::newRow("information") << 0 << "Informations" << cancel << false << MessageBoxes::idCancel;
    QTest::newRow("warning ok") << 1 << "Warning" << (ok | cancel) << true << MessageBoxes::idOk;
    QTest::newRow("warning cancel") << 1 << "Warning" << (ok | cancel) << false << MessageBoxes::idCancel;
    QTest::newRow("plain") << 2 << QApplication::applicationDisplayName() << ok << true << MessageBoxes::idOk;
}

// The answerer is armed first, because each MessageBoxes call blocks until its box is answered.
void WidgetsTest::realMessageBoxes() {
    QFETCH(int, kind);
    QFETCH(QString, caption);
    QFETCH(int, buttons);
    QFETCH(bool, pressOk);
    QString seenCaption;
    QString seenText;
    int seenButtons = 0;
    whenModalShown([&](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        // A failing QVERIFY here only returns from the lambda; the comparisons after the call then
        // report the mismatch.
        QVERIFY(box != nullptr);
        seenCaption = box->windowTitle();
        seenText = box->text();
        seenButtons = int(box->standardButtons());
        if (pressOk) {
            box->button(QMessageBox::Ok)->click();
        } else {
            box->button(QMessageBox::Cancel)->click();
        }
    });
    int answer = -1;
    const QString text = QStringLiteral("Some text (OK button).");
    switch (kind) {
    case 0:
        MessageBoxes::showInformation(text);
        // For kinds 0 and 2 the call's result is not used; the test sets the expected answer
        // itself, so only the warning row checks a returned value.
        answer = MessageBoxes::idCancel;
        break;
    case 1:
        answer = MessageBoxes::askWarning(text);
        break;
    default:
        MessageBoxes::showMessage(text);
        answer = MessageBoxes::idOk;
        break;
    }
    QCOMPARE(seenCaption, caption);
    QCOMPARE(seenText, text);
    QCOMPARE(seenButtons, buttons);
    QTEST(answer, "answer");
}

// Nothing in this test installs a chooser, so execute shows a real QFileDialog. The test checks
// its French labels, the single .bin filter and that only an existing file can be chosen.
void WidgetsTest::realFileDialogSettingsAndChoice() {
    QTemporaryDir dir;
    const QString chosen = dir.filePath(QStringLiteral("b.bin"));
    QFile(chosen).open(QIODevice::WriteOnly);
    FileOpenDialog dialog;
    dialog.defaultFolder = dir.path();
    QString okLabel;
    QStringList filters;
    QFileDialog::FileMode mode = QFileDialog::AnyFile;
    whenModalShown([&](QWidget* modal) {
        auto* fileDialog = qobject_cast<QFileDialog*>(modal);
        QVERIFY(fileDialog != nullptr);
        okLabel = fileDialog->labelText(QFileDialog::Accept);
        filters = fileDialog->nameFilters();
        mode = fileDialog->fileMode();
        fileDialog->selectFile(chosen);
        // QFileDialog declares accept as protected, so it is reached through the public QDialog
        // one.
        static_cast<QDialog*>(fileDialog)->accept();
    });
    QVERIFY(dialog.execute(nullptr));
    QCOMPARE(okLabel, QStringLiteral("Ouvrir"));
    QCOMPARE(filters, QStringList{QStringLiteral("Fichier de programmation (*.bin)")});
    QCOMPARE(mode, QFileDialog::ExistingFile);
    QCOMPARE(dialog.fileName, chosen);
    // Accepting a file sets fileName but leaves defaultFolder as it was.
    QCOMPARE(dialog.defaultFolder, dir.path());
}

// Rejecting returns false and keeps the earlier fileName. It does not fill an empty defaultFolder
// either.
void WidgetsTest::realFileDialogCancel() {
    FileOpenDialog dialog;
    dialog.fileName = QStringLiteral("/somewhere/a.bin");
    whenModalShown([](QWidget* modal) { qobject_cast<QDialog*>(modal)->reject(); });
    QVERIFY(!dialog.execute(nullptr));
    QCOMPARE(dialog.fileName, QStringLiteral("/somewhere/a.bin"));
    QVERIFY(dialog.defaultFolder.isEmpty());
}

void WidgetsTest::realFileDialogStaysInItsDefaultFolder_data() {
    QTest::addColumn<QString>("fileFolder"); // under the test's folder
    QTest::newRow("file elsewhere") << "other";
    QTest::newRow("file in the default folder") << "default";
}

// Wherever the current file lives, the dialog opens in defaultFolder and puts only the file's name
// in the name field.
void WidgetsTest::realFileDialogStaysInItsDefaultFolder() {
    QFETCH(QString, fileFolder);
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("default")));
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("other")));
    const QString file = dir.filePath(fileFolder + QStringLiteral("/a.bin"));
    QFile(file).open(QIODevice::WriteOnly);
    FileOpenDialog dialog;
    dialog.defaultFolder = dir.filePath(QStringLiteral("default"));
    dialog.fileName = file;
    QString shownFolder;
    QString nameField;
    whenModalShown([&](QWidget* modal) {
        auto* fileDialog = qobject_cast<QFileDialog*>(modal);
        QVERIFY(fileDialog != nullptr);
        shownFolder = fileDialog->directory().absolutePath();
        // fileNameEdit is the object name of the line edit in Qt's own dialog; if it is not found,
        // nameField stays empty and the comparison below fails.
        if (auto* edit = fileDialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))) {
            nameField = edit->text();
        }
        fileDialog->reject();
    });
    QVERIFY(!dialog.execute(nullptr));
    QCOMPARE(shownFolder, dir.filePath(QStringLiteral("default")));
    QCOMPARE(nameField, QStringLiteral("a.bin"));
    // Showing the dialog changes neither of its settings.
    QCOMPARE(dialog.defaultFolder, dir.filePath(QStringLiteral("default")));
    QCOMPARE(dialog.fileName, file);
}

// QTEST_MAIN creates the application and runs every private slot. The moc include is needed
// because the Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(WidgetsTest)
#include "WidgetsTest.moc"
