/*
 * Applies the folder logic one level up: a package keeps its folders in a LibraryFolderList, which
 * builds each ContentLibraryFolder through the private MakeChild. The constructor names the
 * package, scans its directory and reads its config.xml. Each folder reads its own config.xml in
 * its constructor. Changes take ContentMutex and are gated by Refuses on IsChildrenReadOnly. The
 * archive classes only forward an archive path as the package's path, so reading and writing
 * archives uses the same code as directories.
 */
#include "library/user/ContentLibraryPackage.h"

#include "library/common/NodeConfig.h"

#include <QFileInfo>

ContentLibraryPackage::ContentLibraryPackage(PolicyBase* policy, ContentFolder* parent, const QString& name,
                                             const QString& path, const QString& entry)
    : ContentLibraryContainerFolder(policy, parent, path), folders_(*this)
{
    ContentLocker lock(&ContentMutex);
    SetName(name);
    SetEntryName(entry);
    // Scan builds each folder, and each folder reads its own config, before the package's
    // config.xml is applied to the scanned list.
    folders_.Scan();
    LoadConfig();
}

ContentLibraryPackage::~ContentLibraryPackage() = default;

int ContentLibraryPackage::ChildCount() const
{
    return folders_.Count();
}

ContentBase* ContentLibraryPackage::Child(int index)
{
    return folders_.At(index);
}

const ContentBase* ContentLibraryPackage::Child(int index) const
{
    return folders_.At(index);
}

void ContentLibraryPackage::Reload(bool deep)
{
    ContentLocker lock(&ContentMutex);
    // Sorting is done under the lock; with deep, each folder then sorts its own items.
    folders_.SortByAddress();
    if (deep) {
        for (ContentLibraryFolder* folder : folders_.Children())
            folder->Reload(true);
    }
}

QIcon ContentLibraryPackage::Icon()
{
    return LibraryNode::PackageIcon();
}

int ContentLibraryPackage::GetAddress() const
{
    return 0;
}

bool ContentLibraryPackage::SetAddress(int)
{
    // Always false, and the address is dropped, so GetAddress keeps answering 0.
    return false;
}

bool ContentLibraryPackage::SetMosavraID(quint16)
{
    return false;
}

bool ContentLibraryPackage::AcceptsContent(const Content*)
{
    return false;
}

bool ContentLibraryPackage::AcceptsFolder(const ContentFolder* folder)
{
    // Null is accepted. Otherwise both policies must exist and the folder's policy must be the one
    // NewChildPolicy(this, 0) gives, so a folder of a different policy is rejected.
    if (!folder)
        return true;
    ContentLocker lock(&ContentMutex);
    PolicyBase* policy = Policy();
    PolicyBase* folderPolicy = PolicyOf(folder);
    return policy && folderPolicy && folderPolicy == policy->NewChildPolicy(this, 0);
}

bool ContentLibraryPackage::CanMoveContentHere(const Content*)
{
    return false;
}

QString ContentLibraryPackage::NewChildTypeName(int kind)
{
    return LibraryNode::ChildTypeName(Policy(), this, kind);
}

bool ContentLibraryPackage::Refuses(IFeedback* feedback)
{
    if (!IsChildrenReadOnly())
        return false;
    LibraryNode::Refuse(feedback, QString::fromLatin1(kNotModifiableText));
    return true;
}

bool ContentLibraryPackage::CreateFolder(const QString& name, int address, int kind, IFeedback* feedback)
{
    ContentLocker lock(&ContentMutex);
    return !Refuses(feedback) && folders_.Create(name, address, kind, feedback);
}

bool ContentLibraryPackage::AddChild(QList<ContentBase*>, IFeedback* feedback)
{
    // Refuses even when writable, naming the package: items must go into one of its folders.
    return LibraryNode::Refuse(feedback, QStringLiteral("%1 holds folders only").arg(GetName()));
}

bool ContentLibraryPackage::ModifyChild(ContentBase* child, const QString& name, int address, IFeedback* feedback)
{
    ContentLocker lock(&ContentMutex);
    return !Refuses(feedback) && folders_.Modify(child, name, address, feedback);
}

bool ContentLibraryPackage::MoveHere(ContentBase* child, IFeedback* feedback)
{
    ContentLocker lock(&ContentMutex);
    if (Refuses(feedback))
        return false;
    // As in the folder's MoveHere, a source that is not a package or whose children are read-only
    // is passed as no source list.
    auto* source = child ? qobject_cast<ContentLibraryPackage*>(child->GetParent()) : nullptr;
    if (source && source->IsChildrenReadOnly())
        source = nullptr;
    return folders_.MoveIn(child, source ? &source->folders_ : nullptr, feedback);
}

bool ContentLibraryPackage::RemoveChild(ContentBase* child, IFeedback* feedback)
{
    ContentLocker lock(&ContentMutex);
    return !Refuses(feedback) && folders_.Remove(child, feedback);
}

bool ContentLibraryPackage::RemovesChildTrees() const
{
    return true;
}

bool ContentLibraryPackage::RemoveChildTree(ContentFolder* child, IFeedback* feedback)
{
    // Not held across the removal: it takes the lock a share at a time.
    {
        ContentLocker lock(&ContentMutex);
        if (Refuses(feedback))
            return false;
    }
    // RemoveWhole runs after the lock above has been released.
    return folders_.RemoveWhole(child, feedback);
}

ArchiveResult ContentLibraryPackage::RemoveContents(TreeRemoval& removal)
{
    // Takes no lock and makes no Refuses check.
    return folders_.RemoveAllWithContents(removal);
}

bool ContentLibraryPackage::LoadConfig()
{
    return NodeConfig::Load(this);
}

ArchiveResult ContentLibraryPackage::SaveConfig(bool recursive)
{
    // SaveTree is given the folder list and a lambda that saves each folder's own config.xml,
    // which it uses when recursive is true.
    return NodeConfig::SaveTree(this, recursive, folders_.Children(),
                                [](ContentLibraryFolder* folder) { return folder->SaveConfig(); });
}

bool ContentLibraryPackage::TakeChild(ContentBase* folder)
{
    ArchiveResult saved = ArchiveResult::Success();
    // Starts as Success so that Warn reports nothing when Take leaves it unset; the config result
    // is warned about whatever the returned flag.
    const bool taken = folders_.Take(folder, &saved);
    NodeConfig::Warn(saved);
    return taken;
}

ArchiveResult ContentLibraryPackage::Change(const QString& name, int, const QString&)
{
    // The address and directory path are ignored; unlike the folder's Change, no lock is taken.
    SetName(name);
    return ArchiveResult::Success();
}

ContentLibraryFolder* ContentLibraryPackage::MakeChild(const QString& name, PolicyBase* policy, const QString& entry)
{
    // Called by folders_ through friendship; every child is a ContentLibraryFolder with the policy
    // the list chose.
    return new ContentLibraryFolder(policy, this, name, entry);
}

ContentLibraryPackageFile::ContentLibraryPackageFile(PolicyBase* policy, ContentFolder* parent, const QString& name,
                                                     const QString& archivePath)
    : ContentLibraryPackage(policy, parent, name, archivePath)
{
}

bool ContentLibraryPackageFile::IsValidPath(const QString& path)
{
    // Only emptiness is checked: any non-empty string passes, whether or not the archive exists.
    return !path.isEmpty();
}

ContentLibraryPackageDestinationFile::ContentLibraryPackageDestinationFile(PolicyBase* policy,
                                                                           const QString& archivePath)
    : ContentLibraryPackageFile(policy, nullptr, QFileInfo(archivePath).completeBaseName(), archivePath)
{
}

bool ContentLibraryPackage::Relist(const ContentBase* keep, const QString& arriving)
{
    return folders_.Rescan(keep, arriving);
}

void ContentLibraryPackage::Reconfigure()
{
    // Forgetting first means a value removed from config.xml does not survive the reload.
    ContentLocker lock(&ContentMutex);
    ForgetConfiguredValues();
    LoadConfig();
}
