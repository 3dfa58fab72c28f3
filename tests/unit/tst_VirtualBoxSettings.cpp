#include "VBoxFixture.h"
#include "VirtualBoxSettings.h"

#include <QDir>
#include <QtTest>

class tst_VirtualBoxSettings : public QObject
{
    Q_OBJECT

private slots:
    void readsRegisteredMachinesInRegistryOrder()
    {
        VBoxFixture fixture;
        // Absolute and relative "src" values, an odd name, and the old
        // innotek namespace on one machine file.
        VBoxFixture::Machine relative { "Old XP", VBoxFixture::uuidFor(2),
            "Machines/Old XP/Old XP.xml" };
        VBoxFixture::Machine odd { QStringLiteral(
                                       "\"Q\" & <b>R</b> \u05e9\u05dc\u05d5\u05dd \U0001F600"),
            VBoxFixture::uuidFor(3), QString() };
        odd.src = fixture.home() + "/VMs/odd.vbox";
        fixture.writeVirtualBox({ VBoxFixture::machine("Debian 12", 1), relative, odd });
        VBoxFixture::writeFile(fixture.vboxHome() + "/Machines/Old XP/Old XP.xml",
            "<?xml version=\"1.0\"?>\n<VirtualBox "
            "xmlns=\"http://www.innotek.de/VirtualBox-settings\" "
            "version=\"1.2-linux\"><Machine uuid=\"{"
                + VBoxFixture::uuidFor(2).toUtf8() + "}\" name=\"Old XP\"/></VirtualBox>");

        const auto registry = VirtualBoxSettings::readRegistry(fixture.settingsPath());
        QVERIFY(!registry.error);
        QCOMPARE(registry.machines,
            MachineRecords({ MachineRecord("Debian 12", VBoxFixture::uuidFor(1)),
                MachineRecord("Old XP", VBoxFixture::uuidFor(2)),
                MachineRecord(odd.name, VBoxFixture::uuidFor(3)) }));
    }

    void relativeSourceIsJoinedToTheSettingsFolder_data()
    {
        QTest::addColumn<QString>("src");
        QTest::addColumn<QString>("expected");
        QTest::newRow("relative") << "Machines/X/X.xml"
                                  << "/home/u/.VirtualBox/Machines/X/X.xml";
        QTest::newRow("absolute") << "/Volumes/D/X.xml"
                                  << "/Volumes/D/X.xml";
        QTest::newRow("dot dot is kept") << "../X.xml"
                                         << "/home/u/.VirtualBox/../X.xml";
    }

    void relativeSourceIsJoinedToTheSettingsFolder()
    {
        QFETCH(QString, src);
        QFETCH(QString, expected);
        QCOMPARE(VirtualBoxSettings::machineFilePath("/home/u/.VirtualBox/VirtualBox.xml", src),
            expected);
    }

    void missingSettingsFile()
    {
        VBoxFixture fixture;
        const auto registry = VirtualBoxSettings::readRegistry(fixture.settingsPath());
        QVERIFY(registry.settingsFileFailed);
        QVERIFY(registry.error);
        QCOMPARE(registry.error->domain, QStringLiteral("VMErrorDomain"));
        QCOMPARE(registry.error->code, 1);
        QCOMPARE(registry.error->description,
            QStringLiteral("Unable to find 'VirtualBox.xml' in the folder 'VirtualBox'"));
    }

    void malformedSettingsFile_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("truncated")
            << QByteArray("<?xml version=\"1.0\"?><VirtualBox><Global><Mach");
        QTest::newRow("not xml") << QByteArray("just text\n");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("mismatched tags") << QByteArray("<VirtualBox><Global></VirtualBox>");
    }

    void malformedSettingsFile()
    {
        QFETCH(QByteArray, content);
        VBoxFixture fixture;
        VBoxFixture::writeFile(fixture.settingsPath(), content);
        const auto registry = VirtualBoxSettings::readRegistry(fixture.settingsPath());
        QVERIFY(registry.settingsFileFailed);
        QVERIFY(registry.error);
        QVERIFY(registry.error->domain != QStringLiteral("VMErrorDomain"));
        QVERIFY(registry.error->description.contains("VirtualBox.xml"));
    }

    void entityBombIsNotExpanded()
    {
        VBoxFixture fixture;
        QByteArray bomb = "<?xml version=\"1.0\"?>\n<!DOCTYPE VirtualBox [\n"
                          "<!ENTITY lol0 \"lol\">\n";
        for (int i = 1; i < 10; ++i) {
            const QByteArray reference = "&lol" + QByteArray::number(i - 1) + ";";
            bomb += "<!ENTITY lol" + QByteArray::number(i) + " \"" + reference.repeated(10)
                + "\">\n";
        }
        bomb += "]>\n<VirtualBox><Global><MachineRegistry>"
                "<MachineEntry uuid=\"{x}\" "
                "src=\"&lol9;\"/></MachineRegistry></Global></VirtualBox>";
        VBoxFixture::writeFile(fixture.settingsPath(), bomb);
        QElapsedTimer timer;
        timer.start();
        const auto registry = VirtualBoxSettings::readRegistry(fixture.settingsPath());
        QVERIFY(timer.elapsed() < 5000);
        // The unexpanded reference names no file: the registry loop stops there.
        QVERIFY(registry.machines.isEmpty());
        QVERIFY(registry.error);
        QVERIFY(!registry.settingsFileFailed);
    }

    void largeFileParsesInBoundedTime()
    {
        VBoxFixture fixture;
        QByteArray big = "<?xml version=\"1.0\"?>\n<VirtualBox><Global><ExtraData>";
        const QByteArray item
            = "<ExtraDataItem name=\"GUI/Something\" value=\"0123456789abcdef\"/>\n";
        while (big.size() < 50 * 1024 * 1024)
            big += item;
        big += "</ExtraData><MachineRegistry/></Global></VirtualBox>";
        VBoxFixture::writeFile(fixture.settingsPath(), big);
        QElapsedTimer timer;
        timer.start();
        const auto registry = VirtualBoxSettings::readRegistry(fixture.settingsPath());
        // Well under a second here; the bound only has to catch a pathological parse.
        QVERIFY(timer.elapsed() < 20000);
        QVERIFY(!registry.error);
        QVERIFY(registry.machines.isEmpty());
    }

    void machineFileFailureStopsTheLoop()
    {
        VBoxFixture fixture;
        fixture.writeVirtualBox({ VBoxFixture::machine("A", 1), VBoxFixture::machine("B", 2),
            VBoxFixture::machine("C", 3) });
        QFile::remove(fixture.vboxHome() + "/Machines/B/B.vbox");
        const auto registry = VirtualBoxSettings::readRegistry(fixture.settingsPath());
        QCOMPARE(
            registry.machines, MachineRecords({ MachineRecord("A", VBoxFixture::uuidFor(1)) }));
        QVERIFY(registry.error);
        QVERIFY(!registry.settingsFileFailed);
        QCOMPARE(registry.error->description,
            QStringLiteral("Unable to find 'B.vbox' in the folder 'B'"));
    }

    void unusableMachinesAreSkipped_data()
    {
        QTest::addColumn<QByteArray>("machineFile");
        QTest::newRow("no Machine element")
            << QByteArray("<VirtualBox><MachineEncrypted uuid=\"{u}\"/></VirtualBox>");
        QTest::newRow("no name") << QByteArray(
            "<VirtualBox><Machine uuid=\"{abc}\"/></VirtualBox>");
        QTest::newRow("no uuid") << QByteArray("<VirtualBox><Machine name=\"N\"/></VirtualBox>");
        QTest::newRow("short uuid")
            << QByteArray("<VirtualBox><Machine name=\"N\" uuid=\"x\"/></VirtualBox>");
        QTest::newRow("Machine not at the top") << QByteArray(
            "<VirtualBox><Other><Machine name=\"N\" uuid=\"{u}\"/></Other></VirtualBox>");
    }

    void unusableMachinesAreSkipped()
    {
        QFETCH(QByteArray, machineFile);
        VBoxFixture fixture;
        fixture.writeVirtualBox({ VBoxFixture::machine("A", 1), VBoxFixture::machine("B", 2),
            VBoxFixture::machine("C", 3) });
        VBoxFixture::writeFile(fixture.vboxHome() + "/Machines/B/B.vbox", machineFile);
        const auto registry = VirtualBoxSettings::readRegistry(fixture.settingsPath());
        QVERIFY(!registry.error);
        QCOMPARE(registry.machines,
            MachineRecords({ MachineRecord("A", VBoxFixture::uuidFor(1)),
                MachineRecord("C", VBoxFixture::uuidFor(3)) }));
    }

    void emptySourceIsSkipped()
    {
        VBoxFixture fixture;
        fixture.writeVirtualBox({ VBoxFixture::machine("A", 1) });
        QFile file(fixture.settingsPath());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QByteArray xml = file.readAll();
        file.close();
        xml.replace("<MachineRegistry>",
            "<MachineRegistry><MachineEntry uuid=\"{e}\" src=\"\"/><MachineEntry uuid=\"{f}\"/>");
        VBoxFixture::writeFile(fixture.settingsPath(), xml);
        const auto registry = VirtualBoxSettings::readRegistry(fixture.settingsPath());
        QVERIFY(!registry.error);
        QCOMPARE(
            registry.machines, MachineRecords({ MachineRecord("A", VBoxFixture::uuidFor(1)) }));
    }
};

QTEST_GUILESS_MAIN(tst_VirtualBoxSettings)
#include "tst_VirtualBoxSettings.moc"
