/*
 * Checks how VirtualBoxSettings::readRegistry turns a settings file and the machine files it names
 * into a list of machines, and which failures end the whole read or mark just one machine
 * inaccessible. Tests that touch files build a VBoxFixture, write or damage files below it, then
 * compare the returned machines, error and settingsFileFailed. The cache tests also pass a Cache
 * through several reads and count its hits, so there the number and order of reads matter. Slots
 * ending in _data fill the table whose rows drive the slot of the same name.
 */
#include "HostileFile.h"
#include "VBoxFixture.h"
#include "VirtualBoxSettings.h"

#include <QDir>
#include <QElapsedTimer>
#include <QtTest>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// A failed call only prints a warning and does not fail the running test, so callers compare the
// returned fields themselves.
struct stat statOf(const QString &path)
{
    // The struct keyword is needed because a function named stat hides the type name. The empty
    // braces zero every field.
    struct stat info
    {
    };
    // The encoded name is a temporary that lives until the end of this full expression, so the
    // pointer stays valid during the call.
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        qWarning("stat failed");
    return info;
}
} // namespace

// Qt Test runs each private slot as a test, and a slot with a matching _data slot once per row.
// QFETCH looks columns up by name, so its variable must match the name and type given to
// addColumn.
class tst_VirtualBoxSettings : public QObject
{
    Q_OBJECT

private slots:
    // The full list is compared rather than looked up by name, so a lost, extra or reordered
    // machine fails the test.
    void readsRegisteredMachinesInRegistryOrder()
    {
        VBoxFixture fixture;
        // Absolute and relative "src" values, an odd name, and the old
        // innotek namespace on one machine file.
        VBoxFixture::Machine relative { "Old XP", VBoxFixture::uuidFor(2),
            "Machines/Old XP/Old XP.xml" };
        // Quotes, an ampersand and tags must survive XML escaping, the Hebrew letters need more
        // than Latin-1, and the emoji lies beyond the 16-bit range, so QString holds it as two
        // units.
        VBoxFixture::Machine odd { QStringLiteral(
                                       "\"Q\" & <b>R</b> \u05e9\u05dc\u05d5\u05dd \U0001F600"),
            VBoxFixture::uuidFor(3), QString() };
        // An absolute path outside the settings folder, which must be used as it is.
        odd.src = fixture.home() + "/VMs/odd.vbox";
        fixture.writeVirtualBox({ VBoxFixture::machine("Debian 12", 1), relative, odd });
        // Written after writeVirtualBox so that this content is what the read finds at the
        // relative path.
        VBoxFixture::writeFile(fixture.vboxHome() + "/Machines/Old XP/Old XP.xml",
            "<?xml version=\"1.0\"?>\n<VirtualBox "
            "xmlns=\"http://www.innotek.de/VirtualBox-settings\" "
            "version=\"1.2-linux\"><Machine uuid=\"{"
                + VBoxFixture::uuidFor(2).toUtf8() + "}\" name=\"Old XP\"/></VirtualBox>");

        const auto registry = VirtualBoxSettings::readRegistry(fixture.settingsPath());
        QVERIFY(!registry.error);
        // The machine file above holds its UUID in braces while the expected records have none:
        // the braces are not part of a record's UUID.
        QCOMPARE(recordsOf(registry.machines),
            MachineRecords({ MachineRecord("Debian 12", VBoxFixture::uuidFor(1)),
                MachineRecord("Old XP", VBoxFixture::uuidFor(2)),
                MachineRecord(odd.name, VBoxFixture::uuidFor(3)) }));
    }

    // The join is checked on path text alone; none of these files has to exist.
    void relativeSourceIsJoinedToTheSettingsFolder_data()
    {
        QTest::addColumn<QString>("src");
        QTest::addColumn<QString>("expected");
        QTest::newRow("relative") << "Machines/X/X.xml"
                                  << "/home/u/.VirtualBox/Machines/X/X.xml";
        QTest::newRow("absolute") << "/Volumes/D/X.xml"
                                  << "/Volumes/D/X.xml";
        // The path is joined but not simplified to "/home/u/X.xml". The two can differ when the
        // settings folder is a symbolic link, since the system follows the link before it applies
        // the dots.
        QTest::newRow("dot dot is kept") << "../X.xml"
                                         << "/home/u/.VirtualBox/../X.xml";
    }

    void relativeSourceIsJoinedToTheSettingsFolder()
    {
        QFETCH(QString, src);
        QFETCH(QString, expected);
        // The first argument is the settings file, not its folder, so its last part has to be
        // dropped before the join.
        QCOMPARE(VirtualBoxSettings::machineFilePath("/home/u/.VirtualBox/VirtualBox.xml", src),
            expected);
    }

    // Nothing is written into the fixture, so the global file is absent when the read starts.
    void missingSettingsFile()
    {
        VBoxFixture fixture;
        const auto registry = VirtualBoxSettings::readRegistry(fixture.settingsPath());
        QVERIFY(registry.settingsFileFailed);
        // QVERIFY returns from the test on failure, which keeps the lines below from dereferencing
        // an error that is not there.
        QVERIFY(registry.error);
        QCOMPARE(registry.error->domain, QStringLiteral("VMErrorDomain"));
        QCOMPARE(registry.error->code, 1);
        // Only the last part of the folder's path appears in the text, so the fixture's location
        // does not affect the comparison.
        QCOMPARE(registry.error->description,
            QStringLiteral("Unable to find 'VirtualBox.xml' in the folder 'VirtualBox'"));
    }

    void malformedSettingsFile_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("truncated")
            << QByteArray("<?xml version=\"1.0\"?><VirtualBox><Global><Mach");
        QTest::newRow("not xml") << QByteArray("just text\n");
        // The file exists but has no bytes. Without a root element it counts as malformed, not as
        // a registry with no machines.
        QTest::newRow("empty") << QByteArray();
        // Complete text this time: the closing VirtualBox tag arrives while Global is still open.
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
        // A file that is present but malformed must be distinguishable from a missing one, which
        // reports VMErrorDomain.
        QVERIFY(registry.error->domain != QStringLiteral("VMErrorDomain"));
        QVERIFY(registry.error->description.contains("VirtualBox.xml"));
    }

    void entityBombIsNotExpanded()
    {
        VBoxFixture fixture;
        QByteArray bomb = "<?xml version=\"1.0\"?>\n<!DOCTYPE VirtualBox [\n"
                          "<!ENTITY lol0 \"lol\">\n";
        // Each entity refers ten times to the one before it. lol1 stands for 10 copies of "lol",
        // lol2 for 100, and lol9 for 1,000,000,000, about 3 GB of text if it were expanded.
        for (int i = 1; i < 10; ++i) {
            const QByteArray reference = "&lol" + QByteArray::number(i - 1) + ";";
            bomb += "<!ENTITY lol" + QByteArray::number(i) + " \"" + reference.repeated(10)
                + "\">\n";
        }
        // The reference sits in src, an attribute the reader needs, so it cannot be passed over as
        // unused content.
        bomb += "]>\n<VirtualBox><Global><MachineRegistry>"
                "<MachineEntry uuid=\"{x}\" "
                "src=\"&lol9;\"/></MachineRegistry></Global></VirtualBox>";
        VBoxFixture::writeFile(fixture.settingsPath(), bomb);
        QElapsedTimer timer;
        timer.start();
        const auto registry = VirtualBoxSettings::readRegistry(fixture.settingsPath());
        QVERIFY(timer.elapsed() < 5000);
        // The unexpanded reference names no file: an inaccessible machine.
        QCOMPARE(registry.machines.size(), 1);
        QVERIFY(!registry.machines.at(0).accessible);
        // With no machine file to read, the UUID comes from the registry entry "{x}", without its
        // braces.
        QCOMPARE(registry.machines.at(0).record.uuid(), QStringLiteral("x"));
        // A bad entry concerns one machine and must not turn into an error for the whole read.
        QVERIFY(!registry.error);
    }

    // Size alone must not make the read fail or slow down out of proportion.
    void largeFileParsesInBoundedTime()
    {
        VBoxFixture fixture;
        QByteArray big = "<?xml version=\"1.0\"?>\n<VirtualBox><Global><ExtraData>";
        // An item is 63 bytes, so reaching 12 MiB takes about 200,000 elements. The loop
        // overshoots by less than one item and stays below the 16 MB limit that the sparse file
        // row expects.
        const QByteArray item
            = "<ExtraDataItem name=\"GUI/Something\" value=\"0123456789abcdef\"/>\n";
        // Far more than any real VirtualBox.xml, yet under the read cap.
        while (big.size() < 12 * 1024 * 1024)
            big += item;
        // The registry comes after the bulk, so the parser must get through all the items to reach
        // it.
        big += "</ExtraData><MachineRegistry/></Global></VirtualBox>";
        VBoxFixture::writeFile(fixture.settingsPath(), big);
        QElapsedTimer timer;
        timer.start();
        const auto registry = VirtualBoxSettings::readRegistry(fixture.settingsPath());
        // Well under a second here; the bound only has to catch a pathological parse.
        QVERIFY(timer.elapsed() < 20000);
        // No error shows that the size limit was not hit, and that an empty registry is a valid
        // result.
        QVERIFY(!registry.error);
        QVERIFY(registry.machines.isEmpty());
    }

    // Files that would block a reader or fill memory fail at once, with a
    // reason; as the global file they end the read, as a machine file they
    // make only that machine inaccessible.
    void hostileFilesFailAtOnce_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("reason");
        // Opening a fifo for reading normally waits for a writer, so its type has to be found out
        // before a blocking open.
        QTest::newRow("fifo") << "fifo"
                              << "is not a regular file";
        QTest::newRow("device") << "device"
                                << "is not a regular file";
        QTest::newRow("folder") << "folder"
                                << "is not a regular file";
        // A sparse file reports its full size while using little disk space, so the test is cheap
        // to set up but reading it all would fill memory.
        QTest::newRow("2 GB sparse") << "sparse"
                                     << "is larger than 16 MB";
        // The path exists as a link but never resolves to a file. It is reported as unreadable,
        // not as missing.
        QTest::newRow("symlink loop") << "loop"
                                      << "could not be read";
        QTest::newRow("unreadable") << "unreadable"
                                    << "could not be read";
    }

    void hostileFilesFailAtOnce()
    {
        QFETCH(QString, kind);
        QFETCH(QString, reason);
        // Mode bits do not stop root from reading, so the expected failure could not occur.
        if (kind == "unreadable" && ::geteuid() == 0)
            QSKIP("root reads a file of mode 000");
        // Each kind is tried first as machine B's file, then as the global file. A new fixture per
        // round keeps the first round's damage out of the second.
        for (const bool global : { false, true }) {
            VBoxFixture fixture;
            fixture.writeVirtualBox({ VBoxFixture::machine("A", 1), VBoxFixture::machine("B", 2) });
            const QString path
                = global ? fixture.settingsPath() : fixture.vboxHome() + "/Machines/B/B.vbox";
            // A failed check inside a helper returns only from that helper, hence the test for
            // failure right after the call.
            makeHostileFile(kind, path);
            if (QTest::currentTestFailed())
                return;
            QElapsedTimer timer;
            timer.start();
            // The null cache keeps stored results out of the timing.
            const auto registry = VirtualBoxSettings::readRegistry(fixture.settingsPath(), nullptr);
            // A read that blocked for good would never get here; this limit catches one that
            // returns, but only after a long wait or a lot of reading.
            QVERIFY2(timer.elapsed() < 2000, qPrintable(QString::number(timer.elapsed())));
            QString said;
            if (global) {
                QVERIFY(registry.settingsFileFailed);
                QVERIFY(registry.error);
                // A missing path would mean the file was not found, whereas here something is
                // there but cannot be used.
                QVERIFY(registry.error->missingPath.isEmpty());
                said = registry.error->description;
            } else {
                QVERIFY(!registry.error);
                QCOMPARE(registry.machines.size(), 2);
                // A is listed before the damaged B and must be unaffected by it.
                QVERIFY(registry.machines.at(0).accessible);
                QVERIFY(!registry.machines.at(1).accessible);
                said = registry.machines.at(1).reason;
            }
            QVERIFY2(said.contains(reason), qPrintable(said));
        }
    }

    // A machine file that cannot be read no longer ends the loop: the machine
    // is listed as inaccessible, by the registry's UUID and the file's name.
    void unreadableMachineFileIsInaccessible_data()
    {
        QTest::addColumn<QByteArray>("machineFile"); // empty: the file is removed
        QTest::addColumn<QString>("reason");
        QTest::newRow("missing") << QByteArray() << "Unable to find 'B.vbox' in the folder 'B'";
        QTest::newRow("not parseable")
            << QByteArray("<VirtualBox><Machine name=\"B\"") << "of the file 'B.vbox'";
        // The root element is valid, but it holds a MachineEncrypted element in place of Machine,
        // so there is no name to read.
        QTest::newRow("no Machine element")
            << QByteArray("<VirtualBox><MachineEncrypted uuid=\"{u}\"/></VirtualBox>")
            << "describes no machine";
        QTest::newRow("no name") << QByteArray("<VirtualBox><Machine uuid=\"{abc}\"/></VirtualBox>")
                                 << "describes no machine";
        QTest::newRow("no uuid") << QByteArray("<VirtualBox><Machine name=\"N\"/></VirtualBox>")
                                 << "describes no machine";
        // Both attributes are present here, so having them is not enough: the UUID's form counts
        // too.
        QTest::newRow("short uuid")
            << QByteArray("<VirtualBox><Machine name=\"N\" uuid=\"x\"/></VirtualBox>")
            << "describes no machine";
        // Name and UUID are there, but Machine counts only as a direct child of the root element.
        QTest::newRow("Machine not at the top") << QByteArray(
            "<VirtualBox><Other><Machine name=\"N\" uuid=\"{u}\"/></Other></VirtualBox>")
                                                << "describes no machine";
    }

    void unreadableMachineFileIsInaccessible()
    {
        QFETCH(QByteArray, machineFile);
        QFETCH(QString, reason);
        VBoxFixture fixture;
        // The damaged machine is the middle one, so the test shows both that reading goes on to C
        // and that B keeps its place.
        fixture.writeVirtualBox({ VBoxFixture::machine("A", 1), VBoxFixture::machine("B", 2),
            VBoxFixture::machine("C", 3) });
        const QString path = fixture.vboxHome() + "/Machines/B/B.vbox";
        if (machineFile.isEmpty())
            QVERIFY(QFile::remove(path));
        else
            VBoxFixture::writeFile(path, machineFile);
        const auto registry = VirtualBoxSettings::readRegistry(fixture.settingsPath());
        QVERIFY(!registry.error);
        QVERIFY(!registry.settingsFileFailed);
        // B's record is the same for every row. In the "short uuid" row the file says name "N" and
        // UUID "x", yet the record holds "B" and the registry's UUID: nothing is taken from a
        // rejected file.
        QCOMPARE(recordsOf(registry.machines),
            MachineRecords({ MachineRecord("A", VBoxFixture::uuidFor(1)),
                MachineRecord("B", VBoxFixture::uuidFor(2)),
                MachineRecord("C", VBoxFixture::uuidFor(3)) }));
        const RegisteredMachine &b = registry.machines.at(1);
        QVERIFY(!b.accessible);
        QVERIFY2(b.reason.contains(reason), qPrintable(b.reason));
        QVERIFY(registry.machines.at(0).accessible && registry.machines.at(2).accessible);
    }

    void savedAndAbortedStatesAreRead_data()
    {
        // The bytes are pasted straight after the name attribute, so each non-empty value must
        // begin with a space to keep the XML well formed.
        QTest::addColumn<QByteArray>("attributes");
        QTest::addColumn<bool>("saved");
        QTest::addColumn<bool>("aborted");
        QTest::newRow("plain") << QByteArray() << false << false;
        QTest::newRow("saved") << QByteArray(" stateFile=\"Snapshots/x.sav\"") << true << false;
        QTest::newRow("aborted") << QByteArray(" aborted=\"true\"") << false << true;
        // The value decides, not the presence of the attribute.
        QTest::newRow("aborted false") << QByteArray(" aborted=\"false\"") << false << false;
        // VirtualBox 7's state saved after an abort keeps both.
        QTest::newRow("saved after an abort")
            << QByteArray(" aborted=\"true\" stateFile=\"Snapshots/x.sav\"") << true << true;
        // An empty path names no saved state, so the attribute alone does not make the machine
        // saved.
        QTest::newRow("empty state file") << QByteArray(" stateFile=\"\"") << false << false;
    }

    void savedAndAbortedStatesAreRead()
    {
        QFETCH(QByteArray, attributes);
        QFETCH(bool, saved);
        QFETCH(bool, aborted);
        VBoxFixture fixture;
        fixture.writeVirtualBox({ VBoxFixture::machine("A", 1) });
        // Replaces A's machine file so that the row's attributes are the only thing that varies.
        VBoxFixture::writeFile(fixture.vboxHome() + "/Machines/A/A.vbox",
            "<VirtualBox xmlns=\"http://www.virtualbox.org/\"><Machine uuid=\"{"
                + VBoxFixture::uuidFor(1).toUtf8() + "}\" name=\"A\"" + attributes
                + "/></VirtualBox>");
        const auto registry = VirtualBoxSettings::readRegistry(fixture.settingsPath());
        // Checked first because at(0) on an empty list is out of range.
        QCOMPARE(registry.machines.size(), 1);
        QCOMPARE(registry.machines.at(0).saved, saved);
        QCOMPARE(registry.machines.at(0).aborted, aborted);
    }

    // The cache answers for a file whose identity (times, size, inode) is
    // unchanged, and never for one that changed, went or came.
    // Enough files to be checked on several threads: a change anywhere,
    // in the first, a later or the last part, is found.
    void manyFilesChangedAnywhere_data()
    {
        // An index into the machine list, not a UUID number; those start at 1, so machine i has
        // uuidFor(i + 1).
        QTest::addColumn<int>("changed"); // -1: none
        QTest::newRow("none") << -1;
        QTest::newRow("first") << 0;
        QTest::newRow("middle of a later part") << 700;
        QTest::newRow("last") << 1099;
    }

    void manyFilesChangedAnywhere()
    {
        QFETCH(int, changed);
        // The "last" row's 1099 is this count minus one, so the two must change together.
        constexpr int count = 1100;
        VBoxFixture fixture;
        QList<VBoxFixture::Machine> machines;
        for (int i = 0; i < count; ++i)
            machines << VBoxFixture::machine(QStringLiteral("M%1").arg(i), i + 1);
        fixture.writeVirtualBox(machines);
        VirtualBoxSettings::Cache cache;
        // Every call is a full read through the same cache, and hits add up across calls, so an
        // extra call would upset the totals below. The loop may use the temporary result's
        // machines directly because binding a member keeps the whole result alive until the loop
        // ends.
        auto names = [&] {
            QStringList list;
            for (const RegisteredMachine &machine :
                VirtualBoxSettings::readRegistry(fixture.settingsPath(), &cache).machines)
                list << machine.record.name();
            return list;
        };
        // The first read fills the cache and has no hits; the second must give the same names from
        // stored results, which makes 1 + 1100 = 1101 hits.
        QStringList expected = names();
        QCOMPARE(expected.size(), count);
        QCOMPARE(names(), expected);
        QCOMPARE(cache.hits(), 1 + count); // the global file and every machine
        if (changed >= 0) {
            const QString path
                = fixture.vboxHome() + QStringLiteral("/Machines/M%1/M%1.vbox").arg(changed);
            VBoxFixture::writeFile(path,
                "<VirtualBox><Machine uuid=\"{" + VBoxFixture::uuidFor(changed + 1).toUtf8()
                    + "}\" name=\"Renamed\"/></VirtualBox>");
            // Only this entry may differ; the rest of the list must still match the first read.
            expected[changed] = QStringLiteral("Renamed");
        }
        QCOMPARE(names(), expected);
        // Every other file came from the last read.
        QCOMPARE(cache.hits(), 2 * (1 + count) - (changed >= 0 ? 1 : 0));
    }

    void parseCacheReadsChangedFilesAfresh_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<bool>("fromCache"); // A's file answered by the cache
        QTest::newRow("none") << "none" << QStringList { "A1", "B" } << true;
        // Only the change time tells this one: same size, inode and time.
        QTest::newRow("rewritten, time set back")
            << "rewrite same size" << QStringList { "A2", "B" } << false;
        // The content and so the name stay the same; only the hit count shows that the file was
        // read again.
        QTest::newRow("mode changed") << "chmod" << QStringList { "A1", "B" } << false;
        QTest::newRow("renamed into place") << "rename" << QStringList { "A3", "B" } << false;
        QTest::newRow("rewritten longer")
            << "rewrite longer" << QStringList { "A-longer", "B" } << false;
        // The question mark is added by this test's read helper to mark an inaccessible machine.
        QTest::newRow("gone") << "remove" << QStringList { "?A", "B" } << false;
        // The same file with the same content returns, but a read in between saw it missing, so
        // the earlier result must not be used again.
        QTest::newRow("gone and back")
            << "remove and restore" << QStringList { "A1", "B" } << false;
    }

    void parseCacheReadsChangedFilesAfresh()
    {
        QFETCH(QString, change);
        QFETCH(QStringList, names);
        QFETCH(bool, fromCache);
        VBoxFixture fixture;
        fixture.writeVirtualBox({ VBoxFixture::machine("A", 1), VBoxFixture::machine("B", 2) });
        const QString pathA = fixture.vboxHome() + "/Machines/A/A.vbox";
        const QByteArray uuidA = VBoxFixture::uuidFor(1).toUtf8();
        // Only the name varies, so "A1" and "A2" give files of equal size while "A-longer" does
        // not.
        auto machineXml = [&](const QByteArray &name) {
            return "<VirtualBox><Machine uuid=\"{" + uuidA + "}\" name=\"" + name
                + "\"/></VirtualBox>";
        };
        VBoxFixture::writeFile(pathA, machineXml("A1"));
        // Whole seconds: kept exactly by every file system.
        const QDateTime time
            = QDateTime::fromSecsSinceEpoch(QDateTime::currentSecsSinceEpoch() - 10, Qt::UTC);
        // ReadWrite opens the file without truncating it, so only its time changes. A failed check
        // here leaves just the lambda, but still marks the test as failed.
        auto setTime = [&] {
            QFile file(pathA);
            QVERIFY(file.open(QIODevice::ReadWrite));
            QVERIFY(file.setFileTime(time, QFileDevice::FileModificationTime));
        };
        // Must come before the first read, so that the cache stores A with this time and later
        // calls can restore exactly the same one.
        setTime();
        VirtualBoxSettings::Cache cache;
        auto read = [&] {
            QStringList list;
            for (const RegisteredMachine &machine :
                VirtualBoxSettings::readRegistry(fixture.settingsPath(), &cache).machines)
                list << (machine.accessible ? machine.record.name() : "?" + machine.record.name());
            return list;
        };
        QCOMPARE(read(), QStringList({ "A1", "B" }));
        QCOMPARE(cache.size(), 3); // the global file and both machines
        // All three files were new to the cache, so none could be answered from it.
        QCOMPARE(cache.hits(), 0);

        // Each change keeps the old file's time where it can, so that only
        // the rest of its identity can tell.
        const struct stat before = statOf(pathA);
        if (change == "rewrite same size") {
            QFile file(pathA);
            // Overwrites in place: the inode stays, and since the new text is as long as the old,
            // nothing of the old is left behind.
            QVERIFY(file.open(QIODevice::ReadWrite));
            file.write(machineXml("A2"));
            // Closed before the time is set, because buffered data written later would move the
            // modification time again.
            file.close();
            setTime();
            const struct stat after = statOf(pathA);
            // These checks prove the setup: if inode, size or modification time differed, the row
            // would no longer depend on the change time alone.
            QCOMPARE(after.st_ino, before.st_ino);
            QCOMPARE(after.st_size, before.st_size);
            QCOMPARE(QFileInfo(pathA).lastModified().toUTC(), time);
        } else if (change == "chmod") {
            // The owner can still read the file, so the machine stays accessible.
            QVERIFY(QFile::setPermissions(pathA, QFileDevice::ReadOwner));
        } else if (change == "rename") {
            // The new file is written while the old one still exists, so it gets an inode of its
            // own. QFile::rename does not replace an existing file, hence the removal first.
            VBoxFixture::writeFile(pathA + "-tmp", machineXml("A3"));
            QVERIFY(QFile::remove(pathA));
            QVERIFY(QFile::rename(pathA + "-tmp", pathA));
            setTime();
        } else if (change == "rewrite longer") {
            VBoxFixture::writeFile(pathA, machineXml("A-longer"));
        } else if (change == "remove") {
            QVERIFY(QFile::rename(pathA, pathA + "-moved"));
        } else if (change == "remove and restore") {
            QVERIFY(QFile::rename(pathA, pathA + "-moved"));
            // This read makes the cache meet the missing file; without it the file would merely
            // have been moved away and back.
            QCOMPARE(read(), QStringList({ "?A", "B" }));
            QVERIFY(QFile::rename(pathA + "-moved", pathA));
        }
        // Taken after the change, so hits from the read inside "remove and restore" are not
        // counted.
        const qint64 hitsBefore = cache.hits();
        QCOMPARE(read(), names);
        // The global file and B are unchanged throughout.
        QCOMPARE(cache.hits() - hitsBefore, fromCache ? 3 : 2);
    }

    // An entry without a source names no file. It is left out of the list, unlike one whose file
    // is missing, which is listed as inaccessible.
    void emptySourceIsSkipped()
    {
        VBoxFixture fixture;
        fixture.writeVirtualBox({ VBoxFixture::machine("A", 1) });
        QFile file(fixture.settingsPath());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QByteArray xml = file.readAll();
        file.close();
        // Adds one entry with an empty src and one with none, both ahead of A, so skipping them
        // must not end the loop. The replacement relies on the fixture writing the opening tag
        // exactly like this.
        xml.replace("<MachineRegistry>",
            "<MachineRegistry><MachineEntry uuid=\"{e}\" src=\"\"/><MachineEntry uuid=\"{f}\"/>");
        VBoxFixture::writeFile(fixture.settingsPath(), xml);
        const auto registry = VirtualBoxSettings::readRegistry(fixture.settingsPath());
        QVERIFY(!registry.error);
        QCOMPARE(recordsOf(registry.machines),
            MachineRecords({ MachineRecord("A", VBoxFixture::uuidFor(1)) }));
    }
};

// Runs the tests with a QCoreApplication, so no display is needed. The moc output is included
// below because the Q_OBJECT class is defined in a source file, not a header.
QTEST_GUILESS_MAIN(tst_VirtualBoxSettings)
#include "tst_VirtualBoxSettings.moc"
