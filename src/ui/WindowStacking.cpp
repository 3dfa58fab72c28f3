/*
 * Picks a visible stay-on-top window, other than menus and the tray icon's own, as the dialog's
 * transient parent.
 */
#include "WindowStacking.h"

#include <QApplication>
#include <QMenu>
#include <QWidget>
#include <QWindow>

void WindowStacking::keepAbovePanels(QWidget *dialog)
{
    // Changing a window flag hides a visible widget, so it is done only when needed.
    if (!(dialog->windowFlags() & Qt::WindowStaysOnTopHint))
        dialog->setWindowFlag(Qt::WindowStaysOnTopHint, true);
    // Stays null when no window qualifies, which clears the transient parent.
    QWidget *panel = nullptr;
    const QList<QWidget *> windows = QApplication::topLevelWidgets();
    for (QWidget *window : windows) {
        if (window != dialog && window->isVisible() && !qobject_cast<QMenu *>(window)
            && (window->windowFlags() & Qt::WindowStaysOnTopHint) && window->windowHandle()
            && !window->inherits("QSystemTrayIconSys"))
            panel = window;
    }
    dialog->winId(); // makes the native window whose parent is set
    if (QWindow *handle = dialog->windowHandle())
        handle->setTransientParent(panel ? panel->windowHandle() : nullptr);
}
