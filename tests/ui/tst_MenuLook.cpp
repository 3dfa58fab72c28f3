#include "ControllerHarness.h"
#include "MenuEntryIconEngine.h"
#include "MenuIconPainter.h"
#include "VMMenuItem.h"

#include <QApplication>
#include <QDir>
#include <QMenu>
#include <QPainter>
#include <QStyle>
#include <QSystemTrayIcon>
#include <QtTest>
#include <cmath>

// How the menu's icons come out at every scale factor and on light and dark
// menus. This program also runs with QT_SCALE_FACTOR 1.5 and 2 (see
// tests/CMakeLists.txt): the offscreen screen then has that ratio, and the
// real menu is measured at it.
class tst_MenuLook : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void entryIconSizes_data();
    void entryIconSizes();
    void trayImageIsDrawnForEachRatio_data();
    void trayImageIsDrawnForEachRatio();
    void menuShowsTenPointIcons();
    void darkMenuDrawsNoLightShadow();
    void menuScreenshots_data();
    void menuScreenshots();

private:
    // The opaque extent, in device pixels, of an image's pixels.
    static QRect opaqueBounds(const QImage &image);
    ControllerHarness &harness();
    static QString ratioName(qreal ratio);

    std::unique_ptr<ControllerHarness> m_harness;
    QPalette m_lightPalette;
};

void tst_MenuLook::initTestCase()
{
    // Fusion on every desktop: the same menu layout everywhere.
    QApplication::setStyle(QStringLiteral("Fusion"));
    m_lightPalette = QApplication::style()->standardPalette();
    QApplication::setPalette(m_lightPalette);
}

void tst_MenuLook::cleanup()
{
    m_harness.reset();
    QApplication::setPalette(m_lightPalette);
}

ControllerHarness &tst_MenuLook::harness()
{
    if (!m_harness) {
        m_harness = std::make_unique<ControllerHarness>();
        const auto alpha = VBoxFixture::machine(QStringLiteral("Alpha"), 1);
        const auto bravo = VBoxFixture::machine(QStringLiteral("Bravo"), 2);
        m_harness->fixture.writeVirtualBox({ alpha, bravo });
        m_harness->sim.setRunning(alpha.uuid, true);
        m_harness->start();
    }
    return *m_harness;
}

QString tst_MenuLook::ratioName(qreal ratio)
{
    return QString::number(ratio) + QLatin1Char('x');
}

QRect tst_MenuLook::opaqueBounds(const QImage &image)
{
    QRect bounds;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (qAlpha(image.pixel(x, y)) > 0)
                bounds |= QRect(x, y, 1, 1);
        }
    }
    return bounds;
}

void tst_MenuLook::entryIconSizes_data()
{
    QTest::addColumn<qreal>("ratio"); // the screen's
    QTest::addColumn<qreal>("drawnAt"); // the icon's images
    QTest::addColumn<int>("glyph"); // device pixels, each side
    QTest::addColumn<int>("pixmap"); // the style's 16-point icon box, device pixels

    QTest::newRow("1x") << 1.0 << 1.0 << 10 << 16;
    QTest::newRow("1.5x") << 1.5 << 1.5 << 15 << 24;
    QTest::newRow("2x") << 2.0 << 2.0 << 20 << 32;
    QTest::newRow("3x") << 3.0 << 3.0 << 30 << 48;
    // Moved to another screen before the redraw: scaled, same size.
    QTest::newRow("1x from 2x") << 1.0 << 2.0 << 10 << 16;
    QTest::newRow("2x from 1x") << 2.0 << 1.0 << 20 << 32;
}

void tst_MenuLook::entryIconSizes()
{
    QFETCH(qreal, ratio);
    QFETCH(qreal, drawnAt);
    // An opaque square filling its 10-point canvas shows the size exactly.
    QImage pixels(QSize(16, 16), QImage::Format_ARGB32_Premultiplied);
    pixels.fill(Qt::red);
    const IconSource square { pixels, QSizeF(16, 16) };
    const QImage drawn = MenuIconPainter::menuImage(square, true, false, 0x1099, drawnAt);
    QCOMPARE(drawn.size(), QSize(int(std::ceil(10 * drawnAt)), int(std::ceil(10 * drawnAt))));

    const QIcon icon = MenuIconPainter::menuEntryIcon({ drawn });
    const QPixmap pixmap = icon.pixmap(QSize(16, 16), ratio);
    QTEST(pixmap.width(), "pixmap");
    QTEST(pixmap.height(), "pixmap");
    QCOMPARE(pixmap.devicePixelRatio(), ratio);
    const QRect glyph = opaqueBounds(pixmap.toImage());
    QTEST(glyph.width(), "glyph");
    QTEST(glyph.height(), "glyph");
    // In the middle of the box, on whole pixels.
    QVERIFY(qAbs(glyph.center().x() - pixmap.width() / 2) <= 1);
}

void tst_MenuLook::trayImageIsDrawnForEachRatio_data()
{
    QTest::addColumn<qreal>("ratio");
    QTest::newRow("1x") << 1.0;
    QTest::newRow("1.5x") << 1.5;
    QTest::newRow("2x") << 2.0;
}

void tst_MenuLook::trayImageIsDrawnForEachRatio()
{
    QFETCH(qreal, ratio);
    VMAppController &controller = *harness().controller;
    for (const QIcon &icon : { controller.statusImage(), controller.statusAlternateImage() }) {
        // A 22-point image drawn at exactly the ratio's pixels: nothing scaled.
        const QSize wanted(qRound(22 * ratio), qRound(22 * ratio));
        QVERIFY2(icon.availableSizes().contains(wanted),
            qPrintable(QStringLiteral("%1 not drawn").arg(wanted.width())));
        const QPixmap pixmap = icon.pixmap(QSize(22, 22), ratio);
        QCOMPARE(pixmap.size(), wanted);
    }
}

void tst_MenuLook::menuShowsTenPointIcons()
{
    // The real menu at this process's scale factor.
    const qreal ratio = qApp->devicePixelRatio();
    QMenu *menu = harness().controller->statusMenu();
    menu->ensurePolished();
    menu->adjustSize();
    VMMenuItem *entry = harness().controller->vmMenuItems().value(0);
    QVERIFY(entry);
    QCOMPARE(
        entry->shownImage().size(), QSize(int(std::ceil(10 * ratio)), int(std::ceil(10 * ratio))));
    // Give the entry a solid square and measure it on the painted menu.
    QImage square(entry->shownImage().size(), QImage::Format_ARGB32_Premultiplied);
    square.fill(QColor(255, 0, 255));
    square.setDevicePixelRatio(ratio);
    entry->setIcon(square);
    const QImage painted = menu->grab().toImage();
    QCOMPARE(painted.devicePixelRatio(), ratio);
    QRect magenta;
    for (int y = 0; y < painted.height(); ++y) {
        for (int x = 0; x < painted.width(); ++x) {
            if (painted.pixel(x, y) == qRgb(255, 0, 255))
                magenta |= QRect(x, y, 1, 1);
        }
    }
    const int expected = int(std::ceil(10 * ratio));
    QCOMPARE(magenta.width(), expected);
    QCOMPARE(magenta.height(), expected);
}

void tst_MenuLook::darkMenuDrawsNoLightShadow()
{
    QPalette dark = m_lightPalette;
    dark.setColor(QPalette::Window, QColor(0x2b, 0x2b, 0x2b));
    dark.setColor(QPalette::WindowText, QColor(0xee, 0xee, 0xee));
    dark.setColor(QPalette::Base, QColor(0x20, 0x20, 0x20));
    dark.setColor(QPalette::Text, QColor(0xee, 0xee, 0xee));
    QCOMPARE(MenuIconPainter::shadowColor(m_lightPalette), QColor(Qt::white));
    QCOMPARE(MenuIconPainter::shadowColor(dark).alpha(), 0);

    VMAppController &controller = *harness().controller;
    VMMenuItem *stopped = controller.vmMenuItems().value(1);
    QVERIFY(stopped);
    auto lightPixels = [](const QImage &image) {
        int count = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                count += c.alpha() > 40 && c.lightness() > 200;
            }
        }
        return count;
    };
    QVERIFY(lightPixels(stopped->normalIcon()) > 0); // the white shadow
    QApplication::setPalette(dark);
    // The menu's palette changes and the icons are drawn again.
    QTRY_VERIFY_WITH_TIMEOUT(controller.vmMenuItems().value(1)
            && lightPixels(controller.vmMenuItems().value(1)->normalIcon()) == 0,
        5000);
    // Shapes, not colours alone: the running and stopped glyphs differ in
    // their opaque pixels.
    const QImage running = controller.vmMenuItems().value(0)->alternateIcon();
    const QImage notRunning = controller.vmMenuItems().value(1)->alternateIcon();
    int differing = 0;
    for (int y = 0; y < running.height(); ++y) {
        for (int x = 0; x < running.width(); ++x)
            differing
                += (qAlpha(running.pixel(x, y)) > 128) != (qAlpha(notRunning.pixel(x, y)) > 128);
    }
    QVERIFY2(differing >= running.width() * running.height() / 10,
        qPrintable(QString::number(differing)));
}

void tst_MenuLook::menuScreenshots_data()
{
    QTest::addColumn<bool>("dark");
    QTest::newRow("light") << false;
    QTest::newRow("dark") << true;
}

void tst_MenuLook::menuScreenshots()
{
    QFETCH(bool, dark);
    if (dark) {
        // A dark theme's palette, as a desktop would set it.
        QPalette palette = m_lightPalette;
        const QColor text(0xe8, 0xe8, 0xe8);
        const QColor background(0x2d, 0x2f, 0x33);
        for (QPalette::ColorRole role : { QPalette::Window, QPalette::Base, QPalette::Button })
            palette.setColor(role, background);
        for (QPalette::ColorRole role :
            { QPalette::WindowText, QPalette::Text, QPalette::ButtonText })
            palette.setColor(role, text);
        palette.setColor(QPalette::Disabled, QPalette::Text, text.darker(160));
        palette.setColor(QPalette::Disabled, QPalette::WindowText, text.darker(160));
        QApplication::setPalette(palette);
    }
    VMAppController &controller = *harness().controller;
    QMenu *menu = controller.statusMenu();
    QTest::qWait(0); // a palette change redraws the icons from the event loop
    QCoreApplication::processEvents();
    // The second entry highlighted, as under the pointer.
    menu->setActiveAction(controller.vmMenuItems().value(1));
    controller.menuWillHighlightItem(controller.vmMenuItems().value(1));
    menu->adjustSize();
    const QImage shot = menu->grab().toImage();
    QVERIFY(!shot.isNull());
    const QString dir = QStringLiteral(OSTREL_BUILD_DIR "/artifacts");
    QDir().mkpath(dir);
    const QString name = QStringLiteral("menu-%1-%2.png")
                             .arg(dark ? QStringLiteral("dark") : QStringLiteral("light"),
                                 ratioName(qApp->devicePixelRatio()));
    QVERIFY(shot.save(dir + QLatin1Char('/') + name));
}

QTEST_MAIN(tst_MenuLook)
#include "tst_MenuLook.moc"
