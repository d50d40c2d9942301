/*
 * Sets and restores Qt's application-wide override cursor, and pumps the pending events once when
 * asked.
 */
#include "ui/desktop/ScreenCursor.h"

#include <QApplication>
#include <QCursor>

WaitCursor::WaitCursor() {
    QApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
}

WaitCursor::~WaitCursor() {
    QApplication::restoreOverrideCursor();
}

void processMessages() {
    QCoreApplication::processEvents();
}
