#include "ui/VMMenuItem.h"

#include <QTest>

namespace {

QImage filled(QColor colour, int side = 16)
{
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(colour);
    return image;
}

const QColor Normal(Qt::green);
const QColor Alternate(Qt::blue);

// "N"/"A": set the normal/alternate icon, "-N"/"-A": give it a null image,
// "h1"/"h0": setHighlighted(true/false).
void play(VMMenuItem &item, const QStringList &steps)
{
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
    if (image.isNull())
        return QStringLiteral("none");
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
};

void TestVMMenuItem::switching_data()
{
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QString>("shown");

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
    QCOMPARE(item.icon().isNull(), item.shownImage().isNull());
}

void TestVMMenuItem::storedCopiesDisplayAtTenPoints()
{
    VMMenuItem item(QStringLiteral("Machine"));
    const QImage given = filled(Normal, 16);
    item.setIcon(given);
    QCOMPARE(item.normalIcon().deviceIndependentSize(), QSizeF(10, 10));
    QCOMPARE(item.normalIcon().size(), QSize(16, 16));
    // The given image is shown as it is, and was not changed.
    QCOMPARE(given.devicePixelRatio(), 1.0);
    QCOMPARE(item.shownImage().deviceIndependentSize(), QSizeF(16, 16));
    item.setHighlighted(false);
    QCOMPARE(item.shownImage().deviceIndependentSize(), QSizeF(10, 10));

    // An image already at ten points is shared, not copied: a menu of many
    // machines holds one image per look.
    QImage tenPoints = filled(Normal, 20);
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
    QVERIFY(!icon.availableSizes(QIcon::Active).isEmpty());
    const QImage normal = icon.pixmap(QSize(10, 10), QIcon::Normal).toImage();
    const QImage active = icon.pixmap(QSize(10, 10), QIcon::Active).toImage();
    const QImage selected = icon.pixmap(QSize(10, 10), QIcon::Selected).toImage();
    QCOMPARE(active, normal);
    QCOMPARE(selected, normal);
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

    VMMenuItem renamed(QStringLiteral("x"));
    renamed.setTitle(name);
    QCOMPARE(renamed.text(), escaped);
    QCOMPARE(renamed.machineName(), name);
}

QTEST_MAIN(TestVMMenuItem)
#include "tst_VMMenuItem.moc"
