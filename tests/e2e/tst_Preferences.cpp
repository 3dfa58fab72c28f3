#include "OstrelApp.h"

#include <QImage>
#include <QtTest>
#include <memory>

// The Preferences window as a user reaches it: through the tray menu, with
// the keyboard and the mouse. What it changes shows in the stored settings
// and in the tray menu at once.
class Preferences : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void opensFromTheMenuWithItsThreeTabs();
    void hidingAndMovingMachinesReachTheMenu();

private:
    // Chooses "Preferences…" in the tray menu and waits until the window has
    // the keyboard; the menu's height before it closed goes to menuHeight.
    std::optional<X11Session::Window> openPreferences(int *menuHeight = nullptr);
    QImage shot(const QString &name) const;
    // Saves a screenshot once the window's area differs from before.
    QImage shotAfterChange(const QString &name, const QRect &area, const QImage &before) const;
    // Centres of the clearly green spots in area, left to right: the arrow
    // icons of "Move Up" and "Move Down".
    static QList<QPoint> greenSpots(const QImage &image, const QRect &area);
    static QRect buttonBand(const QRect &window);
    // Screenshots until the Machines tab shows both arrows (it is painted).
    QList<QPoint> arrowButtons(
        const QString &name, const QRect &window, QImage *image = nullptr) const;
    QJsonArray storedOrder() const;
    bool hidden(const VBoxFixture::Machine &machine) const;

    const QString m_title = QStringLiteral("Preferences \u2014 Ostrel");
    const QList<VBoxFixture::Machine> m_machines { VBoxFixture::machine(QStringLiteral("Alpha"), 1),
        VBoxFixture::machine(QStringLiteral("Bravo"), 2),
        VBoxFixture::machine(QStringLiteral("Charlie"), 3) };
    std::unique_ptr<E2eScene> m_scene;
};

void Preferences::initTestCase()
{
    OstrelApp::prepareTestCase();
}

void Preferences::init()
{
    m_scene = std::make_unique<E2eScene>();
    m_scene->fixture.writeVirtualBox(m_machines);
    OstrelApp::writeSettings(m_scene->fixture, QJsonObject());
    QString error;
    QVERIFY2(m_scene->session.start(&error), qPrintable(error));
    QVERIFY2(m_scene->app.start(&error), qPrintable(error));
    QTRY_COMPARE_WITH_TIMEOUT(storedOrder(), OstrelApp::records(m_machines), OstrelApp::timeoutMs);
}

void Preferences::cleanup()
{
    m_scene.reset();
}

std::optional<X11Session::Window> Preferences::openPreferences(int *menuHeight)
{
    const std::optional<X11Session::Window> menu = m_scene->app.openMenu();
    if (!menu)
        return std::nullopt;
    if (menuHeight)
        *menuHeight = menu->geometry.height();
    // With nothing highlighted Up goes to the last entry, "Quit"; the one
    // above it is "Preferences…".
    if (!m_scene->session.key(
            { QStringLiteral("Up"), QStringLiteral("Up"), QStringLiteral("Return") }))
        return std::nullopt;
    std::optional<X11Session::Window> window;
    X11Session::waitFor(
        [&] {
            const QList<X11Session::Window> found
                = m_scene->session.windowsWithName(QRegularExpression(QStringLiteral("^")
                    + QRegularExpression::escape(m_title) + QStringLiteral("$")));
            if (!found.isEmpty() && m_scene->session.activeWindowTitle() == m_title)
                window = found.first();
            return window.has_value();
        },
        OstrelApp::timeoutMs);
    return window;
}

QImage Preferences::shot(const QString &name) const
{
    return QImage(m_scene->session.screenshot(name));
}

QImage Preferences::shotAfterChange(
    const QString &name, const QRect &area, const QImage &before) const
{
    QImage image;
    X11Session::waitFor(
        [&] {
            image = shot(name);
            return !image.isNull() && image.copy(area) != before.copy(area);
        },
        OstrelApp::timeoutMs);
    return image;
}

QList<QPoint> Preferences::greenSpots(const QImage &image, const QRect &area)
{
    // Columns holding green pixels, grouped where they touch.
    QList<QPoint> spots;
    int firstX = -1, lastX = -1;
    qint64 sumY = 0, count = 0;
    const auto close = [&] {
        if (count >= 8)
            spots.append(QPoint((firstX + lastX) / 2, int(sumY / count)));
        firstX = -1;
        sumY = count = 0;
    };
    const QRect inside = area & image.rect();
    for (int x = inside.left(); x <= inside.right(); ++x) {
        bool column = false;
        for (int y = inside.top(); y <= inside.bottom(); ++y) {
            const QColor pixel = image.pixelColor(x, y);
            if (pixel.green() > pixel.red() + 50 && pixel.green() > pixel.blue() + 30) {
                column = true;
                sumY += y;
                ++count;
            }
        }
        if (column) {
            if (firstX < 0)
                firstX = x;
            lastX = x;
        } else if (firstX >= 0 && x > lastX + 3) {
            close();
        }
    }
    if (firstX >= 0)
        close();
    return spots;
}

QRect Preferences::buttonBand(const QRect &window)
{
    return QRect(window.left(), window.bottom() - 60, window.width(), 60);
}

QList<QPoint> Preferences::arrowButtons(
    const QString &name, const QRect &window, QImage *image) const
{
    QList<QPoint> spots;
    QImage last;
    X11Session::waitFor(
        [&] {
            last = shot(name);
            spots = greenSpots(last, buttonBand(window));
            return spots.size() == 2;
        },
        OstrelApp::timeoutMs);
    if (image)
        *image = last;
    return spots;
}

QJsonArray Preferences::storedOrder() const
{
    return OstrelApp::readSettings(m_scene->fixture).value(QStringLiteral("Machines")).toArray();
}

bool Preferences::hidden(const VBoxFixture::Machine &machine) const
{
    return OstrelApp::readSettings(m_scene->fixture)
        .value(QStringLiteral("Machine Options"))
        .toObject()
        .value(machine.uuid)
        .toObject()
        .value(QStringLiteral("VMHideFromMenu"))
        .toBool();
}

void Preferences::opensFromTheMenuWithItsThreeTabs()
{
    const std::optional<X11Session::Window> window = openPreferences();
    QVERIFY2(window, "no active Preferences window");
    QVERIFY(m_scene->app.waitMenuClosed());
    QVERIFY(QRect(0, 0, 1280, 800).contains(window->geometry));
    const QRect area = window->geometry;

    // The tab bar has the focus first; the arrow keys switch tabs.
    QImage machines;
    QCOMPARE(arrowButtons(QStringLiteral("prefs-machines"), area, &machines).size(), 2);
    QVERIFY(m_scene->session.key({ QStringLiteral("Right") }));
    const QImage general = shotAfterChange(QStringLiteral("prefs-general"), area, machines);
    QVERIFY2(general.copy(area) != machines.copy(area), "the General tab did not show");
    QVERIFY(m_scene->session.key({ QStringLiteral("Right") }));
    const QImage about = shotAfterChange(QStringLiteral("prefs-about"), area, general);
    QVERIFY2(about.copy(area) != general.copy(area), "the About tab did not show");
    QVERIFY(about.copy(area) != machines.copy(area));

    // Only the Machines tab has the arrow buttons.
    QCOMPARE(greenSpots(about, buttonBand(area)).size(), 0);

    // Ctrl+W hides the window; Ostrel itself stays in the tray.
    QVERIFY(m_scene->session.key({ QStringLiteral("ctrl+w") }));
    QTRY_VERIFY_WITH_TIMEOUT(
        m_scene->session.windowsWithName(QRegularExpression(QStringLiteral("^Preferences")))
            .isEmpty(),
        OstrelApp::timeoutMs);
    QVERIFY(m_scene->app.process()->state() == QProcess::Running);
    QVERIFY(m_scene->app.trayIcon());
}

void Preferences::hidingAndMovingMachinesReachTheMenu()
{
    const VBoxFixture::Machine &alpha = m_machines.at(0);
    const VBoxFixture::Machine &bravo = m_machines.at(1);
    const VBoxFixture::Machine &charlie = m_machines.at(2);
    int heightBefore = 0;
    const std::optional<X11Session::Window> window = openPreferences(&heightBefore);
    QVERIFY2(window, "no active Preferences window");
    QVERIFY(m_scene->app.waitMenuClosed());

    // From the tab bar, Tab enters the table on its first row without
    // selecting it; Down Up selects the first machine.
    QVERIFY(m_scene->session.key(
        { QStringLiteral("Tab"), QStringLiteral("Down"), QStringLiteral("Up") }));
    // The arrows of "Move Up" and "Move Down" are the window's green spots.
    const QRect area = window->geometry;
    const QList<QPoint> arrows = arrowButtons(QStringLiteral("prefs-selected"), area);
    QCOMPARE(arrows.size(), 2);
    // Tab leaves the table for its buttons: "Options…", "Hide from Menu",
    // "Move Up", then "Move Down", which Space presses.
    QVERIFY(m_scene->session.key({ QStringLiteral("Tab"), QStringLiteral("Tab"),
        QStringLiteral("Tab"), QStringLiteral("Tab"), QStringLiteral("space") }));
    QTRY_COMPARE_WITH_TIMEOUT(
        storedOrder(), OstrelApp::records({ bravo, alpha, charlie }), OstrelApp::timeoutMs);

    // The button keeps the focus: Space presses it again, and the selection
    // moves with the machine.
    QVERIFY(m_scene->session.key({ QStringLiteral("space") }));
    QTRY_COMPARE_WITH_TIMEOUT(
        storedOrder(), OstrelApp::records({ bravo, charlie, alpha }), OstrelApp::timeoutMs);
    // Before it in the focus chain come "Move Up", then "Hide from Menu".
    QVERIFY(m_scene->session.key({ QStringLiteral("shift+Tab"), QStringLiteral("space") }));
    QTRY_COMPARE_WITH_TIMEOUT(
        storedOrder(), OstrelApp::records({ bravo, alpha, charlie }), OstrelApp::timeoutMs);
    QVERIFY(m_scene->session.key({ QStringLiteral("shift+Tab"), QStringLiteral("space") }));
    QTRY_VERIFY_WITH_TIMEOUT(hidden(alpha), OstrelApp::timeoutMs);
    QVERIFY(!hidden(bravo));
    QVERIFY(!hidden(charlie));
    // A hidden machine keeps its place in the order.
    QCOMPARE(storedOrder(), OstrelApp::records({ bravo, alpha, charlie }));
    QVERIFY(!m_scene->session.screenshot(QStringLiteral("prefs-changed")).isEmpty());

    // The tray menu follows at once: one machine entry fewer.
    const std::optional<X11Session::Window> menu = m_scene->app.openMenu();
    QVERIFY(menu);
    QVERIFY(!m_scene->session.screenshot(QStringLiteral("menu-after-prefs")).isEmpty());
    const int shrunk = heightBefore - menu->geometry.height();
    QVERIFY2(shrunk >= 16 && shrunk <= 40,
        qPrintable(
            QStringLiteral("menu height %1 -> %2").arg(heightBefore).arg(menu->geometry.height())));
    // Its first entry is now Bravo.
    QVERIFY(m_scene->session.click(OstrelApp::firstEntry(*menu)));
    QVERIFY(m_scene->app.waitMenuClosed());
    QTRY_VERIFY_WITH_TIMEOUT(m_scene->sim.isRunning(bravo.uuid), OstrelApp::timeoutMs);
    QVERIFY(!m_scene->sim.isRunning(alpha.uuid));
}

QTEST_GUILESS_MAIN(Preferences)
#include "tst_Preferences.moc"
