#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

// Which display Qt would open, read from the command line and the
// environment before anything is opened: without one Qt aborts, so Ostrel
// looks first and says in one line what is missing.
namespace DisplayTarget {
struct Wanted
{
    // False for a platform that opens no display (offscreen, minimal, vnc...).
    bool needsDisplay = true;
    QString platform; // -platform, else QT_QPA_PLATFORM; empty: Qt chooses
    bool x11 = true; // the platform may be X11
    bool wayland = true; // the platform may be Wayland
    QString x11Display; // -display, else DISPLAY
    QString waylandDisplay; // WAYLAND_DISPLAY
};

// arguments: the whole argument vector, the program first.
Wanted read(const QStringList &arguments, const QProcessEnvironment &environment);

// One line for standard error when none of the wanted displays opened:
// the variables looked at, and what to do.
QString noDisplayMessage(const Wanted &wanted);
} // namespace DisplayTarget
