// The About box: its form, its place over the main window, the version line, the
// system line, the strings of version resources read from modules of the test's own
// (and from the test program itself), every translation of a table, and its two links.
#include "WindowTestSupport.h"
#include "platform/settings/AppSettings.h"
#include "support/SystemRoutines.h"
#include "ui/About.h"
#include "ui/widgets/ClickLabel.h"
#include "ui_About.h"

#include <QApplication>
#include <QFrame>
#include <QIcon>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QtTest>

using namespace windowtest;

namespace {

// A version information block with one string table per translation.
FileVersionInfo versionInfo(const std::vector<std::pair<uint32_t, std::map<std::string, std::string>>>& tables) {
    FileVersionInfo info;
    for (const auto& [translation, strings] : tables) {
        info.translations.push_back(translation);
        char id[9];
        std::snprintf(id, sizeof id, "%04X%04X", translation & 0xFFFF, translation >> 16);
        for (const auto& [key, value] : strings) {
            info.strings["\\StringFileInfo\\" + std::string(id) + "\\" + key] = value;
        }
    }
    return info;
}

constexpr uint32_t english = 0x04E40409; // language 0x0409, code page 0x04E4
constexpr uint32_t french = 0x04E4040C;

} // namespace

class AboutBoxTest : public QObject {
    Q_OBJECT
private slots:
    void init() {
        configHome = std::make_unique<PrivateConfigHome>();
        links = std::make_unique<OpenRecorder>();
    }
    void cleanup() {
        links.reset();
        configHome.reset();
    }
    void form();
    void componentsAndPlacement_data();
    void componentsAndPlacement();
    void centredOnTheMainWindow();
    void versionText_data();
    void versionText();
    void ownProgram();
    void modules_data();
    void modules();
    void translations_data();
    void translations();
    void linksOpenTheSettingsAddresses_data();
    void linksOpenTheSettingsAddresses();

private:
    std::unique_ptr<PrivateConfigHome> configHome;
    std::unique_ptr<OpenRecorder> links;
};

void AboutBoxTest::form() {
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/razurar/razurar.png")));
    TAboutBoxFrm about(nullptr, ABOUT_MODULE_A);
    QCOMPARE(about.windowTitle(), QStringLiteral("About"));
    QCOMPARE(about.size(), QSize(506, 295));
    QCOMPARE(about.minimumSize(), about.maximumSize());
    QVERIFY((about.windowFlags() & Qt::WindowType_Mask) == Qt::Tool);
    QVERIFY(about.windowFlags() & Qt::WindowCloseButtonHint);
    const Ui::AboutBoxFrm& form = about.form();
    QCOMPARE(form.Version->text(), QStringLiteral("02.00.13.05"));
    // The system line: no Windows name on this system, then the word size.
    QCOMPARE(form.WindowsLbl->text(),
             QString::fromStdString(getWindowsVersionName()) + (isWindows64Bit() ? " - 64 bits" : " - 32 bits"));
    QVERIFY(getWindowsVersionName().empty());
    QVERIFY(!form.SerialStxt->isVisibleTo(&about));
    QVERIFY(form.SerialStxt->text().isEmpty());
    QVERIFY(!form.ProgramIcon->pixmap().isNull());
    QCOMPARE(form.Image1->pixmap().size(), QSize(32, 32));
    QCOMPARE(form.Image1->pixmap().toImage(),
             QApplication::windowIcon().pixmap(32, 32).toImage());
    QCOMPARE(form.Label1->text(), QStringLiteral("E-mail : "));
    QCOMPARE(form.Label2->text(), QStringLiteral("Web :"));
    QCOMPARE(form.Label3->text(), QString::fromStdString(AppSettings::supportMailAddress()));
    QCOMPARE(form.Label4->text(), QString::fromStdString(AppSettings::webAddress()));
    for (const QLabel* link : {form.Label3, form.Label4}) {
        QVERIFY(link->font().underline());
        QCOMPARE(link->cursor().shape(), Qt::PointingHandCursor);
    }
    QVERIFY(form.ProductName->font().bold());
    QVERIFY(form.Memo1->isReadOnly());
    QCOMPARE(form.Memo1->focusPolicy(), Qt::NoFocus);
    QCOMPARE(form.Memo1->frameShape(), QFrame::NoFrame);
    QCOMPARE(form.Memo1->lineWrapMode(), QPlainTextEdit::NoWrap);
    QCOMPARE(form.BitBtn1->text(), QStringLiteral("OK"));

    about.show();
    QVERIFY(about.isVisible());
    form.BitBtn1->click();
    QVERIFY(!about.isVisible());
    QCOMPARE(about.result(), int(QDialog::Accepted));
}

void AboutBoxTest::componentsAndPlacement_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("parent");
    QTest::addColumn<QRect>("place"); // width and height 0: sized to its text
    QTest::newRow("Panel1") << "Panel1" << "AboutBoxFrm" << QRect(24, 16, 457, 225);
    QTest::newRow("ProgramIcon") << "ProgramIcon" << "Panel1" << QRect(16, 24, 145, 156);
    QTest::newRow("Version") << "Version" << "Panel1" << QRect(192, 48, 0, 0);
    QTest::newRow("ProductName") << "ProductName" << "Panel1" << QRect(176, 24, 0, 0);
    QTest::newRow("Copyright") << "Copyright" << "Panel1" << QRect(192, 64, 0, 0);
    QTest::newRow("Label1") << "Label1" << "Panel1" << QRect(192, 159, 0, 0);
    QTest::newRow("Label2") << "Label2" << "Panel1" << QRect(192, 183, 0, 0);
    QTest::newRow("Label3") << "Label3" << "Panel1" << QRect(248, 156, 176, 16);
    QTest::newRow("Label4") << "Label4" << "Panel1" << QRect(248, 180, 179, 16);
    QTest::newRow("Memo1") << "Memo1" << "Panel1" << QRect(192, 80, 249, 65);
    QTest::newRow("BitBtn1") << "BitBtn1" << "AboutBoxFrm" << QRect(408, 256, 75, 25);
    QTest::newRow("Image1") << "Image1" << "Panel1" << QRect(408, 16, 32, 32);
    QTest::newRow("WindowsLbl") << "WindowsLbl" << "AboutBoxFrm" << QRect(32, 264, 0, 0);
    QTest::newRow("SerialStxt") << "SerialStxt" << "Panel1" << QRect(192, 202, 249, 18);
}

void AboutBoxTest::componentsAndPlacement() {
    QFETCH(QString, name);
    QFETCH(QString, parent);
    QFETCH(QRect, place);
    TAboutBoxFrm about(nullptr, ABOUT_MODULE_A);
    const QWidget* component = about.findChild<QWidget*>(name);
    QVERIFY(component != nullptr);
    QCOMPARE(component->parentWidget()->objectName(), parent);
    QCOMPARE(component->pos(), place.topLeft());
    if (!place.size().isEmpty()) {
        QCOMPARE(component->size(), place.size());
    }
}

void AboutBoxTest::centredOnTheMainWindow() {
    QWidget mainWindow;
    mainWindow.setGeometry(100, 80, 1055, 317);
    mainWindow.show();
    TAboutBoxFrm about(&mainWindow, ABOUT_MODULE_A);
    about.show();
    QVERIFY(qAbs(about.frameGeometry().center().x() - mainWindow.frameGeometry().center().x()) <= 1);
    QVERIFY(qAbs(about.frameGeometry().center().y() - mainWindow.frameGeometry().center().y()) <= 1);
}

void AboutBoxTest::versionText_data() {
    QTest::addColumn<QList<int>>("parts");
    QTest::addColumn<QString>("text");
    QTest::newRow("2.0.13.5") << QList<int>{2, 0, 13, 5} << "02.00.13.05";
    QTest::newRow("1.10.100.0") << QList<int>{1, 10, 100, 0} << "01.10.100.00";
    QTest::newRow("0.0.0.0") << QList<int>{0, 0, 0, 0} << "00.00.00.00";
    QTest::newRow("largest") << QList<int>{65535, 9, 65535, 10} << "65535.09.65535.10";
}

void AboutBoxTest::versionText() {
    QFETCH(QList<int>, parts);
    QFETCH(QString, text);
    QCOMPARE(TAboutBoxFrm::versionText(parts[0], parts[1], parts[2], parts[3]), text);
}

void AboutBoxTest::ownProgram() {
    // Without a module named, the box reads the running program: this test, which
    // carries a version resource of its own.
    TAboutBoxFrm about(nullptr);
    QCOMPARE(about.form().Version->text(), QStringLiteral("03.04.05.06"));
    QCOMPARE(about.form().ProductName->text(), QStringLiteral("About test"));
    QCOMPARE(about.form().Copyright->text(), QStringLiteral("(C) the About test"));
    QCOMPARE(about.memoLines(), (QStringList{"Its own comments", "on two lines"}));
    QCOMPARE(about.form().Memo1->toPlainText(), QStringLiteral("Its own comments\non two lines"));
}

void AboutBoxTest::modules_data() {
    QTest::addColumn<QString>("module");
    QTest::addColumn<QString>("version");
    QTest::addColumn<QString>("product");
    QTest::addColumn<QString>("copyright");
    QTest::addColumn<QStringList>("memo");
    QTest::newRow("one line") << ABOUT_MODULE_A << "02.00.13.05"
                              << "Module A"
                              << "(C) A" << QStringList{"One line of comments"};
    QTest::newRow("three line feeds: four lines")
        << ABOUT_MODULE_B << "01.10.100.00"
        << "Module B"
        << "(C) B" << QStringList{"first", "second", "", "fourth"};
    QTest::newRow("ends with a line feed") << ABOUT_MODULE_C << "01.00.00.00"
                                           << "Module C"
                                           << "(C) C" << QStringList{"last line", ""};
    QTest::newRow("empty texts") << ABOUT_MODULE_D << "01.00.00.00"
                                 << ""
                                 << "" << QStringList{};
    QTest::newRow("no resource: design texts")
        << QString() + ABOUT_MODULE_A + ".missing" << "00.00.00.00"
        << "Nom du produit"
        << "copyright" << QStringList{};
}

void AboutBoxTest::modules() {
    QFETCH(QString, module);
    QFETCH(QString, version);
    QFETCH(QString, product);
    QFETCH(QString, copyright);
    QFETCH(QStringList, memo);
    TAboutBoxFrm about(nullptr, module.toStdString());
    QCOMPARE(about.form().Version->text(), version);
    QCOMPARE(about.form().ProductName->text(), product);
    QCOMPARE(about.form().Copyright->text(), copyright);
    QCOMPARE(about.memoLines(), memo);
    QCOMPARE(about.form().Memo1->toPlainText(), memo.join(QLatin1Char('\n')));
}

void AboutBoxTest::translations_data() {
    using Table = std::map<std::string, std::string>;
    QTest::addColumn<FileVersionInfo>("info");
    QTest::addColumn<QString>("product");
    QTest::addColumn<QString>("copyright");
    QTest::addColumn<QStringList>("memo");
    const Table englishTable{{"ProductName", "Tool"}, {"LegalCopyright", "(C) en"}, {"Comments", "a\nb"}};
    const Table frenchTable{{"ProductName", "Outil"}, {"LegalCopyright", "(C) fr"}, {"Comments", "c"}};
    QTest::newRow("two translations: comments of both, names of the last")
        << versionInfo({{english, englishTable}, {french, frenchTable}}) << "Outil"
        << "(C) fr" << QStringList{"a", "b", "c"};
    QTest::newRow("the same translation twice: its comments twice")
        << versionInfo({{english, englishTable}, {english, englishTable}}) << "Tool"
        << "(C) en" << QStringList{"a", "b", "a", "b"};
    QTest::newRow("a later table without the keys keeps the earlier texts")
        << versionInfo({{english, englishTable}, {french, Table{}}}) << "Tool"
        << "(C) en" << QStringList{"a", "b"};
    QTest::newRow("keys missing: design texts")
        << versionInfo({{english, Table{{"Comments", "only comments"}}}}) << "Nom du produit"
        << "copyright" << QStringList{"only comments"};
    QTest::newRow("no translation: nothing changes")
        << versionInfo({}) << "Nom du produit"
        << "copyright" << QStringList{};
    FileVersionInfo strayStrings = versionInfo({{english, englishTable}});
    strayStrings.translations.clear();
    QTest::newRow("strings without a translation are not read") << strayStrings << "Nom du produit"
                                                                << "copyright" << QStringList{};
}

void AboutBoxTest::translations() {
    QFETCH(FileVersionInfo, info);
    QFETCH(QString, product);
    QFETCH(QString, copyright);
    QFETCH(QStringList, memo);
    TAboutBoxFrm about(nullptr, std::string(ABOUT_MODULE_A) + ".missing");
    about.fillVersionStrings(info);
    QCOMPARE(about.form().ProductName->text(), product);
    QCOMPARE(about.form().Copyright->text(), copyright);
    QCOMPARE(about.memoLines(), memo);
}

void AboutBoxTest::linksOpenTheSettingsAddresses_data() {
    QTest::addColumn<QString>("mailSetting"); // empty: the built-in one
    QTest::addColumn<QString>("webSetting");
    QTest::addColumn<QString>("mailOpened");
    QTest::addColumn<QString>("webOpened"); // empty: nothing opened
    QTest::newRow("built-in") << ""
                              << "" << QString("mailto:") + QString::fromStdString(AppSettings::supportMailAddress())
                              << QString::fromStdString(AppSettings::webAddress());
    QTest::newRow("user's own") << "help@vexa.example.org"
                                << "http://www.vexa.example.org/fr/"
                                << "mailto:help@vexa.example.org"
                                << "http://www.vexa.example.org/fr/";
    QTest::newRow("no headers or attachments through the address, no local file")
        << "help@example.org?attach=/etc/passwd&body=x#y"
        << "file:///etc/passwd"
        << "mailto:help@example.org%3Fattach=/etc/passwd&body=x%23y"
        << "";
}

void AboutBoxTest::linksOpenTheSettingsAddresses() {
    QFETCH(QString, mailSetting);
    QFETCH(QString, webSetting);
    QFETCH(QString, mailOpened);
    QFETCH(QString, webOpened);
    if (!mailSetting.isEmpty()) {
        storeSetting(AppSettings::supportMailValue, mailSetting.toStdString());
        storeSetting(AppSettings::webAddressValue, webSetting.toStdString());
    }
    TAboutBoxFrm about(nullptr, ABOUT_MODULE_A);
    about.show();
    QTest::mouseClick(about.form().Label3, Qt::LeftButton);
    QCOMPARE(links->opened.size(), 1);
    QCOMPARE(links->opened[0].toString(QUrl::FullyEncoded), mailOpened);
    QCOMPARE(links->opened[0].scheme(), QStringLiteral("mailto"));
    QVERIFY(links->opened[0].query().isEmpty());
    links->opened.clear();
    QTest::mouseClick(about.form().Label4, Qt::LeftButton);
    QCOMPARE(links->opened, webOpened.isEmpty() ? QList<QUrl>() : QList<QUrl>{QUrl(webOpened)});
    // A press that is released elsewhere is no click.
    links->opened.clear();
    QTest::mousePress(about.form().Label4, Qt::LeftButton);
    QTest::mouseRelease(about.form().Label4, Qt::LeftButton, {}, QPoint(-5, -5));
    QVERIFY(links->opened.isEmpty());
}

QTEST_MAIN(AboutBoxTest)
#include "AboutBoxTest.moc"
