#pragma once

#include "content/ContentFolder.h"
#include "content/ContentMutex.h"
#include "content/LiveNode.h"
#include "content/policies/PolicyBase.h"
#include "library/LibraryNames.h"
#include "library/common/LibraryNode.h"
#include "library/common/NodeConfig.h"
#include "library/common/StagingFolder.h"
#include "library/common/TreeRemoval.h"
#include "library/config/ConfigFile.h"

#include <QList>
#include <QStringList>

#include <algorithm>
#include <memory>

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

    // Fills the empty list from the directory: a child for every sub-directory whose name a
    // node can keep whole. Inside a package archive (made by other tools, perhaps) every
    // other sub-directory becomes a child too, under a name fitted to the library and
    // unique beside the others; on disk it is an entry the node could not take in, its
    // config.xml line kept (LibraryLocalFolderT::NoteUnreadEntry). What cannot be read,
    // and the archive's members that would place themselves outside it, are noted in the
    // node's read state.
    void Scan()
    {
        ContentLocker lock(&ContentMutex);
        FileLayer::Dir dir;
        if (!LibraryNode::ListableDir(node_, dir))
            return;
        for (const QString& member : FileLayer::EscapingMembers(dir.path()))
            node_.NoteUnreadEntry(member, LibraryNode::EscapingText());
        PolicyBase* policy = ChildPolicy(0);
        const QStringList names = ListedDirs(dir);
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
        for (const QString& entry : FileLayer::UndecodableNames(dir.path(), {}, kDirs))
            node_.NoteUnreadEntry(entry, LibraryNode::UndecodableText(), entry);
    }

    // Takes in the sub-directories that came into the directory since it was listed, as
    // Scan does, and lets go of the children whose directories are gone; both announced.
    // For a node of the disk whose config.xml another program changed (ReadAgain).
    void Rescan()
    {
        ContentLocker lock(&ContentMutex);
        FileLayer::Dir dir;
        if (!node_.FindDir(dir, nullptr) || !FileLayer::IsListable(dir.path()) || FileLayer::IsPackagePath(dir.path()))
            return;
        const QStringList names = ListedDirs(dir);
        for (Child* child : Children()) {
            if (names.contains(child->EntryName()))
                continue;
            children_.removeOne(child);
            emit node_.FolderRemoved(&node_, child);
            ReleaseNode(child);
        }
        PolicyBase* policy = ChildPolicy(0);
        for (const QString& name : names) {
            const bool listed = std::any_of(children_.cbegin(), children_.cend(),
                                            [&](const Child* child) { return child->EntryName() == name; });
            if (listed || !LibraryNames::KeptWhole(name))
                continue;
            Append(node_.MakeChild(name, policy, name));
        }
    }

    // A new child of `kind` named `name` (cut to what a node keeps) at `address`. Range and
    // clashes are tested before the directory is made.
    bool Create(const QString& newName, int address, int kind, IFeedback* feedback)
    {
        ContentLocker lock(&ContentMutex);
        node_.FollowConfigOnDisk();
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
        undo.Add([childConfig] { FileLayer::Remove(childConfig); });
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
        node_.FollowConfigOnDisk();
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
    // the name, the range and clashes have been tested; `undo` takes it away again. False,
    // with nothing made, after a refusal text.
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
        if (!node_.FindDir(dir, feedback))
            return false;
        QString reason;
        if (!dir.mkdir(name, &reason))
            return LibraryNode::Refuse(feedback, LibraryNode::WithReason(QStringLiteral("Can't create folder"), reason));
        FileLayer::Dir made = dir;
        if (!made.cd(name)) {
            dir.rmdir(name);
            return LibraryNode::Refuse(feedback, QStringLiteral("Can't change to new folder"));
        }
        undo.Add([dir, name] { dir.rmdir(name); });
        return true;
    }

    // Removes an empty child and its directory.
    bool Remove(ContentBase* node, IFeedback* feedback)
    {
        ContentLocker lock(&ContentMutex);
        node_.FollowConfigOnDisk();
        const int index = IndexOf(node);
        if (index < 0)
            return NotHere(node, feedback);
        if (const ArchiveResult removed = RemoveEmpty(children_.at(index)); !removed)
            return LibraryNode::Refuse(feedback, removed.Message());
        return LibraryNode::Succeed(feedback);
    }

    // Removes a child with everything below it, as one change whose cost grows with what
    // it holds (TreeRemoval): its images and folders go one after the other, each folder's
    // config.xml written once. A child of which something could not be read is refused
    // before anything goes; a file that cannot be deleted, or a Cancel, stops it, the rest
    // kept whole.
    bool RemoveWhole(ContentBase* node, IFeedback* feedback)
    {
        Child* child = nullptr;
        {
            ContentLocker lock(&ContentMutex);
            node_.FollowConfigOnDisk();
            const int index = IndexOf(node);
            if (index < 0)
                return NotHere(node, feedback);
            child = children_.at(index);
            if (const ContentFolder* unread = UnreadBelow(child)) {
                return LibraryNode::Refuse(feedback, LibraryNode::WithReason(QStringLiteral("Can't delete folder"),
                                                                             LibraryNode::ReadProblemOf(unread)));
            }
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
        node_.FollowConfigOnDisk();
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
            QString reason = dir.exists(name) ? QStringLiteral("\"%1\" exists already").arg(dir.absoluteFilePath(name))
                                              : QString();
            if (!reason.isEmpty() || !dir.rename(oldName, name, &reason))
                return undo.Refuse(feedback, LibraryNode::WithReason(QStringLiteral("Can't rename folder"), reason));
            undo.Add([dir, oldName, name] {
                if (!dir.rename(name, oldName))
                    qWarning("\"%s\" could not be given its name back", qPrintable(dir.absoluteFilePath(name)));
            });
        }
        if (const ArchiveResult changed = child->Change(name, address, dir.absoluteFilePath(name)); !changed)
            return undo.Refuse(feedback, changed.Message());
        return LibraryNode::Succeed(feedback);
    }

    // Moves a child of `source` (another node of the same kind) in, directory and all.
    bool MoveIn(ContentBase* node, LibraryFolderList* source, IFeedback* feedback)
    {
        ContentLocker lock(&ContentMutex);
        node_.FollowConfigOnDisk();
        if (source)
            source->node_.FollowConfigOnDisk();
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
        if (!node_.FindDir(dir, feedback) || !source->node_.FindDir(from, feedback))
            return false;
        LibraryNode::Undo undo;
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
        const QString target = dir.absoluteFilePath(name);
        QString reason = FileLayer::Exists(target) ? QStringLiteral("\"%1\" exists already").arg(target) : QString();
        if (!reason.isEmpty() || !FileLayer::Rename(child->DirPath(), target, &reason))
            return undo.Refuse(feedback, LibraryNode::WithReason(QStringLiteral("Can't move folder"), reason));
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
        node_.FollowConfigOnDisk();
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
    // The sub-directories a node lists: hidden ones too, whose names the library cannot
    // keep (their lines are kept), but not an import's staging folder.
    static constexpr QDir::Filters kDirs = QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden;
    static QStringList ListedDirs(const FileLayer::Dir& dir)
    {
        QStringList names = dir.entryList(kDirs, QDir::Name);
        names.removeIf([](const QString& name) { return StagingFolder::IsStagingName(name); });
        return names;
    }

    // `child` emptied (Child::RemoveContents), then removed.
    ArchiveResult RemoveWithContents(Child* child, TreeRemoval& removal)
    {
        const QPointer<Child> guarded(child);
        const ArchiveResult emptied = child->RemoveContents(removal);
        if (!emptied || !removal.Proceed())
            return emptied;
        ContentLocker lock(&ContentMutex);
        node_.FollowConfigOnDisk();
        if (!guarded || IndexOf(child) < 0)
            return ArchiveResult::Failure(QStringLiteral("%1 was removed meanwhile").arg(node_.GetName()));
        const ArchiveResult removed = RemoveEmpty(child);
        if (removed)
            removal.Removed(1);
        return removed;
    }

    // Removes the empty child `child` and its directory, the node's config.xml written
    // first. An empty child may still have a config.xml (a package's names its family): it
    // goes first, and is written again when the directory cannot be removed (it holds files
    // that are no items). The failure, with nothing changed.
    ArchiveResult RemoveEmpty(Child* child)
    {
        const int index = IndexOf(child);
        // A child that could not be read whole may hold more than it shows.
        if (!child->ChildrenRead() || child->ChildCount() != 0)
            return ArchiveResult::Failure(QStringLiteral("Can't delete folder"));
        FileLayer::Dir dir;
        if (!node_.FindDir(dir, nullptr))
            return ArchiveResult::Failure(LibraryNode::MissingDirText(&node_));
        LibraryNode::Undo undo;
        QList<LibraryConfig::Entry> entries = NodeConfig::Entries(&node_);
        entries.removeAt(index);
        if (const ArchiveResult saved = NodeConfig::StoreIn(&node_, dir, entries, undo); !saved)
            return saved;
        const QString childConfig = FileLayer::FilePath(child->DirPath(), LibraryConfig::kFileName);
        if (FileLayer::Exists(childConfig)) {
            FileLayer::Remove(childConfig);
            undo.Add([child] { NodeConfig::Warn(child->SaveConfig()); });
        }
        QString reason;
        if (!dir.rmdir(child->GetName(), &reason)) {
            undo.Rollback();
            return ArchiveResult::Failure(LibraryNode::WithReason(QStringLiteral("Can't delete folder"), reason));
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
