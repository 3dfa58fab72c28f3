/*
 * Checks the search for a tab stop distance that puts the text after the tabs in one column on
 * every line. The first test feeds alignedTabStop made-up widths with known answers. The second
 * measures real strings in the label's font, asks for a stop and lets Qt's own text layout say
 * where the colons land.
 */
#include "TabAlignedLabel.h"

#include <QTextLayout>
#include <QtTest>

class tst_TabAlignedLabel : public QObject
{
    Q_OBJECT

private slots:
    void alignedTabStop_data()
    {
        QTest::addColumn<QList<TabAlignedLabel::Line>>("lines");
        QTest::addColumn<qreal>("stop");
        // "Click" then four tabs, "Shift-click" then two.
        QTest::newRow("short over long")
            << QList<TabAlignedLabel::Line> { { 30, 4 }, { 60, 2 } } << 13.0;
        QTest::newRow("one line") << QList<TabAlignedLabel::Line> { { 30, 4 } } << 8.0;
        QTest::newRow("same tabs, same width")
            << QList<TabAlignedLabel::Line> { { 30, 2 }, { 30, 2 } } << 8.0;
        // One tab takes width 10 to the first stop, but width 100 to a later one unless the stop
        // is above 100. That exceeds the limit of 90, so the answer is 0.
        QTest::newRow("cannot align")
            << QList<TabAlignedLabel::Line> { { 100, 1 }, { 10, 1 } } << 0.0;
    }

    void alignedTabStop()
    {
        QFETCH(QList<TabAlignedLabel::Line>, lines);
        QFETCH(qreal, stop);
        // 8 and 90 bound the search. Lines that align anywhere get the lower bound, as the two
        // rows expecting 8 show.
        QCOMPARE(TabAlignedLabel::alignedTabStop(lines, 8, 90), stop);
    }

    void columnsLineUpInTheRealFont_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("English") << "Click\t\t\t\t: show stop dialog\nShift-click\t\t: switch to a "
                                    "machine (when possible)";
        QTest::newRow("German") << QStringLiteral("Klicken\t\t\t\t: Dialog zum Beenden anzeigen\n"
                                                  "Umschalt-Klick\t\t: zur Maschine wechseln "
                                                  "(wenn m\u00f6glich)");
    }

    void columnsLineUpInTheRealFont()
    {
        QFETCH(QString, text);
        TabAlignedLabel label(text);
        QList<TabAlignedLabel::Line> lines;
        for (const QString &line : text.split('\n')) {
            const qsizetype tab = line.indexOf('\t');
            // Width of the text before the first tab and the number of tabs. This describes the
            // line fully only because its tabs stand together, right before the colon.
            lines.append({ qreal(label.fontMetrics().horizontalAdvance(line.left(tab))),
                int(line.count('\t')) });
        }
        const qreal gap = label.fontMetrics().horizontalAdvance(' ');
        const qreal stop = TabAlignedLabel::alignedTabStop(lines, gap * 2, gap * 40);
        QVERIFY(stop > 0);
        // Where Qt itself puts the colon on each line with that stop.
        QList<qreal> colons;
        for (const QString &line : text.split('\n')) {
            QTextLayout layout(line, label.font());
            QTextOption option;
            option.setTabStopDistance(stop);
            layout.setTextOption(option);
            layout.beginLayout();
            QTextLine textLine = layout.createLine();
            layout.endLayout();
            colons << textLine.cursorToX(int(line.indexOf(':')));
        }
        QCOMPARE(colons.at(0), colons.at(1));
        QVERIFY(label.sizeHint().width() > label.fontMetrics().horizontalAdvance("Shift-click"));
    }
};

QTEST_MAIN(tst_TabAlignedLabel)
#include "tst_TabAlignedLabel.moc"
