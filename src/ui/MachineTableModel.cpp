/*
 * Feeds a table of names and UUIDs from a list of machine records, with each machine's look found
 * by UUID and its hidden flag read from the settings store on request. Changes reach the view as
 * dataChanged or as row insertions and removals, never as a reset. A drag carries row numbers;
 * acceptableDrop decodes and checks them both while hovering and on release. An accepted drop is
 * only announced through rowsDropped, and the records stay in their order until setMachines brings
 * a new list.
 */
#include "MachineTableModel.h"

#include "BundleImages.h"
#include "DisplayText.h"
#include "MachineOrdering.h"
#include "RowsPayload.h"
#include "SettingsKeys.h"
#include "SettingsStore.h"

#include <QColor>
#include <QGuiApplication>
#include <QMimeData>
#include <QPainter>
#include <QPalette>
#include <QSet>
#include <algorithm>

namespace {
// The order here is the column order. The code below treats a key other than RecordName as the
// UUID, so a further column needs its own branches in data and headerData.
const QLatin1StringView columnKeys[] = { SettingsKeys::RecordName, SettingsKeys::RecordUuid };
constexpr int columnTotal = int(std::size(columnKeys));

// The palette's disabled text reads as grey on light and dark palettes alike.
QColor hiddenColor()
{
    const QPalette palette = QGuiApplication::palette();
    const QColor disabled = palette.color(QPalette::Disabled, QPalette::Text);
    // Where a palette gives disabled and active text the same colour, greyed rows would look like
    // the others, so light grey stands in.
    if (disabled != palette.color(QPalette::Active, QPalette::Text))
        return disabled;
    return QColor(Qt::lightGray);
}
} // namespace

// The store is held by reference and must outlive the model.
MachineTableModel::MachineTableModel(const SettingsStore &store, QObject *parent)
    : QAbstractTableModel(parent)
    , m_store(store)
{
}

void MachineTableModel::setMachines(const MachineRecords &machines)
{
    // Surplus rows go first, kept rows are overwritten in place, new rows come last. Going from 5
    // records to 3 removes rows 3 to 4 and overwrites 0 to 2; from 3 to 5 it overwrites 0 to 2 and
    // inserts 3 to 4.
    const int oldCount = int(m_machines.size());
    const int newCount = int(machines.size());
    if (newCount < oldCount) {
        // Both ends of the range are inclusive, hence the - 1. The list must change between the
        // begin and end calls, or the view's row count and the model's disagree.
        beginRemoveRows(QModelIndex(), newCount, oldCount - 1);
        m_machines.resize(newCount);
        endRemoveRows();
    }
    const int kept = std::min(oldCount, newCount);
    for (int row = 0; row < kept; ++row)
        m_machines[row] = machines.at(row);
    if (newCount > oldCount) {
        beginInsertRows(QModelIndex(), oldCount, newCount - 1);
        m_machines.append(machines.mid(oldCount));
        endInsertRows();
    }
    // A kept row may now hold another machine, and the view repaints it only when told. With no
    // kept rows there is no valid index to name.
    if (kept > 0)
        emit dataChanged(index(0, 0), index(kept - 1, columnTotal - 1));
}

void MachineTableModel::setLooks(const QHash<QString, MachineEntryLook> &looks)
{
    m_looks = looks;
    reload();
}

const MachineEntryLook *MachineTableModel::lookOf(int row) const
{
    // The pointer leads into m_looks and is good only until that hash changes, so callers use it
    // at once and don't store it.
    const auto found = m_looks.constFind(m_machines.at(row).uuid());
    return found == m_looks.constEnd() ? nullptr : &*found;
}

QIcon MachineTableModel::stateIcon(const QString &name) const
{
    // On a selected row the style would tint the glyph with the selection's
    // own colour, where it all but vanishes: it is drawn in the selection's
    // text colour instead, as the row's name is.
    const QColor selectedText
        = QGuiApplication::palette().color(QPalette::Active, QPalette::HighlightedText);
    // The colour is part of the key, so after a palette change a new icon is made instead of
    // reusing one tinted for the old selection.
    const QString key = name + QLatin1Char('/') + selectedText.name(QColor::HexArgb);
    auto cached = m_icons.constFind(key);
    if (cached != m_icons.constEnd())
        return *cached;
    QIcon icon;
    const BundleImages images;
    // A scale without an image is skipped. If neither is found, the empty icon is cached too, and
    // the search is not repeated for that key.
    for (qreal ratio : { 1.0, 2.0 }) {
        if (const auto source = images.find(name, ratio)) {
            icon.addPixmap(QPixmap::fromImage(source->image), QIcon::Normal);
            QImage selected = source->image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
            QPainter painter(&selected);
            // SourceIn keeps the alpha of the image and replaces its colour, which leaves the
            // glyph's shape filled with selectedText.
            painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
            painter.fillRect(selected.rect(), selectedText);
            painter.end();
            icon.addPixmap(QPixmap::fromImage(selected), QIcon::Selected);
        }
    }
    m_icons.insert(key, icon);
    return icon;
}

void MachineTableModel::reload()
{
    // An empty table has no first or last cell to build the range from.
    if (!m_machines.isEmpty())
        emit dataChanged(index(0, 0), index(rowCount() - 1, columnTotal - 1));
}

QString MachineTableModel::columnKey(int column) const
{
    return column >= 0 && column < columnTotal ? QString(columnKeys[column]) : QString();
}

int MachineTableModel::rowCount(const QModelIndex &parent) const
{
    // Cells have no children, so a valid parent must give 0 rows; columnCount follows the same
    // rule.
    return parent.isValid() ? 0 : int(m_machines.size());
}

int MachineTableModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : columnTotal;
}

bool MachineTableModel::isHidden(int row) const
{
    // Read afresh on each call and not cached, which is why a change in the store shows only after
    // reload().
    return m_store.machineBool(m_machines.at(row).uuid(), SettingsKeys::HideFromMenu);
}

QVariant MachineTableModel::data(const QModelIndex &index, int role) const
{
    // Indexes of another model, out of range or with a parent stop here; the row and column
    // lookups below rely on it.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return QVariant();
    const MachineRecord &record = m_machines.at(index.row());
    const bool nameColumn = columnKeys[index.column()] == SettingsKeys::RecordName;
    const MachineEntryLook *look = lookOf(index.row());
    // A machine without a look counts as accessible.
    const bool inaccessible = look && look->state == MachineEntryLook::State::Inaccessible;
    switch (role) {
    case Qt::DisplayRole: {
        // Both come from VirtualBox's files: shown with marks, bounded.
        const QString shown = DisplayText::shown(
            nameColumn ? record.name() : record.uuid(), DisplayText::Use::Name);
        return nameColumn && inaccessible ? tr("%1 (inaccessible)").arg(shown) : shown;
    }
    case Qt::DecorationRole:
        // The name cell carries the state's icon, as the menu does.
        return nameColumn && look ? QVariant(stateIcon(look->iconName)) : QVariant();
    case Qt::ToolTipRole: {
        // Tooltips guess at rich text: a name must never become markup.
        // The look's tip names the machine bounded already.
        const QString shown = nameColumn && look
            ? DisplayText::shown(look->toolTip, DisplayText::Use::Path)
            : DisplayText::shown(
                nameColumn ? record.name() : record.uuid(), DisplayText::Use::Name);
        // The wrapper makes the tooltip rich text every time, so the escapes are always decoded.
        // Without it, Qt could take the string as plain text and show the escape for an ampersand
        // literally.
        return QString(QStringLiteral("<qt>") + shown.toHtmlEscaped() + QStringLiteral("</qt>"));
    }
    case Qt::ForegroundRole:
        return isHidden(index.row()) || inaccessible ? QVariant(hiddenColor()) : QVariant();
    case Qt::AccessibleDescriptionRole: {
        // Puts into words what the icon and the grey text show only to the eye.
        QStringList parts;
        if (look)
            parts << look->accessibleDescription;
        if (isHidden(index.row()))
            parts << tr("Hidden from menu");
        return parts.isEmpty() ? QVariant() : QVariant(parts.join(QStringLiteral(", ")));
    }
    default:
        return QVariant();
    }
}

QVariant MachineTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // Row headers and other roles go to the base class, which numbers the rows from 1.
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0
        || section >= columnTotal)
        return QAbstractTableModel::headerData(section, orientation, role);
    return columnKeys[section] == SettingsKeys::RecordName ? tr("Name") : tr("UUID");
}

Qt::ItemFlags MachineTableModel::flags(const QModelIndex &index) const
{
    // Drops go between rows only. A row that took no drops would make the
    // view turn a drop onto it into one above or below; taking them, it is
    // asked, and refuses (see acceptableDrop).
    if (!index.isValid())
        return Qt::ItemIsDropEnabled;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled | Qt::ItemIsDropEnabled
        | Qt::ItemNeverHasChildren;
}

QStringList MachineTableModel::mimeTypes() const
{
    return { RowsPayload::mimeType() };
}

QMimeData *MachineTableModel::mimeData(const QModelIndexList &indexes) const
{
    // The view passes one index per selected cell, so a selected row comes once for each column;
    // the set folds these into one.
    QSet<int> rowSet;
    for (const QModelIndex &index : indexes) {
        if (index.isValid())
            rowSet.insert(index.row());
    }
    QList<int> rows(rowSet.cbegin(), rowSet.cend());
    // A QSet has no defined order, while rowsDropped promises ascending rows. The QMimeData made
    // next belongs to the caller.
    std::sort(rows.begin(), rows.end());
    auto *data = new QMimeData;
    data->setData(RowsPayload::mimeType(), RowsPayload::encode(rows));
    return data;
}

// A copy as far as the view knows: with a move, the view would remove the
// dragged rows after the model has already moved them.
Qt::DropActions MachineTableModel::supportedDragActions() const
{
    return Qt::CopyAction;
}

Qt::DropActions MachineTableModel::supportedDropActions() const
{
    return Qt::CopyAction;
}

std::optional<QList<int>> MachineTableModel::acceptableDrop(
    const QMimeData *data, Qt::DropAction action, int row, const QModelIndex &parent, int *p) const
{
    if (!data || action != Qt::CopyAction || !data->hasFormat(RowsPayload::mimeType()))
        return std::nullopt;
    const auto rows = RowsPayload::decode(data->data(RowsPayload::mimeType()), rowCount());
    if (!rows)
        return std::nullopt;
    // Qt reports a drop onto a row through a valid parent, and one between rows through row, with
    // -1 for the empty area. With 4 rows, row 2 gives p = 2 and row -1 gives p = 4. As *p is
    // written before the check, it counts only when rows are returned.
    MachineOrdering::DropPosition position = MachineOrdering::DropPosition::Above;
    if (parent.isValid()) {
        position = MachineOrdering::DropPosition::On;
        *p = parent.row();
    } else {
        *p = row < 0 ? rowCount() : std::min(row, rowCount());
    }
    if (!MachineOrdering::validateDrop(*rows, *p, position))
        return std::nullopt;
    return rows;
}

bool MachineTableModel::canDropMimeData(
    const QMimeData *data, Qt::DropAction action, int row, int, const QModelIndex &parent) const
{
    int p = 0;
    return acceptableDrop(data, action, row, parent, &p).has_value();
}

bool MachineTableModel::dropMimeData(
    const QMimeData *data, Qt::DropAction action, int row, int, const QModelIndex &parent)
{
    int p = 0;
    const auto rows = acceptableDrop(data, action, row, parent, &p);
    if (!rows)
        return false;
    // Nothing is moved here; the new order depends on what the receiver of the signal does.
    emit rowsDropped(*rows, p);
    return true;
}
