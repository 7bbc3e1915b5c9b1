/*
 * Keeps one package of collages bound to a directory. folders_ scans and holds the collages, and
 * config.xml is read and written through NodeConfig. Creating, moving, removing and taking a
 * collage all go through folders_. CreateFolder makes a collage's directory, records it in the
 * package's config and then writes its images, calling Rollback on an Undo when a later step
 * fails. BuildDevicePackage gathers the items of one Mosavra number under the lock, reads copies
 * of them outside it and hangs them in a fresh container tree that the caller owns. The archive
 * subclasses differ in the path check, the parent, the folders they accept and the kind of collage
 * they make.
 */
#include "library/mosavra/MosavraContentLibraryPackage.h"

#include "library/common/NodeConfig.h"
#include "library/containers/ContentContainer.h"

#include <QFileInfo>
#include <QPointer>

MosavraContentLibraryPackage::MosavraContentLibraryPackage(PolicyBase* policy, ContentFolder* parent,
                                                           const QString& name, const QString& path)
    : MosavraContentLibraryContainerFolder(policy, parent, path), folders_(*this)
{
    // The name is set and the directory scanned before config.xml is read, all under one hold of
    // ContentMutex. LoadConfig then takes the mutex again inside this hold.
    ContentLocker lock(&ContentMutex);
    SetName(name);
    folders_.Scan();
    LoadConfig();
}

MosavraContentLibraryPackage::~MosavraContentLibraryPackage() = default;

bool MosavraContentLibraryPackage::LoadConfig()
{
    // Also entered from the constructor and from Reconfigure, which already hold ContentMutex.
    ContentLocker lock(&ContentMutex);
    // A package whose directory another program took away has no file, as a fresh start
    // finds it (that start makes the directory; reading it again does not).
    if (MakesOwnDir() && !FileLayer::IsDir(DirPath())) {
        // A package with no path of its own whose directory is missing records that no config file
        // is on disk and keeps no entries, so it shows as empty.
        NoteConfigOnDisk(std::nullopt);
        KeepEntries({}, {});
        return false;
    }
    return NodeConfig::Load(this);
}

ArchiveResult MosavraContentLibraryPackage::SaveConfig(bool recursive)
{
    // The lambda is how SaveTree saves a single collage. The collages it can reach are those in
    // folders_ at the time of the call.
    return NodeConfig::SaveTree(this, recursive, folders_.Children(),
                                [](MosavraContentLibraryFolder* folder) { return folder->SaveConfig(); });
}

bool MosavraContentLibraryPackage::CreateFolder(const QString& newName, int address, const QList<Content*>& images,
                                                IFeedback* feedback)
{
    ContentLocker lock(&ContentMutex);
    // Every later step uses this kept form of the name, both for the directory and for the config
    // entry.
    const QString name = LibraryNames::Kept(newName);
    // An address of 0 or below asks for the lowest free address from 1 up. NextFreeAddress answers
    // -1 when none is free, and the request is refused before anything is made.
    if (address < 1) {
        address = NextFreeAddress(1);
        if (address == -1)
            return LibraryNode::Refuse(feedback, QStringLiteral("No free address left in %1 for %2").arg(GetName(), name));
    }
    LibraryNode::Undo undo;
    // undo is handed to each step that changes the disk, and Rollback is called on it when a later
    // step fails.
    if (!folders_.MakeDir(name, address, feedback, undo))
        return false;
    // The collage stays owned by this unique_ptr until it is appended, so every early return
    // deletes it. Without a package policy the collage gets none; otherwise it gets that policy's
    // child policy of kind 0.
    auto collage = std::make_unique<MosavraContentLibraryFolder>(Policy() ? Policy()->NewChildPolicy(this, 0) : nullptr,
                                                                 this, name);
    collage->SetAddress(address);
    FileLayer::Dir dir;
    // The package's own directory is needed to store its config. If it cannot be found, the new
    // collage directory is rolled back.
    if (!FindDir(dir, feedback)) {
        undo.Rollback();
        return false;
    }
    QList<LibraryConfig::Entry> entries = NodeConfig::Entries(this);
    // The new entry goes after the package's existing ones and carries the kept name twice, the
    // address and the collage's Mosavra ID.
    entries.append({name, address, collage->GetMosavraID(), name});
    // When the config cannot be stored, undo.Refuse gives the store's message as the refusal.
    if (const ArchiveResult saved = NodeConfig::StoreIn(this, dir, entries, undo); !saved)
        return undo.Refuse(feedback, saved.Message());

    // Old names are kept in the images' order, so a failed write can restore them index for index.
    QStringList names;
    QList<ContentBase*> items;
    for (Content* image : images) {
        names.append(image->GetName());
        // Each image is renamed after the collage and its own Mosavra ID before AddChild, so the
        // items are written under their collage names.
        image->SetName(MosavraContentLibraryFolder::ItemName(name, image->GetMosavraID()));
        items.append(image);
    }
    // The collage's items are written whole or not at all, its directory then empty again.
    if (!collage->AddChild(items, feedback)) {
        // Only the names are restored here; the directory and config entry go back through
        // Rollback.
        for (int i = 0; i < images.size(); ++i)
            images.at(i)->SetName(names.at(i));
        undo.Rollback();
        return false;
    }
    // Only at this point does folders_ take ownership of the collage.
    folders_.Append(collage.release());
    return true;
}

// For id 7, with collage A at address 3 and collage B at address 5 each holding an item of number
// 7, the result holds two copies: one named A at 3, then one named B at 5.
ContentContainerFolder* MosavraContentLibraryPackage::BuildDevicePackage(quint16 id, QString* problem)
{
    // The images of number `id` with their collages, taken first: each is then read from
    // its file without holding ContentMutex, and reading one may give its place in the
    // collage to an image of the other family.
    struct Share
    {
        LiveNode<MosavraContentLibraryFolder> collage;
        LiveNode<Content> item;
    };
    QList<Share> shares;
    {
        // The lock is held only while walking the collages. The LiveNode handles let each share be
        // checked again after the unlocked read.
        ContentLocker lock(&ContentMutex);
        for (MosavraContentLibraryFolder* collage : folders_.Children()) {
            for (int i = 0, count = collage->ChildCount(); i < count; ++i) {
                auto* item = qobject_cast<Content*>(collage->Child(i));
                if (item && item->GetMosavraID() == id)
                    shares.append({collage, item});
            }
        }
    }
    std::unique_ptr<ContentContainerFolder> package = std::make_unique<ContentContainerFolder>();
    package->SetName(QStringLiteral("Mosavra Content Package"));
    auto* container = new ContentContainer;
    container->SetName(QStringLiteral("Mosavra"));
    container->SetAddress(kMosavraFolderAddress);
    container->SetParent(package.get());
    // The containers do not own what they list; the package's caller owns it all through
    // the QObject tree.
    container->setParent(package.get());
    package->AddFolder(container);

    QList<ContentBase*> copies;
    for (const Share& share : std::as_const(shares)) {
        QString why;
        // The copy is read with ContentMutex released; the lock is taken again afterwards for this
        // share alone.
        std::unique_ptr<Content> copy = ContentFolder::DataCopyOf(share.item, &why);
        ContentLocker lock(&ContentMutex);
        // Get gives null when the collage went away during the read, which ends the build just as
        // a failed copy does.
        MosavraContentLibraryFolder* collage = share.collage.Get(lock);
        if (!copy || !collage) {
            if (problem)
                *problem = why.isEmpty() ? QStringLiteral("An image of %1 left it while it was read").arg(GetName()) : why;
            // Returning here destroys package, and through the QObject tree the container and
            // every copy already parented to it.
            return nullptr;
        }
        // Each copy takes its collage's name and address rather than the item's, so the fixture
        // sees one entry per collage.
        copy->SetName(collage->GetName());
        copy->SetAddress(collage->GetAddress());
        copy->SetParent(container);
        copy->setParent(container);
        copies.append(copy.release());
    }
    // All copies are added in one call, with no feedback.
    container->AddChild(copies, nullptr);
    return package.release();
}

int MosavraContentLibraryPackage::ChildCount() const
{
    return folders_.Count();
}

ContentBase* MosavraContentLibraryPackage::Child(int index)
{
    return folders_.At(index);
}

const ContentBase* MosavraContentLibraryPackage::Child(int index) const
{
    return folders_.At(index);
}

void MosavraContentLibraryPackage::Reload(bool deep)
{
    ContentLocker lock(&ContentMutex);
    // Only the order of the collages changes; without deep the collages themselves are left as
    // they are.
    folders_.SortByAddress();
    if (deep) {
        for (MosavraContentLibraryFolder* folder : folders_.Children())
            folder->Reload(true);
    }
}

QIcon MosavraContentLibraryPackage::Icon()
{
    return LibraryNode::PackageIcon();
}

int MosavraContentLibraryPackage::GetAddress() const
{
    // Fixed: every Mosavra package answers 251.
    return kMosavraFolderAddress;
}

bool MosavraContentLibraryPackage::SetAddress(int)
{
    // The address cannot change, so every attempt reports failure.
    return false;
}

bool MosavraContentLibraryPackage::IsChildrenReadOnly()
{
    return false;
}

bool MosavraContentLibraryPackage::AcceptsContent(const Content*)
{
    // Items cannot be placed on a package directly; they belong in its collages.
    return false;
}

bool MosavraContentLibraryPackage::AcceptsFolder(const ContentFolder*)
{
    return false;
}

bool MosavraContentLibraryPackage::CanMoveContentHere(const Content*)
{
    return false;
}

bool MosavraContentLibraryPackage::CreateFolder(const QString& name, int address, int kind, IFeedback* feedback)
{
    return folders_.Create(name, address, kind, feedback);
}

bool MosavraContentLibraryPackage::AddChild(QList<ContentBase*>, IFeedback* feedback)
{
    // Every add is refused with a message naming the package.
    return LibraryNode::Refuse(feedback, QStringLiteral("%1 holds collages only").arg(GetName()));
}

bool MosavraContentLibraryPackage::ModifyChild(ContentBase* child, const QString& name, int address,
                                               IFeedback* feedback)
{
    return folders_.Modify(child, name, address, feedback);
}

bool MosavraContentLibraryPackage::MoveHere(ContentBase* child, IFeedback* feedback)
{
    ContentLocker lock(&ContentMutex);
    // The source list is passed only when the collage comes from a Mosavra package; otherwise
    // folders_ gets null for it.
    auto* source = child ? qobject_cast<MosavraContentLibraryPackage*>(child->GetParent()) : nullptr;
    return folders_.MoveIn(child, source ? &source->folders_ : nullptr, feedback);
}

bool MosavraContentLibraryPackage::RemoveChild(ContentBase* child, IFeedback* feedback)
{
    return folders_.Remove(child, feedback);
}

bool MosavraContentLibraryPackage::RemovesChildTrees() const
{
    return true;
}

bool MosavraContentLibraryPackage::RemoveChildTree(ContentFolder* child, IFeedback* feedback)
{
    // Goes with RemovesChildTrees returning true: folders_.RemoveWhole removes the collage
    // together with its items.
    return folders_.RemoveWhole(child, feedback);
}

bool MosavraContentLibraryPackage::TakeChild(ContentBase* folder)
{
    ArchiveResult saved = ArchiveResult::Success();
    // A failed config save does not change the result. It is only reported through
    // NodeConfig::Warn, and taken says whether the folder left the list.
    const bool taken = folders_.Take(folder, &saved);
    NodeConfig::Warn(saved);
    return taken;
}

MosavraContentLibraryFolder* MosavraContentLibraryPackage::MakeChild(const QString& name, PolicyBase* policy,
                                                                   const QString& entry)
{
    // Reached by folders_ through the friend declaration when it makes a collage; the destination
    // archive overrides it.
    return new MosavraContentLibraryFolder(policy, this, name, entry);
}

QString BrevantMosavraContentLibraryPackage::NewChildTypeName(int kind)
{
    // Only kind 0 has a name; any other kind gives an empty string.
    return kind == 0 ? QStringLiteral("Mosavra") : QString();
}

QString CindralMosavraContentLibraryPackage::NewChildTypeName(int kind)
{
    // Same answer as the first family's package.
    return kind == 0 ? QStringLiteral("Mosavra") : QString();
}

MosavraContentLibraryPackageFile::MosavraContentLibraryPackageFile(PolicyBase* policy, ContentFolder* parent,
                                                                   const QString& name, const QString& archivePath)
    : MosavraContentLibraryPackage(policy, parent, name, archivePath)
{
}

bool MosavraContentLibraryPackageFile::IsValidPath(const QString& path)
{
    // Only emptiness is checked, not whether the archive exists or opens.
    return !path.isEmpty();
}

// It has no parent, and its name is the archive's complete base name: "spring.brevantcollage"
// gives "spring", and "a.b.cindralcollage" gives "a.b".
MosavraContentLibraryPackageDestinationFile::MosavraContentLibraryPackageDestinationFile(PolicyBase* policy,
                                                                                         const QString& archivePath)
    : MosavraContentLibraryPackageFile(policy, nullptr, QFileInfo(archivePath).completeBaseName(), archivePath)
{
}

bool MosavraContentLibraryPackageDestinationFile::AcceptsFolder(const ContentFolder*)
{
    // Unlike the base package, any folder is accepted.
    return true;
}

MosavraContentLibraryFolder* MosavraContentLibraryPackageDestinationFile::MakeChild(const QString& name,
                                                                                  PolicyBase* policy,
                                                                                  const QString& entry)
{
    // Its collages are package folders rather than plain library folders.
    return new MosavraContentLibraryPackageFolder(policy, this, name, entry);
}

bool MosavraContentLibraryPackage::Relist(const ContentBase* keep, const QString& arriving)
{
    // keep and arriving are passed to folders_.Rescan unchanged.
    return folders_.Rescan(keep, arriving);
}

void MosavraContentLibraryPackage::Reconfigure()
{
    ContentLocker lock(&ContentMutex);
    LoadConfig();
}
