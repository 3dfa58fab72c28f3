/*
 * Runs the loginhelper program as a real process and checks how it switches starting at login on
 * and off through one autostart entry. The exit code is the answer: checklogin gives 1 when the
 * entry starts the given path and 0 when not, setlogin and unsetlogin give 0 when done and 1 when
 * they fail, and wrong usage gives 2. Before each test function and data row init() makes a new
 * folder, and helper() points the program at it, so no entry is carried over from one row to the
 * next.
 */
#include "HostileFile.h"
#include "core/DesktopEntryQuoting.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>
#include <sys/stat.h>

// Runs the built loginhelper against a throw-away XDG_CONFIG_HOME.
class tst_LoginHelper : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void hostilePaths_data();
    void hostilePaths();
    void existingEntries_data();
    void existingEntries();
    void unsetLeavesOtherPathsEntry();
    void hostileEntries_data();
    void hostileEntries();
    void rejectedPaths_data();
    void rejectedPaths();
    void usage_data();
    void usage();

private:
    struct Run
    {
        // Stays -1 when the helper did not start, crashed or took too long. No test expects -1, so
        // such a run fails its comparison.
        int exitCode = -1;
        QByteArray standardError;
    };
    Run helper(const QStringList &arguments);
    QString entryPath() const { return m_dir->filePath("config/autostart/ostrel.desktop"); }
    void writeEntry(const QByteArray &contents);

    std::unique_ptr<QTemporaryDir> m_dir;
};

void tst_LoginHelper::init()
{
    // Replacing the pointer destroys the previous QTemporaryDir, which deletes its folder with any
    // entry left in it.
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

tst_LoginHelper::Run tst_LoginHelper::helper(const QStringList &arguments)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // HOME is redirected too, so that falling back to .config in the home folder would not reach
    // the tester's own login entries.
    environment.insert("HOME", m_dir->path());
    environment.insert("XDG_CONFIG_HOME", m_dir->filePath("config"));
    QProcess process;
    process.setProcessEnvironment(environment);
    // The arguments go as a list and through no shell, so quotes, dollars and blanks in a path
    // arrive unchanged.
    process.start(OSTREL_LOGINHELPER_BUILD_PATH, arguments);
    Run run;
    if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit)
        return run;
    run.exitCode = process.exitCode();
    run.standardError = process.readAllStandardError();
    return run;
}

// May run before the helper has made the autostart folder, so it makes the folder itself. An
// earlier entry is overwritten, and the file is closed on return, before the helper reads it.
void tst_LoginHelper::writeEntry(const QByteArray &contents)
{
    QVERIFY(QDir().mkpath(QFileInfo(entryPath()).path()));
    QFile file(entryPath());
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(contents);
}

void tst_LoginHelper::hostilePaths_data()
{
    QTest::addColumn<QString>("path");
    QTest::newRow("plain") << "/usr/bin/ostrel";
    QTest::newRow("spaces") << "/opt/My Apps/Ostrel Tray/ostrel";
    QTest::newRow("double quotes") << R"(/opt/"quoted"/ostrel)";
    QTest::newRow("single quotes") << "/opt/it's/ostrel";
    QTest::newRow("backslashes") << R"(/opt/back\slash\\two/ostrel)";
    QTest::newRow("dollar HOME") << "/opt/$HOME/${HOME}/ostrel";
    // In an Exec line a percent sign starts a field code and is doubled to mean itself. Both
    // "100%" and a path that already holds "%%" must come back with as many signs as they had.
    QTest::newRow("field code") << "/opt/%f/100%/%%U/ostrel";
    QTest::newRow("field code quoted") << "/opt/a b/%u/ostrel";
    QTest::newRow("semicolon rm") << "/opt/x;rm -rf ~/ostrel";
    QTest::newRow("backticks") << "/opt/`id`/$(id)/ostrel";
    QTest::newRow("shell characters") << "/opt/a|b&c<d>e*f?g#h~i(j)/ostrel";
    QTest::newRow("unicode") << "/opt/Ünïcødé 机器/ostrel";
    QTest::newRow("tab") << "/opt/tab\there/ostrel";
    // Left single before a closing quote, this last backslash would escape the quote and leave the
    // argument open.
    QTest::newRow("trailing backslash") << R"(/opt/ostrel\)";
    QTest::newRow("equals and brackets") << "/opt/a=b/[Desktop Entry]/ostrel";
}

void tst_LoginHelper::hostilePaths()
{
    QFETCH(QString, path);

    QCOMPARE(helper({ "checklogin", path }).exitCode, 0);
    QCOMPARE(helper({ "setlogin", path }).exitCode, 0);
    QCOMPARE(helper({ "checklogin", path }).exitCode, 1);
    // Only the whole path matches: neither one more letter nor the folder alone, such as /usr/bin
    // for /usr/bin/ostrel, counts.
    QCOMPARE(helper({ "checklogin", path + "x" }).exitCode, 0);
    QCOMPARE(helper({ "checklogin", path.left(path.lastIndexOf('/')) }).exitCode, 0);

    QFile file(entryPath());
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray contents = file.readAll();
    file.close();
    // Collects every Exec line and not just the first, so that a second one shows in the count.
    const QList<QByteArray> execLines = [&] {
        QList<QByteArray> lines;
        for (const QByteArray &line : contents.split('\n'))
            if (line.startsWith("Exec="))
                lines.append(line);
        return lines;
    }();
    QCOMPARE(execLines.size(), 1);
    // mid(5) cuts off "Exec=". More than one argument would mean that a blank in the path had
    // split it.
    const auto arguments
        = DesktopEntryQuoting::unquoteExec(QString::fromUtf8(execLines.first().mid(5)));
    QCOMPARE(arguments, std::optional<QStringList>(QStringList { path }));

    QCOMPARE(helper({ "unsetlogin", path }).exitCode, 0);
    QVERIFY(!QFile::exists(entryPath()));
    QCOMPARE(helper({ "checklogin", path }).exitCode, 0);
    QCOMPARE(helper({ "unsetlogin", path }).exitCode, 0); // nothing left to remove

    // contents was read before unsetlogin deleted the entry, so it can still be validated. A
    // missing validator marks the row as skipped only after the comparisons above have been made.
    const QString validator = QStandardPaths::findExecutable("desktop-file-validate");
    if (validator.isEmpty())
        QSKIP("desktop-file-validate is not installed");
    const QString copy = m_dir->filePath("ostrel.desktop");
    QFile out(copy);
    QVERIFY(out.open(QIODevice::WriteOnly));
    out.write(contents);
    out.close();
    QProcess validate;
    validate.start(validator, { copy });
    QVERIFY(validate.waitForFinished(30000));
    const QByteArray report = validate.readAllStandardOutput() + validate.readAllStandardError();
    // Any output fails the row, so a warning counts as much as an error.
    QVERIFY2(validate.exitCode() == 0 && report.isEmpty(), report.constData());
}

void tst_LoginHelper::existingEntries_data()
{
    QTest::addColumn<QByteArray>("contents");
    QTest::addColumn<int>("check");

    const QByteArray head = "[Desktop Entry]\nType=Application\nName=Ostrel\n";
    QTest::newRow("ours") << head + "Exec=/opt/ostrel\n" << 1;
    // An entry need not look like the helper's own: comments, blanks around the equals sign and
    // quotes are accepted, and the Exec in [Other] is ignored.
    QTest::newRow("written by hand")
        << QByteArray("# mine\n\n[Desktop Entry]\nName=Ostrel\nType = Application\n"
                      "Exec = \"/opt/ostrel\"\nHidden=false\n[Other]\nExec=x\n")
        << 1;
    QTest::newRow("hidden") << head + "Exec=/opt/ostrel\nHidden=true\n" << 0;
    QTest::newRow("autostart disabled")
        << head + "Exec=/opt/ostrel\nX-GNOME-Autostart-enabled=false\n"
        << 0;
    QTest::newRow("extra argument") << head + "Exec=/opt/ostrel --hidden\n" << 0;
    QTest::newRow("field code argument") << head + "Exec=/opt/ostrel %U\n" << 0;
    QTest::newRow("other program") << head + "Exec=/opt/ostrel2\n" << 0;
    QTest::newRow("unquoted semicolon") << head + "Exec=/opt/ostrel;\n" << 0;
    QTest::newRow("unclosed quote") << head + "Exec=\"/opt/ostrel\n" << 0;
    QTest::newRow("no Exec") << head << 0;
    QTest::newRow("not an application")
        << QByteArray("[Desktop Entry]\nType=Link\nExec=/opt/ostrel\n") << 0;
    // The lines of the first row are refused here because another group comes before them. A
    // repeated key is refused too, even with equal values.
    QTest::newRow("other group first") << QByteArray("[Other]\nA=b\n") + head + "Exec=/opt/ostrel\n"
                                       << 0;
    QTest::newRow("repeated key") << head + "Exec=/opt/ostrel\nExec=/opt/ostrel\n" << 0;
    // The length is given because the data begins with a zero byte, which would end a C string: 3
    // bytes, a blank and 7 letters make 11.
    QTest::newRow("garbage") << QByteArray("\x00\xff\xfe garbage", 11) << 0;
    QTest::newRow("empty") << QByteArray() << 0;
}

void tst_LoginHelper::existingEntries()
{
    QFETCH(QByteArray, contents);
    QFETCH(int, check);
    writeEntry(contents);
    QCOMPARE(helper({ "checklogin", "/opt/ostrel" }).exitCode, check);
}

void tst_LoginHelper::unsetLeavesOtherPathsEntry()
{
    // An entry for another copy of Ostrel is not ours to remove.
    QCOMPARE(helper({ "setlogin", "/opt/other/ostrel" }).exitCode, 0);
    // The entry's file name is the same for every path, so both commands meet at one file and the
    // path in Exec decides. Having nothing to remove still counts as success.
    QCOMPARE(helper({ "unsetlogin", "/opt/ostrel" }).exitCode, 0);
    QCOMPARE(helper({ "checklogin", "/opt/other/ostrel" }).exitCode, 1);

    // A switched-off entry for the path is removed; setlogin switches it on.
    writeEntry("[Desktop Entry]\nType=Application\nExec=/opt/ostrel\nHidden=true\n");
    QCOMPARE(helper({ "setlogin", "/opt/ostrel" }).exitCode, 0);
    QCOMPARE(helper({ "checklogin", "/opt/ostrel" }).exitCode, 1);
    // checklogin gives 0 for a hidden entry, so unsetlogin must not take that answer to mean that
    // there is nothing to delete.
    writeEntry("[Desktop Entry]\nType=Application\nExec=/opt/ostrel\nHidden=true\n");
    QCOMPARE(helper({ "unsetlogin", "/opt/ostrel" }).exitCode, 0);
    QVERIFY(!QFile::exists(entryPath()));
}

void tst_LoginHelper::hostileEntries_data()
{
    // These words go to makeHostileFile as they are, except the last, which the test puts together
    // from a FIFO and a link.
    QTest::addColumn<QString>("kind");
    QTest::newRow("fifo") << "fifo";
    QTest::newRow("device") << "device";
    QTest::newRow("folder") << "folder";
    QTest::newRow("2 GB sparse") << "sparse";
    QTest::newRow("symlink loop") << "loop";
    QTest::newRow("link to a fifo") << "link to fifo";
}

void tst_LoginHelper::hostileEntries()
{
    // Something that is no entry of ours at the entry's place: every
    // command answers at once, and setlogin puts a real entry there.
    QFETCH(QString, kind);
    const QString path = entryPath();
    QVERIFY(QDir().mkpath(QFileInfo(path).path()));
    if (kind == "link to fifo") {
        const QString fifo = m_dir->filePath("fifo");
        makeHostileFile("fifo", fifo);
        QVERIFY(QFile::link(fifo, path));
    } else {
        makeHostileFile(kind, path);
    }
    // A failed check inside a called function does not end its caller, so the test stops here if
    // the file could not be made.
    if (QTest::currentTestFailed())
        return;
    // Opening a FIFO for reading can wait forever for a writer, and /dev/zero never ends, so both
    // commands together get 5 seconds.
    QElapsedTimer timer;
    timer.start();
    QCOMPARE(helper({ "checklogin", "/opt/ostrel" }).exitCode, 0);
    // Only the link loop makes unsetlogin report a failure; the other kinds count as nothing to
    // remove.
    QCOMPARE(helper({ "unsetlogin", "/opt/ostrel" }).exitCode, kind == "loop" ? 1 : 0);
    QVERIFY2(timer.elapsed() < 5000, qPrintable(QString::number(timer.elapsed())));
    // Never written through the device link: as root that would replace
    // /dev/zero itself. The link to a FIFO shows the same path.
    if (kind == "folder" || kind == "device")
        return;
    QCOMPARE(helper({ "setlogin", "/opt/ostrel" }).exitCode, 0);
    QCOMPARE(helper({ "checklogin", "/opt/ostrel" }).exitCode, 1);
    // isFile() follows links, so isSymLink() is asked as well: the entry must replace the link and
    // not be written through it.
    QVERIFY(QFileInfo(path).isFile() && !QFileInfo(path).isSymLink());
    if (kind == "link to fifo")
        QVERIFY(QFileInfo(m_dir->filePath("fifo")).exists());
}

void tst_LoginHelper::rejectedPaths_data()
{
    QTest::addColumn<QString>("path");
    // A line break in a path could end the Exec line and start another key. Such characters are
    // refused, while the tab in hostilePaths_data is accepted.
    QTest::newRow("newline") << "/opt/two\nlines/ostrel";
    QTest::newRow("carriage return") << "/opt/cr\r/ostrel";
    QTest::newRow("control character") << "/opt/bell\a/ostrel";
    QTest::newRow("relative") << "bin/ostrel";
    QTest::newRow("bare name") << "ostrel";
    // An empty path is still an argument, so it gives 1 for a refused path and not 2 for wrong
    // usage.
    QTest::newRow("empty") << "";
}

void tst_LoginHelper::rejectedPaths()
{
    QFETCH(QString, path);
    QCOMPARE(helper({ "setlogin", path }).exitCode, 1);
    QVERIFY(!QFile::exists(entryPath()));
    QCOMPARE(helper({ "checklogin", path }).exitCode, 0);
}

void tst_LoginHelper::usage_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("none") << QStringList {};
    QTest::newRow("command only") << QStringList { "checklogin" };
    // The path is good but a word too many follows, and setlogin must then write no entry at all.
    QTest::newRow("extra argument") << QStringList { "setlogin", "/opt/ostrel", "more" };
    QTest::newRow("unknown command") << QStringList { "login", "/opt/ostrel" };
}

void tst_LoginHelper::usage()
{
    QFETCH(QStringList, arguments);
    const Run run = helper(arguments);
    QCOMPARE(run.exitCode, 2);
    QVERIFY(run.standardError.startsWith("usage: loginhelper "));
    QVERIFY(!QFile::exists(entryPath()));
}

QTEST_GUILESS_MAIN(tst_LoginHelper)
#include "tst_LoginHelper.moc"
