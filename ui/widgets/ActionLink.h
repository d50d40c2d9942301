// Binds a button or a check box to an action: the control shows the action's caption,
// enabled state, visibility and checked state, and a click executes the action.
#pragma once

class QAbstractButton;
class QAction;

void linkToAction(QAbstractButton* control, QAction* action);
