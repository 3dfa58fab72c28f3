#include "VMWindow.h"

#include <QKeyEvent>

VMWindow::VMWindow(QWidget *parent)
    : QWidget(parent)
{
}

void VMWindow::keyPressEvent(QKeyEvent *event)
{
    // Qt maps Command to ControlModifier on macOS. Other modifiers held at
    // the same time make no difference.
    if (event->modifiers() & Qt::ControlModifier) {
        if (event->key() == Qt::Key_W) {
            hide();
            return;
        }
        if (event->key() == Qt::Key_M) {
            showMinimized();
            return;
        }
    }
    QWidget::keyPressEvent(event);
}
