#pragma once

#include <QLabel>
#include <QList>
#include <functional>

class QTextLayout;
class QTextLine;

// A plain-text label whose tab stops are spaced so that the text after the
// tabs starts at the same place on every line ("Click\t\t\t\t: …" over
// "Shift-click\t\t: …"), whatever the font and the language. QLabel's fixed
// 80-pixel stops would leave the columns ragged.
class TabAlignedLabel : public QLabel
{
    Q_OBJECT

public:
    using QLabel::QLabel;

    struct Line
    {
        qreal leadWidth = 0; // width of the text before the first tab
        int tabs = 0; // tabs that follow it
    };
    // The smallest stop distance, from minimum up, that lines the lines up;
    // 0 when none does.
    static qreal alignedTabStop(const QList<Line> &lines, qreal minimum, qreal maximum);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    qreal tabStop() const;
    void forEachLine(const std::function<void(QTextLayout &, const QTextLine &)> &use) const;
    QSizeF layoutSize() const;
};
