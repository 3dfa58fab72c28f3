#pragma once

#include "UserPrompts.h"

#include <QString>

// The instance lock cannot be used: without it a second Ostrel would add a
// second icon unnoticed, so the user is told why and chooses.
namespace InstanceLockAlert {

// The alert for the lock's problem (its path and the reason): Quit is the
// default, Run Anyway the alternate button.
UserPrompts::Alert alert(const QString &problem);

} // namespace InstanceLockAlert
