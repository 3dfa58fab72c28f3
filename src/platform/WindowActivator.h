#pragma once

#include <QtGlobal>

// Brings the top-level window of another process to the front, the way a
// pager does. Only X11 with EWMH can do that; elsewhere nothing happens.
namespace WindowActivator {
// False, silently, when there is no X display, no window manager support
// or no client window of that process.
bool activateWindowOfPid(qint64 pid);
} // namespace WindowActivator
