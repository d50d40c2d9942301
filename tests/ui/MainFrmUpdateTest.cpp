// The tool's own update check in the window, this program carrying the file version
// 2.1.0.7, against a loopback server: the start-up check shows nothing when the tool is
// current or the server fails, and asks before the window shows when it is not;
// "Check update..." says when the tool is current and shows a failed download's text.
#include "WindowTestSupport.h"
#include "platform/Exception.h"
#include "tests/http/LoopbackHttpServer.h"
#include "tests/platform/SignedSetupFixture.h"
#include "tests/platform/TempDirectory.h"
#include "platform/downloads/TemporaryFolder.h"
#include "ui/MainFrm.h"
#include "ui_Main.h"

#include <QAction>
#include <QApplication>
#include <QtTest>

using namespace windowtest;
using testhttp::LoopbackHttpServer;

Q_DECLARE_METATYPE(LoopbackHttpServer::Mode)

namespace {

const std::string manifestPath = "/Download/versions.txt";

std::string manifest(int major, int minor, int release, const std::string& url) {
    return R"({"devaravediv": {"url": ")" + url + R"(", "version": {"maj": )" + std::to_string(major) +
           R"(, "min": )" + std::to_string(minor) + R"(, "release": )" + std::to_string(release) + "}}}";
}

bool anyWindowVisible() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->isVisible()) {
            return true;
        }
    }
    return false;
}

} // namespace

class MainFrmUpdateTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void startUpShowsNothing_data();
    void startUpShowsNothing();
    void startUpAsksBeforeTheWindowShows();
    void checkUpdateAction_data();
    void checkUpdateAction();
    void setupProgramOpenedOnlyWhenSigned_data();
    void setupProgramOpenedOnlyWhenSigned();
    void platformExceptionIsShownWithItsMessage();

private:
    std::unique_ptr<PrivateConfigHome> configHome;
    std::unique_ptr<ModalRecorder> modals;
    std::unique_ptr<OpenRecorder> links;
};

void MainFrmUpdateTest::init() {
    configHome = std::make_unique<PrivateConfigHome>();
    modals = std::make_unique<ModalRecorder>();
    links = std::make_unique<OpenRecorder>();
}

void MainFrmUpdateTest::cleanup() {
    links.reset();
    modals.reset();
    configHome.reset();
}

void MainFrmUpdateTest::startUpShowsNothing_data() {
    QTest::addColumn<LoopbackHttpServer::Mode>("mode");
    QTest::addColumn<bool>("useServer");
    QTest::addColumn<QString>("served"); // the manifest; empty: none (404)
    QTest::newRow("up to date") << LoopbackHttpServer::Mode::Serve << true
                                << QString::fromStdString(manifest(2, 1, 0, "http://unused/Setup.exe"));
    QTest::newRow("older") << LoopbackHttpServer::Mode::Serve << true
                           << QString::fromStdString(manifest(2, 0, 5, "http://unused/Setup.exe"));
    QTest::newRow("not found") << LoopbackHttpServer::Mode::Serve << true << QString();
    QTest::newRow("refusing") << LoopbackHttpServer::Mode::Serve << false << QString();
    QTest::newRow("closing at once") << LoopbackHttpServer::Mode::CloseAtOnce << true << QString();
    QTest::newRow("silent") << LoopbackHttpServer::Mode::Silent << true << QString();
}

void MainFrmUpdateTest::startUpShowsNothing() {
    QFETCH(LoopbackHttpServer::Mode, mode);
    QFETCH(bool, useServer);
    QFETCH(QString, served);
    LoopbackHttpServer server(mode);
    if (!served.isEmpty()) {
        server.serve(manifestPath, served.toStdString());
    }
    if (useServer) {
        configHome->setDownloadHost(server.host());
    }
    TMainFrm window;
    QCOMPARE(server.requests().size(), useServer && mode != LoopbackHttpServer::Mode::CloseAtOnce ? 1u : 0u);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QVERIFY(modals->boxes.empty());
    QVERIFY(modals->exceptions.isEmpty());
    QVERIFY(links->opened.isEmpty());
}

void MainFrmUpdateTest::startUpAsksBeforeTheWindowShows() {
    LoopbackHttpServer server;
    server.serve(manifestPath, manifest(2, 2, 0, server.address("/Setup.exe")));
    configHome->setDownloadHost(server.host());
    bool visibleWhenAsked = true;
    MessageBoxes::setAnswerer([&](const MessageBoxes::Shown& box) {
        modals->boxes.push_back(box);
        visibleWhenAsked = anyWindowVisible();
        return MessageBoxes::idNo;
    });
    TMainFrm window;
    QCOMPARE(modals->boxes.size(), 1u);
    QCOMPARE(modals->boxes[0].caption, QStringLiteral("Version available : 2.2.0"));
    QCOMPARE(modals->boxes[0].text, QStringLiteral("New version is available.\nWould you download it ?"));
    QCOMPARE(modals->boxes[0].buttons, QMessageBox::Yes | QMessageBox::No);
    QVERIFY(!visibleWhenAsked);
    QCOMPARE(server.requests(), std::vector<std::string>{manifestPath});
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
}

void MainFrmUpdateTest::checkUpdateAction_data() {
    QTest::addColumn<bool>("useServer");
    QTest::addColumn<QString>("served");
    QTest::addColumn<int>("answer");
    // The texts shown, in order; a text ending in "*" stands for every text it begins.
    QTest::addColumn<QStringList>("shown");
    const QString newer = QString::fromStdString(manifest(2, 1, 1, "%SETUP%"));
    const QString question = QStringLiteral("New version is available.\nWould you download it ?");
    QTest::newRow("up to date") << true << QString::fromStdString(manifest(2, 1, 0, "u")) << 0
                                << QStringList{"This version is up to date."};
    QTest::newRow("unreadable manifest") << true << QStringLiteral("{}") << 0
                                         << QStringList{"This version is up to date."};
    QTest::newRow("not found") << true << QString() << 0 << QStringList{"URL is invalid"};
    QTest::newRow("refusing") << false << QString() << 0 << QStringList{"Other error: *"};
    QTest::newRow("newer, No") << true << newer << MessageBoxes::idNo << QStringList{question};
    QTest::newRow("newer, Yes, not signed")
        << true << newer << MessageBoxes::idYes
        << QStringList{question, "The downloaded setup program was not opened and has been deleted.\n*"};
}

void MainFrmUpdateTest::checkUpdateAction() {
    QFETCH(bool, useServer);
    QFETCH(QString, served);
    QFETCH(int, answer);
    QFETCH(QStringList, shown);
    TMainFrm window;
    window.show();
    QVERIFY(modals->boxes.empty());

    LoopbackHttpServer server;
    server.serve("/Setup.exe", "MZ not signed");
    if (!served.isEmpty()) {
        server.serve(manifestPath, served.replace("%SETUP%", QString::fromStdString(server.address("/Setup.exe")))
                                       .toStdString());
    }
    if (useServer) {
        configHome->setDownloadHost(server.host());
    }
    modals->answers = {answer};
    window.form().CheckUpdateAction->trigger();

    QCOMPARE(int(modals->boxes.size()), shown.size());
    for (int i = 0; i < shown.size(); ++i) {
        const QString& text = modals->boxes[i].text;
        if (shown[i].endsWith('*')) {
            QVERIFY2(text.startsWith(shown[i].chopped(1)), qPrintable(text));
        } else {
            QCOMPARE(text, shown[i]);
        }
    }
    QVERIFY(modals->exceptions.isEmpty());
    QVERIFY(links->opened.isEmpty());
}

void MainFrmUpdateTest::setupProgramOpenedOnlyWhenSigned_data() {
    QTest::addColumn<bool>("tampered");
    QTest::newRow("signed by the maker") << false;
    QTest::newRow("one byte changed after signing") << true;
}

void MainFrmUpdateTest::setupProgramOpenedOnlyWhenSigned() {
    QFETCH(bool, tampered);
    TempDirectory signing;
    SignedSetupFixture fixture(signing.path);
    std::string program = SignedSetupFixture::readFile(fixture.signedByMaker("setup.exe"));
    if (tampered) {
        program[SignedSetupFixture::codeOffset] ^= 1;
    }
    TMainFrm window;
    LoopbackHttpServer server;
    server.serve(manifestPath, manifest(2, 2, 0, server.address("/Setup.exe")));
    server.serve("/Setup.exe", program);
    configHome->setDownloadHost(server.host());
    storeSetting(AppSettings::makerCertificateValue, fixture.maker().certificatePath);
    modals->answers = {MessageBoxes::idYes};
    window.form().CheckUpdateAction->trigger();

    const QString setupPath = configHome->path() + "/" + QString::fromStdString(toolTemporaryFolderName()) +
                              "/SetupDEVARavediv.exe";
    if (tampered) {
        QVERIFY(links->opened.isEmpty());
        QVERIFY(!QFileInfo::exists(setupPath));
        QCOMPARE(modals->boxes.size(), 2u);
        QVERIFY(modals->boxes[1].text.startsWith(
            QStringLiteral("The downloaded setup program was not opened and has been deleted.\n")));
    } else {
        QCOMPARE(links->opened, QList<QUrl>{QUrl::fromLocalFile(setupPath)});
        QVERIFY(QFileInfo(setupPath).isFile());
        QCOMPARE(modals->boxes.size(), 1u);
    }
}

void MainFrmUpdateTest::platformExceptionIsShownWithItsMessage() {
    runGuarded([] { throw Exception("Other error: down\nAre you connected to internet?"); });
    QCOMPARE(modals->exceptions, QStringList{"Other error: down\nAre you connected to internet?"});
}

QTEST_MAIN(MainFrmUpdateTest)
#include "MainFrmUpdateTest.moc"
