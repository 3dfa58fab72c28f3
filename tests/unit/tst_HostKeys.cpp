/*
 * Checks the reading of SSH host keys from text and their addition to a known_hosts file.
 * keyFromLine() covers which lines count as a key, and accept() runs one key against files that
 * already hold something: it may be appended, be known already, or be refused with the file left
 * as it was. The tests that write files use a temporary folder of their own, so they share nothing
 * but the constants below.
 */
#include "core/HostKeys.h"

#include <QCryptographicHash>
#include <QMessageAuthenticationCode>
#include <QTemporaryDir>
#include <QtTest>

namespace {
const QString Blob
    = QStringLiteral("AAAAC3NzaC1lZDI1NTE5AAAAILQsOKQ1WH2Ezlv4pLwTkHsC7ponzLaRh4Sk3hqzWE6b");
// A second key, different from Blob, for entries that conflict with it or belong to another host.
const QString Other
    = QStringLiteral("AAAAC3NzaC1lZDI1NTE5AAAAIFx1d2q8JmU7Ksc0uZQxU0lF5m0hJtZl9m6w1lQy5v3A");
// The known_hosts form for a host with a port of its own: the address in brackets, then the port.
const QString Host = QStringLiteral("[127.0.0.1]:2222");

HostKeys::Key keyOf(const QString &host, const QString &blob)
{
    // Dereferences without a check, so host and blob must form a valid line.
    return *HostKeys::keyFromLine(host + " ssh-ed25519 " + blob);
}

// Builds the hashed form of a host name in known_hosts: the salt, then an HMAC-SHA1 of the name
// with the salt as its key, both in base64. The salt is fixed so that the result is the same on
// each run.
QString hashed(const QString &host)
{
    const QByteArray salt = QByteArray(20, 'S');
    return "|1|" + QString::fromLatin1(salt.toBase64()) + "|"
        + QString::fromLatin1(
            QMessageAuthenticationCode::hash(host.toUtf8(), salt, QCryptographicHash::Sha1)
                .toBase64());
}

// A file that cannot be opened reads as empty, which lets accept() treat a missing file and an
// empty one alike.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}
} // namespace

class tst_HostKeys : public QObject
{
    Q_OBJECT

private slots:
    void fingerprintAsSshPrintsIt();
    void keyFromLine_data();
    void keyFromLine();
    void accept_data();
    void accept();
    void acceptMakesAPrivateFolder();
};

void tst_HostKeys::fingerprintAsSshPrintsIt()
{
    // ssh-keygen -lf of this key printed SHA256:FB+77LI4HC128XWdr5c8djO2Uv38aRzoABR6x7tFrFQ.
    QCOMPARE(keyOf(Host, Blob).fingerprint,
        QStringLiteral("SHA256:FB+77LI4HC128XWdr5c8djO2Uv38aRzoABR6x7tFrFQ"));
}

void tst_HostKeys::keyFromLine_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<bool>("valid");
    QTest::newRow("a key") << Host + " ssh-ed25519 " + Blob << true;
    QTest::newRow("with a comment") << Host + " ssh-ed25519 " + Blob + " root@x" << true;
    QTest::newRow("a comment line") << "# 127.0.0.1:2222 SSH-2.0-OpenSSH_9.2p1" << false;
    QTest::newRow("a marker") << "@revoked " + Host + " ssh-ed25519 " + Blob << false;
    // The first line would pass by itself; the newline makes the whole text invalid, so one key
    // cannot bring a second entry along.
    QTest::newRow("two lines") << Host + " ssh-ed25519 " + Blob + "\nevil ssh-rsa AAAA" << false;
    // The dollar sign and the bracket do not occur in base64.
    QTest::newRow("not base64") << Host + " ssh-ed25519 $(touch x)" << false;
    QTest::newRow("too short") << Host + " ssh-ed25519" << false;
}

void tst_HostKeys::keyFromLine()
{
    QFETCH(QString, line);
    QFETCH(bool, valid);
    QCOMPARE(HostKeys::keyFromLine(line).has_value(), valid);
}

void tst_HostKeys::accept_data()
{
    QTest::addColumn<QByteArray>("existing");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<bool>("appended");

    const QByteArray other = "otherhost ssh-ed25519 " + Other.toLatin1() + "\n";
    // A null array means that no file is created, so accept() has to start one.
    QTest::newRow("no file") << QByteArray() << true << true;
    // trimmed() removes the last newline. The new entry needs one put before it, or it would run
    // on in the other host's line.
    QTest::newRow("other hosts only, no final newline") << other.trimmed() << true << true;
    QTest::newRow("already known")
        << (Host + " ssh-ed25519 " + Blob + "\n").toUtf8() << true << false;
    QTest::newRow("changed") << (Host + " ssh-ed25519 " + Other + "\n").toUtf8() << false << false;
    QTest::newRow("changed, hashed")
        << (hashed(Host) + " ssh-ed25519 " + Other + "\n").toUtf8() << false << false;
    // The second pattern matches the host through its asterisk, so this entry counts as one for
    // the same host.
    QTest::newRow("changed, in a pattern list")
        << ("a,[127.0.0.*]:2222 ssh-ed25519 " + Other + "\n").toUtf8() << false << false;
    // A known key of another type is enough to refuse: the host is not new, and the offered key is
    // not among its keys.
    QTest::newRow("another type known")
        << (Host + " ssh-rsa " + Other + "\n").toUtf8() << false << false;
    // The wildcard matches, but the pattern with "!" takes this host out again, so it counts as
    // unknown and the key is added.
    QTest::newRow("negated pattern does not match")
        << ("[127.0.0.*]:2222,!" + Host + " ssh-ed25519 " + Other + "\n").toUtf8() << true << true;
    // The revoked key is the offered one, for all hosts, so an equal key here means refusal and
    // not "already known".
    QTest::newRow("revoked") << ("@revoked * ssh-ed25519 " + Blob + "\n").toUtf8() << false
                             << false;
}

void tst_HostKeys::accept()
{
    QFETCH(QByteArray, existing);
    QFETCH(bool, accepted);
    QFETCH(bool, appended);
    QTemporaryDir dir;
    const QString path = dir.path() + "/known_hosts";
    // The inner block closes the file, and so flushes it, before accept() reads it.
    if (!existing.isNull()) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(existing);
    }
    QString error;
    QCOMPARE(HostKeys::accept(path, { keyOf(Host, Blob) }, &error), accepted);
    // The error text is set exactly when the key is refused.
    QCOMPARE(error.isEmpty(), accepted);
    const QByteArray after = readAll(path);
    const QByteArray line = (Host + " ssh-ed25519 " + Blob + "\n").toUtf8();
    if (appended) {
        QVERIFY(after.endsWith(line));
        QVERIFY(after.startsWith(existing));
        // One newline is added for the entry, and one more if the old text lacked its own: the row
        // without a final newline goes from 0 to 2.
        QCOMPARE(after.count('\n'),
            existing.count('\n') + (existing.endsWith('\n') || existing.isEmpty() ? 1 : 2));
    } else {
        QCOMPARE(after, existing.isNull() ? QByteArray() : existing);
    }
}

void tst_HostKeys::acceptMakesAPrivateFolder()
{
    QTemporaryDir dir;
    const QString path = dir.path() + "/new/.ssh/known_hosts";
    QString error;
    QVERIFY2(HostKeys::accept(path, { keyOf("server", Blob) }, &error), qPrintable(error));
    // The mask 0x0077 picks the permission bits of group and others; none of them may be set. Both
    // "new" and ".ssh" were missing and had to be created.
    QCOMPARE(
        QFileInfo(dir.path() + "/new/.ssh").permissions() & 0x0077, QFileDevice::Permissions());
    QCOMPARE(QFileInfo(path).permissions() & 0x0077, QFileDevice::Permissions());
    // An empty list of keys is a failure, not a success with nothing to do.
    QVERIFY(!HostKeys::accept(path, {}, &error));
    // This key is put together by hand and skips keyFromLine(), so accept() itself has to refuse
    // the newline inside it.
    QVERIFY(!HostKeys::accept(path, { HostKeys::Key { "x y\nz w v", "y", "" } }, &error));
}

QTEST_GUILESS_MAIN(tst_HostKeys)
#include "tst_HostKeys.moc"
