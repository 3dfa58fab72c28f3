/*
 * Checks how one yes/no option is read and changed across a selection of machines, using a JSON
 * store in a temporary directory of its own. A table row gives the store's content as JSON. The
 * test writes it, compares the combined state of the selection, changes the setting, and then
 * compares the options and the state again. The change reports back through a callback after each
 * machine, and a second test writes to the store from there to show that such writes survive.
 */
#include "core/MachineOptionToggles.h"
#include "core/SettingsKeys.h"
#include "core/SettingsStore.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

using CheckState = MachineOptionToggles::CheckState;
Q_DECLARE_METATYPE(MachineOptionToggles::CheckState)

namespace {
// Machines "a", "b", "c" with the UUIDs "A", "B", "C".
MachineRecords machines(const QString &uuids)
{
    // An empty string gives an empty list, which the table uses for "nothing selected".
    MachineRecords result;
    for (QChar uuid : uuids)
        result.append(MachineRecord(QString(uuid).toLower(), QString(uuid)));
    return result;
}

QVariantMap json(const char *text)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text, &error);
    // A typing mistake in the table would otherwise become an empty map and could pass for a real
    // row, so it ends the run at once.
    if (error.error != QJsonParseError::NoError)
        qFatal("bad JSON in the test table: %s", text);
    return document.object().toVariantMap();
}

// Comparing text leaves out the variant type of a number: 2 held as an integer or as a double
// gives the same output. QJsonObject sorts its keys, so the order of insertion doesn't matter
// either.
QByteArray asJson(const QVariantMap &map)
{
    return QJsonDocument(QJsonObject::fromVariantMap(map)).toJson(QJsonDocument::Compact);
}
} // namespace

class tst_MachineOptionToggles : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void toggles_data();
    void toggles();
    void writesBetweenMachinesAreKept();

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<SettingsStore> m_store;
};

// Runs before each table row, so no row sees what an earlier one has stored.
void tst_MachineOptionToggles::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_store = SettingsStore::openJsonFile(m_dir->filePath("ostrel.json"));
}

void tst_MachineOptionToggles::cleanup()
{
    // The store has to go first, because its file lies in the directory that the next line
    // deletes.
    m_store.reset();
    m_dir.reset();
}

// The rule behind the rows: a selection that is all on is turned off, and one that is off or mixed
// is turned on as a whole. Mixed is therefore never a state after the change.
void tst_MachineOptionToggles::toggles_data()
{
    QTest::addColumn<QVariantMap>("before"); // the whole store
    QTest::addColumn<QString>("selected");
    QTest::addColumn<QString>("key");
    QTest::addColumn<CheckState>("stateBefore");
    QTest::addColumn<QVariantMap>("optionsAfter"); // "Machine Options" afterwards
    QTest::addColumn<CheckState>("stateAfter");

    const QString headless = SettingsKeys::Headless;
    QTest::newRow("one, missing: on") << json("{}") << "A" << headless << CheckState::Off
                                      << json(R"({"A":{"VMHeadless":true}})") << CheckState::On;
    QTest::newRow("one, on: off, other entries stay")
        << json(R"({"Machine Options":{"A":{"VMHeadless":true,"VMMachineName":"a",
                    "VMShutdownOption":2},"B":{"VMHeadless":true}}})")
        << "A" << headless << CheckState::On
        << json(R"({"A":{"VMHeadless":false,"VMMachineName":"a","VMShutdownOption":2},
                    "B":{"VMHeadless":true}})")
        << CheckState::Off;
    // A stored 1 reads as on, just like true, and the change writes a real boolean in its place.
    QTest::newRow("one, integer 1: off")
        << json(R"({"Machine Options":{"A":{"VMHeadless":1}}})") << "A" << headless
        << CheckState::On << json(R"({"A":{"VMHeadless":false}})") << CheckState::Off;
    QTest::newRow("one, entry missing, others stay")
        << json(R"({"Machine Options":{"B":{"VMHeadless":true}}})") << "A" << headless
        << CheckState::Off << json(R"({"A":{"VMHeadless":true},"B":{"VMHeadless":true}})")
        << CheckState::On;
    QTest::newRow("two mixed: both on")
        << json(
               R"({"Machine Options":{"A":{"VMStartAtLaunch":true},"B":{"VMStartAtLaunch":false}}})")
        << "AB" << QString(SettingsKeys::StartAtLaunch) << CheckState::Mixed
        << json(R"({"A":{"VMStartAtLaunch":true},"B":{"VMStartAtLaunch":true}})") << CheckState::On;
    QTest::newRow("two on: both off")
        << json(
               R"({"Machine Options":{"A":{"VMStartAtLaunch":true},"B":{"VMStartAtLaunch":true}}})")
        << "AB" << QString(SettingsKeys::StartAtLaunch) << CheckState::On
        << json(R"({"A":{"VMStartAtLaunch":false},"B":{"VMStartAtLaunch":false}})")
        << CheckState::Off;
    // B has no entry at all and still counts as off. The two machines agree, so the state is Off
    // and not Mixed.
    QTest::newRow("two off (hide): both on")
        << json(R"({"Machine Options":{"A":{"VMHideFromMenu":false}}})") << "AB"
        << QString(SettingsKeys::HideFromMenu) << CheckState::Off
        << json(R"({"A":{"VMHideFromMenu":true},"B":{"VMHideFromMenu":true}})") << CheckState::On;
    // A and C are already on and must stay on. Flipping each machine by itself would give off, on,
    // off.
    QTest::newRow("three on, off, on: mixed, all on")
        << json(R"({"Machine Options":{"A":{"VMRemoteDesktop":true},"B":{"VMRemoteDesktop":false},
                    "C":{"VMRemoteDesktop":true}}})")
        << "ABC" << QString(SettingsKeys::RemoteDesktop) << CheckState::Mixed
        << json(R"({"A":{"VMRemoteDesktop":true},"B":{"VMRemoteDesktop":true},
                    "C":{"VMRemoteDesktop":true}})")
        << CheckState::On;
    // The wrong type reads as no options, and the write puts a map where the string was.
    QTest::newRow("Machine Options a string: off, replaced")
        << json(R"({"Machine Options":"oops"})") << "A" << headless << CheckState::Off
        << json(R"({"A":{"VMHeadless":true}})") << CheckState::On;
    QTest::newRow("machine entry a string counts as off")
        << json(R"({"Machine Options":{"A":"oops","B":{"VMHeadless":true}}})") << "AB" << headless
        << CheckState::Mixed << json(R"({"A":{"VMHeadless":true},"B":{"VMHeadless":true}})")
        << CheckState::On;
    // The text "yes" is not taken as true while B's 1 is, hence Mixed. Both end up as booleans.
    QTest::newRow("string value counts as off")
        << json(R"({"Machine Options":{"A":{"VMHeadless":"yes"},"B":{"VMHeadless":1}}})") << "AB"
        << headless << CheckState::Mixed
        << json(R"({"A":{"VMHeadless":true},"B":{"VMHeadless":true}})") << CheckState::On;
    // An empty selection must read as Off although no machine in it is off. Nothing is written,
    // and toggles() expects the callback not to run.
    QTest::newRow("none selected: nothing")
        << json(R"({"Machine Options":{"A":{"VMHeadless":true}}})") << "" << headless
        << CheckState::Off << json(R"({"A":{"VMHeadless":true}})") << CheckState::Off;
}

void tst_MachineOptionToggles::toggles()
{
    QFETCH(QVariantMap, before);
    QFETCH(QString, selected);
    QFETCH(QString, key);
    QFETCH(CheckState, stateBefore);
    QFETCH(QVariantMap, optionsAfter);
    QFETCH(CheckState, stateAfter);

    // The keys of before are top-level keys of the store. Writing each value as it is lets a row
    // plant a wrong type under "Machine Options".
    for (auto it = before.cbegin(); it != before.cend(); ++it)
        m_store->setValue(it.key(), it.value());
    const MachineRecords records = machines(selected);

    QCOMPARE(MachineOptionToggles::checkState(*m_store, records, key), stateBefore);

    // Each machine is written before the caller's reload and rebuild.
    const bool newValue = stateAfter == CheckState::On;
    // Counts the callbacks and is also the index of the machine just written, since the machines
    // must be handled in the order of the selection.
    int calls = 0;
    MachineOptionToggles::changeSetting(*m_store, records, key, [&] {
        QVERIFY(calls < records.size());
        // The new value must already be stored when the callback runs. It is the same for each
        // machine, because it is decided once for the selection and not toggled machine by
        // machine.
        QCOMPARE(m_store->machineBool(records.at(calls).uuid(), key), newValue);
        ++calls;
    });
    QCOMPARE(calls, records.size());
    QCOMPARE(asJson(m_store->allMachineOptions()), asJson(optionsAfter));
    QCOMPARE(MachineOptionToggles::checkState(*m_store, records, key), stateAfter);
}

void tst_MachineOptionToggles::writesBetweenMachinesAreKept()
{
    // The rebuild after each machine writes options of its own; the next
    // machine's write must start from them, not from a stale copy.
    const MachineRecords records = machines("AB");
    int calls = 0;
    MachineOptionToggles::changeSetting(*m_store, records, SettingsKeys::HideFromMenu, [&] {
        // Adds a second key to the machine just written. If the write for B used a map read before
        // the loop, A's VMMachineName would be missing at the end.
        m_store->setMachineOption(
            records.at(calls).uuid(), SettingsKeys::MachineName, records.at(calls).name());
        ++calls;
    });
    QCOMPARE(asJson(m_store->allMachineOptions()),
        asJson(json(R"({"A":{"VMHideFromMenu":true,"VMMachineName":"a"},
                             "B":{"VMHideFromMenu":true,"VMMachineName":"b"}})")));
}

QTEST_APPLESS_MAIN(tst_MachineOptionToggles)
#include "tst_MachineOptionToggles.moc"
