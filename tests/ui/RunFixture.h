// What the run tests share: an emulated instrument behind a fake device tree (found
// exactly as real hardware is), firmware files in a temporary folder, the modal pieces
// answered, and the steps of a run through the window.
#pragma once

#include "WindowTestSupport.h"
#include "tests/emulator/InstrumentEmulator.h"
#include "ui/widgets/ButtonEdit.h"
#include "ui/MainFrm.h"
#include "ui_Main.h"

#include <QPushButton>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>
#include <memory>

namespace windowtest {

// Generous: a run against the emulator takes seconds, a failing one up to its limits.
constexpr int runLimitMs = 120000;
constexpr uint32_t flashStart = emulator::InstrumentEmulator::flashStart;
constexpr int completePages = int(completeImageBytes / 512);

inline const QColor black(0, 0, 0);
inline const QColor green(0, 128, 0);
inline const QColor red(255, 0, 0);

class RunFixture {
public:
    RunFixture() { takeLogEntries(); }

    // An instrument answering as told; version 1.01.00 and id 1000 unless told otherwise.
    void startInstrument(const emulator::Behaviour& behaviour = {}) {
        instrument = std::make_unique<emulator::InstrumentEmulator>(defaultBehaviour(behaviour));
        deviceTree = std::make_unique<emulator::FakeDeviceTree>(instrument->devicePath());
    }

    // Another instrument of the default kind plugged in where the old one was, as after
    // pulling that one out and plugging a sound one in; it replaces the old one here.
    void plugInASoundInstrument() {
        auto replugged = std::make_unique<emulator::InstrumentEmulator>(defaultBehaviour({}));
        deviceTree->plug(replugged->devicePath());
        instrument = std::move(replugged);
    }

    std::string firmware(const QString& name, const std::vector<uint8_t>& bytes) {
        const std::string path = files.filePath(name).toStdString();
        writeFile(path, bytes);
        return path;
    }

    // Chooses the file through the path field's button and the Open dialog.
    void choose(TMainFrm& window, const std::string& path) {
        modals.choices.push_back(QString::fromStdString(path));
        window.form().FilePathButtonEdit->button()->click();
    }

    static void program(TMainFrm& window) { window.form().ProgramButton->click(); }

    // Chooses a complete image the instrument accepts and starts a run whose erase takes
    // eraseDelayMs; returns once the run waits for the erase, so it is surely in progress.
    std::string startRunHeldAtErase(TMainFrm& window, int eraseDelayMs) {
        emulator::Behaviour slowErase = instrument->behaviour();
        slowErase.eraseDelayMs = eraseDelayMs;
        instrument->setBehaviour(slowErase);
        const std::string path = firmware(QStringLiteral("image.bin"), imageBytes(completeImageBytes, 10100, 1000));
        choose(window, path);
        program(window);
        [&] { QTRY_COMPARE_WITH_TIMEOUT(instrument->erases(), 1, runLimitMs); }();
        return path;
    }

    // Waits for the run's end, then lets the ticks show what it logged and requested.
    static void waitForRunEnd(TMainFrm& window) {
        QTRY_VERIFY_WITH_TIMEOUT(!window.runInProgress(), runLimitMs);
        while (VEXALogger::hasMessages()) {
            window.TimerLogTimer();
        }
        window.TimerLogTimer();
        window.TimerBeepTimer();
    }

    static emulator::Behaviour defaultBehaviour(emulator::Behaviour chosen) {
        if (!chosen.version) {
            chosen.version = 10100;
        }
        if (!chosen.id) {
            chosen.id = 1000;
        }
        return chosen;
    }

    PrivateConfigHome configHome;
    ModalRecorder modals;
    QTemporaryDir files;
    std::unique_ptr<emulator::InstrumentEmulator> instrument;
    std::unique_ptr<emulator::FakeDeviceTree> deviceTree;
};

} // namespace windowtest
