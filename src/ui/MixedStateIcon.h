#pragma once

#include <QIcon>

class QPalette;

// Qt menus have no mixed mark, so an option that differs between the
// selected machines shows a dash where the check mark would be.
class MixedStateIcon
{
public:
    static QIcon create(const QPalette &palette);
};
