#pragma once

#include "FakePrompts.h"
#include "SimControl.h"
#include "VBoxFixture.h"
#include "VMAppController.h"
#include "core/QProcessLauncher.h"
#include "core/SettingsKeys.h"
#include "core/SettingsStore.h"
#include "core/UserPrompts.h"
#include "core/VBoxManageRunner.h"
#include "platform/HostConventions.h"

#include <QCoreApplication>
#include <QList>
#include <QTest>
#include <QThread>
#include <QUrl>
#include <functional>
#include <memory>
#include <utility>

// A whole application controller against the VirtualBox simulator, in a
// throw-away home, for the UI tests and the benchmarks alike. Build the
// VirtualBox files and the store first, then call start().
struct ControllerHarness
{
    VBoxFixture fixture;
    SimControl sim { fixture.simStateDir() };
    std::unique_ptr<SettingsStore> store = SettingsStore::openDefault();
    FakePrompts prompts;
    QProcessLauncher launcher;
    std::unique_ptr<VBoxManageRunner> runner;
    std::unique_ptr<VMAppController> controller;

    QString imageFolder = QStringLiteral(":/images");
    bool alternateHeld = false;
    int alternateReads = 0;
    // A StatusNotifier host draws the menu: clicks carry no modifier.
    bool hostDrawsMenu = false;
    int answerBoundMs = 10 * 1000;
    QList<qint64> activated;
    int launches = 0;
    // Short, so that a test waits little for the check of a resumed guest.
    int guestReactionMs = 300;
    int terminations = 0;
    int quits = 0;
    int rebuilds = 0;
    int memoryReleases = 0;
    QStringList openedPages; // in the browser
    // How ssh reaches the hosts of the "Hosts" option (an SshdFixture's
    // client configuration); remote desktops opened.
    SshCommand::Connection sshConnection;
    QList<QUrl> openedUrls;

    ControllerHarness() { store->setString(SettingsKeys::AppLocation, SimControl::simDir()); }
    // Background runs use the simulator and the prompts: let them end first.
    ~ControllerHarness()
    {
        if (controller && !settle())
            qWarning("Background work still ran at the end");
    }

    // Waits until the controller's background work has ended and its
    // results are applied.
    [[nodiscard]] bool settle(int timeoutMs = 20000)
    {
        return QTest::qWaitFor([this] { return !controller->isBusy(); }, timeoutMs);
    }

    // Sets up the controller; with wait, also waits for the start-up's
    // running list, first rebuild and starts at launch.
    VMAppController &start(bool wait = true)
    {
        VBoxManageRunner::Config config = HostConventions::runnerConfig();
        // Never the real VirtualBox of the machine running the tests.
        config.fixedToolPath = fixture.home() + QStringLiteral("/no-such-VBoxManage");
        config.openUrl = [this](const QString &url) { openedPages << url; };
        runner = std::make_unique<VBoxManageRunner>(*store, prompts, launcher, config);
        VMAppController::Services services;
        services.store = store.get();
        services.runner = runner.get();
        services.prompts = &prompts;
        services.processLauncher = &launcher;
        services.processList = HostConventions::processList();
        services.installHint = config.installHint;
        services.settingsPath = fixture.settingsPath();
        services.imageFolder = imageFolder;
        services.osVersion = 0x1099;
        services.alternateClickHeld = [this] {
            ++alternateReads;
            return alternateHeld;
        };
        services.hostDrawsMenu = [this] { return hostDrawsMenu; };
        services.answerBoundMs = answerBoundMs;
        services.activateProcess = [this](qint64 pid) {
            activated.append(pid);
            return true;
        };
        services.launchVirtualBox = [this] { ++launches; };
        services.guestReactionMs = guestReactionMs;
        services.terminate = [this] { ++terminations; };
        services.abandonToolRuns = [this] { launcher.abandon(); };
        services.quitApplication = [this] { ++quits; };
        services.releaseFreedMemory = [this] { ++memoryReleases; };
        services.virtualBoxMissing = [this] { return runner->virtualBoxMissing(); };
        services.locateVirtualBox = [this] { return runner->locateOnRequest(); };
        services.sshConnection = sshConnection;
        services.openUrl = [this](const QUrl &url) { openedUrls.append(url); };
        controller = std::make_unique<VMAppController>(services);
        QObject::connect(controller.get(), &VMAppController::menuRebuilt, [this] { ++rebuilds; });
        controller->setup();
        if (wait && !settle())
            qWarning("The controller's start-up did not end in time");
        return *controller;
    }

    // The arguments of every tool call since the last clear.
    QList<QStringList> toolCalls() const
    {
        QList<QStringList> calls;
        const auto logged = sim.calls();
        for (const auto &call : logged)
            calls.append(call.args);
        return calls;
    }
};
