/*
 * Scans Qt's top-level widgets in their listed order and closes the first visible one whose title
 * matches exactly.
 */
#include "ui/desktop/WindowLookup.h"

#include <QApplication>
#include <QWidget>

bool closeOwnWindow(const QString& caption) {
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window->isVisible() && window->windowTitle() == caption) {
            window->close();
            return true;
        }
    }
    return false;
}
