#pragma once

#include <QObject>
#include <functional>

class QMenu;

// Runs work once a menu that is showing has been painted: work that would
// compete with the showing for the processor (starting processes) waits
// until the menu is on the screen. It runs at once when the menu is not
// showing, and anyway when the menu hides first or the bound passes.
class AfterMenuPaint : public QObject
{
    Q_OBJECT

public:
    // The helper lives with the menu: work never runs after the menu went.
    static void schedule(QMenu *menu, std::function<void()> work, int boundMs = 500);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    AfterMenuPaint(QMenu *menu, std::function<void()> work, int boundMs);
    void fire();

    std::function<void()> m_work;
    bool m_fired = false;
};
