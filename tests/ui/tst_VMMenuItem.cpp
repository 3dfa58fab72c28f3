/*
 * Checks a menu entry for a virtual machine from outside: which image it shows after a sequence of
 * calls, and how a machine name becomes menu text. The image tests paint solid-coloured squares
 * and read a pixel back, so a result can be named by a letter. Slots ending in _data fill tables
 * whose rows Qt Test feeds one by one to the slot of the same name, so column names and types must
 * agree between the two. Tests build their own entries and share only the two colour constants.
 */
#include "ui/VMMenuItem.h"

#include <QApplication>
#include <QFontMetrics>
#include <QMenu>
#include <QTest>

namespace {

QImage filled(QColor colour, int side = 16)
{
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(colour);
    return image;
}

// play() paints with these and shownName() recognises them by exact equality. They must stay
// different and opaque: premultiplied storage can round the channels of a translucent colour, and
// the result would then read as "?".
const QColor Normal(Qt::green);
const QColor Alternate(Qt::blue);

// "N"/"A": set the normal/alternate icon, "-N"/"-A": give it a null image,
// "h1"/"h0": setHighlighted(true/false).
void play(VMMenuItem &item, const QStringList &steps)
{
    // QFAIL returns from play() alone. The row is marked as failed, but the calling test still
    // runs its next lines.
    for (const QString &step : steps) {
        if (step == QLatin1String("N"))
            item.setIcon(filled(Normal));
        else if (step == QLatin1String("A"))
            item.setAlternateIcon(filled(Alternate));
        else if (step == QLatin1String("-N"))
            item.setIcon(QImage());
        else if (step == QLatin1String("-A"))
            item.setAlternateIcon(QImage());
        else if (step == QLatin1String("h1"))
            item.setHighlighted(true);
        else if (step == QLatin1String("h0"))
            item.setHighlighted(false);
        else
            QFAIL(qPrintable(QStringLiteral("unknown step ") + step));
    }
}

QString shownName(const QImage &image)
{
    // The null test comes first because a null image has no pixel to read.
    if (image.isNull())
        return QStringLiteral("none");
    // One corner pixel stands for the whole image, which holds as long as filled() paints a single
    // colour.
    const QColor colour = image.pixelColor(0, 0);
    return colour == Normal   ? QStringLiteral("N")
        : colour == Alternate ? QStringLiteral("A")
                              : QStringLiteral("?");
}

} // namespace

class TestVMMenuItem : public QObject
{
    Q_OBJECT

private slots:
    void switching_data();
    void switching();
    void storedCopiesDisplayAtTenPoints();
    void iconLooksTheSameWhenActive();
    void titleShowsLiterally_data();
    void titleShowsLiterally();
    void hostileNamesShowSafely_data();
    void hostileNamesShowSafely();
};

void TestVMMenuItem::switching_data()
{
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QString>("shown");

    // The rows separate a look that was never set from one that was removed. With N, h1 there is
    // no alternate, so N stays. With N, A, h0, -A, h1 the alternate was removed, so the result is
    // "none" although N is still stored. A setter also shows its image at once: N, A gives "A"
    // without a highlight call.
    QTest::newRow("fresh") << QStringList {} << "none";
    QTest::newRow("icon then alternate") << QStringList { "N", "A" } << "A";
    QTest::newRow("highlighted with only a normal icon") << QStringList { "N", "h1" } << "N";
    QTest::newRow("unhighlighted without icons") << QStringList { "h0" } << "none";
    QTest::newRow("highlighted without icons") << QStringList { "h1" } << "none";
    QTest::newRow("unhighlighted") << QStringList { "N", "A", "h0" } << "N";
    QTest::newRow("highlighted again") << QStringList { "N", "A", "h0", "h1" } << "A";
    QTest::newRow("unhighlighted with only an alternate") << QStringList { "A", "h0" } << "A";
    QTest::newRow("null icon clears the entry") << QStringList { "N", "A", "-N" } << "none";
    QTest::newRow("removed normal icon stays removed")
        << QStringList { "N", "A", "-N", "h0" } << "none";
    QTest::newRow("alternate still found") << QStringList { "N", "A", "-N", "h1" } << "A";
    QTest::newRow("removed alternate") << QStringList { "N", "A", "h0", "-A", "h1" } << "none";
}

void TestVMMenuItem::switching()
{
    QFETCH(QStringList, steps);
    VMMenuItem item(QStringLiteral("Machine"));
    play(item, steps);
    QTEST(shownName(item.shownImage()), "shown");
    // The QIcon that Qt draws and the image the entry reports must be empty together, or a cleared
    // entry could keep its old picture.
    QCOMPARE(item.icon().isNull(), item.shownImage().isNull());
}

void TestVMMenuItem::storedCopiesDisplayAtTenPoints()
{
    VMMenuItem item(QStringLiteral("Machine"));
    const QImage given = filled(Normal, 16);
    item.setIcon(given);
    QCOMPARE(item.normalIcon().deviceIndependentSize(), QSizeF(10, 10));
    // The pixels are kept and only the ratio changes: 16 pixels over 10 points is a device pixel
    // ratio of 1.6.
    QCOMPARE(item.normalIcon().size(), QSize(16, 16));
    // The given image is shown as it is, and was not changed.
    QCOMPARE(given.devicePixelRatio(), 1.0);
    QCOMPARE(item.shownImage().deviceIndependentSize(), QSizeF(16, 16));
    // The setter showed the given image at 16 points. Switching the highlight picks the stored
    // copy instead, hence 10 points from here on.
    item.setHighlighted(false);
    QCOMPARE(item.shownImage().deviceIndependentSize(), QSizeF(10, 10));

    // An image already at ten points is shared, not copied: a menu of many
    // machines holds one image per look.
    QImage tenPoints = filled(Normal, 20);
    // 20 pixels at ratio 2.0 are exactly 10 points. The ratio is set before the image is handed
    // over, since changing it later would detach the image and give it a new cache key.
    tenPoints.setDevicePixelRatio(2.0);
    VMMenuItem first(QStringLiteral("A")), second(QStringLiteral("B"));
    first.setIcon(tenPoints);
    second.setIcon(tenPoints);
    QCOMPARE(first.normalIcon().cacheKey(), tenPoints.cacheKey());
    QCOMPARE(second.normalIcon().cacheKey(), tenPoints.cacheKey());
}

void TestVMMenuItem::iconLooksTheSameWhenActive()
{
    VMMenuItem item(QStringLiteral("Machine"));
    item.setIcon(filled(Normal, 10));
    const QIcon icon = item.icon();
    // Without a pixmap of its own for a mode, QIcon derives one from the normal pixmap through the
    // style, which may tint it. A size listed for Active shows that one was supplied.
    QVERIFY(!icon.availableSizes(QIcon::Active).isEmpty());
    const QImage normal = icon.pixmap(QSize(10, 10), QIcon::Normal).toImage();
    const QImage active = icon.pixmap(QSize(10, 10), QIcon::Active).toImage();
    const QImage selected = icon.pixmap(QSize(10, 10), QIcon::Selected).toImage();
    QCOMPARE(active, normal);
    QCOMPARE(selected, normal);
    // Two null images also compare equal, so this pixel proves that the comparisons above had real
    // content.
    QCOMPARE(normal.pixelColor(5, 5), Normal);
}

void TestVMMenuItem::titleShowsLiterally_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("escaped");
    QTest::newRow("plain") << "Debian 12"
                           << "Debian 12";
    QTest::newRow("ampersand") << "Tom & Jerry"
                               << "Tom && Jerry";
    QTest::newRow("leading") << "&Work"
                             << "&&Work";
    // Each ampersand is doubled separately, so two become four; an existing pair is not taken as
    // already escaped.
    QTest::newRow("doubled") << "a&&b"
                             << "a&&&&b";
    QTest::newRow("trailing") << "R&"
                              << "R&&";
}

void TestVMMenuItem::titleShowsLiterally()
{
    QFETCH(QString, name);
    QFETCH(QString, escaped);
    QCOMPARE(VMMenuItem::escapedTitle(name), escaped);

    VMMenuItem item(name);
    QCOMPARE(item.text(), escaped);
    QCOMPARE(item.machineName(), name);
    // What Qt shows once mnemonics are taken out.
    QCOMPARE(item.iconText(), name);

    // Starting from another name shows that setTitle() escapes and stores the name just as the
    // constructor does.
    VMMenuItem renamed(QStringLiteral("x"));
    renamed.setTitle(name);
    QCOMPARE(renamed.text(), escaped);
    QCOMPARE(renamed.machineName(), name);
}

void TestVMMenuItem::hostileNamesShowSafely_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("shown"); // empty: elided, checked by its ends
    QTest::newRow("right-to-left override")
        << QStringLiteral("invoice\u202Egpj.exe") << QStringLiteral("invoice[U+202E]gpj.exe");
    QTest::newRow("isolates and marks") << QStringLiteral("a\u2067b\u2069c\u200Fd\u061C")
                                        << QStringLiteral("a[U+2067]b[U+2069]c[U+200F]d[U+061C]");
    // QMenu treats text after a tab as a shortcut column. Control characters with a Unicode
    // picture get it, such as U+2409 for tab (0x09); others, such as U+0085, appear as a bracketed
    // code.
    QTest::newRow("tab") << QStringLiteral("Debian\tCtrl+Q")
                         << QStringLiteral("Debian\u2409Ctrl+Q");
    QTest::newRow("line breaks and NEL") << QStringLiteral(
        "one\ntwo\r\u0085three\u2028") << QStringLiteral("one\u240Atwo\u240D[U+0085]three[U+2028]");
    // The explicit length of 4 is needed because the embedded NUL would otherwise end the string
    // after "a".
    QTest::newRow("nul and delete")
        << QString::fromUtf16(u"a\0b\x7F", 4) << QStringLiteral("a\u2400b\u2421");
    // Right-to-left letters are no controls: they stay as they are.
    QTest::newRow("Hebrew") << QStringLiteral("\u05E9\u05DC\u05D5\u05DD 1")
                            << QStringLiteral("\u05E9\u05DC\u05D5\u05DD 1");
    QTest::newRow("10,000 characters") << QString(10000, QLatin1Char('W')) << QString();
    QTest::newRow("10,000 characters and a tab")
        << QString(5000, QLatin1Char('x')) + QLatin1Char('\t') + QString(5000, QLatin1Char('y'))
        << QString();
}

// What the entry shows, and that no name makes the menu wider than the
// bound: a tab next to a long name once made it 32,767 pixels wide.
void TestVMMenuItem::hostileNamesShowSafely()
{
    QFETCH(QString, name);
    QFETCH(QString, shown);
    QMenu menu;
    auto *item = new VMMenuItem(name, &menu);
    // This neighbour also has a tab in its name, so a shortcut column from either entry would
    // count in the menu width measured below.
    menu.addAction(new VMMenuItem(QStringLiteral("Debian\tx"), &menu));
    menu.addAction(item);
    QCOMPARE(item->machineName(), name);
    if (!shown.isEmpty()) {
        QCOMPARE(item->text(), shown);
    } else {
        // Elision must cut the middle: both end characters survive and U+2026 marks the gap.
        QVERIFY(item->text().size() < 200);
        QCOMPARE(item->text().front(), name.front());
        QCOMPARE(item->text().back(), name.back());
        QVERIFY(item->text().contains(QChar(0x2026)));
    }
    QVERIFY(!item->text().contains(QLatin1Char('\t')));
    // Measured with the font registered for QMenu, as the plain application font could give other
    // widths.
    const QFontMetrics metrics(QApplication::font("QMenu"));
    QVERIFY2(metrics.horizontalAdvance(item->text()) <= VMMenuItem::maxTitleWidth(),
        qPrintable(QString::number(metrics.horizontalAdvance(item->text()))));
    // The title's room and the icon's and margins: a bounded menu.
    const int menuWidth = menu.sizeHint().width();
    QVERIFY2(
        menuWidth <= VMMenuItem::maxTitleWidth() + 120, qPrintable(QString::number(menuWidth)));
    // The checks above are relative to maxTitleWidth(), so a huge bound would satisfy them; this
    // limits the bound itself.
    QVERIFY(VMMenuItem::maxTitleWidth() < 1000);
}

// The test class is declared in this .cpp, so its moc output is included below, after the full
// class definition.
QTEST_MAIN(TestVMMenuItem)
#include "tst_VMMenuItem.moc"
