#pragma once

#include "content/ContentFolder.h"
#include "content/ContentMutex.h"
#include "content/LiveNode.h"
#include "content/policies/PolicyBase.h"
#include "library/LibraryNames.h"
#include "library/common/LibraryNode.h"
#include "library/common/NodeConfig.h"
#include "library/archive/DiskDoor.h"
#include "library/common/StagingFolder.h"
#include "library/common/TreeRemoval.h"
#include "library/config/ConfigFile.h"

#include <QFileInfo>
#include <QList>
#include <QStringList>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>

// The child folders of one library node and the disk work behind them: one sub-directory per
// child. Shared by the user library's root (packages) and packages (folders) and by the
// Mosavra library's packages (collage folders). `Node` is the owning node's class, `Child`
// the class of its children.
//
// `Node` gives: FindDir(dir, feedback), SaveConfig(bool), what NodeConfig needs to write
// its config.xml, ConflictsFor, Conflicts, MinAddress, MaxAddress, Policy(),
// MakeChild(name, policy, entry) (a new child bound to the directory `entry`, scanned,
// parent the node), NoteUnreadEntry, NoteFittedEntry, and the folder signals. `Child`
// gives: DirPath(), SaveConfig() (its own file only), Change(name, address, dirPath)
// (takes a new name and address once its directory is renamed to `dirPath`, with whatever
// that means below it, whole or not at all), SetAddress and the child accessors, and for
// RemoveWhole RemoveContents(TreeRemoval&) (deletes everything it holds, as far as it goes).
//
// The change operations follow content/ContentFolder.h: a refusal is one error text and
// false with nothing changed; a change carried out finishes at once. A change is whole or
// not at all: it writes the node's config.xml of the state it is about to make first, and
// a later part that fails takes back what was done (LibraryNode::Undo). RemoveWhole alone
// goes as far as it can (a deleted file is not brought back): what it leaves is whole.
//
// Every write goes through the door (DiskDoor): a directory is made only where nothing is,
// and removed or renamed only while it is still the one listed (a directory another
// program put in its place, or swapped with another, refuses the change, naming it);
// hidden entries of the disk (a name starting with '.': ".git", ".thumbnails") are none of the
// library's, never listed or moved, and go only with the folder that holds them. A change
// that met another program's work has the node listed again once it is over
// (LibraryLocalFolderT::ChangeOnDisk).
//
// Threads: every member runs under ContentMutex.
template <class Node, class Child>
class LibraryFolderList
{
public:
    explicit LibraryFolderList(Node& node) : node_(node) {}
    ~LibraryFolderList() { qDeleteAll(children_); }
    LibraryFolderList(const LibraryFolderList&) = delete;
    LibraryFolderList& operator=(const LibraryFolderList&) = delete;

    int Count() const
    {
        ContentLocker lock(&ContentMutex);
        return int(children_.size());
    }
    Child* At(int index) const
    {
        ContentLocker lock(&ContentMutex);
        return index >= 0 && index < children_.size() ? children_.at(index) : nullptr;
    }
    QList<Child*> Children() const
    {
        ContentLocker lock(&ContentMutex);
        return children_;
    }

    // Fills the empty list from one listing of the directory: a child for every
    // sub-directory whose name a node can keep whole. Inside a package archive (made by
    // other tools, perhaps) every other sub-directory becomes a child too, under a name
    // fitted to the library and unique beside the others; on disk it is an entry the node
    // could not take in, its config.xml line kept (LibraryLocalFolderT::NoteUnreadEntry).
    // What cannot be read, and the archive's members that would place themselves outside
    // it, are noted in the node's read state; hidden sub-directories only keep their lines.
    void Scan()
    {
        ContentLocker lock(&ContentMutex);
        FileLayer::Dir dir;
        const std::optional<FileLayer::FolderListing> listing = LibraryNode::ListDir(node_, dir, {}, QDir::Dirs);
        if (!listing)
            return;
        for (const QString& member : FileLayer::EscapingMembers(dir.path()))
            node_.NoteUnreadEntry(member, LibraryNode::EscapingText());
        PolicyBase* policy = ChildPolicy(0);
        const QStringList& names = listing->names;
        const bool fitting = FileLayer::IsPackagePath(dir.path());
        // An archive made elsewhere may hold images where no folder holds them.
        if (fitting) {
            for (const QString& file : dir.entryList(LibraryNode::ImageFilters(), QDir::Files, QDir::Name))
                node_.NoteUnreadEntry(file, QStringLiteral("an image must lie in a folder of the package"));
        }
        const QStringList scanned = LibraryNames::ScanNames(names, fitting);
        for (int i = 0; i < names.size(); ++i) {
            const QString& entry = names.at(i);
            const QString& name = scanned.at(i);
            if (name.isEmpty()) {
                node_.NoteUnreadEntry(entry, LibraryNames::ScanRefusal(entry, fitting), entry);
                continue;
            }
            children_.append(node_.MakeChild(name, policy, entry));
            if (name != entry)
                node_.NoteFittedEntry({entry, entry, name});
        }
        NoteUnlisted(*listing);
    }

    // Lists the directory again as Scan does, for a node of the disk another program may
    // have changed (LibraryLocalFolderT::Relist): takes in the sub-directories that came,
    // lets go of the children whose directories are gone, and reads anew a child whose
    // directory another program replaced or swapped with another, or that could not be read
    // and whose config.xml another program changed since (both announced); `keep`,
    // the child a change is about to act on, stays as listed for the change to meet what
    // became of it, and `arriving`, a directory the change brings in, is left to it. Whether
    // it found any of that.
    bool Rescan(const ContentBase* keep = nullptr, const QString& arriving = QString())
    {
        ContentLocker lock(&ContentMutex);
        // Also a node that could not be read: it lists what its directory holds all the same.
        const FileLayer::Dir dir(node_.DirPath());
        if (FileLayer::IsPackagePath(dir.path()))
            return false;
        // A directory another program took away holds nothing: a node that stands without
        // it (one that makes its own) lists no children then, as a fresh start does.
        FileLayer::FolderListing listing;
        if (dir.exists()) {
            listing = FileLayer::ListFolder(dir.path(), {}, QDir::Dirs);
            if (!listing.listed)
                return false;
            node_.NoteDirIdentity(listing.identity);
        }
        bool changed = false;
        for (Child* child : Children()) {
            const std::optional<FileLayer::Identity> listed = child->DirIdentity();
            // A child that could not be read, whose file another program changed since, is read
            // anew: it may have been mended.
            if (child == keep || (!child->ChangedSinceUnread() && listing.names.contains(child->EntryName()) &&
                                  (!listed || DiskDoor::IdentityAt(dir.absoluteFilePath(child->EntryName())) == listed)))
                continue;
            changed = true;
            children_.removeOne(child);
            emit node_.FolderRemoved(&node_, child);
            ReleaseNode(child);
        }
        PolicyBase* policy = ChildPolicy(0);
        for (const QString& name : listing.names) {
            const bool listed = std::any_of(children_.cbegin(), children_.cend(),
                                            [&](const Child* child) { return child->EntryName() == name; });
            if (listed || name == arriving || !LibraryNames::KeptWhole(name))
                continue;
            changed = true;
            Append(node_.MakeChild(name, policy, name));
        }
        NoteUnlisted(listing);
        return changed;
    }

    // A new child of `kind` named `name` (cut to what a node keeps) at `address`. Range and
    // clashes are tested before the directory is made.
    bool Create(const QString& newName, int address, int kind, IFeedback* feedback)
    {
        ContentLocker lock(&ContentMutex);
        typename Node::ChangeOnDisk change(node_);
        const QString name = LibraryNames::Kept(newName);
        PolicyBase* policy = ChildPolicy(kind);
        if (!policy)
            return LibraryNode::Refuse(feedback, QStringLiteral("Can't create folder"));
        LibraryNode::Undo undo;
        if (!MakeDir(name, address, feedback, undo))
            return false;
        std::unique_ptr<Child> child(node_.MakeChild(name, policy, name));
        child->SetAddress(address);
        // A package's own file names its family, so it is written even while it is empty.
        if (const ArchiveResult saved = child->SaveConfig(); !saved)
            return undo.Refuse(feedback, saved.Message());
        const QString childConfig = FileLayer::FilePath(child->DirPath(), LibraryConfig::kFileName);
        undo.Add([childConfig, written = child->ConfigKnown()] {
            if (written)
                DiskDoor::ReplaceIfUnchanged(childConfig, std::nullopt, *written, LibraryConfig::kMaxFileSize);
        });
        FileLayer::Dir dir;
        if (!node_.FindDir(dir, feedback)) {
            undo.Rollback();
            return false;
        }
        QList<LibraryConfig::Entry> entries = NodeConfig::Entries(&node_);
        entries.append({name, child->GetAddress(), child->GetMosavraID(), name});
        if (const ArchiveResult saved = NodeConfig::StoreIn(&node_, dir, entries, undo); !saved)
            return undo.Refuse(feedback, saved.Message());
        Append(child.release());
        return LibraryNode::Succeed(feedback);
    }

    // Takes in, as a new child of `kind`, the directory `name` that was moved into the node's
    // directory whole (an import's staged package): read as the node's scan reads its
    // children (MakeChild), appended, and the node's config.xml written. A refusal leaves
    // the directory where it is and the node as it was.
    bool Adopt(const QString& name, int kind, IFeedback* feedback)
    {
        ContentLocker lock(&ContentMutex);
        typename Node::ChangeOnDisk change(node_, nullptr, name);
        if (!LibraryNames::KeptWhole(name))
            return LibraryNode::Refuse(feedback, LibraryNames::ScanRefusal(name, false));
        PolicyBase* policy = ChildPolicy(kind);
        if (!policy)
            return LibraryNode::Refuse(feedback, QStringLiteral("Can't create folder"));
        if (node_.ConflictsFor(nullptr, name, 0))
            return LibraryNode::Refuse(feedback, LibraryNode::ConflictText());
        FileLayer::Dir dir;
        if (!node_.FindDir(dir, feedback))
            return false;
        if (!FileLayer::IsDir(dir.absoluteFilePath(name)))
            return LibraryNode::Refuse(feedback, QStringLiteral("\"%1\" is no folder").arg(dir.absoluteFilePath(name)));
        std::unique_ptr<Child> child(node_.MakeChild(name, policy, name));
        LibraryNode::Undo undo;
        QList<LibraryConfig::Entry> entries = NodeConfig::Entries(&node_);
        entries.append({name, child->GetAddress(), child->GetMosavraID(), name});
        if (const ArchiveResult saved = NodeConfig::StoreIn(&node_, dir, entries, undo); !saved)
            return undo.Refuse(feedback, saved.Message());
        LibraryNode::MoveTreeToOwnerThread(child.get(), &node_);
        Append(child.release());
        return LibraryNode::Succeed(feedback);
    }

    // The directory of a new child `name` (a name a node keeps whole) at `address`, after
    // the name, the range and clashes have been tested, made only where nothing is; `undo`
    // takes it away again. False, with nothing made, after a refusal text.
    bool MakeDir(const QString& name, int address, IFeedback* feedback, LibraryNode::Undo& undo)
    {
        ContentLocker lock(&ContentMutex);
        node_.FollowConfigOnDisk();
        const QString problem = LibraryNames::Problem(name);
        if (!problem.isEmpty())
            return LibraryNode::Refuse(feedback, problem);
        if (!InRange(address))
            return LibraryNode::Refuse(feedback, LibraryNode::AddressOutOfRangeText());
        if (node_.ConflictsFor(nullptr, name, address))
            return LibraryNode::Refuse(feedback, LibraryNode::ConflictText());
        FileLayer::Dir dir;
        if (!FindOrMakeOwnDir(dir, feedback, undo))
            return false;
        if (FileLayer::IsPackagePath(dir.path())) {
            QString reason;
            if (!dir.mkdir(name, &reason))
                return undo.Refuse(feedback, LibraryNode::WithReason(QStringLiteral("Can't create folder"), reason));
        } else {
            const DiskDoor::Folder folder(dir.path(), node_.DirIdentity());
            FileLayer::Identity made;
            const DiskDoor::Outcome outcome = folder.IsOpen() ? folder.MakeDir(name, &made) : folder.Opened();
            if (!outcome)
                return undo.Refuse(feedback, LibraryNode::MetOnDisk(node_, outcome, QStringLiteral("Can't create folder")));
            undo.Add([path = dir.path(), name, made] { DiskDoor::Folder(path).RemoveDir(name, made); });
        }
        FileLayer::Dir created = dir;
        if (!created.cd(name)) {
            undo.Rollback();
            return LibraryNode::Refuse(feedback, QStringLiteral("Can't change to new folder"));
        }
        return true;
    }

    // Removes an empty child and its directory (RemoveEmpty).
    bool Remove(ContentBase* node, IFeedback* feedback)
    {
        ContentLocker lock(&ContentMutex);
        typename Node::ChangeOnDisk change(node_, node);
        const int index = IndexOf(node);
        if (index < 0)
            return NotHere(node, feedback);
        const auto log = [feedback](const QString& text) {
            if (feedback)
                feedback->AddString(text, FeedbackNormal);
        };
        if (const ArchiveResult removed = RemoveEmpty(children_.at(index), log); !removed)
            return LibraryNode::Refuse(feedback, removed.Message());
        return LibraryNode::Succeed(feedback);
    }

    // Removes a child with everything below it, as one change whose cost grows with what
    // it holds (TreeRemoval): its images and folders go one after the other, each folder's
    // config.xml written once. A child of which something could not be read, or whose
    // directory is no longer the one listed, is refused before anything goes; a file that
    // cannot be deleted, or a Cancel, stops it, the rest kept whole.
    bool RemoveWhole(ContentBase* node, IFeedback* feedback)
    {
        typename Node::ChangeOnDisk change(node_, node);
        Child* child = nullptr;
        {
            ContentLocker lock(&ContentMutex);
            const int index = IndexOf(node);
            if (index < 0)
                return NotHere(node, feedback);
            child = children_.at(index);
            if (const ContentFolder* unread = UnreadBelow(child)) {
                return LibraryNode::Refuse(feedback, LibraryNode::WithReason(QStringLiteral("Can't delete folder"),
                                                                             LibraryNode::ReadProblemOf(unread)));
            }
            if (const DiskDoor::Outcome listed = StillListed(child); !listed)
                return LibraryNode::Refuse(feedback, LibraryNode::MetOnDisk(node_, listed, QStringLiteral("Can't delete folder")));
        }
        TreeRemoval removal(child, feedback);
        return removal.Conclude(RemoveWithContents(child, removal));
    }

    // Removes every child with everything below it (RemoveWhole's work for the node's own
    // parent): stops at what stops one of them.
    ArchiveResult RemoveAllWithContents(TreeRemoval& removal)
    {
        for (Child* child : Children()) {
            const ArchiveResult removed = RemoveWithContents(child, removal);
            if (!removed || removal.Cancelled())
                return removed;
        }
        return ArchiveResult::Success();
    }

    bool Modify(ContentBase* node, const QString& newName, int address, IFeedback* feedback)
    {
        ContentLocker lock(&ContentMutex);
        typename Node::ChangeOnDisk change(node_, node);
        const int index = IndexOf(node);
        if (index < 0)
            return NotHere(node, feedback);
        Child* child = children_.at(index);
        const QString name = LibraryNames::Kept(newName);
        const QString problem = LibraryNames::Problem(name);
        if (!problem.isEmpty())
            return LibraryNode::Refuse(feedback, problem);
        if (!InRange(address))
            return LibraryNode::Refuse(feedback, LibraryNode::AddressOutOfRangeText());
        if (node_.ConflictsFor(child, name, address))
            return LibraryNode::Refuse(feedback, LibraryNode::ConflictText());
        FileLayer::Dir dir;
        if (!node_.FindDir(dir, feedback))
            return false;
        LibraryNode::Undo undo;
        QList<LibraryConfig::Entry> entries = NodeConfig::Entries(&node_);
        entries[index] = {name, address, child->GetMosavraID(), name};
        if (const ArchiveResult saved = NodeConfig::StoreIn(&node_, dir, entries, undo); !saved)
            return undo.Refuse(feedback, saved.Message());
        const QString oldName = child->GetName();
        if (name != oldName) {
            const std::optional<FileLayer::Identity> identity = child->DirIdentity();
            const QString path = dir.path();
            const DiskDoor::Folder folder(path, node_.DirIdentity());
            const DiskDoor::Outcome moved = folder.IsOpen() ? folder.Move(oldName, identity, false, folder, name) : folder.Opened();
            if (!moved) {
                undo.Rollback();
                return LibraryNode::Refuse(feedback, LibraryNode::MetOnDisk(node_, moved, QStringLiteral("Can't rename folder")));
            }
            undo.Add([path, oldName, name, identity] {
                const DiskDoor::Folder back(path);
                if (!back.Move(name, identity, false, back, oldName))
                    qWarning("\"%s\" could not be given its name back", qPrintable(back.PathOf(name)));
            });
        }
        if (const ArchiveResult changed = child->Change(name, address, dir.absoluteFilePath(name)); !changed)
            return undo.Refuse(feedback, changed.Message());
        return LibraryNode::Succeed(feedback);
    }

    // Moves a child of `source` (another node of the same kind) in, directory and all: only
    // while its directory is the one listed, and never over anything that stands here.
    bool MoveIn(ContentBase* node, LibraryFolderList* source, IFeedback* feedback)
    {
        ContentLocker lock(&ContentMutex);
        typename Node::ChangeOnDisk change(node_);
        // The node it comes from, whatever its kind, shows what its directory holds once the
        // move is over: a child another program took away goes even when the move is refused.
        std::optional<typename Node::ChangeOnDisk> sourceChange;
        auto* parent = node ? dynamic_cast<typename Node::LocalFolder*>(node->GetParent()) : nullptr;
        if (source && source != this)
            sourceChange.emplace(source->node_, node);
        else if (!source && parent && parent != &node_)
            sourceChange.emplace(*parent, node);
        auto* child = qobject_cast<Child*>(node);
        if (!child || !source || source == this || IndexOf(child) >= 0 || source->IndexOf(child) < 0) {
            return LibraryNode::Refuse(feedback, QStringLiteral("%1 can't be moved to %2")
                                                     .arg(node ? node->GetName() : QString(), node_.GetName()));
        }
        const QString name = child->GetName();
        const int address = child->GetAddress();
        if (!InRange(address))
            return LibraryNode::Refuse(feedback, LibraryNode::AddressOutOfRangeText());
        if (node_.Conflicts(name, address))
            return LibraryNode::Refuse(feedback, LibraryNode::ConflictText());
        FileLayer::Dir dir;
        FileLayer::Dir from;
        LibraryNode::Undo undo;
        if (!source->node_.FindDir(from, feedback) || !FindOrMakeOwnDir(dir, feedback, undo))
            return false;
        QList<LibraryConfig::Entry> entries = NodeConfig::Entries(&node_);
        entries.append({name, address, child->GetMosavraID(), name});
        ArchiveResult saved = NodeConfig::StoreIn(&node_, dir, entries, undo);
        if (saved) {
            QList<LibraryConfig::Entry> left = NodeConfig::Entries(&source->node_);
            left.removeAt(source->IndexOf(child));
            saved = NodeConfig::StoreIn(&source->node_, from, left, undo);
        }
        if (!saved)
            return undo.Refuse(feedback, saved.Message());
        const DiskDoor::Folder fromFolder(from.path(), source->node_.DirIdentity());
        const DiskDoor::Folder toFolder(dir.path(), node_.DirIdentity());
        const DiskDoor::Outcome moved = !fromFolder.IsOpen() ? fromFolder.Opened()
                                        : !toFolder.IsOpen() ? toFolder.Opened()
                                                             : fromFolder.Move(child->EntryName(), child->DirIdentity(),
                                                                               false, toFolder, name);
        if (!moved) {
            undo.Rollback();
            if (moved.GetKind() != DiskDoor::Outcome::Kind::Failed)
                source->node_.NoteDiskChanged();
            return LibraryNode::Refuse(feedback, LibraryNode::MetOnDisk(node_, moved, QStringLiteral("Can't move folder")));
        }
        source->Detach(child);
        child->SetParent(&node_);
        // The node's own file gives its children their rules (a package its family's): the
        // child has them now, as a fresh read would give it.
        if (PolicyBase* policy = ChildPolicy(0))
            child->SetPolicy(policy, false);
        LibraryNode::MoveToOwnerThread(child, &node_);
        children_.append(child);
        emit node_.FolderAdded(&node_, child);
        return LibraryNode::Succeed(feedback);
    }

    // Takes `node` out without touching its directory; the node's file is rewritten into
    // `saved`.
    bool Take(ContentBase* node, ArchiveResult* saved)
    {
        ContentLocker lock(&ContentMutex);
        typename Node::ChangeOnDisk change(node_, node);
        if (!Detach(node))
            return false;
        const ArchiveResult result = node_.SaveConfig(false);
        if (saved)
            *saved = result;
        return true;
    }

    // Appends a child made by the node itself and announces it.
    void Append(Child* child)
    {
        ContentLocker lock(&ContentMutex);
        LibraryNode::MoveToOwnerThread(child, &node_);
        children_.append(child);
        emit node_.FolderAdded(&node_, child);
    }

    void SortByAddress()
    {
        ContentLocker lock(&ContentMutex);
        std::stable_sort(children_.begin(), children_.end(),
                         [](const Child* a, const Child* b) { return a->GetAddress() < b->GetAddress(); });
    }

private:
    // What a listing holds that the node does not take in as children: hidden
    // sub-directories (none of the library's; only their config.xml lines are kept) and
    // those whose names are not valid UTF-8 (entries it could not take in).
    void NoteUnlisted(const FileLayer::FolderListing& listing)
    {
        for (const QString& entry : listing.hidden) {
            if (!StagingFolder::IsStagingName(entry))
                node_.NoteUnlisted(entry);
        }
        for (const QString& entry : listing.undecodable)
            node_.NoteUnreadEntry(entry, LibraryNode::UndecodableText(), entry);
    }

    // The node's FindOrMakeDir for a change that puts a child into its directory: a
    // directory it makes is the one the change then writes into, and `undo` takes it away
    // again, so that a refused change leaves nothing behind.
    bool FindOrMakeOwnDir(FileLayer::Dir& dir, IFeedback* feedback, LibraryNode::Undo& undo)
    {
        const QString path = node_.DirPath();
        const bool missing = !path.isEmpty() && !FileLayer::IsDir(path);
        if (!node_.FindOrMakeDir(dir, feedback))
            return false;
        if (missing && !FileLayer::IsPackagePath(path)) {
            const std::optional<FileLayer::Identity> made = DiskDoor::IdentityAt(path);
            node_.NoteDirIdentity(made);
            const QFileInfo place(path);
            undo.Add([parent = place.absolutePath(), name = place.fileName(), made] {
                DiskDoor::Folder(parent).RemoveDir(name, made);
            });
        }
        return true;
    }

    // Done while the directory of `child` is still the one listed; else why not.
    DiskDoor::Outcome StillListed(const Child* child) const
    {
        if (FileLayer::IsPackagePath(child->DirPath()))
            return DiskDoor::Outcome::Done();
        const DiskDoor::Folder own(child->DirPath(), child->DirIdentity());
        return own.Opened();
    }

    // `child` emptied (Child::RemoveContents), then removed.
    ArchiveResult RemoveWithContents(Child* child, TreeRemoval& removal)
    {
        const QPointer<Child> guarded(child);
        if (const DiskDoor::Outcome listed = StillListed(child); !listed)
            return ArchiveResult::Failure(LibraryNode::MetOnDisk(node_, listed, QStringLiteral("Can't delete folder")));
        const ArchiveResult emptied = child->RemoveContents(removal);
        if (!emptied || !removal.Proceed())
            return emptied;
        ContentLocker lock(&ContentMutex);
        node_.FollowConfigOnDisk();
        if (!guarded || IndexOf(child) < 0)
            return ArchiveResult::Failure(QStringLiteral("%1 was removed meanwhile").arg(node_.GetName()));
        const ArchiveResult removed =
            RemoveEmpty(child, [&removal](const QString& text) { removal.Note(text, FeedbackNormal); });
        if (removed)
            removal.Removed(1);
        return removed;
    }

    // Removes the empty child `child` and its directory, the node's config.xml written
    // first: only while the directory is the one listed and holds nothing but the child's
    // config.xml and what other programs keep there hidden, which goes with it (told to
    // `log`). Anything else another program put there refuses it, naming the folder, and
    // the child is listed again to show it. An empty child may still have a config.xml (a
    // package's names its family): it goes, only while it is the one the child read or
    // wrote, and comes back when the directory cannot be removed. The failure, with
    // nothing changed but what is hidden there.
    ArchiveResult RemoveEmpty(Child* child, const std::function<void(const QString&)>& log)
    {
        const int index = IndexOf(child);
        const QString path = child->DirPath();
        const QString cant = QStringLiteral("Can't delete folder");
        // A child that could not be read whole may hold more than it shows.
        if (!child->ChildrenRead())
            return ArchiveResult::Failure(LibraryNode::WithReason(cant, QStringLiteral("\"%1\" is not empty").arg(path)));
        if (child->ChildCount() != 0) {
            QStringList held;
            for (int i = 0; i < child->ChildCount(); ++i)
                held.append(child->Child(i)->GetName());
            return ArchiveResult::Failure(
                LibraryNode::WithReason(cant, QStringLiteral("\"%1\" holds %2").arg(path, held.join(QLatin1String(", ")))));
        }
        FileLayer::Dir dir;
        if (!node_.FindDir(dir, nullptr))
            return ArchiveResult::Failure(LibraryNode::MissingDirText(&node_));
        if (FileLayer::IsPackagePath(dir.path()))
            return ArchiveResult::Failure(LibraryNode::WithReason(cant, QStringLiteral("nothing is removed from a package")));
        const DiskDoor::Folder parent(dir.path(), node_.DirIdentity());
        const DiskDoor::Folder own(path, child->DirIdentity());
        if (!parent.IsOpen())
            return ArchiveResult::Failure(LibraryNode::MetOnDisk(node_, parent.Opened(), cant));
        if (!own.IsOpen())
            return ArchiveResult::Failure(LibraryNode::MetOnDisk(node_, own.Opened(), cant));
        // What the directory holds now that another program put there.
        const FileLayer::FolderListing held = FileLayer::ListFolder(path, {}, QDir::Files | QDir::Dirs);
        QStringList others = held.names + held.undecodable;
        others.removeAll(LibraryConfig::kFileName);
        const DiskDoor::Found config = own.Read(LibraryConfig::kFileName, LibraryConfig::kMaxFileSize);
        const std::optional<DiskDoor::Version> known = child->ConfigKnown();
        QString changed;
        if (!others.isEmpty())
            changed = QStringLiteral("another program put %1 there").arg(others.join(QLatin1String(", ")));
        else if (!config.failure.isEmpty() || (known && config.version != *known))
            changed = QStringLiteral("another program changed its %1").arg(LibraryConfig::kFileName);
        if (!changed.isEmpty()) {
            child->NoteDiskChanged();
            child->FollowDiskChanges();
            return ArchiveResult::Failure(LibraryNode::WithReason(cant, QStringLiteral("\"%1\": %2").arg(path, changed)));
        }
        LibraryNode::Undo undo;
        QList<LibraryConfig::Entry> entries = NodeConfig::Entries(&node_);
        entries.removeAt(index);
        if (const ArchiveResult saved = NodeConfig::StoreIn(&node_, dir, entries, undo); !saved)
            return saved;
        if (config.version.bytes) {
            const DiskDoor::Outcome gone =
                own.ReplaceIfUnchanged(LibraryConfig::kFileName, std::nullopt, config.version, LibraryConfig::kMaxFileSize);
            if (!gone) {
                undo.Rollback();
                child->NoteDiskChanged();
                child->FollowDiskChanges();
                return ArchiveResult::Failure(LibraryNode::WithReason(cant, gone.Message()));
            }
            undo.Add([&own, child, bytes = config.version.bytes] {
                const DiskDoor::Outcome back =
                    own.ReplaceIfUnchanged(LibraryConfig::kFileName, bytes, DiskDoor::Version{}, LibraryConfig::kMaxFileSize);
                if (!back)
                    qWarning("%s", qPrintable(back.Message()));
                child->NoteDiskChanged();
            });
        }
        for (const QString& hidden : held.hidden) {
            if (const DiskDoor::Outcome gone = own.RemoveTree(hidden); !gone && gone.GetKind() != DiskDoor::Outcome::Kind::Gone) {
                undo.Rollback();
                child->FollowDiskChanges();
                return ArchiveResult::Failure(LibraryNode::WithReason(cant, gone.Message()));
            }
        }
        if (const DiskDoor::Outcome removed = parent.RemoveDir(child->EntryName(), child->DirIdentity()); !removed) {
            undo.Rollback();
            // What another program put there meanwhile is shown.
            child->NoteDiskChanged();
            child->FollowDiskChanges();
            return ArchiveResult::Failure(LibraryNode::MetOnDisk(node_, removed, cant));
        }
        if (!held.hidden.isEmpty()) {
            log(QStringLiteral("\"%1\" went with what other programs kept in it: %2")
                    .arg(path, held.hidden.join(QLatin1String(", "))));
        }
        children_.removeAt(index);
        emit node_.FolderRemoved(&node_, child);
        // Freed under ContentMutex, on its thread (content/LiveNode.h): a reader on another
        // thread (the image cache's key reader, an export) finds it whole or gone.
        ReleaseNode(child);
        return ArchiveResult::Success();
    }

    // `folder` or the first folder below it whose children could not be read whole.
    static const ContentFolder* UnreadBelow(const ContentFolder* folder)
    {
        if (!folder->ChildrenRead())
            return folder;
        for (int i = 0, count = folder->ChildCount(); i < count; ++i) {
            const auto* sub = qobject_cast<const ContentFolder*>(folder->Child(i));
            if (const ContentFolder* unread = sub ? UnreadBelow(sub) : nullptr)
                return unread;
        }
        return nullptr;
    }

    // Takes `node` out of the list (nothing on disk changes) and announces it.
    bool Detach(ContentBase* node)
    {
        const int index = IndexOf(node);
        if (index < 0)
            return false;
        Child* child = children_.takeAt(index);
        emit node_.FolderRemoved(&node_, child);
        child->SetParent(nullptr);
        return true;
    }

    int IndexOf(const ContentBase* node) const
    {
        for (int i = 0; i < children_.size(); ++i) {
            if (children_.at(i) == node)
                return i;
        }
        return -1;
    }

    bool InRange(int address) const
    {
        return address == 0 || (address >= node_.MinAddress() && address <= node_.MaxAddress());
    }

    PolicyBase* ChildPolicy(int kind) const
    {
        PolicyBase* policy = node_.Policy();
        return policy ? policy->NewChildPolicy(&node_, kind) : nullptr;
    }

    bool NotHere(const ContentBase* node, IFeedback* feedback) const
    {
        return LibraryNode::Refuse(
            feedback, QStringLiteral("%1 is not in %2").arg(node ? node->GetName() : QString(), node_.GetName()));
    }

    Node& node_;
    QList<Child*> children_;
};
