// What the window tests share: a private configuration folder (so the user's store is
// never touched), the modal hooks answered and recorded, the log view read back line
// by line with its colours, and firmware images written on disk.
#pragma once

#include "platform/settings/AppSettings.h"
#include "platform/settings/Registry.h"
#include "support/VEXALogger.h"
#include "tests/http/RefusingPort.h"
#include "tests/support/ScopedEnvironmentVariable.h"
#include "ui/desktop/DefaultHandler.h"
#include "ui/desktop/ExceptionDialog.h"
#include "ui/widgets/FileOpenDialog.h"
#include "ui/desktop/MessageBeep.h"
#include "ui/desktop/MessageBoxes.h"

#include <QApplication>
#include <QColor>
#include <QFont>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextEdit>
#include <QTextFragment>
#include <QTimer>
#include <cstdint>
#include <deque>
#include <fstream>
#include <functional>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace windowtest {

// Stores a setting of the tool in the (private) settings store.
inline void storeSetting(const std::string& name, const std::string& value) {
    Registry registry;
    if (!registry.openKey(AppSettings::settingsKey, true)) {
        throw std::runtime_error("settings key cannot be opened");
    }
    registry.writeString(name, value);
}

// Points the registry store and the system's temporary path at a temporary folder
// while it lives. The window's start-up update check finds its download host refusing
// at once, unless the test sets another one.
class PrivateConfigHome {
public:
    PrivateConfigHome() {
        setDownloadHost(refusingPort.host());
    }
    PrivateConfigHome(const PrivateConfigHome&) = delete;
    PrivateConfigHome& operator=(const PrivateConfigHome&) = delete;
    QString path() const { return dir.path(); }

    void setDownloadHost(const std::string& host) { storeSetting(AppSettings::downloadHostValue, host); }

private:
    QTemporaryDir dir;
    testhttp::RefusingPort refusingPort;
    ScopedEnvironmentVariable configHome{"XDG_CONFIG_HOME", dir.path().toStdString()};
    ScopedEnvironmentVariable temporaryPath{"TMPDIR", dir.path().toStdString()};
    // A test whose store cannot be read falls back to the built-in download host:
    // its requests go to the refusing port too, never out of this machine.
    ScopedEnvironmentVariable proxy{"http_proxy", "http://" + refusingPort.host()};
};

// Answers every modal piece in place of the user and keeps what was shown.
class ModalRecorder {
public:
    ModalRecorder() {
        MessageBoxes::setAnswerer([this](const MessageBoxes::Shown& box) {
            boxes.push_back(box);
            if (answers.empty()) {
                return MessageBoxes::idCancel;
            }
            const int answer = answers.front();
            answers.pop_front();
            return answer;
        });
        setExceptionHook([this](const QString& text) { exceptions.append(text); });
        setBeepHook([this](uint32_t type) { beeps.push_back(type); });
        FileOpenDialog::setChooser([this](const FileOpenDialog& dialog) {
            dialogFolders.append(dialog.defaultFolder);
            dialogFileNames.append(dialog.fileName);
            std::optional<QString> choice;
            if (!choices.empty()) {
                choice = choices.front();
                choices.pop_front();
            }
            return choice;
        });
    }
    ~ModalRecorder() {
        MessageBoxes::setAnswerer({});
        setExceptionHook({});
        setBeepHook({});
        FileOpenDialog::setChooser({});
    }
    ModalRecorder(const ModalRecorder&) = delete;
    ModalRecorder& operator=(const ModalRecorder&) = delete;

    std::vector<MessageBoxes::Shown> boxes;
    std::deque<int> answers; // next message box answers; Cancel when none is left
    QStringList exceptions;
    std::vector<uint32_t> beeps;
    std::deque<std::optional<QString>> choices; // next file dialog results; Cancel when none
    QStringList dialogFolders;
    QStringList dialogFileNames;
};

// Records what would be opened in the desktop's default handler while it lives.
class OpenRecorder {
public:
    OpenRecorder() {
        setOpenHook([this](const QUrl& target) {
            opened.append(target);
            return true;
        });
    }
    ~OpenRecorder() { setOpenHook({}); }
    OpenRecorder(const OpenRecorder&) = delete;
    OpenRecorder& operator=(const OpenRecorder&) = delete;

    QList<QUrl> opened;
};

// Calls onBox once a box captioned caption is the active modal widget (a real box: the
// test has taken its answerer away).
inline void whenBoxIsUp(QObject* context, const QString& caption, std::function<void()> onBox) {
    auto* look = new QTimer(context);
    QObject::connect(look, &QTimer::timeout, context, [look, caption, onBox = std::move(onBox)] {
        QWidget* box = QApplication::activeModalWidget();
        if (box != nullptr && box->windowTitle() == caption) {
            look->stop();
            look->deleteLater();
            onBox();
        }
    });
    look->start(10);
}

// Takes every waiting entry out of the logger's store.
inline std::vector<LogEntry> takeLogEntries() {
    std::vector<LogEntry> entries;
    while (VEXALogger::hasMessages()) {
        entries.push_back(VEXALogger::instance()->pop());
    }
    return entries;
}

// One line of the log view: the stamp part (up to and with " : ") and the text part.
struct ViewLine {
    QString stamp;
    QColor stampColour;
    bool stampBold = false;
    QString text;
    QColor colour;
    bool textBold = false;
};

inline std::vector<ViewLine> viewLines(const QTextEdit* view) {
    std::vector<ViewLine> lines;
    for (QTextBlock block = view->document()->begin(); block.isValid(); block = block.next()) {
        ViewLine line;
        bool inText = false;
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            const QTextCharFormat format = fragment.charFormat();
            const bool bold = format.fontWeight() >= QFont::Bold;
            if (!inText && bold && fragment.text().endsWith(QStringLiteral(" : "))) {
                line.stamp = fragment.text();
                line.stampColour = format.foreground().color();
                line.stampBold = true;
                inText = true;
                continue;
            }
            if (line.text.isEmpty()) {
                line.colour = format.foreground().color();
                line.textBold = bold;
            }
            line.text += fragment.text();
            inText = true;
        }
        lines.push_back(line);
    }
    // The view's last block is the empty one the final line feed opens.
    if (!lines.empty() && lines.back().stamp.isEmpty() && lines.back().text.isEmpty()) {
        lines.pop_back();
    }
    return lines;
}

inline QStringList viewTexts(const QTextEdit* view) {
    QStringList texts;
    for (const ViewLine& line : viewLines(view)) {
        texts.append(line.text);
    }
    return texts;
}

constexpr std::size_t completeImageBytes = 2048000;

// Random bytes; a complete image also carries the version at 0x1F3F00 and the id at
// 0x1F3F04 (little-endian).
inline std::vector<uint8_t> imageBytes(std::size_t size, std::optional<int32_t> version = std::nullopt,
                                       std::optional<int32_t> id = std::nullopt, uint32_t seed = 1) {
    std::vector<uint8_t> bytes(size);
    std::mt19937 random(seed);
    for (uint8_t& byte : bytes) {
        byte = static_cast<uint8_t>(random());
    }
    auto put = [&bytes](std::size_t offset, int32_t value) {
        for (int i = 0; i < 4; ++i) {
            bytes.at(offset + i) = static_cast<uint8_t>(static_cast<uint32_t>(value) >> (8 * i));
        }
    };
    if (version) {
        put(0x1F3F00, *version);
    }
    if (id) {
        put(0x1F3F04, *id);
    }
    return bytes;
}

inline void writeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline std::vector<uint8_t> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

} // namespace windowtest
