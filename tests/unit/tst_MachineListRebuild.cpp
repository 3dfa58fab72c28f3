/*
 * Runs the rebuild of the machine list against a real settings store and checks both what it
 * returns and what it leaves behind. A test fills a store with an order and options per machine,
 * passes in the registered machines, and compares the list to show, the order to save, the
 * machines started and the options afterwards. Tables cover the merging of stored and registered
 * machines, first for readable machines and then for ones whose file is missing. Tests that span
 * several rebuilds save the new order themselves in between. One test drives the remembering
 * variant and the plain one side by side over twin stores and demands equal outcomes.
 */
#include "MachineListRebuild.h"
#include "SettingsKeys.h"
#include "SettingsStore.h"
#include "VBoxFixture.h"

#include <QtTest>

// The tables hold lists of this type, and QTest::addColumn() takes only types that Qt's metatype
// system knows.
Q_DECLARE_METATYPE(RegisteredMachine)

namespace {
// The UUID follows from the name, so rec("A") has "uuid-A". Tables can then address options by
// UUID, and a renamed machine is written as another name with the old UUID.
MachineRecord rec(const QString &name)
{
    return MachineRecord(name, "uuid-" + name);
}
// Builds a stored record that carries a name alone, so the rebuild can match it to a machine only
// by that name.
MachineRecord legacy(const QString &name)
{
    return MachineRecord::nameOnly(name);
}
// Gives just the record and relies on the defaults of the other members; inaccessibleMachines()
// expects such a machine to come back as accessible.
RegisteredMachine ok(const MachineRecord &record)
{
    return RegisteredMachine { record };
}
// A machine whose file could not be read: the registry's UUID and the
// file's base name, which need not be the machine's name.
RegisteredMachine gone(const QString &name, const QString &fileName = QString())
{
    RegisteredMachine machine;
    // gone("B", "B-file") yields the name "B-file" with "uuid-B", so a test can tell a name taken
    // from the file from the stored one. Without fileName both names are equal.
    machine.record = MachineRecord(fileName.isEmpty() ? name : fileName, "uuid-" + name);
    machine.accessible = false;
    machine.reason = "Unable to find the file";
    return machine;
}
} // namespace

// The slots share no members. Each builds its own VBoxFixture before it opens a store, and that
// order must be kept in new tests so that the store is opened with the fixture in place.
class tst_MachineListRebuild : public QObject
{
    Q_OBJECT

private slots:
    // shown is what the menu lists and newOrder is what should be saved. In this table they differ
    // only in the row with a hidden machine.
    void order_data()
    {
        QTest::addColumn<MachineRecords>("registered");
        QTest::addColumn<MachineRecords>("stored");
        QTest::addColumn<QVariantMap>("options");
        QTest::addColumn<MachineRecords>("shown");
        QTest::addColumn<MachineRecords>("newOrder");

        const QVariantMap none;
        // Options are filed under the UUID, so this entry hides Beta whatever its name is.
        const QVariantMap betaHidden { { "uuid-Beta",
            QVariantMap { { "VMHideFromMenu", true } } } };
        // With nothing stored, no machine has a place yet, so all three count as new and keep the
        // order of the registry.
        QTest::newRow("empty store: registry order")
            << MachineRecords { rec("A"), rec("B"), rec("C") } << MachineRecords {} << none
            << MachineRecords { rec("A"), rec("B"), rec("C") }
            << MachineRecords { rec("A"), rec("B"), rec("C") };
        // The registry lists Alpha first, yet the stored Beta, Alpha wins. Gamma is in no stored
        // record and goes to the end.
        QTest::newRow("stored order kept, new appended")
            << MachineRecords { rec("Alpha"), rec("Beta"), rec("Gamma") }
            << MachineRecords { rec("Beta"), rec("Alpha") } << none
            << MachineRecords { rec("Beta"), rec("Alpha"), rec("Gamma") }
            << MachineRecords { rec("Beta"), rec("Alpha"), rec("Gamma") };
        // Hiding filters only shown. Beta stays between Alpha and Gamma in newOrder, so its place
        // is not lost while it is hidden.
        QTest::newRow("hidden left out of the menu, kept in the order")
            << MachineRecords { rec("Alpha"), rec("Beta"), rec("Gamma") }
            << MachineRecords { rec("Alpha"), rec("Beta") } << betaHidden
            << MachineRecords { rec("Alpha"), rec("Gamma") }
            << MachineRecords { rec("Alpha"), rec("Beta"), rec("Gamma") };
        QTest::newRow("unregistered machine dropped")
            << MachineRecords { rec("A"), rec("C") }
            << MachineRecords { rec("A"), rec("B"), rec("C") } << none
            << MachineRecords { rec("A"), rec("C") } << MachineRecords { rec("A"), rec("C") };
        // The match is by UUID and the registry's name replaces the stored one: "uuid-A" stays
        // first but now reads A2.
        QTest::newRow("renamed machine keeps its place")
            << MachineRecords { MachineRecord("A2", "uuid-A"), rec("B") }
            << MachineRecords { rec("A"), rec("B") } << none
            << MachineRecords { MachineRecord("A2", "uuid-A"), rec("B") }
            << MachineRecords { MachineRecord("A2", "uuid-A"), rec("B") };
        // Two kinds of match in one order: the stored name-only A is found by name, the stored B
        // by UUID although the registry calls it B2. The stored sequence C, A, B therefore becomes
        // C, A, B2.
        QTest::newRow("legacy record beside a rename")
            << MachineRecords { rec("A"), MachineRecord("B2", "uuid-B"), rec("C") }
            << MachineRecords { rec("C"), legacy("A"), rec("B") } << none
            << MachineRecords { rec("C"), rec("A"), MachineRecord("B2", "uuid-B") }
            << MachineRecords { rec("C"), rec("A"), MachineRecord("B2", "uuid-B") };
        // Two stored records could claim the one machine, the first by its present name and the
        // second by UUID. It must still come out as a single entry.
        QTest::newRow("rename to a legacy record's name: the UUID wins")
            << MachineRecords { MachineRecord("L", "uuid-A") }
            << MachineRecords { legacy("L"), rec("A") } << none
            << MachineRecords { MachineRecord("L", "uuid-A") }
            << MachineRecords { MachineRecord("L", "uuid-A") };
        // The full record takes index 1, where the name-only B stood. Had the match failed, B
        // would have been appended after A instead.
        QTest::newRow("legacy record replaced in place")
            << MachineRecords { rec("A"), rec("B"), rec("C") }
            << MachineRecords { rec("C"), legacy("B"), rec("A") } << none
            << MachineRecords { rec("C"), rec("B"), rec("A") }
            << MachineRecords { rec("C"), rec("B"), rec("A") };
        // Both machines are called X but only one name-only record is stored. It is used up by u1,
        // the first in the registry, and u2 is appended as a new machine.
        QTest::newRow("same name twice: the first takes the legacy place")
            << MachineRecords { MachineRecord("X", "u1"), MachineRecord("X", "u2"), rec("A") }
            << MachineRecords { rec("A"), legacy("X") } << none
            << MachineRecords { rec("A"), MachineRecord("X", "u1"), MachineRecord("X", "u2") }
            << MachineRecords { rec("A"), MachineRecord("X", "u1"), MachineRecord("X", "u2") };
        // No registered machine is called Gone, so the entry can't be given a UUID and leaves both
        // lists.
        QTest::newRow("legacy record with no machine is dropped")
            << MachineRecords { rec("A") } << MachineRecords { legacy("Gone"), rec("A") } << none
            << MachineRecords { rec("A") } << MachineRecords { rec("A") };
        // The stored A does not survive as a placeholder when the registry lists nothing.
        QTest::newRow("empty registry") << MachineRecords {} << MachineRecords { rec("A") } << none
                                        << MachineRecords {} << MachineRecords {};
        // B is stored at index 0 and again at 2. The first occurrence fixes its place and the
        // second adds nothing.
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
        // Rows without options leave the options key unwritten instead of storing an empty map.
        if (!options.isEmpty())
            store->setAllMachineOptions(options);
        // A null callback is allowed and means that no machine is to be started.
        const auto result = MachineListRebuild::run(*store, registered, nullptr);
        QCOMPARE(result.shown, shown);
        QCOMPARE(result.newOrder, newOrder);
    }

    void newMachinesGetFreshOptions()
    {
        VBoxFixture fixture;
        auto store = SettingsStore::openDefault();
        // Only Alpha is in the stored order. That is what makes Gamma a new machine, even though
        // options exist under its UUID.
        store->setMachineOrder({ rec("Alpha") });
        // Gamma's UUID had options before (say, under an older name): reset.
        store->setAllMachineOptions({ { "uuid-Alpha", QVariantMap { { "VMHeadless", true } } },
            { "uuid-Gamma",
                QVariantMap { { "VMHideFromMenu", true }, { "VMStartAtLaunch", true } } } });
        QStringList started;
        const auto result = MachineListRebuild::run(
            *store, { rec("Alpha"), rec("Gamma") }, [&](const QString &uuid) { started << uuid; });
        QCOMPARE(result.shown, MachineRecords({ rec("Alpha"), rec("Gamma") }));
        // The leftover VMStartAtLaunch of Gamma must not take effect: a machine that has just
        // appeared is not started.
        QVERIFY(started.isEmpty());
        // The whole map is compared, so both old flags have to be gone and the name is the only
        // entry left.
        QCOMPARE(
            store->machineOptions("uuid-Gamma"), QVariantMap({ { "VMMachineName", "Gamma" } }));
        // A known machine's options are not touched, not even to add the missing VMMachineName.
        QCOMPARE(store->machineOptions("uuid-Alpha"), QVariantMap({ { "VMHeadless", true } }));
    }

    // Options filed under a machine's name move to its UUID, gain VMMachineName on the way, and
    // the entry under the name is removed.
    void legacyOptionsMigrateToTheUuid()
    {
        VBoxFixture fixture;
        auto store = SettingsStore::openDefault();
        // Beta already has its UUID in the order, so the move must depend on the key of the
        // options entry and not on the stored record being name-only.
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
        // No registered machine is called Unrelated, so its entry is left alone and not cleaned
        // up.
        QVERIFY(all.contains("Unrelated"));
    }

    // When both "A" and "uuid-A" hold options, the two are not merged: VMHeadless does not turn up
    // under the UUID, and the entry under the name stays in the store.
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
        // B's flag is the integer 1, which has to count as true like A's. B is hidden as well,
        // which must not keep it from starting.
        store->setAllMachineOptions({ { "uuid-A", QVariantMap { { "VMStartAtLaunch", true } } },
            { "uuid-B", QVariantMap { { "VMStartAtLaunch", 1 }, { "VMHideFromMenu", true } } },
            { "uuid-C", QVariantMap { { "VMStartAtLaunch", false } } } });
        QStringList started;
        // The registry lists C, B, A, D while the stored order is A, B, C. The sequence in started
        // thus shows that starting follows the stored order.
        const auto result
            = MachineListRebuild::run(*store, { rec("C"), rec("B"), rec("A"), rec("D") },
                [&](const QString &uuid) { started << uuid; });
        QCOMPARE(started, QStringList({ "uuid-A", "uuid-B" }));
        // B is missing because it is hidden, not because it was started. D is new, so it is
        // appended.
        QCOMPARE(result.shown, MachineRecords({ rec("A"), rec("C"), rec("D") }));
    }

    // A machine whose file cannot be read keeps its stored record, place and
    // options, is written to the order, and is never started.
    void inaccessibleMachines_data()
    {
        QTest::addColumn<RegisteredMachines>("registered");
        QTest::addColumn<MachineRecords>("stored");
        QTest::addColumn<MachineRecords>("shown");
        QTest::addColumn<MachineRecords>("newOrder");
        // The UUIDs that must come back with accessible set to false; the two record lists can't
        // show this.
        QTest::addColumn<QStringList>("inaccessible");

        // The file's base name "B-file" must not replace the stored B. A new name counts as a
        // rename only when the machine could be read.
        QTest::newRow("middle of the order, under its stored name")
            << RegisteredMachines { ok(rec("A")), gone("B", "B-file"), ok(rec("C")) }
            << MachineRecords { rec("C"), rec("B"), rec("A") }
            << MachineRecords { rec("C"), rec("B"), rec("A") }
            << MachineRecords { rec("C"), rec("B"), rec("A") } << QStringList { "uuid-B" };
        // The options used by inaccessibleMachines() ask for "uuid-A" to start at launch, so this
        // row shows that a missing file prevents the start.
        QTest::newRow("first of the order")
            << RegisteredMachines { gone("A"), ok(rec("B")) }
            << MachineRecords { rec("A"), rec("B") } << MachineRecords { rec("A"), rec("B") }
            << MachineRecords { rec("A"), rec("B") } << QStringList { "uuid-A" };
        // No stored record can supply a name, so the one from the file is used. The registry lists
        // N first, but being new it still goes after A.
        QTest::newRow("never seen: the file's name, at the end")
            << RegisteredMachines { gone("N", "N-file"), ok(rec("A")) }
            << MachineRecords { rec("A") }
            << MachineRecords { rec("A"), MachineRecord("N-file", "uuid-N") }
            << MachineRecords { rec("A"), MachineRecord("N-file", "uuid-N") }
            << QStringList { "uuid-N" };
        // H is hidden by the options that inaccessibleMachines() stores for "uuid-H". A is
        // therefore shown alone, while newOrder keeps H at index 0.
        QTest::newRow("hidden and inaccessible stays in the order")
            << RegisteredMachines { ok(rec("A")), gone("H") }
            << MachineRecords { rec("H"), rec("A") } << MachineRecords { rec("A") }
            << MachineRecords { rec("H"), rec("A") } << QStringList { "uuid-H" };
    }

    void inaccessibleMachines()
    {
        QFETCH(RegisteredMachines, registered);
        QFETCH(MachineRecords, stored);
        QFETCH(MachineRecords, shown);
        QFETCH(MachineRecords, newOrder);
        QFETCH(QStringList, inaccessible);
        VBoxFixture fixture;
        auto store = SettingsStore::openDefault();
        store->setMachineOrder(stored);
        // One map serves all rows. A, B and H each ask to be started, so a start of an
        // inaccessible one would be noticed.
        const QVariantMap options { { "uuid-B",
                                        QVariantMap { { "VMHeadless", true },
                                            { "VMStartAtLaunch", true },
                                            { "VMMachineName", "B" } } },
            { "uuid-A", QVariantMap { { "VMStartAtLaunch", true } } },
            { "uuid-H", QVariantMap { { "VMHideFromMenu", true }, { "VMStartAtLaunch", true } } } };
        store->setAllMachineOptions(options);
        QStringList started;
        const auto result = MachineListRebuild::run(
            *store, registered, [&](const QString &uuid) { started << uuid; });
        QCOMPARE(result.shown, shown);
        QCOMPARE(result.newOrder, newOrder);
        // Walks newOrder and not shown, so that hidden machines are checked as well.
        for (const MachineRecord &record : newOrder) {
            QVERIFY(result.machines.contains(record.uuid()));
            // machines is keyed by UUID and must agree with the order on the name, for instance
            // "B" and not "B-file".
            QCOMPARE(result.machines.value(record.uuid()).record, record);
            QCOMPARE(result.machines.value(record.uuid()).accessible,
                !inaccessible.contains(record.uuid()));
            // Never started, options untouched.
            QVERIFY(!inaccessible.contains(record.uuid()) || !started.contains(record.uuid()));
            if (options.contains(record.uuid()))
                QCOMPARE(
                    store->machineOptions(record.uuid()), options.value(record.uuid()).toMap());
        }
        // The counterpart to the checks above, so that starting nothing at all can't pass: A must
        // be started in the three rows where it is readable, and must not be in "first of the
        // order".
        QCOMPARE(started.contains("uuid-A"),
            stored.contains(rec("A")) && !inaccessible.contains("uuid-A"));
    }

    // The same machine across three rebuilds: readable, file gone, back.
    void fileComingBackRestoresTheMachine()
    {
        VBoxFixture fixture;
        auto store = SettingsStore::openDefault();
        store->setMachineOrder({ rec("A"), rec("B"), rec("C") });
        // The entry already carries the current name, so no round has a reason to alter it and the
        // map can be compared as a whole each time.
        const QVariantMap bOptions { { "VMHeadless", true }, { "VMMachineName", "B" } };
        store->setAllMachineOptions({ { "uuid-B", bOptions } });
        const RegisteredMachines readable { ok(rec("A")), ok(rec("B")), ok(rec("C")) };
        const RegisteredMachines missing { ok(rec("A")), gone("B", "B.vbox"), ok(rec("C")) };
        for (const RegisteredMachines &registered : { readable, missing, readable }) {
            const auto result = MachineListRebuild::run(*store, registered, nullptr);
            QCOMPARE(result.newOrder, MachineRecords({ rec("A"), rec("B"), rec("C") }));
            // The stored order is checked before newOrder is saved, so the round without B's file
            // must not have dropped B from the store either.
            QCOMPARE(store->machineOrder(), MachineRecords({ rec("A"), rec("B"), rec("C") }));
            QCOMPARE(store->machineOptions("uuid-B"), bOptions);
            // Saving carries each outcome into the next round. Had B been dropped in the second
            // round, it would return in the third as a new machine: at the end, as A, C, B, and
            // with its options reset.
            store->setMachineOrder(result.newOrder);
        }
    }

    void renamedMachineKeepsItsOptions()
    {
        VBoxFixture fixture;
        auto store = SettingsStore::openDefault();
        store->setMachineOrder({ rec("A"), rec("B") });
        store->setAllMachineOptions({ { "uuid-A",
            QVariantMap { { "VMHeadless", true }, { "VMStartAtLaunch", true },
                { "VMHideFromMenu", true }, { "VMMachineName", "A" } } } });
        QStringList started;
        // The registry lists B first and gives "uuid-A" another name, so place, flags and name can
        // only be brought together through the UUID.
        const auto result = MachineListRebuild::run(*store,
            MachineRecords { rec("B"), MachineRecord("A renamed", "uuid-A") },
            [&](const QString &uuid) { started << uuid; });
        QCOMPARE(
            result.newOrder, MachineRecords({ MachineRecord("A renamed", "uuid-A"), rec("B") }));
        // The hide flag survives the rename, so only B is shown, yet the renamed machine is still
        // started.
        QCOMPARE(result.shown, MachineRecords({ rec("B") }));
        QCOMPARE(started, QStringList({ "uuid-A" }));
        // Only VMMachineName follows the rename; the three flags stay as they were.
        QCOMPARE(store->machineOptions("uuid-A"),
            QVariantMap({ { "VMHeadless", true }, { "VMStartAtLaunch", true },
                { "VMHideFromMenu", true }, { "VMMachineName", "A renamed" } }));
    }

    // rerun() answers from memory only while nothing it reads has changed:
    // after any change it gives what run() gives, and writes what it writes.
    void rerunFollowsEveryChange_data()
    {
        QTest::addColumn<QString>("change");
        // What remembered() must say after the rebuild that follows the change: true if it was
        // answered from memory, false if everything was worked out again.
        QTest::addColumn<bool>("remembered");
        QTest::newRow("nothing") << "nothing" << true;
        QTest::newRow("machine hidden") << "hide" << false;
        // Equal contents are not enough to answer from memory; a value that was written anew
        // counts as a change.
        QTest::newRow("same options written again") << "rewrite options" << false;
        QTest::newRow("order dragged") << "drag" << false;
        QTest::newRow("machine renamed") << "rename" << false;
        QTest::newRow("machine added: its options are written") << "add" << false;
        QTest::newRow("machine file gone") << "gone" << false;
        QTest::newRow("machine unregistered") << "unregister" << false;
        // This change also registers a machine D, so that the name-only record has something to
        // match.
        QTest::newRow("legacy record stored") << "legacy" << false;
        // Neither the store nor the machines change here. The start callback alone has to force a
        // full rebuild, because an answer from memory would start nothing.
        QTest::newRow("machines to start") << "start" << false;
        QTest::newRow("order lost") << "forget order" << false;
        QTest::newRow("stored record with more than a record") << "extra key" << false;
    }

    void rerunFollowsEveryChange()
    {
        QFETCH(QString, change);
        QFETCH(bool, remembered);
        VBoxFixture fixture;
        // The same history in two stores: one through rerun(), one through run().
        auto memory = SettingsStore::openJsonFile(fixture.home() + "/memory.json");
        auto plain = SettingsStore::openJsonFile(fixture.home() + "/plain.json");
        const QVariantMap options { { "uuid-B", QVariantMap { { "VMStartAtLaunch", true } } } };
        RegisteredMachines registered { ok(rec("A")), ok(rec("B")), ok(rec("C")) };
        // The remembered result belongs to this object, so the same one must live through the
        // whole test. run() is called without an object.
        MachineListRebuild rebuild;
        // These lists are not cleared between calls, so they gather the starts of the whole test.
        QStringList startedMemory, startedPlain;
        // Takes one step in both stores and compares the results, the starts and the stored
        // values. It sees registered by reference, so edits made to the list further down count
        // from the next call on.
        auto both = [&](bool start) {
            // Both callbacks need the type std::function, because a bare lambda and nullptr have
            // no common type for the conditional expressions below.
            const std::function<void(const QString &)> startMemory
                = [&](const QString &uuid) { startedMemory << uuid; };
            const std::function<void(const QString &)> startPlain
                = [&](const QString &uuid) { startedPlain << uuid; };
            const auto a = rebuild.rerun(*memory, registered, start ? startMemory : nullptr);
            const auto b
                = MachineListRebuild::run(*plain, registered, start ? startPlain : nullptr);
            QCOMPARE(a.shown, b.shown);
            QCOMPARE(a.newOrder, b.newOrder);
            QCOMPARE(a.machines, b.machines);
            QCOMPARE(a.orderChanged, b.orderChanged);
            // Unchanged means the store holds exactly that order already.
            if (!a.orderChanged)
                QCOMPARE(
                    memory->value(SettingsKeys::Machines), QVariant(recordsToVariant(a.newOrder)));
            QCOMPARE(startedMemory, startedPlain);
            // As the controller does.
            for (SettingsStore *store : { memory.get(), plain.get() }) {
                // One decision can serve both stores, since the two orderChanged values were
                // compared above. Saving only on a change leaves an unchanged stored value alone,
                // which lets the next rerun() answer from memory.
                if (a.orderChanged)
                    store->setMachineOrder(a.newOrder);
            }
            QCOMPARE(memory->value(SettingsKeys::Machines), plain->value(SettingsKeys::Machines));
            QCOMPARE(memory->value(SettingsKeys::MachineOptions),
                plain->value(SettingsKeys::MachineOptions));
        };
        // Both stores start with every registered machine in the order, so none counts as new and
        // the first rebuild has no options to create.
        for (SettingsStore *store : { memory.get(), plain.get() }) {
            store->setMachineOrder(recordsOf(registered));
            store->setAllMachineOptions(options);
        }
        // The first call has nothing to fall back on and must do the full work.
        both(false);
        QVERIFY(!rebuild.remembered());
        both(false);
        // Neither the store nor the machines changed between the two calls, so the second one must
        // come from memory.
        QVERIFY(rebuild.remembered());

        // Changes to the stored data are made in both stores alike. Changes to the registered
        // machines follow after the loop and reach both sides through the one list.
        for (SettingsStore *store : { memory.get(), plain.get() }) {
            if (change == "hide")
                store->setMachineOption("uuid-A", SettingsKeys::HideFromMenu, true);
            else if (change == "rewrite options") {
                // Equal, but a new value.
                QVariantMap copy = store->allMachineOptions();
                // Adding and removing a key detaches the implicitly shared map, so the store
                // receives the same contents in separate data.
                copy.insert("x", true);
                copy.remove("x");
                store->setAllMachineOptions(copy);
            } else if (change == "drag")
                store->setMachineOrder({ rec("C"), rec("A"), rec("B") });
            else if (change == "legacy")
                store->setMachineOrder({ rec("A"), legacy("D"), rec("B"), rec("C") });
            else if (change == "forget order")
                store->remove(SettingsKeys::Machines);
            else if (change == "extra key") {
                // Goes around setMachineOrder() to plant a field beyond those of a record.
                // orderChanged must then be true, since otherwise both() would compare a stored
                // value holding Note with one built from plain records.
                QVariantList order = recordsToVariant(store->machineOrder());
                QVariantMap first = order.at(0).toMap();
                first.insert("Note", "x");
                order[0] = first;
                store->setValue(SettingsKeys::Machines, order);
            }
        }
        // In the "legacy" case both sides change: the store has gained a name-only D between A and
        // B, and here the machine with "uuid-D" is registered to match it.
        if (change == "rename")
            registered[1] = ok(MachineRecord("B2", "uuid-B"));
        else if (change == "add")
            registered.append(ok(rec("D")));
        else if (change == "gone")
            registered[0] = gone("A", "A-file");
        else if (change == "unregister")
            registered.removeLast();
        else if (change == "legacy")
            registered.append(ok(rec("D")));
        // This is the only call that may pass callbacks, and it does so in the "start" case alone.
        // B is the one machine with the start flag, so it is the only start expected.
        both(change == "start");
        QCOMPARE(rebuild.remembered(), remembered);
        if (change == "start")
            QCOMPARE(startedMemory, QStringList({ "uuid-B" }));
        // Settled again (a new machine's options and the order stored).
        both(false);
        // The call before this one may still have been a full rebuild because the previous step
        // wrote to the store. Only this one is certain to find nothing changed.
        both(false);
        QVERIFY(rebuild.remembered());
    }

    void wrongTypesInTheStoreDoNotCrash()
    {
        VBoxFixture fixture;
        auto store = SettingsStore::openDefault();
        // Of these entries only the last is a record. The number and the string have to be
        // skipped, which leaves A as the stored order, so B is appended although the registry
        // lists it first.
        store->setValue(SettingsKeys::Machines, QVariantList { 42, "x", rec("A").toVariant() });
        // A string where a map belongs must read as no options at all and must not block writing:
        // the entry for the new machine B replaces it.
        store->setValue(SettingsKeys::MachineOptions, QStringLiteral("nonsense"));
        const auto result = MachineListRebuild::run(*store, { rec("B"), rec("A") }, nullptr);
        QCOMPARE(result.newOrder, MachineRecords({ rec("A"), rec("B") }));
        QCOMPARE(store->machineOptions("uuid-B"), QVariantMap({ { "VMMachineName", "B" } }));
    }
};

// A QCoreApplication without a GUI is enough here. The .moc file must be included below because
// the Q_OBJECT class is declared in a source file.
QTEST_GUILESS_MAIN(tst_MachineListRebuild)
#include "tst_MachineListRebuild.moc"
