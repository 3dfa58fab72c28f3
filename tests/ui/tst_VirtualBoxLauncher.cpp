#include "FakePrompts.h"
#include "core/UserPrompts.h"
#include "platform/VirtualBoxLauncher.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

namespace {
// A VirtualBox stand-in that leaves a mark where it was started from.
void writeProgram(const QString &folder, const QString &marker, bool executable = true)
{
    QDir().mkpath(folder);
    QFile program(folder + QStringLiteral("/VirtualBox"));
    QVERIFY(program.open(QIODevice::WriteOnly));
    // The shell sets $0 to the path the script was started by, so the mark names the chosen copy.
    // The single quotes keep a marker path with spaces in one piece.
    program.write(QStringLiteral("#!/bin/sh\necho \"$0\" > '%1'\n").arg(marker).toUtf8());
    // Closed before anything runs it: Linux refuses to execute a file that is still open for
    // writing.
    program.close();
    QFile::Permissions permissions = QFile::ReadOwner | QFile::WriteOwner;
    // Without the execute bit the file exists under the right name but cannot be started, which is
    // what the "unrunnable" folder needs.
    if (executable)
        permissions |= QFile::ExeOwner;
    QVERIFY(program.setPermissions(permissions));
}
} // namespace

// "Launch VirtualBox" starts the program in the folder the user located,
// else the one on PATH, and says so when there is none.
class tst_VirtualBoxLauncher : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void program_data();
    void program();
    void launchesFromTheStoredFolder();
    void alertWhenNothingStarts_data();
    void alertWhenNothingStarts();

private:
    // Valid only between init() and cleanup(). Qt Test calls the _data functions before init(), so
    // their rows hold bare folder names and the tests turn them into full paths.
    QString path(const QString &name) const { return m_dir->filePath(name); }

    std::unique_ptr<QTemporaryDir> m_dir;
    // PATH as it was before the test, restored even when a check fails, because Qt Test still
    // calls cleanup() then.
    QByteArray m_path;
};

void tst_VirtualBoxLauncher::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    m_path = qgetenv("PATH");
    writeProgram(path(QStringLiteral("located")), path(QStringLiteral("mark")));
    writeProgram(path(QStringLiteral("bin")), path(QStringLiteral("mark")));
    writeProgram(path(QStringLiteral("unrunnable")), path(QStringLiteral("mark")), false);
    // A folder that exists but holds no program, as opposed to a folder that is missing.
    QDir().mkpath(path(QStringLiteral("empty")));
}

void tst_VirtualBoxLauncher::cleanup()
{
    qputenv("PATH", m_path);
    m_dir.reset();
}

void tst_VirtualBoxLauncher::program_data()
{
    QTest::addColumn<QString>("stored"); // empty: none stored
    QTest::addColumn<QString>("searchPath");
    QTest::addColumn<QString>("expected"); // empty: none

    QTest::newRow("stored folder wins over PATH") << "located"
                                                  << "bin"
                                                  << "located/VirtualBox";
    // The search passes over "empty", which has no program, and goes on to "bin".
    QTest::newRow("nothing stored: PATH") << ""
                                          << "empty:bin"
                                          << "bin/VirtualBox";
    QTest::newRow("stored folder without it: PATH") << "empty"
                                                    << "bin"
                                                    << "bin/VirtualBox";
    QTest::newRow("not executable: PATH") << "unrunnable"
                                          << "bin"
                                          << "bin/VirtualBox";
    QTest::newRow("nowhere") << "empty"
                             << "empty"
                             << "";
    // The process's own PATH is left alone in this test, so a fallback to it would show up here on
    // a machine with VirtualBox installed.
    QTest::newRow("empty PATH") << ""
                                << ""
                                << "";
}

void tst_VirtualBoxLauncher::program()
{
    QFETCH(QString, stored);
    QFETCH(QString, searchPath);
    QFETCH(QString, expected);
    QStringList folders;
    // Makes each entry absolute: "empty:bin" becomes the full paths of both folders, joined again
    // with a colon below. An empty search path gives no folders at all.
    for (const QString &folder : searchPath.split(QLatin1Char(':'), Qt::SkipEmptyParts))
        folders << path(folder);
    const QString found = VirtualBoxLauncher::program(
        stored.isEmpty() ? QString() : path(stored), folders.join(QLatin1Char(':')));
    QCOMPARE(found, expected.isEmpty() ? QString() : path(expected));
}

void tst_VirtualBoxLauncher::launchesFromTheStoredFolder()
{
    // A runnable copy is on PATH too, so the test fails if the stored folder does not take
    // precedence.
    qputenv("PATH", path(QStringLiteral("bin")).toUtf8());
    FakePrompts prompts;
    QVERIFY(VirtualBoxLauncher::launchOrAlert(path(QStringLiteral("located")), prompts));
    QFile mark(path(QStringLiteral("mark")));
    // The program runs as a separate process, so its mark may come later. The shell creates the
    // file before echo writes to it, hence the wait for a size above zero and not for mere
    // existence.
    QTRY_VERIFY_WITH_TIMEOUT(mark.size() > 0, 5000);
    QVERIFY(mark.open(QIODevice::ReadOnly));
    QCOMPARE(
        QString::fromUtf8(mark.readAll().trimmed()), path(QStringLiteral("located/VirtualBox")));
    QVERIFY(prompts.alerts.isEmpty());
}

void tst_VirtualBoxLauncher::alertWhenNothingStarts_data()
{
    QTest::addColumn<QString>("stored");
    QTest::newRow("nothing stored") << QString();
    QTest::newRow("stored folder without it") << QStringLiteral("empty");
}

void tst_VirtualBoxLauncher::alertWhenNothingStarts()
{
    QFETCH(QString, stored);
    // Hides a VirtualBox installed on the test machine, which would otherwise be started.
    qputenv("PATH", path(QStringLiteral("empty")).toUtf8());
    FakePrompts prompts;
    const QString folder = stored.isEmpty() ? QString() : path(stored);
    QVERIFY(!VirtualBoxLauncher::launchOrAlert(folder, prompts));
    // Must come before first() below, which needs a non-empty list.
    QCOMPARE(prompts.alerts.size(), 1);
    const UserPrompts::Alert &alert = prompts.alerts.first();
    QCOMPARE(alert.message, QStringLiteral("Failed to launch VirtualBox"));
    QVERIFY(alert.informative.contains(QLatin1String("(PATH)")));
    // With a stored folder the alert has to name it as well as PATH, so the user sees both places
    // that were searched.
    if (!folder.isEmpty())
        QVERIFY(alert.informative.contains(folder));
    QCOMPARE(alert.defaultButton, QStringLiteral("OK"));
    QVERIFY(!QFile::exists(path(QStringLiteral("mark"))));
}

QTEST_GUILESS_MAIN(tst_VirtualBoxLauncher)
#include "tst_VirtualBoxLauncher.moc"
