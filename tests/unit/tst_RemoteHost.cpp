/*
 * Checks how a remote host is validated, identified and stored. One table feeds destinations,
 * ports and tool paths to problem(), and another test pins down which fields make up a host's key.
 * The storage tests take a settings path from VBoxFixture and go through SettingsStore and
 * Options::Hosts, comparing the hosts read back or, through readJson(), the raw JSON. Changes are
 * written with sync() before the file is looked at again.
 */
#include "VBoxFixture.h"
#include "core/Options.h"
#include "core/RemoteHost.h"
#include "core/SettingsKeys.h"
#include "core/SettingsStore.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

namespace {
// Destination comes first as the one field a usable host must have. The defaults mean unset: port
// 0 leaves the port to ssh, and an empty tool stands for VBoxManage.
RemoteHost host(const QString &destination, int port = 0, const QString &tool = QString(),
    const QString &name = QString())
{
    RemoteHost result;
    result.name = name;
    result.destination = destination;
    result.port = port;
    result.tool = tool;
    return result;
}

// Reads the file without SettingsStore, to show what was really written. An unreadable file or
// invalid JSON gives an empty object, so the callers' checks fail on missing values.
QJsonObject readJson(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QJsonObject();
    return QJsonDocument::fromJson(file.readAll()).object();
}
} // namespace

class tst_RemoteHost : public QObject
{
    Q_OBJECT

private slots:
    void problem_data();
    void problem();
    void keysStayApartAndStable();
    void roundTripThroughTheFile();
    void storedHostsLoad_data();
    void storedHostsLoad();
    void writingKeepsUnreadEntries();
};

void tst_RemoteHost::problem_data()
{
    QTest::addColumn<QString>("destination");
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("tool");
    // Empty: usable; else how the reason starts.
    QTest::addColumn<QString>("problem");

    const QString none;
    // Only the start of each reason is compared, so the rest of its wording can change without
    // touching this table.
    const QString noDestination = QStringLiteral("The host has no SSH destination");
    const QString badDestination = QStringLiteral("The SSH destination must be");
    const QString badPort = QStringLiteral("The port must be");
    const QString badTool = QStringLiteral("The tool's path");

    QTest::newRow("host") << "server" << 0 << "" << none;
    QTest::newRow("user@host") << "ann@lab.example.org" << 0 << "" << none;
    QTest::newRow("user with dash and dot") << "a.b-c@host" << 2222 << "" << none;
    QTest::newRow("IPv4") << "root@192.0.2.7" << 22 << "" << none;
    // Plain IPv6 addresses are accepted as they are, colons included; the bracketed form further
    // down is refused.
    QTest::newRow("IPv6") << "ann@2001:db8::1" << 0 << "" << none;
    QTest::newRow("IPv6 loopback") << "::1" << 0 << "" << none;
    QTest::newRow("IPv6 with zone") << "fe80::1%eth0" << 0 << "" << none;
    // Spaces are fine in the tool's path, though not in a destination.
    QTest::newRow("tool path with spaces")
        << "server" << 0 << "/opt/Virtual Box/VBoxManage" << none;
    QTest::newRow("highest port") << "server" << 65535 << "" << none;

    QTest::newRow("empty") << "" << 0 << "" << noDestination;
    // ssh takes an argument that starts with a dash for an option, not for a host.
    QTest::newRow("option") << "-oProxyCommand=x" << 0 << "" << badDestination;
    // Begins with a harmless user, so looking at the first character alone would miss the dash
    // that opens the host part.
    QTest::newRow("option after the user") << "ann@-oProxyCommand=x" << 0 << "" << badDestination;
    QTest::newRow("option as the user") << "-ann@host" << 0 << "" << badDestination;
    QTest::newRow("space") << "a b" << 0 << "" << badDestination;
    QTest::newRow("tab") << "a\tb" << 0 << "" << badDestination;
    // This and the next two rows hold characters that have a meaning to a shell.
    QTest::newRow("semicolon") << "host;rm" << 0 << "" << badDestination;
    QTest::newRow("command substitution") << "$(reboot)" << 0 << "" << badDestination;
    QTest::newRow("backquote") << "host`id`" << 0 << "" << badDestination;
    QTest::newRow("user without host") << "user@" << 0 << "" << badDestination;
    QTest::newRow("two users") << "a@b@c" << 0 << "" << badDestination;
    // In many regular expressions $ also matches just before a final line break, so a pattern
    // ending in it would accept this one.
    QTest::newRow("final line break") << "host\n" << 0 << "" << badDestination;
    QTest::newRow("line break inside") << "host\n-oProxyCommand=x" << 0 << "" << badDestination;
    QTest::newRow("bracketed IPv6") << "[::1]" << 0 << "" << badDestination;
    // The port has a field of its own, and a destination in URI form is not taken apart.
    QTest::newRow("URI") << "ssh://ann@host:22" << 0 << "" << badDestination;
    // A single letter outside ASCII: a test for letters in the Unicode sense would let it pass.
    QTest::newRow("non-ASCII") << QString::fromUtf8("h\xc3\xb6st") << 0 << "" << badDestination;
    // One above the highest port accepted earlier, 65535. Together with -1 this marks both ends of
    // the range, in which 0 is allowed as unset.
    QTest::newRow("port too high") << "server" << 65536 << "" << badPort;
    QTest::newRow("negative port") << "server" << -1 << "" << badPort;
    QTest::newRow("tool of two lines") << "server" << 0 << "VBoxManage\nreboot" << badTool;
    QTest::newRow("tool with carriage return") << "server" << 0 << "VBoxManage\r" << badTool;
    // A plain C string would end at the NUL, so the character is appended to a QString to reach
    // the check.
    QTest::newRow("tool with NUL") << "server" << 0 << QStringLiteral("VBox") + QChar(0) << badTool;
}

void tst_RemoteHost::problem()
{
    QFETCH(QString, destination);
    QFETCH(int, port);
    QFETCH(QString, tool);
    QFETCH(QString, problem);
    const QString found = host(destination, port, tool).problem();
    // The usable case needs an exact comparison: any text starts with an empty string, so
    // startsWith() would pass even when a problem was reported.
    if (problem.isEmpty())
        QCOMPARE(found, QString());
    else
        QVERIFY2(found.startsWith(problem), qPrintable(found));
}

void tst_RemoteHost::keysStayApartAndStable()
{
    const RemoteHost a = host(QStringLiteral("ann@lab"), 0, QString(), QStringLiteral("Lab"));
    // Differs from the first host in name and tool only, so equal keys show that neither is part
    // of the key.
    RemoteHost renamed = a;
    renamed.name = QStringLiteral("Lab box");
    renamed.tool = QStringLiteral("/usr/bin/VBoxManage");
    // The name and the tool do not move the stored options.
    QCOMPARE(renamed.key(), a.key());
    // ssh's own port and port 22 are one host.
    QCOMPARE(host(QStringLiteral("ann@lab"), 22).key(), a.key());
    // Another port or another user is another host, with machine options of its own.
    QVERIFY(host(QStringLiteral("ann@lab"), 2222).key() != a.key());
    QVERIFY(host(QStringLiteral("bob@lab")).key() != a.key());
    const QString uuid = VBoxFixture::uuidFor(1);
    // The host's key, a slash and the machine's UUID, so the same UUID on two hosts gives two
    // entries.
    QCOMPARE(a.optionsKey(uuid), a.key() + QLatin1Char('/') + uuid);
    // Never one of this computer's machines' keys: those are bare UUIDs.
    QVERIFY(a.optionsKey(uuid) != uuid);
    // The title is the name if there is one, else the destination.
    QCOMPARE(a.title(), QStringLiteral("Lab"));
    QCOMPARE(host(QStringLiteral("ann@lab")).title(), QStringLiteral("ann@lab"));
    QCOMPARE(host(QStringLiteral("ann@lab")).toolOrDefault(), QStringLiteral("VBoxManage"));
}

void tst_RemoteHost::roundTripThroughTheFile()
{
    VBoxFixture fixture;
    const QString path = fixture.ostrelSettingsPath();
    // One host with all fields, one with a destination only, and one whose name needs care in
    // JSON: quotes, angle brackets and a non-ASCII letter. That name's literal is split because a
    // hex escape takes in as many hex digits as follow, and the c of "che" would be read as one.
    const RemoteHosts hosts {
        host(QStringLiteral("ann@lab"), 2222, QStringLiteral("/opt/vbox/VBoxManage"),
            QStringLiteral("Lab")),
        host(QStringLiteral("server")), // no name, port or tool
        host(QStringLiteral("::1"), 22, QString(),
            QString::fromUtf8("K\xc3\xbc"
                              "che \"<b>x</b>\"")),
    };
    {
        // The store lives only in this block, so the checks below see what reached the disk and
        // not what a live store remembers.
        auto store = SettingsStore::openJsonFile(path);
        Options::Hosts.write(*store, hosts);
        QVERIFY(store->sync());
    }
    // As a user or a script would write it: optional fields left out.
    const QJsonArray stored = readJson(path).value(QLatin1String("Hosts")).toArray();
    QCOMPARE(stored.size(), 3);
    QCOMPARE(stored.at(0).toObject().value(QLatin1String("Port")).toInt(), 2222);
    QCOMPARE(stored.at(0).toObject().value(QLatin1String("Tool")).toString(),
        QStringLiteral("/opt/vbox/VBoxManage"));
    // An unset port or tool is left out altogether, not written as 0 or an empty string.
    QVERIFY(!stored.at(1).toObject().contains(QLatin1String("Port")));
    QVERIFY(!stored.at(1).toObject().contains(QLatin1String("Tool")));
    QCOMPARE(stored.at(1).toObject().value(QLatin1String("Destination")).toString(),
        QStringLiteral("server"));

    auto reopened = SettingsStore::openJsonFile(path);
    // Compares whole hosts in order. An explicit port 22 must come back as 22, although key()
    // treats it like an unset port.
    QCOMPARE(Options::Hosts.read(*reopened), hosts);
}

void tst_RemoteHost::storedHostsLoad_data()
{
    QTest::addColumn<QByteArray>("hostsJson"); // empty: no "Hosts" key
    QTest::addColumn<QStringList>("destinations"); // of the hosts read, in order
    QTest::addColumn<QList<int>>("ports");

    QTest::newRow("older file without hosts") << QByteArray() << QStringList() << QList<int>();
    QTest::newRow("empty array") << QByteArray("[]") << QStringList() << QList<int>();
    QTest::newRow("not an array: object")
        << QByteArray(R"({"Destination": "lab"})") << QStringList() << QList<int>();
    QTest::newRow("not an array: string")
        << QByteArray(R"("lab")") << QStringList() << QList<int>();
    QTest::newRow("not an array: null") << QByteArray("null") << QStringList() << QList<int>();
    // Entries that are not objects are skipped one by one; the good one after them is still read.
    QTest::newRow("entries not objects")
        << QByteArray(R"(["lab", 22, null, [], {"Destination": "ok"}])") << QStringList { "ok" }
        << QList<int> { 0 };
    // A destination of blanks alone counts as none, and the entry is not read as a host.
    QTest::newRow("no destination") << QByteArray(
        R"([{"Name": "x"}, {"Destination": ""}, {"Destination": "  "}, {"Destination": "b"}])")
                                    << QStringList { "b" } << QList<int> { 0 };
    QTest::newRow("destination of the wrong type")
        << QByteArray(R"([{"Destination": 7}, {"Destination": ["a"]}, {"Destination": "c"}])")
        << QStringList { "c" } << QList<int> { 0 };
    // Nothing is converted: the string "22" is not a port. The host stays, with the field at its
    // default.
    QTest::newRow("fields of the wrong type read as absent")
        << QByteArray(R"([{"Destination": "a", "Name": 3, "Port": "22", "Tool": false}])")
        << QStringList { "a" } << QList<int> { 0 };
    // A port that is out of range, negative or not whole reads as 0 and does not cost the host its
    // place: 70000, 22.5 and -22 all become 0. 22.0 is a whole number and reads as 22.
    QTest::newRow("ports") << QByteArray(
        R"([{"Destination": "a", "Port": 2222}, {"Destination": "b", "Port": 0},
                          {"Destination": "c", "Port": 70000}, {"Destination": "d", "Port": 22.5},
                          {"Destination": "e", "Port": -22}, {"Destination": "f", "Port": 22.0}])")
                           << QStringList { "a", "b", "c", "d", "e", "f" }
                           << QList<int> { 2222, 0, 0, 0, 0, 22 };
    // Loading does not judge. The host is read as it stands, and problem() is what refuses the
    // same destination in the first table.
    QTest::newRow("unusable destination kept, to be shown as such")
        << QByteArray(R"([{"Destination": "-oProxyCommand=x"}])")
        << QStringList { "-oProxyCommand=x" } << QList<int> { 0 };
}

// Whatever "Hosts" holds, the file loads and everything else in it stays.
void tst_RemoteHost::storedHostsLoad()
{
    QFETCH(QByteArray, hostsJson);
    QFETCH(QStringList, destinations);
    QFETCH(QList<int>, ports);

    VBoxFixture fixture;
    const QString path = fixture.ostrelSettingsPath();
    const QString uuid = VBoxFixture::uuidFor(1);
    // Written by hand around the hosts, with settings of other kinds and one machine, so that
    // damage to the neighbours would show at the end.
    QByteArray content = R"({"VMShowStopDialog": true, "VMLastTab": 1,
        "Machines": [{"Name": "Debian", "UUID": ")"
        + uuid.toLatin1() + R"("}],
        "Machine Options": {")"
        + uuid.toLatin1() + R"(": {"VMHeadless": true}})";
    // The comma is added along with the key, so the row without hosts yields valid JSON that has
    // no such key at all.
    if (!hostsJson.isEmpty())
        content += ", \"Hosts\": " + hostsJson;
    content += "}";
    VBoxFixture::writeFile(path, content);

    auto store = SettingsStore::openJsonFile(path);
    // A malformed host list does not count as a problem with the file.
    QCOMPARE(store->problems().size(), 0);
    const RemoteHosts hosts = Options::Hosts.read(*store);
    QStringList readDestinations;
    QList<int> readPorts;
    for (const RemoteHost &host : hosts) {
        readDestinations << host.destination;
        readPorts << host.port;
    }
    // Both lists run in step with the hosts read, so a skipped, added or reordered host shows up
    // here.
    QCOMPARE(readDestinations, destinations);
    QCOMPARE(readPorts, ports);

    // From here on the surrounding settings are checked: two plain options, the machine list and
    // one option of that machine.
    QCOMPARE(Options::ShowStopDialog.read(*store), true);
    QCOMPARE(Options::LastTab.read(*store), 1);
    QCOMPARE(store->machineOrder().size(), 1);
    QCOMPARE(store->machineOrder().first().name(), QStringLiteral("Debian"));
    QCOMPARE(store->machineBool(uuid, SettingsKeys::Headless), true);
}

// What this version cannot read as a host stays in the file when the list
// is written back, after the hosts.
void tst_RemoteHost::writingKeepsUnreadEntries()
{
    VBoxFixture fixture;
    const QString path = fixture.ostrelSettingsPath();
    // Two entries can be read, "a" and "c". The other two cannot: keys are case-sensitive, so
    // "destination" is not the field, and "b" is a bare string.
    VBoxFixture::writeFile(path,
        R"({"Hosts": [{"Destination": "a"}, {"destination": "typo"}, "b", {"Destination": "c"}]})");
    {
        auto store = SettingsStore::openJsonFile(path);
        RemoteHosts hosts = Options::Hosts.read(*store);
        QCOMPARE(hosts.size(), 2);
        hosts.removeFirst();
        hosts.append(host(QStringLiteral("d")));
        // The list passed in knows nothing of the unread entries, so the write itself must carry
        // them over from what is stored.
        Options::Hosts.write(*store, hosts);
        QVERIFY(store->sync());
    }
    const QJsonArray stored = readJson(path).value(QLatin1String("Hosts")).toArray();
    // The hosts c and d, then the two unread entries in their old order, make four. The removed
    // "a" must not come back as an unread one.
    QCOMPARE(stored.size(), 4);
    QCOMPARE(stored.at(0).toObject().value(QLatin1String("Destination")).toString(), "c");
    QCOMPARE(stored.at(1).toObject().value(QLatin1String("Destination")).toString(), "d");
    QCOMPARE(stored.at(2).toObject().value(QLatin1String("destination")).toString(), "typo");
    QCOMPARE(stored.at(3).toString(), QStringLiteral("b"));
}

// Runs with a core application only, so settings and hosts are tested without a display.
QTEST_GUILESS_MAIN(tst_RemoteHost)
#include "tst_RemoteHost.moc"
