#pragma once

#include <QObject>

class QMenu;
class QScreen;

// Tells when a menu's drawn icons are out of date: its palette or style
// changed (a dark theme came), or the screens changed (another device-pixel
// ratio). A burst of changes gives one signal, from the event loop.
class MenuLookWatcher : public QObject
{
    Q_OBJECT

public:
    explicit MenuLookWatcher(QMenu *menu);

signals:
    void changed();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void watchScreen(QScreen *screen);
    void schedule();

    bool m_pending = false;
};
