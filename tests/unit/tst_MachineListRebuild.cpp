#include "MachineListRebuild.h"
#include "SettingsKeys.h"
#include "SettingsStore.h"
#include "VBoxFixture.h"

#include <QtTest>

namespace {
MachineRecord rec(const QString &name)
{
    return MachineRecord(name, "uuid-" + name);
}
MachineRecord legacy(const QString &name)
{
    return MachineRecord::nameOnly(name);
}
} // namespace

class tst_MachineListRebuild : public QObject
{
    Q_OBJECT

private slots:
    void order_data()
    {
        QTest::addColumn<MachineRecords>("registered");
        QTest::addColumn<MachineRecords>("stored");
        QTest::addColumn<QVariantMap>("options");
        QTest::addColumn<MachineRecords>("shown");
        QTest::addColumn<MachineRecords>("newOrder");

        const QVariantMap none;
        const QVariantMap betaHidden { { "uuid-Beta",
            QVariantMap { { "VMHideFromMenu", true } } } };
        QTest::newRow("empty store: registry order")
            << MachineRecords { rec("A"), rec("B"), rec("C") } << MachineRecords {} << none
            << MachineRecords { rec("A"), rec("B"), rec("C") }
            << MachineRecords { rec("A"), rec("B"), rec("C") };
        QTest::newRow("stored order kept, new appended")
            << MachineRecords { rec("Alpha"), rec("Beta"), rec("Gamma") }
            << MachineRecords { rec("Beta"), rec("Alpha") } << none
            << MachineRecords { rec("Beta"), rec("Alpha"), rec("Gamma") }
            << MachineRecords { rec("Beta"), rec("Alpha"), rec("Gamma") };
        QTest::newRow("hidden left out of the menu, kept in the order")
            << MachineRecords { rec("Alpha"), rec("Beta"), rec("Gamma") }
            << MachineRecords { rec("Alpha"), rec("Beta") } << betaHidden
            << MachineRecords { rec("Alpha"), rec("Gamma") }
            << MachineRecords { rec("Alpha"), rec("Beta"), rec("Gamma") };
        QTest::newRow("unregistered machine dropped")
            << MachineRecords { rec("A"), rec("C") }
            << MachineRecords { rec("A"), rec("B"), rec("C") } << none
            << MachineRecords { rec("A"), rec("C") } << MachineRecords { rec("A"), rec("C") };
        QTest::newRow("renamed machine moves to the end")
            << MachineRecords { MachineRecord("A2", "uuid-A"), rec("B") }
            << MachineRecords { rec("A"), rec("B") } << none
            << MachineRecords { rec("B"), MachineRecord("A2", "uuid-A") }
            << MachineRecords { rec("B"), MachineRecord("A2", "uuid-A") };
        QTest::newRow("legacy record replaced in place")
            << MachineRecords { rec("A"), rec("B"), rec("C") }
            << MachineRecords { rec("C"), legacy("B"), rec("A") } << none
            << MachineRecords { rec("C"), rec("B"), rec("A") }
            << MachineRecords { rec("C"), rec("B"), rec("A") };
        QTest::newRow("same name twice: the first takes the legacy place")
            << MachineRecords { MachineRecord("X", "u1"), MachineRecord("X", "u2"), rec("A") }
            << MachineRecords { rec("A"), legacy("X") } << none
            << MachineRecords { rec("A"), MachineRecord("X", "u1"), MachineRecord("X", "u2") }
            << MachineRecords { rec("A"), MachineRecord("X", "u1"), MachineRecord("X", "u2") };
        QTest::newRow("legacy record with no machine is dropped")
            << MachineRecords { rec("A") } << MachineRecords { legacy("Gone"), rec("A") } << none
            << MachineRecords { rec("A") } << MachineRecords { rec("A") };
        QTest::newRow("empty registry") << MachineRecords {} << MachineRecords { rec("A") } << none
                                        << MachineRecords {} << MachineRecords {};
        QTest::newRow("record stored twice is listed once")
            << MachineRecords { rec("A"), rec("B") }
            << MachineRecords { rec("B"), rec("A"), rec("B") } << none
            << MachineRecords { rec("B"), rec("A") } << MachineRecords { rec("B"), rec("A") };
    }

    void order()
    {
        QFETCH(MachineRecords, registered);
        QFETCH(MachineRecords, stored);
        QFETCH(QVariantMap, options);
        QFETCH(MachineRecords, shown);
        QFETCH(MachineRecords, newOrder);
        VBoxFixture fixture;
        auto store = SettingsStore::openDefault();
        store->setMachineOrder(stored);
        if (!options.isEmpty())
            store->setAllMachineOptions(options);
        const auto result = MachineListRebuild::run(*store, registered, nullptr);
        QCOMPARE(result.shown, shown);
        QCOMPARE(result.newOrder, newOrder);
    }

    void newMachinesGetFreshOptions()
    {
        VBoxFixture fixture;
        auto store = SettingsStore::openDefault();
        store->setMachineOrder({ rec("Alpha") });
        // Gamma's UUID had options before (say, under an older name): reset.
        store->setAllMachineOptions({ { "uuid-Alpha", QVariantMap { { "VMHeadless", true } } },
            { "uuid-Gamma",
                QVariantMap { { "VMHideFromMenu", true }, { "VMStartAtLaunch", true } } } });
        QStringList started;
        const auto result = MachineListRebuild::run(
            *store, { rec("Alpha"), rec("Gamma") }, [&](const QString &uuid) { started << uuid; });
        QCOMPARE(result.shown, MachineRecords({ rec("Alpha"), rec("Gamma") }));
        QVERIFY(started.isEmpty());
        QCOMPARE(
            store->machineOptions("uuid-Gamma"), QVariantMap({ { "VMMachineName", "Gamma" } }));
        QCOMPARE(store->machineOptions("uuid-Alpha"), QVariantMap({ { "VMHeadless", true } }));
    }

    void legacyOptionsMigrateToTheUuid()
    {
        VBoxFixture fixture;
        auto store = SettingsStore::openDefault();
        store->setMachineOrder({ legacy("Alpha"), rec("Beta") });
        store->setAllMachineOptions({ { "Alpha", QVariantMap { { "VMHeadless", true } } },
            { "Beta", QVariantMap { { "VMStartAtLaunch", true } } },
            { "Unrelated", QVariantMap { { "VMHeadless", true } } } });
        const auto result = MachineListRebuild::run(*store, { rec("Alpha"), rec("Beta") }, nullptr);
        QCOMPARE(result.newOrder, MachineRecords({ rec("Alpha"), rec("Beta") }));
        const QVariantMap all = store->allMachineOptions();
        QCOMPARE(all.value("uuid-Alpha").toMap(),
            QVariantMap({ { "VMHeadless", true }, { "VMMachineName", "Alpha" } }));
        QCOMPARE(all.value("uuid-Beta").toMap(),
            QVariantMap({ { "VMStartAtLaunch", true }, { "VMMachineName", "Beta" } }));
        QVERIFY(!all.contains("Alpha"));
        QVERIFY(!all.contains("Beta"));
        QVERIFY(all.contains("Unrelated"));
    }

    void uuidOptionsWinOverNameOptions()
    {
        VBoxFixture fixture;
        auto store = SettingsStore::openDefault();
        store->setMachineOrder({ rec("A") });
        store->setAllMachineOptions({ { "A", QVariantMap { { "VMHeadless", true } } },
            { "uuid-A", QVariantMap { { "VMRemoteDesktop", true } } } });
        MachineListRebuild::run(*store, { rec("A") }, nullptr);
        QCOMPARE(store->machineOptions("uuid-A"), QVariantMap({ { "VMRemoteDesktop", true } }));
        QVERIFY(store->allMachineOptions().contains("A"));
    }

    void startAtLaunchStartsKnownMachinesHiddenOnesToo()
    {
        VBoxFixture fixture;
        auto store = SettingsStore::openDefault();
        store->setMachineOrder({ rec("A"), rec("B"), rec("C") });
        store->setAllMachineOptions({ { "uuid-A", QVariantMap { { "VMStartAtLaunch", true } } },
            { "uuid-B", QVariantMap { { "VMStartAtLaunch", 1 }, { "VMHideFromMenu", true } } },
            { "uuid-C", QVariantMap { { "VMStartAtLaunch", false } } } });
        QStringList started;
        const auto result
            = MachineListRebuild::run(*store, { rec("C"), rec("B"), rec("A"), rec("D") },
                [&](const QString &uuid) { started << uuid; });
        QCOMPARE(started, QStringList({ "uuid-A", "uuid-B" }));
        QCOMPARE(result.shown, MachineRecords({ rec("A"), rec("C"), rec("D") }));
    }

    void wrongTypesInTheStoreDoNotCrash()
    {
        VBoxFixture fixture;
        auto store = SettingsStore::openDefault();
        store->setValue(SettingsKeys::Machines, QVariantList { 42, "x", rec("A").toVariant() });
        store->setValue(SettingsKeys::MachineOptions, QStringLiteral("nonsense"));
        const auto result = MachineListRebuild::run(*store, { rec("B"), rec("A") }, nullptr);
        QCOMPARE(result.newOrder, MachineRecords({ rec("A"), rec("B") }));
        QCOMPARE(store->machineOptions("uuid-B"), QVariantMap({ { "VMMachineName", "B" } }));
    }
};

QTEST_GUILESS_MAIN(tst_MachineListRebuild)
#include "tst_MachineListRebuild.moc"
