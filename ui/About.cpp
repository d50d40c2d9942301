/*
 * Builds the modal About dialog and fills it in. The constructor sets up the generated form, the
 * tool-window flags, the fixed size, the memo colours and the two link labels, then calls
 * FormCreate. FormCreate shows the system's version and word size, the file version of the program
 * file (or of the running executable), the window icon and the strings from the version resource.
 * Label clicks open the mail or web address, and showEvent centres the box on its owner's window.
 */
#include "ui/About.h"

#include "platform/settings/AppSettings.h"
#include "support/SystemRoutines.h"
#include "ui/desktop/ShellLinks.h"
#include "ui_About.h"

#include <QApplication>
#include <QFont>
#include <QShowEvent>
#include <QStyle>

namespace {

// The client area the box is designed for (pixels at 96 dpi).
constexpr QSize clientAreaSize(506, 295);
constexpr int iconSize = 32;

} // namespace

TAboutBoxFrm::TAboutBoxFrm(QWidget* owner, std::string programFile)
    : QDialog(owner), ui(std::make_unique<Ui::AboutBoxFrm>()), programFile(std::move(programFile)) {
    // Designed for MS Sans Serif, which Linux desktops lack.
    QFont::insertSubstitutions(QStringLiteral("MS Sans Serif"),
                               {QStringLiteral("DejaVu Sans"), QStringLiteral("Liberation Sans")});
    // setupUi creates every ui member; nothing above may touch them.
    ui->setupUi(this);
    // A tool window: a small caption bar with a close box only.
    setWindowFlags(Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setFixedSize(clientAreaSize);
    setModal(true);
    ui->BitBtn1->setIcon(style()->standardIcon(QStyle::SP_DialogOkButton));
    ui->Memo1->viewport()->setCursor(Qt::ArrowCursor);
    QPalette memoColours = ui->Memo1->palette();
    // The memo's background takes the button colour, so it reads as part of the box rather than an
    // input field.
    memoColours.setColor(QPalette::Base, memoColours.color(QPalette::Button));
    ui->Memo1->setPalette(memoColours);
    const QString mail = QString::fromStdString(AppSettings::supportMailAddress());
    const QString web = QString::fromStdString(AppSettings::webAddress());
    ui->Label3->setText(mail);
    ui->Label4->setText(web);
    connect(ui->Label3, &ClickLabel::clicked, this, &TAboutBoxFrm::Label3Click);
    connect(ui->Label4, &ClickLabel::clicked, this, &TAboutBoxFrm::Label4Click);
    connect(ui->BitBtn1, &QPushButton::clicked, this, &QDialog::accept);
    // Left empty here, so FormCreate hides SerialStxt.
    serialText.clear();
    FormCreate();
}

TAboutBoxFrm::~TAboutBoxFrm() = default;

void TAboutBoxFrm::FormCreate() {
    ui->WindowsLbl->setText(QString::fromStdString(getWindowsVersionName()));
    // Builds, for example, "<system name> - 64 bits" in three steps.
    ui->WindowsLbl->setText(ui->WindowsLbl->text() + QStringLiteral(" - "));
    ui->WindowsLbl->setText(ui->WindowsLbl->text() +
                            (isWindows64Bit() ? QStringLiteral("64 bits") : QStringLiteral("32 bits")));

    ui->SerialStxt->setVisible(!serialText.empty());
    ui->SerialStxt->setText(QString::fromStdString(serialText));

    // An empty programFile means the running executable's own file.
    const std::string program =
        programFile.empty() ? QCoreApplication::applicationFilePath().toStdString() : programFile;
    int32_t major = 0;
    int32_t minor = 0;
    int32_t release = 0;
    int32_t build = 0;
    getFileVersion(program, major, minor, release, build);
    ui->Version->setText(versionText(major, minor, release, build));

    ui->Image1->setPixmap(QApplication::windowIcon().pixmap(iconSize, iconSize));

    // Without a readable version resource, the form's design-time texts stay.
    if (const std::optional<FileVersionInfo> info = getFileVersionInfo(program)) {
        fillVersionStrings(*info);
    }
}

void TAboutBoxFrm::fillVersionStrings(const FileVersionInfo& info) {
    for (const uint32_t entry : info.translations) {
        // Queries this translation's entry in the StringFileInfo table.
        const auto value = [&](const char* key) { return queryVersionString(info, stringFileInfoPath(entry, key)); };
        if (const std::optional<std::string> copyright = value("LegalCopyright")) {
            ui->Copyright->setText(QString::fromStdString(*copyright));
        }
        if (const std::optional<std::string> product = value("ProductName")) {
            ui->ProductName->setText(QString::fromStdString(*product));
        }
        const std::optional<std::string> comments = value("Comments");
        if (comments && !comments->empty()) {
            // commentLines is a member that only grows, so a second call adds its lines after the
            // first call's.
            commentLines.append(QString::fromStdString(*comments).split(QLatin1Char('\n')));
        }
    }
    ui->Memo1->setPlainText(commentLines.join(QLatin1Char('\n')));
}

QString TAboutBoxFrm::versionText(int32_t major, int32_t minor, int32_t release, int32_t build) {
    QStringList parts;
    for (const int32_t part : {major, minor, release, build}) {
        // Width 2 is a minimum with zero fill: 5 gives "05", 100 stays "100".
        parts.append(QStringLiteral("%1").arg(part, 2, 10, QLatin1Char('0')));
    }
    return parts.join(QLatin1Char('.'));
}

void TAboutBoxFrm::Label3Click() {
    // Uses the settings value itself, which is the same text the constructor put in Label3.
    openMailTo(AppSettings::supportMailAddress());
}

void TAboutBoxFrm::Label4Click() {
    openWebAddress(ui->Label4->text().toStdString());
}

void TAboutBoxFrm::showEvent(QShowEvent* event) {
    // Centred on the main window.
    const QWidget* mainWindow = parentWidget() != nullptr ? parentWidget()->window() : nullptr;
    // A spontaneous show comes from the window system (such as a restore) and keeps the current
    // position.
    if (mainWindow != nullptr && !event->spontaneous()) {
        const QSize frame = frameGeometry().size();
        // Main frame centred at (800,450) with a 512x320 frame gives a top-left of (544,290).
        move(mainWindow->frameGeometry().center() - QPoint(frame.width() / 2, frame.height() / 2));
    }
    QDialog::showEvent(event);
}
