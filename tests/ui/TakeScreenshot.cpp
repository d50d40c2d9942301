// Takes the README's picture of the main window during a run: the emulated instrument
// (answering slowly enough to be caught mid-run), a complete test image chosen, Program
// pressed, and the window grabbed once part of the pages are written.
//
//   xvfb-run -a razurar_screenshot docs/screenshot.png
#include "WindowTestSupport.h"
#include "tests/emulator/InstrumentEmulator.h"
#include "ui/widgets/ButtonEdit.h"
#include "ui/MainFrm.h"
#include "ui/widgets/PartsProgressBar.h"
#include "ui_Main.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QPixmap>
#include <QPushButton>
#include <QToolButton>
#include <cstdio>

using namespace windowtest;

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: razurar_screenshot OUTPUT.png\n");
        return 2;
    }
    const QString output = QString::fromLocal8Bit(argv[1]);
    PrivateConfigHome configHome;
    QTemporaryDir files;

    emulator::Behaviour behaviour;
    behaviour.version = 10100;
    behaviour.id = 1000;
    behaviour.interByteDelayMs = 1;
    emulator::InstrumentEmulator instrument(behaviour);
    emulator::FakeDeviceTree deviceTree(instrument.devicePath());
    const std::string image = files.filePath(QStringLiteral("demo-firmware.bin")).toStdString();
    writeFile(image, imageBytes(completeImageBytes, 10101, 1000));

    FileOpenDialog::setChooser(
        [&](const FileOpenDialog&) { return std::optional<QString>(QString::fromStdString(image)); });
    TMainFrm window;
    window.show();
    window.form().FilePathButtonEdit->button()->click();
    // As a user would: the file's summary shows, then Program starts the run.
    QDeadlineTimer pause(400);
    while (!pause.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    window.form().ProgramButton->click();

    // Grab once about a third of the pages are shown.
    QDeadlineTimer limit(120000);
    while (window.form().ProgressBar->partsComplete() < window.form().ProgressBar->totalParts() / 3 ||
           window.form().ProgressBar->totalParts() == 0) {
        if (limit.hasExpired() || !window.runInProgress()) {
            std::fprintf(stderr, "the run did not get far enough\n");
            return 1;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    const bool saved = window.grab().save(output);
    while (window.runInProgress()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    FileOpenDialog::setChooser({});
    return saved ? 0 : 1;
}
