#pragma once

#include <QIconEngine>
#include <QImage>
#include <QList>
#include <QSizeF>

// A menu entry's icon that keeps its own size in points at every scale
// factor. Styles ask an icon for their full icon size, and QIcon then sets
// the pixmap's device-pixel ratio from how much of that size it filled, so a
// small icon would be blown up to the full size on a HiDPI screen. This
// engine answers with a pixmap of the asked size and ratio, the image drawn
// in its middle at its own point size: 10 points stay 10 points, at 1x as
// at 2x. The image drawn for the ratio asked is used as it is; another one
// is scaled from the nearest sharper image.
class MenuEntryIconEngine : public QIconEngine
{
public:
    // Each image carries its devicePixelRatio; the first sets the point size.
    explicit MenuEntryIconEngine(QList<QImage> images);

    QSizeF pointSize() const { return m_points; }

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State state) override;
    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override;
    QPixmap scaledPixmap(
        const QSize &size, QIcon::Mode mode, QIcon::State state, qreal scale) override;
    QSize actualSize(const QSize &size, QIcon::Mode mode, QIcon::State state) override;
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override;
    QIconEngine *clone() const override;
    QString key() const override { return QStringLiteral("MenuEntryIconEngine"); }
    bool isNull() override { return m_images.isEmpty(); }

    // The image at a ratio, m_points * ratio device pixels, rounded up.
    QImage imageAt(qreal ratio) const;

private:
    // pixels: the canvas in device pixels.
    QPixmap render(const QSize &pixels, qreal scale) const;

    QList<QImage> m_images;
    QSizeF m_points;
};
