/*
 * Checks the paths, tool settings and process list for this host against real files, environment
 * variables, locales and processes. Helper lookup and the VirtualBox folder are tried in temporary
 * folders, so the user's own files play no part. The folder test changes the process environment
 * and puts the values back before it compares anything. It all runs without a GUI application, so
 * no display is needed.
 */
#include "core/QProcessLauncher.h"
#include "core/RunningMachines.h"
#include "platform/HostConventions.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

class tst_HostConventions : public QObject
{
    Q_OBJECT

private slots:
    // The test program sits in <build>/tests, so "beside the program" is the
    // build's own <build>/libexec/ostrel/loginhelper, laid out like an install.
    void loginHelperBesideTheProgram()
    {
        QCOMPARE(HostConventions::loginHelperPath(),
            QFileInfo(QStringLiteral(OSTREL_LOGINHELPER_BUILD_PATH)).canonicalFilePath());
    }

    void firstExecutableCandidateWins()
    {
        QTemporaryDir dir;
        const QString helper = dir.filePath(QStringLiteral("loginhelper"));
        QFile file(helper);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        // In order: a file that does not exist, one that is not executable yet, and the build's
        // own helper. The same list is asked twice, with only the second file's permissions
        // changed in between.
        const QStringList candidates { dir.filePath(QStringLiteral("missing")), helper,
            QStringLiteral(OSTREL_LOGINHELPER_BUILD_PATH) };
        // Not executable: passed over.
        QCOMPARE(HostConventions::firstExecutable(candidates),
            QFileInfo(QStringLiteral(OSTREL_LOGINHELPER_BUILD_PATH)).canonicalFilePath());
        // Now the second candidate qualifies and wins over the build's helper, which shows that
        // the order counts.
        QVERIFY(file.setPermissions(file.permissions() | QFile::ExeOwner));
        QCOMPARE(
            HostConventions::firstExecutable(candidates), QFileInfo(helper).canonicalFilePath());
    }

    void virtualBoxHome_data();
    void virtualBoxHome();
    void toolConventions();
    void processListFindsWindowProcess();
};

void tst_HostConventions::virtualBoxHome_data()
{
    QTest::addColumn<QString>("userHome"); // VBOX_USER_HOME
    QTest::addColumn<QString>("configHome"); // XDG_CONFIG_HOME, "<home>" replaced
    QTest::addColumn<bool>("legacyExists"); // ~/.VirtualBox
    QTest::addColumn<QString>("expected");
    // The legacy folder exists in this row too, so the variable is shown to beat it.
    QTest::newRow("VBOX_USER_HOME first") << "/srv/vbox"
                                          << "" << true << "/srv/vbox";
    // An existing ~/.VirtualBox wins even though XDG_CONFIG_HOME is set to an absolute path.
    QTest::newRow("legacy folder wins") << ""
                                        << "<home>/xdg" << true << "<home>/.VirtualBox";
    QTest::newRow("XDG_CONFIG_HOME") << ""
                                     << "<home>/xdg" << false << "<home>/xdg/VirtualBox";
    QTest::newRow("no XDG_CONFIG_HOME") << ""
                                        << "" << false << "<home>/.config/VirtualBox";
    // XDG_CONFIG_HOME must be absolute; a relative value counts as unset.
    QTest::newRow("relative XDG_CONFIG_HOME") << ""
                                              << "xdg" << false << "<home>/.config/VirtualBox";
}

void tst_HostConventions::virtualBoxHome()
{
#ifdef Q_OS_MACOS
    QSKIP("Linux layout");
#endif
    QFETCH(QString, userHome);
    QFETCH(QString, configHome);
    QFETCH(bool, legacyExists);
    QFETCH(QString, expected);
    QTemporaryDir home;
    const QString base = home.path();
    if (legacyExists)
        QVERIFY(QDir(base).mkdir(QStringLiteral(".VirtualBox")));
    // Saved because the environment belongs to the whole process and later tests read it as well.
    const QByteArray oldHome = qgetenv("HOME");
    const QByteArray oldUser = qgetenv("VBOX_USER_HOME");
    const QByteArray oldConfig = qgetenv("XDG_CONFIG_HOME");
    // Points the home folder at the temporary one, so a real ~/.VirtualBox of the user cannot
    // decide the result.
    qputenv("HOME", base.toUtf8());
    // In most rows this sets an empty value, which must count as unset for the later choices to be
    // reached.
    qputenv("VBOX_USER_HOME", userHome.toUtf8());
    // The temporary path is known only now: "<home>/xdg" becomes something like /tmp/abc/xdg.
    qputenv("XDG_CONFIG_HOME", QString(configHome).replace("<home>", base).toUtf8());
    // Both results are collected before the environment is restored and compared after it. A
    // failing QCOMPARE returns at once and would otherwise leave the changed variables to the next
    // test.
    const QString found = HostConventions::virtualBoxHome();
    const QString settingsFile = HostConventions::virtualBoxSettingsFile();
    qputenv("HOME", oldHome);
    qputenv("VBOX_USER_HOME", oldUser);
    qputenv("XDG_CONFIG_HOME", oldConfig);
    QCOMPARE(found, expected.replace("<home>", base));
    QCOMPARE(settingsFile, found + QStringLiteral("/VirtualBox.xml"));
}

void tst_HostConventions::toolConventions()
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
    // Asks the system about the chosen locale itself, since a right-looking name is no use if it
    // is not installed.
    QVERIFY(HostConventions::isLocaleAvailable(config.lcAll.toLatin1().constData()));
}

void tst_HostConventions::processListFindsWindowProcess()
{
    const QString uuid = QStringLiteral("623842dc-0947-4143-aa4e-7d180c5eb348");
    // A stand-in window process, found through the real ps.
    QTemporaryDir dir;
    // The kernel runs the script through /bin/sh, so ps lists the shell first, then this path and
    // the arguments.
    const QString stand = dir.filePath(QStringLiteral("VirtualBoxVM"));
    QFile file(stand);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // A builtin that waits on standard input: killing the shell leaves no child.
    file.write("#!/bin/sh\nread _\n");
    // Closed before the start: the text must be on disk, and Linux refuses to execute a file still
    // open for writing.
    file.close();
    file.setPermissions(file.permissions() | QFile::ExeOwner);

    QProcess machine;
    // ps prints arguments without quotes, so the UUID must be found after --startvm despite the
    // space in "Debian 12". QProcess keeps standard input open, which leaves the script waiting.
    machine.start(
        stand, { "--comment", "Debian 12", "--startvm", uuid, "--no-startvm-errormsgbox" });
    QVERIFY(machine.waitForStarted());
    const QString pid = QString::number(machine.processId());
    QProcessLauncher launcher;
    const RunningMachines::PidTable table
        = RunningMachines::runningMachinePIDS(launcher, HostConventions::processList());
    // The table is already taken, so the process is ended before the comparison, which returns
    // early on failure.
    machine.kill();
    machine.waitForFinished();
    QCOMPARE(table.value(uuid), pid);
}

QTEST_GUILESS_MAIN(tst_HostConventions)
#include "tst_HostConventions.moc"
