#pragma once

#include "FakePrompts.h"
#include "SimControl.h"
#include "VBoxFixture.h"
#include "VMAppController.h"
#include "core/QProcessLauncher.h"
#include "core/SettingsKeys.h"
#include "core/SettingsStore.h"
#include "core/VBoxManageRunner.h"
#include "platform/HostConventions.h"

#include <QTest>
#include <memory>

// The whole application controller against the VirtualBox simulator, in a
// throw-away home, as the benchmarks measure it. The benchmarks' own copy:
// they build without the UI tests. Build the VirtualBox files and the store
// first, then call start().
struct BenchHarness
{
    VBoxFixture fixture;
    SimControl sim { fixture.simStateDir() };
    std::unique_ptr<SettingsStore> store = SettingsStore::openDefault();
    FakePrompts prompts;
    QProcessLauncher launcher;
    std::unique_ptr<VBoxManageRunner> runner;
    std::unique_ptr<VMAppController> controller;
    int rebuilds = 0;

    BenchHarness() { store->setString(SettingsKeys::AppLocation, SimControl::simDir()); }
    // Background runs use the simulator and the prompts: let them end first.
    ~BenchHarness()
    {
        if (controller && !settle())
            qWarning("Background work still ran at the end of the benchmark");
    }

    [[nodiscard]] bool settle(int timeoutMs = 20000)
    {
        return QTest::qWaitFor([this] { return !controller->isBusy(); }, timeoutMs);
    }

    // Sets up the controller; with wait, also waits for its start-up work.
    VMAppController &start(bool wait = true)
    {
        VBoxManageRunner::Config config = HostConventions::runnerConfig();
        // Never the real VirtualBox of the machine running the benchmarks.
        config.fixedToolPath = fixture.home() + QStringLiteral("/no-such-VBoxManage");
        runner = std::make_unique<VBoxManageRunner>(*store, prompts, launcher, config);
        VMAppController::Services services;
        services.store = store.get();
        services.runner = runner.get();
        services.prompts = &prompts;
        services.processLauncher = &launcher;
        services.processList = HostConventions::processList();
        services.installHint = config.installHint;
        services.settingsPath = fixture.settingsPath();
        services.imageFolder = QStringLiteral(":/images");
        services.osVersion = 0x1099;
        services.alternateClickHeld = [] { return false; };
        services.activateProcess = [](qint64) { return true; };
        services.launchVirtualBox = [] {};
        services.hideApplication = [] {};
        services.terminate = [] {};
        services.abandonToolRuns = [this] { launcher.abandon(); };
        services.quitApplication = [] {};
        controller = std::make_unique<VMAppController>(services);
        QObject::connect(controller.get(), &VMAppController::menuRebuilt, [this] { ++rebuilds; });
        controller->setup();
        if (wait && !settle())
            qWarning("The controller's start-up did not end in time");
        return *controller;
    }
};
