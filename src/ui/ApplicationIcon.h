#pragma once

#include <QIcon>

// Ostrel's own icon, for every window's title bar and task switcher entry:
// the hicolor images built into the program, so it shows whether or not the
// icon theme has been installed.
class ApplicationIcon
{
public:
    static QIcon icon();
};
