#pragma once

#include "MachineOptionToggles.h"

#include <QColor>
#include <QIcon>
#include <QImage>

class QAction;
class QPalette;

// Small drawing helpers for Ostrel's icons.

// A small, deterministic drop shadow: the alpha of an image blurred with a
// separable box blur and moved down, painted white (or another colour).
// Distances are in pixels and may be fractional.
namespace AlphaShadow {
// The same in any colour; the colour's alpha scales the shadow's.
// ARGB32_Premultiplied, same size and devicePixelRatio as the image.
QImage shadow(const QImage &image, qreal offsetDown, qreal blurRadius, const QColor &color);
inline QImage whiteShadow(const QImage &image, qreal offsetDown, qreal blurRadius)
{
    return shadow(image, offsetDown, blurRadius, Qt::white);
}
} // namespace AlphaShadow

// Qt menus have no mixed mark, so an option that differs between the
// selected machines shows a dash where the check mark would be.
namespace MixedStateIcon {
QIcon create(const QPalette &palette);
// Checked for On; unchecked with the dash for Mixed; plain for Off.
void apply(QAction *action, MachineOptionToggles::CheckState state);
} // namespace MixedStateIcon

// Ostrel's own icon, for every window's title bar and task switcher entry:
// the hicolor images built into the program, so it shows whether or not the
// icon theme has been installed.
namespace ApplicationIcon {
QIcon icon();
// The smallest image alone, for windows that never show an icon (popups):
// every native window carries its icon to the X server as it is made.
QIcon smallIcon();
} // namespace ApplicationIcon
