// What the device-change tests share: notification records, the logger's entries as
// (level, text) pairs, and a capture of what the process writes to its standard error
// descriptor.
#pragma once

#include "WindowTestSupport.h"
#include "ui/desktop/DeviceNotifications.h"
#include "ui/MainFrm.h"

#include <QFile>
#include <QTemporaryFile>
#include <unistd.h>
#include <utility>
#include <vector>

namespace windowtest {

inline TMessage deviceChange(uintptr_t eventCode) {
    TMessage message;
    message.Msg = WM_DEVICECHANGE;
    message.WParam = eventCode;
    return message;
}

// The window's log timer drains the store whenever the handling pumps messages (and
// stops at a Debug entry); stopped, the store keeps every entry for the test to read.
inline void keepEntriesInStore(TMainFrm& window) {
    window.TimerLog.stop();
}

inline void arrive(TMainFrm& window) {
    TMessage message = deviceChange(DBT_DEVICEARRIVAL);
    window.Dispatch(message);
}

inline void remove(TMainFrm& window) {
    TMessage message = deviceChange(DBT_DEVICEREMOVECOMPLETE);
    window.Dispatch(message);
}

using Entry = std::pair<LogLevel, std::string>;
using Entries = std::vector<Entry>;

inline Entry debug(const std::string& text) { return {LogLevel::Debug, text}; }
inline Entry info(const std::string& text) { return {LogLevel::Info, text}; }
inline Entry warning(const std::string& text) { return {LogLevel::Warning, text}; }
inline Entry success(const std::string& text) { return {LogLevel::Success, text}; }
inline Entry error(const std::string& text) { return {LogLevel::Error, text}; }

// The waiting entries, each without its final line feed.
inline Entries takeEntries() {
    Entries entries;
    for (const LogEntry& entry : takeLogEntries()) {
        std::string text = entry.text;
        if (!text.empty() && text.back() == '\n') {
            text.pop_back();
        }
        entries.emplace_back(entry.level, text);
    }
    return entries;
}

inline const std::string instrumentKey = "VID_03EB&PID_2404";
inline const QString connectPrompt = QStringLiteral("Connect or disconnect and reconnect device");
inline const QString failureText = QStringLiteral("Device connection failed. Disconnect and reconnect device");

// The entries without the timed reads' traces of a reply that did not come.
inline Entries withoutReadTraces(Entries entries) {
    std::erase(entries, debug("125 Operation canceled"));
    return entries;
}

// What a handled arrival of the default instrument (id 1000, version 1.01.00) logs.
inline Entries connectedEntries() {
    return {debug("Key connected"),        debug("port com active"),   debug("Connection ok"),
            success("Connection USB OK"),  debug("askIdDevice ask"),   info("ID device : 1000"),
            debug("askDeviceVersion ask"), info("Device version : 1.01.00")};
}

// Sends the process's standard error descriptor into a temporary file while it lives.
class StandardErrorCapture {
public:
    StandardErrorCapture() {
        file.open();
        ::fflush(stderr);
        saved = ::dup(STDERR_FILENO);
        ::dup2(file.handle(), STDERR_FILENO);
    }
    ~StandardErrorCapture() { restore(); }
    StandardErrorCapture(const StandardErrorCapture&) = delete;
    StandardErrorCapture& operator=(const StandardErrorCapture&) = delete;

    // Everything written so far; the capture ends.
    QByteArray text() {
        restore();
        QFile written(file.fileName());
        written.open(QIODevice::ReadOnly);
        return written.readAll();
    }

private:
    void restore() {
        if (saved >= 0) {
            ::fflush(stderr);
            ::dup2(saved, STDERR_FILENO);
            ::close(saved);
            saved = -1;
        }
    }
    QTemporaryFile file;
    int saved = -1;
};

} // namespace windowtest

// QCOMPARE prints entries it finds different (found through the level's namespace).
inline char* toString(const windowtest::Entries& entries) {
    QByteArray text;
    for (const auto& [level, line] : entries) {
        text += QByteArray::number(static_cast<int>(level)) + " \"" + QByteArray::fromStdString(line) + "\"\n";
    }
    return qstrdup(text.constData());
}
