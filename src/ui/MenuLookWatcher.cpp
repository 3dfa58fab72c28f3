/*
 * Funnels a menu's palette, style and screen events, together with the application's screen
 * signals, into schedule(), which queues one emission of changed(). The constructor hooks up the
 * screens already present, and watchScreen() does the same for each one added later.
 */
#include "MenuLookWatcher.h"

#include <QEvent>
#include <QGuiApplication>
#include <QMenu>
#include <QScreen>

MenuLookWatcher::MenuLookWatcher(QMenu *menu)
    : QObject(menu)
{
    menu->installEventFilter(this);
    connect(qApp, &QGuiApplication::screenAdded, this, [this](QScreen *screen) {
        watchScreen(screen);
        schedule();
    });
    connect(qApp, &QGuiApplication::screenRemoved, this, &MenuLookWatcher::schedule);
    connect(qApp, &QGuiApplication::primaryScreenChanged, this, &MenuLookWatcher::schedule);
    const QList<QScreen *> screens = QGuiApplication::screens();
    for (QScreen *screen : screens)
        watchScreen(screen);
}

void MenuLookWatcher::watchScreen(QScreen *screen)
{
    // A screen's ratio follows its logical DPI on X11 (Xft.dpi) and scaling.
    connect(screen, &QScreen::logicalDotsPerInchChanged, this, &MenuLookWatcher::schedule);
    connect(screen, &QScreen::physicalDotsPerInchChanged, this, &MenuLookWatcher::schedule);
}

bool MenuLookWatcher::eventFilter(QObject *, QEvent *event)
{
    switch (event->type()) {
    case QEvent::PaletteChange:
    case QEvent::StyleChange:
    case QEvent::ScreenChangeInternal:
        schedule();
        break;
    default:
        break;
    }
    // False lets the menu go on to handle the event itself; the filter only listens.
    return false;
}

void MenuLookWatcher::schedule()
{
    if (m_pending)
        return;
    m_pending = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Cleared before the emit, so a change caused by a slot of changed() queues another
            // signal instead of being dropped.
            m_pending = false;
            emit changed();
        },
        Qt::QueuedConnection);
}
