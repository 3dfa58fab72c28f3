/*
 * Runs real programs through a process launcher and checks what it reports about them: whether
 * they started, how they ended, both outputs, and the flags for a run that was cut short. Shell
 * scripts written by script() stand in for the tools. The launcher repeats a tool's standard error
 * on ours, so StderrCapture redirects that channel for the length of a block, and its file is read
 * only after the block. The tests that stop a hanging run put it on a worker thread, wait for a
 * marker file from the script, and then call abandon() or let the time limit strike.
 */
#include "core/QProcessLauncher.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

// Sends our own standard error into a file while it lives.
class StderrCapture
{
public:
    // Works on the descriptor, not on a stream object, so whatever this process writes to
    // descriptor 2 is caught. The descriptor from open() can be closed at once, as descriptor 2
    // keeps the file open.
    explicit StderrCapture(const QString &path)
    {
        // Text still buffered belongs to the old target; without the flush it would end up in the
        // file.
        std::fflush(stderr);
        m_saved = ::dup(STDERR_FILENO);
        const int file
            = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(file, STDERR_FILENO);
        ::close(file);
    }
    ~StderrCapture()
    {
        // Flushed while descriptor 2 is still the file, so that late text is captured and does not
        // leak to the restored target.
        std::fflush(stderr);
        ::dup2(m_saved, STDERR_FILENO);
        ::close(m_saved);
    }

private:
    // Duplicate of the original standard error, owned by this object until the destructor puts it
    // back.
    int m_saved = -1;
};

// Runs real programs: small shell scripts written into a temporary folder,
// as VBoxManage on Linux is itself a shell wrapper.
class tst_QProcessLauncher : public QObject
{
    Q_OBJECT

private slots:
    void environmentReachesTheProgram();
    void outputsAndExitCode();
    void standardErrorIsPassedOn();
    void largeOutputsDoNotBlock();
    void inputIsClosed();
    void crash();
    void unstartable_data();
    void unstartable();
    void worksOnAWorkerThread();
    void limits_data();
    void limits();
    void abandonEndsEveryRunAtOnce();
    void endingARunEndsWhatItStarted_data();
    void endingARunEndsWhatItStarted();

private:
    // Writes body as a /bin/sh script and returns its path. Inside the script $0 is that path,
    // which the tests use to place marker files beside it.
    QString script(const QByteArray &body, bool executable = true);
    // Shared by the test functions and removed with its contents when the test object goes.
    QTemporaryDir m_dir;
    int m_scripts = 0;
};

QString tst_QProcessLauncher::script(const QByteArray &body, bool executable)
{
    // The counter gives tool1, tool2 and so on, so scripts and their marker files do not collide
    // in the shared folder.
    const QString path = m_dir.filePath(QStringLiteral("tool%1").arg(++m_scripts));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        qFatal("cannot write %s", qPrintable(path));
    file.write("#!/bin/sh\n" + body + "\n");
    // Closing writes out buffered text before the script runs; Linux can also refuse to execute a
    // file that is still open for writing.
    file.close();
    // Adds the execute bit to the existing permissions, since the shell must still be able to read
    // the script.
    if (executable)
        file.setPermissions(file.permissions() | QFile::ExeOwner);
    return path;
}

void tst_QProcessLauncher::environmentReachesTheProgram()
{
    // Starts empty rather than as a copy of ours, so the program must see these two variables and
    // nothing else.
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    environment.insert(QStringLiteral("OSTREL_MARK"), QStringLiteral("two  spaces é"));
    QProcessLauncher launcher;
    // Run directly, not through a script: a shell may add variables of its own, such as PWD, and
    // spoil the exact comparison.
    const auto result = launcher.run(QStringLiteral("/usr/bin/env"), {}, environment);
    QVERIFY(result.started);
    QCOMPARE(result.exitCode, 0);
    QStringList lines = QString::fromUtf8(result.standardOutput).split('\n', Qt::SkipEmptyParts);
    // env promises no order, so the lines are sorted before they are compared.
    lines.sort();
    QCOMPARE(lines, QStringList({ "LC_ALL=C.UTF-8", "OSTREL_MARK=two  spaces é" }));
}

void tst_QProcessLauncher::outputsAndExitCode()
{
    // printf repeats its format for each argument: "a b", "*" and the empty string give "a b|",
    // "*|" and "|". The last lone bar proves that the empty argument was not dropped.
    const QString tool = script("printf '%s|' \"$@\"; printf 'oops' >&2; exit 3");
    ProcessLauncher::Result result;
    {
        // Keeps the passed-on "oops" out of the test's own output.
        StderrCapture quiet(m_dir.filePath(QStringLiteral("quiet.txt")));
        result = QProcessLauncher().run(tool,
            { QStringLiteral("a b"), QStringLiteral("*"), QString() },
            QProcessEnvironment::systemEnvironment());
    }
    QVERIFY(result.started);
    QVERIFY(!result.crashed);
    QCOMPARE(result.exitCode, 3);
    // Each argument arrives whole and unexpanded: no shell in between.
    QCOMPARE(result.standardOutput, QByteArray("a b|*||"));
    QCOMPARE(result.standardError, QByteArray("oops"));
}

void tst_QProcessLauncher::standardErrorIsPassedOn()
{
    const QString tool = script("echo 'VBoxManage: error: Already paused' >&2; exit 1");
    const QString captured = m_dir.filePath(QStringLiteral("stderr.txt"));
    ProcessLauncher::Result result;
    {
        StderrCapture capture(captured);
        result = QProcessLauncher().run(tool, {}, QProcessEnvironment::systemEnvironment());
    }
    // Opened only now that the block has ended: the capture has flushed and our standard error is
    // back.
    QFile written(captured);
    QVERIFY(written.open(QIODevice::ReadOnly));
    QCOMPARE(result.standardError, QByteArray("VBoxManage: error: Already paused\n"));
    QCOMPARE(written.readAll(), result.standardError);
}

void tst_QProcessLauncher::largeOutputsDoNotBlock()
{
    // Far beyond a pipe's buffer on both channels at once.
    const QString tool
        = script("head -c 3000000 /dev/zero | tr '\\0' o & head -c 1000000 /dev/zero | tr '\\0' e "
                 ">&2; wait");
    // The script fills one channel in the background and the other in the foreground, so a
    // launcher that drained one to its end before reading the other would stall the tool. The
    // final wait keeps the shell alive until both are done.
    const QString captured = m_dir.filePath(QStringLiteral("large-stderr.txt"));
    ProcessLauncher::Result result;
    {
        StderrCapture capture(captured);
        result = QProcessLauncher().run(tool, {}, QProcessEnvironment::systemEnvironment());
    }
    QCOMPARE(result.standardOutput, QByteArray(3000000, 'o'));
    // Standard error keeps its first and last part, and says what it left out.
    const QByteArray part(8 * 1024, 'e');
    // With 8192 bytes kept at each end, the note reads 1000000 - 16384 = 983616 bytes left out.
    // Standard output above is not shortened.
    const QByteArray kept = part + "\n[... " + QByteArray::number(1000000 - 2 * part.size())
        + " bytes left out ...]\n" + part;
    QVERIFY(result.errorCut);
    QCOMPARE(result.standardError, kept);
    // Our own log gets the same, not the flood.
    QFile written(captured);
    QVERIFY(written.open(QIODevice::ReadOnly));
    QCOMPARE(written.readAll(), kept);
}

void tst_QProcessLauncher::inputIsClosed()
{
    // A tool that reads its input must see its end rather than wait for us.
    const QString tool = script("cat; echo done");
    QProcessLauncher launcher;
    const auto result = launcher.run(tool, {}, QProcessEnvironment::systemEnvironment());
    QCOMPARE(result.standardOutput, QByteArray("done\n"));
}

void tst_QProcessLauncher::crash()
{
    // $$ is the shell's own process ID, so the tool itself dies of the signal. What it printed
    // before must survive in the result.
    const QString tool = script("printf partial; kill -SEGV $$");
    QProcessLauncher launcher;
    const auto result = launcher.run(tool, {}, QProcessEnvironment::systemEnvironment());
    QVERIFY(result.started);
    QVERIFY(result.crashed);
    QCOMPARE(result.standardOutput, QByteArray("partial"));
}

void tst_QProcessLauncher::unstartable_data()
{
    QTest::addColumn<QString>("program");
    QTest::newRow("missing program") << QStringLiteral("/nonexistent/VBoxManage");
    // Exists and holds a valid script, but lacks the execute bit.
    QTest::newRow("not executable") << script("echo never", false);
    QTest::newRow("a folder") << m_dir.path();
}

void tst_QProcessLauncher::unstartable()
{
    QFETCH(QString, program);
    QProcessLauncher launcher;
    const auto result = launcher.run(program, {}, QProcessEnvironment::systemEnvironment());
    // A failed start is told by this flag; the call still returns a result.
    QVERIFY(!result.started);
    QVERIFY(result.standardOutput.isEmpty());
}

void tst_QProcessLauncher::worksOnAWorkerThread()
{
    const QString tool = script("echo \"$1\"");
    ProcessLauncher::Result result;
    Qt::HANDLE runOn = nullptr;
    // The launcher is created inside the lambda and so belongs to the worker. QThread::create()
    // runs the lambda without starting an event loop, so run() cannot count on one being there.
    std::unique_ptr<QThread> worker(QThread::create([&] {
        runOn = QThread::currentThreadId();
        QProcessLauncher launcher;
        result = launcher.run(
            tool, { QStringLiteral("from worker") }, QProcessEnvironment::systemEnvironment());
    }));
    worker->start();
    // Also makes the reads below sound: result and runOn are written by the worker and may be read
    // only once it has finished.
    QVERIFY(worker->wait(30000));
    QVERIFY(runOn != QThread::currentThreadId());
    QVERIFY(result.started);
    QCOMPARE(result.standardOutput, QByteArray("from worker\n"));
}

void tst_QProcessLauncher::limits_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("timedOut");
    QTest::addColumn<bool>("capped");
    // Only the beginning of the expected output, since an endless printer is cut at no exact
    // point.
    QTest::addColumn<QByteArray>("output");
    QTest::newRow("within both") << QByteArray("printf done") << false << false
                                 << QByteArray("done");
    QTest::newRow("hangs") << QByteArray("printf started; exec sleep 30") << true << false
                           << QByteArray("started");
    // The end of output comes long before the end of the program here, so the time limit must hold
    // after the channel has closed.
    QTest::newRow("hangs after closing its output")
        << QByteArray("exec >&-; exec sleep 30") << true << false << QByteArray();
    QTest::newRow("prints without end")
        << QByteArray("exec yes") << false << true << QByteArray("y\ny\n");
}

void tst_QProcessLauncher::limits()
{
    QFETCH(QByteArray, body);
    QFETCH(bool, timedOut);
    QFETCH(bool, capped);
    QFETCH(QByteArray, output);
    QElapsedTimer clock;
    clock.start();
    // A limit of 1000 ms and 65536 bytes of output. The endless printer must reach the second
    // before the first, as its row expects no timeout.
    QProcessLauncher launcher(1000, 64 * 1024);
    const auto result = launcher.run(script(body), {}, QProcessEnvironment::systemEnvironment());
    // Far below the scripts' 30 second sleep, so passing means the sleep was cut off, with room
    // left for a slow computer.
    QVERIFY(clock.elapsed() < 10000);
    QVERIFY(result.started);
    QCOMPARE(result.timedOut, timedOut);
    QCOMPARE(result.outputCapped, capped);
    // Killed when cut short.
    QCOMPARE(result.crashed, timedOut || capped);
    QVERIFY(result.standardOutput.size() <= 64 * 1024);
    QVERIFY(result.standardOutput.startsWith(output));
}

void tst_QProcessLauncher::endingARunEndsWhatItStarted_data()
{
    QTest::addColumn<bool>("abandon"); // else: its time limit
    QTest::newRow("quitting") << true;
    QTest::newRow("time limit") << false;
}

// A hung tool may have started programs of its own: they end with it, in
// its process group, and none is left behind as an orphan.
void tst_QProcessLauncher::endingARunEndsWhatItStarted()
{
    QFETCH(bool, abandon);
    // $! is the process ID of the background sleep, saved for the test to follow. The shell then
    // waits, so parent and child are both alive when the run is ended.
    const QString tool = script("sleep 60 & echo $! > \"$0.child\"; wait");
    ProcessLauncher::Result result;
    QProcessLauncher launcher;
    ProcessLauncher::Limits limits;
    // When abandoning, the limit is longer than the 10 second wait below, so it cannot be what
    // ends the run. Otherwise 1500 ms leaves the script time to note its child first.
    limits.timeLimitMs = abandon ? 60000 : 1500;
    std::unique_ptr<QThread> worker(QThread::create([&] {
        result = launcher.run(tool, {}, QProcessEnvironment::systemEnvironment(), limits);
    }));
    worker->start();
    // The shell creates the file before echo fills it, so existence alone could yield an empty
    // read.
    QTRY_VERIFY(QFile::exists(tool + ".child") && QFileInfo(tool + ".child").size() > 0);
    QFile childFile(tool + ".child");
    QVERIFY(childFile.open(QIODevice::ReadOnly));
    const pid_t child = pid_t(childFile.readAll().trimmed().toLongLong());
    // Unreadable text converts to 0, and getpgid(0) would ask about the test itself.
    QVERIFY(child > 0);
    // Not in the test's own group: it can be ended without ending us.
    QVERIFY(::getpgid(child) != ::getpgrp());
    if (abandon)
        launcher.abandon();
    QVERIFY(worker->wait(10000));
    QVERIFY(abandon ? result.abandoned : result.timedOut);
    // Killed; reaped by whoever adopted it, or a zombie for a moment.
    const auto gone = [child] {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(child));
        if (!stat.open(QIODevice::ReadOnly))
            return true;
        const QByteArray line = stat.readAll();
        // The state letter follows the name in parentheses, which may itself contain a
        // parenthesis, hence the last one. In "812 (sleep) Z 1" it is at index 10, and the state
        // at 12.
        return line.mid(line.lastIndexOf(')') + 2, 1) == "Z";
    };
    // Polled, because a signalled process takes a moment to go.
    QTRY_VERIFY_WITH_TIMEOUT(gone(), 2000);
}

void tst_QProcessLauncher::abandonEndsEveryRunAtOnce()
{
    // The marker shows that the script is running; exec then turns the shell itself into the
    // hanging sleep.
    const QString tool = script("touch \"$0.started\"; exec sleep 60");
    ProcessLauncher::Result result;
    QProcessLauncher launcher;
    std::unique_ptr<QThread> worker(QThread::create(
        [&] { result = launcher.run(tool, {}, QProcessEnvironment::systemEnvironment()); }));
    worker->start();
    // Quitting while a tool hangs.
    QTRY_VERIFY(QFile::exists(tool + ".started"));
    QElapsedTimer clock;
    clock.start();
    // Called from the test's thread while run() is still busy on the worker's.
    launcher.abandon();
    QVERIFY(worker->wait(5000));
    QVERIFY2(clock.elapsed() < 1000, qPrintable(QString::number(clock.elapsed())));
    QVERIFY(result.started);
    QVERIFY(result.abandoned);
    QVERIFY(!result.timedOut);

    // Abandoning lasts: a later run on the same launcher is refused before it starts. The script
    // would leave a .ran file, so its absence proves that nothing ran.
    const auto later = launcher.run(
        script("echo never > \"$0.ran\""), {}, QProcessEnvironment::systemEnvironment());
    QVERIFY(later.abandoned);
    QVERIFY(!later.started);
    QVERIFY(QDir(m_dir.path()).entryList({ QStringLiteral("*.ran") }).isEmpty());
}

// Needs no display, as it creates only a core application. The moc output is included below
// because the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(tst_QProcessLauncher)
#include "tst_QProcessLauncher.moc"
