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

    void opensFromTheMenuWithItsFourTabs();
    void hidingAndMovingMachinesReachTheMenu();
    void draggingMovesRowsBetweenRowsNeverOntoOne();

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
    // The band of the table's selected row (the highlight), or an empty rect.
    static QRect selectedRow(const QImage &image, const QRect &area);
    // Screenshots until the selected row's band is below the given line.
    QRect waitSelectedRow(const QString &name, const QRect &area, int below) const;
    // The picture of the dragged row that Qt moves along under the pointer
    // (a tooltip-like window of the row's height); there while the drag
    // goes on.
    std::optional<X11Session::Window> dragImage() const;
    // Presses on the middle of a row, moves straight up or down to to a few
    // pixels at a time as a hand does, waiting for the drag to follow each
    // step, screenshots, and releases; returns once the drag has ended.
    void drag(int row, const QPoint &to, const QString &name);

    // The table's rows on the screen, all of one height.
    struct Rows
    {
        int top = 0;
        int height = 0;
        int x = 0;
        int rowTop(int row) const { return top + row * height; }
        QPoint middle(int row) const { return QPoint(x, rowTop(row) + height / 2); }
    } m_rows;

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

void Preferences::opensFromTheMenuWithItsFourTabs()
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
    const QImage hosts = shotAfterChange(QStringLiteral("prefs-hosts"), area, general);
    QVERIFY2(hosts.copy(area) != general.copy(area), "the Hosts tab did not show");
    QVERIFY(m_scene->session.key({ QStringLiteral("Right") }));
    const QImage about = shotAfterChange(QStringLiteral("prefs-about"), area, hosts);
    QVERIFY2(about.copy(area) != hosts.copy(area), "the About tab did not show");
    QVERIFY(about.copy(area) != general.copy(area));
    QVERIFY(about.copy(area) != machines.copy(area));

    // The About tab has no arrow buttons.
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

QRect Preferences::selectedRow(const QImage &image, const QRect &area)
{
    // Lines that are mostly the selection's blue, the first run of them.
    const QRect inside = area & image.rect();
    int top = -1, bottom = -1, left = inside.right(), right = inside.left();
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        int count = 0;
        for (int x = inside.left(); x <= inside.right(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            if (pixel.blue() > 150 && pixel.blue() > pixel.red() + 80
                && pixel.blue() > pixel.green() + 30) {
                ++count;
                left = std::min(left, x);
                right = std::max(right, x);
            }
        }
        if (count > inside.width() / 2) {
            if (top < 0)
                top = y;
            bottom = y;
        } else if (top >= 0) {
            break;
        }
    }
    if (top < 0)
        return QRect();
    return QRect(QPoint(left, top), QPoint(right, bottom));
}

QRect Preferences::waitSelectedRow(const QString &name, const QRect &area, int below) const
{
    QRect row;
    X11Session::waitFor(
        [&] {
            row = selectedRow(shot(name), area);
            return row.height() >= 12 && row.top() > below;
        },
        OstrelApp::timeoutMs);
    return row;
}

std::optional<X11Session::Window> Preferences::dragImage() const
{
    for (const X11Session::Window &window : m_scene->session.windows()) {
        if (window.topLevel && window.overrideRedirect
            && window.className == QLatin1String("ostrel")
            && window.types.contains(QStringLiteral("_NET_WM_WINDOW_TYPE_TOOLTIP"))
            && window.geometry.height() == m_rows.height
            && window.geometry.width() > 4 * m_rows.height)
            return window;
    }
    return std::nullopt;
}

void Preferences::drag(int row, const QPoint &to, const QString &name)
{
    X11Session &session = m_scene->session;
    const auto pointerAt = [&](const QPoint &at) {
        bool ok = false;
        session.run(
            { QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y()) }, &ok);
        return ok && X11Session::waitFor([&] { return session.pointer() == at; }, 5000);
    };
    const QPoint from = m_rows.middle(row);
    QVERIFY(!dragImage());
    QVERIFY(pointerAt(from));
    bool ok = false;
    session.run({ QStringLiteral("mousedown"), QStringLiteral("1") }, &ok);
    QVERIFY(ok);
    // Qt starts the drag on the first motion past the drag distance (10
    // pixels by default) and holds the row's picture where the row was
    // grabbed: its top half a row above the pointer. Each step is done once
    // the picture is there.
    const int way = to.y() - from.y();
    const int steps = std::max(8, std::abs(way) / 4);
    for (int step = 1; step <= steps; ++step) {
        const QPoint at(from.x(), from.y() + way * step / steps);
        QVERIFY(pointerAt(at));
        if (std::abs(at.y() - from.y()) <= 12)
            continue;
        QVERIFY2(X11Session::waitFor(
                     [&] {
                         const std::optional<X11Session::Window> image = dragImage();
                         return image && image->geometry.top() == at.y() - m_rows.height / 2;
                     },
                     OstrelApp::timeoutMs),
            qPrintable(QStringLiteral("the drag did not follow the pointer to %1,%2")
                           .arg(at.x())
                           .arg(at.y())));
    }
    QVERIFY(!session.screenshot(name).isEmpty());
    session.run({ QStringLiteral("mouseup"), QStringLiteral("1") }, &ok);
    QVERIFY(ok);
    QVERIFY2(X11Session::waitFor([&] { return !dragImage(); }, OstrelApp::timeoutMs),
        "the drag did not end");
}

void Preferences::draggingMovesRowsBetweenRowsNeverOntoOne()
{
    const VBoxFixture::Machine &alpha = m_machines.at(0);
    const VBoxFixture::Machine &bravo = m_machines.at(1);
    const VBoxFixture::Machine &charlie = m_machines.at(2);
    const std::optional<X11Session::Window> window = openPreferences();
    QVERIFY2(window, "no active Preferences window");
    QVERIFY(m_scene->app.waitMenuClosed());
    const QRect area = window->geometry;

    // Where the rows are: selecting the first, then the second, shows each
    // one's band in the selection's colour.
    QVERIFY(m_scene->session.key(
        { QStringLiteral("Tab"), QStringLiteral("Down"), QStringLiteral("Up") }));
    const QRect first = waitSelectedRow(QStringLiteral("prefs-drag-first-row"), area, area.top());
    QVERIFY2(first.isValid(), "no selected row");
    QVERIFY(m_scene->session.key({ QStringLiteral("Down") }));
    const QRect second
        = waitSelectedRow(QStringLiteral("prefs-drag-second-row"), area, first.top());
    QVERIFY2(second.isValid(), "the selection did not move down");
    m_rows.top = first.top();
    m_rows.height = second.top() - first.top();
    m_rows.x = first.left() + first.width() / 4;
    QVERIFY2(
        m_rows.height >= 12 && m_rows.height <= 80, qPrintable(QString::number(m_rows.height)));

    // Onto the middle of a row: refused. Turned into a drop above or below
    // Charlie, it would give Bravo, Alpha, Charlie or Bravo, Charlie, Alpha.
    drag(0, m_rows.middle(2), QStringLiteral("prefs-drag-onto-row"));
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(storedOrder(), OstrelApp::records(m_machines));

    // Onto the upper edge of the second row: Charlie goes between Alpha and
    // Bravo. Had the first drag moved anything, this would give another order.
    drag(2, QPoint(m_rows.x, m_rows.rowTop(1) + 1), QStringLiteral("prefs-drag-upper-edge"));
    if (QTest::currentTestFailed())
        return;
    QTRY_COMPARE_WITH_TIMEOUT(
        storedOrder(), OstrelApp::records({ alpha, charlie, bravo }), OstrelApp::timeoutMs);

    // Onto the lower edge of the second row: Alpha goes below Charlie.
    drag(0, QPoint(m_rows.x, m_rows.rowTop(2) - 2), QStringLiteral("prefs-drag-lower-edge"));
    if (QTest::currentTestFailed())
        return;
    QTRY_COMPARE_WITH_TIMEOUT(
        storedOrder(), OstrelApp::records({ charlie, alpha, bravo }), OstrelApp::timeoutMs);
    QVERIFY(!m_scene->session.screenshot(QStringLiteral("prefs-dragged")).isEmpty());
}

QTEST_GUILESS_MAIN(Preferences)
#include "tst_Preferences.moc"
