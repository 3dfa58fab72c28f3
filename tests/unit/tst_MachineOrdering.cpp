/*
 * Checks how selected rows are moved within a list, by a drop or by the up and down actions, and
 * how row numbers are packed for a drag. The ordering code splits one action into single moves and
 * hands each to a callback. The callback applies the move to the shared OrderingState and may
 * replace the rows before the next one. The tests therefore record every move, the order after it
 * and the final selection. The payload tests check that rows survive packing and that damaged or
 * impossible data is refused.
 */
#include "core/MachineOrdering.h"
#include "core/RowsPayload.h"
#include "core/SettingsStore.h"

#include <QDataStream>
#include <QIODevice>
#include <QPoint>
#include <QTemporaryDir>
#include <QtTest>

using Moves = QList<QPoint>; // (from, to) of each move, in call order

namespace {
// The last two digits of the UUID are the letter's code in hex, such as 56 for V. Equal letters
// thus give equal records, and different letters differ in the UUID too.
MachineRecord record(QChar letter)
{
    return MachineRecord(QString(letter),
        QStringLiteral("00000000-0000-0000-0000-0000000000%1")
            .arg(int(letter.unicode()), 2, 16, QLatin1Char('0')));
}

MachineRecords records(const QString &letters)
{
    MachineRecords result;
    for (QChar letter : letters)
        result.append(record(letter));
    return result;
}

QString letters(const MachineRecords &rows)
{
    QString result;
    for (const MachineRecord &row : rows)
        result += row.name();
    return result;
}

// QSet has no fixed order of iteration, so a selection must be sorted before it can be compared.
QList<int> sorted(const QSet<int> &set)
{
    QList<int> list(set.cbegin(), set.cend());
    std::sort(list.begin(), list.end());
    return list;
}
} // namespace

class tst_MachineOrdering : public QObject
{
    Q_OBJECT

private slots:
    void examples_data();
    void examples();
    void recordDroppedByRebuildIsSkipped();
    void moveRowAtIndexKeepsOtherSelections();
    void outOfRangeChangesNothing_data();
    void outOfRangeChangesNothing();
    void payloadRoundTrip();
    void payloadRefused_data();
    void payloadRefused();
};

void tst_MachineOrdering::examples_data()
{
    QTest::addColumn<QString>("action"); // "drop", "dropOn", "up" or "down"
    QTest::addColumn<QList<int>>("rows"); // dragged rows = selected rows
    // For "drop" this is a gap between rows: with VWXYZ, 0 lies above V and 5 below Z. For
    // "dropOn" it is the row itself, and "up" and "down" do not use it.
    QTest::addColumn<int>("p");
    QTest::addColumn<Moves>("moves");
    QTest::addColumn<QStringList>("orderAfterEachMove");
    QTest::addColumn<QList<int>>("selectionAfter");

    // The gap 5 becomes row 4, because a row taken from above it leaves the list first. Once W has
    // gone to 4, Y has slid from 3 to 2, so the second move starts at 2.
    QTest::newRow("1: W,Y dropped below Z")
        << "drop" << QList<int> { 1, 3 } << 5 << Moves { { 1, 4 }, { 2, 4 } }
        << QStringList { "VXYZW", "VXZWY" } << QList<int> { 3, 4 };
    QTest::newRow("2: W,Y dropped above Z")
        << "drop" << QList<int> { 1, 3 } << 4 << Moves { { 1, 3 }, { 2, 3 } }
        << QStringList { "VXYWZ", "VXWYZ" } << QList<int> { 2, 3 };
    // Rows that travel upwards are taken from the last one. Moving Z from 4 to 1 pushes Y from 3
    // to 4, so the second move is again 4 to 1, and Y lands above Z as before.
    QTest::newRow("3: Y,Z dropped above W")
        << "drop" << QList<int> { 3, 4 } << 1 << Moves { { 4, 1 }, { 4, 1 } }
        << QStringList { "VZWXY", "VYZWX" } << QList<int> { 1, 2 };
    QTest::newRow("4: X dropped at top") << "drop" << QList<int> { 2 } << 0 << Moves { { 2, 0 } }
                                         << QStringList { "XVWYZ" } << QList<int> { 0 };
    QTest::newRow("5: W dropped above Y") << "drop" << QList<int> { 1 } << 3 << Moves { { 1, 2 } }
                                          << QStringList { "VXWYZ" } << QList<int> { 2 };
    // Gaps 1 and 2 are the two edges of W, so a drop on either would leave the order as it is.
    QTest::newRow("5: W at 1 refused")
        << "drop" << QList<int> { 1 } << 1 << Moves {} << QStringList {} << QList<int> { 1 };
    QTest::newRow("5: W at 2 refused")
        << "drop" << QList<int> { 1 } << 2 << Moves {} << QStringList {} << QList<int> { 1 };
    // Gap 2 lies directly below W, the first dragged row, and gap 3 directly above Y. Gap 4,
    // directly below Y, is accepted in example 2, so not every gap next to a dragged row is
    // refused.
    QTest::newRow("6: W,Y at 2 refused")
        << "drop" << QList<int> { 1, 3 } << 2 << Moves {} << QStringList {} << QList<int> { 1, 3 };
    QTest::newRow("6: W,Y at 3 refused")
        << "drop" << QList<int> { 1, 3 } << 3 << Moves {} << QStringList {} << QList<int> { 1, 3 };
    // The row above the gap is moved first, V from 0 to 2, and then the one below it, Z from 4 to
    // 2. Z therefore ends above V, and the dragged rows do not keep their order here.
    QTest::newRow("7: V,Z dropped above Y")
        << "drop" << QList<int> { 0, 4 } << 3 << Moves { { 0, 2 }, { 4, 2 } }
        << QStringList { "WXVYZ", "WXZVY" } << QList<int> { 2, 3 };
    // The target stays 4 while each finished move shifts the remaining sources up by one: V from
    // 0, X from 2 - 1 = 1, Z from 4 - 2 = 2.
    QTest::newRow("8: V,X,Z dropped at end")
        << "drop" << QList<int> { 0, 2, 4 } << 5 << Moves { { 0, 4 }, { 1, 4 }, { 2, 4 } }
        << QStringList { "WXYZV", "WYZVX", "WYVXZ" } << QList<int> { 2, 3, 4 };
    QTest::newRow("9: up W,Y") << "up" << QList<int> { 1, 3 } << 0 << Moves { { 1, 0 }, { 3, 2 } }
                               << QStringList { "WVXYZ", "WVYXZ" } << QList<int> { 0, 2 };
    // V is already at the top, and that stops the whole action: X stays too and does not close up
    // to it.
    QTest::newRow("9: up V,X unchanged")
        << "up" << QList<int> { 0, 2 } << 0 << Moves {} << QStringList {} << QList<int> { 0, 2 };
    QTest::newRow("10: down W,Y") << "down" << QList<int> { 1, 3 } << 0
                                  << Moves { { 3, 4 }, { 1, 2 } }
                                  << QStringList { "VWXZY", "VXWZY" } << QList<int> { 2, 4 };
    QTest::newRow("10: down X,Z unchanged")
        << "down" << QList<int> { 2, 4 } << 0 << Moves {} << QStringList {} << QList<int> { 2, 4 };
    QTest::newRow("11: up W,X") << "up" << QList<int> { 1, 2 } << 0 << Moves { { 1, 0 }, { 2, 1 } }
                                << QStringList { "WVXYZ", "WXVYZ" } << QList<int> { 0, 1 };
    // Down starts with the lowest row. X goes from 2 to 3, then W from 1 to 2. Starting with W
    // would only make it change places with X.
    QTest::newRow("11: down W,X") << "down" << QList<int> { 1, 2 } << 0
                                  << Moves { { 2, 3 }, { 1, 2 } }
                                  << QStringList { "VWYXZ", "VYWXZ" } << QList<int> { 2, 3 };
    QTest::newRow("12: drop on a row refused")
        << "dropOn" << QList<int> { 1 } << 4 << Moves {} << QStringList {} << QList<int> { 1 };
    // Row 0 has a case of its own because 0 is a valid gap when dropping between rows. Only the
    // drop position tells the two apart.
    QTest::newRow("12: drop on row 0 refused") << "dropOn" << QList<int> { 3, 4 } << 0 << Moves {}
                                               << QStringList {} << QList<int> { 3, 4 };
}

// Every move stores the order and rebuilds the rows from the store, as the
// Preferences window does, so records are new (equal) objects after each move.
void tst_MachineOrdering::examples()
{
    QFETCH(QString, action);
    QFETCH(QList<int>, rows);
    QFETCH(int, p);
    QFETCH(Moves, moves);
    QFETCH(QStringList, orderAfterEachMove);
    QFETCH(QList<int>, selectionAfter);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    auto store = SettingsStore::openJsonFile(dir.filePath("ostrel.json"));
    store->setMachineOrder(records("VWXYZ"));

    OrderingState state { store->machineOrder(), QSet<int>(rows.cbegin(), rows.cend()) };
    Moves calls;
    QStringList stored;
    const auto move = [&](int from, int to) {
        calls.append(QPoint(from, to));
        MachineOrdering::moveRowAtIndex(state, from, to);
        store->setMachineOrder(state.rows);
        // The rows are replaced between two moves, so the ordering code can't rely on references
        // into the old list.
        state.rows = store->machineOrder();
        stored.append(letters(state.rows));
    };

    if (action == "up") {
        MachineOrdering::moveUp(state, move);
    } else if (action == "down") {
        MachineOrdering::moveDown(state, move);
    } else {
        // The payload travels encoded, as in a real drag.
        const auto payload = RowsPayload::decode(RowsPayload::encode(rows), int(state.rows.size()));
        QVERIFY(payload);
        QCOMPARE(*payload, rows);
        const auto position = action == "dropOn" ? MachineOrdering::DropPosition::On
                                                 : MachineOrdering::DropPosition::Above;
        // acceptDrop() is called only after this check, as in a real drag. An empty list of moves
        // in the table stands for a refused drop.
        const bool accepted = MachineOrdering::validateDrop(*payload, p, position);
        QCOMPARE(accepted, !moves.isEmpty());
        if (accepted)
            MachineOrdering::acceptDrop(state, *payload, p, move);
    }

    QCOMPARE(calls, moves);
    QCOMPARE(stored, orderAfterEachMove);
    const QString finalOrder = orderAfterEachMove.isEmpty() ? "VWXYZ" : orderAfterEachMove.last();
    QCOMPARE(letters(state.rows), finalOrder);
    QCOMPARE(letters(store->machineOrder()), finalOrder);
    // The selection holds row numbers and not records, so each move has to shift them. Replacing
    // the rows by equal ones leaves the numbers valid.
    QCOMPARE(sorted(state.selection), selectionAfter);
}

void tst_MachineOrdering::recordDroppedByRebuildIsSkipped()
{
    // The rebuild after the first move loses X (VirtualBox no longer lists it).
    OrderingState state { records("VWXYZ"), { 0, 2 } };
    Moves calls;
    const auto move = [&](int from, int to) {
        calls.append(QPoint(from, to));
        MachineOrdering::moveRowAtIndex(state, from, to);
        state.rows.removeAll(record('X'));
    };
    // Moving V to 4 gives WXYZV, and losing X leaves WYZV. X was the next row to move. Since it is
    // gone there is no second move; going by its shifted index 1 would have moved Y.
    MachineOrdering::acceptDrop(state, { 0, 2 }, 5, move);
    QCOMPARE(calls, (Moves { { 0, 4 } }));
    QCOMPARE(letters(state.rows), QString("WYZV"));

    state = { records("VWXYZ"), { 1, 3 } };
    calls.clear();
    // The same for moving up: W to 0 gives WVXYZ, then Y disappears. A second move from the old
    // index 3 would have caught Z.
    MachineOrdering::moveUp(state, [&](int from, int to) {
        calls.append(QPoint(from, to));
        MachineOrdering::moveRowAtIndex(state, from, to);
        state.rows.removeAll(record('Y'));
    });
    QCOMPARE(calls, (Moves { { 1, 0 } }));
    QCOMPARE(letters(state.rows), QString("WVXZ"));
}

void tst_MachineOrdering::moveRowAtIndexKeepsOtherSelections()
{
    // Unmoved selected rows outside the shifted range keep their rows; the
    // moved one, unselected, does not become selected.
    OrderingState state { records("VWXYZ"), { 0, 2, 4 } };
    // W goes from 1 to 3 and X and Y slide up by one. The selected X is now at 1 and no longer at
    // 2, while V at 0 and Z at 4 keep their numbers.
    MachineOrdering::moveRowAtIndex(state, 1, 3);
    QCOMPARE(letters(state.rows), QString("VXYWZ"));
    QCOMPARE(sorted(state.selection), (QList<int> { 0, 1, 4 }));

    // Moving a row onto itself must change neither the order nor the selection.
    MachineOrdering::moveRowAtIndex(state, 2, 2);
    QCOMPARE(letters(state.rows), QString("VXYWZ"));
    QCOMPARE(sorted(state.selection), (QList<int> { 0, 1, 4 }));
}

void tst_MachineOrdering::outOfRangeChangesNothing_data()
{
    // from and to go to moveRowAtIndex(), payload and p to acceptDrop(). Each row tries both
    // calls.
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("to");
    QTest::addColumn<QList<int>>("payload");
    QTest::addColumn<int>("p");
    QTest::newRow("from negative") << -1 << 2 << QList<int> { -1 } << 3;
    // Row 1 exists, but five rows end at index 4, so the 5 makes the whole payload void and row 1
    // isn't moved either.
    QTest::newRow("to past end") << 1 << 5 << QList<int> { 1, 5 } << 0;
    // With five rows the last gap is 5, so 6 is the first one past the end.
    QTest::newRow("drop past end") << 5 << 0 << QList<int> { 0 } << 6;
    QTest::newRow("empty payload") << 0 << -3 << QList<int> {} << 3;
}

void tst_MachineOrdering::outOfRangeChangesNothing()
{
    QFETCH(int, from);
    QFETCH(int, to);
    QFETCH(QList<int>, payload);
    QFETCH(int, p);
    OrderingState state { records("VWXYZ"), { 1 } };
    MachineOrdering::moveRowAtIndex(state, from, to);
    int calls = 0;
    // The callback only counts, so the rows and the selection checked below can't have been
    // changed by it.
    MachineOrdering::acceptDrop(state, payload, p, [&](int, int) { ++calls; });
    QCOMPARE(calls, 0);
    QCOMPARE(letters(state.rows), QString("VWXYZ"));
    QCOMPARE(sorted(state.selection), QList<int> { 1 });
}

void tst_MachineOrdering::payloadRoundTrip()
{
    const QList<int> rows { 0, 3, 7 };
    const QByteArray data = RowsPayload::encode(rows);
    // With eight rows, 7 is the highest row that may still be accepted.
    QCOMPARE(RowsPayload::decode(data, 8), std::optional<QList<int>>(rows));
    QVERIFY(RowsPayload::mimeType().startsWith("application/x-"));
}

void tst_MachineOrdering::payloadRefused_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<int>("rowCount");

    // Writes the payload by hand, with magic, version and count chosen freely, for headers that
    // encode() would not produce. The count is independent of the rows that follow.
    const auto raw = [](quint32 magic, quint32 version, quint32 count, QList<qint32> rows) {
        QByteArray data;
        QDataStream out(&data, QIODevice::WriteOnly);
        out.setVersion(QDataStream::Qt_6_0);
        out << magic << version << count;
        for (qint32 row : rows)
            out << row;
        return data;
    };
    const QByteArray good = RowsPayload::encode({ 1, 2 });

    QTest::newRow("no data") << QByteArray() << 5;
    QTest::newRow("garbage") << QByteArray("text/plain; not rows at all") << 5;
    // Cutting two bytes goes through the middle of the last number, so that row can't be read in
    // full.
    QTest::newRow("truncated") << good.left(good.size() - 2) << 5;
    QTest::newRow("trailing garbage") << good + QByteArray("x") << 5;
    QTest::newRow("no rows") << RowsPayload::encode({}) << 5;
    QTest::newRow("row past end") << RowsPayload::encode({ 2, 5 }) << 5;
    QTest::newRow("negative row") << RowsPayload::encode({ -1, 2 }) << 5;
    // Rows must ascend strictly. This case has them in the wrong order, the next one repeats a
    // row.
    QTest::newRow("descending") << RowsPayload::encode({ 3, 1 }) << 5;
    QTest::newRow("duplicate") << RowsPayload::encode({ 2, 2 }) << 5;
    // A table without rows has no row 0, so even the lowest number is out of range.
    QTest::newRow("empty table") << RowsPayload::encode({ 0 }) << 0;
    // The header promises 1000000 rows but only one follows, so the count must be held against the
    // data.
    QTest::newRow("count larger than data") << raw(0x4f524f57, 1, 1000000, { 0 }) << 5;
    QTest::newRow("unknown version") << raw(0x4f524f57, 99, 1, { 0 }) << 5;
    QTest::newRow("wrong magic") << raw(0x12345678, 1, 1, { 0 }) << 5;
}

void tst_MachineOrdering::payloadRefused()
{
    QFETCH(QByteArray, data);
    QFETCH(int, rowCount);
    // A refusal is nullopt and not an empty list, and a payload that holds no rows is refused in
    // the same way.
    QCOMPARE(RowsPayload::decode(data, rowCount), std::nullopt);
}

QTEST_APPLESS_MAIN(tst_MachineOrdering)
#include "tst_MachineOrdering.moc"
