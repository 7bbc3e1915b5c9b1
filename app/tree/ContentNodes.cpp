/*
 * Builds the tree rows that stand for content folders and keeps them in step with the folders
 * through their signals. MakeContentFolderRow gives each folder two cells: a name cell, which adds
 * and removes child rows as the folder reports subfolders, and either an address badge or, for a
 * QelRDM content group that is not view-only, a fill-level cell that watches the group's whole
 * subtree. Reads of a folder's state take ContentMutex, while renames and drops are handed to
 * FolderChange and ContentCommands without it. Library rows show a root's plain name in bold with
 * a fixed icon, and the protected kind refuses drags and drops.
 */
#include "app/tree/ContentNodes.h"

#include "app/views/ContentCommands.h"
#include "app/views/ContentQueries.h"
#include "content/ContentFolder.h"
#include "content/ContentMutex.h"
#include "content/policies/PolicyBase.h"
#include "content/policies/PolicyFolder.h"
#include "content/ui/FolderChange.h"
#include "fixtures/tree/QelRDMContentGroup.h"
#include "library/mosavra/MosavraContentLibraryFolder.h"

#include <QColor>
#include <QFont>

#include <algorithm>

namespace {

// Badge colour of an address cell that is not a Mosavra collage, also stored by the folder model.
const QColor kBadgeLight(96, 96, 96);

// Roots whose folders carry no family after their names: there every folder is of the
// fixture's or the library's own family.
bool RootShowsFamilies(const QString& rootName)
{
    // Any other root's folders get their policy's family suffix after the name in Label.
    return rootName != QLatin1String("Stock Content") && rootName != QLatin1String("Devices")
        && rootName != QLatin1String("Mosavra Content");
}

} // namespace

// ---- ContentFolderNode ----

ContentFolderNode::ContentFolderNode(ContentFolder* folder) : key_(folder), folder_(folder)
{
    // Whether a drag actually starts and what it may drop is settled per call by MimeData and
    // CanDrop; these flags only let the view ask.
    setDragEnabled(true);
    setDropEnabled(true);
}

QMimeData* ContentFolderNode::MimeData()
{
    const ContentLocker lock(&ContentMutex);
    // A folder gone or view-only gives no drag data, so no drag starts from its row.
    if (!folder_ || folder_->IsViewOnly())
        return nullptr;
    return ContentCommands::RowDragData(folder_);
}

bool ContentFolderNode::CanDrop(const QMimeData* data, Qt::DropActions possible, Qt::DropAction proposed,
                                Qt::DropAction* chosen)
{
    return folder_ && ContentCommands::CanDrop(folder_, data, possible, proposed, chosen);
}

bool ContentFolderNode::Drop(QWidget* view, const QMimeData* data, Qt::DropAction action)
{
    return folder_ && ContentCommands::Drop(view, folder_, data, action);
}

// ---- ContentNameNode ----

ContentNameNode::ContentNameNode(ContentFolder* folder) : ContentFolderNode(folder)
{
    // Fixed when the row is made; only the library rows change it later, by turning editing off.
    setEditable(ContentCommands::CanRename(folder));
    // Connected before the children are read: a folder another thread adds in between
    // then still arrives (AddFolderNode passes over one whose row is there already).
    connect(folder, &ContentBase::NameChanged, this, &ContentNameNode::NameChanged);
    connect(folder, &ContentFolder::FolderAdded, this, &ContentNameNode::AddFolderNode);
    connect(folder, &ContentFolder::FolderRemoved, this, &ContentNameNode::RemoveFolderNode);
    // Sets the first text; the children are read after the connections so none is missed.
    NameChanged();
    for (ContentFolder* child : content_queries::ChildFolders(folder))
        AddFolderNode(folder, child);
}

QString ContentNameNode::Label() const
{
    const ContentLocker lock(&ContentMutex);
    ContentFolder* folder = Folder();
    if (!folder)
        return text();
    const QString name = folder->GetName();
    const ContentFolder* root = folder->GetRoot();
    const auto* policyFolder = qobject_cast<const ContentPolicyFolder*>(folder);
    // A folder that is not a policy folder, has no root, or lies under one of the three roots
    // named above shows its bare name.
    if (!root || !policyFolder || !RootShowsFamilies(root->GetName()))
        return name;
    const PolicyBase* policy = policyFolder->Policy();
    // A folder without a policy still gets the trailing blank, with an empty suffix.
    return name + QLatin1Char(' ') + QString::fromLatin1(policy ? policy->FamilySuffix() : "");
}

void ContentNameNode::NameChanged()
{
    setText(Label());
}

QIcon ContentNameNode::RowIcon() const
{
    // A folder's icon shows whether it is write-protected, and a fixture's stock and
    // Mosavra content is so except while its update runs: the icon is asked again
    // whenever that has changed, never kept from when the row was made.
    const ContentLocker lock(&ContentMutex);
    ContentFolder* folder = Folder();
    if (!folder)
        return icon_;
    const bool locked = folder->IsChildrenReadOnly();
    // The icon is fetched again only when the write-protection has flipped since the last fetch,
    // or on the first call; otherwise the cached one is returned.
    if (icon_.isNull() || locked != iconLocked_) {
        icon_ = folder->Icon();
        iconLocked_ = locked;
    }
    return icon_;
}

QVariant ContentNameNode::data(int role) const
{
    if (role == Qt::DecorationRole)
        return RowIcon();
    if (role == Qt::EditRole) {
        const ContentLocker lock(&ContentMutex);
        if (Folder())
            return Folder()->GetName();
    }
    // Every other role, and EditRole once the folder is gone, falls back to the stored item data.
    return ContentFolderNode::data(role);
}

void ContentNameNode::setData(const QVariant& value, int role)
{
    if (role != Qt::EditRole) {
        ContentFolderNode::setData(value, role);
        return;
    }
    // Folder, parent and address are read together under the lock; a root has no parent, so it
    // cannot be renamed from here.
    ContentFolder* folder = nullptr;
    ContentFolder* parent = nullptr;
    int address = 0;
    {
        const ContentLocker lock(&ContentMutex);
        folder = Folder();
        parent = folder ? folder->GetParent() : nullptr;
        if (!parent)
            return;
        address = folder->GetAddress();
    }
    // Without the lock: a folder may work on disk or queue commands.
    const QString name = value.toString();
    // The address is passed back unchanged, so only the name is modified; the row's text follows
    // through NameChanged once the folder reports it.
    FolderChange::RunOrWarn(
        nullptr, parent, [&](IFeedback* feedback) { return parent->ModifyChild(folder, name, address, feedback); },
        QStringLiteral("Rename Failed"), QStringLiteral("The content could not be renamed"));
}

void ContentNameNode::AddFolderNode(const ContentFolder* parent, ContentFolder* added)
{
    ContentFolder* folder = Folder();
    // Signals from folders other than this row's own are ignored.
    if (!folder || parent != folder)
        return;
    AddFolderRow(this, folder, added);
}

void ContentNameNode::RemoveFolderNode(const ContentFolder* parent, const ContentFolder* removed)
{
    // Also drops rows whose folder has died, through RemoveFolderRows.
    if (IsFor(parent))
        RemoveFolderRows(this, removed);
}

// ---- ContentAddressNode ----

ContentAddressNode::ContentAddressNode(ContentFolder* folder) : ContentFolderNode(folder)
{
    // The badge colours stored under UserRole and UserRole + 1, and the white text, are read by
    // whatever paints the cell.
    setData(int(Qt::AlignRight), Qt::TextAlignmentRole);
    // A Mosavra collage's number is the fixtures' Mosavra address: red, as elsewhere.
    const bool collage = qobject_cast<MosavraContentLibraryFolder*>(folder) != nullptr;
    setData(collage ? QColor(255, 0, 0) : kBadgeLight, Qt::UserRole);
    setData(collage ? QColor(Qt::darkRed) : QColor(Qt::black), Qt::UserRole + 1);
    setData(QColor(Qt::white), Qt::ForegroundRole);
    AddressChanged();
    connect(folder, &ContentBase::AddressChanged, this, &ContentAddressNode::AddressChanged);
}

void ContentAddressNode::AddressChanged()
{
    int address = 0;
    {
        const ContentLocker lock(&ContentMutex);
        address = Folder() ? Folder()->GetAddress() : 0;
    }
    // An address of 0 shows an empty cell rather than "0".
    setText(address != 0 ? QString::number(address) : QString());
}

// ---- ContentCapacityNode ----

ContentCapacityNode::ContentCapacityNode(ContentFolder* folder, int capacity)
    : ContentFolderNode(folder), capacity_(capacity)
{
    setData(QColor(Qt::black), Qt::ForegroundRole);
    // Passing the group itself makes the first call watch the subtree and show the first fill
    // level, as a later folder signal does.
    AddFolder(nullptr, folder);
}

void ContentCapacityNode::AddFolder(const ContentFolder*, ContentFolder*)
{
    Rewatch();
    Update();
}

void ContentCapacityNode::RemoveFolder(const ContentFolder*, const ContentFolder*)
{
    Rewatch();
    Update();
}

void ContentCapacityNode::Rewatch()
{
    // The whole subtree is walked again rather than the one folder named by the signal:
    // a queued signal may name a folder that has died since.
    std::map<const ContentFolder*, QPointer<ContentFolder>> now;
    const ContentLocker lock(&ContentMutex);
    if (ContentFolder* group = Folder()) {
        for (ContentFolder* folder : content_queries::FolderTree(group))
            now.emplace(folder, folder);
    }
    // Folders that left the subtree stop updating this cell; a dead one needs no disconnect.
    for (const auto& [key, folder] : watched_) {
        if (folder && !now.count(key))
            disconnect(folder, nullptr, this, nullptr);
    }
    for (const auto& [key, folder] : now) {
        // A folder already watched and alive keeps its connections, so no signal is connected
        // twice; one whose pointer died is connected afresh.
        if (watched_.count(key) && watched_[key])
            continue;
        connect(folder, &ContentFolder::ContentAdded, this, &ContentCapacityNode::Update);
        connect(folder, &ContentFolder::ContentRemoved, this, &ContentCapacityNode::Update);
        connect(folder, &ContentFolder::FolderAdded, this, &ContentCapacityNode::AddFolder);
        connect(folder, &ContentFolder::FolderRemoved, this, &ContentCapacityNode::RemoveFolder);
    }
    // The new map replaces the old one whole, so entries that left, and any added by the lookups
    // above, are dropped.
    watched_ = std::move(now);
}

void ContentCapacityNode::Update()
{
    int count = 0;
    {
        const ContentLocker lock(&ContentMutex);
        count = Folder() ? content_queries::CountContents(Folder()) : 0;
    }
    // The product is taken in 64 bits so a large count cannot overflow; a capacity of 0 reads as
    // 0%.
    const int percent = capacity_ != 0 ? int(qint64(count) * 100 / capacity_) : 0;
    const int p = std::clamp(percent, 0, 100);
    // Green up to half full, then towards red at full.
    const int hue = p <= 50 ? 120 : (50 - p) * 120 / 50 + 120;
    const QColor colour = QColor::fromHsv(hue, 255, 255, 255);
    setData(colour.lighter(150), Qt::UserRole);
    setData(colour.darker(150), Qt::UserRole + 1);
    // The text shows the unclamped percent, so an over-full group reads above 100% while its
    // colour stays red.
    setText(QStringLiteral("%1%").arg(percent));
}

// ---- the library rows ----

ContentLibraryNode::ContentLibraryNode(ContentFolder* root)
    : ContentNameNode(root), databaseIcon_(QStringLiteral(":/Resources/content-database-16.png"))
{
    QFont bold = font();
    bold.setBold(true);
    setFont(bold);
    // A library root is neither renamed nor dragged, though the name cell's constructor may have
    // made it editable.
    setEditable(false);
    setDragEnabled(false);
    // Set again here: during the base constructor, ContentNameNode's own Label and its family
    // suffix were the ones called, not this class's plain name.
    NameChanged();
}

QString ContentLibraryNode::Label() const
{
    return Folder() ? Folder()->GetName() : text();
}

QIcon ContentLibraryNode::RowIcon() const
{
    return databaseIcon_;
}

ProtectedLibraryNode::ProtectedLibraryNode(ContentFolder* root) : ContentLibraryNode(root)
{
    // Together with the three overrides below, neither drags nor drops reach a protected library.
    setDropEnabled(false);
}

QMimeData* ProtectedLibraryNode::MimeData()
{
    return nullptr;
}

bool ProtectedLibraryNode::CanDrop(const QMimeData*, Qt::DropActions, Qt::DropAction, Qt::DropAction*)
{
    return false;
}

bool ProtectedLibraryNode::Drop(QWidget*, const QMimeData*, Qt::DropAction)
{
    return false;
}

// ---- rows ----

void MakeContentFolderRow(QList<QStandardItem*>& cells, ContentFolder* folder)
{
    cells.append(new ContentNameNode(folder));
    auto* group = qobject_cast<QelRDMContentGroup*>(folder);
    int capacity = 0;
    // Only a QelRDM content group can get a capacity cell; any other folder keeps viewOnly true
    // and gets an address badge.
    bool viewOnly = true;
    if (group) {
        const ContentLocker lock(&ContentMutex);
        capacity = group->Capacity();
        viewOnly = group->IsViewOnly();
    }
    // A view-only group shows its address like any other folder.
    if (viewOnly)
        cells.append(new ContentAddressNode(folder));
    else
        cells.append(new ContentCapacityNode(folder, capacity));
}

void AddFolderRow(QStandardItem* cell, ContentFolder* folder, ContentFolder* added)
{
    // A queued signal may name a folder that has left again, or one whose row was made
    // already.
    if (!content_queries::HoldsChild(folder, added))
        return;
    // Duplicates are found by scanning the first cell of each existing child row.
    for (int row = 0; row < cell->rowCount(); ++row) {
        const ContentFolderNode* existing = ContentFolderNode::From(cell->child(row, 0));
        if (existing && existing->IsFor(added))
            return;
    }
    QList<QStandardItem*> cells;
    MakeContentFolderRow(cells, added);
    // New rows go at the end; the tree does not sort them here.
    cell->insertRow(cell->rowCount(), cells);
}

void RemoveFolderRows(QStandardItem* cell, const ContentFolder* removed)
{
    for (int row = 0; row < cell->rowCount();) {
        const ContentFolderNode* existing = ContentFolderNode::From(cell->child(row, 0));
        // The row is not advanced after a removal, since the next row has moved into its place.
        if (existing && (existing->IsFor(removed) || !existing->Folder()))
            cell->removeRow(row);
        else
            ++row;
    }
}
