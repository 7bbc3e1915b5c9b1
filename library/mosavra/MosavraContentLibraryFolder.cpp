/*
 * A collage folder that hands listing, loading, key reading and config lines to its item list,
 * items_, and adds the collage rules on top: one shared address, and item names derived from the
 * collage's name. The constructor scans the items, applies config.xml and then settles one address
 * for all items. SetName works through Change, which renames every item file in the already
 * renamed directory before the collage takes its new name. Changes to single items are refused;
 * adding and removing go through items_, which calls PrepareItem as a friend.
 */
#include "library/mosavra/MosavraContentLibraryFolder.h"

#include "library/common/NodeConfig.h"

#include <QMap>

namespace {

// The Mosavra number an item's name carries: that of a family image, 0 for anything else.
quint16 IdOf(const Content* item)
{
    // Any other item gets 0, so ItemName gives it "<collage>_0".
    const bool image = qobject_cast<const BrevantImage*>(item) || qobject_cast<const CindralImage*>(item);
    return image ? item->GetMosavraID() : 0;
}

} // namespace

MosavraContentLibraryFolder::MosavraContentLibraryFolder(PolicyBase* policy, ContentFolder* parent,
                                                         const QString& name, const QString& entry)
    : MosavraContentLibraryLocalFolder(policy, parent), items_(*this)
{
    // Scan, config and address settling happen under one lock, so other threads never see a
    // half-configured collage.
    ContentLocker lock(&ContentMutex);
    MosavraContentLibraryLocalFolder::SetName(name);
    SetEntryName(entry);
    // The scan must come first, because LoadConfig matches the config entries against the listed
    // items.
    items_.Scan();
    LoadConfig();
    // Its package's file gives a collage its address, and its items carry the same. Until
    // that file says otherwise (it may have none of the collage, or be lost), the collage
    // stands at the address its items carry, which is what that file would have said.
    // Items that disagree (a file edited by hand) join the address most of them carry (the
    // lowest of a tie) now, as they would at the next start from the file the package
    // writes then.
    const QList<Content*> items = items_.Contents();
    // A collage without items keeps the address that LoadConfig gave it.
    if (items.isEmpty())
        return;
    QMap<int, int> carriedBy;
    for (const Content* item : items)
        ++carriedBy[item->GetAddress()];
    // For example, with addresses {3: 2 items, 5: 2 items, 9: 1 item}, the search starts at 3.
    // Since 5's count is not greater, 3 stays.
    int carried = carriedBy.firstKey();
    for (auto it = carriedBy.cbegin(); it != carriedBy.cend(); ++it) {
        if (it.value() > carriedBy.value(carried))
            carried = it.key();
    }
    // When every item already agrees, only the collage's own address is set, with no restamp and
    // no file write. Otherwise this class's SetAddress restamps the items and saves the file.
    if (carriedBy.size() == 1)
        MosavraContentLibraryLocalFolder::SetAddress(carried);
    else
        MosavraContentLibraryFolder::SetAddress(carried);
}

MosavraContentLibraryFolder::~MosavraContentLibraryFolder() = default;

QString MosavraContentLibraryFolder::ItemName(const QString& collage, quint16 id)
{
    const QString number = QString::number(id);
    // The cut leaves room for '_' and the digits. For example, with id 42 the collage name is cut
    // to kMaxNameLength - 3 characters, followed by "_42".
    return ContentBase::CutName(collage, ContentBase::kMaxNameLength - 1 - int(number.size())) + QLatin1Char('_') + number;
}

int MosavraContentLibraryFolder::ChildCount() const
{
    return items_.Count();
}

ContentBase* MosavraContentLibraryFolder::Child(int index)
{
    return items_.At(index);
}

const ContentBase* MosavraContentLibraryFolder::Child(int index) const
{
    return items_.At(index);
}

void MosavraContentLibraryFolder::Reload(bool)
{
    // The deep flag is ignored; a reload here only reorders the items already listed.
    items_.SortByAddress();
}

bool MosavraContentLibraryFolder::IsReadOnly()
{
    return false;
}

bool MosavraContentLibraryFolder::IsChildrenReadOnly()
{
    // Items cannot be changed one by one here; the package subclass overrides this.
    return true;
}

bool MosavraContentLibraryFolder::IsViewOnly()
{
    ContentLocker lock(&ContentMutex);
    ContentFolder* parent = GetParent();
    // A collage with no parent is never view-only.
    return parent && parent->IsViewOnly();
}

bool MosavraContentLibraryFolder::SetName(const QString& name)
{
    ContentLocker lock(&ContentMutex);
    const auto* parent = dynamic_cast<const MosavraContentLibraryLocalFolder*>(GetParent());
    // The new directory path uses the kept form of the name, which is the same form Change uses
    // for the item names. A parent that is not a local folder gives an empty path.
    const QString dirPath = parent ? LibraryNode::ChildPath(parent->DirPath(), LibraryNames::Kept(name)) : QString();
    // The current address is kept. The outcome only goes to NodeConfig::Warn, and SetName returns
    // true either way.
    NodeConfig::Warn(Change(name, GetAddress(), dirPath));
    return true;
}

ArchiveResult MosavraContentLibraryFolder::Change(const QString& name, int address, const QString& dirPath)
{
    ContentLocker lock(&ContentMutex);
    if (items_.Count() > 0) {
        // An unread collage cannot rename its items, because its list of item files is not known
        // yet.
        if (GetReadState() == ReadState::Unread)
            return ArchiveResult::Failure(LibraryNode::UnreadText(this, ReadProblem()));
        // The directory already carries the new name; a missing one is not made here, since
        // the items' files could not be in it.
        FileLayer::Dir dir;
        if (!LibraryNode::FindDir(dirPath, this, dir, nullptr))
            return ArchiveResult::Failure(LibraryNode::MissingDirText(this));
        const QString collage = LibraryNames::Kept(name);
        // Every item's file is renamed and its address set. On failure this returns before the
        // collage's own name and address change.
        const ArchiveResult changed = items_.ChangeAll(
            dir, [&collage](const Content* item) { return ItemName(collage, IdOf(item)); }, address);
        if (!changed)
            return changed;
    }
    // The base setters are used here, not this class's SetAddress, because ChangeAll has already
    // readdressed the items.
    MosavraContentLibraryLocalFolder::SetName(name);
    MosavraContentLibraryLocalFolder::SetAddress(address);
    return ArchiveResult::Success();
}

bool MosavraContentLibraryFolder::SetAddress(int address)
{
    ContentLocker lock(&ContentMutex);
    // The collage's own address is always set. The file is written only when at least one item
    // carried a different address, so repeating the same address writes nothing.
    MosavraContentLibraryLocalFolder::SetAddress(address);
    bool changed = false;
    for (Content* item : items_.Contents()) {
        if (item->GetAddress() != address) {
            item->SetAddress(address);
            changed = true;
        }
    }
    if (changed)
        NodeConfig::Warn(SaveConfig());
    return true;
}

bool MosavraContentLibraryFolder::CreateFolder(const QString&, int, int, IFeedback* feedback)
{
    return LibraryNode::Refuse(feedback, QStringLiteral("%1 can't hold folders").arg(GetName()));
}

bool MosavraContentLibraryFolder::AddChild(QList<ContentBase*> children, IFeedback* feedback)
{
    // Through its friendship, items_ calls PrepareItem on each added item.
    return items_.Add(children, feedback);
}

bool MosavraContentLibraryFolder::ModifyChild(ContentBase*, const QString&, int, IFeedback* feedback)
{
    return LibraryNode::Refuse(feedback, QString::fromLatin1(kNotModifiableText));
}

bool MosavraContentLibraryFolder::MoveHere(ContentBase*, IFeedback* feedback)
{
    return LibraryNode::Refuse(feedback, QString::fromLatin1(kNotModifiableText));
}

bool MosavraContentLibraryFolder::RemoveChild(ContentBase* child, IFeedback* feedback)
{
    return items_.Remove(child, feedback);
}

ArchiveResult MosavraContentLibraryFolder::RemoveContents(TreeRemoval& removal)
{
    return items_.RemoveAll(removal);
}

bool MosavraContentLibraryFolder::LoadConfig()
{
    return NodeConfig::Load(this);
}

QString MosavraContentLibraryFolder::FileOf(const ContentBase* item) const
{
    return items_.FileOf(item);
}

ArchiveResult MosavraContentLibraryFolder::SaveConfig()
{
    return NodeConfig::Save(this);
}

QString MosavraContentLibraryFolder::SourceOf(const ContentBase* child) const
{
    return items_.FileOf(child);
}

void MosavraContentLibraryFolder::PrepareItem(Content* item)
{
    // New items take the collage's current address before their file exists.
    item->SetAddress(GetAddress());
}

MosavraContentLibraryPackageFolder::MosavraContentLibraryPackageFolder(PolicyBase* policy, ContentFolder* parent,
                                                                       const QString& name, const QString& entry)
    : MosavraContentLibraryFolder(policy, parent, name, entry)
{
}

bool MosavraContentLibraryPackageFolder::IsChildrenReadOnly()
{
    // Inside an archive being written, a copy may add items to the collage.
    return false;
}

bool MosavraContentLibraryFolder::LoadChild(Content* child, IFeedback* feedback)
{
    return items_.LoadChild(child, feedback);
}

bool MosavraContentLibraryFolder::LoadsChildrenAtOnce() const
{
    return true;
}

std::unique_ptr<Content> MosavraContentLibraryFolder::CopyChildData(Content* child, QString* problem, ContentLocker& held)
{
    // The caller's held lock is passed on, so items_ can manage it while it reads the data.
    return items_.CopyWithData(child, problem, held);
}

QStringList MosavraContentLibraryFolder::LoadContent()
{
    return items_.LoadAll();
}

void MosavraContentLibraryFolder::ReadChildKeys(const std::atomic<bool>* stop)
{
    items_.ReadKeys(stop);
}

void MosavraContentLibraryFolder::ReadChildKey(Content* child)
{
    items_.ReadKey(child);
}

void MosavraContentLibraryFolder::GatherUnreadKeys(QList<LibraryKeys::Request>& requests)
{
    items_.GatherUnreadKeys(requests);
}

void MosavraContentLibraryFolder::TakeKeys(const QList<LibraryKeys::Request>& requests)
{
    items_.TakeKeys(requests);
}

QList<ContentBase*> MosavraContentLibraryFolder::ConfigTargets()
{
    return items_.ConfigTargets();
}

void MosavraContentLibraryFolder::KeepEntries(const QList<LibraryConfig::Entry>& unmatched,
                     const std::function<bool(const ContentBase*)>& configured)
{
    // The config lines that items_ keeps for unlisted files are handed to KeepForeign.
    KeepForeign(items_.KeepLines(unmatched, configured));
}

QList<LibraryConfig::Entry> MosavraContentLibraryFolder::KeptEntries() const
{
    return items_.KeptLines();
}

bool MosavraContentLibraryFolder::Relist(const ContentBase* keep, const QString& arriving)
{
    return items_.Rescan(keep, arriving);
}

void MosavraContentLibraryFolder::Reconfigure()
{
    // The values configured earlier are forgotten first, so an entry the new file drops does not
    // keep its old value.
    ContentLocker lock(&ContentMutex);
    ForgetConfiguredValues();
    LoadConfig();
}
