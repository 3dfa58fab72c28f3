/*
 * Lays out and paints text line by line with a tab distance worked out from the text itself.
 * tabStop() measures the lines, alignedTabStop() searches for a distance that suits them, and
 * forEachLine() applies it to a fresh layout per line. Sizing and painting share that path, and
 * nothing is cached, so a new text or font counts from the next call.
 */
#include "TabAlignedLabel.h"

#include <QPainter>
#include <QStyle>
#include <QTextLayout>
#include <cmath>

qreal TabAlignedLabel::alignedTabStop(const QList<Line> &lines, qreal minimum, qreal maximum)
{
    // Starting at 1 or more keeps the division below from meeting zero. With minimum 20 and leads
    // of 30 and 70 followed by 2 and 1 tabs, 20 gives columns 60 and 80; 24 is the first to give
    // 72 for both.
    for (qreal stop = std::max<qreal>(minimum, 1); stop <= maximum; stop += 1) {
        bool aligned = true;
        qreal column = -1;
        for (const Line &line : lines) {
            if (line.tabs == 0)
                continue;
            // A tab moves to the next stop strictly beyond the current place.
            const qreal at = (std::floor(line.leadWidth / stop) + line.tabs) * stop;
            // Exact comparison works here: both places are whole multiples of the same stop.
            if (column >= 0 && at != column) {
                aligned = false;
                break;
            }
            column = at;
        }
        if (aligned)
            return stop;
    }
    return 0;
}

qreal TabAlignedLabel::tabStop() const
{
    QList<Line> lines;
    const QStringList texts = text().split(QLatin1Char('\n'));
    for (const QString &line : texts) {
        const qsizetype tab = line.indexOf(QLatin1Char('\t'));
        if (tab < 0)
            continue;
        qsizetype end = tab;
        while (end < line.size() && line.at(end) == QLatin1Char('\t'))
            ++end;
        lines.append({ qreal(fontMetrics().horizontalAdvance(line.left(tab))), int(end - tab) });
    }
    // Limits are counted in spaces of the current font, so the search scales with it; eight spaces
    // serve when no distance fits.
    const qreal gap = fontMetrics().horizontalAdvance(QLatin1Char(' '));
    const qreal stop = alignedTabStop(lines, gap * 2, gap * 40);
    return stop > 0 ? stop : gap * 8;
}

void TabAlignedLabel::forEachLine(
    const std::function<void(QTextLayout &, const QTextLine &)> &use) const
{
    QTextOption option;
    option.setTabStopDistance(tabStop());
    option.setWrapMode(QTextOption::NoWrap);
    const QStringList texts = text().split(QLatin1Char('\n'));
    for (const QString &line : texts) {
        QTextLayout layout(line, font());
        layout.setTextOption(option);
        layout.beginLayout();
        const QTextLine textLine = layout.createLine();
        layout.endLayout();
        // The line refers into the layout, which dies after this call, so the callback must not
        // keep either.
        use(layout, textLine);
    }
}

QSizeF TabAlignedLabel::layoutSize() const
{
    qreal width = 0;
    qreal height = 0;
    forEachLine([&](QTextLayout &, const QTextLine &line) {
        width = std::max(width, line.naturalTextWidth());
        height += fontMetrics().lineSpacing();
    });
    return { width, height };
}

QSize TabAlignedLabel::sizeHint() const
{
    const QMargins margins = contentsMargins();
    const QSizeF size = layoutSize();
    return QSize(int(std::ceil(size.width())) + indent() + margins.left() + margins.right(),
        int(std::ceil(size.height())) + margins.top() + margins.bottom());
}

QSize TabAlignedLabel::minimumSizeHint() const
{
    // Lines never wrap, so a narrower label would cut text off.
    return sizeHint();
}

void TabAlignedLabel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setPen(
        palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, foregroundRole()));
    const QRect area = contentsRect().adjusted(std::max(indent(), 0), 0, 0, 0);
    qreal y = area.top();
    forEachLine([&](QTextLayout &layout, const QTextLine &) {
        layout.draw(&painter, QPointF(area.left(), y));
        y += fontMetrics().lineSpacing();
    });
}
