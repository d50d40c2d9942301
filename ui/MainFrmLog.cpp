#include "ui/MainFrm.h"

#include "support/VEXALogger.h"
#include "ui/widgets/ActivityIndicator.h"
#include "ui/desktop/DateTimeText.h"
#include "ui/desktop/MessageBeep.h"
#include "ui/widgets/PartsProgressBar.h"
#include "ui_Main.h"

#include <QTextBlock>
#include <QTextCursor>

namespace {

QColor platformColour(uint32_t value) {
    return QColor(value & 0xFF, (value >> 8) & 0xFF, (value >> 16) & 0xFF);
}

} // namespace

std::optional<uint32_t> TMainFrm::levelColour(int32_t level) {
    switch (level) {
    case static_cast<int32_t>(LogLevel::Success):
        return clGreen;
    case static_cast<int32_t>(LogLevel::Warning):
        return clOrange;
    case static_cast<int32_t>(LogLevel::Debug):
        return std::nullopt;
    case static_cast<int32_t>(LogLevel::Error):
        return clRed;
    default:
        return clBlack;
    }
}

void TMainFrm::appendLog(const std::string& text, uint32_t colour) {
    std::lock_guard<std::mutex> guard(logViewMutex);
    QTextEdit* view = ui->LogEdit;
    view->setFocus();
    QTextCursor cursor(view->document());
    cursor.movePosition(QTextCursor::End);
    if (text.empty()) {
        // One empty line: end an open line first, then add the empty one. No stamp,
        // no format change, no scrolling.
        if (!cursor.block().text().isEmpty()) {
            cursor.insertBlock();
        }
        cursor.insertBlock();
        return;
    }
    QTextCharFormat format = cursor.charFormat();
    format.setForeground(platformColour(clGray));
    format.setFontWeight(QFont::Bold);
    cursor.insertText(dateTimeText(QDateTime::currentDateTime()) + QStringLiteral(" : "), format);
    format.setForeground(platformColour(colour));
    format.setFontWeight(QFont::Normal);
    cursor.insertText(QString::fromStdString(text), format);
    view->setTextCursor(cursor);
    view->ensureCursorVisible();
}

void TMainFrm::drainLog() {
    VEXALogger* logger = VEXALogger::instance();
    while (VEXALogger::hasMessages()) {
        const LogEntry entry = logger->pop();
        const std::optional<uint32_t> colour = levelColour(static_cast<int32_t>(entry.level));
        if (!colour) {
            // A debug entry is never shown, and it ends this pass.
            return;
        }
        appendLog(entry.text, *colour);
    }
}

void TMainFrm::TimerLogTimer() {
    std::lock_guard<std::mutex> guard(timerLogMutex);
    drainLog();
    const int32_t total = pagesTotal;
    if (total != ui->ProgressBar->totalParts()) {
        ui->ProgressBar->setTotalParts(total);
    }
    const int32_t written = pagesWritten;
    if (written != ui->ProgressBar->partsComplete()) {
        ui->ProgressBar->setPartsComplete(written);
    }
    const bool erasingNow = erasing;
    if (erasingNow != !ui->ActivityIndicator1->isHidden()) {
        ui->ActivityIndicator1->setVisible(erasingNow);
        ui->ActivityIndicator1->setAnimate(erasingNow);
    }
}

void TMainFrm::TimerBeepTimer() {
    // Cleared before the type is read; the worker stores the type before it sets the
    // flag, so a request is never played with the previous type.
    if (beepPending.exchange(false)) {
        MessageBeep(beepType);
    }
}
