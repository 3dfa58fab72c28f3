#include "VMMenuItem.h"

#include "DisplayText.h"
#include "MenuIconPainter.h"

#include <QApplication>
#include <QFontMetrics>

namespace {

constexpr qreal IconPoints = 10;

QImage withDisplaySize(const QImage &image)
{
    if (image.isNull())
        return {};
    // Fits the longer side into 10 points, as many pixels as it has.
    const qreal ratio = qMax(image.width(), image.height()) / IconPoints;
    // Already so (the menu's own icons): shared, so that a thousand entries
    // hold one image and not a thousand copies.
    if (qFuzzyCompare(image.devicePixelRatio(), ratio))
        return image;
    QImage copy = image.copy();
    copy.setDevicePixelRatio(ratio);
    return copy;
}

} // namespace

VMMenuItem::VMMenuItem(const QString &title, QObject *parent)
    : QAction(shownTitle(title), parent)
    , m_title(title)
{
}

int VMMenuItem::maxTitleWidth()
{
    // About fifty characters of the menu's font.
    return QFontMetrics(QApplication::font("QMenu")).averageCharWidth() * 50;
}

QString VMMenuItem::shownTitle(const QString &title)
{
    // Marks for what would act instead of show (a tab would cut the name at
    // the shortcut column), then elided in the middle, where the name's
    // end (a number, a version) stays in sight.
    const QString visible = DisplayText::visible(title);
    const QFontMetrics metrics(QApplication::font("QMenu"));
    return escapedTitle(metrics.elidedText(visible, Qt::ElideMiddle, maxTitleWidth()));
}

QString VMMenuItem::escapedTitle(const QString &title)
{
    QString escaped = title;
    return escaped.replace(QLatin1Char('&'), QLatin1String("&&"));
}

void VMMenuItem::setTitle(const QString &title)
{
    m_title = title;
    setText(shownTitle(title));
}

void VMMenuItem::setIcon(const QImage &image)
{
    m_normalIcon = withDisplaySize(image);
    show(image);
}

void VMMenuItem::setAlternateIcon(const QImage &image)
{
    m_alternateIcon = withDisplaySize(image);
    show(image);
}

void VMMenuItem::setHighlighted(bool highlighted)
{
    if (highlighted && !m_alternateIcon.isNull())
        show(m_alternateIcon);
    else if (!highlighted && !m_normalIcon.isNull())
        show(m_normalIcon);
}

void VMMenuItem::show(const QImage &image)
{
    // Every change re-lays out an open menu; hovering re-sends the same icons.
    if (image.cacheKey() == m_shown.cacheKey())
        return;
    m_shown = image;
    QAction::setIcon(image.isNull() ? QIcon() : MenuIconPainter::menuEntryIcon({ image }));
}
