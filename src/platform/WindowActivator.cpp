#include "WindowActivator.h"

#ifdef OSTREL_HAVE_XCB_EWMH

#include <QGuiApplication>
#include <cstdlib>
#include <limits>
#include <vector>
#include <xcb/xcb.h>
#include <xcb/xcb_ewmh.h>

namespace {
// Qt's own connection on the xcb platform; otherwise (offscreen, Wayland with
// XWayland) a connection of our own to $DISPLAY.
class XConnection
{
public:
    XConnection()
    {
        if (QGuiApplication::platformName() == QLatin1String("xcb")) {
            if (auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>())
                m_connection = x11->connection();
        }
        if (!m_connection && !qEnvironmentVariableIsEmpty("DISPLAY")) {
            m_connection = xcb_connect(nullptr, nullptr);
            m_owned = true;
        }
    }
    ~XConnection()
    {
        if (!m_owned)
            return;
        // The server may see the hang-up before it reads what was sent and
        // drop it: a round trip first makes sure the requests were handled.
        if (!xcb_connection_has_error(m_connection))
            free(xcb_get_input_focus_reply(
                m_connection, xcb_get_input_focus(m_connection), nullptr));
        xcb_disconnect(m_connection);
    }
    XConnection(const XConnection &) = delete;
    XConnection &operator=(const XConnection &) = delete;

    xcb_connection_t *get() const
    {
        return m_connection && !xcb_connection_has_error(m_connection) ? m_connection : nullptr;
    }

private:
    xcb_connection_t *m_connection = nullptr;
    bool m_owned = false;
};

// The first client on the screen whose _NET_WM_PID is pid; XCB_NONE if none.
xcb_window_t findClient(xcb_ewmh_connection_t *ewmh, int screen, quint32 pid)
{
    xcb_ewmh_get_windows_reply_t clients;
    if (!xcb_ewmh_get_client_list_reply(
            ewmh, xcb_ewmh_get_client_list(ewmh, screen), &clients, nullptr))
        return XCB_NONE;
    // Ask for every pid before reading any answer: one round trip, not one per window.
    std::vector<xcb_get_property_cookie_t> cookies;
    cookies.reserve(clients.windows_len);
    for (uint32_t i = 0; i < clients.windows_len; ++i)
        cookies.push_back(xcb_ewmh_get_wm_pid(ewmh, clients.windows[i]));
    xcb_window_t found = XCB_NONE;
    for (uint32_t i = 0; i < clients.windows_len; ++i) {
        uint32_t windowPid = 0;
        const bool known = xcb_ewmh_get_wm_pid_reply(ewmh, cookies[i], &windowPid, nullptr);
        if (known && windowPid == pid && found == XCB_NONE)
            found = clients.windows[i];
    }
    xcb_ewmh_get_windows_reply_wipe(&clients);
    return found;
}
} // namespace

bool WindowActivator::activateWindowOfPid(qint64 pid)
{
    if (pid <= 0 || pid > std::numeric_limits<quint32>::max())
        return false;
    XConnection connection;
    if (!connection.get())
        return false;
    xcb_ewmh_connection_t ewmh;
    xcb_intern_atom_cookie_t *cookies = xcb_ewmh_init_atoms(connection.get(), &ewmh);
    // On failure the replies call frees what init allocated.
    if (!cookies || !xcb_ewmh_init_atoms_replies(&ewmh, cookies, nullptr))
        return false;
    bool activated = false;
    for (int screen = 0; screen < ewmh.nb_screens && !activated; ++screen) {
        const xcb_window_t window = findClient(&ewmh, screen, static_cast<quint32>(pid));
        if (window == XCB_NONE)
            continue;
        // Source 2 (a pager): window managers may refuse an application's
        // request as focus stealing.
        xcb_ewmh_request_change_active_window(
            &ewmh, screen, window, XCB_EWMH_CLIENT_SOURCE_TYPE_OTHER, XCB_CURRENT_TIME, XCB_NONE);
        xcb_ewmh_request_restack_window(&ewmh, screen, window, XCB_NONE, XCB_STACK_MODE_ABOVE);
        activated = true;
    }
    xcb_flush(connection.get());
    xcb_ewmh_connection_wipe(&ewmh);
    return activated;
}

#else

bool WindowActivator::activateWindowOfPid(qint64)
{
    return false;
}

#endif
