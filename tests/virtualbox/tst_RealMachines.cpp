#include "OstrelApp.h"
#include "RealVBox.h"

#include <QImage>
#include <QRegularExpression>
#include <QSet>
#include <QtTest>
#include <memory>

// Ostrel as installed, on a private display with a tray, against the real
// VirtualBox 7.2 of the lab: real machines made with the real VBoxManage,
// started without the kernel driver in the software emulator.
class RealMachines : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void menuListsWhatVBoxManageLists();
    void startFailsWithoutTheDriverAndSaysWhy();
    void runningMachineShowsAndSwitches();
    void stopDialogStopsIt_data();
    void stopDialogStopsIt();
    void pausedMachineCountsAsRunning();
    void inaccessibleMachineKeepsItsPlace();
    void renamedMachineKeepsItsPlaceAndOptions();

private:
    struct Scene
    {
        explicit Scene(const VBoxFixture &fixture)
            : sim(fixture.simStateDir())
            , app(session, fixture, sim)
        {
        }
        X11Session session;
        SimControl sim; // unused: /usr/bin/VBoxManage wins, as it should
        OstrelApp app;
    };

    void startOstrel(const QList<RealVBox::Machine> &storedOrder,
        const QJsonObject &machineOptions = QJsonObject());
    static QJsonArray records(const QList<RealVBox::Machine> &machines);
    QString paintedMenu(const QString &name, const X11Session::Window &menu) const;
    static int greenInFirstIcon(const QString &screenshot, const X11Session::Window &menu);
    QList<X11Session::Window> machineWindows(const RealVBox::Machine &machine) const;
    QString clipboard() const;
    QString windowTitles() const;
    QList<X11Session::Window> alerts() const;
    void runnerWindowInBackground();

    std::unique_ptr<VBoxFixture> m_fixture;
    std::unique_ptr<RealVBox> m_vbox;
    std::unique_ptr<Scene> m_scene;
    QList<RealVBox::Machine> m_machines;
    QHash<QString, QString> m_files; // machine file by UUID, read while nothing runs
    RealVBox::Machine m_runner;
};

void RealMachines::initTestCase()
{
    QVERIFY2(RealVBox::installed(), "no VirtualBox here: run it through make test-virtualbox");
    QString error;
    QVERIFY2(!OstrelApp::installedProgram(&error).isEmpty(), qPrintable(error));
    // Another test's VirtualBox service would answer from its own home.
    QVERIFY(RealVBox::waitServiceGone());
    m_fixture = std::make_unique<VBoxFixture>();
    m_vbox = std::make_unique<RealVBox>(m_fixture->home(), m_fixture->vboxHome());
    QVERIFY(m_vbox->quietWindows());

    const QString otherFolder = m_fixture->home() + QStringLiteral("/Other VMs");
    const QList<QPair<QString, QStringList>> wanted {
        { QStringLiteral("Tom & Jerry"), {} },
        { QStringLiteral("<b>Bold</b>"), {} },
        { QStringLiteral("Say \"hi\""), {} },
        { QStringLiteral("Penguin \U0001F427"), {} },
        { QStringLiteral("\u05E9\u05DC\u05D5\u05DD \u05E2\u05D5\u05DC\u05DD"), {} },
        { QStringLiteral("Work box"), { QStringLiteral("--groups"), QStringLiteral("/Work") } },
        { QStringLiteral("Elsewhere"), { QStringLiteral("--basefolder"), otherFolder } },
        { QStringLiteral("Runner"), {} },
    };
    for (const auto &[name, extra] : wanted) {
        const QString uuid = m_vbox->createMachine(name, extra, &error);
        QVERIFY2(!uuid.isEmpty(), qPrintable(name + QStringLiteral(": ") + error));
        m_machines.append(RealVBox::Machine { name, uuid });
        m_files.insert(uuid, m_vbox->machineFile(uuid));
        QVERIFY2(!m_files.value(uuid).isEmpty(), qPrintable(name));
    }
    m_runner = m_machines.last();
    QVERIFY(m_files.value(m_machines.at(6).uuid).startsWith(otherFolder));
}

void RealMachines::cleanupTestCase()
{
    m_scene.reset();
    m_fixture.reset();
    RealVBox::waitServiceGone();
}

void RealMachines::init()
{
    m_scene = std::make_unique<Scene>(*m_fixture);
    QString error;
    QVERIFY2(m_scene->session.start(&error), qPrintable(error));
}

void RealMachines::cleanup()
{
    // Stopped for real before its window (a session client) is ended.
    if (m_vbox)
        m_vbox->reset(m_runner);
    for (const RealVBox::Machine &machine : m_machines)
        RealVBox::endStrayWindowProcesses(machine.uuid);
    m_scene.reset();
}

QJsonArray RealMachines::records(const QList<RealVBox::Machine> &machines)
{
    QJsonArray result;
    for (const RealVBox::Machine &machine : machines)
        result.append(QJsonObject {
            { QStringLiteral("Name"), machine.name }, { QStringLiteral("UUID"), machine.uuid } });
    return result;
}

void RealMachines::startOstrel(
    const QList<RealVBox::Machine> &storedOrder, const QJsonObject &machineOptions)
{
    QJsonObject settings { { QStringLiteral("Machines"), records(storedOrder) } };
    if (!machineOptions.isEmpty())
        settings.insert(QStringLiteral("Machine Options"), machineOptions);
    OstrelApp::writeSettings(*m_fixture, settings);
    QString error;
    QVERIFY2(m_scene->app.start(&error), qPrintable(error));
    // The first rebuild follows VirtualBox's first answer (seconds while its
    // service starts) and stores every registered machine; a menu opened
    // before it has only the fixed entries, and its first one launches
    // VirtualBox.
    QTRY_VERIFY_WITH_TIMEOUT(
        OstrelApp::readSettings(*m_fixture).value(QStringLiteral("Machines")).toArray().size()
            >= m_machines.size(),
        RealVBox::timeoutMs);
}

QString RealMachines::paintedMenu(const QString &name, const X11Session::Window &menu) const
{
    // A menu can be mapped before it is painted.
    QString shot;
    X11Session::waitFor(
        [&] {
            shot = m_scene->session.screenshot(name);
            const QImage image(shot);
            const QRect entry
                = QRect(menu.geometry.left(), menu.geometry.top(), menu.geometry.width(), 22)
                & image.rect();
            QSet<QRgb> colours;
            for (int y = entry.top(); y <= entry.bottom(); ++y) {
                for (int x = entry.left(); x <= entry.right(); ++x)
                    colours.insert(image.pixel(x, y));
            }
            return colours.size() > 4;
        },
        OstrelApp::timeoutMs);
    return shot;
}

int RealMachines::greenInFirstIcon(const QString &screenshot, const X11Session::Window &menu)
{
    const QImage image(screenshot);
    const QRect area = QRect(menu.geometry.left(), menu.geometry.top(), 32, 22) & image.rect();
    int green = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            green += pixel.green() > pixel.red() + 50 && pixel.green() > pixel.blue() + 30;
        }
    }
    return green;
}

QList<X11Session::Window> RealMachines::machineWindows(const RealVBox::Machine &machine) const
{
    // VirtualBox 7.2 titles it "<name> [Running] - Oracle VirtualBox".
    return m_scene->session.windowsWithName(QRegularExpression(QStringLiteral("^")
        + QRegularExpression::escape(machine.name) + QStringLiteral(" \\[.*\\] - Oracle ")));
}

QString RealMachines::windowTitles() const
{
    QStringList titles;
    const QList<X11Session::Window> windows
        = m_scene->session.windowsWithName(QRegularExpression(QStringLiteral(".")));
    for (const X11Session::Window &window : windows)
        titles.append(window.name);
    return QStringLiteral("active: \"%1\"; windows: %2")
        .arg(m_scene->session.activeWindowTitle(), titles.join(QStringLiteral(" | ")));
}

QList<X11Session::Window> RealMachines::alerts() const
{
    // The tray icon's window bears the program's name too.
    QList<X11Session::Window> found
        = m_scene->session.windowsWithName(QRegularExpression(QStringLiteral("^Ostrel$")));
    found.removeIf([](const X11Session::Window &window) {
        return !window.types.contains(QStringLiteral("_NET_WM_WINDOW_TYPE_DIALOG"));
    });
    return found;
}

QString RealMachines::clipboard() const
{
    QProcess xclip;
    xclip.setProcessEnvironment(m_scene->session.environment());
    xclip.start(QStringLiteral("xclip"),
        { QStringLiteral("-o"), QStringLiteral("-selection"), QStringLiteral("clipboard") });
    if (!xclip.waitForFinished(OstrelApp::timeoutMs))
        xclip.kill();
    return QString::fromUtf8(xclip.readAllStandardOutput());
}

void RealMachines::runnerWindowInBackground()
{
    QTRY_VERIFY_WITH_TIMEOUT(!machineWindows(m_runner).isEmpty(), RealVBox::timeoutMs);
    const QString id = QString::number(machineWindows(m_runner).first().id);
    m_scene->session.run({ QStringLiteral("windowminimize"), QStringLiteral("--sync"), id });
    QTRY_VERIFY_WITH_TIMEOUT(machineWindows(m_runner).isEmpty(), OstrelApp::timeoutMs);
    QVERIFY(!m_scene->session.activeWindowTitle().startsWith(m_runner.name));
}

void RealMachines::menuListsWhatVBoxManageLists()
{
    const QList<RealVBox::Machine> stored { m_machines.at(6), m_machines.at(0) };
    startOstrel(stored);
    if (QTest::currentTestFailed())
        return;

    // What the wrapper Ostrel runs lists, banner lines and all.
    const RealVBox::Result listed
        = m_vbox->run({ QStringLiteral("list"), QStringLiteral("vms") }, RealVBox::wrapper());
    QCOMPARE(listed.exitCode, 0);
    const QList<RealVBox::Machine> registered = RealVBox::parseList(listed.out);
    QCOMPARE(registered.size(), m_machines.size());
    for (const RealVBox::Machine &machine : m_machines) {
        QVERIFY2(std::any_of(registered.begin(), registered.end(),
                     [&](const RealVBox::Machine &m) {
                         return m.name == machine.name && m.uuid == machine.uuid;
                     }),
            qPrintable(machine.name));
    }

    // The stored order first, then the rest in VirtualBox's order.
    QList<RealVBox::Machine> expected = stored;
    for (const RealVBox::Machine &machine : registered) {
        if (machine.uuid != stored.at(0).uuid && machine.uuid != stored.at(1).uuid)
            expected.append(machine);
    }
    QTRY_COMPARE_WITH_TIMEOUT(
        OstrelApp::readSettings(*m_fixture).value(QStringLiteral("Machines")).toArray(),
        records(expected), OstrelApp::timeoutMs);

    const std::optional<X11Session::Window> menu = m_scene->app.openMenu();
    QVERIFY(menu);
    // Eight machines and four fixed entries.
    QVERIFY2(
        menu->geometry.height() >= 12 * 16, qPrintable(QString::number(menu->geometry.height())));
    QVERIFY(!paintedMenu(QStringLiteral("virtualbox-menu"), *menu).isEmpty());
    QVERIFY(m_scene->session.key({ QStringLiteral("Escape") }));
    QVERIFY(m_scene->app.waitMenuClosed());
}

void RealMachines::startFailsWithoutTheDriverAndSaysWhy()
{
    const RealVBox::Machine machine = m_machines.at(0);
    // What VirtualBox itself says to the same command.
    const RealVBox::Result reference
        = m_vbox->run({ QStringLiteral("startvm"), machine.uuid }, RealVBox::wrapper());
    QCOMPARE(reference.exitCode, 1);
    const QString firstLine = QString::fromUtf8(reference.err.split('\n').first()).trimmed();
    QVERIFY2(firstLine.startsWith(QStringLiteral("VBoxManage: error: ")), reference.err);

    startOstrel({ machine });
    if (QTest::currentTestFailed())
        return;
    std::optional<X11Session::Window> menu = m_scene->app.openMenu();
    QVERIFY(menu);
    QVERIFY(m_scene->session.click(OstrelApp::firstEntry(*menu)));

    const QRegularExpression alertTitle(QStringLiteral("^Ostrel$"));
    QTRY_VERIFY2_WITH_TIMEOUT(alertTitle.match(m_scene->session.activeWindowTitle()).hasMatch(),
        qPrintable((m_scene->session.screenshot(QStringLiteral("virtualbox-failed-start")),
            windowTitles())),
        RealVBox::timeoutMs);
    // "Show Details..." is next to OK; the details copy as from any text box.
    QVERIFY(m_scene->session.key({ QStringLiteral("Tab"), QStringLiteral("space") }));
    QString copied;
    QTRY_VERIFY2_WITH_TIMEOUT(
        (m_scene->session.key({ QStringLiteral("ctrl+a"), QStringLiteral("ctrl+c") }),
            copied = clipboard(), copied.contains(firstLine)),
        qPrintable(copied), OstrelApp::timeoutMs);
    QVERIFY(!m_scene->session.screenshot(QStringLiteral("virtualbox-failed-start")).isEmpty());
    QVERIFY(!m_vbox->isRunning(machine.uuid));

    QVERIFY(m_scene->session.key({ QStringLiteral("shift+Tab"), QStringLiteral("Return") }));
    QTRY_VERIFY_WITH_TIMEOUT(alerts().isEmpty(), OstrelApp::timeoutMs);
    // The menu still works.
    menu = m_scene->app.openMenu();
    QVERIFY(menu);
    QVERIFY(m_scene->session.key({ QStringLiteral("Escape") }));
    QVERIFY(m_scene->app.waitMenuClosed());
    QVERIFY(m_scene->app.process()->state() == QProcess::Running);
}

void RealMachines::runningMachineShowsAndSwitches()
{
    startOstrel({ m_runner });
    if (QTest::currentTestFailed())
        return;
    std::optional<X11Session::Window> menu = m_scene->app.openMenu();
    QVERIFY(menu);
    QCOMPARE(greenInFirstIcon(paintedMenu(QStringLiteral("virtualbox-stopped"), *menu), *menu), 0);
    QVERIFY(m_scene->session.key({ QStringLiteral("Escape") }));
    QVERIFY(m_scene->app.waitMenuClosed());

    QVERIFY(m_vbox->startDriverless(m_scene->session, m_runner));
    runnerWindowInBackground();
    if (QTest::currentTestFailed())
        return;

    // The next opening shows it running.
    menu = m_scene->app.openMenu();
    QVERIFY(menu);
    QTRY_VERIFY_WITH_TIMEOUT(
        greenInFirstIcon(paintedMenu(QStringLiteral("virtualbox-running"), *menu), *menu) >= 8,
        OstrelApp::timeoutMs);
    QVERIFY(m_scene->session.click(OstrelApp::firstEntry(*menu)));
    QTRY_VERIFY_WITH_TIMEOUT(m_scene->session.activeWindowTitle().startsWith(
                                 m_runner.name + QStringLiteral(" [Running] - Oracle ")),
        OstrelApp::timeoutMs);
    QVERIFY(!m_scene->session.screenshot(QStringLiteral("virtualbox-switched")).isEmpty());
    QVERIFY(m_vbox->isRunning(m_runner.uuid));
}

void RealMachines::stopDialogStopsIt_data()
{
    QTest::addColumn<int>("option");
    QTest::addColumn<QString>("shot");
    QTest::newRow("power off") << 2 << QStringLiteral("virtualbox-stop-poweroff");
    QTest::newRow("save the state") << 0 << QStringLiteral("virtualbox-stop-savestate");
}

void RealMachines::stopDialogStopsIt()
{
    QFETCH(int, option);
    QFETCH(QString, shot);
    QVERIFY(m_vbox->startDriverless(m_scene->session, m_runner));
    // The dialog opens preset to the machine's stored choice.
    startOstrel({ m_runner },
        QJsonObject { { m_runner.uuid,
            QJsonObject { { QStringLiteral("VMMachineName"), m_runner.name },
                { QStringLiteral("VMShutdownOption"), option } } } });
    if (QTest::currentTestFailed())
        return;
    const std::optional<X11Session::Window> menu = m_scene->app.openMenu();
    QVERIFY(menu);
    QVERIFY(m_scene->session.click(OstrelApp::firstEntry(*menu), 1, Qt::ShiftModifier));

    const QRegularExpression dialogTitle(QStringLiteral("^Stop Virtual Machine"));
    QTRY_VERIFY_WITH_TIMEOUT(
        dialogTitle.match(m_scene->session.activeWindowTitle()).hasMatch(), OstrelApp::timeoutMs);
    QVERIFY(!m_scene->session.screenshot(shot).isEmpty());
    QVERIFY(m_vbox->isRunning(m_runner.uuid));

    QVERIFY(m_scene->session.key({ QStringLiteral("Return") }));
    QTRY_VERIFY_WITH_TIMEOUT(!m_vbox->isRunning(m_runner.uuid), RealVBox::timeoutMs);
    QTRY_VERIFY_WITH_TIMEOUT(
        m_scene->session.windowsWithName(dialogTitle).isEmpty(), OstrelApp::timeoutMs);
    QTRY_VERIFY_WITH_TIMEOUT(machineWindows(m_runner).isEmpty(), RealVBox::timeoutMs);

    QFile file(m_files.value(m_runner.uuid));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const bool saved = file.readAll().contains(" stateFile=\"");
    QCOMPARE(saved, option == 0);
    QVERIFY(m_scene->app.process()->state() == QProcess::Running);
}

void RealMachines::pausedMachineCountsAsRunning()
{
    QVERIFY(m_vbox->startDriverless(m_scene->session, m_runner));
    QCOMPARE(m_vbox->run({ QStringLiteral("controlvm"), m_runner.uuid, QStringLiteral("pause") })
                 .exitCode,
        0);
    runnerWindowInBackground();
    startOstrel({ m_runner });
    if (QTest::currentTestFailed())
        return;
    const std::optional<X11Session::Window> menu = m_scene->app.openMenu();
    QVERIFY(menu);
    QVERIFY(!paintedMenu(QStringLiteral("virtualbox-paused"), *menu).isEmpty());
    // Listed by list runningvms, so a click switches to its window.
    QVERIFY(m_scene->session.click(OstrelApp::firstEntry(*menu)));
    QTRY_VERIFY_WITH_TIMEOUT(m_scene->session.activeWindowTitle().startsWith(
                                 m_runner.name + QStringLiteral(" [Paused] - Oracle ")),
        OstrelApp::timeoutMs);
    QVERIFY(m_vbox->isRunning(m_runner.uuid));
}

void RealMachines::inaccessibleMachineKeepsItsPlace()
{
    QString error;
    const RealVBox::Machine moved { QStringLiteral("Moved away"),
        m_vbox->createMachine(QStringLiteral("Moved away"), {}, &error) };
    QVERIFY2(!moved.uuid.isEmpty(), qPrintable(error));
    const QString folder = QFileInfo(m_vbox->machineFile(moved.uuid)).absolutePath();
    QVERIFY(folder.endsWith(moved.name));
    // VirtualBox notices at its service's next start, as after a reboot.
    QVERIFY(RealVBox::waitServiceGone());
    const QString aside = folder + QStringLiteral(" (aside)");
    QVERIFY(QDir().rename(folder, aside));
    auto restore = qScopeGuard([&] { QDir().rename(aside, folder); });
    const RealVBox::Result listed = m_vbox->run({ QStringLiteral("list"), QStringLiteral("vms") });
    QVERIFY2(listed.out.contains("\"<inaccessible>\" {" + moved.uuid.toUtf8() + "}"), listed.out);

    const QJsonObject options { { moved.uuid,
        QJsonObject { { QStringLiteral("VMMachineName"), moved.name },
            { QStringLiteral("VMHeadless"), true } } } };
    startOstrel({ moved, m_runner }, options);
    if (QTest::currentTestFailed())
        return;
    std::optional<X11Session::Window> menu = m_scene->app.openMenu();
    QVERIFY(menu);
    QVERIFY(!paintedMenu(QStringLiteral("virtualbox-inaccessible"), *menu).isEmpty());
    // Its record keeps its place and name, its options are untouched.
    QJsonObject settings = OstrelApp::readSettings(*m_fixture);
    QCOMPARE(
        settings.value(QStringLiteral("Machines")).toArray().first(), records({ moved }).first());
    QCOMPARE(settings.value(QStringLiteral("Machine Options")).toObject().value(moved.uuid),
        options.value(moved.uuid));
    // A disabled entry: a click starts nothing and tells nothing.
    QVERIFY(m_scene->session.click(OstrelApp::firstEntry(*menu)));
    QVERIFY(m_scene->session.key({ QStringLiteral("Escape") }));
    QVERIFY(m_scene->app.waitMenuClosed());
    QVERIFY(alerts().isEmpty());
    QVERIFY(m_scene->app.process()->state() == QProcess::Running);

    // The folder comes back: the next opening shows it as before.
    restore.dismiss();
    QVERIFY(QDir().rename(aside, folder));
    menu = m_scene->app.openMenu();
    QVERIFY(menu);
    QVERIFY(!paintedMenu(QStringLiteral("virtualbox-accessible-again"), *menu).isEmpty());
    QVERIFY(m_scene->session.key({ QStringLiteral("Escape") }));
    QVERIFY(m_scene->app.waitMenuClosed());
    settings = OstrelApp::readSettings(*m_fixture);
    QCOMPARE(
        settings.value(QStringLiteral("Machines")).toArray().first(), records({ moved }).first());
    QCOMPARE(settings.value(QStringLiteral("Machine Options")).toObject().value(moved.uuid),
        options.value(moved.uuid));
    // VirtualBox may still call it inaccessible until its service restarts;
    // unregistered, it cannot spoil the other scenes.
    m_vbox->run({ QStringLiteral("unregistervm"), moved.uuid });
}

void RealMachines::renamedMachineKeepsItsPlaceAndOptions()
{
    QString error;
    const RealVBox::Machine before { QStringLiteral("Before"),
        m_vbox->createMachine(QStringLiteral("Before"), {}, &error) };
    QVERIFY2(!before.uuid.isEmpty(), qPrintable(error));
    const QJsonObject options { { before.uuid,
        QJsonObject { { QStringLiteral("VMMachineName"), before.name },
            { QStringLiteral("VMRemoteDesktop"), true },
            { QStringLiteral("VMShutdownOption"), 1 } } } };
    startOstrel({ m_runner, before }, options);
    if (QTest::currentTestFailed())
        return;

    // Renamed in VirtualBox while Ostrel runs: VirtualBox renames its
    // folder and file too.
    const RealVBox::Machine after { QStringLiteral("After \u00E9t\u00E9 & co"), before.uuid };
    const RealVBox::Result renamed = m_vbox->run(
        { QStringLiteral("modifyvm"), before.uuid, QStringLiteral("--name"), after.name });
    QVERIFY2(renamed.exitCode == 0, renamed.err);
    QVERIFY(m_vbox->machineFile(after.uuid).contains(QStringLiteral("After")));

    const std::optional<X11Session::Window> menu = m_scene->app.openMenu();
    QVERIFY(menu);
    QJsonObject expectedOptions = options.value(after.uuid).toObject();
    expectedOptions.insert(QStringLiteral("VMMachineName"), after.name);
    QTRY_COMPARE_WITH_TIMEOUT(OstrelApp::readSettings(*m_fixture)
                                  .value(QStringLiteral("Machine Options"))
                                  .toObject()
                                  .value(after.uuid)
                                  .toObject(),
        expectedOptions, OstrelApp::timeoutMs);
    const QJsonArray order
        = OstrelApp::readSettings(*m_fixture).value(QStringLiteral("Machines")).toArray();
    QCOMPARE(QJsonArray({ order.at(0), order.at(1) }), records({ m_runner, after }));
    QVERIFY(!paintedMenu(QStringLiteral("virtualbox-renamed"), *menu).isEmpty());
    QVERIFY(m_scene->session.key({ QStringLiteral("Escape") }));
    QVERIFY(m_scene->app.waitMenuClosed());
    m_vbox->run({ QStringLiteral("unregistervm"), after.uuid, QStringLiteral("--delete") });
}

QTEST_GUILESS_MAIN(RealMachines)
#include "tst_RealMachines.moc"
