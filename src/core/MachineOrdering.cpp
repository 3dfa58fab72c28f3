/*
 * Reorders rows while the selection, kept as row indices, follows the records. moveRowAtIndex()
 * changes the state itself; acceptDrop(), moveUp() and moveDown() break a gesture into single-row
 * moves for the caller's function and look each record up in state.rows just before moving it.
 */
#include "MachineOrdering.h"

#include <algorithm>

MachineRecords MachineOrdering::selectedRecords(const OrderingState &state)
{
    // A set has no order, so the indices are sorted to give the records in row order; indices
    // outside the rows are skipped.
    QList<int> rows(state.selection.cbegin(), state.selection.cend());
    std::sort(rows.begin(), rows.end());
    MachineRecords selected;
    for (int row : rows) {
        if (row >= 0 && row < state.rows.size())
            selected.append(state.rows.at(row));
    }
    return selected;
}

void MachineOrdering::moveRowAtIndex(OrderingState &state, int from, int to)
{
    const int count = int(state.rows.size());
    if (from < 0 || from >= count || to < 0 || to >= count)
        return;
    MachineRecords &rows = state.rows;
    QSet<int> &selection = state.selection;

    // Taken before anything shifts, because the indices in selection change during the loops
    // below.
    const MachineRecords sel = selectedRecords(state);
    const MachineRecord moved = rows.at(from); // a copy: its slot is overwritten below
    const bool movedWasSelected = sel.contains(moved);
    if (movedWasSelected)
        selection.remove(from);

    // Rows in between close up by one: A B C D moved from 0 to 2 becomes B C A D. Starting next to
    // the gap means each slot is vacated before the next record and its selection index enter it.
    if (from <= to) {
        for (int k = 0; k < to - from; ++k) {
            const MachineRecord x = rows.at(from + k + 1);
            rows[from + k] = x;
            if (sel.contains(x)) {
                selection.remove(from + k + 1);
                selection.insert(from + k);
            }
        }
    } else {
        for (int k = 0; k < from - to; ++k) {
            const MachineRecord x = rows.at(from - 1 - k);
            rows[from - k] = x;
            if (sel.contains(x)) {
                selection.remove(from - 1 - k);
                selection.insert(from - k);
            }
        }
    }
    rows[to] = moved;
    if (movedWasSelected)
        selection.insert(to);
}

bool MachineOrdering::validateDrop(
    const QList<int> &payloadRows, int proposedRow, DropPosition position)
{
    if (payloadRows.isEmpty() || proposedRow < 0)
        return false;
    const int first = payloadRows.first();
    const int count = int(payloadRows.size());
    // Dropping a block on itself or at its edges changes nothing: rows 2 and 3 refuse 2, 3 and 4.
    if (first <= proposedRow && proposedRow <= first + count)
        return false;
    return position == DropPosition::Above;
}

void MachineOrdering::acceptDrop(
    OrderingState &state, const QList<int> &payloadRows, int p, const MoveFunction &move)
{
    const int count = int(state.rows.size());
    if (payloadRows.isEmpty() || p < 0 || p > count)
        return;
    MachineRecords dragged;
    for (int row : payloadRows) {
        // All rows are checked before the first move, so one bad row leaves the list untouched.
        if (row < 0 || row >= count)
            return;
        dragged.append(state.rows.at(row));
    }

    // Each move rebuilds the rows, so every record is looked up again by
    // value; one the rebuild dropped is skipped.
    if (payloadRows.first() < p) {
        // Each record taken from above shifts the target up, hence p - 1. Dragging A and B of A B
        // C D to 3 gives B C A D, then C A B D, keeping their order.
        for (const MachineRecord &record : std::as_const(dragged)) {
            const int index = int(state.rows.indexOf(record));
            if (index >= 0)
                move(index, p - 1);
        }
    } else {
        // Going up, the last record goes first so that the order holds: C and D of A B C D dragged
        // to 1 give A D B C, then A C D B.
        for (auto it = dragged.crbegin(); it != dragged.crend(); ++it) {
            const int index = int(state.rows.indexOf(*it));
            if (index >= 0)
                move(index, p);
        }
    }
}

void MachineOrdering::moveUp(OrderingState &state, const MoveFunction &move)
{
    const MachineRecords selected = selectedRecords(state);
    for (const MachineRecord &record : selected) {
        const int index = int(state.rows.indexOf(record));
        if (index < 0)
            continue;
        // A selected row already at the top ends the whole move, so with rows 0 and 2 selected
        // neither moves and their spacing stays.
        if (index == 0)
            return;
        move(index, index - 1);
    }
}

void MachineOrdering::moveDown(OrderingState &state, const MoveFunction &move)
{
    const MachineRecords selected = selectedRecords(state);
    // From the bottom up, so that a selected neighbour below has moved away first; otherwise two
    // adjacent rows would just swap places.
    for (auto it = selected.crbegin(); it != selected.crend(); ++it) {
        const int index = int(state.rows.indexOf(*it));
        if (index < 0)
            continue;
        if (index + 1 == state.rows.size())
            return;
        move(index, index + 1);
    }
}
