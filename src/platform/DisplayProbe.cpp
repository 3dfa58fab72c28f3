/*
 * Tries a connection to an X server or a Wayland compositor and drops it at once, keeping only a
 * yes or no. In a build without XCB, the X11 check rejects just an empty name.
 */
#include "DisplayProbe.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#ifdef OSTREL_HAVE_XCB_EWMH
#include <xcb/xcb.h>
#endif

bool DisplayProbe::canOpenX11(const QString &display)
{
    if (display.isEmpty())
        return false;
#ifdef OSTREL_HAVE_XCB_EWMH
    const QByteArray name = display.toLocal8Bit();
    xcb_connection_t *connection = xcb_connect(name.constData(), nullptr);
    // xcb_connect() returns an object even when it fails, so the error is asked for separately and
    // the disconnect is due either way.
    const bool opened = xcb_connection_has_error(connection) == 0;
    xcb_disconnect(connection);
    return opened;
#else
    return true; // Qt finds out
#endif
}

bool DisplayProbe::canOpenWayland(const QString &display, const QString &runtimeDir)
{
    if (display.isEmpty())
        return false;
    const bool absolute = display.startsWith(QLatin1Char('/'));
    if (!absolute && runtimeDir.isEmpty())
        return false;
    const QByteArray path
        = QFile::encodeName(absolute ? display : runtimeDir + QLatin1Char('/') + display);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    // One byte must stay free for the terminating zero, which the zeroed address supplies: a
    // 108-byte sun_path takes 107 bytes of path.
    if (path.size() >= qsizetype(sizeof address.sun_path))
        return false;
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
    // Never blocks: a compositor whose queue of new clients is full still
    // runs (EAGAIN).
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return false;
    const bool opened
        = ::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0
        || errno == EAGAIN;
    ::close(fd);
    return opened;
}
