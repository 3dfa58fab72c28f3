#include "VMCrippledButton.h"

#include "VMCrippledButtonAccessible.h"

#include <QMouseEvent>
#include <QPainter>

VMCrippledButton::VMCrippledButton(QWidget *parent)
    : QAbstractButton(parent)
{
    VMCrippledButtonAccessible::install();
    setFocusPolicy(Qt::NoFocus);
    setIconSize(QSize(64, 64));
}

QSize VMCrippledButton::sizeHint() const
{
    return iconSize();
}

void VMCrippledButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QPixmap pixmap = icon().pixmap(iconSize(), devicePixelRatio());
    const QSize size = pixmap.deviceIndependentSize().toSize();
    painter.drawPixmap(
        QRect(QPoint(), size)
            .translated((width() - size.width()) / 2, (height() - size.height()) / 2),
        pixmap);
}

// The base's click handling never runs: no press is shown, clicked() is not
// sent. The events are accepted so they do not reach the parent either.
void VMCrippledButton::mousePressEvent(QMouseEvent *event)
{
    event->accept();
}

void VMCrippledButton::mouseReleaseEvent(QMouseEvent *event)
{
    event->accept();
}

void VMCrippledButton::mouseDoubleClickEvent(QMouseEvent *event)
{
    event->accept();
}
