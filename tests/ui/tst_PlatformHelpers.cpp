#include "core/QProcessLauncher.h"
#include "core/RunningMachines.h"
#include "platform/AlternateClick.h"
#include "platform/HostConventions.h"
#include "platform/WindowActivator.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

class tst_PlatformHelpers : public QObject
{
    Q_OBJECT

private slots:
    void withoutX11NothingIsActivated_data();
    void withoutX11NothingIsActivated();
    void alternateClick_data();
    void alternateClick();
    void alternateClickName();
    void toolConventions();
    void processListFindsWindowProcess();
};

void tst_PlatformHelpers::withoutX11NothingIsActivated_data()
{
    QTest::addColumn<qint64>("pid");
    QTest::newRow("this process") << QCoreApplication::applicationPid();
    QTest::newRow("zero") << qint64(0);
    QTest::newRow("negative") << qint64(-1);
    QTest::newRow("too large") << qint64(1) + std::numeric_limits<quint32>::max();
}

void tst_PlatformHelpers::withoutX11NothingIsActivated()
{
    QFETCH(qint64, pid);
    const QByteArray display = qgetenv("DISPLAY");
    qunsetenv("DISPLAY");
    const bool activated = WindowActivator::activateWindowOfPid(pid);
    if (!display.isEmpty())
        qputenv("DISPLAY", display);
    QVERIFY(!activated);
}

void tst_PlatformHelpers::alternateClick_data()
{
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    QTest::addColumn<bool>("held");

#ifdef Q_OS_MACOS
    const Qt::KeyboardModifier alternate = Qt::AltModifier, other = Qt::ShiftModifier;
#else
    const Qt::KeyboardModifier alternate = Qt::ShiftModifier, other = Qt::AltModifier;
#endif
    QTest::newRow("none") << Qt::KeyboardModifiers() << false;
    QTest::newRow("alternate") << Qt::KeyboardModifiers(alternate) << true;
    QTest::newRow("alternate with Control") << (alternate | Qt::ControlModifier) << true;
    QTest::newRow("the other one") << Qt::KeyboardModifiers(other) << false;
    QTest::newRow("Control") << Qt::KeyboardModifiers(Qt::ControlModifier) << false;
}

void tst_PlatformHelpers::alternateClick()
{
    QFETCH(Qt::KeyboardModifiers, modifiers);
    QFETCH(bool, held);
    QCOMPARE(AlternateClick::isHeld(modifiers), held);
}

void tst_PlatformHelpers::alternateClickName()
{
#ifdef Q_OS_MACOS
    QCOMPARE(AlternateClick::name(), QStringLiteral("Option-click"));
#else
    QCOMPARE(AlternateClick::name(), QStringLiteral("Shift-click"));
#endif
    // The offscreen platform knows no live keyboard state.
    if (QGuiApplication::platformName() == QLatin1String("offscreen"))
        QVERIFY(!AlternateClick::isHeld());
}

void tst_PlatformHelpers::toolConventions()
{
    const VBoxManageRunner::Config config = HostConventions::runnerConfig();
    QCOMPARE(config.fixedToolPath, QStringLiteral("/usr/bin/VBoxManage"));
#ifndef Q_OS_MACOS
    QCOMPARE(config.defaultApplicationFolder, QStringLiteral("/usr/lib/virtualbox"));
    QCOMPARE(config.toolInFolder, QStringList { QStringLiteral("VBoxManage") });
#endif
    QCOMPARE(config.installHint, HostConventions::installHint());
    QVERIFY(!config.installHint.isEmpty());
    QVERIFY(config.pausedRepeats >= 1);

    QVERIFY(HostConventions::isLocaleAvailable("C.UTF-8"));
    QVERIFY(!HostConventions::isLocaleAvailable("xx_NOWHERE.UTF-8"));
    // Whichever it picks must exist here, or non-ASCII names would be mangled.
    QCOMPARE(config.lcAll, HostConventions::toolLocale());
    QVERIFY(
        config.lcAll == QStringLiteral("en_US.UTF-8") || config.lcAll == QStringLiteral("C.UTF-8"));
    QVERIFY(HostConventions::isLocaleAvailable(config.lcAll.toLatin1().constData()));
}

void tst_PlatformHelpers::processListFindsWindowProcess()
{
    const QString uuid = QStringLiteral("623842dc-0947-4143-aa4e-7d180c5eb348");
    // A stand-in window process, found through the real ps.
    QTemporaryDir dir;
    const QString stand = dir.filePath(QStringLiteral("VirtualBoxVM"));
    QFile file(stand);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // A builtin that waits on standard input: killing the shell leaves no child.
    file.write("#!/bin/sh\nread _\n");
    file.close();
    file.setPermissions(file.permissions() | QFile::ExeOwner);

    QProcess machine;
    machine.start(
        stand, { "--comment", "Debian 12", "--startvm", uuid, "--no-startvm-errormsgbox" });
    QVERIFY(machine.waitForStarted());
    const QString pid = QString::number(machine.processId());
    QProcessLauncher launcher;
    const RunningMachines::PidTable table
        = RunningMachines::runningMachinePIDS(launcher, HostConventions::processList());
    machine.kill();
    machine.waitForFinished();
    QCOMPARE(table.value(uuid), pid);
}

QTEST_MAIN(tst_PlatformHelpers)
#include "tst_PlatformHelpers.moc"
