/*
 * Fills in the texts of the alert for a failed instance lock, passing the problem through
 * DisplayText before it enters the message; it neither shows the alert nor acts on the answer,
 * which is left to the caller.
 */
#include "InstanceLockAlert.h"

#include "DisplayText.h"

#include <QCoreApplication>

// The texts keep the context they were translated in.
UserPrompts::Alert InstanceLockAlert::alert(const QString &problem)
{
    UserPrompts::Alert alert;
    alert.message
        = QCoreApplication::translate("main", "Ostrel cannot make sure that it runs only once");
    alert.informative = QCoreApplication::translate("main",
        "The instance lock could not be used (%1).\n\nIf Ostrel is already running, a "
        "second one adds a second icon.")
                            .arg(DisplayText::shown(problem, DisplayText::Use::Path));
    alert.defaultButton = QCoreApplication::translate("main", "Quit");
    alert.alternateButton = QCoreApplication::translate("main", "Run Anyway");
    return alert;
}
