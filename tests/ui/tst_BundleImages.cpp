/*
 * Checks that an image is found by name and device pixel ratio, its size in points staying the
 * same while its pixels grow. One test reads the built-in images. The other reads a temporary
 * folder holding just two files, to see which missing files are made up for and which leave no
 * image.
 */
#include "ui/BundleImages.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

class TestBundleImages : public QObject
{
    Q_OBJECT

private slots:
    void bundled_data();
    void bundled();
    void missingImages();
};

void TestBundleImages::bundled_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<qreal>("dpr");
    QTest::addColumn<QSizeF>("points");
    QTest::addColumn<QSize>("pixels");

    QTest::newRow("SMIcon") << "SMIcon" << 1.0 << QSizeF(22, 22) << QSize(22, 22);
    QTest::newRow("SMIcon @2") << "SMIcon" << 2.0 << QSizeF(22, 22) << QSize(44, 44);
    QTest::newRow("SMIcon-disabled") << "SMIcon-disabled" << 1.0 << QSizeF(22, 22) << QSize(22, 22);
    QTest::newRow("VMRunning") << "VMRunning" << 1.0 << QSizeF(16, 16) << QSize(16, 16);
    // A fractional ratio takes the 2x file: 16 points give 32 pixels here, not 24.
    QTest::newRow("VMRunning @1.5") << "VMRunning" << 1.5 << QSizeF(16, 16) << QSize(32, 32);
    QTest::newRow("VMShut @2") << "VMShut" << 2.0 << QSizeF(16, 16) << QSize(32, 32);
}

void TestBundleImages::bundled()
{
    QFETCH(QString, name);
    QFETCH(qreal, dpr);
    const auto found = BundleImages().find(name, dpr);
    QVERIFY(found.has_value());
    // QTEST compares with the named column of the current row, so these names must match those in
    // bundled_data().
    QTEST(found->pointSize, "points");
    QTEST(found->image.size(), "pixels");
    QVERIFY(!found->isNull());
}

void TestBundleImages::missingImages()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // Only the 1x tray image; no @2x, no other image.
    QVERIFY(QFile::copy(
        QStringLiteral(":/images/SMIcon.png"), dir.filePath(QStringLiteral("SMIcon.png"))));
    QVERIFY(QFile::copy(
        QStringLiteral(":/images/VMShut@2x.png"), dir.filePath(QStringLiteral("VMShut@2x.png"))));
    const BundleImages images(dir.path());

    const auto tray = images.find(QStringLiteral("SMIcon"), 2.0);
    QVERIFY(tray.has_value());
    // Ratio 2 asked for 44 pixels, but with only the 1x file present its 22 pixels are returned.
    QCOMPARE(tray->image.size(), QSize(22, 22));
    QVERIFY(!images.find(QStringLiteral("SMIcon-disabled")).has_value());
    QVERIFY(!images.find(QStringLiteral("VMRunning"), 2.0).has_value());
    // A 2x file without its 1x file is no image.
    QVERIFY(!images.find(QStringLiteral("VMShut"), 2.0).has_value());
    // A folder that does not exist gives no image, just as a missing file does.
    QVERIFY(!BundleImages(dir.filePath(QStringLiteral("nowhere")))
                 .find(QStringLiteral("SMIcon"))
                 .has_value());
}

QTEST_MAIN(TestBundleImages)
#include "tst_BundleImages.moc"
