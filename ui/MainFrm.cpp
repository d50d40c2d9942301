#include "ui/MainFrm.h"

#include "link/Binaryfile.h"
#include "link/Portcomboost.h"
#include "support/VEXALogger.h"
#include "support/VersionText.h"
#include "ui/widgets/ActionLink.h"
#include "ui/widgets/AnchorLayout.h"
#include "ui/desktop/DeviceNotifications.h"
#include "ui/desktop/ExceptionDialog.h"
#include "ui/desktop/MessageBoxes.h"
#include "ui/desktop/TerminationRequests.h"
#include "platform/system/TerminationSignals.h"
#include "ui_Main.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFont>
#include <QMimeData>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <sstream>

namespace {

// The client area the form is designed for (pixels at 96 dpi).
constexpr QSize clientAreaSize(1055, 295);
constexpr int timerIntervalMs = 250;
// How often a request to end looks again whether the window is free to close.
constexpr int closeRetryIntervalMs = 50;

// The names of a drop when every dropped item is a local file or folder.
std::vector<std::string> localDropNames(const QMimeData* data) {
    std::vector<std::string> names;
    if (data == nullptr || !data->hasUrls()) {
        return names;
    }
    for (const QUrl& url : data->urls()) {
        if (!url.isLocalFile()) {
            return {};
        }
        names.push_back(url.toLocalFile().toStdString());
    }
    return names;
}

} // namespace

TMainFrm::TMainFrm(QWidget* owner, QStringList commandLine)
    : QMainWindow(owner), ui(std::make_unique<Ui::MainFrm>()), commandLine(std::move(commandLine)) {
    // The form is laid out for Tahoma, which Linux desktops rarely have; a narrow sans
    // keeps the captions inside their designed widths.
    QFont::insertSubstitutions(QStringLiteral("Tahoma"), {QStringLiteral("DejaVu Sans Condensed"),
                                                          QStringLiteral("Liberation Sans Narrow")});
    ui->setupUi(this);
    placeControls();
    wireActions();
    TimerLog.setInterval(timerIntervalMs);
    TimerBeep.setInterval(timerIntervalMs);
    connect(&TimerLog, &QTimer::timeout, this, [this] { runGuarded([this] { TimerLogTimer(); }); });
    connect(&TimerBeep, &QTimer::timeout, this, [this] { runGuarded([this] { TimerBeepTimer(); }); });
    TimerLog.start();
    TimerBeep.start();
    // The instrument link asks the user through this window's information box, and
    // looks again unless the tool is to end meanwhile.
    setConnectPrompt([](const std::string& text) {
        MessageBoxes::showInformation(QString::fromStdString(text));
        return !endingRequested();
    });

    ui->ActivityIndicator1->setVisible(false);
    ui->ProgramAction->setEnabled(false);
    loadLastPathFile();
    // Without the system's notifications the tool runs on, with no arrival and removal
    // handling.
    registerDeviceNotifications(this, [this](TMessage& message) { runGuarded([&] { Dispatch(message); }); });
    checkUpdateAtStart();
    FormCreate();
}

TMainFrm::~TMainFrm() {
    // The event loop has ended, but a run that is still going needs the UI thread
    // for its window calls; let it finish before the link it uses goes away.
    while (runInProgress()) {
        QCoreApplication::processEvents();
        QThread::msleep(5);
    }
    setConnectPrompt({});
}

void TMainFrm::placeControls() {
    resize(clientAreaSize.width(), clientAreaSize.height() + ui->MainMenu1->sizeHint().height());
    auto* layout = new AnchorLayout(ui->ClientArea, clientAreaSize);
    using A = AnchorLayout;
    layout->addAnchored(ui->Label1, A::Left | A::Top);
    layout->addAnchored(ui->ProgressBar, A::Left | A::Right | A::Bottom);
    layout->addAnchored(ui->FilePathButtonEdit, A::Left | A::Top | A::Right);
    layout->addAnchored(ui->LogEdit, A::Left | A::Top | A::Right | A::Bottom);
    layout->addAnchored(ui->ProgramButton, A::Top | A::Right);
    layout->addAnchored(ui->Button1, A::Top | A::Right);
    layout->addAnchored(ui->ActivityIndicator1, A::Left | A::Top);
    layout->addAnchored(ui->CheckBox1, A::Left | A::Top);
    layout->addAnchored(ui->Button2, A::Left | A::Top);
    layout->addAnchored(ui->Button3, A::Left | A::Top);
    // The separators between the menu's items carry the form's names.
    const QList<QAction*> items = ui->N1->actions();
    const char* separatorNames[] = {"N3", "N2"};
    int separator = 0;
    for (QAction* item : items) {
        if (item->isSeparator() && separator < 2) {
            item->setObjectName(separatorNames[separator++]);
        }
    }
}

void TMainFrm::wireActions() {
    linkToAction(ui->ProgramButton, ui->ProgramAction);
    linkToAction(ui->Button1, ui->EraseLogAction);
    linkToAction(ui->CheckBox1, ui->AutoProgramAction);
    linkToAction(ui->Button2, ui->AutoCheckUpdateAction);
    linkToAction(ui->Button3, ui->AskDeviceVersionAction);
    connect(ui->FilePathButtonEdit, &ButtonEdit::buttonClicked, this,
            [this] { runGuarded([this] { FilePathButtonEditButtonClick(); }); });
    // Each action runs its handler inside the exception dialog's guard.
    const auto onTrigger = [this](QAction* action, void (TMainFrm::*handler)()) {
        connect(action, &QAction::triggered, this,
                [this, handler] { runGuarded([this, handler] { (this->*handler)(); }); });
    };
    onTrigger(ui->AboutAction, &TMainFrm::AboutActionExecute);
    onTrigger(ui->LoadAction, &TMainFrm::LoadActionExecute);
    onTrigger(ui->ProgramAction, &TMainFrm::ProgramActionExecute);
    onTrigger(ui->EraseLogAction, &TMainFrm::EraseLogActionExecute);
    onTrigger(ui->HelpAction, &TMainFrm::HelpActionExecute);
    onTrigger(ui->CheckUpdateAction, &TMainFrm::CheckUpdateActionExecute);
    onTrigger(ui->AskDeviceVersionAction, &TMainFrm::DeviceVersionMenuButtonClick);
    onTrigger(ui->AutoCheckUpdateAction, &TMainFrm::AutoCheckUpdateActionExecute);
    // Auto program is a checkable action: triggering it (its check box, a shortcut)
    // flips it once by itself, which is all AutoProgramActionExecute does. Binding the
    // handler as well would flip it a second time and undo the click.
}

void TMainFrm::FormCreate() {
    setAcceptDrops(true);
    logFileSummary();
    skipVersionWarnings = false;
    ui->AutoProgramAction->setChecked(false);
    ui->AutoProgramAction->setEnabled(false);
    ui->AutoProgramAction->setVisible(false);
    for (qsizetype i = 1; i < commandLine.size(); ++i) {
        if (commandLine[i] == QStringLiteral("-e")) {
            skipVersionWarnings = true;
            ui->AutoProgramAction->setEnabled(true);
            ui->AutoProgramAction->setVisible(true);
        }
    }
}

void TMainFrm::logFileSummary() {
    try {
        const int32_t version = readFileVersion(filePath);
        const int32_t id = readFileId(filePath);
        // Put together first and written as one statement, so that a run logging at
        // the same level from its thread cannot come between the pieces.
        std::ostringstream summary;
        if (version >= 10000) {
            summary << "file version : " << versionToText(version);
        }
        if (id >= 1000) {
            if (version < 10000) {
                summary << "file ";
            }
            summary << " (id : " << id << ")";
        }
        if (version >= 10000 || id >= 1000) {
            VEXALogger::info() << summary.str() << std::endl;
        }
    } catch (const std::exception& e) {
        VEXALogger::error() << "error read file version : " << e.what() << std::endl;
    }
}

void TMainFrm::Dispatch(TMessage& message) {
    switch (message.Msg) {
    case WM_DROPFILES:
        WMDropFiles(message);
        break;
    case WM_DEVICECHANGE:
        WMDeviceChange(message);
        break;
    default:
        // Qt delivers every other event to the window itself; nothing else comes here.
        break;
    }
}

void TMainFrm::dragEnterEvent(QDragEnterEvent* event) {
    if (!localDropNames(event->mimeData()).empty()) {
        event->acceptProposedAction();
    }
}

void TMainFrm::dropEvent(QDropEvent* event) {
    DropFiles drop{localDropNames(event->mimeData())};
    if (drop.names.empty()) {
        return;
    }
    event->acceptProposedAction();
    TMessage message;
    message.Msg = WM_DROPFILES;
    message.WParam = reinterpret_cast<uintptr_t>(&drop);
    runGuarded([&] { Dispatch(message); });
}

void TMainFrm::closeEvent(QCloseEvent* event) {
    if (runInProgress()) {
        // Refused: the run owns the link and needs this window until it ends.
        VEXALogger::warning() << "Programming in progress: close the window once it has ended" << std::endl;
        event->ignore();
        return;
    }
    runGuarded([this] { FormClose(); });
    event->accept();
}

void TMainFrm::FormClose() {
    saveLastPathFile();
}

void TMainFrm::closeOnEndingSignals() {
    watchTerminationRequests(this, [this] { closeOnRequest(); });
}

void TMainFrm::closeOnRequest() {
    requestEnding();
    if (closeRequested) {
        return; // already on its way
    }
    closeRequested = true;
    closeWhenFree();
}

void TMainFrm::closeWhenFree() {
    if (QWidget* box = QApplication::activeModalWidget()) {
        // Its handler goes on as after its user closed it; the next look comes after.
        box->close();
    } else if (runInProgress()) {
        if (!closeAwaitsRun) {
            closeAwaitsRun = true;
            VEXALogger::warning() << "Programming in progress: the tool ends once it has ended" << std::endl;
        }
    } else {
        closeRequested = false;
        closeAwaitsRun = false;
        close();
        return;
    }
    QTimer::singleShot(closeRetryIntervalMs, this, &TMainFrm::closeWhenFree);
}

bool TMainFrm::stopsForEnding(const char* action) {
    if (!endingRequested()) {
        return false;
    }
    VEXALogger::warning() << "The tool is ending: " << action << " stopped" << std::endl;
    return true;
}
