/*
 * Checks the functions behind editing a list of SSH hosts: turning typed fields into a host,
 * moving, replacing and removing entries, and carrying saved machine options over to a host's new
 * key. The cases build small values in memory and compare what the functions give back, so no
 * window or ssh connection is involved. Hosts with one-letter destinations let the order of a
 * whole list be compared as a short string.
 */
#include "core/HostListEditing.h"

#include <QtTest>

using namespace HostListEditing;

namespace {
// Port 0 stands for no port given, which is also what check() makes of an empty port field.
RemoteHost host(const QString &destination, int port = 0)
{
    RemoteHost result;
    result.destination = destination;
    result.port = port;
    return result;
}

// One host per letter, "a" to "z", in order.
RemoteHosts hosts(const QString &letters)
{
    RemoteHosts result;
    for (const QChar letter : letters)
        result.append(host(QString(letter)));
    return result;
}

// Undoes hosts() for one-letter destinations, so a wrong order shows up as "acb" against "bac".
QString letters(const RemoteHosts &list)
{
    QString result;
    for (const RemoteHost &entry : list)
        result += entry.destination;
    return result;
}
} // namespace

// Qt Test runs a slot once for each row made by the slot of the same name plus _data, so the two
// names must stay in step.
class tst_HostListEditing : public QObject
{
    Q_OBJECT

private slots:
    void check_data();
    void check();
    void fieldsRoundTrip();
    void moves_data();
    void moves();
    void replaceAndRemove_data();
    void replaceAndRemove();
    void optionsFollowTheKey();
};

void tst_HostListEditing::check_data()
{
    QTest::addColumn<QStringList>("fields"); // name, destination, port, tool
    QTest::addColumn<int>("editedIndex");
    QTest::addColumn<int>("port"); // of the host made
    QTest::addColumn<QString>("problem"); // how it starts; empty: none

    const QString none;
    const QString duplicate = QStringLiteral("Another host already has");
    const QString badPort = QStringLiteral("The port must be");
    const QString badDestination = QStringLiteral("The SSH destination must be");

    QTest::newRow("new host") << QStringList { "Lab", "bob@lab", "", "" } << -1 << 0 << none;
    QTest::newRow("blanks trimmed")
        << QStringList { " Lab ", " bob@lab\t", " 2222 ", " /opt/VBoxManage " } << -1 << 2222
        << none;
    // A typed 0 is refused and gives -1; it must not pass for the 0 that a blank field gives.
    // 65536 is one more than the highest TCP port.
    QTest::newRow("port 1") << QStringList { "", "bob@lab", "1", "" } << -1 << 1 << none;
    QTest::newRow("port 0") << QStringList { "", "bob@lab", "0", "" } << -1 << -1 << badPort;
    QTest::newRow("port too high")
        << QStringList { "", "bob@lab", "65536", "" } << -1 << -1 << badPort;
    QTest::newRow("port not a number")
        << QStringList { "", "bob@lab", "ssh", "" } << -1 << -1 << badPort;
    QTest::newRow("port negative")
        << QStringList { "", "bob@lab", "-22", "" } << -1 << -1 << badPort;
    // Both fields are bad, and the destination's problem is the one reported, though the port
    // still comes out as -1. ssh would read a destination with a leading dash as an option.
    QTest::newRow("destination first")
        << QStringList { "", "-oProxyCommand=x", "ssh", "" } << -1 << -1 << badDestination;
    QTest::newRow("no destination") << QStringList { "Lab", "  ", "", "" } << -1 << 0
                                    << QStringLiteral("The host has no SSH destination");
    QTest::newRow("same destination, new")
        << QStringList { "Other", "ann@lab", "", "" } << -1 << 0 << duplicate;
    // The listed host has port 0, so a typed 22 means the same server and clashes with it. The
    // host made still keeps the 22.
    QTest::newRow("same destination, port 22 is ssh's default")
        << QStringList { "Other", "ann@lab", "22", "" } << -1 << 22 << duplicate;
    QTest::newRow("same destination, other port")
        << QStringList { "Other", "ann@lab", "2222", "" } << -1 << 2222 << none;
    // Index 0 is the listed ann@lab, which must not clash with itself, or a mere rename would be
    // refused. Index 1 is srv, and giving it that destination does clash with row 0.
    QTest::newRow("editing the host itself")
        << QStringList { "Renamed", "ann@lab", "", "" } << 0 << 0 << none;
    QTest::newRow("editing another into it")
        << QStringList { "Renamed", "ann@lab", "", "" } << 1 << 0 << duplicate;
}

void tst_HostListEditing::check()
{
    QFETCH(QStringList, fields);
    QFETCH(int, editedIndex);
    QFETCH(int, port);
    QFETCH(QString, problem);
    const RemoteHosts list { host(QStringLiteral("ann@lab")), host(QStringLiteral("srv")) };
    const Checked checked = HostListEditing::check(
        Fields { fields.at(0), fields.at(1), fields.at(2), fields.at(3) }, list, editedIndex);
    // Only the start of a message is compared, so its ending can change without touching the
    // table.
    if (problem.isEmpty())
        QCOMPARE(checked.problem, QString());
    else
        QVERIFY2(checked.problem.startsWith(problem), qPrintable(checked.problem));
    // These comparisons run for refused rows too: the host is filled in even when there is a
    // problem.
    QCOMPARE(checked.host.name, fields.at(0).trimmed());
    QCOMPARE(checked.host.destination, fields.at(1).trimmed());
    QCOMPARE(checked.host.port, port);
    QCOMPARE(checked.host.tool, fields.at(3).trimmed());
}

// A host turned into fields and checked again must come back equal, or saving an entry without a
// change would alter it.
void tst_HostListEditing::fieldsRoundTrip()
{
    RemoteHost full = host(QStringLiteral("ann@lab"), 2222);
    full.name = QStringLiteral("Lab");
    full.tool = QStringLiteral("/opt/VBoxManage");
    for (const RemoteHost &original : { full, host(QStringLiteral("srv")) }) {
        const Checked checked = HostListEditing::check(fieldsOf(original), {}, -1);
        QCOMPARE(checked.problem, QString());
        QCOMPARE(checked.host, original);
    }
    // Port 0 has to become a blank field, because check() refuses the text "0".
    QCOMPARE(fieldsOf(host(QStringLiteral("srv"))).port, QString());
}

void tst_HostListEditing::moves_data()
{
    QTest::addColumn<bool>("up");
    QTest::addColumn<int>("row");
    QTest::addColumn<bool>("moved");
    QTest::addColumn<QString>("order");
    QTest::addColumn<int>("rowAfter");

    QTest::newRow("up from the middle") << true << 1 << true << "bac" << 0;
    QTest::newRow("up from the last") << true << 2 << true << "acb" << 1;
    QTest::newRow("up from the first") << true << 0 << false << "abc" << 0;
    QTest::newRow("down from the first") << false << 0 << true << "bac" << 1;
    QTest::newRow("down from the last") << false << 2 << false << "abc" << 2;
    QTest::newRow("no row up") << true << -1 << false << "abc" << -1;
    QTest::newRow("no row down") << false << -1 << false << "abc" << -1;
    QTest::newRow("past the end") << true << 3 << false << "abc" << 3;
}

void tst_HostListEditing::moves()
{
    QFETCH(bool, up);
    QFETCH(int, row);
    QFETCH(bool, moved);
    QFETCH(QString, order);
    QFETCH(int, rowAfter);
    RemoteHosts list = hosts(QStringLiteral("abc"));
    // Both functions change the list and the row in place and return whether anything moved.
    // Moving row 1 of "abc" up gives "bac" and row 0, so the selection follows the entry; a
    // refused move leaves both as they were.
    QCOMPARE(up ? moveUp(list, row) : moveDown(list, row), moved);
    QCOMPARE(letters(list), order);
    QCOMPARE(row, rowAfter);
}

void tst_HostListEditing::replaceAndRemove_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("replaced");
    QTest::addColumn<QString>("removed");
    // The row to select next, or -1 for none. Removing index 0 or 1 of three keeps the index,
    // since the next entry slides into it; removing index 2 falls back to 1.
    QTest::addColumn<int>("selectedAfterRemoval");

    QTest::newRow("first") << 0 << "xbc"
                           << "bc" << 0;
    QTest::newRow("middle") << 1 << "axc"
                            << "ac" << 1;
    QTest::newRow("last: the one above is selected") << 2 << "abx"
                                                     << "ab" << 1;
    QTest::newRow("negative") << -1 << "abc"
                              << "abc" << -1;
    QTest::newRow("past the end") << 3 << "abc"
                                  << "abc" << -1;
}

void tst_HostListEditing::replaceAndRemove()
{
    QFETCH(int, index);
    QFETCH(QString, replaced);
    QFETCH(QString, removed);
    QFETCH(int, selectedAfterRemoval);
    // The list is const and both functions return a new one, so each call starts from "abc".
    const RemoteHosts list = hosts(QStringLiteral("abc"));
    QCOMPARE(letters(replacedAt(list, index, host(QStringLiteral("x")))), replaced);
    QCOMPARE(letters(removedAt(list, index)), removed);
    // The count passed is the one before the removal, here 3. Removing the single entry of a list
    // leaves no row to select.
    QCOMPARE(rowAfterRemoval(index, int(list.size())), selectedAfterRemoval);
    QCOMPARE(rowAfterRemoval(0, 1), -1);
}

// Correcting a host's destination or port keeps its machines' options and
// touches no other machine's.
void tst_HostListEditing::optionsFollowTheKey()
{
    const QString uuid = QStringLiteral("0a1b2c3d-0000-4000-8000-000000000001");
    const QString other = QStringLiteral("0a1b2c3d-0000-4000-8000-000000000002");
    const RemoteHost before = host(QStringLiteral("ann@lab"));
    const RemoteHost after = host(QStringLiteral("ann@lab.example.org"), 2222);
    const RemoteHost elsewhere = host(QStringLiteral("srv"));
    const QVariantMap on { { QStringLiteral("VMRemoteDesktop"), true } };
    const QVariantMap off { { QStringLiteral("VMRemoteDesktop"), false } };

    // The same uuid appears under several keys, and the differing on and off values tell which
    // entry a result came from.
    QVariantMap all;
    all.insert(uuid, on); // this computer's machine
    all.insert(before.optionsKey(uuid), on);
    all.insert(before.optionsKey(other), off);
    all.insert(elsewhere.optionsKey(uuid), off);
    all.insert(after.optionsKey(uuid), off); // left from an earlier host

    QCOMPARE(remoteDesktopKey(before, uuid), before.optionsKey(uuid));
    // Five entries go in and four come out: both entries of the old key get the new one, and the
    // one for uuid replaces the stale entry already there, so its value is on and not off.
    const QVariantMap moved = optionsMoved(all, before.key(), after.key());
    QCOMPARE(moved.size(), 4);
    QCOMPARE(moved.value(uuid), QVariant(on));
    QCOMPARE(moved.value(after.optionsKey(uuid)), QVariant(on));
    QCOMPARE(moved.value(after.optionsKey(other)), QVariant(off));
    QCOMPARE(moved.value(elsewhere.optionsKey(uuid)), QVariant(off));
    QVERIFY(!moved.contains(before.optionsKey(uuid)));
    // Moving a key onto itself must give the map back whole; removing the old key's entries after
    // copying them would lose them.
    QCOMPARE(optionsMoved(all, before.key(), before.key()), all);
}

// Makes a main() without a GUI application, so the test needs no display. The moc file is included
// because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(tst_HostListEditing)
#include "tst_HostListEditing.moc"
