#pragma once

#include "MachineOptionToggles.h"

#include <QIcon>

class QAction;
class QPalette;

// Qt menus have no mixed mark, so an option that differs between the
// selected machines shows a dash where the check mark would be.
class MixedStateIcon
{
public:
    static QIcon create(const QPalette &palette);
    // Checked for On; unchecked with the dash for Mixed; plain for Off.
    static void apply(QAction *action, MachineOptionToggles::CheckState state);
};
