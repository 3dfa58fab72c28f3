/*
 * Picks the modifier at compile time; the isHeld() without arguments asks the system for the keys
 * down now, not those of the last event handled.
 */
#include "AlternateClick.h"

#include <QGuiApplication>

Qt::KeyboardModifier AlternateClick::modifier()
{
#ifdef Q_OS_MACOS
    return Qt::AltModifier;
#else
    return Qt::ShiftModifier;
#endif
}

bool AlternateClick::isHeld(Qt::KeyboardModifiers modifiers)
{
    return modifiers.testFlag(modifier());
}

bool AlternateClick::isHeld()
{
    return isHeld(QGuiApplication::queryKeyboardModifiers());
}

QString AlternateClick::name()
{
#ifdef Q_OS_MACOS
    return tr("Option-click");
#else
    return tr("Shift-click");
#endif
}
