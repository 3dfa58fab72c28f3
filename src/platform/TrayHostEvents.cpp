/*
 * Reports that a tray host may have appeared, from two sides: the session bus, where the watcher
 * service or a host registers, and, on Qt's xcb platform, the X display, where a new tray
 * announces itself. All of it ends in hostMayHaveAppeared(), which is a hint to look again and no
 * proof. start() and stop() bracket the listening and may be repeated; the two queries,
 * statusNotifierHostRegistered() and hostDrawsMenu(), work without it.
 */
#include "TrayHostEvents.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QGuiApplication>
#include <QSocketNotifier>

#ifdef OSTREL_HAVE_XCB_EWMH
#include <cstdlib>
#include <xcb/xcb.h>
#endif

namespace {
const QString watcherService = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString watcherPath = QStringLiteral("/StatusNotifierWatcher");
} // namespace

struct TrayHostEvents::X11
{
#ifdef OSTREL_HAVE_XCB_EWMH
    xcb_connection_t *connection = nullptr;
    xcb_atom_t manager = XCB_ATOM_NONE;
    xcb_atom_t selection = XCB_ATOM_NONE;
    std::unique_ptr<QSocketNotifier> notifier;

    ~X11()
    {
        // The notifier watches the connection's descriptor, which disconnecting closes, so it has
        // to go first.
        notifier.reset();
        if (connection)
            xcb_disconnect(connection);
    }
#endif
};

TrayHostEvents::TrayHostEvents(QObject *parent)
    : QObject(parent)
{
}

// Defined here because destroying m_x11 needs the complete X11 type.
TrayHostEvents::~TrayHostEvents() = default;

void TrayHostEvents::start()
{
    if (m_listening)
        return;
    // Set even when neither the bus nor X11 can be had: a further start() does nothing until
    // stop() has been called.
    m_listening = true;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.isConnected()) {
        m_busWatcher = new QDBusServiceWatcher(
            watcherService, bus, QDBusServiceWatcher::WatchForRegistration, this);
        connect(m_busWatcher, &QDBusServiceWatcher::serviceRegistered, this,
            &TrayHostEvents::hostMayHaveAppeared);
        // A panel may own the watcher before its host part is up.
        bus.connect(watcherService, watcherPath, watcherService,
            QStringLiteral("StatusNotifierHostRegistered"), this, SLOT(onHostRegistered()));
    }
    startX11();
}

void TrayHostEvents::stop()
{
    if (!m_listening)
        return;
    m_listening = false;
    delete m_busWatcher;
    m_busWatcher = nullptr;
    // This subscription belongs to the bus connection, not to m_busWatcher, so deleting the
    // watcher does not end it.
    QDBusConnection::sessionBus().disconnect(watcherService, watcherPath, watcherService,
        QStringLiteral("StatusNotifierHostRegistered"), this, SLOT(onHostRegistered()));
    m_x11.reset();
}

void TrayHostEvents::onHostRegistered()
{
    emit hostMayHaveAppeared();
}

bool TrayHostEvents::statusNotifierHostRegistered()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    // Asking the bus who is registered first spares a call to a watcher that is not there.
    if (!bus.isConnected() || !bus.interface()->isServiceRegistered(watcherService))
        return false;
    // One property read, no introspection, and a short limit: a panel
    // answers at once or is not worth waiting for.
    QDBusMessage get = QDBusMessage::createMethodCall(watcherService, watcherPath,
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    get << watcherService << QStringLiteral("IsStatusNotifierHostRegistered");
    const QDBusMessage reply = bus.call(get, QDBus::Block, 1000);
    return reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()
        && reply.arguments().first().value<QDBusVariant>().variant().toBool();
}

// Wayland platforms count as yes without asking; on xcb the answer depends on a registered host,
// and the question may block the caller for a moment. Every other platform gets false.
bool TrayHostEvents::hostDrawsMenu()
{
#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)
    const QString platform = QGuiApplication::platformName();
    if (platform.startsWith(QLatin1String("wayland")))
        return true;
    if (platform == QLatin1String("xcb"))
        return statusNotifierHostRegistered();
#endif
    return false;
}

#ifdef OSTREL_HAVE_XCB_EWMH

namespace {
xcb_atom_t internAtom(xcb_connection_t *connection, const QByteArray &name)
{
    // The 0 has the server create a missing atom, so the value already matches when a tray first
    // uses the name later. Waiting for the reply also sends the request; a failed one gives
    // XCB_ATOM_NONE.
    xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(connection,
        xcb_intern_atom(connection, 0, uint16_t(name.size()), name.constData()), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return atom;
}
} // namespace

void TrayHostEvents::startX11()
{
    // Only Qt's X11 back end docks into an XEmbed tray. A connection of our
    // own selects root events without touching the mask Qt's connection uses.
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return;
    int screenNumber = 0;
    auto x11 = std::make_unique<X11>();
    x11->connection = xcb_connect(nullptr, &screenNumber);
    // xcb_connect() returns an object even on failure, and that too must be disconnected; leaving
    // here lets ~X11() do it.
    if (xcb_connection_has_error(x11->connection))
        return;
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(x11->connection));
    // The roots come in screen order, so display :0.1 takes one step to reach screen 1.
    for (int i = 0; i < screenNumber && it.rem; ++i)
        xcb_screen_next(&it);
    if (!it.rem)
        return;
    x11->manager = internAtom(x11->connection, "MANAGER");
    // Each screen has its own tray selection: screen 0 gives _NET_SYSTEM_TRAY_S0.
    x11->selection
        = internAtom(x11->connection, "_NET_SYSTEM_TRAY_S" + QByteArray::number(screenNumber));
    // A new tray announces itself with MANAGER, sent to the root window with
    // StructureNotify: nothing else that the root gets with that mask is
    // frequent.
    const uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    xcb_change_window_attributes(x11->connection, it.data->root, XCB_CW_EVENT_MASK, &mask);
    // No reply is awaited here, so without the flush the request could stay in xcb's buffer and no
    // event would come.
    xcb_flush(x11->connection);
    x11->notifier = std::make_unique<QSocketNotifier>(
        xcb_get_file_descriptor(x11->connection), QSocketNotifier::Read);
    connect(x11->notifier.get(), &QSocketNotifier::activated, this, &TrayHostEvents::readX11);
    m_x11 = std::move(x11);
}

void TrayHostEvents::readX11()
{
    if (!m_x11)
        return;
    bool announced = false;
    // Read until empty: one read of the socket may queue several events inside xcb, and the
    // notifier does not fire for those already queued.
    while (xcb_generic_event_t *event = xcb_poll_for_event(m_x11->connection)) {
        // The top bit marks events sent by another client, as MANAGER is: 161 & 0x7f gives 33,
        // XCB_CLIENT_MESSAGE.
        if ((event->response_type & 0x7f) == XCB_CLIENT_MESSAGE) {
            const auto *message = reinterpret_cast<xcb_client_message_event_t *>(event);
            // In a MANAGER message data32[0] is a timestamp and data32[1] the selection taken, so
            // managers of other selections or screens are passed over. Several matches in one
            // round give one signal.
            announced = announced
                || (message->type == m_x11->manager && message->format == 32
                    && message->data.data32[1] == m_x11->selection);
        }
        std::free(event);
    }
    if (xcb_connection_has_error(m_x11->connection)) {
        m_x11.reset(); // the display went away
        return;
    }
    // Queued: a listener may stop us, which ends this notifier.
    if (announced)
        QMetaObject::invokeMethod(this, &TrayHostEvents::hostMayHaveAppeared, Qt::QueuedConnection);
}

#else

// Without xcb only the bus side reports hosts.
void TrayHostEvents::startX11() { }
void TrayHostEvents::readX11() { }

#endif
