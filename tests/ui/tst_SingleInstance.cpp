/*
 * Exercises the one-instance lock and its request socket against real files, sockets and
 * processes. The same executable plays three parts, picked in main by environment variables: the
 * test itself, a holder that keeps the lock until killed, and a racer that takes and frees it in a
 * loop. The cases share one temporary folder, emptied after each run, and plant lock files,
 * sockets or folders there before asking for the lock. Where holder and sender share this process,
 * the sender runs on a second thread, because the holder answers from the main event loop.
 */
#include "core/InstanceLockAlert.h"
#include "platform/SingleInstance.h"
#include "ui/QtUserPrompts.h"

#include <QApplication>
#include <QFile>
#include <QLocalSocket>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <future>
#include <memory>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {
// Set, this program is not the test but the lock's other holder.
const char holdVariable[] = "OSTREL_TEST_HOLD_LOCK";
// Shared by the spawned holder and the holders inside the test; a request for another word, such
// as "quit", counts as malformed.
const QStringList acceptedWords { QStringLiteral("menu"), QStringLiteral("preferences") };

// Another Ostrel: takes the lock, answers requests and starts a long-lived
// program of its own, as Ostrel starts machines; then waits to be killed.
int holdLock(const QString &path)
{
    // The instance lives on this stack frame for as long as the event loop below runs, so a kill
    // ends it without its destructor and leaves its files in place.
    SingleInstance instance(path);
    instance.setAcceptedWords(acceptedWords);
    // A true tryAcquire() alone is not proof of a lock, since it also returns true when running
    // unguarded; holdsLock() tells the two apart.
    if (!instance.tryAcquire() || !instance.holdsLock() || !instance.listen()) {
        // Lacks the "held " prefix that startHolder() looks for, so the parent reads this as pid
        // 0, a failed start.
        std::puts("refused");
        return 1;
    }
    // Each request is echoed as one line, which the parent reads back to see that the word crossed
    // the process boundary.
    QObject::connect(&instance, &SingleInstance::requestReceived, [](const QString &word) {
        std::printf("request %s\n", qPrintable(word));
        // Output to a pipe is buffered in blocks; without the flush the parent would wait for a
        // line that stays in this process.
        std::fflush(stdout);
    });
    QProcess machine;
    machine.start(QStringLiteral("/bin/sleep"), { QStringLiteral("600") });
    if (!machine.waitForStarted(5000))
        return 1;
    // Printed only once the lock is held, the socket listens and the child runs, so a parent that
    // has read this line can rely on the three of them.
    std::printf("held %lld\n", machine.processId());
    std::fflush(stdout);
    return QCoreApplication::exec();
}

// Set, this program races others of its kind for the lock instead.
const char raceVariable[] = "OSTREL_TEST_RACE_LOCK";

// Takes and gives back the lock many times; while it holds it, it makes a
// marker file that must not exist yet. Exits with the number of times it
// found another holder's marker.
int raceForLock(const QString &path)
{
    // The marker is a second, independent witness: it sits beside the lock file but does not
    // depend on how the lock itself works.
    const QByteArray marker = QFile::encodeName(path + QStringLiteral(".held"));
    int collisions = 0;
    for (int round = 0; round < 2000; ++round) {
        // Made anew in each round and destroyed at the end of the loop body, after the marker is
        // unlinked. With the lock freed first, the next holder could meet this round's marker and
        // count a false collision.
        SingleInstance instance(path);
        // A refused round is normal in a race and is skipped. So is an unguarded one, which has no
        // claim to the marker.
        if (!instance.tryAcquire() || !instance.holdsLock())
            continue;
        // O_CREAT with O_EXCL checks and creates in one step, so two processes inside the lock at
        // once cannot both succeed. Any other failure to create the marker counts as a collision
        // too.
        const int fd = ::open(marker.constData(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
        if (fd < 0) {
            ++collisions;
            continue;
        }
        ::close(fd);
        ::unlink(marker.constData());
    }
    // An exit status keeps only its low eight bits: 256 collisions would come out as 0, a success.
    // Capped at 100, a nonzero count stays nonzero.
    return qMin(collisions, 100);
}

// Translates an octal mode into Qt's flags, whose values differ from the system's: 0644 becomes
// ReadOwner, WriteOwner, ReadGroup and ReadOther. Bits above 0777 have no entry in the map and are
// dropped, so a sticky folder needs chmod() instead.
QFile::Permissions modeBits(int mode)
{
    QFile::Permissions bits;
    const std::pair<int, QFile::Permission> map[]
        = { { 0400, QFile::ReadOwner }, { 0200, QFile::WriteOwner }, { 0100, QFile::ExeOwner },
              { 040, QFile::ReadGroup }, { 020, QFile::WriteGroup }, { 010, QFile::ExeGroup },
              { 04, QFile::ReadOther }, { 02, QFile::WriteOther }, { 01, QFile::ExeOther } };
    for (const auto &[bit, permission] : map) {
        if (mode & bit)
            bits |= permission;
    }
    return bits;
}

// A snapshot of one directory entry, compared before and after a call to show that the call left
// it alone. A default Entry stands for nothing at that path.
struct Entry
{
    bool exists = false;
    mode_t type = 0;
    mode_t mode = 0;
    uid_t owner = 0;
    // Lets QCOMPARE match whole snapshots. Size, times and contents are not part of them, so a
    // test that cares about contents checks those itself.
    friend bool operator==(const Entry &a, const Entry &b)
    {
        return a.exists == b.exists && a.type == b.type && a.mode == b.mode && a.owner == b.owner;
    }
};

// What is at path itself, links not followed.
Entry entryAt(const QString &path)
{
    struct stat info = {};
    // Any failure of lstat() reads as "nothing there", not just a missing file.
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return {};
    // st_mode is split in two: S_IFMT gives the kind of entry, 07777 the permissions along with
    // the setuid, setgid and sticky bits. A sticky folder open to all thus has mode 01777.
    return { true, mode_t(info.st_mode & S_IFMT), mode_t(info.st_mode & 07777), info.st_uid };
}

// A socket file with no one listening, as a killed holder leaves it.
bool leaveDeadSocket(const QString &path)
{
    // bind() creates the socket file and close() does not remove it. As listen() is never called,
    // the name stays behind and refuses connections.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    const QByteArray name = QFile::encodeName(path);
    // The address starts zeroed, so a path shorter than sun_path is followed by its terminator.
    std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
    const bool bound
        = ::bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0;
    ::close(fd);
    return bound;
}

// Gives a pid that belonged to a real process which has since ended, or 0 when the process could
// not be started. The system may hand the number out again later, so it is fetched shortly before
// use.
qint64 deadPid()
{
    QProcess gone;
    gone.start(QStringLiteral("/bin/true"), QStringList());
    if (!gone.waitForStarted(5000))
        return 0;
    // Read while QProcess still knows it: after the process has finished, processId() returns 0.
    const qint64 pid = gone.processId();
    gone.waitForFinished(5000);
    return pid;
}

bool isRoot()
{
    return ::geteuid() == 0;
}
} // namespace

class tst_SingleInstance : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test finds this slot by its name and runs it after each test function, and after each row
    // of a data-driven one.
    void cleanup();
    void secondOnSameLockFails();
    void earlierReleaseStillRunning();
    void freedLockIsTakenAgain();
    void leftoverLockIsTaken_data();
    void leftoverLockIsTaken();
    void liveHolderKeepsItsLock_data();
    void liveHolderKeepsItsLock();
    void racingStartsNeverShareIt();
    void noLockFolderStillRuns();
    void lockOfAnotherUserIsNotUsed_data();
    void lockOfAnotherUserIsNotUsed();
    void lockFileName_data();
    void lockFileName();
    void defaultLockIsPrivate();
    void privateFolder_data();
    void privateFolder();
    void requestReachesTheHolder_data();
    void requestReachesTheHolder();
    void malformedRequestIsDropped_data();
    void malformedRequestIsDropped();
    void noHolderNoAnswer();

private:
    // Lives as long as the test object, so a lock path used in one case is the same path in the
    // next.
    QTemporaryDir m_dir;
    QString lockPath() const { return m_dir.filePath(QStringLiteral("ostrel.lock")); }
    // Another process holding lockPath(); the pid of the program it started.
    std::unique_ptr<QProcess> startHolder(qint64 *machinePid);
};

// Runs this same executable with the hold variable set, which makes main() call holdLock(), and
// waits up to ten seconds for its first line. A pid of 0 means the holder refused or said nothing
// in time. The process is still running on return; the caller has to end it and the program it
// started.
std::unique_ptr<QProcess> tst_SingleInstance::startHolder(qint64 *machinePid)
{
    auto holder = std::make_unique<QProcess>();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(holdVariable), lockPath());
    holder->setProcessEnvironment(environment);
    // Errors go straight to the test's own stderr, while stdout stays a pipe that can be read line
    // by line.
    holder->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    holder->start(QCoreApplication::applicationFilePath(), QStringList());
    QDeadlineTimer deadline(10000);
    // A single wait may deliver only part of a line, so the loop goes on until a line end has
    // arrived or the deadline has passed.
    while (!holder->canReadLine() && !deadline.hasExpired()) {
        if (!holder->waitForReadyRead(int(deadline.remainingTime())))
            break;
    }
    // For "held 4711" the five characters of the prefix are cut off and 4711 is the pid.
    const QByteArray line = holder->readLine().trimmed();
    *machinePid = line.startsWith("held ") ? line.mid(5).toLongLong() : 0;
    return holder;
}

// Each case starts from an empty folder, whatever the last one left there.
void tst_SingleInstance::cleanup()
{
    // QDir::System is needed to list sockets and dangling symlinks, and Hidden to list dot files;
    // without them such leftovers would reach the next case.
    const QFileInfoList left
        = QDir(m_dir.path())
              .entryInfoList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot);
    for (const QFileInfo &entry : left) {
        // isDir() follows links, so a symlink to a folder is sorted out here and removed as a
        // file, with its target left alone.
        if (entry.isDir() && !entry.isSymLink())
            QDir(entry.absoluteFilePath()).removeRecursively();
        else
            QFile::remove(entry.absoluteFilePath());
    }
}

void tst_SingleInstance::secondOnSameLockFails()
{
    // Both instances live in one process, where a classic fcntl() record lock would let the second
    // one in: such locks belong to the process, not to the open file.
    SingleInstance first(lockPath());
    SingleInstance second(lockPath());
    QVERIFY(first.tryAcquire());
    QVERIFY(!second.tryAcquire());
    // Asking again keeps the answer; the holder keeps its lock.
    QVERIFY(first.tryAcquire());
    // A refused attempt must not have weakened the first instance's hold, for instance by removing
    // or replacing its file.
    QVERIFY(!second.tryAcquire());
}

void tst_SingleInstance::earlierReleaseStillRunning()
{
    // An Ostrel from before an upgrade holds its lock the way QLockFile does
    // (which locks with flock as well): it is still the one instance.
    QLockFile earlier(lockPath());
    // A timeout of 0 makes this a single attempt that does not wait.
    QVERIFY(earlier.tryLock(0));
    SingleInstance later(lockPath());
    QVERIFY(!later.tryAcquire());
    // The same later instance is asked again: an earlier refusal must not stick to it.
    earlier.unlock();
    QVERIFY(later.tryAcquire());
    QVERIFY(later.holdsLock());
}

void tst_SingleInstance::freedLockIsTakenAgain()
{
    auto first = std::make_unique<SingleInstance>(lockPath());
    QVERIFY(first->tryAcquire());
    // The destructor is what gives the lock back, and it removes the file as well.
    first.reset();
    QVERIFY(!QFile::exists(lockPath()));
    SingleInstance next(lockPath());
    QVERIFY(next.tryAcquire());
}

void tst_SingleInstance::leftoverLockIsTaken_data()
{
    // A null array and an empty one mean different things here: QByteArray() leaves the file out,
    // QByteArray("") creates it with no bytes.
    QTest::addColumn<QByteArray>("contents"); // null: no lock file
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("socketLeft");
    QTest::addColumn<bool>("symlink");

    // Whatever a kill at any step of taking, holding or giving back the lock
    // leaves behind, and what others may leave there: no live Ostrel holds
    // it, so the next start takes it.
    const qint64 gone = deadPid();
    // With a pid of 0 the rows below would not describe a dead owner at all.
    QVERIFY(gone > 0);
    const QByteArray dead = QByteArray::number(gone) + '\n';
    QTest::newRow("killed before creating it") << QByteArray() << 0600 << false << false;
    QTest::newRow("killed after creating it") << QByteArray("") << 0600 << false << false;
    QTest::newRow("killed while writing the pid") << QByteArray("12") << 0600 << false << false;
    QTest::newRow("killed while holding it") << dead << 0600 << true << false;
    QTest::newRow("killed after removing the socket") << dead << 0600 << false << false;
    // The length is passed because the bytes contain a NUL, where a constructor without it would
    // stop reading.
    QTest::newRow("garbage") << QByteArray("\xff\xfe\0lock\n\n-7\n", 11) << 0600 << false << false;
    // The pid is alive but does not hold the lock. An instance that trusted the number in the file
    // would refuse to start here.
    QTest::newRow("pid of a live program: the test's parent")
        << QByteArray::number(qint64(::getppid())) + '\n'
        << 0600 << false << false;
    QTest::newRow("pid of a live program: init") << QByteArray("1\n") << 0600 << false << false;
    // With mode 0 even the file's owner, unless root, cannot open it, yet the lock has to be taken
    // and the file must end up with mode 0600.
    QTest::newRow("unreadable") << dead << 0 << false << false;
    QTest::newRow("read-only") << dead << 0400 << false << false;
    // The contents are null so that nothing is written through the link while the case is set up.
    QTest::newRow("symlink at its name") << QByteArray() << 0600 << false << true;

    // As an earlier release wrote it, with a dead owner or a pid reused
    // after a reboot.
    QTemporaryDir dir;
    // The sample is made by QLockFile itself, in a folder of its own, instead of being spelled out
    // here, so it follows the format of the Qt in use.
    const QString older = dir.filePath(QStringLiteral("older.lock"));
    QByteArray written;
    {
        QLockFile writer(older);
        QVERIFY(writer.tryLock(0));
        // Read inside the scope, while the lock is held: unlocking removes the file.
        QFile file(older);
        QVERIFY(file.open(QIODevice::ReadOnly));
        written = file.readAll();
    }
    // Only the first line, the pid, is swapped and the rest is kept. If it reads "4242",
    // firstLineEnd is 4 and bytes 0 to 3 are replaced. replace() changes its array in place, hence
    // the copy of written in each row.
    const qsizetype firstLineEnd = written.indexOf('\n');
    QTest::newRow("earlier release, owner gone")
        << QByteArray(written).replace(0, firstLineEnd, dead.trimmed()) << 0644 << false << false;
    QTest::newRow("earlier release, pid reused")
        << QByteArray(written).replace(0, firstLineEnd, QByteArray::number(qint64(::getppid())))
        << 0644 << false << false;
}

void tst_SingleInstance::leftoverLockIsTaken()
{
    QFETCH(QByteArray, contents);
    QFETCH(int, mode);
    QFETCH(bool, socketLeft);
    QFETCH(bool, symlink);

    // The link's target. It starts empty and must still be empty at the end, which shows that the
    // pid was not written through the link.
    const QString elsewhere = m_dir.filePath(QStringLiteral("elsewhere"));
    if (symlink) {
        QVERIFY(QFile(elsewhere).open(QIODevice::WriteOnly));
        QVERIFY(QFile::link(elsewhere, lockPath()));
    }
    if (!contents.isNull()) {
        QFile file(lockPath());
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QCOMPARE(file.write(contents), contents.size());
        file.close();
        // Set last, since a file with mode 0 or 0400 could not have been opened for writing by an
        // ordinary user.
        QVERIFY(file.setPermissions(modeBits(mode)));
    }
    // Constructed before the dead socket is planted, because the instance is what knows the
    // socket's path. Nothing has been acquired yet at this point.
    SingleInstance instance(lockPath());
    if (socketLeft)
        QVERIFY(leaveDeadSocket(instance.socketPath()));

    QVERIFY(instance.tryAcquire());
    QVERIFY(instance.holdsLock());
    // A plain private file naming this process.
    QCOMPARE(entryAt(lockPath()), (Entry { true, S_IFREG, 0600, ::geteuid() }));
    QFile taken(lockPath());
    QVERIFY(taken.open(QIODevice::ReadOnly));
    // The exact contents matter: leftover bytes of a longer older file after the new pid would
    // fail this comparison.
    QCOMPARE(taken.readAll(), QByteArray::number(QCoreApplication::applicationPid()) + '\n');
    if (symlink)
        QCOMPARE(QFileInfo(elsewhere).size(), 0);
    // And it serves later starts in place of the dead one.
    instance.setAcceptedWords(acceptedWords);
    // Where a dead socket was planted, its name is already in use, and a plain bind() to it would
    // fail.
    QVERIFY(instance.listen());
    QSignalSpy received(&instance, &SingleInstance::requestReceived);
    SingleInstance later(lockPath());
    QVERIFY(!later.tryAcquire());
    std::future<bool> sent
        = std::async(std::launch::async, [&later] { return later.sendRequest("menu"); });
    // Waited for before sent.get(), which blocks this thread: the event loop would stand still and
    // the request could not be answered.
    QTRY_COMPARE_WITH_TIMEOUT(received.size(), 1, 5000);
    QVERIFY(sent.get());
}

void tst_SingleInstance::liveHolderKeepsItsLock_data()
{
    QTest::addColumn<QByteArray>("contents"); // null: as the holder wrote it
    QTest::addColumn<int>("mode");

    // Only the holder's death frees the lock, not what its file holds.
    QTest::newRow("as written") << QByteArray() << 0600;
    // Not null, so the test truncates the file to nothing; the null rows leave the holder's own
    // contents in place.
    QTest::newRow("emptied") << QByteArray("") << 0600;
    QTest::newRow("garbage") << QByteArray("\xff\0x\n", 4) << 0600;
    QTest::newRow("pid of a dead process") << QByteArray::number(deadPid()) + '\n' << 0600;
    QTest::newRow("made unreadable") << QByteArray() << 0;
}

void tst_SingleInstance::liveHolderKeepsItsLock()
{
    QFETCH(QByteArray, contents);
    QFETCH(int, mode);

    qint64 machine = 0;
    const std::unique_ptr<QProcess> holder = startHolder(&machine);
    // Runs on each way out, including the early return of a failed check. The sleeping program is
    // not the test's own child and would otherwise run on for up to 600 seconds. The test for a
    // positive pid matters, as kill() with 0 signals the caller's whole process group.
    const auto ending = qScopeGuard([&] {
        holder->kill();
        holder->waitForFinished(5000);
        if (machine > 0)
            ::kill(pid_t(machine), SIGKILL);
    });
    QVERIFY2(machine > 0, "the holder did not take the lock");
    if (!contents.isNull()) {
        QFile file(lockPath());
        // Truncating rewrites the same file instead of replacing it, so the holder's lock still
        // applies to what is at this path.
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QCOMPARE(file.write(contents), contents.size());
    }
    QVERIFY(QFile::setPermissions(lockPath(), modeBits(mode)));

    SingleInstance later(lockPath());
    QVERIFY(!later.tryAcquire());
    QVERIFY(!later.holdsLock());
    QVERIFY(QFile::exists(lockPath()));
    // Sent from this thread without a helper, since the holder is another process with an event
    // loop of its own.
    QVERIFY(later.sendRequest(QStringLiteral("preferences")));
    QTRY_VERIFY_WITH_TIMEOUT(holder->canReadLine(), 5000);
    QCOMPARE(holder->readLine(), QByteArray("request preferences\n"));

    // Killed outright, it leaves everything behind, and the program it
    // started runs on; yet the lock is free at once.
    QVERIFY(::kill(pid_t(holder->processId()), SIGKILL) == 0);
    // Waits until the process is really gone; the signal alone does not mean that its descriptors
    // are closed.
    QVERIFY(holder->waitForFinished(5000));
    QVERIFY(QFile::exists(lockPath()));
    // Signal 0 delivers nothing and only checks that the process exists.
    QCOMPARE(::kill(pid_t(machine), 0), 0);
    // A flock() lock belongs to the open file and lasts while any process has a descriptor for it.
    // Had the sleeping program inherited the holder's descriptor, this attempt would be refused.
    QVERIFY(later.tryAcquire());
    QVERIFY(later.holdsLock());
    // The killed holder's socket file is still there and must not stop the new one from listening.
    QVERIFY(later.listen());
}

void tst_SingleInstance::racingStartsNeverShareIt()
{
    // A start that opened the file just before its holder removed it and
    // left must not hold a lock on the removed file beside a start that made
    // a new one.
    std::vector<std::unique_ptr<QProcess>> racers;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Makes main() call raceForLock() in the children; the test's own environment is not changed.
    environment.insert(QString::fromLatin1(raceVariable), lockPath());
    // Started together and waited for only afterwards, so that they overlap. Four racers with 2000
    // rounds each make 8000 attempts.
    for (int i = 0; i < 4; ++i) {
        auto &racer = racers.emplace_back(std::make_unique<QProcess>());
        racer->setProcessEnvironment(environment);
        racer->setProcessChannelMode(QProcess::ForwardedChannels);
        racer->start(QCoreApplication::applicationFilePath(), QStringList());
    }
    for (const auto &racer : racers) {
        QVERIFY(racer->waitForFinished(60000));
        // Checked before the exit code, which says nothing useful about a process that crashed.
        QCOMPARE(racer->exitStatus(), QProcess::NormalExit);
        // The code is the racer's collision count, so 0 from each of the four means that none met
        // another holder's marker.
        QCOMPARE(racer->exitCode(), 0);
    }
}

void tst_SingleInstance::noLockFolderStillRuns()
{
    // Better unguarded than not at all.
    QTest::ignoreMessage(QtWarningMsg,
        QRegularExpression(
            QStringLiteral("cannot use the lock .*missing/folder.*running without")));
    SingleInstance nowhere(m_dir.filePath(QStringLiteral("missing/folder/ostrel.lock")));
    // True here means "go on", not "the lock is held"; problem() carries the explanation.
    QVERIFY(nowhere.tryAcquire());
    QVERIFY(nowhere.problem().contains(QLatin1String("missing/folder/ostrel.lock")));
    // Braces, because with parentheses this line would declare a function named unnamed.
    SingleInstance unnamed { QString() };
    QVERIFY(unnamed.tryAcquire());
    QVERIFY(!unnamed.holdsLock());
    QVERIFY(!unnamed.problem().isEmpty());
    // Something that is no file at the lock's name is left alone.
    QVERIFY(QDir(m_dir.path()).mkdir(QStringLiteral("ostrel.lock")));
    SingleInstance blocked(lockPath());
    // Has to come before the call that warns. It also turns the warning into a requirement: the
    // test fails if the message never appears.
    QTest::ignoreMessage(QtWarningMsg,
        QRegularExpression(QStringLiteral("cannot use the lock .*running without the check")));
    QVERIFY(blocked.tryAcquire());
    QVERIFY(!blocked.holdsLock());
    // Said, with the path and the reason, for the user to decide.
    QVERIFY2(blocked.problem().startsWith(lockPath() + QStringLiteral(": ")),
        qPrintable(blocked.problem()));
    // The 2 stands for the colon and the space, so a longer text means that a reason follows the
    // path.
    QVERIFY(blocked.problem().size() > lockPath().size() + 2);
    // Without the lock this instance must not pose as the one that serves requests.
    QVERIFY(!blocked.listen());
    QVERIFY(QFileInfo(lockPath()).isDir());
}

void tst_SingleInstance::lockOfAnotherUserIsNotUsed_data()
{
    // The two rows take different ways to the same refusal: the file itself belongs to someone
    // else, or the folder that would contain it does.
    QTest::addColumn<bool>("foreignFolder"); // else the lock file is another user's
    QTest::addColumn<QString>("reason");
    QTest::newRow("lock file") << false << "owned by user 65534";
    QTest::newRow("its folder") << true << "its folder is owned by user 65534";
}

// Another user could hold such a lock for us, or take it away: it is not
// used, and left as it is, and the path and the reason are said.
void tst_SingleInstance::lockOfAnotherUserIsNotUsed()
{
    QFETCH(bool, foreignFolder);
    QFETCH(QString, reason);
    if (!isRoot())
        QSKIP("only root can give a file or a folder to another user");
    const uid_t nobody = 65534;
    const QString folder = foreignFolder ? m_dir.filePath(QStringLiteral("foreign")) : m_dir.path();
    const QString path = folder + QStringLiteral("/ostrel.lock");
    // The one entry that is given away, and the one compared before and after.
    const QString owned = foreignFolder ? folder : path;
    if (foreignFolder)
        QVERIFY(QDir().mkdir(folder));
    else
        QVERIFY(QFile(path).open(QIODevice::WriteOnly));
    QVERIFY(::chown(QFile::encodeName(owned).constData(), nobody, nobody) == 0);
    // The mode is as private as it gets, so ownership is the only ground left for refusing.
    QVERIFY(QFile::setPermissions(owned, modeBits(foreignFolder ? 0700 : 0600)));
    const Entry before = entryAt(owned);

    QTest::ignoreMessage(QtWarningMsg,
        QRegularExpression(QStringLiteral("cannot use the lock .*running without the check")));
    SingleInstance instance(path);
    QVERIFY(instance.tryAcquire());
    QVERIFY(!instance.holdsLock());
    // Compared whole, so the wording of the reason in the data rows is part of what is tested.
    QCOMPARE(instance.problem(), path + QStringLiteral(": ") + reason);
    QVERIFY(!instance.listen());
    QCOMPARE(entryAt(owned), before);
    // In a foreign folder no lock file may have been created, so nothing is found at its path.
    if (foreignFolder)
        QCOMPARE(entryAt(path), Entry());

    // The user is told, in plain text, and Quit is the default answer.
    QtUserPrompts prompts;
    QString shown;
    // showAlert() blocks in the box's own event loop, where this timer keeps firing and can answer
    // in the user's place.
    auto *poll = new QTimer(this);
    connect(poll, &QTimer::timeout, this, [&shown, poll] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box)
            return;
        // Stopped before the click, so a later tick cannot answer another box.
        poll->stop();
        // Deferred, because the timer is in the middle of emitting the signal that runs this
        // lambda.
        poll->deleteLater();
        shown = box->text() + QLatin1Char('\n') + box->informativeText();
        // Pressing the box's default button has to come back as Answer::Default, which ties the
        // button the user sees to the value the caller gets.
        box->defaultButton()->click();
    });
    poll->start(10);
    QCOMPARE(prompts.showAlert(InstanceLockAlert::alert(instance.problem())),
        UserPrompts::Answer::Default);
    QVERIFY2(shown.contains(path) && shown.contains(reason), qPrintable(shown));
    QVERIFY2(shown.contains(QStringLiteral("runs only once")), qPrintable(shown));
}

void tst_SingleInstance::lockFileName_data()
{
    QTest::addColumn<QString>("display");
    QTest::addColumn<QString>("settings");
    QTest::addColumn<QString>("otherDisplay");
    QTest::addColumn<QString>("otherSettings");
    QTest::addColumn<bool>("same");

    // The rows pair two display and settings combinations. The names have to match only where both
    // parts are equal, and one difference in either is enough to tell them apart.
    const QString home = QStringLiteral("/home/ann/.config/ostrel/ostrel.json");
    QTest::newRow("same session") << ":0" << home << ":0" << home << true;
    QTest::newRow("second X session") << ":0" << home << ":1" << home << false;
    QTest::newRow("screen number only differs") << ":0.0" << home << ":0.1" << home << false;
    QTest::newRow("other settings home") << ":0" << home << ":0"
                                         << "/tmp/h/ostrel.json" << false;
    QTest::newRow("Wayland") << "wayland-0" << home << "wayland-1" << home << false;
    // An empty display is still valid input and gives a stable name.
    QTest::newRow("no display") << "" << home << "" << home << true;
}

void tst_SingleInstance::lockFileName()
{
    QFETCH(QString, display);
    QFETCH(QString, settings);
    QFETCH(QString, otherDisplay);
    QFETCH(QString, otherSettings);
    QFETCH(bool, same);

    const QString name = SingleInstance::lockFileName(display, settings);
    // The two names are compared with each other and not with a fixed text, so the part between
    // prefix and suffix may change freely.
    QCOMPARE(name == SingleInstance::lockFileName(otherDisplay, otherSettings), same);
    QVERIFY(name.startsWith(QStringLiteral("ostrel-")));
    QVERIFY(name.endsWith(QStringLiteral(".lock")));
    // One plain file name, whatever the display variable holds.
    QVERIFY(!name.contains(QLatin1Char('/')));
    // Displays such as ":0.1" and settings paths full of slashes go in, so both characters would
    // show up if the input were copied as it is.
    QVERIFY(!name.contains(QLatin1Char(':')));
}

void tst_SingleInstance::defaultLockIsPrivate()
{
    QTemporaryDir runtime;
    QTemporaryDir shared;
    // Mode 0705: private towards the group, but readable and searchable by others.
    QVERIFY(QFile::setPermissions(shared.path(),
        QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther
            | QFile::ExeOther));
    const QByteArray old = qgetenv("XDG_RUNTIME_DIR");
    qputenv("XDG_RUNTIME_DIR", runtime.path().toUtf8());
    const QString inRuntime = SingleInstance::defaultLockPath();
    // A runtime folder others can read is not used; a private one is. The
    // fallback goes under a temporary folder of the test's own, not /tmp.
    QTemporaryDir temp;
    const QByteArray oldTemp = qgetenv("TMPDIR");
    qputenv("TMPDIR", temp.path().toUtf8());
    qputenv("XDG_RUNTIME_DIR", shared.path().toUtf8());
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("is not private")));
    const QString fallback = SingleInstance::defaultLockPath();
    qputenv("XDG_RUNTIME_DIR", old);
    // Put back before the first check, since a failed QCOMPARE returns at once and would leave
    // TMPDIR naming a folder about to be removed. An empty old value is treated as unset.
    if (oldTemp.isEmpty())
        qunsetenv("TMPDIR");
    else
        qputenv("TMPDIR", oldTemp);
    // The fallback has the form temp/folder/lock, so going up twice must arrive at the temporary
    // folder.
    QCOMPARE(QFileInfo(QFileInfo(fallback).absolutePath()).absolutePath(), temp.path());

    QCOMPARE(QFileInfo(inRuntime).absolutePath(), runtime.path());
    QVERIFY2(!fallback.isEmpty(), "no fallback folder");
    const QFileInfo folder(QFileInfo(fallback).absolutePath());
    QVERIFY(folder.absoluteFilePath() != shared.path());
    QVERIFY(folder.isDir());
    QCOMPARE(folder.ownerId(), uint(::geteuid()));
    const QFile::Permissions others
        = QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther;
    // The mask leaves out the execute bits: this check is about others reading or writing.
    QCOMPARE(folder.permissions() & others, QFile::Permissions());
}

void tst_SingleInstance::privateFolder_data()
{
    // How the runtime folder and the fallback are found (or planted), and
    // which one is used: "runtime", "fallback" or none.
    QTest::addColumn<QString>("runtime");
    // The values tell plant() what to put at a place: a kind such as private, file or symlink, or
    // an octal mode such as 0755. With absent, missing, unset and relative nothing is planted.
    QTest::addColumn<QString>("fallback");
    QTest::addColumn<QString>("base");
    // An empty value means that privateFolder() must return an empty string.
    QTest::addColumn<QString>("used");

    QTest::newRow("runtime folder") << "private"
                                    << "absent"
                                    << "sticky"
                                    << "runtime";
    QTest::newRow("no runtime folder") << "unset"
                                       << "absent"
                                       << "sticky"
                                       << "fallback";
    QTest::newRow("fallback made before") << "unset"
                                          << "private"
                                          << "sticky"
                                          << "fallback";
    // A fallback that others may only read is accepted with its mode as it is, while the same 0755
    // on the runtime folder is refused further down.
    QTest::newRow("fallback others may read") << "unset"
                                              << "0755"
                                              << "sticky"
                                              << "fallback";
    QTest::newRow("runtime relative") << "relative"
                                      << "absent"
                                      << "sticky"
                                      << "fallback";
    QTest::newRow("runtime missing") << "missing"
                                     << "absent"
                                     << "sticky"
                                     << "fallback";
    QTest::newRow("runtime others may read") << "0755"
                                             << "absent"
                                             << "sticky"
                                             << "fallback";
    QTest::newRow("runtime a file") << "file"
                                    << "absent"
                                    << "sticky"
                                    << "fallback";
    QTest::newRow("runtime of another user") << "foreign"
                                             << "absent"
                                             << "sticky"
                                             << "fallback";
    // The target is the user's own folder with mode 0755, which would be accepted at that place.
    // The link alone is the reason for refusing it.
    QTest::newRow("fallback a symlink to a folder") << "unset"
                                                    << "symlink"
                                                    << "sticky"
                                                    << "";
    // Creating a folder through the link would bring its target into being, which the test rules
    // out as well.
    QTest::newRow("fallback a symlink to nothing") << "unset"
                                                   << "dangling"
                                                   << "sticky"
                                                   << "";
    QTest::newRow("fallback open to all") << "unset"
                                          << "0777"
                                          << "sticky"
                                          << "";
    QTest::newRow("fallback of another user") << "unset"
                                              << "foreign"
                                              << "sticky"
                                              << "";
    QTest::newRow("fallback a file") << "unset"
                                     << "file"
                                     << "sticky"
                                     << "";
    // Without the sticky bit anyone who may write to the base can rename or delete what others
    // keep there, so even a freshly made fallback could be swapped.
    QTest::newRow("base others may rename in") << "unset"
                                               << "absent"
                                               << "0777"
                                               << "";
    QTest::newRow("base missing") << "unset"
                                  << "absent"
                                  << "missing"
                                  << "";
}

void tst_SingleInstance::privateFolder()
{
    QFETCH(QString, runtime);
    QFETCH(QString, fallback);
    QFETCH(QString, base);
    QFETCH(QString, used);
    // Only the rows that hand a folder to another user need root; the others run for anyone.
    if ((runtime == QLatin1String("foreign") || fallback == QLatin1String("foreign")) && !isRoot())
        QSKIP("only root can give a folder to another user");

    // Stand-ins for the runtime folder and /tmp, never the real ones.
    QTemporaryDir top;
    QVERIFY(top.isValid());
    const uid_t nobody = 65534;
    const QString runtimeDir = top.filePath(QStringLiteral("run"));
    const QString baseDir = top.filePath(QStringLiteral("tmp"));
    // The name privateFolder() is expected to choose below the base: for user id 1000 it ends in
    // "/ostrel-1000".
    const QString fallbackDir = baseDir + QStringLiteral("/ostrel-%1").arg(::geteuid());
    const QString target = top.filePath(QStringLiteral("target"));
    QVERIFY(QDir().mkpath(target));
    QVERIFY(QFile::setPermissions(target, modeBits(0755)));

    // Creates one entry of the kind asked for and returns whether that worked. Files and links
    // return early; the remaining kinds are folders, made first and then given an owner or a mode.
    const auto plant = [&](const QString &path, const QString &how) {
        if (how == QLatin1String("file"))
            return QFile(path).open(QIODevice::WriteOnly);
        if (how == QLatin1String("symlink"))
            return QFile::link(target, path);
        if (how == QLatin1String("dangling"))
            return QFile::link(top.filePath(QStringLiteral("nothing")), path);
        if (!QDir().mkdir(path))
            return false;
        if (how == QLatin1String("foreign"))
            return ::chown(QFile::encodeName(path).constData(), nobody, nobody) == 0
                && QFile::setPermissions(path, modeBits(0700));
        // Anything that is not a named kind is read in base 8, so "0755" gives 0755 and not
        // decimal 755.
        const int mode = how == QLatin1String("private") || how == QLatin1String("sticky")
            ? 0700
            : how.toInt(nullptr, 8);
        if (!QFile::setPermissions(path, modeBits(mode)))
            return false;
        // The sticky bit has no counterpart in QFile::Permissions, so a base like /tmp gets its
        // 01777 from chmod().
        return how != QLatin1String("sticky")
            || ::chmod(QFile::encodeName(path).constData(), 01777) == 0;
    };
    if (runtime != QLatin1String("unset") && runtime != QLatin1String("missing")
        && runtime != QLatin1String("relative"))
        QVERIFY(plant(runtimeDir, runtime));
    // The base goes before the fallback, which is created inside it.
    if (base != QLatin1String("missing"))
        QVERIFY(plant(baseDir, base));
    if (fallback != QLatin1String("absent"))
        QVERIFY(plant(fallbackDir, fallback));
    // Taken after planting and before the call under test, so that a later difference can only
    // come from that call.
    const Entry fallbackBefore = entryAt(fallbackDir);
    const Entry targetBefore = entryAt(target);

    QString runtimeVariable;
    // A bare name, which would depend on the current folder. For "missing" the full path is passed
    // although nothing is there, and for "unset" the variable stays empty.
    if (runtime == QLatin1String("relative"))
        runtimeVariable = QStringLiteral("run");
    else if (runtime != QLatin1String("unset"))
        runtimeVariable = runtimeDir;
    // A runtime folder that was named but refused must be reported; one that was never set falls
    // back without this warning.
    if (!runtimeVariable.isEmpty() && runtime != QLatin1String("private"))
        QTest::ignoreMessage(
            QtWarningMsg, QRegularExpression(QStringLiteral("runtime folder .* is not private")));
    if (used.isEmpty())
        QTest::ignoreMessage(QtWarningMsg,
            QRegularExpression(QStringLiteral("is not a private folder .*running without")));
    const QString folder = SingleInstance::privateFolder(runtimeVariable, baseDir);

    if (used == QLatin1String("runtime")) {
        QCOMPARE(folder, runtimeDir);
    } else if (used == QLatin1String("fallback")) {
        QCOMPARE(folder, fallbackDir);
        const Entry made = entryAt(fallbackDir);
        QCOMPARE(made.type, mode_t(S_IFDIR));
        QCOMPARE(made.owner, ::geteuid());
        // A fallback made by the call gets 0700, whereas one found in place keeps its mode: the
        // row with 0755 still has 0755 here.
        QCOMPARE(
            made.mode, fallback == QLatin1String("absent") ? mode_t(0700) : fallbackBefore.mode);
    } else {
        QCOMPARE(folder, QString());
        // Refused as found: not changed, not followed.
        QCOMPARE(entryAt(fallbackDir), fallbackBefore);
        // Fails if a folder was created through the dangling link.
        QVERIFY(!QFileInfo::exists(top.filePath(QStringLiteral("nothing"))));
    }
    // Checked in each row, with or without a link: the target's mode and owner stay as they were
    // and nothing was put into it.
    QCOMPARE(entryAt(target), targetBefore);
    QVERIFY(QDir(target).isEmpty());
    if (folder.isEmpty())
        return;
    // The lock and its socket live there.
    SingleInstance instance(folder + QStringLiteral("/ostrel.lock"));
    QVERIFY(instance.tryAcquire());
    QVERIFY(instance.holdsLock());
    QVERIFY(instance.listen());
    // Ties the socket to the folder just vetted; elsewhere it would not share the folder's
    // protection.
    QCOMPARE(QFileInfo(instance.socketPath()).absolutePath(), folder);
}

void tst_SingleInstance::requestReachesTheHolder_data()
{
    QTest::addColumn<QString>("word");
    QTest::newRow("menu") << QStringLiteral("menu");
    QTest::newRow("preferences") << QStringLiteral("preferences");
}

void tst_SingleInstance::requestReachesTheHolder()
{
    QFETCH(QString, word);
    SingleInstance holder(lockPath());
    holder.setAcceptedWords(acceptedWords);
    QVERIFY(holder.tryAcquire());
    QVERIFY(holder.listen());
    // Attached before anything is sent, as a spy records only the signals emitted after it exists.
    QSignalSpy received(&holder, &SingleInstance::requestReceived);
    // The socket is as private as the runtime folder: only its owner connects.
    const QFile::Permissions others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup
        | QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;
    QCOMPARE(QFileInfo(holder.socketPath()).permissions() & others, QFile::Permissions());

    // A later start blocks on its own until answered: it runs beside this loop.
    SingleInstance later(lockPath());
    QVERIFY(!later.tryAcquire());
    std::future<bool> sent
        = std::async(std::launch::async, [&later, word] { return later.sendRequest(word); });
    QTRY_COMPARE_WITH_TIMEOUT(received.size(), 1, 5000);
    QCOMPARE(received.first().first().toString(), word);
    QVERIFY(sent.get());
}

void tst_SingleInstance::malformedRequestIsDropped_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("capitals") << QByteArray("MENU\n");
    QTest::newRow("shell text") << QByteArray("menu; rm -rf ~\n");
    // Both words are accepted ones on their own, so it is the second line that makes the request
    // invalid.
    QTest::newRow("two lines") << QByteArray("menu\npreferences\n");
    // Nothing marks the end of this request, so the holder has to give up waiting by itself.
    QTest::newRow("no line end, then silence") << QByteArray("menu");
    QTest::newRow("too long") << QByteArray(200, 'a') + '\n';
    QTest::newRow("empty line") << QByteArray("\n");
    // Six bytes with the NUL counted; without the length only "me" would be sent.
    QTest::newRow("nul byte") << QByteArray("me\0nu\n", 6);
    // Well formed, but no command of ours.
    QTest::newRow("unknown word") << QByteArray("quit\n");
    // A word has to match in full: "pref" begins an accepted word but is not one.
    QTest::newRow("a word's beginning") << QByteArray("pref\n");
}

void tst_SingleInstance::malformedRequestIsDropped()
{
    QFETCH(QByteArray, bytes);
    SingleInstance holder(lockPath());
    holder.setAcceptedWords(acceptedWords);
    QVERIFY(holder.tryAcquire());
    QVERIFY(holder.listen());
    QSignalSpy received(&holder, &SingleInstance::requestReceived);

    const QString path = holder.socketPath();
    // Talks to the socket directly, so the bytes arrive exactly as the row has them. The socket is
    // created on the thread that uses it, and its blocking waits need no event loop there.
    std::future<QByteArray> answer = std::async(std::launch::async, [path, bytes] {
        QLocalSocket socket;
        socket.connectToServer(path);
        if (!socket.waitForConnected(3000))
            return QByteArray("not connected");
        socket.write(bytes);
        socket.waitForBytesWritten(3000);
        // The holder hangs up without an answer, at the latest after its time limit.
        QByteArray got;
        // Ends when the holder disconnects or five seconds pass without data.
        while (socket.state() == QLocalSocket::ConnectedState && socket.waitForReadyRead(5000))
            got += socket.readAll();
        // Picks up bytes that came in together with the hang-up, after the loop's last read.
        return got + socket.readAll();
    });
    // Asks the future without blocking, so the event loop keeps turning between the tries and the
    // holder can work through the request.
    QTRY_VERIFY_WITH_TIMEOUT(
        answer.wait_for(std::chrono::seconds(0)) == std::future_status::ready, 8000);
    // Must be empty. This also catches the "not connected" text, so a holder that could not be
    // reached does not pass for one that stayed silent.
    QCOMPARE(answer.get(), QByteArray());
    QCOMPARE(received.size(), 0);

    // It still serves the next, well-formed request.
    SingleInstance later(lockPath());
    std::future<bool> sent
        = std::async(std::launch::async, [&later] { return later.sendRequest("menu"); });
    QTRY_COMPARE_WITH_TIMEOUT(received.size(), 1, 5000);
    QVERIFY(sent.get());
}

void tst_SingleInstance::noHolderNoAnswer()
{
    // A lock held by an instance that does not listen (or nothing at all).
    SingleInstance later(lockPath());
    QElapsedTimer timer;
    timer.start();
    QVERIFY(!later.sendRequest(QStringLiteral("menu"), 300));
    // Bounds the wait from above, with ample slack over the 300 passed to the call, so a sender
    // that hangs is noticed.
    QVERIFY(timer.elapsed() < 3000);
    // The capital and the exclamation mark make no accepted word, and the answer is again false.
    QVERIFY(!later.sendRequest(QStringLiteral("Menu!"), 300));
}

int main(int argc, char *argv[])
{
    // Looked at before any application object exists, because each part creates its own. The two
    // helper parts show no windows and make do with QCoreApplication. The variables are set only
    // for the child processes, so a plain start falls through to the tests.
    if (qEnvironmentVariableIsSet(holdVariable)) {
        QCoreApplication app(argc, argv);
        return holdLock(qEnvironmentVariable(holdVariable));
    }
    if (qEnvironmentVariableIsSet(raceVariable)) {
        QCoreApplication app(argc, argv);
        return raceForLock(qEnvironmentVariable(raceVariable));
    }
    // The lock's problem is told in an alert, a window.
    QApplication app(argc, argv);
    tst_SingleInstance test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_SingleInstance.moc"
