#include "X11Session.h"

#include <QImage>
#include <QtTest>
#include <csignal>

// The harness itself: a private display with a tray, screenshots of the
// whole screen, and nothing left running once a session ends.
class X11SessionTest : public QObject
{
    Q_OBJECT

private slots:
    void startsADisplayWithATray();
    void endsEverythingItStarted();
};

void X11SessionTest::startsADisplayWithATray()
{
    X11Session session;
    QString error;
    QVERIFY2(session.start(&error), qPrintable(error));
    QVERIFY(session.display().startsWith(QLatin1Char(':')));
    QVERIFY(session.trayReady());
    QCOMPARE(session.environment().value(QStringLiteral("DISPLAY")), session.display());
    // icewm's taskbar is a viewable window; nothing of ours is docked yet.
    QVERIFY(!session.windows().isEmpty());
    QVERIFY(!session.findTrayIcon(QStringLiteral("ostrel")));
    const QImage screen(session.screenshot(QStringLiteral("x11session-empty")));
    QCOMPARE(screen.size(), QSize(1280, 800));
}

void X11SessionTest::endsEverythingItStarted()
{
    QString lockFile;
    qint64 clientPid = 0;
    qint64 serverPid = 0;
    {
        X11Session session;
        QString error;
        QVERIFY2(session.start(&error), qPrintable(error));
        QVERIFY(QFile::exists(QStringLiteral("/tmp/.X11-unix/X") + session.display().mid(1)));
        lockFile = QStringLiteral("/tmp/.X%1-lock").arg(session.display().mid(1));
        serverPid = session.serverPid();
        QVERIFY(serverPid > 0);
        QProcess *client = session.startClient(
            QStringLiteral("sleep"), { QStringLiteral("300") }, session.environment());
        QVERIFY(client->waitForStarted());
        clientPid = client->processId();
    }
    QVERIFY(clientPid > 0);
    QVERIFY(::kill(static_cast<pid_t>(clientPid), 0) != 0);
    QVERIFY(::kill(static_cast<pid_t>(serverPid), 0) != 0);
    // Xvfb gives up its display as it exits. Another test's server may take
    // the number at once, so the lock may exist again, but not as ours.
    QFile lock(lockFile);
    if (lock.open(QIODevice::ReadOnly))
        QVERIFY(lock.readAll().trimmed().toLongLong() != serverPid);
}

QTEST_GUILESS_MAIN(X11SessionTest)
#include "tst_X11Session.moc"
