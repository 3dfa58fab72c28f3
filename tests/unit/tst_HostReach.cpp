/*
 * Checks how a finished run of ssh is sorted into kinds such as reached, unreachable, not
 * answering or host key trouble. No process is started: the rows hold hand-made results, which go
 * through HostReach::classify to be compared by kind, one-line reason and host key fingerprint.
 * Exit code, standard error and the result's flags all have a say, and the rows show which one
 * wins when they point different ways.
 */
#include "core/HostReach.h"

#include <QtTest>

// Table columns and QFETCH handle values through Qt's meta types, so the enum is made known here,
// at global scope and before its first use.
Q_DECLARE_METATYPE(HostReach::Kind)

namespace {
// Standard error of OpenSSH 9.2 (Debian 12) as it was printed here.
const char *const ChangedKey
    = "@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@\n"
      "@    WARNING: REMOTE HOST IDENTIFICATION HAS CHANGED!     @\n"
      "@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@\n"
      "IT IS POSSIBLE THAT SOMEONE IS DOING SOMETHING NASTY!\n"
      "Someone could be eavesdropping on you right now (man-in-the-middle attack)!\n"
      "It is also possible that a host key has just been changed.\n"
      "The fingerprint for the ED25519 key sent by the remote host is\n"
      "SHA256:FB+77LI4HC128XWdr5c8djO2Uv38aRzoABR6x7tFrFQ.\n"
      "Please contact your system administrator.\n"
      "Add correct host key in /tmp/h1x/known_hosts to get rid of this message.\n"
      "Offending ED25519 key in /tmp/h1x/known_hosts:1\n"
      "  remove with:\n"
      "  ssh-keygen -f \"/tmp/h1x/known_hosts\" -R \"[127.0.0.1]:22922\"\n"
      "Host key for [127.0.0.1]:22922 has changed and you have requested strict checking.\n"
      "Host key verification failed.\n";
const char *const UnknownKey = "No ED25519 host key is known for [127.0.0.1]:22922 and you have "
                               "requested strict checking.\nHost key verification failed.\n";

// A run that started and ended by itself. The other flags keep their defaults, and rows that need
// them set them afterwards.
ProcessLauncher::Result ended(int exitCode, const QByteArray &standardError)
{
    ProcessLauncher::Result result;
    result.started = true;
    result.exitCode = exitCode;
    result.standardError = standardError;
    return result;
}
} // namespace

class tst_HostReach : public QObject
{
    Q_OBJECT

private slots:
    void classify_data();
    void classify();
};

void tst_HostReach::classify_data()
{
    QTest::addColumn<ProcessLauncher::Result>("result");
    QTest::addColumn<HostReach::Kind>("kind");
    // Empty for a reached host, otherwise a single line without the leading "ssh: ".
    QTest::addColumn<QString>("reason");
    QTest::addColumn<QString>("fingerprint");
    using Kind = HostReach::Kind;

    QTest::newRow("answered") << ended(0, "") << Kind::Reached << ""
                              << "";
    QTest::newRow("the tool's own failure")
        << ended(1, "VBoxManage: error: Could not find a registered machine\n") << Kind::Reached
        << ""
        << "";
    // ssh exits with 255 for its own failures but also passes on the remote command's code, so 255
    // alone is ambiguous. The text from VBoxManage shows that the tool ran and the host was
    // reached.
    QTest::newRow("255 from the tool")
        << ended(255, "VBoxManage: error: Something odd\n") << Kind::Reached << ""
        << "";
    QTest::newRow("connection refused")
        << ended(255, "ssh: connect to host 127.0.0.1 port 22923: Connection refused\n")
        << Kind::Unreachable << "connect to host 127.0.0.1 port 22923: Connection refused"
        << "";
    QTest::newRow("unknown name")
        << ended(255,
               "ssh: Could not resolve hostname nonexistent.invalid: Name or service not "
               "known\n")
        << Kind::Unreachable
        << "Could not resolve hostname nonexistent.invalid: Name or service not known"
        << "";
    QTest::newRow("login refused")
        << ended(255, "root@127.0.0.1: Permission denied (publickey).\n") << Kind::Unreachable
        << "root@127.0.0.1: Permission denied (publickey)."
        << "";
    // Starts like the refused connection above; only the ending makes it a host that does not
    // answer.
    QTest::newRow("connect timeout")
        << ended(255, "ssh: connect to host 10.255.255.1 port 22: Connection timed out\n")
        << Kind::NotAnswering << "connect to host 10.255.255.1 port 22: Connection timed out"
        << "";
    // Both lines speak of the timeout, and the last one becomes the reason.
    QTest::newRow("banner timeout") << ended(255,
        "Connection timed out during banner exchange\nConnection to 10.255.255.1 "
        "port 22922 timed out\n") << Kind::NotAnswering
                                    << "Connection to 10.255.255.1 port 22922 timed out"
                                    << "";
    // The last line only says that verification failed, so the reason is the sentence before it.
    QTest::newRow("unknown host key")
        << ended(255, UnknownKey) << Kind::HostKeyUnknown
        << "No ED25519 host key is known for [127.0.0.1]:22922 and you have requested strict "
           "checking."
        << "";
    // Two pieces of the long warning are kept: the sentence before the last line, and the
    // fingerprint without the full stop that ends its line.
    QTest::newRow("changed host key")
        << ended(255, ChangedKey) << Kind::HostKeyChanged
        << "Host key for [127.0.0.1]:22922 has changed and you have requested strict checking."
        << "SHA256:FB+77LI4HC128XWdr5c8djO2Uv38aRzoABR6x7tFrFQ";
    // 127 and 126 are the shell's usual codes for a command that is not found and one that cannot
    // be run. Unlike "ssh: ", the "env: " or "bash: " in front stays in the reason.
    QTest::newRow("tool not found by env")
        << ended(127, "env: '/nope/VBoxManage': No such file or directory\n") << Kind::ToolMissing
        << "env: '/nope/VBoxManage': No such file or directory"
        << "";
    QTest::newRow("tool not found by bash")
        << ended(127, "bash: VBoxManageX: command not found\n") << Kind::ToolMissing
        << "bash: VBoxManageX: command not found"
        << "";
    // The refused login above also says "Permission denied", but with code 255, so the text alone
    // cannot decide.
    QTest::newRow("tool not runnable") << ended(126, "env: '/tmp/x': Permission denied\n")
                                       << Kind::ToolMissing << "env: '/tmp/x': Permission denied"
                                       << "";
    QTest::newRow("255 saying nothing")
        << ended(255, "") << Kind::Unreachable << "ssh failed without saying why"
        << "";

    // The exit code 0 would mean success, but timedOut takes precedence over it.
    ProcessLauncher::Result timedOut = ended(0, "");
    timedOut.timedOut = true;
    timedOut.crashed = true;
    QTest::newRow("ended at its limit") << timedOut << Kind::NotAnswering << "no answer in time"
                                        << "";
    // crashed is set here as well, yet the host counts as reached, so crashed alone must not
    // decide the kind.
    ProcessLauncher::Result capped = ended(0, "");
    capped.outputCapped = true;
    capped.crashed = true;
    QTest::newRow("cut at its output cap") << capped << Kind::Reached << ""
                                           << "";
    ProcessLauncher::Result notStarted;
    QTest::newRow("no ssh to start")
        << notStarted << Kind::Unreachable << "ssh could not be started"
        << "";
    // Differs from notStarted by one flag, which has to win over started being unset, or the
    // reason would be that ssh could not be started.
    ProcessLauncher::Result abandoned = notStarted;
    abandoned.abandoned = true;
    QTest::newRow("abandoned tells nothing") << abandoned << Kind::Reached << ""
                                             << "";
}

void tst_HostReach::classify()
{
    QFETCH(ProcessLauncher::Result, result);
    QFETCH(HostReach::Kind, kind);
    QFETCH(QString, reason);
    QFETCH(QString, fingerprint);
    const HostReach reach = HostReach::classify(result);
    QCOMPARE(reach.kind, kind);
    QCOMPARE(reach.reason, reason);
    QCOMPARE(reach.fingerprint, fingerprint);
}

QTEST_GUILESS_MAIN(tst_HostReach)
#include "tst_HostReach.moc"
