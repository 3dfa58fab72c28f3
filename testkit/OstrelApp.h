#pragma once

#include "SimControl.h"
#include "VBoxFixture.h"
#include "X11Session.h"

#include <QJsonArray>
#include <QJsonObject>
#include <optional>

// Ostrel as installed from this build, run on a test's private X server
// against the VirtualBox simulator, in the test's temporary home.
class OstrelApp
{
public:
    static constexpr int timeoutMs = 15000;

    OstrelApp(X11Session &session, const VBoxFixture &fixture, const SimControl &sim);

    // Installs the build into a temporary prefix, once per test process.
    static QString installedProgram(QString *error = nullptr);
    // For initTestCase: skips the whole test where a real VirtualBox is
    // installed, fails it when the build cannot be installed.
    static void prepareTestCase();

    // Starts Ostrel and waits until its icon sits in the tray.
    bool start(QString *error = nullptr);
    bool start(const QProcessEnvironment &environment, QString *error = nullptr);
    // What start() runs Ostrel with: this display, the temporary home (its
    // own runtime folder too, for the instance lock) and the simulator.
    QProcessEnvironment environment() const;
    QProcess *process() const { return m_process; }

    // Writes ostrel.json; VMAppLocation points at the simulator.
    static void writeSettings(const VBoxFixture &fixture, QJsonObject settings);
    static QJsonObject readSettings(const VBoxFixture &fixture);
    static QJsonArray records(const QList<VBoxFixture::Machine> &machines);

    std::optional<X11Session::Window> trayIcon() const;
    // Clicks the tray icon and waits for the menu; nullopt if none opens.
    std::optional<X11Session::Window> openMenu(
        int button = 1, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
    bool waitMenuClosed();
    // Waits until the program's folder watch covers each machine's folder,
    // as /proc shows its inotify watches. It watches them as the first read
    // of the machines is applied, so a click after this finds their entries
    // (the icon docks before the read lands).
    bool waitMachinesRead(const QList<VBoxFixture::Machine> &machines, const VBoxFixture &fixture);
    // Where to click the menu's first entry: entries are laid out top down.
    static QPoint firstEntry(const X11Session::Window &menu);

private:
    X11Session &m_session;
    const VBoxFixture &m_fixture;
    const SimControl &m_sim;
    QProcess *m_process = nullptr;
};

// What one end-to-end test runs in: a temporary home, the simulator, a
// private X server and Ostrel, ended in the reverse order.
struct E2eScene
{
    VBoxFixture fixture;
    SimControl sim { fixture.simStateDir() };
    X11Session session;
    OstrelApp app { session, fixture, sim };
};
