// The message boxes the tool shows: the plain message, the information box
// "Informations" with one Cancel button, the "Warning" box with OK and Cancel, and a
// question with Yes and No.
// All are modal on the UI thread and are called only there.
//
// Once the tool has been asked to end (endingRequested), no box holds it: one that is
// up closes within a moment as its close button would, one asked for afterwards is not
// shown, and either way the answer is that of the close button (Cancel, No). The text
// of a plain message that is not shown goes to standard error instead.
//
// Tests answer them in place of the user through setAnswerer: the answerer sees what
// would be shown and returns the button pressed.
#pragma once

#include <QMessageBox>
#include <QString>
#include <functional>

namespace MessageBoxes {

// Answers as the platform's dialog functions give them.
constexpr int idOk = 1;
constexpr int idCancel = 2;
constexpr int idYes = 6;
constexpr int idNo = 7;

struct Shown {
    QString caption;
    QString text;
    QMessageBox::StandardButtons buttons;
};

// A plain message with an OK button, captioned with the application's name.
void showMessage(const QString& text);
// "Informations", one Cancel button; the answer does not matter to its callers.
void showInformation(const QString& text);
// "Warning", OK and Cancel; idOk for OK, idCancel for Cancel or a closed box.
int askWarning(const QString& text);
// A question under its own caption with Yes and No and no icon; idYes for Yes, idNo for
// No or a closed box.
int askYesNo(const QString& text, const QString& caption);

using Answerer = std::function<int(const Shown& box)>;
// Replaces the boxes by the answerer; returns the previous one. Empty = real boxes.
Answerer setAnswerer(Answerer answerer);

} // namespace MessageBoxes
