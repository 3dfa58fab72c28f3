/*
 * Delays a callable by an event filter on the menu and a timer, which both end in fire(); the
 * first call runs the work and the rest do nothing.
 */
#include "AfterMenuPaint.h"

#include <QEvent>
#include <QMenu>
#include <QTimer>

void AfterMenuPaint::schedule(QMenu *menu, std::function<void()> work, int boundMs)
{
    if (!menu || !menu->isVisible()) {
        work();
        return;
    }
    new AfterMenuPaint(menu, std::move(work), boundMs);
}

AfterMenuPaint::AfterMenuPaint(QMenu *menu, std::function<void()> work, int boundMs)
    : QObject(menu)
    , m_work(std::move(work))
{
    menu->installEventFilter(this);
    QTimer::singleShot(boundMs, this, &AfterMenuPaint::fire);
}

bool AfterMenuPaint::eventFilter(QObject *watched, QEvent *event)
{
    // After the paint has been handled (and its pixels sent): next turn.
    if (event->type() == QEvent::Paint || event->type() == QEvent::Hide)
        QTimer::singleShot(0, this, &AfterMenuPaint::fire);
    return QObject::eventFilter(watched, event);
}

void AfterMenuPaint::fire()
{
    if (std::exchange(m_fired, true))
        return;
    parent()->removeEventFilter(this);
    // The work may delete the menu and this helper with it, so the callable is held locally and no
    // member is used after the call.
    const std::function<void()> work = std::move(m_work);
    deleteLater();
    work();
}
