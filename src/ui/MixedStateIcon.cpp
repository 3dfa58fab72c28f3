/*
 * Draws a horizontal dash on a transparent ground and gives it to an action whose state is Mixed.
 * The colours are taken from the palette when create() runs, so after a theme change apply() has
 * to be called again.
 */
#include "MixedStateIcon.h"

#include <QAction>
#include <QApplication>
#include <QPainter>
#include <QPalette>
#include <QPixmap>

QIcon MixedStateIcon::create(const QPalette &palette)
{
    QIcon icon;
    for (const int size : { 16, 32 }) {
        for (const QIcon::Mode mode : { QIcon::Normal, QIcon::Active, QIcon::Disabled }) {
            QPixmap pixmap(size, size);
            pixmap.fill(Qt::transparent);
            QPainter painter(&pixmap);
            const QPalette::ColorRole role
                = mode == QIcon::Active ? QPalette::HighlightedText : QPalette::WindowText;
            const QPalette::ColorGroup group
                = mode == QIcon::Disabled ? QPalette::Disabled : QPalette::Active;
            // Size 16 gives a bar 8 wide and 2 high at (4, 7); size 32 gives 16 by 4 at (8, 14).
            const int thickness = qMax(2, size / 8);
            painter.fillRect(QRect(size / 4, (size - thickness) / 2, size / 2, thickness),
                palette.color(group, role));
            painter.end();
            icon.addPixmap(pixmap, mode);
        }
    }
    return icon;
}

void MixedStateIcon::apply(QAction *action, MachineOptionToggles::CheckState state)
{
    using CheckState = MachineOptionToggles::CheckState;
    action->setCheckable(true);
    action->setChecked(state == CheckState::On);
    // The empty icon removes a dash left by an earlier Mixed state.
    action->setIcon(state == CheckState::Mixed ? create(QApplication::palette()) : QIcon());
}
