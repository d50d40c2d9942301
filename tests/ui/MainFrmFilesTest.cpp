// The ways the firmware file is named: the Open dialog, a drop on the window, and the
// file remembered in the registry store from the last close.
#include "WindowTestSupport.h"
#include "platform/settings/Registry.h"
#include "ui/widgets/ButtonEdit.h"
#include "ui/MainFrm.h"
#include "ui_Main.h"

#include <QDir>
#include <QFileInfo>
#include <sys/stat.h>
#include <QLineEdit>
#include <QMimeData>
#include <QStandardPaths>
#include <QToolButton>
#include <QUrl>
#include <QtTest>

using namespace windowtest;

namespace {

// Drives a TMainFrm window through each way a path reaches it and checks what the window keeps:
// filePath, the path edit, the Open dialog's folder and name, the Program action and the log. The
// ways are the Load action or path button, Qt drag-and-drop, raw WM_DROPFILES messages, and the
// lastPathFile value read at start. init gives each test a private config home, a ModalRecorder
// that answers and records dialogs and boxes, and a temporary folder for images, then drains old
// log entries. The store and storedPath helpers write and read lastPathFile under settingsKey
// directly, so both restoring at start and saving at close can be checked.
const std::string settingsKey = "\\SOFTWARE\\VEXA Vezuzuzavir\\\\Initialisation\\DEVARavediv";

// What store() leaves before a window starts. Nothing opens no key. KeyOnly creates the key with
// no lastPathFile value. The other three write that value as a path, as an empty string or as the
// integer 42.
enum class Stored { Nothing, KeyOnly, Path, EmptyText, Integer };

// Opens settingsKey with creation allowed, then writes the chosen form of lastPathFile. A failing
// QVERIFY in this void helper only returns from the helper, and the calling test is marked failed.
void store(Stored what, const std::string& path = {}) {
    if (what == Stored::Nothing) {
        return;
    }
    Registry registry;
    QVERIFY(registry.openKey(settingsKey, true));
    if (what == Stored::Path) {
        registry.writeString("lastPathFile", path);
    } else if (what == Stored::EmptyText) {
        registry.writeString("lastPathFile", "");
    } else if (what == Stored::Integer) {
        registry.writeInteger("lastPathFile", 42);
    }
    registry.closeKey();
}

// Opens without creating the key, and gives nullopt when the key or the value is absent. This
// separates "never written" from "written empty". After a close with no file chosen,
// closeStoresThePath expects an engaged optional holding "", not nullopt.
std::optional<std::string> storedPath() {
    Registry registry;
    if (!registry.openKey(settingsKey, false) || !registry.valueExists("lastPathFile")) {
        return std::nullopt;
    }
    return registry.readString("lastPathFile");
}

// Sends a drag-enter and then a drop carrying the same URLs to the window itself, synchronously
// through sendEvent, at a fixed point inside it. This is the order a real drag delivers them.
void drop(QWidget& window, const QList<QUrl>& urls) {
    QMimeData data;
    data.setUrls(urls);
    const QPoint at(500, 100);
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&window, &enter);
    QDropEvent event(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&window, &event);
}

} // namespace

// Each _data slot feeds rows, through QFETCH, to the slot of the same name.
class MainFrmFilesTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void openCancelledChangesNothing();
    void openChoiceBecomesTheFile();
    void pathButtonRunsOpen();
    void dropOfSeveralNames();
    void dropOfFolderIsTakenAsThePath();
    void dropWithoutNamesOnlyReleases();
    void dropOfLongNameIsCut_data();
    void dropOfLongNameIsCut();
    void dropOfRemoteUrlIsRefused();
    void typingInThePathChangesNothing();
    void rememberedFileAtStart_data();
    void rememberedFileAtStart();
    void closeStoresThePath_data();
    void closeStoresThePath();
    void unwritableStoreStillCloses();
    void unusableStoreNeitherHoldsStartNorIsReplaced_data();
    void unusableStoreNeitherHoldsStartNorIsReplaced();

private:
    // Private configuration home, rebuilt for every test, so the registry store lives in a
    // throwaway folder.
    std::unique_ptr<PrivateConfigHome> configHome;
    // Answers the dialogs from the queued choices and records their folders, file names, message
    // boxes and exceptions, so no real modal ever blocks.
    std::unique_ptr<ModalRecorder> modals;
    // Folder holding the images a test writes; it is deleted in cleanup.
    std::unique_ptr<QTemporaryDir> files;
    std::string completeImage(const QString& name, int32_t version, int32_t id);
};

// Releases in reverse order of init.
void MainFrmFilesTest::cleanup() {
    files.reset();
    modals.reset();
    configHome.reset();
}

void MainFrmFilesTest::init() {
    configHome = std::make_unique<PrivateConfigHome>();
    modals = std::make_unique<ModalRecorder>();
    files = std::make_unique<QTemporaryDir>();
    // Drains entries logged before the test, so each test reads only its own.
    takeLogEntries();
}

// Writes a complete image with the given version and id, and returns its full path. Version 10203
// later shows in the log as 1.02.03: the first digit, then two digits per part.
std::string MainFrmFilesTest::completeImage(const QString& name, int32_t version, int32_t id) {
    const std::string path = files->filePath(name).toStdString();
    writeFile(path, imageBytes(completeImageBytes, version, id));
    return path;
}

// No choice is queued, so the dialog ends without a file. It must have opened in the Documents
// folder and remembered that folder as defaultFolder, and nothing else changes.
void MainFrmFilesTest::openCancelledChangesNothing() {
    TMainFrm window;
    // Drops the start-up entries so that the final empty check covers only the Open action.
    takeLogEntries();
    window.form().LoadAction->trigger();
    QCOMPARE(modals->dialogFolders,
             QStringList{QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation)});
    QCOMPARE(window.FileOpenDialog1.defaultFolder, modals->dialogFolders[0]);
    QVERIFY(window.filePath.empty());
    QVERIFY(window.form().FilePathButtonEdit->text().isEmpty());
    QVERIFY(!window.form().ProgramAction->isEnabled());
    QVERIFY(takeLogEntries().empty());
}

void MainFrmFilesTest::openChoiceBecomesTheFile() {
    // A complete image with version 10203 and id 123456, so choosing it logs exactly one summary
    // line.
    const std::string chosen = completeImage(QStringLiteral("chosen.bin"), 10203, 123456);
    TMainFrm window;
    window.FileOpenDialog1.defaultFolder = QStringLiteral("/elsewhere");
    modals->choices = {QString::fromStdString(chosen)};
    window.form().LoadAction->trigger();
    QCOMPARE(window.filePath, chosen);
    QCOMPARE(window.form().FilePathButtonEdit->text(), QString::fromStdString(chosen));
    QVERIFY(window.form().ProgramAction->isEnabled());
    const std::vector<LogEntry> entries = takeLogEntries();
    QCOMPARE(entries.size(), std::size_t(1));
    QCOMPARE(entries[0].text, std::string("file version : 1.02.03 (id : 123456)\n"));
    // The folder stays; the next Open starts there with the chosen file named.
    window.form().LoadAction->trigger();
    // The second Open is answered by nothing, because the only queued choice was used by the
    // first. It still starts in /elsewhere, and the chosen file is kept as filePath.
    QCOMPARE(modals->dialogFolders, (QStringList{"/elsewhere", "/elsewhere"}));
    QCOMPARE(modals->dialogFileNames.last(), QString::fromStdString(chosen));
    QCOMPARE(window.filePath, chosen);
}

void MainFrmFilesTest::pathButtonRunsOpen() {
    TMainFrm window;
    modals->choices = {QStringLiteral("/no/such/file.bin")};
    // The button embedded in the path edit runs the same Open dialog, recorded once.
    window.form().FilePathButtonEdit->button()->click();
    QCOMPARE(modals->dialogFolders.size(), 1);
    // Taken as it comes: the Program action reports a missing file later.
    QCOMPARE(window.filePath, std::string("/no/such/file.bin"));
    QVERIFY(window.form().ProgramAction->isEnabled());
    QVERIFY(takeLogEntries().empty());
}

// Three names dropped at once are taken in turn. Both complete images log their summary, while
// notes.txt (100 plain bytes) logs nothing. The last name dropped wins as filePath and as the
// dialog's file name.
void MainFrmFilesTest::dropOfSeveralNames() {
    const std::string first = completeImage(QStringLiteral("one.bin"), 10101, 1001);
    const std::string second = files->filePath(QStringLiteral("notes.txt")).toStdString();
    writeFile(second, imageBytes(100));
    const std::string third = completeImage(QStringLiteral("three.bin"), 10303, 1003);
    TMainFrm window;
    takeLogEntries();
    drop(window, {QUrl::fromLocalFile(QString::fromStdString(first)),
                  QUrl::fromLocalFile(QString::fromStdString(second)),
                  QUrl::fromLocalFile(QString::fromStdString(third))});
    std::vector<std::string> summaries;
    for (const LogEntry& entry : takeLogEntries()) {
        summaries.push_back(entry.text);
    }
    QCOMPARE(summaries, (std::vector<std::string>{"file version : 1.01.01 (id : 1001)\n",
                                                  "file version : 1.03.03 (id : 1003)\n"}));
    QCOMPARE(window.filePath, third);
    QCOMPARE(window.form().FilePathButtonEdit->text(), QString::fromStdString(third));
    QCOMPARE(window.FileOpenDialog1.fileName, QString::fromStdString(third));
    // A drop leaves the dialog's folder unset, unlike a choice made in the dialog.
    QVERIFY(window.FileOpenDialog1.defaultFolder.isEmpty());
    QVERIFY(window.form().ProgramAction->isEnabled());
}

void MainFrmFilesTest::dropOfFolderIsTakenAsThePath() {
    // No test of what the name is: a folder becomes the path, logs nothing, and the
    // Program action reports it missing only when it runs.
    QVERIFY(QDir(files->path()).mkdir(QStringLiteral("folder")));
    const std::string folder = files->filePath(QStringLiteral("folder")).toStdString();
    TMainFrm window;
    takeLogEntries();
    drop(window, {QUrl::fromLocalFile(QString::fromStdString(folder))});
    QCOMPARE(window.filePath, folder);
    QCOMPARE(window.form().FilePathButtonEdit->text(), QString::fromStdString(folder));
    QVERIFY(window.form().ProgramAction->isEnabled());
    QVERIFY(takeLogEntries().empty());
    // A folder raises nothing at drop time either.
    QVERIFY(modals->exceptions.isEmpty());
}

// Sends WM_DROPFILES straight through Dispatch, with an empty DropFiles as WParam. The drop handle
// must still be released exactly once, and nothing is selected.
void MainFrmFilesTest::dropWithoutNamesOnlyReleases() {
    TMainFrm window;
    DropFiles none;
    TMessage message;
    message.Msg = WM_DROPFILES;
    message.WParam = reinterpret_cast<uintptr_t>(&none);
    window.Dispatch(message);
    QCOMPARE(none.finishCount, 1);
    QVERIFY(window.filePath.empty());
    QVERIFY(!window.form().ProgramAction->isEnabled());
}

// Pairs a dropped name with the path expected after the drop. The ascii row is 300 characters and
// is cut to 255 (the slash plus 254). The cut counts characters, not UTF-8 bytes. The accented row
// is 141 characters but 264 bytes, and it is kept whole.
void MainFrmFilesTest::dropOfLongNameIsCut_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("path");
    const QString accented = QStringLiteral("/données/été/") + QString(60, QChar(0xE9)) + QStringLiteral("/") +
                             QString(60, QChar(0xFC)) + QStringLiteral("/fw.bin");
    QTest::newRow("ascii") << QStringLiteral("/") + QString(299, QLatin1Char('n'))
                           << QStringLiteral("/") + QString(254, QLatin1Char('n'));
    QTest::newRow("accented, under 255 characters") << accented << accented;
    QTest::newRow("accented, over 255 characters") << QStringLiteral("/") + QString(299, QChar(0xE9))
                                                   << QStringLiteral("/") + QString(254, QChar(0xE9));
}

void MainFrmFilesTest::dropOfLongNameIsCut() {
    QFETCH(QString, name);
    QFETCH(QString, path);
    TMainFrm window;
    // The name reaches the handler as UTF-8 bytes. The check is done on QString, so the expected
    // length is counted in characters.
    DropFiles drop{{name.toStdString()}};
    TMessage message;
    message.Msg = WM_DROPFILES;
    message.WParam = reinterpret_cast<uintptr_t>(&drop);
    window.Dispatch(message);
    QCOMPARE(QString::fromStdString(window.filePath), path);
    QCOMPARE(window.form().FilePathButtonEdit->text(), path);
    QCOMPARE(drop.finishCount, 1);
    QVERIFY(window.form().ProgramAction->isEnabled());
}

// A non-local URL gives no path, and Program stays disabled.
void MainFrmFilesTest::dropOfRemoteUrlIsRefused() {
    TMainFrm window;
    drop(window, {QUrl(QStringLiteral("https://example.com/a.bin"))});
    QVERIFY(window.filePath.empty());
    QVERIFY(!window.form().ProgramAction->isEnabled());
}

void MainFrmFilesTest::typingInThePathChangesNothing() {
    TMainFrm window;
    // Text typed into the edit is not taken as the path; only the dialog and drops set filePath.
    QTest::keyClicks(window.form().FilePathButtonEdit->lineEdit(), QStringLiteral("/typed.bin"));
    QVERIFY(window.filePath.empty());
    QVERIFY(!window.form().ProgramAction->isEnabled());
}

// Only the integer value raises a box: the store's type-mismatch message, with an Ok button. A
// missing key or value, an empty string and a vanished file are all ignored silently.
void MainFrmFilesTest::rememberedFileAtStart_data() {
    QTest::addColumn<int>("stored");
    QTest::addColumn<bool>("fileThere");
    QTest::addColumn<bool>("restored");
    QTest::addColumn<QString>("message");
    QTest::newRow("first start") << int(Stored::Nothing) << true << false << "";
    QTest::newRow("key without value") << int(Stored::KeyOnly) << true << false << "";
    QTest::newRow("file gone") << int(Stored::Path) << false << false << "";
    QTest::newRow("empty text") << int(Stored::EmptyText) << true << false << "";
    QTest::newRow("wrong type") << int(Stored::Integer) << true << false
                                << QStringLiteral("Type de données incorrect pour 'lastPathFile'");
    QTest::newRow("file there") << int(Stored::Path) << true << true << "";
}

void MainFrmFilesTest::rememberedFileAtStart() {
    QFETCH(int, stored);
    QFETCH(bool, fileThere);
    QFETCH(bool, restored);
    QFETCH(QString, message);
    // The image sits in an fw subfolder, so a restored dialog folder can be told apart from the
    // temporary folder itself.
    QVERIFY(QDir(files->path()).mkdir(QStringLiteral("fw")));
    const std::string path = files->filePath(QStringLiteral("fw/a.bin")).toStdString();
    if (fileThere) {
        writeFile(path, imageBytes(completeImageBytes, 10203, 123456));
    }
    // The path is written even in the "file gone" row, where no file was created.
    store(Stored(stored), path);

    TMainFrm window;
    Ui::MainFrm& form = window.form();
    // The restored file's summary waits for the first tick of the log.
    std::vector<std::string> summaries;
    for (const LogEntry& entry : takeLogEntries()) {
        summaries.push_back(entry.text);
    }
    QCOMPARE(summaries, restored ? std::vector<std::string>{"file version : 1.02.03 (id : 123456)\n"}
                                 : std::vector<std::string>{});
    if (message.isEmpty()) {
        QVERIFY(modals->boxes.empty());
    } else {
        QCOMPARE(modals->boxes.size(), std::size_t(1));
        QCOMPARE(modals->boxes[0].text, message);
        QCOMPARE(modals->boxes[0].buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    }
    // A restored path also sets the dialog's file name, and its folder to the file's parent, as a
    // choice in the dialog would.
    if (restored) {
        QCOMPARE(window.filePath, path);
        QCOMPARE(form.FilePathButtonEdit->text(), QString::fromStdString(path));
        QCOMPARE(window.FileOpenDialog1.fileName, QString::fromStdString(path));
        QCOMPARE(window.FileOpenDialog1.defaultFolder, files->filePath(QStringLiteral("fw")));
        QVERIFY(form.ProgramAction->isEnabled());
    } else {
        QVERIFY(window.filePath.empty());
        QVERIFY(form.FilePathButtonEdit->text().isEmpty());
        QVERIFY(window.FileOpenDialog1.fileName.isEmpty());
        QVERIFY(window.FileOpenDialog1.defaultFolder.isEmpty());
        QVERIFY(!form.ProgramAction->isEnabled());
    }
}

void MainFrmFilesTest::closeStoresThePath_data() {
    QTest::addColumn<QString>("name"); // empty: no file chosen
    QTest::newRow("no file") << "";
    QTest::newRow("plain") << "a.bin";
    QTest::newRow("blanks and accents") << QStringLiteral("mes données é ü.bin");
}

// The window lives in its own block, so it is destroyed before the store is read and before a
// second TMainFrm starts. With no file chosen, an empty string is still written, and the next
// start restores nothing.
void MainFrmFilesTest::closeStoresThePath() {
    QFETCH(QString, name);
    std::string path;
    if (!name.isEmpty()) {
        path = files->filePath(name).toStdString();
        // Ten bytes are enough here: only the path is stored, and the image content plays no part.
        writeFile(path, imageBytes(10));
    }
    {
        TMainFrm window;
        if (!path.empty()) {
            modals->choices = {QString::fromStdString(path)};
            window.form().LoadAction->trigger();
        }
        window.show();
        // Closing must not be vetoed.
        QVERIFY(window.close());
    }
    QCOMPARE(storedPath(), std::optional<std::string>(path));
    QVERIFY(modals->boxes.empty());
    // And the next start restores it.
    TMainFrm next;
    QCOMPARE(next.filePath, path);
}

void MainFrmFilesTest::unwritableStoreStillCloses() {
    // The configuration folder lies under a regular file, so nothing can be created there.
    const QString blocker = files->filePath(QStringLiteral("blocker"));
    writeFile(blocker.toStdString(), imageBytes(1));
    // Creating the store folder fails, so start-up finds nothing and shows no box. The close must
    // still succeed, after exactly one write-failure box.
    qputenv("XDG_CONFIG_HOME", (blocker + QStringLiteral("/config")).toUtf8());
    TMainFrm window;
    QVERIFY(modals->boxes.empty());
    window.show();
    QVERIFY(window.close());
    QCOMPARE(modals->boxes.size(), std::size_t(1));
    QCOMPARE(modals->boxes[0].text, QStringLiteral("Echec à la définition des données pour 'lastPathFile'"));
}

void MainFrmFilesTest::unusableStoreNeitherHoldsStartNorIsReplaced_data() {
    QTest::addColumn<bool>("pipe"); // else a link to /dev/zero
    QTest::newRow("named pipe") << true;
    QTest::newRow("link to /dev/zero") << false;
}

// Puts a named pipe, or a symlink to /dev/zero, where the default store path points. The window
// must start without a box and without a restored path, and closing gives one write-failure box.
// The special file must stay in place rather than being replaced by a regular file.
void MainFrmFilesTest::unusableStoreNeitherHoldsStartNorIsReplaced() {
    QFETCH(bool, pipe);
    const QString store = Registry::defaultStorePath().c_str();
    // Creates the parent folders so that mkfifo or the link can be made.
    QVERIFY(QDir().mkpath(QFileInfo(store).path()));
    // The fixture's store (it names the download host) makes way for the unusable one.
    QFile::remove(store);
    if (pipe) {
        QCOMPARE(::mkfifo(store.toUtf8().constData(), 0600), 0);
    } else {
        QVERIFY(QFile::link(QStringLiteral("/dev/zero"), store));
    }
    {
        TMainFrm window;
        QVERIFY(window.filePath.empty());
        QVERIFY(!window.form().ProgramAction->isEnabled());
        QVERIFY(modals->boxes.empty());
        window.show();
        QVERIFY(window.close());
    }
    QCOMPARE(modals->boxes.size(), std::size_t(1));
    QCOMPARE(modals->boxes[0].text, QStringLiteral("Echec à la définition des données pour 'lastPathFile'"));
    const QFileInfo after(store);
    // The link stays a link and the pipe stays a pipe. Neither is a regular file, which shows that
    // nothing was written over them.
    QCOMPARE(after.isSymLink(), !pipe);
    QVERIFY(!after.isFile());
}

QTEST_MAIN(MainFrmFilesTest)
#include "MainFrmFilesTest.moc"
