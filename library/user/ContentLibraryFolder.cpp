/*
 * Keeps a library folder's items in a LibraryItemList that calls back into the folder. The list is
 * a friend, and PrepareItem does nothing here. The constructor sets the name and the entry, then
 * scans, then reads config.xml. Each single-item change takes ContentMutex, asks Refuses, and only
 * then hands off to items_. Read-only and view-only state come from the parent, so a folder of a
 * read-only package refuses changes on its own.
 */
#include "library/user/ContentLibraryFolder.h"

#include "library/common/NodeConfig.h"

ContentLibraryFolder::ContentLibraryFolder(PolicyBase* policy, ContentFolder* parent, const QString& name,
                                           const QString& entry)
    : ContentLibraryLocalFolder(policy, parent), items_(*this)
{
    ContentLocker lock(&ContentMutex);
    SetName(name);
    SetEntryName(entry);
    // Scan runs before LoadConfig because config.xml addresses can only be applied to items that
    // are already listed.
    items_.Scan();
    LoadConfig();
}

ContentLibraryFolder::~ContentLibraryFolder() = default;

int ContentLibraryFolder::ChildCount() const
{
    return items_.Count();
}

ContentBase* ContentLibraryFolder::Child(int index)
{
    return items_.At(index);
}

const ContentBase* ContentLibraryFolder::Child(int index) const
{
    return items_.At(index);
}

void ContentLibraryFolder::Reload(bool)
{
    // deep is ignored because a folder holds items and no subfolders.
    items_.SortByAddress();
}

bool ContentLibraryFolder::IsReadOnly()
{
    ContentLocker lock(&ContentMutex);
    ContentFolder* parent = GetParent();
    // A folder without a parent answers false, so it is writable. Inside a stock package, whose
    // IsChildrenReadOnly is true, every folder answers true.
    return parent && parent->IsChildrenReadOnly();
}

bool ContentLibraryFolder::IsChildrenReadOnly()
{
    return IsReadOnly();
}

bool ContentLibraryFolder::IsViewOnly()
{
    ContentLocker lock(&ContentMutex);
    ContentFolder* parent = GetParent();
    return parent && parent->IsViewOnly();
}

bool ContentLibraryFolder::Refuses(IFeedback* feedback)
{
    // A true result means the change was refused, and the feedback has already been given the
    // text; callers negate it.
    if (!IsChildrenReadOnly())
        return false;
    LibraryNode::Refuse(feedback, QString::fromLatin1(kNotModifiableText));
    return true;
}

bool ContentLibraryFolder::CreateFolder(const QString&, int, int, IFeedback* feedback)
{
    // Refuses even in a writable package: a folder never holds folders.
    return LibraryNode::Refuse(feedback, QStringLiteral("%1 can't hold folders").arg(GetName()));
}

bool ContentLibraryFolder::AddChild(QList<ContentBase*> children, IFeedback* feedback)
{
    ContentLocker lock(&ContentMutex);
    // Short-circuit evaluation: items_.Add runs only when Refuses answered false, and the lock is
    // held over both steps.
    return !Refuses(feedback) && items_.Add(children, feedback);
}

bool ContentLibraryFolder::ModifyChild(ContentBase* child, const QString& name, int address, IFeedback* feedback)
{
    ContentLocker lock(&ContentMutex);
    return !Refuses(feedback) && items_.Modify(child, name, address, feedback);
}

bool ContentLibraryFolder::MoveHere(ContentBase* child, IFeedback* feedback)
{
    ContentLocker lock(&ContentMutex);
    if (Refuses(feedback))
        return false;
    // A parent that is not a library folder gives no source list, the same as a read-only source.
    auto* source = child ? qobject_cast<ContentLibraryFolder*>(child->GetParent()) : nullptr;
    // Items leave a read-only folder (a stock package's) only as copies.
    if (source && source->IsChildrenReadOnly())
        source = nullptr;
    return items_.MoveIn(child, source ? &source->items_ : nullptr, feedback);
}

bool ContentLibraryFolder::RemoveChild(ContentBase* child, IFeedback* feedback)
{
    ContentLocker lock(&ContentMutex);
    return !Refuses(feedback) && items_.Remove(child, feedback);
}

ArchiveResult ContentLibraryFolder::RemoveContents(TreeRemoval& removal)
{
    // Takes no lock and makes no Refuses check, unlike the single-item changes.
    return items_.RemoveAll(removal);
}

bool ContentLibraryFolder::LoadConfig()
{
    return NodeConfig::Load(this);
}

ArchiveResult ContentLibraryFolder::SaveConfig()
{
    return NodeConfig::Save(this);
}


bool ContentLibraryFolder::TakeChild(ContentBase* item)
{
    // Starts as Success so that Warn reports nothing when Take leaves the result unset.
    ArchiveResult saved = ArchiveResult::Success();
    const bool taken = items_.Take(item, &saved);
    // The config-save result is warned about whether or not the item was taken; the returned flag
    // covers only the taking.
    NodeConfig::Warn(saved);
    return taken;
}

QString ContentLibraryFolder::FileOf(const ContentBase* item) const
{
    return items_.FileOf(item);
}

QString ContentLibraryFolder::SourceOf(const ContentBase* child) const
{
    // Answers the same file as FileOf.
    return items_.FileOf(child);
}

ArchiveResult ContentLibraryFolder::Change(const QString& name, int address, const QString&)
{
    // Updates only the in-memory name and address; dirPath is ignored and nothing is written to
    // disk.
    ContentLocker lock(&ContentMutex);
    SetName(name);
    SetAddress(address);
    return ArchiveResult::Success();
}

bool ContentLibraryFolder::LoadChild(Content* child, IFeedback* feedback)
{
    return items_.LoadChild(child, feedback);
}

bool ContentLibraryFolder::LoadsChildrenAtOnce() const
{
    // Tells callers that LoadChild reads the data at once on their own thread.
    return true;
}

std::unique_ptr<Content> ContentLibraryFolder::CopyChildData(Content* child, QString* problem, ContentLocker& held)
{
    return items_.CopyWithData(child, problem, held);
}

QStringList ContentLibraryFolder::LoadContent()
{
    return items_.LoadAll();
}

void ContentLibraryFolder::ReadChildKeys(const std::atomic<bool>* stop)
{
    items_.ReadKeys(stop);
}

void ContentLibraryFolder::ReadChildKey(Content* child)
{
    items_.ReadKey(child);
}

void ContentLibraryFolder::GatherUnreadKeys(QList<LibraryKeys::Request>& requests)
{
    items_.GatherUnreadKeys(requests);
}

void ContentLibraryFolder::TakeKeys(const QList<LibraryKeys::Request>& requests)
{
    items_.TakeKeys(requests);
}

QList<ContentBase*> ContentLibraryFolder::ConfigTargets()
{
    return items_.ConfigTargets();
}

void ContentLibraryFolder::KeepEntries(const QList<LibraryConfig::Entry>& unmatched,
                     const std::function<bool(const ContentBase*)>& configured)
{
    // items_ chooses which unmatched config lines belong to its unlisted files, and KeepForeign
    // stores them.
    KeepForeign(items_.KeepLines(unmatched, configured));
}

QList<LibraryConfig::Entry> ContentLibraryFolder::KeptEntries() const
{
    return items_.KeptLines();
}

bool ContentLibraryFolder::Relist(const ContentBase* keep, const QString& arriving)
{
    return items_.Rescan(keep, arriving);
}

void ContentLibraryFolder::Reconfigure()
{
    ContentLocker lock(&ContentMutex);
    // Forgetting first means a value removed from config.xml does not survive the reload.
    ForgetConfiguredValues();
    LoadConfig();
}
