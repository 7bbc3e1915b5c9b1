/*
 * Presents the direct children of one content folder as a two-column table of name and address.
 * rows_ holds the children in sort order and rowOf_ maps each child's key back to its row;
 * inserts, removals and resorts keep the two in step, since RowOf, ChangeChild and sort rely on
 * the map. SetFolder connects to the folder's add, remove and destroyed signals and to each
 * child's name and address signals, so rows arrive, leave and repaint as the folder changes. Edits
 * and drops go to FolderChange and ContentCommands without ContentMutex held; the reads of
 * children in data, flags, mimeData and while listing them take it.
 */
#include "app/views/ContentFolderModel.h"

#include "app/views/ContentCommands.h"
#include "app/views/ContentQueries.h"
#include "content/ContentFolder.h"
#include "content/ContentMutex.h"
#include "content/ui/FolderChange.h"

#include <QApplication>
#include <QColor>

#include <algorithm>

namespace {

// Badge colour of the address column, handed out under UserRole.
const QColor kBadgeLight(96, 96, 96);

} // namespace

ContentFolderModel::ContentFolderModel(QObject* parent) : QAbstractTableModel(parent) {}

ContentBase* ContentFolderModel::ChildAt(int row) const
{
    // An out-of-range row, or a child whose pointer has died, gives null.
    return row >= 0 && row < rows_.size() ? rows_[row].child.data() : nullptr;
}

int ContentFolderModel::RowOf(const ContentBase* child) const
{
    const auto found = rowOf_.find(child);
    // -1 stands for a child that has no row.
    return found == rowOf_.end() ? -1 : found->second;
}

bool ContentFolderModel::LessThan(const ContentBase* a, const ContentBase* b) const
{
    const bool descending = sortOrder_ == Qt::DescendingOrder;
    if (sortColumn_ == AddressColumn) {
        const int first = a ? a->GetAddress() : 0;
        const int second = b ? b->GetAddress() : 0;
        // Children without an address stay last in both orders.
        if (first == 0)
            return false;
        if (second == 0)
            return true;
        return descending ? second < first : first < second;
    }
    const QString first = a ? a->GetName() : QString();
    const QString second = b ? b->GetName() : QString();
    // Names compare by the user's locale; missing children compare as empty names.
    const int order = QString::localeAwareCompare(first, second);
    return descending ? order > 0 : order < 0;
}

void ContentFolderModel::RebuildRowIndex(int from)
{
    // Only rows from `from` onward are rewritten, which is enough after an insert or removal at
    // that row, since earlier rows keep their places.
    for (int row = from; row < rows_.size(); ++row)
        rowOf_[rows_[row].key] = row;
}

void ContentFolderModel::Resort()
{
    // Stable, so children that compare equal keep their previous order.
    std::stable_sort(rows_.begin(), rows_.end(),
                     [this](const Row& a, const Row& b) { return LessThan(a.child, b.child); });
    // The map is cleared before being rebuilt so no key is left pointing at a stale row.
    rowOf_.clear();
    RebuildRowIndex(0);
}

void ContentFolderModel::Follow(ContentBase* child)
{
    connect(child, &ContentBase::NameChanged, this, &ContentFolderModel::ChangeChild);
    connect(child, &ContentBase::AddressChanged, this, &ContentFolderModel::ChangeChild);
}

void ContentFolderModel::Unfollow(const Row& row)
{
    if (row.child)
        disconnect(row.child, nullptr, this, nullptr);
}

void ContentFolderModel::SetFolder(ContentFolder* folder)
{
    // Setting the same folder again keeps the table as it is, with no reset.
    if (folder == folder_.data())
        return;
    beginResetModel();
    if (folder_)
        disconnect(folder_, nullptr, this, nullptr);
    // Every old child's signals are dropped before the rows are cleared, so none of them can still
    // reach this model.
    for (const Row& row : std::as_const(rows_))
        Unfollow(row);
    rows_.clear();
    rowOf_.clear();
    folder_ = folder;
    if (folder) {
        connect(folder, &ContentFolder::ContentAdded, this, &ContentFolderModel::AddContent);
        connect(folder, &ContentFolder::ContentRemoved, this, &ContentFolderModel::RemoveContent);
        connect(folder, &ContentFolder::FolderAdded, this, &ContentFolderModel::AddFolder);
        connect(folder, &ContentFolder::FolderRemoved, this, &ContentFolderModel::RemoveFolder);
        // When the folder dies, ForgetFolder empties the table without touching its children.
        connect(folder, &QObject::destroyed, this, &ContentFolderModel::ForgetFolder);
        // The lock covers the walk of the children, so the list cannot change while it is being
        // read.
        const ContentLocker lock(&ContentMutex);
        for (int i = 0; i < folder->ChildCount(); ++i) {
            ContentBase* child = folder->Child(i);
            Follow(child);
            rows_.append(Row{child, child});
        }
        Resort();
    }
    endResetModel();
}

void ContentFolderModel::ForgetFolder()
{
    // The folder is being destroyed: its children may be gone already, so nothing of them
    // is touched.
    beginResetModel();
    rows_.clear();
    rowOf_.clear();
    folder_ = nullptr;
    endResetModel();
}

int ContentFolderModel::rowCount(const QModelIndex& parent) const
{
    // The table is flat: a valid parent has no children, and without a folder there are no rows.
    return parent.isValid() || !folder_ ? 0 : int(rows_.size());
}

int ContentFolderModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant ContentFolderModel::data(const QModelIndex& index, int role) const
{
    if (!folder_ || !index.isValid() || index.parent().isValid())
        return QVariant();
    const ContentLocker lock(&ContentMutex);
    ContentBase* child = ChildAt(index.row());
    if (!child)
        return QVariant();
    if (index.column() == NameColumn) {
        switch (role) {
        case Qt::DisplayRole:
        case Qt::EditRole:
            return child->GetName();
        case Qt::DecorationRole:
            return child->Icon();
        case Qt::UserRole:
            return QVariant::fromValue(child);
        default:
            return QVariant();
        }
    }
    if (index.column() == AddressColumn) {
        switch (role) {
        case Qt::DisplayRole:
        case Qt::EditRole: {
            const int address = child->GetAddress();
            // An address of 0 shows an empty cell rather than "0".
            return address != 0 ? QVariant(address) : QVariant();
        }
        case Qt::TextAlignmentRole:
            return int(Qt::AlignRight | Qt::AlignVCenter);
        case Qt::ForegroundRole:
            return QColor(Qt::white);
        case Qt::UserRole:
            return kBadgeLight;
        case Qt::UserRole + 1:
            return QColor(Qt::black);
        default:
            return QVariant();
        }
    }
    return QVariant();
}

bool ContentFolderModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    // Only editing of a top-level cell is handled here.
    if (!folder_ || role != Qt::EditRole || !index.isValid())
        return false;
    if (index.column() != NameColumn && index.column() != AddressColumn)
        return false;
    const bool renaming = index.column() == NameColumn;
    ContentFolder* folder = folder_;
    ContentBase* child = nullptr;
    QString name;
    int address = 0;
    {
        const ContentLocker lock(&ContentMutex);
        child = ChildAt(index.row());
        if (!child)
            return false;
        // The column not being edited keeps the child's current value, so ModifyChild always
        // receives both name and address.
        name = renaming ? value.toString() : child->GetName();
        // A non-numeric entry becomes 0 through toInt.
        address = renaming ? child->GetAddress() : value.toInt();
        // An editor closed on what it opened with asks nothing of the folder.
        if (name == child->GetName() && address == child->GetAddress())
            return true;
    }
    // Without the lock: a folder may work on disk or queue commands. A refusal is told with
    // the folder's reasons, as the Rename and Edit DMX menus tell it; the row changes
    // through the child's signals once the folder has made the change.
    return FolderChange::RunOrWarn(
        nullptr, folder, [&](IFeedback* feedback) { return folder->ModifyChild(child, name, address, feedback); },
        renaming ? tr("Rename Failed") : tr("Edit DMX Failed"),
        renaming ? tr("The item could not be renamed") : tr("The item address could not be changed"));
}

QVariant ContentFolderModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal)
        return QVariant();
    if (section == NameColumn) {
        if (role == Qt::DisplayRole)
            return QStringLiteral("Name");
        if (role == Qt::TextAlignmentRole)
            return int(Qt::AlignLeft | Qt::AlignVCenter);
    }
    if (section == AddressColumn) {
        if (role == Qt::DisplayRole)
            return QStringLiteral("Address");
        if (role == Qt::TextAlignmentRole)
            return int(Qt::AlignRight | Qt::AlignVCenter);
    }
    return QVariant();
}

Qt::ItemFlags ContentFolderModel::flags(const QModelIndex& index) const
{
    if (!folder_)
        return Qt::NoItemFlags;
    // The table's root stands for the shown folder, for drops into empty space; it is
    // never selected or edited.
    if (!index.isValid())
        return Qt::ItemIsDropEnabled;
    const ContentLocker lock(&ContentMutex);
    ContentBase* target = ChildAt(index.row());
    if (!target)
        return Qt::NoItemFlags;
    // Every live child is selectable; renaming, dragging and dropping onto it depend on what it
    // is.
    Qt::ItemFlags result = Qt::ItemIsSelectable | Qt::ItemIsEnabled;
    if (ContentCommands::CanRename(target))
        result |= Qt::ItemIsEditable;
    if (ContentCommands::CanDrag(target))
        result |= Qt::ItemIsDragEnabled;
    // Only child folders take drops; plain content does not.
    if (qobject_cast<ContentFolder*>(target))
        result |= Qt::ItemIsDropEnabled;
    return result;
}

QMimeData* ContentFolderModel::mimeData(const QModelIndexList& indexes) const
{
    const ContentLocker lock(&ContentMutex);
    QList<ContentBase*> items;
    for (const QModelIndex& index : indexes) {
        // Each row is taken once: other columns of the same row are skipped.
        if (index.column() != NameColumn)
            continue;
        if (ContentBase* child = ChildAt(index.row()))
            items.append(child);
    }
    return ContentCommands::ItemViewDragData(items);
}

bool ContentFolderModel::dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                                      const QModelIndex& parent)
{
    // The drop is given the active window as its parent view, used for any messages.
    return Drop(QApplication::activeWindow(), data, action, row, column, parent);
}

Qt::DropActions ContentFolderModel::supportedDropActions() const
{
    return Qt::CopyAction | Qt::MoveAction;
}

ContentFolder* ContentFolderModel::DropTarget(int row) const
{
    // Row -1 means a drop onto empty space, which goes into the shown folder.
    if (row == -1)
        return folder_;
    const ContentLocker lock(&ContentMutex);
    // A drop on a row that is not a folder gives null, and the drop is refused.
    return qobject_cast<ContentFolder*>(ChildAt(row));
}

bool ContentFolderModel::CanDrop(const QMimeData* data, Qt::DropActions possible, Qt::DropAction proposed,
                                 Qt::DropAction* chosen, int row, int, const QModelIndex&)
{
    ContentFolder* target = DropTarget(row);
    return target && ContentCommands::CanDrop(target, data, possible, proposed, chosen);
}

bool ContentFolderModel::Drop(QWidget* view, const QMimeData* data, Qt::DropAction action, int row, int,
                              const QModelIndex&)
{
    ContentFolder* target = DropTarget(row);
    return target && ContentCommands::Drop(view, target, data, action);
}

void ContentFolderModel::sort(int column, Qt::SortOrder order)
{
    // Asking for the current order again emits nothing.
    if (column == sortColumn_ && order == sortOrder_)
        return;
    emit layoutAboutToBeChanged();
    // Persistent indexes are remembered by child key before resorting, then mapped back to the
    // child's new row, so selections stay on the same children.
    const QModelIndexList before = persistentIndexList();
    QList<const ContentBase*> keys;
    for (const QModelIndex& index : before)
        keys.append(index.row() < rows_.size() ? rows_[index.row()].key : nullptr);
    sortColumn_ = column;
    sortOrder_ = order;
    {
        const ContentLocker lock(&ContentMutex);
        Resort();
    }
    QModelIndexList after;
    for (int i = 0; i < before.size(); ++i) {
        const int row = RowOf(keys[i]);
        after.append(row < 0 ? QModelIndex() : index(row, before[i].column()));
    }
    // This must come before layoutChanged, so views see the new rows when they relayout.
    changePersistentIndexList(before, after);
    emit layoutChanged();
}

void ContentFolderModel::AddChild(const ContentFolder* parent, ContentBase* child)
{
    // A queued signal may name a child that has left the folder again, or one the table
    // already took when the folder was set.
    if (!folder_ || parent != folder_ || !child || rowOf_.count(child))
        return;
    // The lock is taken only after the cheap checks, and covers the membership test, the place
    // search and the insert.
    const ContentLocker lock(&ContentMutex);
    if (!content_queries::HoldsChild(folder_, child))
        return;
    // Before the first row that sorts after it, so an equal row keeps its place ahead.
    int at = 0;
    while (at < rows_.size() && !LessThan(child, rows_[at].child))
        ++at;
    // For example, names "B" and "D" with "C" arriving give at = 1: "B" does not sort after "C",
    // so the scan moves on, and stops at "D".
    beginInsertRows(QModelIndex(), at, at);
    rows_.insert(at, Row{child, child});
    // Rows from the insert onward shift down by one and are indexed again.
    RebuildRowIndex(at);
    endInsertRows();
    Follow(child);
}

void ContentFolderModel::RemoveChild(const ContentFolder* parent, const ContentBase* child)
{
    if (!folder_ || parent != folder_)
        return;
    const int row = RowOf(child);
    if (row < 0)
        return;
    beginRemoveRows(QModelIndex(), row, row);
    const Row removed = rows_.takeAt(row);
    // The key is erased first; the rows after it are then renumbered up by one.
    rowOf_.erase(child);
    RebuildRowIndex(row);
    endRemoveRows();
    // Signals are dropped only after the row is gone, so nothing can name it in between.
    Unfollow(removed);
}

void ContentFolderModel::AddContent(const ContentFolder* parent, Content* content)
{
    AddChild(parent, content);
}

void ContentFolderModel::RemoveContent(const ContentFolder* parent, const Content* content)
{
    RemoveChild(parent, content);
}

void ContentFolderModel::AddFolder(const ContentFolder* parent, ContentFolder* folder)
{
    AddChild(parent, folder);
}

void ContentFolderModel::RemoveFolder(const ContentFolder* parent, const ContentFolder* folder)
{
    RemoveChild(parent, folder);
}

void ContentFolderModel::ChangeChild(const ContentBase* child)
{
    const int row = RowOf(child);
    if (!folder_ || row < 0)
        return;
    // Both columns are repainted, since a name or address change may touch either; the row's place
    // in the sort is left as it is.
    emit dataChanged(index(row, NameColumn), index(row, AddressColumn));
}
