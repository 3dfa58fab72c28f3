#pragma once

#include "MachineEntryLook.h"
#include "MachineRecord.h"

#include <QAbstractTableModel>
#include <QHash>
#include <QIcon>
#include <optional>

class SettingsStore;

// The rows of the machine table: the window's copy of the menu order. Each
// column shows one entry of the machine record; machines hidden from the
// menu are drawn greyed. Rows can be dragged within the table: the model
// moves them itself (through rowsDropped) and only ever offers a copy to the
// drag, so the view never removes the dragged rows afterwards.
class MachineTableModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    explicit MachineTableModel(const SettingsStore &store, QObject *parent = nullptr);

    const MachineRecords &machines() const { return m_machines; }
    // Replaces the rows without a reset, so that a view keeps its selected
    // row numbers; rows past the new end are removed, new ones appended.
    void setMachines(const MachineRecords &machines);
    // The state of each machine by UUID; a machine without one shows none.
    void setLooks(const QHash<QString, MachineEntryLook> &looks);
    // Redraws every row after the options in the store changed.
    void reload();
    // The record key a column shows ("Name", "UUID").
    QString columnKey(int column) const;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(
        int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    QStringList mimeTypes() const override;
    QMimeData *mimeData(const QModelIndexList &indexes) const override;
    Qt::DropActions supportedDragActions() const override;
    Qt::DropActions supportedDropActions() const override;
    bool canDropMimeData(const QMimeData *data, Qt::DropAction action, int row, int column,
        const QModelIndex &parent) const override;
    bool dropMimeData(const QMimeData *data, Qt::DropAction action, int row, int column,
        const QModelIndex &parent) override;

signals:
    // An accepted drop of the given rows (ascending), to go above row p;
    // p == rowCount() means after the last row.
    void rowsDropped(const QList<int> &rows, int p);

private:
    bool isHidden(int row) const;
    const MachineEntryLook *lookOf(int row) const;
    QIcon stateIcon(const QString &name) const;
    // The dropped rows when the drop is acceptable at that place.
    std::optional<QList<int>> acceptableDrop(const QMimeData *data, Qt::DropAction action, int row,
        const QModelIndex &parent, int *p) const;

    const SettingsStore &m_store;
    MachineRecords m_machines;
    QHash<QString, MachineEntryLook> m_looks;
    mutable QHash<QString, QIcon> m_icons;
};
