#include "ui/desktop/MessageBoxes.h"

#include "platform/system/TerminationSignals.h"

#include <QApplication>
#include <QTimer>
#include <cstdio>
#include <string>
#include <utility>

namespace MessageBoxes {
namespace {

// How often a box that is up looks whether the tool has been asked to end.
constexpr int endingLookIntervalMs = 50;

Answerer& answererHook() {
    static Answerer answerer;
    return answerer;
}

int answerOf(int button) {
    switch (button) {
    case QMessageBox::Ok:
        return idOk;
    case QMessageBox::Yes:
        return idYes;
    case QMessageBox::No:
        return idNo;
    default:
        return idCancel;
    }
}

int showBox(const Shown& shown, QMessageBox::Icon icon, QMessageBox::StandardButton escapeButton) {
    if (const Answerer& answerer = answererHook()) {
        return answerer(shown);
    }
    QMessageBox box(icon, shown.caption, shown.text, shown.buttons, QApplication::activeWindow());
    box.setEscapeButton(escapeButton);
    // The request may come from a signal while no one else watches for it, as during
    // the window's construction.
    QTimer endingLook;
    endingLook.setInterval(endingLookIntervalMs);
    QObject::connect(&endingLook, &QTimer::timeout, &box, [&box] {
        if (endingRequested()) {
            box.close();
        }
    });
    endingLook.start();
    return answerOf(box.exec());
}

// escapeButton: the close button. toStandardError: whether the text goes to standard
// error when the box is not shown for a request to end.
int show(const Shown& shown, QMessageBox::Icon icon, QMessageBox::StandardButton escapeButton,
         bool toStandardError = false) {
    const int escapeAnswer = answerOf(escapeButton);
    if (endingRequested()) {
        if (toStandardError) {
            const std::string line = (shown.caption + QStringLiteral(": ") + shown.text).toStdString();
            std::fprintf(stderr, "%s\n", line.c_str());
        }
        return escapeAnswer;
    }
    const int answer = showBox(shown, icon, escapeButton);
    // A request that came while the box was up, even as it was answered, wins.
    return endingRequested() ? escapeAnswer : answer;
}

} // namespace

Answerer setAnswerer(Answerer answerer) {
    return std::exchange(answererHook(), std::move(answerer));
}

void showMessage(const QString& text) {
    show({QApplication::applicationDisplayName(), text, QMessageBox::Ok}, QMessageBox::NoIcon,
         QMessageBox::Ok, true);
}

void showInformation(const QString& text) {
    show({QStringLiteral("Informations"), text, QMessageBox::Cancel}, QMessageBox::Information,
         QMessageBox::Cancel);
}

int askWarning(const QString& text) {
    return show({QStringLiteral("Warning"), text, QMessageBox::Ok | QMessageBox::Cancel},
                QMessageBox::Warning, QMessageBox::Cancel);
}

int askYesNo(const QString& text, const QString& caption) {
    return show({caption, text, QMessageBox::Yes | QMessageBox::No}, QMessageBox::NoIcon, QMessageBox::No);
}

} // namespace MessageBoxes
