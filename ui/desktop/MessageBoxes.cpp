#include "ui/desktop/MessageBoxes.h"

#include <QApplication>
#include <utility>

namespace MessageBoxes {
namespace {

Answerer& answererHook() {
    static Answerer answerer;
    return answerer;
}

int show(const Shown& shown, QMessageBox::Icon icon, QMessageBox::StandardButton escapeButton) {
    if (const Answerer& answerer = answererHook()) {
        return answerer(shown);
    }
    QMessageBox box(icon, shown.caption, shown.text, shown.buttons, QApplication::activeWindow());
    box.setEscapeButton(escapeButton);
    switch (box.exec()) {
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

} // namespace

Answerer setAnswerer(Answerer answerer) {
    return std::exchange(answererHook(), std::move(answerer));
}

void showMessage(const QString& text) {
    show({QApplication::applicationDisplayName(), text, QMessageBox::Ok}, QMessageBox::NoIcon,
         QMessageBox::Ok);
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
