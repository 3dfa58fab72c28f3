/*
 * Exercises the settings store on real files: value types, merging between writers, broken or odd
 * files, failed saves, locks, leftovers and the alerts shown to the user. A typical test opens a
 * store, changes values, calls sync() and then reads the file with Qt's own JSON classes, so that
 * the store does not vouch for itself; opening a second store shows what the next start would see.
 * A fixture has to exist before the default store is opened, since the default path leads into it.
 * The program also plays a second part: started with a certain environment variable, it writes
 * settings in a loop and runs no tests.
 */
#include "FakePrompts.h"
#include "JsonSettingsFile.h"
#include "JsonSettingsFormat.h"
#include "NativeSettingsBackend.h"
#include "SettingsKeys.h"
#include "SettingsProblemAlert.h"
#include "SettingsStore.h"
#include "VBoxFixture.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>
#include <QtTest>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Set, this program is one of several writers of the settings file named.
const char writerVariable[] = "OSTREL_TEST_SETTINGS_WRITER";
// Three writers with 60 rounds each make 180 saves competing for one file and 180 option entries
// to count afterwards.
constexpr int writesEach = 60;

// Each change of its own is saved at once, as a running Ostrel does: a
// counter key, and one option entry per change under "Machine Options".
int writeMany(const QString &path, const char *name)
{
    // The name becomes part of each key, so the writers never change the same key and a missing
    // value can only mean a lost save.
    const QString writer = QString::fromLatin1(name);
    auto store = SettingsStore::openJsonFile(path);
    for (int i = 1; i <= writesEach; ++i) {
        store->setInt(QStringLiteral("Count %1").arg(writer), i);
        // The values run 1, 2, 0, 1 and so on, so the parent can work out what an entry must hold
        // from its number alone.
        store->setMachineOption(
            QStringLiteral("%1-%2").arg(writer).arg(i), SettingsKeys::ShutdownOption, i % 3);
        // The result is the exit code of the process, and the first failed save ends the loop with
        // 1.
        if (!store->sync())
            return 1;
    }
    return 0;
}

} // namespace

class tst_SettingsStore : public QObject
{
    Q_OBJECT

private:
    static QJsonObject readJson(const QString &path)
    {
        // A missing or broken file gives an empty object, so the checks on its keys fail in the
        // ordinary way.
        return QJsonDocument::fromJson(readBytes(path)).object();
    }

    // A file that cannot be opened gives the same empty result as an empty file. Where that
    // matters, a test has to check for content first, as the full disk test does.
    static QByteArray readBytes(const QString &path)
    {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return file.readAll();
    }

    // A device that reads forever where there is one.
    static QString characterDevice()
    {
        // The order matters: the first two never reach an end when read, while /dev/null is empty
        // at once and serves just to have some character device.
        for (const char *candidate : { "/dev/zero", "/dev/full", "/dev/null" }) {
            struct stat info = {};
            if (::stat(candidate, &info) == 0 && S_ISCHR(info.st_mode))
                return QString::fromLatin1(candidate);
        }
        return QString();
    }

    // The kernel reports a high-water mark that never falls, so two calls can show growth in
    // between but no release. On Linux the unit is kilobytes.
    static long peakResidentKb()
    {
        struct rusage usage = {};
        ::getrusage(RUSAGE_SELF, &usage);
        return usage.ru_maxrss;
    }

    // An hour old, without following a symbolic link.
    static void backdate(const QString &path)
    {
        // The two entries are the access time and the modification time, in the order utimensat()
        // expects.
        const struct timespec times[2]
            = { { ::time(nullptr) - 3600, 0 }, { ::time(nullptr) - 3600, 0 } };
        // A failed comparison leaves just this helper; the calling test runs on, already marked as
        // failed.
        QCOMPARE(
            ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, AT_SYMLINK_NOFOLLOW),
            0);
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
            // The inner block destroys the store before the file is examined, so the file is the
            // one thing the two halves of the test share.
            auto store = SettingsStore::openDefault();
            store->setBool(SettingsKeys::ShowStopDialog, true);
            store->setInt(SettingsKeys::LastTab, 2);
            store->setString(SettingsKeys::AppLocation, QStringLiteral("/opt/VirtualBox"));
            // The second record has no UUID; it has to come back as a record with a name alone.
            store->setMachineOrder(
                { MachineRecord("A & <b>", "u1"), MachineRecord::nameOnly("B") });
            store->setMachineOption("u1", SettingsKeys::ShutdownOption, 2);
            QVERIFY(store->sync());
        }
        // Another process must see real JSON types, not strings or blobs.
        const QJsonObject json = readJson(fixture.ostrelSettingsPath());
        // A value saved as the text "true" would still look right through a lenient reader, but
        // isBool() refuses it.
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
        // JSON has a single kind of number, so the reader has to turn a whole number back into an
        // int for this to hold.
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
        // An invalid QVariant stands for a key that is not there at all.
        QTest::newRow("absent") << QVariant() << false << 0;
        QTest::newRow("true") << QVariant(true) << true << 1;
        QTest::newRow("false") << QVariant(false) << false << 0;
        QTest::newRow("one") << QVariant(1) << true << 1;
        QTest::newRow("two") << QVariant(2) << true << 2;
        QTest::newRow("zero") << QVariant(0) << false << 0;
        // QVariant's own conversion would make this true and 1. The store looks at the stored type
        // first and treats text as absent.
        QTest::newRow("string") << QVariant(QStringLiteral("1")) << false << 0;
        QTest::newRow("list") << QVariant(QVariantList { 1 }) << false << 0;
        // The number is not zero, hence true, but it does not fit into an int. Converting it
        // directly would be undefined in C++, so 0 is expected.
        QTest::newRow("huge") << QVariant(1e300) << true << 0;
    }

    void readingRules()
    {
        QFETCH(QVariant, stored);
        QFETCH(bool, asBool);
        QFETCH(int, asInt);
        VBoxFixture fixture;
        auto store = SettingsStore::openDefault();
        // The absent row must not store anything, not even an invalid value.
        if (stored.isValid())
            store->setValue(SettingsKeys::ShowRunningMachines, stored);
        QCOMPARE(store->boolValue(SettingsKeys::ShowRunningMachines), asBool);
        QCOMPARE(store->intValue(SettingsKeys::ShowRunningMachines), asInt);
        // The same rules inside a machine's options.
        QVariantMap options;
        // For the absent row the map stays empty, so here the whole machine is unknown and not
        // just the one option.
        if (stored.isValid())
            options.insert("u", QVariantMap { { "VMHeadless", stored } });
        store->setAllMachineOptions(options);
        QCOMPARE(store->machineBool("u", SettingsKeys::Headless), asBool);
        QCOMPARE(store->machineInt("u", SettingsKeys::Headless), asInt);
    }

    void wrongTypesCountAsAbsent()
    {
        VBoxFixture fixture;
        // Of the six entries two are not objects, one has a number for a name and one a number for
        // a UUID. A UUID of the wrong type drops the record, whereas a UUID left out gives a
        // record by name, so "ok" and "legacy" remain.
        VBoxFixture::writeFile(fixture.ostrelSettingsPath(),
            R"({"Machines": [5, "x", {"Name": 3}, {"Name": "ok", "UUID": "u"},
                                                {"Name": "n", "UUID": 7}, {"Name": "legacy"}],
                                   "Machine Options": "not a dictionary",
                                   "VMAppLocation": 12})");
        auto store = SettingsStore::openDefault();
        QCOMPARE(store->machineOrder(),
            MachineRecords({ MachineRecord("ok", "u"), MachineRecord::nameOnly("legacy") }));
        QVERIFY(store->allMachineOptions().isEmpty());
        // Null is more than empty: the number 12 was not turned into the text "12", and the key
        // reads as if it had never been set.
        QVERIFY(store->stringValue(SettingsKeys::AppLocation).isNull());

        // Writing an option replaces the unusable value with a sound dictionary.
        store->setMachineOption("u", SettingsKeys::Headless, true);
        QVERIFY(store->machineBool("u", SettingsKeys::Headless));

        // The same case one level down: the dictionary is sound, but the machine's own entry is a
        // text. Setting an option puts a fresh map in its place, holding that option alone.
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
        // Machine "a" exists and gets one more option, while "c" is created by its first. Whole
        // maps are compared below, so an extra or lost key would show too.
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
        QTest::newRow("trailing comma") << QByteArray(R"({"VMLastTab": 1,})");
        // This is valid JSON, but settings need an object at the top.
        QTest::newRow("not an object") << QByteArray("[1, 2, 3]");
        // The length is given because the third byte is zero; without it the array would end after
        // two bytes.
        QTest::newRow("binary") << QByteArray("\xff\xfe\x00garbage", 10);
    }

    void brokenFileIsKeptBeforeItIsReplaced()
    {
        QFETCH(QByteArray, content);
        VBoxFixture fixture;
        const QString path = fixture.ostrelSettingsPath();
        VBoxFixture::writeFile(path, content);
        {
            auto store = SettingsStore::openDefault();
            QVERIFY(!store->contains(SettingsKeys::Machines));
            const QList<SettingsProblem> problems = store->problems();
            // Opening alone finds the problem and names the copy; no save has been asked for yet.
            QCOMPARE(problems.size(), 1);
            QCOMPARE(problems.at(0).kind, SettingsProblem::Kind::Unreadable);
            QCOMPARE(problems.at(0).fileName, path);
            QCOMPARE(problems.at(0).keptAs, JsonSettingsFile::brokenCopyPath(path, 1));
            QVERIFY(!problems.at(0).reason.isEmpty());
            store->setBool(SettingsKeys::ShowStopDialog, true);
            QVERIFY(store->sync());
        }
        QFile broken(JsonSettingsFile::brokenCopyPath(path, 1));
        QVERIFY(broken.open(QIODevice::ReadOnly));
        // The copy must match byte for byte, including the row with a zero byte in it.
        QCOMPARE(broken.readAll(), content);
        QVERIFY(readJson(path).value("VMShowStopDialog").toBool());
        // The next start reads the new file without a word.
        QVERIFY(SettingsStore::openDefault()->problems().isEmpty());
    }

    void twoBrokenFilesInARowKeepBothCopies()
    {
        VBoxFixture fixture;
        const QString path = fixture.ostrelSettingsPath();
        // A copy an earlier version kept stays as it is.
        VBoxFixture::writeFile(path + QStringLiteral(".broken"), "legacy");
        VBoxFixture::writeFile(path, "{first,");
        // This store is gone at the end of the statement, but the copy is made on opening, so the
        // second broken file cannot overwrite the first.
        QCOMPARE(SettingsStore::openDefault()->problems().size(), 1);
        VBoxFixture::writeFile(path, "{second,");
        auto store = SettingsStore::openDefault();
        QCOMPARE(store->problems().size(), 1);
        QCOMPARE(store->problems().at(0).keptAs, JsonSettingsFile::brokenCopyPath(path, 2));
        QCOMPARE(readBytes(JsonSettingsFile::brokenCopyPath(path, 1)), QByteArray("{first,"));
        QCOMPARE(readBytes(JsonSettingsFile::brokenCopyPath(path, 2)), QByteArray("{second,"));
        QCOMPARE(readBytes(path + QStringLiteral(".broken")), QByteArray("legacy"));

        // Numbers go on after the highest copy, even when a lower one was deleted.
        QVERIFY(QFile::remove(JsonSettingsFile::brokenCopyPath(path, 1)));
        // Only copy 2 is left at this point. The next number is 3, so a number once used does not
        // come to mean another file while a higher one exists.
        VBoxFixture::writeFile(path, "{third,");
        QCOMPARE(SettingsStore::openDefault()->problems().at(0).keptAs,
            JsonSettingsFile::brokenCopyPath(path, 3));
    }

    // Whatever stands where the settings file should be, the store opens at
    // once, empty, with the thing moved aside and the user told why.
    void hostileFileGivesAClearErrorAtOnce_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("FIFO") << "fifo";
        QTest::newRow("device through a symbolic link") << "device";
        QTest::newRow("folder") << "folder";
        QTest::newRow("2 GB sparse file") << "sparse";
        QTest::newRow("just over the cap") << "over cap";
        QTest::newRow("symbolic link loop") << "loop";
        QTest::newRow("unreadable") << "unreadable";
    }

    void hostileFileGivesAClearErrorAtOnce()
    {
        QFETCH(QString, kind);
        // Permission bits do not stop root, so the file would simply be read and the row would
        // test nothing.
        if (kind == QLatin1String("unreadable") && ::geteuid() == 0)
            QSKIP("root reads a file of mode 000");
        VBoxFixture fixture;
        const QString path = fixture.ostrelSettingsPath();
        const QByteArray native = QFile::encodeName(path);
        // The cases below create the odd thing directly at the path, so its parent folder has to
        // be there first.
        QVERIFY(QDir().mkpath(QFileInfo(path).path()));
        if (kind == QLatin1String("fifo")) {
            // Opening a FIFO for reading normally waits until someone opens it for writing, and
            // nobody does here. A plain open would hang.
            QCOMPARE(::mkfifo(native.constData(), 0600), 0);
        } else if (kind == QLatin1String("device")) {
            const QString device = characterDevice();
            QVERIFY2(!device.isEmpty(), "no character device to link to");
            // QFile::link() takes the existing file first and the name of the new link second.
            QVERIFY(QFile::link(device, path));
        } else if (kind == QLatin1String("folder")) {
            // The folder is not empty, so it cannot be got out of the way by a simple rmdir; it
            // has to be renamed.
            QVERIFY(QDir().mkpath(path + QStringLiteral("/inside")));
        } else if (kind == QLatin1String("sparse") || kind == QLatin1String("over cap")) {
            // The two sizes are 2,147,483,648 bytes and one byte more than the cap, the smallest
            // size that must be refused. The shift is done in qint64 because 2 << 30 does not fit
            // into an int.
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            // resize() is ftruncate: holes, no disk space.
            QVERIFY(
                file.resize(kind == QLatin1String("sparse") ? (qint64(2) << 30)
                                                            : JsonSettingsFormat::maxBytes + 1));
        } else if (kind == QLatin1String("loop")) {
            // Each link leads to the other, so the name never resolves to a file. A link may be
            // made before its target exists.
            QVERIFY(QFile::link(path + QStringLiteral(".other"), path));
            QVERIFY(QFile::link(path, path + QStringLiteral(".other")));
        } else if (kind == QLatin1String("unreadable")) {
            // The content is valid, so the reported problem can only come from the permissions
            // taken away next.
            VBoxFixture::writeFile(path, R"({"VMLastTab": 1})");
            QVERIFY(QFile::setPermissions(path, QFileDevice::Permissions()));
        }
        // Taken before opening, as the peak only rises. The limit of 64 * 1024 kilobytes is 64 MB,
        // far below what reading the sparse file would need.
        const long peakBefore = peakResidentKb();
        QElapsedTimer timer;
        timer.start();
        auto store = SettingsStore::openDefault();
        const qint64 elapsed = timer.elapsed();
        QVERIFY2(elapsed < 1000, qPrintable(QString::number(elapsed)));
        // Nothing was read into memory.
        QVERIFY(peakResidentKb() - peakBefore < 64 * 1024);
        QVERIFY(!store->contains(SettingsKeys::LastTab));
        const QList<SettingsProblem> problems = store->problems();
        QCOMPARE(problems.size(), 1);
        QCOMPARE(problems.at(0).kind, SettingsProblem::Kind::Unreadable);
        QVERIFY(!problems.at(0).reason.isEmpty());
        QCOMPARE(problems.at(0).keptAs, JsonSettingsFile::brokenCopyPath(path, 1));
        // lstat() looks at the name itself. Following links would call the moved loop missing
        // although its link is there.
        struct stat info = {};
        QCOMPARE(::lstat(QFile::encodeName(problems.at(0).keptAs).constData(), &info), 0);
        QVERIFY(::lstat(native.constData(), &info) != 0);

        // The next save makes a sound file, and the next start reads it.
        store->setInt(SettingsKeys::LastTab, 3);
        QVERIFY(store->sync());
        // The first store is destroyed before the next one opens, as at a real restart.
        store.reset();
        auto reopened = SettingsStore::openDefault();
        QVERIFY(reopened->problems().isEmpty());
        QCOMPARE(reopened->intValue(SettingsKeys::LastTab), 3);
    }

    // A save never writes through a link to something that is not a
    // regular file: the link is moved aside and what it leads to stays.
    void aLinkToANonRegularFileIsNeverWrittenThrough()
    {
        VBoxFixture fixture;
        const QString path = fixture.ostrelSettingsPath();
        auto store = SettingsStore::openDefault();
        store->setInt(SettingsKeys::LastTab, 1);
        QVERIFY(store->sync());
        // A FIFO of the test's own stands in for a device.
        const QString fifo = fixture.home() + QStringLiteral("/fifo");
        QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        // The sound file is swapped for a link while the store is open, so the save that follows
        // is the first to meet it.
        QVERIFY(QFile::remove(path));
        QVERIFY(QFile::link(fifo, path));
        store->setInt(SettingsKeys::LastTab, 2);
        QVERIFY(store->sync());
        struct stat info = {};
        // stat() on the FIFO's own name shows that it was neither replaced by a regular file nor
        // removed.
        QCOMPARE(::stat(QFile::encodeName(fifo).constData(), &info), 0);
        QVERIFY(S_ISFIFO(info.st_mode));
        QCOMPARE(store->problems().size(), 1);
        // What was put aside is the link and not the FIFO behind it.
        QVERIFY(QFileInfo(store->problems().at(0).keptAs).isSymLink());
        QCOMPARE(readJson(path).value("VMLastTab").toInt(), 2);

        // The same link found by the file's own save, as in a race with the
        // re-read: the save is refused.
        JsonSettingsFile file(path);
        // Using the file class directly leaves out the store's re-read. The file is sound when
        // loaded and is swapped afterwards, so save() has to notice by itself and give a reason.
        QVERIFY(file.load().problem == std::nullopt);
        QVERIFY(QFile::remove(path));
        QVERIFY(QFile::link(fifo, path));
        QString error;
        QVERIFY(!file.save({ { QStringLiteral("VMLastTab"), 3 } }, error));
        QVERIFY(!error.isEmpty());
        QCOMPARE(::lstat(QFile::encodeName(fifo).constData(), &info), 0);
        QVERIFY(S_ISFIFO(info.st_mode));
    }

    // Places a save cannot write to, even as root where that is possible.
    void failedSaveIsReportedOnceAndValuesStay_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("a file where the folder goes") << "parent file";
        QTest::newRow("a file system nobody writes") << "proc";
        QTest::newRow("read-only folder") << "read-only folder";
        QTest::newRow("read-only file") << "read-only file";
    }

    void failedSaveIsReportedOnceAndValuesStay()
    {
        QFETCH(QString, kind);
        // Covers both rows whose names begin with "read-only"; the other two places refuse root as
        // well.
        if (kind.startsWith(QLatin1String("read-only")) && ::geteuid() == 0)
            QSKIP("root writes where permissions say no");
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // Neither folder in this path exists yet, so a save has to create them first.
        QString path = dir.filePath(QStringLiteral("config/ostrel/ostrel.json"));
        if (kind == QLatin1String("parent file")) {
            // With a regular file called config, no folder can be created beneath it.
            VBoxFixture::writeFile(dir.filePath(QStringLiteral("config")), "a file");
        } else if (kind == QLatin1String("proc")) {
            // The link sends the save into /proc, where new files cannot be created whatever the
            // permissions say.
            QVERIFY(QFile::link(QStringLiteral("/proc"), dir.filePath(QStringLiteral("config"))));
            path = dir.filePath(QStringLiteral("config/ostrel.json"));
        } else if (kind == QLatin1String("read-only folder")) {
            QVERIFY(QDir().mkpath(QFileInfo(path).path()));
            // Read and execute let the owner list and enter the folder, but not create a file in
            // it.
            QVERIFY(QFile::setPermissions(
                QFileInfo(path).path(), QFileDevice::ReadOwner | QFileDevice::ExeOwner));
        } else if (kind == QLatin1String("read-only file")) {
            VBoxFixture::writeFile(path, R"({"VMLastTab": 1})");
            // The folder is still writable, and replacing a file by renaming needs no more than
            // that. The refusal must therefore come from looking at the file's own permissions.
            QVERIFY(QFile::setPermissions(path, QFileDevice::ReadOwner));
        }
        auto store = SettingsStore::openJsonFile(path);
        // Opening is quiet in all four cases: a settings file that is not there is normal, and the
        // read-only one can be read.
        QVERIFY(store->problems().isEmpty());
        int reported = 0;
        store->setProblemHandler([&reported](const SettingsProblem &problem) {
            QCOMPARE(problem.kind, SettingsProblem::Kind::NotSaved);
            QVERIFY(!problem.reason.isEmpty());
            ++reported;
        });
        store->setBool(SettingsKeys::ShowStopDialog, true);
        // The first failure is reported during this call, since the count is checked right after
        // it with no event loop in between.
        QVERIFY(!store->sync());
        QCOMPARE(reported, 1);
        // The running program keeps the value; later failures say nothing more.
        QVERIFY(store->boolValue(SettingsKeys::ShowStopDialog));
        store->setInt(SettingsKeys::LastTab, 4);
        QVERIFY(!store->sync());
        // Gives a second report that might be waiting in the event queue the chance to arrive
        // before the count is checked.
        QCoreApplication::processEvents();
        QCOMPARE(reported, 1);
        QCOMPARE(store->problems().size(), 1);
        QCOMPARE(store->intValue(SettingsKeys::LastTab), 4);
        // The handler refers to the local counter. The store was declared first and is therefore
        // destroyed after the counter, so the handler has to go while both still exist.
        store->setProblemHandler({});
        // The folder gets its write permission back so that the temporary directory can be
        // deleted.
        if (kind == QLatin1String("read-only folder"))
            QFile::setPermissions(QFileInfo(path).path(),
                QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }

    // A real file system with no room left: the write fails, the old file
    // stays whole, no temporary file is left, and the user hears it once.
    void aFullDiskNeverReplacesTheFile()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QByteArray mountPoint = QFile::encodeName(dir.path());
        // The small file system covers the temporary directory itself, so everything the store
        // creates there has to fit into 64 kilobytes.
        if (::mount("tmpfs", mountPoint.constData(), "tmpfs", MS_NOSUID | MS_NODEV,
                "size=64k,mode=0700")
            != 0)
            QSKIP("mounting a small file system needs the right to mount");
        // A failed check returns from the test at once, so the unmount sits in a destructor. Being
        // declared after the directory and before the store, it runs once the store is closed and
        // before the directory is deleted. MNT_DETACH works even if a file is still open.
        struct Unmount
        {
            QByteArray at;
            ~Unmount() { ::umount2(at.constData(), MNT_DETACH); }
        } unmount { mountPoint };

        const QString path = dir.filePath(QStringLiteral("ostrel.json"));
        auto store = SettingsStore::openJsonFile(path);
        store->setString(SettingsKeys::AppLocation, QStringLiteral("/opt/VirtualBox"));
        store->setInt(SettingsKeys::LastTab, 2);
        QVERIFY(store->sync());
        // The exact bytes are kept to compare after the failed saves; the check for content rules
        // out comparing nothing with nothing.
        const QByteArray before = readBytes(path);
        QVERIFY(!before.isEmpty());

        // Fill every block that is left.
        {
            QFile filler(dir.filePath(QStringLiteral("filler")));
            // Without a buffer in between, write() itself reports that the space has run out.
            QVERIFY(filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
            const QByteArray block(4096, 'x');
            // At 4096 bytes a time, 64 kilobytes allow 16 writes at most, so the loop ends soon,
            // at the first write that is short or fails.
            while (filler.write(block) == block.size()) { }
        }
        QList<SettingsProblem> told;
        store->setProblemHandler([&told](const SettingsProblem &problem) { told.append(problem); });
        // The long value makes the new file larger than 8192 bytes, and the old file still takes
        // up its own space while the new one is written.
        store->setString(SettingsKeys::AppLocation, QString(8192, QLatin1Char('v')));
        QVERIFY(!store->sync());
        store->setInt(SettingsKeys::LastTab, 3);
        QVERIFY(!store->sync());
        // Unhooked here because the list is destroyed before the store.
        store->setProblemHandler({});

        QCOMPARE(told.size(), 1);
        QCOMPARE(told.first().kind, SettingsProblem::Kind::NotSaved);
        QCOMPARE(told.first().fileName, path);
        // The system's own words are "No space left on device", so this checks that the real cause
        // reaches the user.
        QVERIFY2(told.first().reason.contains(QLatin1String("space"), Qt::CaseInsensitive),
            qPrintable(told.first().reason));
        QCOMPARE(readBytes(path), before);
        // Hidden files are included so that a temporary file with a leading dot would be seen too.
        // The names come back sorted, which the comparison relies on.
        const QStringList names = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden);
        QCOMPARE(names,
            QStringList({ QStringLiteral("filler"), QStringLiteral("ostrel.json"),
                QStringLiteral("ostrel.json.lock") }));
        // The running program keeps what the user chose.
        QCOMPARE(store->intValue(SettingsKeys::LastTab), 3);

        // Room again: the pending changes reach the file.
        QVERIFY(QFile::remove(dir.filePath(QStringLiteral("filler"))));
        // Nothing is set again: the store still holds the changes of the two failed saves as
        // unsaved, and this call writes them.
        QVERIFY(store->sync());
        QCOMPARE(readJson(path).value("VMLastTab").toInt(), 3);
    }

    void staleLockFileDoesNotDelayASave_data()
    {
        QTest::addColumn<bool>("folder");
        QTest::newRow("empty file") << false;
        QTest::newRow("folder") << true;
    }

    void staleLockFileDoesNotDelayASave()
    {
        QFETCH(bool, folder);
        VBoxFixture fixture;
        const QString lock = fixture.ostrelSettingsPath() + QStringLiteral(".lock");
        // A folder can never be opened as a lock file for writing, and still the save has to go
        // through without waiting.
        if (folder)
            QVERIFY(QDir().mkpath(lock));
        else
            VBoxFixture::writeFile(lock, QByteArray());
        QElapsedTimer timer;
        timer.start();
        {
            auto store = SettingsStore::openDefault();
            store->setInt(SettingsKeys::LastTab, 1);
            QVERIFY(store->sync());
        }
        // The time covers opening and saving together, so a pause in either of them would show.
        QVERIFY2(timer.elapsed() < 1000, qPrintable(QString::number(timer.elapsed())));
        QCOMPARE(readJson(fixture.ostrelSettingsPath()).value("VMLastTab").toInt(), 1);
        // The kernel lock died with its holder; the file itself stays.
        QVERIFY(QFileInfo::exists(lock));
    }

    void leftoverNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("leftover");
        // Six letters after the file name are not enough, since broken, Backup and BACKUP have six
        // as well. What marks EGpYbf and nDVvCg is that capitals and small letters are mixed in
        // another way than one leading capital.
        QTest::newRow("random") << "ostrel.json.EGpYbf" << true;
        QTest::newRow("random, lower first") << "ostrel.json.nDVvCg" << true;
        QTest::newRow("word") << "ostrel.json.broken" << false;
        QTest::newRow("capitalised word") << "ostrel.json.Backup" << false;
        QTest::newRow("capitals") << "ostrel.json.BACKUP" << false;
        QTest::newRow("numbered copy") << "ostrel.json.broken-1" << false;
        QTest::newRow("lock") << "ostrel.json.lock" << false;
        // Six characters of mixed case, but two are digits, so the name is left alone. A name
        // wrongly taken for a leftover could cost the user a file.
        QTest::newRow("digits") << "ostrel.json.Ab12cD" << false;
        QTest::newRow("seven letters") << "ostrel.json.EGpYbfx" << false;
        QTest::newRow("other file") << "other.json.EGpYbf" << false;
        QTest::newRow("the file") << "ostrel.json" << false;
    }

    void leftoverNames()
    {
        QFETCH(QString, name);
        QFETCH(bool, leftover);
        // The first argument is a full path and the second a bare file name. The folder /c need
        // not exist, because names alone are compared.
        QCOMPARE(
            JsonSettingsFile::isLeftoverName(QStringLiteral("/c/ostrel.json"), name), leftover);
    }

    void leftoversAreRemovedAtTheNextSave()
    {
        VBoxFixture fixture;
        const QString path = fixture.ostrelSettingsPath();
        // These four endings have six letters of mixed case, so just age and type decide which of
        // the files goes.
        const QString old = path + QStringLiteral(".EGpYbf");
        const QString recent = path + QStringLiteral(".XVLfhz");
        const QString linked = path + QStringLiteral(".CSMGOz");
        const QString folder = path + QStringLiteral(".QwErTy");
        const QString outside = fixture.home() + QStringLiteral("/target");
        VBoxFixture::writeFile(old, "{}");
        VBoxFixture::writeFile(recent, "{}");
        VBoxFixture::writeFile(outside, "keep");
        VBoxFixture::writeFile(path + QStringLiteral(".broken-1"), "{broken");
        VBoxFixture::writeFile(path + QStringLiteral(".broken"), "{legacy");
        VBoxFixture::writeFile(path + QStringLiteral(".backup"), "{}");
        QVERIFY(QFile::link(outside, linked));
        QVERIFY(QDir().mkpath(folder));
        // The recent file is left out on purpose. The link and its target are both made old, so
        // that age cannot be the reason they survive.
        for (const QString &name : { old, linked, folder, outside })
            backdate(name);

        auto store = SettingsStore::openDefault();
        store->setInt(SettingsKeys::LastTab, 1);
        // The clean-up is part of a save that really writes something, hence the change before it.
        QVERIFY(store->sync());
        QVERIFY(!QFileInfo::exists(old));
        // A save elsewhere may be between its write and its rename.
        QVERIFY(QFileInfo::exists(recent));
        // The link stays although it is old and has a fitting name, and its target keeps its
        // content.
        QVERIFY(QFileInfo(linked).isSymLink());
        QCOMPARE(readBytes(outside), QByteArray("keep"));
        QVERIFY(QFileInfo(folder).isDir());
        QCOMPARE(readBytes(path + QStringLiteral(".broken-1")), QByteArray("{broken"));
        QCOMPARE(readBytes(path + QStringLiteral(".broken")), QByteArray("{legacy"));
        QVERIFY(QFileInfo::exists(path + QStringLiteral(".backup")));
    }

    // Two writers of one file: each save keeps what the other stored and
    // changes only its own keys.
    void aChangeByAnotherWriterIsMerged()
    {
        VBoxFixture fixture;
        auto first = SettingsStore::openDefault();
        // Both stores open while there is no file yet, so neither knows of the other's values
        // except through the saves below.
        auto second = SettingsStore::openDefault();
        first->setInt(SettingsKeys::LastTab, 1);
        first->setBool(SettingsKeys::ShowStopDialog, true);
        QVERIFY(first->sync());
        second->setString(SettingsKeys::AppLocation, QStringLiteral("/opt/vb"));
        // The second store never set the other two keys. Its save has to read the file again and
        // add its own key; writing just what it knew would drop them.
        QVERIFY(second->sync());
        QJsonObject json = readJson(fixture.ostrelSettingsPath());
        QCOMPARE(json.value("VMLastTab").toInt(), 1);
        QCOMPARE(json.value("VMAppLocation").toString(), QStringLiteral("/opt/vb"));
        QCOMPARE(second->intValue(SettingsKeys::LastTab), 1);

        // A sync with nothing to write takes in the other's values.
        QVERIFY(first->sync());
        QCOMPARE(first->stringValue(SettingsKeys::AppLocation), QStringLiteral("/opt/vb"));

        // A removal and a change of the same key: the later save wins for
        // the keys it changed, the rest is kept.
        first->remove(SettingsKeys::ShowStopDialog);
        first->setInt(SettingsKeys::LastTab, 2);
        QVERIFY(first->sync());
        second->setInt(SettingsKeys::LastTab, 5);
        // This save may write only the last tab. Writing all the store remembers would bring back
        // the key that the other store has just removed.
        QVERIFY(second->sync());
        json = readJson(fixture.ostrelSettingsPath());
        QVERIFY(!json.contains("VMShowStopDialog"));
        QCOMPARE(json.value("VMLastTab").toInt(), 5);
        QCOMPARE(json.value("VMAppLocation").toString(), QStringLiteral("/opt/vb"));
        QVERIFY(!second->contains(SettingsKeys::ShowStopDialog));
    }

    // Two processes writing one file (two Ostrels of two displays, say):
    // every change of each is in the file at the end.
    void twoWritersLoseNothing()
    {
        VBoxFixture fixture;
        const QString path = fixture.ostrelSettingsPath();
        {
            auto store = SettingsStore::openJsonFile(path);
            // An entry from before the writers start would vanish if one of them wrote the options
            // as a whole from its own memory.
            store->setMachineOption(QStringLiteral("shared"), SettingsKeys::Headless, true);
            QVERIFY(store->sync());
        }
        // A QProcess cannot be copied and a QList needs elements that can, hence the shared
        // pointers.
        QList<std::shared_ptr<QProcess>> writers;
        for (const char *name : { "first", "second", "third" }) {
            auto writer = std::make_shared<QProcess>();
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            // This variable sends the child into writeMany() and carries the path; the writer's
            // name travels as the first argument.
            environment.insert(QString::fromLatin1(writerVariable), path);
            writer->setProcessEnvironment(environment);
            // Messages of the children appear directly in this program's output, which helps when
            // one of them fails.
            writer->setProcessChannelMode(QProcess::ForwardedChannels);
            writer->start(QCoreApplication::applicationFilePath(), { QString::fromLatin1(name) });
            writers << writer;
        }
        // The waiting starts only after all three have been launched, so that their saves overlap.
        for (const auto &writer : std::as_const(writers)) {
            QVERIFY(writer->waitForFinished(50000));
            // An exit code of 1 means that a save was refused in the child.
            QCOMPARE(writer->exitCode(), 0);
        }
        const QJsonObject json = readJson(path);
        const QJsonObject options = json.value("Machine Options").toObject();
        QVERIFY(options.value("shared").toObject().value("VMHeadless").toBool());
        // Counting instead of stopping at the first gap tells how many of the 180 entries are
        // missing.
        int lost = 0;
        for (const char *name : { "first", "second", "third" }) {
            const QString writer = QString::fromLatin1(name);
            QCOMPARE(json.value(QStringLiteral("Count %1").arg(writer)).toInt(), writesEach);
            for (int i = 1; i <= writesEach; ++i) {
                const QJsonObject entry
                    = options.value(QStringLiteral("%1-%2").arg(writer).arg(i)).toObject();
                // The default of -1 is needed because every third entry holds 0; with a default of
                // 0 a lost entry would pass for one of those.
                if (entry.value("VMShutdownOption").toInt(-1) != i % 3)
                    ++lost;
            }
        }
        QCOMPARE(lost, 0);
    }

    // A writer that keeps the lock (hung, or stopped in a debugger) delays
    // a save by a bounded time only; the save then goes ahead.
    void aLockHeldTooLongDelaysASaveBoundedly()
    {
        VBoxFixture fixture;
        const QString path = fixture.ostrelSettingsPath();
        QVERIFY(QDir().mkpath(QFileInfo(path).path()));
        // The lock belongs to this particular open file, so it also holds off the store in the
        // same process when that opens the lock file for itself.
        const int held = ::open(QFile::encodeName(JsonSettingsFile::lockPath(path)).constData(),
            O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        QVERIFY(held >= 0);
        QCOMPARE(::flock(held, LOCK_EX), 0);
        auto store = SettingsStore::openJsonFile(path);
        store->setInt(SettingsKeys::LastTab, 3);
        QElapsedTimer timer;
        timer.start();
        QVERIFY(store->sync());
        // Read before the lock is released, so the save has finished while the lock was still
        // held.
        const qint64 waited = timer.elapsed();
        ::close(held);
        // Timers are not exact, so the wait may end 100 ms early. The upper limit leaves 3 seconds
        // for a slow computer.
        QVERIFY2(waited >= JsonSettingsFile::lockWaitMs - 100, qPrintable(QString::number(waited)));
        QVERIFY2(waited < JsonSettingsFile::lockWaitMs + 3000, qPrintable(QString::number(waited)));
        QCOMPARE(readJson(path).value("VMLastTab").toInt(), 3);
    }

    // Another writer left a broken file: it is moved aside and everything
    // this store knows is written.
    void aBrokenFileFromAnotherWriterIsKeptAndReplaced()
    {
        VBoxFixture fixture;
        const QString path = fixture.ostrelSettingsPath();
        auto store = SettingsStore::openDefault();
        store->setInt(SettingsKeys::LastTab, 1);
        QVERIFY(store->sync());
        // Written behind the store's back, after the store has read and saved a sound file.
        VBoxFixture::writeFile(path, "{oops");
        store->setBool(SettingsKeys::ShowStopDialog, true);
        // One key is waiting to be saved, yet the last tab has to be written as well: the broken
        // file can no longer supply it, so it comes from the store's memory.
        QVERIFY(store->sync());
        QCOMPARE(store->problems().size(), 1);
        // Set because the broken file turned up during a save and not on opening; the alert texts
        // differ by this flag.
        QVERIFY(store->problems().first().whileRunning);
        QCOMPARE(readBytes(JsonSettingsFile::brokenCopyPath(path, 1)), QByteArray("{oops"));
        const QJsonObject json = readJson(path);
        QCOMPARE(json.value("VMLastTab").toInt(), 1);
        QVERIFY(json.value("VMShowStopDialog").toBool());
    }

    // Without sync(): the event loop of the store's thread saves soon after
    // a change, also one made on another thread.
    void changesAreSavedSoonWithoutSync()
    {
        VBoxFixture fixture;
        auto store = SettingsStore::openDefault();
        // No events are handled during the loop, so the file has to end up with the last value,
        // 49, whatever was set before it.
        for (int tab = 0; tab < 50; ++tab)
            store->setInt(SettingsKeys::LastTab, tab);
        // The macro runs the event loop between attempts, which is what lets the store save. The
        // default of -1 keeps a file that is not there yet from matching.
        QTRY_COMPARE_WITH_TIMEOUT(
            readJson(fixture.ostrelSettingsPath()).value("VMLastTab").toInt(-1), 49, 2000);
        QScopedPointer<QThread> worker(
            QThread::create([&store] { store->setInt(SettingsKeys::LastTab, 7); }));
        worker->start();
        // wait() blocks this thread without handling events, so the worker's change is saved
        // during the next check at the earliest.
        QVERIFY(worker->wait(2000));
        QTRY_COMPARE_WITH_TIMEOUT(
            readJson(fixture.ostrelSettingsPath()).value("VMLastTab").toInt(-1), 7, 2000);
    }

    void problemsAreAlertedOnceEach()
    {
        VBoxFixture fixture;
        const QString path = fixture.ostrelSettingsPath();
        VBoxFixture::writeFile(path, "<b>not json</b>");
        auto store = SettingsStore::openDefault();
        FakePrompts prompts;
        {
            // The problem is older than this object, so problems that the store has already
            // collected must be shown too, not just new ones.
            SettingsProblemAlert alerts(*store, prompts);
            // Shown from the event loop, not from inside the store's call.
            QVERIFY(prompts.alerts.isEmpty());
            QTRY_COMPARE(prompts.alerts.size(), 1);
            QVERIFY(prompts.onMainThread.at(0));
            const UserPrompts::Alert &shown = prompts.alerts.at(0);
            // The alert has to name both files: the one that could not be read and the copy where
            // the old content is now.
            QVERIFY(shown.informative.contains(path));
            QVERIFY(shown.informative.contains(JsonSettingsFile::brokenCopyPath(path, 1)));
            QVERIFY(!shown.defaultButton.isEmpty());
            store->setInt(SettingsKeys::LastTab, 1);
            QVERIFY(store->sync());
            // Runs the event loop for a moment, so that an unwanted second alert would have time
            // to appear.
            QTest::qWait(50);
            QCOMPARE(prompts.alerts.size(), 1);
        }
        // Unhooked: nothing reaches prompts that are gone.
        VBoxFixture::writeFile(path, "{again");
        store->setInt(SettingsKeys::LastTab, 2);
        QVERIFY(store->sync());
        QTest::qWait(50);
        QCOMPARE(prompts.alerts.size(), 1);
        // The store has noted the second broken file, while the count of alerts stayed at one
        // because the alert object is gone.
        QCOMPARE(store->problems().size(), 2);
    }

    // The macOS store, here over an INI file (which keeps no types).
    void nativeBackendKeepsValues()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("native.ini"));
        // Each call reads the file afresh. The store owns the backend, which owns the QSettings,
        // so the end of a store closes all three.
        const auto open = [&path] {
            return std::make_unique<SettingsStore>(std::make_unique<NativeSettingsBackend>(
                std::make_unique<QSettings>(path, QSettings::IniFormat)));
        };
        {
            auto store = open();
            store->setString(SettingsKeys::AppLocation, QStringLiteral("/opt/vb"));
            store->setString(SettingsKeys::LastTab, QStringLiteral("gone soon"));
            QVERIFY(store->sync());
            // The key has already been saved, and no sync() follows its removal. The change has to
            // reach the file when the store is destroyed.
            store->remove(SettingsKeys::LastTab);
        }
        auto reopened = open();
        QCOMPARE(reopened->stringValue(SettingsKeys::AppLocation), QStringLiteral("/opt/vb"));
        QVERIFY(!reopened->contains(SettingsKeys::LastTab));
        QCOMPARE(reopened->fileName(), path);
    }

    void alertTexts_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("keptAs");
        QTest::addColumn<bool>("whileRunning");
        QTest::addColumn<QStringList>("expected");
        // An empty text here means that there is nothing to rule out for the row.
        QTest::addColumn<QString>("notSaid");
        const QString defaults = QStringLiteral("default settings");
        // The file name contains <b> and the reason &amp;, and both are expected unchanged. The
        // alert text therefore has to be plain, with nothing escaped or taken as markup.
        QTest::newRow("moved aside")
            << int(SettingsProblem::Kind::Unreadable) << "/c/<b>.json.broken-1" << false
            << QStringList { "/c/<b>.json", "/c/<b>.json.broken-1", "why &amp;", defaults }
            << QString();
        // With no copy made, the alert has to say why the file could not be moved, which is the
        // text kept in keepError.
        QTest::newRow("left in place")
            << int(SettingsProblem::Kind::Unreadable) << QString() << false
            << QStringList { "/c/<b>.json", "why &amp;", "Permission denied", defaults }
            << QString();
        // Mid-run the settings in use stay: no word of defaults.
        QTest::newRow("moved aside while running")
            << int(SettingsProblem::Kind::Unreadable) << "/c/<b>.json.broken-1" << true
            << QStringList { "/c/<b>.json", "/c/<b>.json.broken-1", "why &amp;", "another program" }
            << defaults;
        QTest::newRow("left in place while running")
            << int(SettingsProblem::Kind::Unreadable) << QString() << true
            << QStringList { "/c/<b>.json", "why &amp;", "Permission denied", "until it quits" }
            << defaults;
        QTest::newRow("not saved") << int(SettingsProblem::Kind::NotSaved) << QString() << false
                                   << QStringList { "/c/<b>.json", "why &amp;" } << defaults;
    }

    void alertTexts()
    {
        QFETCH(int, kind);
        QFETCH(QString, keptAs);
        QFETCH(bool, whileRunning);
        QFETCH(QStringList, expected);
        QFETCH(QString, notSaid);
        SettingsProblem problem;
        problem.whileRunning = whileRunning;
        // The table carries the kind as an int, so it is turned back into the enum here.
        problem.kind = SettingsProblem::Kind(kind);
        problem.fileName = QStringLiteral("/c/<b>.json");
        problem.reason = QStringLiteral("why &amp;");
        problem.keptAs = keptAs;
        // Set in each row; the rows without a copy are the ones that demand to see it.
        problem.keepError = QStringLiteral("Permission denied");
        const UserPrompts::Alert alert = SettingsProblemAlert::alert(problem);
        QVERIFY(!alert.message.isEmpty());
        for (const QString &text : expected)
            QVERIFY2(alert.informative.contains(text), qPrintable(alert.informative));
        if (!notSaid.isEmpty())
            QVERIFY2(!alert.informative.contains(notSaid), qPrintable(alert.informative));
        // None of the inserted texts contains a percent sign, so one in the result would be a
        // placeholder such as %1 that was not filled in.
        QVERIFY(!alert.informative.contains(QLatin1Char('%')));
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
        // The old file still exists while the new one is written beside it, so the two cannot
        // share an inode number. Equal numbers would mean that the file was overwritten in place.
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
        // The inode shows whether a save replaced the file, since each real save puts a new file
        // in its place.
        const auto inode = [&fixture] {
            struct stat info = {};
            ::stat(QFile::encodeName(fixture.ostrelSettingsPath()).constData(), &info);
            return info.st_ino;
        };
        const auto written = inode();
        // This store knows the order from the file alone, so setting the same order must be
        // recognised as no change by comparing values.
        auto store = SettingsStore::openDefault();
        store->setMachineOrder(order);
        QVERIFY(store->sync());
        QCOMPARE(inode(), written);

        // The same two records in another sequence do count as a change: here the sequence is the
        // setting.
        store->setMachineOrder({ order.at(1), order.at(0) });
        QVERIFY(store->sync());
        QVERIFY(inode() != written);
        QCOMPARE(SettingsStore::openDefault()->machineOrder(),
            MachineRecords({ order.at(1), order.at(0) }));
    }
};

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    // Checked before the tests are set up. A child started by the test with several writers must
    // not run the tests itself, or it would start further children in turn.
    if (qEnvironmentVariableIsSet(writerVariable))
        return writeMany(qEnvironmentVariable(writerVariable), argc > 1 ? argv[1] : "");
    tst_SettingsStore test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_SettingsStore.moc"
