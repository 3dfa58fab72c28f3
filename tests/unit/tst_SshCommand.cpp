/*
 * Checks the argument lists that SshCommand builds for running VBoxManage on another host through
 * ssh, and for closing a shared connection. The small builders at the top assemble an expected
 * list in the order the code must produce, and the test compares whole lists, so a moved or extra
 * word fails. Input that is not accepted must give an empty list instead of a partly built one.
 * The quoting of remote words is tested by passing them through a real /bin/sh. Slots ending in
 * _data fill the table for the slot of the same name, which then runs once for each row.
 */
#include "core/SshCommand.h"

#include <QProcess>
#include <QtTest>

// Test tables keep their cells by meta type, so the types used as columns need one.
Q_DECLARE_METATYPE(RemoteHost)
Q_DECLARE_METATYPE(SshCommand::Connection)

class tst_SshCommand : public QObject
{
    Q_OBJECT

private slots:
    void argumentLists_data();
    void argumentLists();
    void refusedWords_data();
    void refusedWords();
    void shellQuoteSurvivesTheShell_data();
    void shellQuoteSurvivesTheShell();
    void exitArguments();
};

namespace {
// Lower case and without braces. The tables also use it in upper case, which is accepted, and in
// braces, which is refused.
const QString Uuid = QStringLiteral("623842dc-0947-4143-aa4e-7d180c5eb348");

// Port 0 means that no "-p" is expected, and an empty tool means plain VBoxManage.
RemoteHost hostAt(const QString &destination, int port, const QString &tool = QString())
{
    RemoteHost host;
    host.destination = destination;
    host.port = port;
    host.tool = tool;
    return host;
}

// The options expected at the front of the list. BatchMode makes ssh fail instead of prompting,
// which would hang a caller without a terminal. The default of 10 has to match the default timeout
// of a Connection.
QStringList common(int timeout = 10)
{
    return { "-o", "BatchMode=yes", "-o", QStringLiteral("ConnectTimeout=%1").arg(timeout), "-o",
        "StrictHostKeyChecking=yes" };
}
// ssh itself replaces %C with a hash of the connection's details, so the list must still hold it
// literally.
QStringList sharing(const QString &folder, int persist = 60)
{
    return { "-o", "ControlMaster=auto", "-o", "ControlPath=" + folder + "/%C", "-o",
        QStringLiteral("ControlPersist=%1").arg(persist) };
}
// Sharing is switched off explicitly, because the user's own ssh configuration could otherwise
// turn it on.
const QStringList NoSharing { "-o", "ControlMaster=no", "-o", "ControlPath=none" };
// The remote shell would take a fully quoted assignment for a command name, so env has to receive
// it as an argument.
const QStringList Remote { "env", "'LC_ALL=C.UTF-8'" };
} // namespace

void tst_SshCommand::argumentLists_data()
{
    QTest::addColumn<RemoteHost>("host");
    QTest::addColumn<SshCommand::Connection>("connection");
    QTest::addColumn<QStringList>("toolArguments");
    QTest::addColumn<QStringList>("expected");

    SshCommand::Connection plain;
    SshCommand::Connection shared;
    shared.controlFolder = "/run/user/1000/ostrel/ssh";
    SshCommand::Connection configured = shared;
    configured.configFile = "/tmp/my config";
    configured.connectTimeoutS = 4;
    configured.persistS = 30;
    // The program is not part of the list: the expected list of the row that uses this connection
    // still begins with "-o".
    configured.sshProgram = "/usr/bin/ssh";
    SshCommand::Connection noLocale;
    // Without a locale both the env word and the assignment disappear.
    noLocale.remoteLocale.clear();

    const QStringList sharedOptions = sharing(shared.controlFolder);
    const QStringList configuredOptions = sharing(configured.controlFolder, 30);

    // The "--" ends ssh's own options, so what follows is the destination and then the remote
    // command.
    QTest::newRow("no port, no sharing")
        << hostAt("alice@server", 0) << plain << QStringList { "list", "vms" }
        << (common() + NoSharing + QStringList { "--", "alice@server" } + Remote
               + QStringList { "'VBoxManage'", "'list'", "'vms'" });
    QTest::newRow("port and sharing")
        << hostAt("server", 2222) << shared << QStringList { "list", "runningvms" }
        << (common() + sharedOptions + QStringList { "-p", "2222", "--", "server" } + Remote
               + QStringList { "'VBoxManage'", "'list'", "'runningvms'" });
    // The config path stays unquoted because it is one argument of the local process, while the
    // tool path is parsed by the remote shell. There a quote closes the string, adds an escaped
    // quote and opens it again: it's becomes 'it'\''s'.
    QTest::newRow("config file, tool path with a space and a quote")
        << hostAt("bob@10.0.0.7", 22, "/opt/Virtual Box/it's/VBoxManage") << configured
        << QStringList { "startvm", Uuid, "--type", "headless" }
        << (common(4) + configuredOptions
               + QStringList { "-F", "/tmp/my config", "-p", "22", "--", "bob@10.0.0.7" } + Remote
               + QStringList { "'/opt/Virtual Box/it'\\''s/VBoxManage'", "'startvm'",
                   "'" + Uuid + "'", "'--type'", "'headless'" });
    // The "~/" stays outside the quotes, since the remote shell does not expand a quoted tilde.
    QTest::newRow("tool in the remote home, no locale")
        << hostAt("server", 0, "~/bin/VBoxManage") << noLocale
        << QStringList { "controlvm", Uuid.toUpper(), "acpipowerbutton" }
        << (common() + NoSharing
               + QStringList { "--", "server", "~/'bin/VBoxManage'", "'controlvm'",
                   "'" + Uuid.toUpper() + "'", "'acpipowerbutton'" });
}

void tst_SshCommand::argumentLists()
{
    QFETCH(RemoteHost, host);
    QFETCH(SshCommand::Connection, connection);
    QFETCH(QStringList, toolArguments);
    QFETCH(QStringList, expected);
    QCOMPARE(SshCommand::arguments(host, connection, toolArguments), expected);
}

// Except for the "good" host itself, a row has one thing wrong with it, so the empty list can be
// traced to that one cause.
void tst_SshCommand::refusedWords_data()
{
    QTest::addColumn<RemoteHost>("host");
    QTest::addColumn<QStringList>("toolArguments");

    const RemoteHost good = hostAt("server", 0);
    QTest::newRow("a machine name") << good << QStringList { "startvm", "Debian 12" };
    QTest::newRow("shell metacharacters") << good << QStringList { "startvm", "$(reboot)" };
    // The whole word has to match; a valid UUID at its start is not enough.
    QTest::newRow("a UUID with more") << good << QStringList { "startvm", Uuid + ";id" };
    QTest::newRow("a UUID in braces") << good << QStringList { "startvm", "{" + Uuid + "}" };
    QTest::newRow("an unknown verb") << good << QStringList { "unregistervm", Uuid };
    // A leading "--" is not accepted in general, although "--type" passes as part of a start
    // command.
    QTest::newRow("an option for the tool") << good << QStringList { "list", "--sorted" };
    QTest::newRow("a newline") << good << QStringList { "list", "vms\nreboot" };
    // Refused even though "--" would precede it in the list.
    QTest::newRow("destination as an option")
        << hostAt("-oProxyCommand=touch x", 0) << QStringList { "list", "vms" };
    QTest::newRow("destination with a space") << hostAt("a b", 0) << QStringList { "list", "vms" };
    // TCP ports end at 65535.
    QTest::newRow("port out of range") << hostAt("server", 70000) << QStringList { "list", "vms" };
    // Refused although shellQuote can carry a newline within a word.
    QTest::newRow("tool of two lines")
        << hostAt("server", 0, "VBoxManage\nreboot") << QStringList { "list", "vms" };
}

void tst_SshCommand::refusedWords()
{
    QFETCH(RemoteHost, host);
    QFETCH(QStringList, toolArguments);
    QCOMPARE(SshCommand::arguments(host, SshCommand::Connection(), toolArguments), QStringList());
}

void tst_SshCommand::shellQuoteSurvivesTheShell_data()
{
    QTest::addColumn<QString>("word");
    QTest::newRow("plain") << "VBoxManage";
    QTest::newRow("empty") << "";
    QTest::newRow("single quotes") << "it's 'quoted' ''";
    QTest::newRow("substitutions") << "$(touch x) `touch x` ${HOME} $HOME";
    QTest::newRow("separators") << "a; b && c | d > e < f & g";
    // After the C++ escapes the word holds a lone backslash, a backslash before a single quote,
    // and a double quote.
    QTest::newRow("globs and escapes") << "* ? [a] \\ \\' \"";
    QTest::newRow("newline and tab") << "one\ntwo\tthree";
    QTest::newRow("non-ASCII") << QStringLiteral("Gr\u00fc\u00dfe \u05e9\u05dc\u05d5\u05dd");
}

void tst_SshCommand::shellQuoteSurvivesTheShell()
{
    QFETCH(QString, word);
    // The remote side is a POSIX shell: one quoted word comes out as it went in.
    QProcess shell;
    // With '%s' printf adds no newline and leaves backslashes in the argument alone, so the output
    // can be compared directly with the word.
    shell.start("/bin/sh", { "-c", "printf '%s' " + SshCommand::shellQuote(word) });
    // Also false when the shell could not be started, so a missing /bin/sh fails here and not in
    // the comparison.
    QVERIFY(shell.waitForFinished(30000));
    QCOMPARE(shell.exitCode(), 0);
    QCOMPARE(QString::fromUtf8(shell.readAllStandardOutput()), word);
}

void tst_SshCommand::exitArguments()
{
    SshCommand::Connection connection;
    // With no control folder there is no shared connection to close, hence no command.
    QCOMPARE(SshCommand::exitArguments(hostAt("server", 0), connection), QStringList());
    connection.controlFolder = "/run/c";
    const QStringList arguments = SshCommand::exitArguments(hostAt("server", 0), connection);
    QVERIFY(arguments.contains("ControlPath=/run/c/%C"));
    // The last four words are checked by position: "-O exit" asks the master connection to quit,
    // and the destination again follows "--".
    QCOMPARE(arguments.mid(arguments.size() - 4), QStringList({ "-O", "exit", "--", "server" }));
    // The control folder is set by now, so only the destination can cause the empty list.
    QCOMPARE(SshCommand::exitArguments(hostAt("-x", 0), connection), QStringList());
}

QTEST_GUILESS_MAIN(tst_SshCommand)
#include "tst_SshCommand.moc"
