#include "JsonSettingsFormat.h"
#include "SettingsKeys.h"
#include "SettingsStore.h"
#include "VBoxFixture.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>
#include <sys/stat.h>

class tst_SettingsStore : public QObject
{
    Q_OBJECT

private:
    static QJsonObject readJson(const QString &path)
    {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QJsonDocument::fromJson(file.readAll()).object();
    }

private slots:
    void defaultPathFollowsXdgConfigHome()
    {
        VBoxFixture fixture;
        QCOMPARE(SettingsStore::defaultJsonPath(), fixture.ostrelSettingsPath());
    }

    void typesSurviveAWriteAndAFreshRead()
    {
        VBoxFixture fixture;
        {
            auto store = SettingsStore::openDefault();
            store->setBool(SettingsKeys::ShowStopDialog, true);
            store->setInt(SettingsKeys::LastTab, 2);
            store->setString(SettingsKeys::AppLocation, QStringLiteral("/opt/VirtualBox"));
            store->setMachineOrder(
                { MachineRecord("A & <b>", "u1"), MachineRecord::nameOnly("B") });
            store->setMachineOption("u1", SettingsKeys::ShutdownOption, 2);
            QVERIFY(store->sync());
        }
        // Another process must see real JSON types, not strings or blobs.
        const QJsonObject json = readJson(fixture.ostrelSettingsPath());
        QVERIFY(json.value("VMShowStopDialog").isBool());
        QVERIFY(json.value("VMLastTab").isDouble());
        QCOMPARE(json.value("Machines").toArray().at(0).toObject().value("Name").toString(),
            QStringLiteral("A & <b>"));
        QCOMPARE(json.value("Machine Options")
                     .toObject()
                     .value("u1")
                     .toObject()
                     .value("VMShutdownOption")
                     .toInt(),
            2);

        auto reopened = SettingsStore::openJsonFile(fixture.ostrelSettingsPath());
        QCOMPARE(reopened->value(SettingsKeys::ShowStopDialog).typeId(), QMetaType::Bool);
        QCOMPARE(reopened->value(SettingsKeys::LastTab).typeId(), QMetaType::Int);
        QCOMPARE(reopened->intValue(SettingsKeys::LastTab), 2);
        QCOMPARE(reopened->machineOrder(),
            MachineRecords({ MachineRecord("A & <b>", "u1"), MachineRecord::nameOnly("B") }));
        QCOMPARE(reopened->machineInt("u1", SettingsKeys::ShutdownOption), 2);
    }

    void readingRules_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<bool>("asBool");
        QTest::addColumn<int>("asInt");
        QTest::newRow("absent") << QVariant() << false << 0;
        QTest::newRow("true") << QVariant(true) << true << 1;
        QTest::newRow("false") << QVariant(false) << false << 0;
        QTest::newRow("one") << QVariant(1) << true << 1;
        QTest::newRow("two") << QVariant(2) << true << 2;
        QTest::newRow("zero") << QVariant(0) << false << 0;
        QTest::newRow("string") << QVariant(QStringLiteral("1")) << false << 0;
        QTest::newRow("list") << QVariant(QVariantList { 1 }) << false << 0;
        QTest::newRow("huge") << QVariant(1e300) << true << 0;
    }

    void readingRules()
    {
        QFETCH(QVariant, stored);
        QFETCH(bool, asBool);
        QFETCH(int, asInt);
        VBoxFixture fixture;
        auto store = SettingsStore::openDefault();
        if (stored.isValid())
            store->setValue(SettingsKeys::ShowRunningMachines, stored);
        QCOMPARE(store->boolValue(SettingsKeys::ShowRunningMachines), asBool);
        QCOMPARE(store->intValue(SettingsKeys::ShowRunningMachines), asInt);
        // The same rules inside a machine's options.
        QVariantMap options;
        if (stored.isValid())
            options.insert("u", QVariantMap { { "VMHeadless", stored } });
        store->setAllMachineOptions(options);
        QCOMPARE(store->machineBool("u", SettingsKeys::Headless), asBool);
        QCOMPARE(store->machineInt("u", SettingsKeys::Headless), asInt);
    }

    void wrongTypesCountAsAbsent()
    {
        VBoxFixture fixture;
        VBoxFixture::writeFile(fixture.ostrelSettingsPath(),
            R"({"Machines": [5, "x", {"Name": 3}, {"Name": "ok", "UUID": "u"},
                                                {"Name": "n", "UUID": 7}, {"Name": "legacy"}],
                                   "Machine Options": "not a dictionary",
                                   "VMAppLocation": 12})");
        auto store = SettingsStore::openDefault();
        QCOMPARE(store->machineOrder(),
            MachineRecords({ MachineRecord("ok", "u"), MachineRecord::nameOnly("legacy") }));
        QVERIFY(store->allMachineOptions().isEmpty());
        QVERIFY(store->stringValue(SettingsKeys::AppLocation).isNull());

        // Writing an option replaces the unusable value with a sound dictionary.
        store->setMachineOption("u", SettingsKeys::Headless, true);
        QVERIFY(store->machineBool("u", SettingsKeys::Headless));

        store->setAllMachineOptions({ { "u", QStringLiteral("not options") } });
        QVERIFY(store->machineOptions("u").isEmpty());
        store->setMachineOption("u", SettingsKeys::HideFromMenu, true);
        QCOMPARE(store->machineOptions("u"), QVariantMap({ { "VMHideFromMenu", true } }));
    }

    void setMachineOptionKeepsEverythingElse()
    {
        VBoxFixture fixture;
        auto store = SettingsStore::openDefault();
        store->setAllMachineOptions(
            { { "a", QVariantMap { { "VMMachineName", "A" }, { "VMHeadless", true } } },
                { "b", QVariantMap { { "VMMachineName", "B" } } } });
        store->setMachineOption("a", SettingsKeys::ShutdownOption, 1);
        store->setMachineOption("c", SettingsKeys::StartAtLaunch, true);
        const QVariantMap all = store->allMachineOptions();
        QCOMPARE(all.value("a").toMap(),
            QVariantMap(
                { { "VMMachineName", "A" }, { "VMHeadless", true }, { "VMShutdownOption", 1 } }));
        QCOMPARE(all.value("b").toMap(), QVariantMap({ { "VMMachineName", "B" } }));
        QCOMPARE(all.value("c").toMap(), QVariantMap({ { "VMStartAtLaunch", true } }));
    }

    void brokenFileIsKeptBeforeItIsReplaced_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("truncated") << QByteArray(R"({"Machines": [{"Name": "A")");
        QTest::newRow("not an object") << QByteArray("[1, 2, 3]");
        QTest::newRow("binary") << QByteArray("\xff\xfe\x00garbage", 10);
    }

    void brokenFileIsKeptBeforeItIsReplaced()
    {
        QFETCH(QByteArray, content);
        VBoxFixture fixture;
        VBoxFixture::writeFile(fixture.ostrelSettingsPath(), content);
        {
            auto store = SettingsStore::openDefault();
            QVERIFY(!store->contains(SettingsKeys::Machines));
            store->setBool(SettingsKeys::ShowStopDialog, true);
            store->sync();
        }
        QFile broken(JsonSettingsFormat::brokenCopyPath(fixture.ostrelSettingsPath()));
        QVERIFY(broken.open(QIODevice::ReadOnly));
        QCOMPARE(broken.readAll(), content);
        QVERIFY(readJson(fixture.ostrelSettingsPath()).value("VMShowStopDialog").toBool());
    }

    void writesReplaceTheFileWhole()
    {
        // A save goes to a new file that is renamed over the old one, so a
        // crash mid-write never leaves a torn file: the inode changes.
        VBoxFixture fixture;
        auto store = SettingsStore::openDefault();
        store->setInt(SettingsKeys::LastTab, 1);
        QVERIFY(store->sync());
        struct stat before = {};
        QCOMPARE(::stat(QFile::encodeName(fixture.ostrelSettingsPath()).constData(), &before), 0);
        store->setInt(SettingsKeys::LastTab, 2);
        QVERIFY(store->sync());
        struct stat after = {};
        QCOMPARE(::stat(QFile::encodeName(fixture.ostrelSettingsPath()).constData(), &after), 0);
        QVERIFY(before.st_ino != after.st_ino);
        QCOMPARE(readJson(fixture.ostrelSettingsPath()).value("VMLastTab").toInt(), 2);
    }

    void anUnchangedOrderIsNotWrittenAgain()
    {
        // Every menu rebuild stores the order; the file is replaced only
        // when the order changed, also when the order was read from the file.
        VBoxFixture fixture;
        const MachineRecords order { MachineRecord("A", "u1"), MachineRecord("B & C", "u2") };
        {
            auto store = SettingsStore::openDefault();
            store->setMachineOrder(order);
            QVERIFY(store->sync());
        }
        const auto inode = [&fixture] {
            struct stat info = {};
            ::stat(QFile::encodeName(fixture.ostrelSettingsPath()).constData(), &info);
            return info.st_ino;
        };
        const auto written = inode();
        auto store = SettingsStore::openDefault();
        store->setMachineOrder(order);
        QVERIFY(store->sync());
        QCOMPARE(inode(), written);

        store->setMachineOrder({ order.at(1), order.at(0) });
        QVERIFY(store->sync());
        QVERIFY(inode() != written);
        QCOMPARE(SettingsStore::openDefault()->machineOrder(),
            MachineRecords({ order.at(1), order.at(0) }));
    }
};

QTEST_GUILESS_MAIN(tst_SettingsStore)
#include "tst_SettingsStore.moc"
