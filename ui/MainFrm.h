// The main window: the form with its actions and timers, the remembered firmware
// file, file choice and drop, the coloured log view, and the Program action that
// starts a programming run on its own thread.
//
// The window owns the serial link and the reporting fields (in ProgrammingWindow).
// During a run the worker thread reaches the window only through those atomic fields
// and the three calls clearLogView, flushLogView and askWarning, which run on the UI
// thread while the worker waits. A run in progress refuses a second Program and a
// close request; the UI thread never waits for the worker.
//
// The handlers are split by concern: MainFrm.cpp (life cycle and dispatch),
// MainFrmLog.cpp (log view and timers), MainFrmFiles.cpp (file choice and drop),
// MainFrmSettings.cpp (remembered file), MainFrmProgram.cpp (Program action and the
// worker's window calls), MainFrmDevices.cpp (device arrival and removal),
// MainFrmMenu.cpp (Check device, Auto program, Erase log, Help and About),
// MainFrmUpdate.cpp (the tool's own update check), MainFrmFirmwareUpdate.cpp (Check
// update firmware).
#pragma once

#include "programming/FileForUpdate.h"
#include "programming/ProgrammingWindow.h"
#include "ui/widgets/FileOpenDialog.h"
#include "ui/desktop/WindowMessages.h"

#include <QCoreApplication>
#include <QMainWindow>
#include <QStringList>
#include <QTimer>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace Ui {
class MainFrm;
}
class QAction;
class QCloseEvent;
class QDragEnterEvent;
class QDropEvent;

class TMainFrm final : public QMainWindow, public ProgrammingWindow {
    Q_OBJECT
public:
    // commandLine: the program's arguments, its own name first ("-e" is looked for
    // from the second on).
    explicit TMainFrm(QWidget* owner = nullptr, QStringList commandLine = QCoreApplication::arguments());
    ~TMainFrm() override;

    // The form's components, by their names.
    Ui::MainFrm& form() const { return *ui; }
    FileOpenDialog FileOpenDialog1;
    QTimer TimerLog;
    QTimer TimerBeep;

    // The firmware file to program and the connected instrument's table key (UTF-8).
    std::string filePath;
    std::string deviceKey;

    // The device-change handling's re-entry guard: set while a notification is being
    // handled. Taking it fails while it is set, also on the thread that set it (the
    // handling pumps messages, so a nested notification comes on the same thread).
    std::atomic_flag deviceChangeMutex;
    std::mutex logViewMutex;
    std::mutex timerLogMutex;

    // True from the start of a run's thread until the run's body has returned.
    bool runInProgress() const { return programmingRun.load(); }

    // Handlers and methods of the window; all on the UI thread.
    void FormCreate();
    void FormClose();
    // From now on SIGINT, SIGTERM and SIGHUP close the window as its user would
    // (closeOnRequest), so that the tool ends the way it does then; main sets this up
    // once the window is built.
    void closeOnEndingSignals();
    // Closes the window as its user would, for a request to end the tool: a box that
    // is up is closed first (as its close button would), and a run in progress is let
    // finish, since the window does not close during a run. From the request on,
    // nothing new starts (endingRequested).
    void closeOnRequest();
    void Dispatch(TMessage& message);
    void WMDropFiles(TMessage& message);
    void WMDeviceChange(TMessage& message);
    void logFileSummary();

    void FilePathButtonEditButtonClick();
    void LoadActionExecute();
    void loadLastPathFile();
    void saveLastPathFile();

    void appendLog(const std::string& text, uint32_t colour);
    void drainLog();
    void TimerLogTimer();
    void TimerBeepTimer();

    void ProgramActionExecute();
    void DeviceVersionMenuButtonClick();
    void AutoProgramActionExecute();
    void EraseLogActionExecute();
    void HelpActionExecute();
    void AboutActionExecute();
    void stampFirmwareTrailer();
    // How the stamping opens the firmware file for its rewrite; tests put a file that
    // fails in its place.
    FileForUpdateOpener openForUpdate = openFileForUpdate;

    // The tool's own update check: at start-up (every error dropped) and on request.
    void checkUpdateAtStart();
    void CheckUpdateActionExecute();

    // The worker's window calls (ProgrammingWindow); from any thread.
    void clearLogView() override;
    void flushLogView() override;
    int askWarning(const std::string& text) override;

    // Check update firmware: the connected instrument's firmware from the download
    // server becomes the file to program; never starts a run.
    void AutoCheckUpdateActionExecute();
    // The local path of the firmware fetched for the device id, or the empty text;
    // raises Exception when the firmware manifest cannot be downloaded.
    std::string checkUpdateFirmware(double deviceId);

    // Platform colour values (0x00BBGGRR) of the log view.
    static constexpr uint32_t clGreen = 0x008000;
    static constexpr uint32_t clBlack = 0x000000;
    static constexpr uint32_t clOrange = 0x007FFF;
    static constexpr uint32_t clRed = 0x0000FF;
    static constexpr uint32_t clGray = 0x808080;
    // The colour an entry of the level is shown in; none for Debug, which is never shown.
    static std::optional<uint32_t> levelColour(int32_t level);

protected:
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void wireActions();
    // Connects the instrument for Program, Check device or Check update firmware (closing
    // the port when that fails); true when the port is open and no run took the link
    // meanwhile.
    bool connectForOwnUse();
    // The steps of one removal or arrival notification; see WMDeviceChange.
    void deviceRemoved();
    enum class Arrival { ended, connected, failed };
    Arrival deviceArrived();
    void placeControls();
    // Runs call on the UI thread and waits for it; what it raises is raised here.
    template <class Call> auto onUiThread(Call call) -> decltype(call());
    // The fetched file's id against the instrument's, and both versions, in the log.
    void reportFirmwareVersions();

    // The steps of closeOnRequest, until the window is free to close.
    void closeWhenFree();
    // True, with a line in the log, once the tool has been asked to end: the action
    // (its name in the line) starts nothing more.
    static bool stopsForEnding(const char* action);

    std::unique_ptr<Ui::MainFrm> ui;
    QStringList commandLine;
    bool closeRequested = false;
    bool closeAwaitsRun = false; // the request's warning about the run has been logged
    std::atomic<bool> programmingRun{false};
};
