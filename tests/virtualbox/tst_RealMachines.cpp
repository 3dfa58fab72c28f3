#include "DBusMenuClient.h"
#include "OstrelApp.h"
#include "RealVBox.h"
#include "SessionBus.h"
#include "SshdFixture.h"
#include "core/SshCommand.h"

#include <QDir>
#include <QImage>
#include <QPainter>
#include <QRegularExpression>
#include <QSet>
#include <QtTest>
#include <algorithm>
#include <memory>

// Ostrel as installed, on a private display with a tray, against the real
// VirtualBox 7.2 of the lab: real machines made with the real VBoxManage,
// started without the kernel driver in the software emulator. The scenes
// that check what the menu shows run Ostrel on a StatusNotifier host (Xfce's
// panel, on a private session bus) and read the exported menu entry by
// entry: names, order, whether an entry can be chosen, and the state its
// icon tells. The exported menu carries no tooltips (Qt's D-Bus menu sends
// none), so the states are read from the icons, the enabled flags and the
// labels alone. Screenshots are kept as artifacts only. Each scene waits for
// VirtualBox's own state, and keys go to Ostrel's windows only.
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
    void savedMachineShowsSavedAndRestores();
    void machinesWithOneNameAreToldApart();
    void powerButtonToAPausedMachine();
    void changesMadeElsewhereReachTheMenu_data();
    void changesMadeElsewhereReachTheMenu();
    void machinesOfAHostOverSsh();

private:
    // One machine entry as the StatusNotifier host reads it.
    struct Shown
    {
        int id = 0;
        QString label;
        bool enabled = true;
        QString state; // the bundle image its icon is drawn from, "VMShut", ...
    };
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
        const QJsonObject &machineOptions = QJsonObject(),
        const QJsonObject &moreSettings = QJsonObject());
    bool onPanel() const { return m_host != nullptr; }
    bool startPanel(QString *error);
    QProcess *ostrel() const { return onPanel() ? m_panelOstrel : m_scene->app.process(); }
    // The menu's machine entries, in order; the host asks for a fresh menu
    // first when refresh is set, as it does before it shows one.
    // A host's submenu (parentId) lists its machines, without separators.
    QList<Shown> shownMachines(bool refresh = false, int parentId = 0) const;
    QString iconState(const QByteArray &png) const;
    // The artwork alone, on white, at one size, so that icons compare pixel
    // by pixel. Null without an image or without artwork.
    static QImage normalised(const QByteArray &png);
    static constexpr int IconPixels = 10;
    // The icon a state of VirtualBox's own (showvminfo's VMState) asks for.
    static QString iconForState(const QString &vmState);
    static QString plainLabel(const QString &label);
    static QString describe(const QList<Shown> &shown);
    // Until VirtualBox first answers which machines run, entries show the
    // "not known yet" icon.
    static bool statesKnown(const QList<Shown> &shown);
    // Keys for one window of Ostrel's only: it is activated, then given
    // the keys, so that a machine window coming up cannot take them.
    bool keyTo(const X11Session::Window &window, const QStringList &keys) const;
    std::optional<X11Session::Window> stopDialog() const;
    // An alert's details (VirtualBox's own error), shown and copied; empty
    // when they cannot be. A message box's own text cannot be copied on
    // Linux, so the details are what a scene reads. Leaves the focus on OK.
    QString alertDetails(const X11Session::Window &alert) const;
    // Chooses an entry as the host does: a running machine's entry is a
    // submenu ("Show", "Stop…"), the others are chosen themselves.
    bool choose(const Shown &entry, const QString &choice = QString()) const;
    static QJsonArray records(const QList<RealVBox::Machine> &machines);
    QString paintedMenu(const QString &name, const X11Session::Window &menu) const;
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
    // The panel scenes' host; the bus outlives the scene (its xfconfd).
    std::unique_ptr<QTemporaryDir> m_panelHome;
    std::unique_ptr<SessionBus> m_bus;
    std::unique_ptr<DBusMenuClient> m_host;
    QProcess *m_panelOstrel = nullptr;
    QHash<QString, QImage> m_icons; // each state's bundle image, normalised
    QProcessEnvironment m_extraEnvironment; // for the scene's Ostrel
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

    // Each state's icon, as the bundle has it: an exported icon is told by
    // the nearest of them, pixel by pixel.
    for (const char *name : { "VMShut", "VMRunning", "VMPaused", "VMSaved", "VMAborted",
             "VMInaccessible", "VMUnknown" }) {
        const QString image = QStringLiteral(OSTREL_SOURCE_DIR "/resources/icons/%1@2x.png")
                                  .arg(QString::fromLatin1(name));
        QFile file(image);
        QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(image));
        const QImage icon = normalised(file.readAll());
        QVERIFY2(!icon.isNull(), qPrintable(image));
        m_icons.insert(QString::fromLatin1(name), icon);
    }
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
    static const QSet<QByteArray> panelScenes { "menuListsWhatVBoxManageLists",
        "runningMachineShowsAndSwitches", "pausedMachineCountsAsRunning",
        "inaccessibleMachineKeepsItsPlace", "savedMachineShowsSavedAndRestores",
        "machinesWithOneNameAreToldApart", "powerButtonToAPausedMachine",
        "changesMadeElsewhereReachTheMenu", "machinesOfAHostOverSsh" };
    const bool panel = panelScenes.contains(QTest::currentTestFunction());
    m_scene->session.setXEmbedTray(!panel);
    QString error;
    QVERIFY2(m_scene->session.start(&error), qPrintable(error));
    if (panel)
        QVERIFY2(startPanel(&error), qPrintable(error));
}

void RealMachines::cleanup()
{
    // Stopped for real before its window (a session client) is ended.
    if (m_vbox)
        m_vbox->reset(m_runner);
    for (const RealVBox::Machine &machine : m_machines)
        RealVBox::endStrayWindowProcesses(machine.uuid);
    m_host.reset();
    m_panelOstrel = nullptr;
    m_extraEnvironment.clear();
    m_scene.reset();
    m_bus.reset();
    m_panelHome.reset();
}

bool RealMachines::startPanel(QString *error)
{
    // One panel with the systray plugin alone (the StatusNotifier watcher
    // and host), read by xfconfd from the panel's own config folder.
    m_panelHome = std::make_unique<QTemporaryDir>();
    const QString channel = m_panelHome->filePath(
        QStringLiteral(".config/xfce4/xfconf/xfce-perchannel-xml/xfce4-panel.xml"));
    VBoxFixture::writeFile(channel,
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<channel name=\"xfce4-panel\" version=\"1.0\">\n"
        " <property name=\"configver\" type=\"int\" value=\"2\"/>\n"
        " <property name=\"panels\" type=\"array\">\n"
        "  <value type=\"int\" value=\"1\"/>\n"
        "  <property name=\"panel-1\" type=\"empty\">\n"
        "   <property name=\"position\" type=\"string\" value=\"p=6;x=0;y=0\"/>\n"
        "   <property name=\"length\" type=\"uint\" value=\"100\"/>\n"
        "   <property name=\"position-locked\" type=\"bool\" value=\"true\"/>\n"
        "   <property name=\"size\" type=\"uint\" value=\"30\"/>\n"
        "   <property name=\"plugin-ids\" type=\"array\">\n"
        "    <value type=\"int\" value=\"1\"/>\n"
        "   </property>\n"
        "  </property>\n"
        " </property>\n"
        " <property name=\"plugins\" type=\"empty\">\n"
        "  <property name=\"plugin-1\" type=\"string\" value=\"systray\"/>\n"
        " </property>\n"
        "</channel>\n");
    QProcessEnvironment env = m_scene->session.environment();
    env.insert(QStringLiteral("HOME"), m_panelHome->path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_panelHome->filePath(QStringLiteral(".config")));
    m_bus = std::make_unique<SessionBus>();
    if (!m_bus->start(env, error))
        return false;
    m_scene->session.setSessionBus(m_bus->address());
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_bus->address());
    m_scene->session.startClient(QStringLiteral("xfce4-panel"), {}, env);
    m_host = std::make_unique<DBusMenuClient>(m_bus->address());
    if (!X11Session::waitFor([this] { return m_host->hostRegistered(); }, OstrelApp::timeoutMs)) {
        *error = QStringLiteral("the panel registered no StatusNotifier host");
        return false;
    }
    return true;
}

QImage RealMachines::normalised(const QByteArray &png)
{
    const QImage image = QImage::fromData(png);
    if (image.isNull())
        return QImage();
    // On white, as on a light menu: the entry's white shadow vanishes.
    QImage flat(image.size(), QImage::Format_RGB32);
    flat.fill(Qt::white);
    {
        QPainter painter(&flat);
        painter.drawImage(0, 0, image);
    }
    // Cut to the artwork: the exported icon is the 10-point image centred
    // on the 16-pixel canvas the host asks for, the bundle image fills its
    // own. Compared whole, every padded icon was nearest to the palest
    // bundle image (the inaccessible one).
    QRect artwork;
    for (int y = 0; y < flat.height(); ++y) {
        for (int x = 0; x < flat.width(); ++x) {
            const QRgb pixel = flat.pixel(x, y);
            if (qMin(qMin(qRed(pixel), qGreen(pixel)), qBlue(pixel)) < 240)
                artwork |= QRect(x, y, 1, 1);
        }
    }
    if (artwork.isEmpty())
        return QImage();
    // At the entry's own size, 10 pixels: larger, the upscaled blur of the
    // exported icon brings the grey, blue and red rings close together.
    return flat.copy(artwork).scaled(
        IconPixels, IconPixels, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

QString RealMachines::iconState(const QByteArray &png) const
{
    const QImage shown = normalised(png);
    if (shown.isNull())
        return QStringLiteral("no icon");
    QList<std::pair<qint64, QString>> distances;
    for (auto it = m_icons.cbegin(); it != m_icons.cend(); ++it) {
        qint64 distance = 0;
        for (int y = 0; y < IconPixels; ++y) {
            for (int x = 0; x < IconPixels; ++x) {
                const QRgb a = shown.pixel(x, y);
                const QRgb b = it->pixel(x, y);
                const int dr = qRed(a) - qRed(b), dg = qGreen(a) - qGreen(b),
                          db = qBlue(a) - qBlue(b);
                distance += dr * dr + dg * dg + db * db;
            }
        }
        distances.append({ distance, it.key() });
    }
    std::sort(distances.begin(), distances.end());
    // Drawn from a bundle image, an icon is at least twice as near to it
    // as to any other; a closer call is no reading at all.
    if (distances.size() > 1 && distances.at(0).first * 3 / 2 > distances.at(1).first) {
        QFile kept(X11Session::artifactsDir() + QStringLiteral("/virtualbox-unclear-icon.png"));
        if (kept.open(QIODevice::WriteOnly))
            kept.write(png);
        return QStringLiteral("unclear: %1 or %2?")
            .arg(distances.at(0).second, distances.at(1).second);
    }
    return distances.value(0).second;
}

QString RealMachines::iconForState(const QString &vmState)
{
    if (vmState == QLatin1String("running"))
        return QStringLiteral("VMRunning");
    if (vmState == QLatin1String("paused"))
        return QStringLiteral("VMPaused");
    if (vmState == QLatin1String("saved"))
        return QStringLiteral("VMSaved");
    if (vmState == QLatin1String("aborted"))
        return QStringLiteral("VMAborted");
    return QStringLiteral("VMShut");
}

QString RealMachines::plainLabel(const QString &label)
{
    // A host's label marks the mnemonic with "_" and writes "_" as "__".
    QString plain;
    for (qsizetype i = 0; i < label.size(); ++i) {
        if (label.at(i) == QLatin1Char('_') && i + 1 < label.size())
            ++i;
        plain += label.at(i);
    }
    return plain;
}

QList<RealMachines::Shown> RealMachines::shownMachines(bool refresh, int parentId) const
{
    if (refresh)
        m_host->aboutToShow(parentId);
    const auto entries = m_host->entries(parentId);
    QList<Shown> shown;
    if (!entries)
        return shown;
    // The machine entries come before the first separator; a host's hidden
    // lines (its status, its key check) are left out.
    for (const DBusMenuClient::Entry &entry : *entries) {
        if (entry.isSeparator())
            break;
        if (!entry.properties.value(QStringLiteral("visible"), true).toBool())
            continue;
        shown.append(Shown { entry.id, plainLabel(entry.label()),
            entry.properties.value(QStringLiteral("enabled"), true).toBool(),
            iconState(entry.iconData()) });
    }
    return shown;
}

bool RealMachines::statesKnown(const QList<Shown> &shown)
{
    return std::none_of(shown.begin(), shown.end(),
        [](const Shown &entry) { return entry.state == QLatin1String("VMUnknown"); });
}

QString RealMachines::describe(const QList<Shown> &shown)
{
    QStringList parts;
    for (const Shown &entry : shown)
        parts << QStringLiteral("%1 [%2%3]")
                     .arg(entry.label, entry.state,
                         entry.enabled ? QString() : QStringLiteral(", disabled"));
    return parts.join(QStringLiteral("; "));
}

bool RealMachines::keyTo(const X11Session::Window &window, const QStringList &keys) const
{
    // Raised and given the input focus, then the keys through XTEST, only
    // while it has the focus: Qt takes XTEST keys, and sent to a named
    // window xdotool makes synthetic events, which did not reach the alerts.
    // The window manager may refuse to activate a window that no click
    // opened (a choice made over D-Bus), so the focus is set directly.
    const QString id = QString::number(window.id);
    bool ok = false;
    m_scene->session.run({ QStringLiteral("windowactivate"), id }, &ok);
    m_scene->session.run({ QStringLiteral("windowfocus"), QStringLiteral("--sync"), id }, &ok);
    if (!ok || m_scene->session.run({ QStringLiteral("getwindowfocus") }) != id)
        return false;
    m_scene->session.run(QStringList { QStringLiteral("key") } + keys, &ok);
    return ok;
}

bool RealMachines::choose(const Shown &entry, const QString &choice) const
{
    if (choice.isEmpty())
        return m_host->click(entry.id);
    const auto item = m_host->entry(choice, entry.id);
    return item && m_host->click(item->id);
}

QString RealMachines::alertDetails(const X11Session::Window &alert) const
{
    // "Show Details..." is next to OK; the details copy as from any text box.
    if (!keyTo(alert, { QStringLiteral("Tab"), QStringLiteral("space") }))
        return QString();
    QString copied;
    X11Session::waitFor(
        [&] {
            return keyTo(alert, { QStringLiteral("ctrl+a"), QStringLiteral("ctrl+c") })
                && !(copied = clipboard()).isEmpty();
        },
        OstrelApp::timeoutMs);
    keyTo(alert, { QStringLiteral("shift+Tab") });
    return copied;
}

std::optional<X11Session::Window> RealMachines::stopDialog() const
{
    const QList<X11Session::Window> found = m_scene->session.windowsWithName(
        QRegularExpression(QStringLiteral("^Stop Virtual Machine")));
    if (found.isEmpty())
        return std::nullopt;
    return found.first();
}

QJsonArray RealMachines::records(const QList<RealVBox::Machine> &machines)
{
    QJsonArray result;
    for (const RealVBox::Machine &machine : machines)
        result.append(QJsonObject {
            { QStringLiteral("Name"), machine.name }, { QStringLiteral("UUID"), machine.uuid } });
    return result;
}

void RealMachines::startOstrel(const QList<RealVBox::Machine> &storedOrder,
    const QJsonObject &machineOptions, const QJsonObject &moreSettings)
{
    QJsonObject settings = moreSettings;
    settings.insert(QStringLiteral("Machines"), records(storedOrder));
    if (!machineOptions.isEmpty())
        settings.insert(QStringLiteral("Machine Options"), machineOptions);
    OstrelApp::writeSettings(*m_fixture, settings);
    QString error;
    if (onPanel()) {
        QString program = OstrelApp::installedProgram(&error);
        QVERIFY2(!program.isEmpty(), qPrintable(error));
        QProcessEnvironment env = m_scene->app.environment();
        env.insert(m_extraEnvironment);
        m_panelOstrel = m_scene->session.startClient(program, {}, env);
        QVERIFY(m_panelOstrel->waitForStarted(OstrelApp::timeoutMs));
        QVERIFY2(X11Session::waitFor([&] { return m_host->attach(m_panelOstrel->processId()); },
                     OstrelApp::timeoutMs),
            qPrintable(m_host->registeredItems().join(QLatin1Char(' '))));
    } else {
        QVERIFY2(m_scene->app.start(&error), qPrintable(error));
    }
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

    // The menu shows them so, entry by entry: stopped, each can be chosen.
    QList<Shown> shown;
    QTRY_VERIFY2_WITH_TIMEOUT(
        (shown = shownMachines(true), shown.size() == expected.size() && statesKnown(shown)),
        qPrintable(describe(shown)), OstrelApp::timeoutMs);
    // As VirtualBox itself has them (a machine a scene's window process
    // left behind may be aborted).
    for (qsizetype i = 0; i < expected.size(); ++i) {
        QCOMPARE(shown.at(i).label, expected.at(i).name);
        const QString vmState = m_vbox->state(expected.at(i).uuid);
        QVERIFY2(shown.at(i).enabled && shown.at(i).state == iconForState(vmState),
            qPrintable(vmState + QStringLiteral(": ") + describe(shown)));
    }
    const QStringList labels = m_host->labels();
    QCOMPARE(labels.mid(expected.size()),
        QStringList({ QStringLiteral("-"), QStringLiteral("Launch VirtualBox"), QStringLiteral("-"),
            QStringLiteral("Preferences\u2026"), QStringLiteral("Quit") }));
    QVERIFY(!m_scene->session.screenshot(QStringLiteral("virtualbox-menu")).isEmpty());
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

    QList<X11Session::Window> found;
    QTRY_VERIFY2_WITH_TIMEOUT(!(found = alerts()).isEmpty(),
        qPrintable((m_scene->session.screenshot(QStringLiteral("virtualbox-failed-start")),
            windowTitles())),
        RealVBox::timeoutMs);
    const X11Session::Window alert = found.first();
    // Keys to the alert alone: the failed machine's window may come and go.
    const QString details = alertDetails(alert);
    QVERIFY2(details.contains(firstLine), qPrintable(details));
    QVERIFY(!m_scene->session.screenshot(QStringLiteral("virtualbox-failed-start")).isEmpty());
    QVERIFY(!m_vbox->isRunning(machine.uuid));

    QVERIFY(keyTo(alert, { QStringLiteral("Return") }));
    QTRY_VERIFY_WITH_TIMEOUT(alerts().isEmpty(), OstrelApp::timeoutMs);
    // The menu still works.
    menu = m_scene->app.openMenu();
    QVERIFY(menu);
    QVERIFY(m_scene->session.key({ QStringLiteral("Escape") }));
    QVERIFY(m_scene->app.waitMenuClosed());
    QVERIFY(ostrel()->state() == QProcess::Running);
}

void RealMachines::runningMachineShowsAndSwitches()
{
    startOstrel({ m_runner });
    if (QTest::currentTestFailed())
        return;
    QList<Shown> shown;
    const QString before = iconForState(m_vbox->state(m_runner.uuid));
    QTRY_VERIFY2_WITH_TIMEOUT((shown = shownMachines(true), shown.value(0).state == before),
        qPrintable(before + QStringLiteral(": ") + describe(shown)), OstrelApp::timeoutMs);

    QVERIFY(m_vbox->startDriverless(m_scene->session, m_runner));
    runnerWindowInBackground();
    if (QTest::currentTestFailed())
        return;

    // Shown running, and chosen it comes to the front.
    QTRY_VERIFY2_WITH_TIMEOUT(
        (shown = shownMachines(true), shown.value(0).state == QStringLiteral("VMRunning")),
        qPrintable(describe(shown)), OstrelApp::timeoutMs);
    QVERIFY(!m_scene->session.screenshot(QStringLiteral("virtualbox-running")).isEmpty());
    QVERIFY(choose(shown.at(0), QStringLiteral("Show")));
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

    std::optional<X11Session::Window> dialog;
    QTRY_VERIFY2_WITH_TIMEOUT(
        (dialog = stopDialog()).has_value(), qPrintable(windowTitles()), OstrelApp::timeoutMs);
    QVERIFY(!m_scene->session.screenshot(shot).isEmpty());
    QVERIFY(m_vbox->isRunning(m_runner.uuid));

    // Return to the dialog alone: a machine window coming up cannot take
    // it. Sent again until VirtualBox has the machine stopped; while the
    // stop runs the dialog takes no answer.
    QTRY_VERIFY2_WITH_TIMEOUT((stopDialog() && keyTo(*dialog, { QStringLiteral("Return") }),
                                  !m_vbox->isRunning(m_runner.uuid)),
        qPrintable(windowTitles()), RealVBox::timeoutMs);
    QTRY_VERIFY_WITH_TIMEOUT(!stopDialog(), OstrelApp::timeoutMs);
    QTRY_VERIFY_WITH_TIMEOUT(machineWindows(m_runner).isEmpty(), RealVBox::timeoutMs);

    QFile file(m_files.value(m_runner.uuid));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const bool saved = file.readAll().contains(" stateFile=\"");
    QCOMPARE(saved, option == 0);
    QVERIFY(ostrel()->state() == QProcess::Running);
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
    QCOMPARE(m_vbox->state(m_runner.uuid), QStringLiteral("paused"));
    QList<Shown> shown;
    QTRY_VERIFY2_WITH_TIMEOUT(
        (shown = shownMachines(true), shown.value(0).state == QStringLiteral("VMPaused")),
        qPrintable(describe(shown)), OstrelApp::timeoutMs);
    QCOMPARE(shown.at(0).label, m_runner.name);
    QVERIFY(shown.at(0).enabled);
    QVERIFY(!m_scene->session.screenshot(QStringLiteral("virtualbox-paused")).isEmpty());
    // Listed by list runningvms: chosen as a running machine, "Show"
    // switches to its window.
    QVERIFY(choose(shown.at(0), QStringLiteral("Show")));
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
    QList<Shown> shown;
    QTRY_VERIFY2_WITH_TIMEOUT(
        (shown = shownMachines(true), shown.size() >= 2 && statesKnown(shown)),
        qPrintable(describe(shown)), OstrelApp::timeoutMs);
    // At its place, by its stored name, marked and not to be chosen.
    QCOMPARE(shown.at(0).label, moved.name);
    QVERIFY2(!shown.at(0).enabled && shown.at(0).state == QStringLiteral("VMInaccessible"),
        qPrintable(describe(shown)));
    QVERIFY2(shown.at(1).enabled && shown.at(1).state == iconForState(m_vbox->state(m_runner.uuid)),
        qPrintable(describe(shown)));
    QVERIFY(!m_scene->session.screenshot(QStringLiteral("virtualbox-inaccessible")).isEmpty());
    // Its record keeps its place and name, its options are untouched.
    QJsonObject settings = OstrelApp::readSettings(*m_fixture);
    QCOMPARE(
        settings.value(QStringLiteral("Machines")).toArray().first(), records({ moved }).first());
    QCOMPARE(settings.value(QStringLiteral("Machine Options")).toObject().value(moved.uuid),
        options.value(moved.uuid));
    // Chosen anyway: it starts nothing and tells nothing.
    m_host->click(shown.at(0).id);
    QVERIFY(RealVBox::windowProcesses(moved.uuid).isEmpty());
    QVERIFY(alerts().isEmpty());
    QVERIFY(ostrel()->state() == QProcess::Running);

    // The folder comes back: the next opening shows it as before.
    restore.dismiss();
    QVERIFY(QDir().rename(aside, folder));
    QTRY_VERIFY2_WITH_TIMEOUT(
        (shown = shownMachines(true),
            shown.value(0).enabled
                && shown.value(0).state == iconForState(m_vbox->state(moved.uuid))),
        qPrintable(describe(shown)), OstrelApp::timeoutMs);
    QCOMPARE(shown.at(0).label, moved.name);
    QVERIFY(!m_scene->session.screenshot(QStringLiteral("virtualbox-accessible-again")).isEmpty());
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

void RealMachines::savedMachineShowsSavedAndRestores()
{
    QVERIFY(m_vbox->startDriverless(m_scene->session, m_runner));
    runnerWindowInBackground();
    startOstrel({ m_runner, m_machines.at(0) });
    if (QTest::currentTestFailed())
        return;
    QList<Shown> shown;
    QTRY_VERIFY2_WITH_TIMEOUT(
        (shown = shownMachines(true), shown.value(0).state == QStringLiteral("VMRunning")),
        qPrintable(describe(shown)), OstrelApp::timeoutMs);

    // Saved outside Ostrel: VirtualBox writes the state into the machine's
    // file alone. No opening of the menu: the folder watch sees the file.
    const QDateTime settingsDate
        = QFileInfo(m_fixture->vboxHome() + QStringLiteral("/VirtualBox.xml")).lastModified();
    const RealVBox::Result saved
        = m_vbox->run({ QStringLiteral("controlvm"), m_runner.uuid, QStringLiteral("savestate") });
    QVERIFY2(saved.exitCode == 0, saved.err);
    // Asked while the machine's process saves and ends, showvminfo can wait
    // past any bound: VirtualBox's state is read once the process is gone.
    QTRY_VERIFY_WITH_TIMEOUT(!m_vbox->isRunning(m_runner.uuid), RealVBox::timeoutMs);
    QTRY_VERIFY_WITH_TIMEOUT(
        RealVBox::windowProcesses(m_runner.uuid).isEmpty(), RealVBox::timeoutMs);
    QCOMPARE(m_vbox->state(m_runner.uuid), QStringLiteral("saved"));
    const bool seenWithoutOpening = QTest::qWaitFor(
        [&] { return (shown = shownMachines()).value(0).state == QStringLiteral("VMSaved"); },
        RealVBox::timeoutMs);
    if (!seenWithoutOpening) {
        const QString unopened = describe(shown);
        shown = shownMachines(true);
        const bool seenAfterOpening = QTest::qWaitFor(
            [&] { return (shown = shownMachines()).value(0).state == QStringLiteral("VMSaved"); },
            OstrelApp::timeoutMs);
        QFAIL(qPrintable(
            QStringLiteral("not shown saved without an opening (%1); after one, %2: %3")
                .arg(unopened,
                    seenAfterOpening ? QStringLiteral("saved") : QStringLiteral("still not saved"),
                    describe(shown))));
    }
    QVERIFY2(shown.at(1).state == iconForState(m_vbox->state(m_machines.at(0).uuid)),
        qPrintable(describe(shown)));
    qInfo("VirtualBox.xml %s by the save",
        QFileInfo(m_fixture->vboxHome() + QStringLiteral("/VirtualBox.xml")).lastModified()
                == settingsDate
            ? "unchanged"
            : "changed");
    QVERIFY(!m_scene->session.screenshot(QStringLiteral("virtualbox-saved")).isEmpty());

    // Chosen, it is restored: startvm, which fails without the driver, and
    // the alert names the machine.
    QVERIFY(m_host->click(shown.at(0).id));
    QList<X11Session::Window> found;
    QTRY_VERIFY2_WITH_TIMEOUT(
        !(found = alerts()).isEmpty(), qPrintable(windowTitles()), RealVBox::timeoutMs);
    // VirtualBox's own error, naming the machine.
    const QString details = alertDetails(found.first());
    QVERIFY2(details.startsWith(QStringLiteral("VBoxManage: error: "))
            && details.contains(QLatin1Char('\'') + m_runner.name + QLatin1Char('\'')),
        qPrintable(details));
    QVERIFY(!m_scene->session.screenshot(QStringLiteral("virtualbox-saved-restore")).isEmpty());
    QVERIFY(!m_vbox->isRunning(m_runner.uuid));
    QCOMPARE(m_vbox->state(m_runner.uuid), QStringLiteral("saved"));
    QVERIFY(keyTo(found.first(), { QStringLiteral("Return") }));
    QTRY_VERIFY_WITH_TIMEOUT(alerts().isEmpty(), OstrelApp::timeoutMs);
    QVERIFY(ostrel()->state() == QProcess::Running);
}

void RealMachines::machinesWithOneNameAreToldApart()
{
    // VirtualBox allows one name twice, in two groups.
    QString error;
    const RealVBox::Machine first { QStringLiteral("Twin"),
        m_vbox->createMachine(QStringLiteral("Twin"),
            { QStringLiteral("--groups"), QStringLiteral("/One") }, &error) };
    QVERIFY2(!first.uuid.isEmpty(), qPrintable(error));
    const RealVBox::Machine second { QStringLiteral("Twin"),
        m_vbox->createMachine(QStringLiteral("Twin"),
            { QStringLiteral("--groups"), QStringLiteral("/Two") }, &error) };
    QVERIFY2(!second.uuid.isEmpty(), qPrintable(error));
    auto remove = qScopeGuard([&] {
        for (const RealVBox::Machine &twin : { first, second }) {
            m_vbox->reset(twin);
            RealVBox::endStrayWindowProcesses(twin.uuid);
            m_vbox->run({ QStringLiteral("unregistervm"), twin.uuid, QStringLiteral("--delete") });
        }
    });
    QVERIFY(m_vbox->startDriverless(m_scene->session, first));
    const RealVBox::Result running
        = m_vbox->run({ QStringLiteral("list"), QStringLiteral("runningvms") });
    QVERIFY2(running.out.contains("\"Twin\" {" + first.uuid.toUtf8() + "}"), running.out);
    QVERIFY(!m_vbox->isRunning(second.uuid));

    // The stopped one first: the menu tells them apart by UUID.
    startOstrel({ second, first });
    if (QTest::currentTestFailed())
        return;
    QList<Shown> shown;
    QTRY_VERIFY2_WITH_TIMEOUT(
        (shown = shownMachines(true),
            shown.size() >= 2 && shown.at(1).state == QStringLiteral("VMRunning")),
        qPrintable(describe(shown)), RealVBox::timeoutMs);
    QCOMPARE(shown.at(0).label, second.name);
    QCOMPARE(shown.at(1).label, first.name);
    QVERIFY2(
        shown.at(0).state == iconForState(m_vbox->state(second.uuid)), qPrintable(describe(shown)));
    QVERIFY(!m_scene->session.screenshot(QStringLiteral("virtualbox-twins")).isEmpty());

    // Chosen, the stopped one starts (and fails without the driver, saying so).
    QVERIFY(m_host->click(shown.at(0).id));
    QList<X11Session::Window> found;
    QTRY_VERIFY2_WITH_TIMEOUT(
        !(found = alerts()).isEmpty(), qPrintable(windowTitles()), RealVBox::timeoutMs);
    const QString details = alertDetails(found.first());
    QVERIFY2(details.startsWith(QStringLiteral("VBoxManage: error: "))
            && details.contains(QStringLiteral("'Twin'")),
        qPrintable(details));
    QVERIFY(!m_vbox->isRunning(second.uuid));
    QVERIFY(m_vbox->isRunning(first.uuid));
    QVERIFY(keyTo(found.first(), { QStringLiteral("Return") }));
    QTRY_VERIFY_WITH_TIMEOUT(alerts().isEmpty(), OstrelApp::timeoutMs);
}

void RealMachines::powerButtonToAPausedMachine()
{
    QVERIFY(m_vbox->startDriverless(m_scene->session, m_runner));
    QCOMPARE(m_vbox->run({ QStringLiteral("controlvm"), m_runner.uuid, QStringLiteral("pause") })
                 .exitCode,
        0);
    QTRY_COMPARE_WITH_TIMEOUT(
        m_vbox->state(m_runner.uuid), QStringLiteral("paused"), RealVBox::timeoutMs);
    runnerWindowInBackground();
    startOstrel({ m_runner },
        QJsonObject { { m_runner.uuid,
            QJsonObject { { QStringLiteral("VMMachineName"), m_runner.name },
                { QStringLiteral("VMShutdownOption"), 1 } } } });
    if (QTest::currentTestFailed())
        return;
    QList<Shown> shown;
    QTRY_VERIFY2_WITH_TIMEOUT(
        (shown = shownMachines(true), shown.value(0).state == QStringLiteral("VMPaused")),
        qPrintable(describe(shown)), OstrelApp::timeoutMs);

    // The dialog says it is paused and that it will be resumed.
    QVERIFY(choose(shown.at(0), QStringLiteral("Stop\u2026")));
    std::optional<X11Session::Window> dialog;
    QTRY_VERIFY2_WITH_TIMEOUT(
        (dialog = stopDialog()).has_value(), qPrintable(windowTitles()), OstrelApp::timeoutMs);
    QVERIFY(!m_scene->session.screenshot(QStringLiteral("virtualbox-acpi-paused")).isEmpty());
    QCOMPARE(m_vbox->state(m_runner.uuid), QStringLiteral("paused"));
    QTRY_VERIFY2_WITH_TIMEOUT((stopDialog() && keyTo(*dialog, { QStringLiteral("Return") }),
                                  m_vbox->state(m_runner.uuid) == QStringLiteral("running")),
        qPrintable(windowTitles()), RealVBox::timeoutMs);
    QTRY_VERIFY_WITH_TIMEOUT(!stopDialog(), RealVBox::timeoutMs);

    // The firmware has no system to shut down and ignores the button: the
    // machine runs on, and Ostrel says so. The alert has no details to
    // copy; its words are the unit tests' to check, the screenshot shows it.
    QList<X11Session::Window> found;
    QTRY_VERIFY2_WITH_TIMEOUT(
        !(found = alerts()).isEmpty(), qPrintable(windowTitles()), 2 * RealVBox::timeoutMs);
    QVERIFY(!m_scene->session.screenshot(QStringLiteral("virtualbox-acpi-ignored")).isEmpty());
    QCOMPARE(m_vbox->state(m_runner.uuid), QStringLiteral("running"));
    QVERIFY(keyTo(found.first(), { QStringLiteral("Return") }));
    QTRY_VERIFY_WITH_TIMEOUT(alerts().isEmpty(), OstrelApp::timeoutMs);
}

void RealMachines::changesMadeElsewhereReachTheMenu_data()
{
    QTest::addColumn<bool>("runningBefore");
    QTest::addColumn<QString>("change"); // "start", or controlvm's word
    QTest::newRow("started") << false << QStringLiteral("start");
    QTest::newRow("powered off") << true << QStringLiteral("poweroff");
    QTest::newRow("paused") << true << QStringLiteral("pause");
}

void RealMachines::changesMadeElsewhereReachTheMenu()
{
    QFETCH(bool, runningBefore);
    QFETCH(QString, change);
    if (runningBefore) {
        QVERIFY(m_vbox->startDriverless(m_scene->session, m_runner));
        runnerWindowInBackground();
    }
    startOstrel({ m_runner });
    if (QTest::currentTestFailed())
        return;
    QList<Shown> shown;
    const QString before = iconForState(m_vbox->state(m_runner.uuid));
    QCOMPARE(before == QLatin1String("VMRunning"), runningBefore);
    QTRY_VERIFY2_WITH_TIMEOUT((shown = shownMachines(true), shown.value(0).state == before),
        qPrintable(before + QStringLiteral(": ") + describe(shown)), OstrelApp::timeoutMs);

    // Made with VBoxManage alone, while nobody opens the menu (Xfce's panel
    // never announces one): the folder watch sees VirtualBox's writes.
    if (change == QLatin1String("start")) {
        QVERIFY(m_vbox->startDriverless(m_scene->session, m_runner));
        runnerWindowInBackground();
    } else {
        const RealVBox::Result result
            = m_vbox->run({ QStringLiteral("controlvm"), m_runner.uuid, change });
        QVERIFY2(result.exitCode == 0, result.err);
    }
    QString after;
    QTRY_VERIFY_WITH_TIMEOUT(
        (after = m_vbox->state(m_runner.uuid), !after.isEmpty() && iconForState(after) != before),
        RealVBox::timeoutMs);
    const QString expected = iconForState(after);
    QTRY_VERIFY2_WITH_TIMEOUT((shown = shownMachines(), shown.value(0).state == expected),
        qPrintable(after + QStringLiteral(": ") + describe(shown)), RealVBox::timeoutMs);
    QCOMPARE(shown.at(0).label, m_runner.name);
    QVERIFY(shown.at(0).enabled);
    QVERIFY(
        !m_scene->session.screenshot(QStringLiteral("virtualbox-elsewhere-") + change).isEmpty());
}

// The lab's own VirtualBox as another host, through a real sshd on
// localhost, logged in as the lab's VirtualBox user: its machines listed,
// one started headless (which fails without the driver), one running
// stopped through the stop dialog, its remote-desktop port read.
void RealMachines::machinesOfAHostOverSsh()
{
    SshdFixture sshd;
    QVERIFY2(sshd.isRunning(), qPrintable(sshd.errorString()));
    sshd.trustKey();
    // One VirtualBox service per user: the remote side's VirtualBox folder
    // is the lab's own.
    QVERIFY(QDir(sshd.remoteVBoxHome()).removeRecursively());
    QVERIFY(QDir().mkpath(QFileInfo(sshd.remoteVBoxHome()).absolutePath()));
    QVERIFY(QFile::link(m_fixture->vboxHome(), sshd.remoteVBoxHome()));

    QString error;
    const RealVBox::Machine far { QStringLiteral("Far away"),
        m_vbox->createMachine(QStringLiteral("Far away"), {}, &error) };
    QVERIFY2(!far.uuid.isEmpty(), qPrintable(error));
    auto remove = qScopeGuard([&] {
        m_vbox->reset(far);
        RealVBox::endStrayWindowProcesses(far.uuid);
        m_vbox->run({ QStringLiteral("unregistervm"), far.uuid, QStringLiteral("--delete") });
    });
    const RealVBox::Result vrde
        = m_vbox->run({ QStringLiteral("modifyvm"), far.uuid, QStringLiteral("--vrde"),
            QStringLiteral("on"), QStringLiteral("--vrde-port"), QStringLiteral("5013") });
    QVERIFY2(vrde.exitCode == 0, vrde.err);

    // The host as a user adds it: the tool by its plain name, VirtualBox's
    // wrapper on the host's PATH.
    const QString hostName = QStringLiteral("Lab over ssh");
    m_extraEnvironment.insert(QStringLiteral("OSTREL_SSH_CONFIG"), sshd.clientConfig());
    startOstrel({ m_runner }, QJsonObject(),
        QJsonObject { { QStringLiteral("Hosts"),
            QJsonArray { QJsonObject { { QStringLiteral("Name"), hostName },
                { QStringLiteral("Destination"), sshd.destination() },
                { QStringLiteral("Port"), sshd.port() } } } } });
    if (QTest::currentTestFailed())
        return;
    std::optional<DBusMenuClient::Entry> hostEntry;
    QTRY_VERIFY2_WITH_TIMEOUT((hostEntry = m_host->entry(hostName)).has_value(),
        qPrintable(m_host->labels().join(QLatin1Char('|'))), OstrelApp::timeoutMs);
    const int hostId = hostEntry->id;

    // Every machine VirtualBox lists, in its order, each in its state.
    const QList<RealVBox::Machine> listed = m_vbox->listed(QStringLiteral("vms"));
    QStringList names;
    for (const RealVBox::Machine &machine : listed)
        names << machine.name;
    QList<Shown> shown;
    const auto labels = [&] {
        QStringList result;
        for (const Shown &entry : shown)
            result << entry.label;
        return result;
    };
    QTRY_VERIFY2_WITH_TIMEOUT(
        (shown = shownMachines(true, hostId), labels() == names && statesKnown(shown)),
        qPrintable(describe(shown) + QStringLiteral(" <> ") + names.join(QLatin1Char('|'))),
        RealVBox::timeoutMs);
    const auto farShown = [&] {
        for (const Shown &entry : shown) {
            if (entry.label == far.name)
                return entry;
        }
        return Shown {};
    };
    QCOMPARE(farShown().state, QStringLiteral("VMShut"));
    QVERIFY(farShown().enabled);
    QVERIFY(!m_scene->session.screenshot(QStringLiteral("virtualbox-ssh-host")).isEmpty());

    // Chosen, it starts on the host (headless: the command line is the
    // unit tests' to check), which fails without the driver, and the alert
    // carries VirtualBox's error from the far side.
    QVERIFY(m_host->click(farShown().id));
    QList<X11Session::Window> found;
    QTRY_VERIFY2_WITH_TIMEOUT(
        !(found = alerts()).isEmpty(), qPrintable(windowTitles()), RealVBox::timeoutMs);
    const QString details = alertDetails(found.first());
    QVERIFY2(details.contains(QStringLiteral("VBoxManage: error: "))
            && details.contains(QLatin1Char('\'') + far.name + QLatin1Char('\'')),
        qPrintable(details));
    QVERIFY(!m_vbox->isRunning(far.uuid));
    QVERIFY(keyTo(found.first(), { QStringLiteral("Return") }));
    QTRY_VERIFY_WITH_TIMEOUT(alerts().isEmpty(), OstrelApp::timeoutMs);
    RealVBox::endStrayWindowProcesses(far.uuid);

    // Running (started here, as the lab can): its remote-desktop port, as
    // the host's tool tells it through ssh.
    QVERIFY(m_vbox->startDriverless(m_scene->session, far));
    SshCommand::Connection connection;
    connection.configFile = sshd.clientConfig();
    RemoteHost host = sshd.host(QStringLiteral("VBoxManage"));
    const QStringList sshArgs = SshCommand::arguments(host, connection,
        { QStringLiteral("showvminfo"), far.uuid, QStringLiteral("--machinereadable") });
    QVERIFY(!sshArgs.isEmpty());
    QByteArray info;
    QTRY_VERIFY2_WITH_TIMEOUT(
        (
            info =
                [&] {
                    QProcess ssh;
                    ssh.start(connection.sshProgram, sshArgs);
                    ssh.waitForFinished(RealVBox::timeoutMs);
                    return ssh.readAllStandardOutput();
                }(),
            info.contains("\nvrde=\"on\"\n") && info.contains("\nvrdeport=5013\n")),
        info.constData(), RealVBox::timeoutMs);

    // The menu shows it running, with Connect and Stop…; the stop dialog
    // stops it.
    QTRY_VERIFY2_WITH_TIMEOUT(
        (shown = shownMachines(true, hostId),
            farShown().state == QStringLiteral("VMRunning")
                && m_host->labels(farShown().id)
                    == QStringList({ QStringLiteral("Connect"), QStringLiteral("Stop\u2026") })),
        qPrintable(describe(shown)), RealVBox::timeoutMs);
    QVERIFY(!m_scene->session.screenshot(QStringLiteral("virtualbox-ssh-running")).isEmpty());
    QVERIFY(choose(farShown(), QStringLiteral("Stop\u2026")));
    std::optional<X11Session::Window> dialog;
    QTRY_VERIFY2_WITH_TIMEOUT(
        (dialog = stopDialog()).has_value(), qPrintable(windowTitles()), RealVBox::timeoutMs);
    QVERIFY(!m_scene->session.screenshot(QStringLiteral("virtualbox-ssh-stop")).isEmpty());
    QTRY_VERIFY2_WITH_TIMEOUT((stopDialog() && keyTo(*dialog, { QStringLiteral("Return") }),
                                  !m_vbox->isRunning(far.uuid)),
        qPrintable(windowTitles()), RealVBox::timeoutMs);
    QTRY_VERIFY_WITH_TIMEOUT(!stopDialog(), OstrelApp::timeoutMs);
    // A host's machines show running or stopped: what VirtualBox lists. A
    // saved one shows stopped (a host's machine files are not read).
    QTRY_VERIFY_WITH_TIMEOUT(RealVBox::windowProcesses(far.uuid).isEmpty(), RealVBox::timeoutMs);
    QTRY_VERIFY2_WITH_TIMEOUT(
        (shown = shownMachines(true, hostId), farShown().state == QStringLiteral("VMShut")),
        qPrintable(m_vbox->state(far.uuid) + QStringLiteral(": ") + describe(shown)),
        RealVBox::timeoutMs);
    QVERIFY(ostrel()->state() == QProcess::Running);
}

QTEST_GUILESS_MAIN(RealMachines)
#include "tst_RealMachines.moc"
