#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QPoint>
#include <QRect>
#include <QString>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <poll.h>
#include <thread>
#include <xcb/xcb.h>
#include <xcb/xcbext.h>

// A benchmark's clock kept by the X server's own events, on a connection of
// its own: a click is a fake press through the XTEST extension (sent from
// here, no helper process), and a menu counts as open at the MapNotify of
// its window on the root window, as grown at the ConfigureNotify that gives
// it its height. Times are this process's monotonic clock as each request
// is flushed and each event is read; the process waits in poll() meanwhile.
class XEventClock
{
public:
    struct Mapped
    {
        quint32 window = 0;
        QRect geometry;
        qint64 mappedAt = 0; // ns on the clock
        // At the CreateNotify of the window, or -1 if it was made before
        // this connection listened. Events read late (by drain()) are
        // stamped as they are read: "before" stays before.
        qint64 createdAt = -1;
    };

    explicit XEventClock(const QString &display)
    {
        int screenNumber = 0;
        m_connection = xcb_connect(display.toLatin1().constData(), &screenNumber);
        if (xcb_connection_has_error(m_connection))
            return;
        xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(m_connection));
        for (int i = 0; i < screenNumber; ++i)
            xcb_screen_next(&it);
        m_root = it.data->root;
        // Qt answers a ping to the root window with StructureNotify.
        const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_STRUCTURE_NOTIFY;
        xcb_change_window_attributes(m_connection, m_root, XCB_CW_EVENT_MASK, &mask);
        m_wmClass = atom("WM_CLASS");
        m_windowType = atom("_NET_WM_WINDOW_TYPE");
        m_tooltipType = atom("_NET_WM_WINDOW_TYPE_TOOLTIP");
        m_protocols = atom("WM_PROTOCOLS");
        m_ping = atom("_NET_WM_PING");
        const xcb_query_extension_reply_t *xtest = xcb_get_extension_data(m_connection, &xtestId());
        m_valid = xtest && xtest->present;
        m_clock.start();
    }
    ~XEventClock() { xcb_disconnect(m_connection); }
    XEventClock(const XEventClock &) = delete;
    XEventClock &operator=(const XEventClock &) = delete;

    bool isValid() const { return m_valid; }
    qint64 now() const { return m_clock.nsecsElapsed(); }

    // Forgets the events read so far (a previous menu's).
    void drain()
    {
        sync();
        while (xcb_generic_event_t *event = xcb_poll_for_event(m_connection)) {
            note(event, now());
            std::free(event);
        }
    }

    // Moves the pointer there, then presses and releases the button; the
    // time just before the press goes out.
    qint64 click(const QPoint &at, int button)
    {
        fakeInput(XCB_MOTION_NOTIFY, 0, at);
        sync();
        fakeInput(XCB_BUTTON_PRESS, quint8(button), at);
        const qint64 pressed = now();
        xcb_flush(m_connection);
        fakeInput(XCB_BUTTON_RELEASE, quint8(button), at);
        xcb_flush(m_connection);
        return pressed;
    }

    void key(quint8 keycode)
    {
        fakeInput(XCB_KEY_PRESS, keycode, QPoint());
        fakeInput(XCB_KEY_RELEASE, keycode, QPoint());
        xcb_flush(m_connection);
    }
    quint8 escapeKeycode() const { return 9; } // evdev's Escape, as Xvfb has it

    // The next window of the client class mapped as a menu (an
    // override-redirect child of the root, not a tooltip).
    std::optional<Mapped> waitForMenuMap(const QString &className, qint64 deadlineNs)
    {
        std::optional<Mapped> found;
        wait(deadlineNs, [&](xcb_generic_event_t *event, qint64 at) {
            if ((event->response_type & 0x7f) != XCB_MAP_NOTIFY)
                return false;
            const auto *map = reinterpret_cast<xcb_map_notify_event_t *>(event);
            if (!map->override_redirect || map->event != m_root || !isMenu(map->window, className))
                return false;
            found = Mapped { map->window, geometry(map->window), at,
                m_created.value(map->window, -1) };
            return true;
        });
        return found;
    }

    // When the window is at least that tall: now, or at the ConfigureNotify
    // that makes it so.
    std::optional<qint64> waitForHeight(quint32 window, int minHeight, qint64 deadlineNs)
    {
        if (geometry(window).height() >= minHeight)
            return now();
        std::optional<qint64> grown;
        wait(deadlineNs, [&](xcb_generic_event_t *event, qint64 at) {
            if ((event->response_type & 0x7f) != XCB_CONFIGURE_NOTIFY)
                return false;
            const auto *configure = reinterpret_cast<xcb_configure_notify_event_t *>(event);
            if (configure->window != window || configure->height < minHeight)
                return false;
            grown = at;
            return true;
        });
        return grown;
    }

    // The next window of the client class docked into the tray: reparented
    // away from the root.
    std::optional<quint32> waitForDock(const QString &className, qint64 deadlineNs)
    {
        std::optional<quint32> docked;
        wait(deadlineNs, [&](xcb_generic_event_t *event, qint64) {
            if ((event->response_type & 0x7f) != XCB_REPARENT_NOTIFY)
                return false;
            const auto *reparent = reinterpret_cast<xcb_reparent_notify_event_t *>(event);
            if (reparent->event != m_root || reparent->parent == m_root
                || property(reparent->window, m_wmClass).split('\0').value(1)
                    != className.toLatin1())
                return false;
            docked = reparent->window;
            return true;
        });
        return docked;
    }

    // Until the window is unmapped (a menu closing).
    bool waitForUnmap(quint32 window, qint64 deadlineNs)
    {
        if (!viewable(window))
            return true;
        return wait(deadlineNs, [&](xcb_generic_event_t *event, qint64) {
            return (event->response_type & 0x7f) == XCB_UNMAP_NOTIFY
                && reinterpret_cast<xcb_unmap_notify_event_t *>(event)->window == window;
        });
    }

    QRect geometry(quint32 window)
    {
        xcb_get_geometry_reply_t *reply
            = xcb_get_geometry_reply(m_connection, xcb_get_geometry(m_connection, window), nullptr);
        if (!reply)
            return QRect();
        const QRect rect(reply->x, reply->y, reply->width, reply->height);
        std::free(reply);
        return rect;
    }

    // One _NET_WM_PING to a window of a Qt program: its UI thread answers
    // it from its event loop. The round trip in ns, or -1 without an answer
    // by the deadline.
    qint64 ping(quint32 window, qint64 deadlineNs)
    {
        const quint32 serial = ++m_pingSerial;
        xcb_client_message_event_t message;
        std::memset(&message, 0, sizeof message);
        message.response_type = XCB_CLIENT_MESSAGE;
        message.format = 32;
        message.window = window;
        message.type = m_protocols;
        message.data.data32[0] = m_ping;
        message.data.data32[1] = serial;
        message.data.data32[2] = window;
        xcb_send_event(m_connection, 0, window, XCB_EVENT_MASK_NO_EVENT,
            reinterpret_cast<const char *>(&message));
        const qint64 sent = now();
        xcb_flush(m_connection);
        qint64 answered = -1;
        wait(deadlineNs, [&](xcb_generic_event_t *event, qint64 at) {
            if ((event->response_type & 0x7f) != XCB_CLIENT_MESSAGE)
                return false;
            const auto *reply = reinterpret_cast<xcb_client_message_event_t *>(event);
            if (reply->data.data32[0] != m_ping || reply->data.data32[1] != serial)
                return false;
            answered = at;
            return true;
        });
        return answered < 0 ? -1 : answered - sent;
    }

private:
    static xcb_extension_t &xtestId()
    {
        static xcb_extension_t id = { "XTEST", 0 };
        return id;
    }

    xcb_atom_t atom(const char *name)
    {
        xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(m_connection,
            xcb_intern_atom(m_connection, 0, quint16(std::strlen(name)), name), nullptr);
        const xcb_atom_t value = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(reply);
        return value;
    }

    void sync()
    {
        std::free(
            xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
    }

    // XTEST's FakeInput request, spelled out: no XTEST library needed.
    void fakeInput(quint8 type, quint8 detail, const QPoint &at)
    {
        struct
        {
            quint8 major = 0;
            quint8 minor = 0;
            quint16 length = 0;
            quint8 type = 0;
            quint8 detail = 0;
            quint16 pad0 = 0;
            quint32 time = 0;
            quint32 root = 0;
            quint8 pad1[8] = {};
            qint16 rootX = 0;
            qint16 rootY = 0;
            quint8 pad2[7] = {};
            quint8 deviceId = 0;
        } request;
        static_assert(sizeof request == 36, "FakeInput is nine words");
        request.type = type;
        request.detail = detail;
        request.root = type == XCB_MOTION_NOTIFY ? m_root : 0;
        request.rootX = qint16(at.x());
        request.rootY = qint16(at.y());
        struct iovec parts[3];
        parts[2].iov_base = &request;
        parts[2].iov_len = sizeof request;
        xcb_protocol_request_t protocol = { 1, &xtestId(), 2 /* FakeInput */, 1 };
        xcb_send_request(m_connection, 0, parts + 2, &protocol);
    }

    QByteArray property(quint32 window, xcb_atom_t name)
    {
        xcb_get_property_reply_t *reply = xcb_get_property_reply(m_connection,
            xcb_get_property(m_connection, 0, window, name, XCB_ATOM_ANY, 0, 256), nullptr);
        if (!reply)
            return QByteArray();
        const QByteArray value(static_cast<const char *>(xcb_get_property_value(reply)),
            xcb_get_property_value_length(reply));
        std::free(reply);
        return value;
    }

    bool isMenu(quint32 window, const QString &className)
    {
        // WM_CLASS is "instance\0class\0".
        const QList<QByteArray> names = property(window, m_wmClass).split('\0');
        if (names.value(1) != className.toLatin1())
            return false;
        const QByteArray types = property(window, m_windowType);
        for (qsizetype at = 0; at + 4 <= types.size(); at += 4) {
            xcb_atom_t type;
            std::memcpy(&type, types.constData() + at, 4);
            if (type == m_tooltipType)
                return false;
        }
        return geometry(window).width() > 1;
    }

    bool viewable(quint32 window)
    {
        xcb_get_window_attributes_reply_t *reply = xcb_get_window_attributes_reply(
            m_connection, xcb_get_window_attributes(m_connection, window), nullptr);
        const bool result = reply && reply->map_state == XCB_MAP_STATE_VIEWABLE;
        std::free(reply);
        return result;
    }

    // Keeps when each child of the root was created.
    void note(const xcb_generic_event_t *event, qint64 at)
    {
        if ((event->response_type & 0x7f) == XCB_CREATE_NOTIFY)
            m_created.insert(
                reinterpret_cast<const xcb_create_notify_event_t *>(event)->window, at);
    }

    // Reads events until accept() takes one or the deadline passes; each
    // event is stamped as it is read.
    template <typename Accept> bool wait(qint64 deadlineNs, Accept accept)
    {
        const int fd = xcb_get_file_descriptor(m_connection);
        for (;;) {
            while (xcb_generic_event_t *event = xcb_poll_for_event(m_connection)) {
                const qint64 at = now();
                note(event, at);
                const bool taken = accept(event, at);
                std::free(event);
                if (taken)
                    return true;
            }
            if (xcb_connection_has_error(m_connection))
                return false;
            const qint64 left = deadlineNs - now();
            if (left <= 0)
                return false;
            pollfd readable { fd, POLLIN, 0 };
            ::poll(&readable, 1, int(std::min<qint64>(left / 1000000 + 1, 1000)));
        }
    }

    xcb_connection_t *m_connection = nullptr;
    xcb_window_t m_root = 0;
    xcb_atom_t m_wmClass = 0, m_windowType = 0, m_tooltipType = 0, m_protocols = 0, m_ping = 0;
    quint32 m_pingSerial = 0;
    QHash<quint32, qint64> m_created;
    bool m_valid = false;
    QElapsedTimer m_clock;
};

// Sends one _NET_WM_PING after another to a window, each as soon as the last
// was answered (and 5 ms after the last answer), on a thread and an X
// connection of its own, and keeps the longest round trip: how long the
// program's UI thread went without reaching its event loop, as seen from
// outside.
class UiThreadProbe
{
public:
    UiThreadProbe(const QString &display, quint32 window)
        : m_display(display)
        , m_window(window)
    {
        m_thread = std::thread([this] { run(); });
    }
    ~UiThreadProbe() { stop(); }
    UiThreadProbe(const UiThreadProbe &) = delete;
    UiThreadProbe &operator=(const UiThreadProbe &) = delete;

    // The longest round trip in ms, -1 if a ping went unanswered for 60 s.
    double stop()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        return m_longest < 0 ? -1 : m_longest / 1e6;
    }
    int pings() const { return m_pings; }

private:
    void run()
    {
        XEventClock clock(m_display);
        while (!m_stop) {
            const qint64 trip = clock.ping(m_window, clock.now() + 60'000'000'000LL);
            if (trip < 0) {
                m_longest = -1;
                return;
            }
            ++m_pings;
            m_longest = std::max<qint64>(m_longest, trip);
            // Paced, so that the probe itself does not keep the program busy.
            pollfd none { -1, 0, 0 };
            ::poll(&none, 1, 5);
        }
    }

    QString m_display;
    quint32 m_window;
    std::thread m_thread;
    std::atomic<bool> m_stop { false };
    std::atomic<qint64> m_longest { 0 };
    std::atomic<int> m_pings { 0 };
};
