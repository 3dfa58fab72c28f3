#pragma once

#include <QCoreApplication>
#include <QString>

// The modifier that swaps what a click on a running machine does: Option on
// macOS; Shift elsewhere, because pressing Alt closes an open Qt popup menu
// on Linux.
class AlternateClick
{
    Q_DECLARE_TR_FUNCTIONS(AlternateClick)

public:
    static Qt::KeyboardModifier modifier();
    static bool isHeld(Qt::KeyboardModifiers modifiers);
    // The live keyboard state; none where the platform cannot tell.
    static bool isHeld();
    // "Shift-click" or "Option-click", for explanatory texts.
    static QString name();
};
