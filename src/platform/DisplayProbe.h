#pragma once

#include <QString>

// Whether a display can be opened, tried before Qt tries it: Qt aborts the
// program when it cannot open one.
namespace DisplayProbe {
// Connects to the X server and leaves at once; X11's own rules find the
// server and its credentials (XAUTHORITY).
bool canOpenX11(const QString &display);
// Connects to the compositor's socket: `display` when it is a path, else
// under runtimeDir, as Wayland's client library does.
bool canOpenWayland(const QString &display, const QString &runtimeDir);
} // namespace DisplayProbe
