#include "ui/widgets/ActionLink.h"

#include <QAbstractButton>
#include <QAction>

void linkToAction(QAbstractButton* control, QAction* action) {
    auto follow = [control, action] {
        control->setText(action->text());
        control->setEnabled(action->isEnabled());
        control->setVisible(action->isVisible());
        if (control->isCheckable()) {
            control->setChecked(action->isChecked());
        }
    };
    follow();
    QObject::connect(action, &QAction::changed, control, follow);
    QObject::connect(action, &QAction::toggled, control, follow);
    // A check box toggles itself when clicked; the action's state is the one that counts.
    QObject::connect(control, &QAbstractButton::clicked, action, [action, follow] {
        action->trigger();
        follow();
    });
}
