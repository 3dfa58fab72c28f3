#pragma once

#include "MachineRecord.h"

#include <QList>
#include <QSet>
#include <functional>

// The machine table's rows and the selected row numbers.
struct OrderingState
{
    MachineRecords rows;
    QSet<int> selection;
};

// Reordering the machine table by drag and drop or by the up and down
// buttons. The selection stays on the same machines while they move.
class MachineOrdering
{
public:
    enum class DropPosition { Above, On };
    // Moves one row; the caller stores the order and rebuilds the menu.
    using MoveFunction = std::function<void(int from, int to)>;

    // Moves the record at from to to. Selection changes only add rows or
    // remove single rows. Out-of-range indexes change nothing.
    static void moveRowAtIndex(OrderingState &state, int from, int to);

    // Refuses positions where a block would stay where it is, and drops onto
    // a row. payloadRows must be ascending and non-empty.
    static bool validateDrop(const QList<int> &payloadRows, int proposedRow, DropPosition position);
    // Moves the dragged records, one move per record, to sit above row p.
    // A payload naming rows outside the table, or p outside 0..rowCount,
    // changes nothing.
    static void acceptDrop(
        OrderingState &state, const QList<int> &payloadRows, int p, const MoveFunction &move);

    // Every selected machine one place up (down), unless the topmost
    // (bottommost) selected one is already first (last).
    static void moveUp(OrderingState &state, const MoveFunction &move);
    static void moveDown(OrderingState &state, const MoveFunction &move);

    // The selected records in ascending row order.
    static MachineRecords selectedRecords(const OrderingState &state);
};
