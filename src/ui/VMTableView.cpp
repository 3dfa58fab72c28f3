#include "VMTableView.h"

#include <QDropEvent>
#include <QKeyEvent>

VMTableView::VMTableView(QWidget *parent)
    : QTableView(parent)
{
    // Tab moves on to the buttons below; the arrow keys move within the table.
    setTabKeyNavigation(false);
}

void VMTableView::keyPressEvent(QKeyEvent *event)
{
    if ((event->modifiers() & Qt::ControlModifier) && event->key() == Qt::Key_A) {
        selectAll();
        return;
    }
    QTableView::keyPressEvent(event);
}

// Row numbers from another table or another process would name the wrong
// machines, so only our own drags are taken.
void VMTableView::dragEnterEvent(QDragEnterEvent *event)
{
    if (event->source() != this) {
        event->ignore();
        return;
    }
    QTableView::dragEnterEvent(event);
}

void VMTableView::dragMoveEvent(QDragMoveEvent *event)
{
    if (event->source() != this) {
        event->ignore();
        return;
    }
    QTableView::dragMoveEvent(event);
}

void VMTableView::dropEvent(QDropEvent *event)
{
    if (event->source() != this) {
        event->ignore();
        return;
    }
    QTableView::dropEvent(event);
}
