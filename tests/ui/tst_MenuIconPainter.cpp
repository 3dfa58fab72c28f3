/*
 * Checks menu icons pixel by pixel against small sources drawn in memory. A recipe is chosen from
 * three inputs (highlighted or not, status or machine icon, system version), and the tests first
 * pin that choice and then its effects in the finished image. Highlighted icons must come out as
 * white silhouettes, others in their own colours with a white shadow below. Solid red sources are
 * used because what is left of the source, what was whitened and what is empty can then be told
 * apart by colour. The rest covers a missing source, the two ways of scaling, and the icon made
 * from text.
 */
#include "ui/MenuIconPainter.h"

#include <QTest>

// Lets the enum be stored in a test data column and fetched again by QTEST.
Q_DECLARE_METATYPE(QPainter::CompositionMode)

namespace {

const QRgb Red = qRgba(255, 0, 0, 255);

// 16 x 16 points: an opaque red block over (4,4)-(9,9) and a half-transparent
// red pixel at (10,4), rendered at `scale` pixels per point.
IconSource blockSource(int scale = 1)
{
    QImage image(16 * scale, 16 * scale, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    // Set before the painter is made, so that the painter works in points: at scale 2 the block
    // from (4,4) covers pixels 8 to 19 both ways.
    image.setDevicePixelRatio(scale);
    QPainter painter(&image);
    painter.fillRect(QRect(4, 4, 6, 6), QColor(Red));
    // Writes colour and alpha straight into the pixel instead of blending. In this premultiplied
    // format it is stored as about (128, 0, 0) with alpha 128.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(QRect(10, 4, 1, 1), QColor(255, 0, 0, 128));
    // The painter has to let go of the image before it is copied into the result.
    painter.end();
    return { image, QSizeF(16, 16) };
}

// Pixels and points are separate because a source may have a fractional size in points, such as 18
// x 16 pixels for 17.6 x 15.2 points.
IconSource solidSource(QSize pixels, QSizeF points)
{
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(QColor(Red));
    return { image, points };
}

// A premultiplied pixel that is white at whatever alpha it has.
bool isWhite(QRgb pixel)
{
    // pixel() returns the stored premultiplied values, so white at alpha 128 reads as 128 in all
    // four channels, while red at that alpha has 0 in green and blue. A fully transparent pixel
    // doesn't count as white.
    return qAlpha(pixel) > 0 && qRed(pixel) == qAlpha(pixel) && qGreen(pixel) == qAlpha(pixel)
        && qBlue(pixel) == qAlpha(pixel);
}

// Reads the top left pixel of a point: at a ratio of 2, point (5, 5) is pixel (10, 10).
QRgb pointPixel(const QImage &image, qreal x, qreal y)
{
    const qreal dpr = image.devicePixelRatio();
    return image.pixel(int(x * dpr), int(y * dpr));
}

} // namespace

class TestMenuIconPainter : public QObject
{
    Q_OBJECT

private slots:
    void recipe_data();
    void recipe();
    void canvas_data();
    void canvas();
    void silhouette_data();
    void silhouette();
    void shadowBelow_data();
    void shadowBelow();
    void copyKeepsTheShadow();
    void missingSource_data();
    void missingSource();
    void highInterpolationAveragesAreas();
    void textIconIsDrawn();
};

void TestMenuIconPainter::recipe_data()
{
    QTest::addColumn<bool>("highlighted");
    QTest::addColumn<bool>("isSMIcon");
    QTest::addColumn<int>("version");
    QTest::addColumn<qreal>("margin");
    QTest::addColumn<bool>("high");
    QTest::addColumn<QPainter::CompositionMode>("mode");

    const auto copy = QPainter::CompositionMode_Source;
    const auto over = QPainter::CompositionMode_SourceOver;
    const auto atop = QPainter::CompositionMode_DestinationAtop;
    // The rows sit on both sides of the two version steps. High interpolation ends at 0x1050. At
    // 0x1060 the status icon loses its margin of 2 and plain drawing goes from copy to
    // source-over. Highlighting selects destination-atop on either side of that step, and machine
    // icons have no margin in any row.
    QTest::newRow("status 10.4") << false << true << 0x1040 << 2.0 << true << copy;
    QTest::newRow("status last before 10.5") << false << true << 0x104F << 2.0 << true << copy;
    QTest::newRow("status 10.5.0") << false << true << 0x1050 << 2.0 << false << copy;
    QTest::newRow("status last before 10.6") << false << true << 0x105F << 2.0 << false << copy;
    QTest::newRow("status 10.6.0") << false << true << 0x1060 << 0.0 << false << over;
    QTest::newRow("status current") << false << true << 0x1099 << 0.0 << false << over;
    QTest::newRow("status 10.5.8 highlighted") << true << true << 0x1058 << 2.0 << false << atop;
    QTest::newRow("machine 10.4") << false << false << 0x1040 << 0.0 << true << copy;
    QTest::newRow("machine 10.5.8") << false << false << 0x1058 << 0.0 << false << copy;
    QTest::newRow("machine current highlighted") << true << false << 0x1099 << 0.0 << false << atop;
}

void TestMenuIconPainter::recipe()
{
    QFETCH(bool, highlighted);
    QFETCH(bool, isSMIcon);
    QFETCH(int, version);
    const auto recipe = MenuIconPainter::recipe(highlighted, isSMIcon, version);
    // QTEST compares with the column of that name in the current data row, so these columns need
    // no QFETCH.
    QTEST(recipe.leftMargin, "margin");
    QTEST(recipe.highInterpolation, "high");
    QTEST(recipe.mode, "mode");
}

void TestMenuIconPainter::canvas_data()
{
    QTest::addColumn<QSize>("sourcePixels");
    QTest::addColumn<QSizeF>("sourcePoints");
    QTest::addColumn<bool>("isSMIcon");
    QTest::addColumn<int>("version");
    QTest::addColumn<qreal>("dpr");
    QTest::addColumn<QSize>("canvas");
    QTest::addColumn<QRect>("white");
    QTest::addColumn<QRect>("bare"); // where the source shows unwhitened

    const QSize s16(16, 16), s22(22, 22), odd(18, 16);
    const QSizeF p16(16, 16), p22(22, 22), fractional(17.6, 15.2);
    // A machine icon is put on a canvas of 10 x 10 points whatever its source measures; a status
    // icon takes the size of its source. The ratio multiplies both.
    QTest::newRow("machine @1") << s16 << p16 << false << 0x1099 << 1.0 << QSize(10, 10)
                                << QRect(0, 0, 10, 10) << QRect();
    QTest::newRow("machine @2") << s16 << p16 << false << 0x1099 << 2.0 << QSize(20, 20)
                                << QRect(0, 0, 20, 20) << QRect();
    QTest::newRow("machine 10.4, no margin")
        << s16 << p16 << false << 0x1040 << 1.0 << QSize(10, 10) << QRect(0, 0, 10, 10) << QRect();
    QTest::newRow("machine 10.5.8, no margin")
        << s16 << p16 << false << 0x1058 << 1.0 << QSize(10, 10) << QRect(0, 0, 10, 10) << QRect();
    QTest::newRow("status current @1")
        << s22 << p22 << true << 0x1099 << 1.0 << QSize(22, 22) << QRect(0, 0, 22, 22) << QRect();
    QTest::newRow("status current @2")
        << s22 << p22 << true << 0x1099 << 2.0 << QSize(44, 44) << QRect(0, 0, 44, 44) << QRect();
    // The margin takes the first two columns, leaving white from 2 to 21. The part of the source
    // pushed past column 21 falls off the canvas.
    QTest::newRow("status 10.5.8 margin")
        << s22 << p22 << true << 0x1058 << 1.0 << QSize(22, 22) << QRect(2, 0, 20, 22) << QRect();
    QTest::newRow("status 10.4 margin")
        << s22 << p22 << true << 0x1040 << 1.0 << QSize(22, 22) << QRect(2, 0, 20, 22) << QRect();
    QTest::newRow("status 10.5.8 margin @2")
        << s22 << p22 << true << 0x1058 << 2.0 << QSize(44, 44) << QRect(4, 0, 40, 44) << QRect();
    // The canvas keeps the fraction, the rectangles are 17 x 15 on its bottom edge.
    QTest::newRow("status 17.6 x 15.2 @1") << odd << fractional << true << 0x1099 << 1.0
                                           << QSize(18, 16) << QRect(0, 1, 17, 15) << QRect();
    QTest::newRow("status 17.6 x 15.2 @2") << odd << fractional << true << 0x1099 << 2.0
                                           << QSize(36, 31) << QRect(0, 1, 34, 30) << QRect();
    // The source reaches 2 points past the white fill; on a fractional canvas
    // part of that lands inside.
    QTest::newRow("status 17.6 x 15.2 10.5.8")
        << odd << fractional << true << 0x1058 << 1.0 << QSize(18, 16) << QRect(2, 1, 15, 15)
        << QRect(17, 1, 1, 15);
}

void TestMenuIconPainter::canvas()
{
    QFETCH(QSize, sourcePixels);
    QFETCH(QSizeF, sourcePoints);
    QFETCH(bool, isSMIcon);
    QFETCH(int, version);
    QFETCH(qreal, dpr);
    QFETCH(QSize, canvas);
    QFETCH(QRect, white);
    QFETCH(QRect, bare);

    // Highlighted in each row: a solid source then shows exactly how far the white fill reaches.
    const QImage image = MenuIconPainter::menuImage(
        solidSource(sourcePixels, sourcePoints), true, isSMIcon, version, dpr);
    QCOMPARE(image.size(), canvas);
    QCOMPARE(image.devicePixelRatio(), dpr);
    QCOMPARE(image.format(), QImage::Format_ARGB32_Premultiplied);
    // Each pixel must belong to the bare area, the white area or the empty rest, so a fill that is
    // off by one column or row is caught, and the message gives its position.
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb pixel = image.pixel(x, y);
            if (bare.contains(x, y))
                QVERIFY2(pixel == Red, qPrintable(QStringLiteral("%1,%2").arg(x).arg(y)));
            else if (white.contains(x, y))
                QVERIFY2(pixel == qRgba(255, 255, 255, 255),
                    qPrintable(QStringLiteral("%1,%2").arg(x).arg(y)));
            else
                QVERIFY2(qAlpha(pixel) == 0, qPrintable(QStringLiteral("%1,%2").arg(x).arg(y)));
        }
    }
}

void TestMenuIconPainter::silhouette_data()
{
    QTest::addColumn<int>("version");
    QTest::addColumn<int>("margin");
    QTest::newRow("current") << 0x1099 << 0;
    QTest::newRow("10.5.8") << 0x1058 << 2;
    QTest::newRow("10.4") << 0x1040 << 2;
}

void TestMenuIconPainter::silhouette()
{
    QFETCH(int, version);
    QFETCH(int, margin);
    const QImage image = MenuIconPainter::menuImage(blockSource(), true, true, version);

    // The block's inside and its top left corner are white, and the pixel just left of the corner
    // is empty: the silhouette is moved by the margin but neither grown nor blurred.
    QCOMPARE(image.pixel(5 + margin, 5), qRgba(255, 255, 255, 255));
    QCOMPARE(image.pixel(4 + margin, 4), qRgba(255, 255, 255, 255));
    QCOMPARE(qAlpha(image.pixel(3 + margin, 4)), 0);
    // The half-transparent edge keeps its alpha and turns white.
    const QRgb edge = image.pixel(10 + margin, 4);
    QVERIFY(isWhite(edge));
    // Off by one is accepted, as blending premultiplied values rounds.
    QVERIFY(qAbs(qAlpha(edge) - 128) <= 1);
    QCOMPARE(qAlpha(image.pixel(0, 0)), 0);
    QCOMPARE(qAlpha(image.pixel(12 + margin, 12)), 0);
    // Nothing may be drawn into the margin itself, over the whole height. With a margin of 0 the
    // inner loop doesn't run.
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < margin; ++x)
            QCOMPARE(qAlpha(image.pixel(x, y)), 0);
}

void TestMenuIconPainter::shadowBelow_data()
{
    QTest::addColumn<int>("version");
    QTest::addColumn<int>("scale");
    QTest::addColumn<int>("margin");
    QTest::newRow("current @1") << 0x1099 << 1 << 0;
    QTest::newRow("current @2") << 0x1099 << 2 << 0;
    QTest::newRow("10.5.8 @1") << 0x1058 << 1 << 2;
    QTest::newRow("10.4 @2") << 0x1040 << 2 << 2;
}

void TestMenuIconPainter::shadowBelow()
{
    QFETCH(int, version);
    QFETCH(int, scale);
    QFETCH(int, margin);
    // The scale is used for the source and for the canvas alike, so a source pixel lands on a
    // canvas pixel and the block's edges stay sharp.
    const QImage image
        = MenuIconPainter::menuImage(blockSource(scale), false, true, version, scale);
    QCOMPARE(image.size(), QSize(16, 16) * scale);

    QCOMPARE(pointPixel(image, 5 + margin, 5), Red);
    // A lower bound rather than 128 exactly: rounding may take one off, and shadow under a
    // half-transparent pixel can only add to it.
    QVERIFY(qAlpha(pointPixel(image, 10 + margin, 4)) >= 127);
    // Below the block (rows 4 to 9): white, fading with distance, gone by row 13.
    const QRgb near = pointPixel(image, 6 + margin, 10);
    // Row 10 is the first below the block and row 11 the next, so their alphas show the fading.
    const QRgb far = pointPixel(image, 6 + margin, 11);
    QVERIFY(isWhite(near));
    QVERIFY(isWhite(far));
    QVERIFY(qAlpha(far) < 255);
    QVERIFY(qAlpha(near) > qAlpha(far));
    QCOMPARE(qAlpha(pointPixel(image, 6 + margin, 13)), 0);
    // Nothing above or beside it.
    QCOMPARE(qAlpha(pointPixel(image, 6 + margin, 3)), 0);
    QCOMPARE(qAlpha(pointPixel(image, 1 + margin, 6)), 0);
}

void TestMenuIconPainter::copyKeepsTheShadow()
{
    // "Copy" before 10.6 and source-over after give the same icon on a fresh canvas.
    const QImage copied = MenuIconPainter::menuImage(blockSource(), false, false, 0x105F);
    const QImage over = MenuIconPainter::menuImage(blockSource(), false, false, 0x1060);
    QCOMPARE(copied, over);
    bool shadowed = false;
    // Shrinking 16 to 10 puts the block at 2.5 to 6.25, so row 7 lies wholly below it and anything
    // white there is shadow.
    for (int x = 0; x < copied.width(); ++x)
        shadowed = shadowed || isWhite(copied.pixel(x, 7));
    QVERIFY(shadowed);
}

void TestMenuIconPainter::missingSource_data()
{
    QTest::addColumn<bool>("highlighted");
    QTest::addColumn<int>("version");
    // The value expected of all the pixels in the machine icon.
    QTest::addColumn<QRgb>("every");
    QTest::newRow("normal") << false << 0x1099 << qRgba(0, 0, 0, 0);
    QTest::newRow("highlighted") << true << 0x1099 << qRgba(255, 255, 255, 255);
    QTest::newRow("highlighted 10.4") << true << 0x1040 << qRgba(255, 255, 255, 255);
}

void TestMenuIconPainter::missingSource()
{
    QFETCH(bool, highlighted);
    QFETCH(int, version);
    QFETCH(QRgb, every);
    // A machine icon still gets its 10 x 10 canvas when there is no source: empty normally, solid
    // white when highlighted. A status icon takes its size from the source, so without one the
    // image is null.
    const QImage image = MenuIconPainter::menuImage(IconSource {}, highlighted, false, version);
    QCOMPARE(image.size(), QSize(10, 10));
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x)
            QCOMPARE(image.pixel(x, y), every);
    QVERIFY(MenuIconPainter::menuImage(IconSource {}, highlighted, true, version).isNull());
}

void TestMenuIconPainter::highInterpolationAveragesAreas()
{
    // One-pixel stripes shrunk from 16 to 10: averaging gives an even grey,
    // bilinear sampling alternates between strong and faint.
    QImage stripes(16, 16, QImage::Format_ARGB32_Premultiplied);
    for (int x = 0; x < 16; ++x)
        for (int y = 0; y < 16; ++y)
            stripes.setPixel(x, y, x % 2 ? 0 : qRgba(255, 255, 255, 255));
    const IconSource source { stripes, QSizeF(16, 16) };
    // Measures how uneven row 5 is: the largest minus the smallest alpha. Highlighting makes the
    // stripes white, so the difference between them is in alpha alone. Columns 0 and 9 are left
    // out because scaling treats the edges differently.
    auto spread = [&](std::int32_t version) {
        const QImage image = MenuIconPainter::menuImage(source, true, false, version);
        int low = 255, high = 0;
        for (int x = 1; x < 9; ++x) {
            low = qMin(low, qAlpha(image.pixel(x, 5)));
            high = qMax(high, qAlpha(image.pixel(x, 5)));
        }
        return high - low;
    };
    const int averaged = spread(0x1040);
    const int sampled = spread(0x1099);
    // Each target pixel covers 1.6 source columns, of which between 0.6 and 1 are white. That is
    // 37.5 to 62.5 percent, or alpha 96 to 159, so even perfect averaging leaves a spread of about
    // 64.
    QVERIFY2(averaged <= 70, qPrintable(QString::number(averaged)));
    QVERIFY2(sampled > averaged + 40, qPrintable(QString::number(sampled)));
}

void TestMenuIconPainter::textIconIsDrawn()
{
    const QIcon icon = MenuIconPainter::textIcon(QStringLiteral("VB"));
    QVERIFY(icon.availableSizes().contains(QSize(22, 22)));
    const QImage image = icon.pixmap(QSize(22, 22)).toImage();
    // Counts pixels within the middle 14 x 12 area instead of comparing a picture, since the shape
    // of the letters depends on the fonts at hand.
    int light = 0, dark = 0;
    for (int y = 5; y < 17; ++y) {
        for (int x = 4; x < 18; ++x) {
            const QColor colour = image.pixelColor(x, y);
            light += colour.lightness() > 200 ? 1 : 0;
            // Opacity is required because a fully transparent pixel reads as black and would
            // otherwise pass for part of the plate.
            dark += colour.lightness() < 80 && colour.alpha() == 255 ? 1 : 0;
        }
    }
    QVERIFY2(light > 10, "the letters");
    QVERIFY2(dark > 40, "the plate");
}

QTEST_MAIN(TestMenuIconPainter)
#include "tst_MenuIconPainter.moc"
