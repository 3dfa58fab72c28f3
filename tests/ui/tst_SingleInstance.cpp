#include "platform/SingleInstance.h"

#include <QFile>
#include <QLocalSocket>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>
#include <future>
#include <memory>
#include <unistd.h>

class tst_SingleInstance : public QObject
{
    Q_OBJECT

private slots:
    void secondOnSameLockFails();
    void freedLockIsTakenAgain();
    void staleLockIsTakenOver_data();
    void staleLockIsTakenOver();
    void noLockFolderStillRuns();
    void lockFileName_data();
    void lockFileName();
    void defaultLockIsPrivate();
    void requestReachesTheHolder_data();
    void requestReachesTheHolder();
    void malformedRequestIsDropped_data();
    void malformedRequestIsDropped();
    void noHolderNoAnswer();

private:
    QTemporaryDir m_dir;
    QString lockPath() const { return m_dir.filePath(QStringLiteral("ostrel.lock")); }
};

void tst_SingleInstance::secondOnSameLockFails()
{
    SingleInstance first(lockPath());
    SingleInstance second(lockPath());
    QVERIFY(first.tryAcquire());
    QVERIFY(!second.tryAcquire());
    // Asking again keeps the answer; the holder keeps its lock.
    QVERIFY(first.tryAcquire());
    QVERIFY(!second.tryAcquire());
}

void tst_SingleInstance::freedLockIsTakenAgain()
{
    auto first = std::make_unique<SingleInstance>(lockPath());
    QVERIFY(first->tryAcquire());
    first.reset();
    QVERIFY(!QFile::exists(lockPath()));
    SingleInstance next(lockPath());
    QVERIFY(next.tryAcquire());
}

void tst_SingleInstance::staleLockIsTakenOver_data()
{
    QTest::addColumn<bool>("ownerStillRuns");
    // A crashed instance: its pid names no process any more.
    QTest::newRow("owner gone") << false;
    // After a reboot the pid may belong to some other program.
    QTest::newRow("pid reused by another program") << true;
}

void tst_SingleInstance::staleLockIsTakenOver()
{
    QFETCH(bool, ownerStillRuns);
    // A lock file written the way QLockFile writes it, then given to the owner.
    QByteArray contents;
    {
        QLockFile writer(lockPath());
        QVERIFY(writer.tryLock(0));
        QFile file(lockPath());
        QVERIFY(file.open(QIODevice::ReadOnly));
        contents = file.readAll();
    }
    QProcess owner;
    owner.start(QStringLiteral("/bin/sleep"), { QStringLiteral("30") });
    QVERIFY(owner.waitForStarted(5000));
    const qint64 pid = owner.processId();
    if (!ownerStillRuns) {
        owner.kill();
        QVERIFY(owner.waitForFinished(5000));
    }
    const qsizetype firstLineEnd = contents.indexOf('\n');
    contents.replace(0, firstLineEnd, QByteArray::number(pid));
    QFile file(lockPath());
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(contents);
    file.close();

    SingleInstance instance(lockPath());
    QVERIFY(instance.tryAcquire());
    QFile taken(lockPath());
    QVERIFY(taken.open(QIODevice::ReadOnly));
    QCOMPARE(taken.readLine().trimmed(), QByteArray::number(QCoreApplication::applicationPid()));
    owner.kill();
    owner.waitForFinished(5000);
}

void tst_SingleInstance::noLockFolderStillRuns()
{
    // Better unguarded than not at all.
    SingleInstance nowhere(m_dir.filePath(QStringLiteral("missing/folder/ostrel.lock")));
    QVERIFY(nowhere.tryAcquire());
    SingleInstance unnamed { QString() };
    QVERIFY(unnamed.tryAcquire());
}

void tst_SingleInstance::lockFileName_data()
{
    QTest::addColumn<QString>("display");
    QTest::addColumn<QString>("settings");
    QTest::addColumn<QString>("otherDisplay");
    QTest::addColumn<QString>("otherSettings");
    QTest::addColumn<bool>("same");

    const QString home = QStringLiteral("/home/ann/.config/ostrel/ostrel.json");
    QTest::newRow("same session") << ":0" << home << ":0" << home << true;
    QTest::newRow("second X session") << ":0" << home << ":1" << home << false;
    QTest::newRow("screen number only differs") << ":0.0" << home << ":0.1" << home << false;
    QTest::newRow("other settings home") << ":0" << home << ":0"
                                         << "/tmp/h/ostrel.json" << false;
    QTest::newRow("Wayland") << "wayland-0" << home << "wayland-1" << home << false;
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
    QCOMPARE(name == SingleInstance::lockFileName(otherDisplay, otherSettings), same);
    QVERIFY(name.startsWith(QStringLiteral("ostrel-")));
    QVERIFY(name.endsWith(QStringLiteral(".lock")));
    // One plain file name, whatever the display variable holds.
    QVERIFY(!name.contains(QLatin1Char('/')));
    QVERIFY(!name.contains(QLatin1Char(':')));
}

void tst_SingleInstance::defaultLockIsPrivate()
{
    QTemporaryDir runtime;
    QTemporaryDir shared;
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
    const QString fallback = SingleInstance::defaultLockPath();
    qputenv("XDG_RUNTIME_DIR", old);
    if (oldTemp.isEmpty())
        qunsetenv("TMPDIR");
    else
        qputenv("TMPDIR", oldTemp);
    QCOMPARE(QFileInfo(QFileInfo(fallback).absolutePath()).absolutePath(), temp.path());

    QCOMPARE(QFileInfo(inRuntime).absolutePath(), runtime.path());
    QVERIFY2(!fallback.isEmpty(), "no fallback folder");
    const QFileInfo folder(QFileInfo(fallback).absolutePath());
    QVERIFY(folder.absoluteFilePath() != shared.path());
    QVERIFY(folder.isDir());
    QCOMPARE(folder.ownerId(), uint(::geteuid()));
    const QFile::Permissions others
        = QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther;
    QCOMPARE(folder.permissions() & others, QFile::Permissions());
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
    QVERIFY(holder.tryAcquire());
    QVERIFY(holder.listen());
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
    QTest::newRow("two lines") << QByteArray("menu\npreferences\n");
    QTest::newRow("no line end, then silence") << QByteArray("menu");
    QTest::newRow("too long") << QByteArray(200, 'a') + '\n';
    QTest::newRow("empty line") << QByteArray("\n");
    QTest::newRow("nul byte") << QByteArray("me\0nu\n", 6);
}

void tst_SingleInstance::malformedRequestIsDropped()
{
    QFETCH(QByteArray, bytes);
    SingleInstance holder(lockPath());
    QVERIFY(holder.tryAcquire());
    QVERIFY(holder.listen());
    QSignalSpy received(&holder, &SingleInstance::requestReceived);

    const QString path = holder.socketPath();
    std::future<QByteArray> answer = std::async(std::launch::async, [path, bytes] {
        QLocalSocket socket;
        socket.connectToServer(path);
        if (!socket.waitForConnected(3000))
            return QByteArray("not connected");
        socket.write(bytes);
        socket.waitForBytesWritten(3000);
        // The holder hangs up without an answer, at the latest after its time limit.
        QByteArray got;
        while (socket.state() == QLocalSocket::ConnectedState && socket.waitForReadyRead(5000))
            got += socket.readAll();
        return got + socket.readAll();
    });
    QTRY_VERIFY_WITH_TIMEOUT(
        answer.wait_for(std::chrono::seconds(0)) == std::future_status::ready, 8000);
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
    QVERIFY(timer.elapsed() < 3000);
    QVERIFY(!later.sendRequest(QStringLiteral("Menu!"), 300));
}

QTEST_MAIN(tst_SingleInstance)
#include "tst_SingleInstance.moc"
