#pragma once

#include "content/Content.h"
#include "content/ContentMutex.h"
#include "content/LiveNode.h"
#include "images/BrevantImage.h"
#include "images/CindralImage.h"
#include "images/ImageFile.h"
#include "library/LibraryNames.h"
#include "library/archive/DiskDoor.h"
#include "library/common/LibraryImageEntry.h"
#include "library/common/LibraryKeys.h"
#include "library/common/LibraryNode.h"
#include "library/common/NodeConfig.h"
#include "library/common/TreeRemoval.h"
#include "link/feedback/Feedback.h"

#include <QFileInfo>
#include <QHash>
#include <QList>
#include <QMap>
#include <QSet>
#include <QStringList>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>

// The items of one library folder and the disk work behind them: one LED image file per
// item in the folder's directory. Shared by the user library's folders and the Mosavra
// library's collage folders (`Node`: ContentLibraryFolder or MosavraContentLibraryFolder).
//
// The list holds one LibraryImageEntry per image file of the directory, which knows how
// far the file has been read; the list keeps them in order and carries out the changes.
// An item is named after its file less the last extension ("a.b.bvi" is "a.b"), whatever
// the case of the extension, and every operation uses that very file.
//
// Items are listed from the files' names alone, so that a library of many thousands of
// images is listed in the time it takes to list its directories; an item's key is read
// when first asked for (ReadKeys, or together with other folders' through LibraryKeys),
// its data when something needs it (CopyWithData, LoadChild, LoadAll).
//
// Hidden files of the disk (a name starting with '.': a Mac's "._a.cdli", what a sync tool
// keeps) are no content: never listed, never counted against the folder, never written
// over or moved; only their config.xml lines are kept.
//
// `Node` gives: FindDir(dir, feedback), Dir(), SaveConfig(), what NodeConfig needs to
// write its config.xml, ConflictsFor, Conflicts, MinAddress, MaxAddress, AcceptsContent,
// PrepareItem(item) (a step before an item's file is written), NoteUnreadEntry,
// NoteFittedEntry, the folder signals, and LibraryLocalFolderT's ChangeOnDisk and
// DirIdentity; its KeepEntries and KeptEntries hand over to KeepLines and KeptLines. The
// change operations follow content/ContentFolder.h: a refusal is one error text and false
// with nothing changed; a change carried out finishes at once. A change is whole or not at
// all: it writes the folder's config.xml of the state it is about to make first, and a
// later part that fails takes back what was done (LibraryNode::Undo).
//
// Every write goes through the door (DiskDoor): a file is made only where none is, and
// removed or renamed only while it is still the one listed; another program's file met on
// the way refuses the change, naming it, and the folder is listed again once the change is
// over (ChangeOnDisk).
//
// Threads: every member runs under ContentMutex, but for the reading of files, which runs
// without it (when the caller does not hold it).
template <class Node>
class LibraryItemList
{
public:
    explicit LibraryItemList(Node& node) : node_(node) {}
    ~LibraryItemList()
    {
        for (LibraryImageEntry* entry : listed_ + unlisted_) {
            delete entry->Node();
            qDeleteAll(entry->FormerNodes());
            delete entry;
        }
    }
    LibraryItemList(const LibraryItemList&) = delete;
    LibraryItemList& operator=(const LibraryItemList&) = delete;

    int Count() const
    {
        ContentLocker lock(&ContentMutex);
        return int(listed_.size());
    }
    Content* At(int index) const
    {
        ContentLocker lock(&ContentMutex);
        return index >= 0 && index < listed_.size() ? listed_.at(index)->Node() : nullptr;
    }
    QList<Content*> Contents() const
    {
        ContentLocker lock(&ContentMutex);
        QList<Content*> contents;
        for (const LibraryImageEntry* entry : listed_)
            contents.append(entry->Node());
        return contents;
    }
    // The file of `item` (or of the item that took its place) in the node's directory;
    // empty when it is not one of the items.
    QString FileOf(const ContentBase* item) const
    {
        ContentLocker lock(&ContentMutex);
        const LibraryImageEntry* entry = EntryOf(item);
        return entry ? entry->File() : QString();
    }

    // Fills the empty list from one listing of the directory, without reading the files:
    // every "*.bvi" and "*.cdli" file is an item of the family its extension names, named
    // after the file. Inside a package archive an item whose name the library cannot keep
    // is named with a name fitted to it, unique beside the others; on disk it is an entry
    // the node could not take in (its read state Partial), which stays on disk unlisted, its
    // config.xml line kept (KeepLines).
    void Scan()
    {
        ContentLocker lock(&ContentMutex);
        FileLayer::Dir dir;
        const std::optional<FileLayer::FolderListing> listing =
            LibraryNode::ListDir(node_, dir, LibraryNode::ImageFilters(), QDir::Files);
        if (!listing)
            return;
        const bool fitting = FileLayer::IsPackagePath(dir.path());
        // An archive made elsewhere may hold folders in a folder, which the library cannot.
        if (fitting) {
            for (const QString& folder : dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name))
                node_.NoteUnreadEntry(folder, QStringLiteral("a folder of a package can't hold folders"));
        }
        TakeIn(listing->names, listing->identities, fitting);
        TakeInUnlisted(*listing);
    }

    // Lists the directory again as Scan does, for a folder of the disk another program may
    // have changed (LibraryLocalFolderT::Relist): takes in the image files that came, lets
    // go of the items whose files are gone, and takes in anew a file another program put in
    // the place of one listed (both announced); `keep`, the item a change is about to act
    // on, stays as listed for the change to meet what became of its file. Whether it found
    // any of that.
    bool Rescan(const ContentBase* keep = nullptr, const QString& arriving = QString())
    {
        ContentLocker lock(&ContentMutex);
        const FileLayer::Dir dir(node_.DirPath());
        if (!dir.exists() || FileLayer::IsPackagePath(dir.path()))
            return false;
        const FileLayer::FolderListing listing = FileLayer::ListFolder(dir.path(), LibraryNode::ImageFilters(), QDir::Files);
        if (!listing.listed)
            return false;
        ++listings_;
        node_.NoteDirIdentity(listing.identity);
        bool changed = false;
        QSet<QString> known;
        for (LibraryImageEntry* entry : listed_ + unlisted_) {
            if ((keep && entry->StandsFor(keep)) || StillListed(entry, listing)) {
                known.insert(entry->File());
                continue;
            }
            changed = true;
            node_.ForgetUnreadEntry(entry->File());
            if (listed_.removeOne(entry))
                emit node_.ContentRemoved(&node_, entry->Node());
            unlisted_.removeOne(entry);
            Release(entry);
        }
        QStringList added;
        for (const QString& file : listing.names) {
            if (!known.contains(file) && file != arriving)
                added.append(file);
        }
        for (LibraryImageEntry* entry : TakeIn(added, listing.identities, false)) {
            LibraryNode::MoveToOwnerThread(entry->Node(), &node_);
            emit node_.ContentAdded(&node_, entry->Node());
        }
        return TakeInUnlisted(listing) || changed || !added.isEmpty();
    }

    // The items config.xml configures, as a fresh read of the directory lists them: every
    // listed item, and the item of every file the folder listed and then found no image in
    // (whose line it keeps), in the order of their files. The n-th line of a name goes to
    // the n-th of them, as at the start.
    QList<ContentBase*> ConfigTargets() const
    {
        ContentLocker lock(&ContentMutex);
        QList<const LibraryImageEntry*> entries;
        for (const LibraryImageEntry* entry : listed_ + unlisted_) {
            if (entry->Node() || FormerOf(entry))
                entries.append(entry);
        }
        std::stable_sort(entries.begin(), entries.end(),
                         [](const LibraryImageEntry* a, const LibraryImageEntry* b) { return a->File() < b->File(); });
        QList<ContentBase*> targets;
        for (const LibraryImageEntry* entry : std::as_const(entries))
            targets.append(entry->Node() ? entry->Node() : FormerOf(entry));
        return targets;
    }
    // The config.xml lines of the files the folder could not list, each with its file as
    // its source.
    QList<LibraryConfig::Entry> KeptLines() const
    {
        ContentLocker lock(&ContentMutex);
        QList<LibraryConfig::Entry> lines;
        for (const LibraryImageEntry* entry : unlisted_) {
            if (entry->KeptLine())
                lines.append(*entry->KeptLine());
        }
        return lines;
    }
    // After config.xml was read (the lines kept before let go): a file found holding no
    // image keeps the line that configured its item (`configured` tells which did); of the
    // lines that configured no item (`unmatched`), every other file the folder could not
    // list keeps the line of its name (the file's name less its extension): exactly first,
    // then without regard to case; one line a file, in the order of the files. The answer is
    // the lines left, which name nothing the folder holds.
    QList<LibraryConfig::Entry> KeepLines(const QList<LibraryConfig::Entry>& unmatched,
                                          const std::function<bool(const ContentBase*)>& configured)
    {
        ContentLocker lock(&ContentMutex);
        QList<LibraryImageEntry*> unlisted = unlisted_;
        for (LibraryImageEntry* entry : std::as_const(unlisted))
            entry->DropKeptLine();
        std::stable_sort(unlisted.begin(), unlisted.end(),
                         [](const LibraryImageEntry* a, const LibraryImageEntry* b) { return a->File() < b->File(); });
        for (LibraryImageEntry* entry : std::as_const(unlisted)) {
            const Content* former = FormerOf(entry);
            if (former && configured && configured(former)) {
                entry->KeepLine(
                    LibraryConfig::Entry{former->GetName(), former->GetAddress(), former->GetMosavraID(), entry->File()});
            }
        }
        QList<LibraryConfig::Entry> lines = unmatched;
        for (const Qt::CaseSensitivity cs : {Qt::CaseSensitive, Qt::CaseInsensitive}) {
            for (LibraryImageEntry* entry : std::as_const(unlisted)) {
                if (entry->KeptLine() || FormerOf(entry))
                    continue;
                const QString name = QFileInfo(entry->File()).completeBaseName();
                for (qsizetype i = 0; i < lines.size(); ++i) {
                    if (lines.at(i).name.compare(name, cs) == 0) {
                        entry->KeepLine(lines.takeAt(i));
                        break;
                    }
                }
            }
        }
        return lines;
    }

    // A copy of `child` holding its data, read from its file unless the item holds what
    // the file holds now (LibraryImageEntry). A file of the other family's image gives the
    // item's place to an item of that family, of which the copy then is; a file that holds
    // no image takes its item out of the folder, which is partly read from then on (its
    // config.xml line kept), and a file the system could not read leaves the item as it
    // is, for the next use to try again; either gives null, and why in `problem`.
    //
    // Called with ContentMutex held by `held`, and `child` alive. The file is read with that
    // hold let go of (the lock is free then unless the caller holds it further out): by the
    // time it is taken again, the folder or the item may have been deleted by another
    // thread, so both are found again before either is touched (content/LiveNode.h).
    std::unique_ptr<Content> CopyWithData(Content* child, QString* problem, ContentLocker& held)
    {
        const LiveNode<ContentFolder> folder(&node_);
        const LiveNode<Content> item(child);
        const QString name = child->GetName();
        // A rename meanwhile sends the reader to the new file once more.
        for (int attempt = 0; attempt < 3; ++attempt) {
            LibraryImageEntry* entry = EntryOf(child);
            if (!entry || entry->IsUnreadable())
                return Fail(problem, entry ? UnreadableText(entry) : NotHereText(name));
            const QString path = node_.Dir().absoluteFilePath(entry->File());
            if (entry->HoldsCurrentData(FileLayer::StampOf(path))) {
                entry->DataUsed();
                return std::unique_ptr<Content>(entry->Node()->Clone());
            }
            const int family = IsSecondFamily(entry->Node()) ? 1 : 0;
            held.unlock();
            const ImageRecordFile read = ReadEitherFamilyFile(path, family);
            held.relock();
            if (!folder.Get(held))
                return Fail(problem, QStringLiteral("The folder of %1 is gone").arg(path));
            if (!item.Get(held))
                return Fail(problem, QStringLiteral("%1 was removed while it was read").arg(name));
            entry = EntryOf(child);
            if (!entry || entry->IsUnreadable())
                return Fail(problem, entry ? UnreadableText(entry) : NotHereText(name));
            if (node_.Dir().absoluteFilePath(entry->File()) == path)
                return TakeRead(entry, path, read, problem);
        }
        return Fail(problem, QStringLiteral("%1 kept changing its file while it was read").arg(name));
    }

    // CopyWithData as the folder's LoadChild answers it: at once.
    bool LoadChild(Content* child, IFeedback* feedback)
    {
        QString problem;
        ContentLocker lock(&ContentMutex);
        const bool read = CopyWithData(child, &problem, lock) != nullptr;
        lock.unlock();
        return read ? LibraryNode::Succeed(feedback) : LibraryNode::Refuse(feedback, problem);
    }

    // Reads the data of every item that does not hold it (a preview shows them all), what
    // fails as CopyWithData says; the answer is why each failure failed, naming its file.
    // The lock is let go of while each file is read; an item deleted meanwhile is passed
    // over, and the folder's own deletion ends the reading.
    QStringList LoadAll()
    {
        ContentLocker lock(&ContentMutex);
        const LiveNode<ContentFolder> folder(&node_);
        QList<LiveNode<Content>> unloaded;
        for (const LibraryImageEntry* entry : std::as_const(listed_)) {
            if (entry->Node()->IsNotLoaded())
                unloaded.append(entry->Node());
        }
        QStringList problems;
        for (const LiveNode<Content>& live : std::as_const(unloaded)) {
            if (!folder.Get(lock))
                break;
            Content* item = live.Get(lock);
            QString problem;
            if (item && !CopyWithData(item, &problem, lock) && !problem.isEmpty())
                problems.append(problem);
        }
        return problems;
    }

    // Gives `child` (or the item it stands for) the key in its file's header, when that is
    // still unread: one file read on the calling thread (Content::Key, under ContentMutex).
    void ReadKey(const Content* child)
    {
        ContentLocker lock(&ContentMutex);
        LibraryImageEntry* entry = EntryOf(child);
        if (!entry || !entry->KeyUnread())
            return;
        const QString path = node_.Dir().absoluteFilePath(entry->File());
        const ImageKeyRead read = ReadImageKeyFiles({path}, KeyReading::OnThisThread).front();
        entry->TakeKey(read.key, read.unreadable);
    }

    // The stored keys of every item whose key is still unread, read together.
    void ReadKeys(const std::atomic<bool>* stop = nullptr) { LibraryKeys::ReadBelow(&node_, stop); }
    // LibraryKeys::Source, for the node to give.
    // Under the lock that other threads wait for: a listed file's name is one the library
    // keeps, so its path is the folder's and the name, put together without checks.
    void GatherUnreadKeys(QList<LibraryKeys::Request>& requests)
    {
        ContentLocker lock(&ContentMutex);
        const QString dir = node_.Dir().path();
        for (const LibraryImageEntry* entry : std::as_const(listed_)) {
            if (entry->KeyUnread())
                requests.append({entry->Node(), dir, entry->File(), std::nullopt});
        }
    }
    void TakeKeys(const QList<LibraryKeys::Request>& requests)
    {
        ContentLocker lock(&ContentMutex);
        const QString dir = node_.Dir().path();
        for (const LibraryKeys::Request& request : requests) {
            Content* node = request.node.Get(lock);
            LibraryImageEntry* entry = node ? EntryOf(node) : nullptr;
            if (entry && entry->Node() == node && request.file == entry->File() && request.dir == dir)
                entry->TakeKey(request.key, request.unreadable);
        }
    }

    // Adds the items, all or none. An item replaces the listed items of its name (whatever
    // their family); a file of its name the folder does not list — another program's —
    // refuses it, naming the file (a copy then takes another name), and the folder is
    // listed again. The files are written under hidden staging names first, then the
    // folder's file, and then each moves into place where nothing is (a file it replaces
    // set aside until the change is whole). A part that fails takes back what this call
    // did, and leaves the folder, the caller's items and every file it did not make as they
    // were, byte for byte.
    bool Add(const QList<ContentBase*>& children, IFeedback* feedback)
    {
        ContentLocker lock(&ContentMutex);
        // What the caller planned from: the items listed before this call looked at the disk.
        const int planned = listings_;
        typename Node::ChangeOnDisk change(node_);
        QList<Content*> added;
        for (ContentBase* child : children) {
            auto* item = qobject_cast<Content*>(child);
            const QString name = child ? child->GetName() : QString();
            if (!item || !node_.AcceptsContent(item))
                return LibraryNode::Refuse(feedback, QStringLiteral("%1 can't be added to %2").arg(name, node_.GetName()));
            const QString problem = LibraryNames::Problem(name);
            if (!problem.isEmpty())
                return LibraryNode::Refuse(feedback, problem);
            // A copy of an image whose data was never read would be saved as an image
            // without frames under the real image's key.
            if (item->IsNotLoaded())
                return LibraryNode::Refuse(feedback, QStringLiteral("Can't save %1: its data has not been read").arg(name));
            added.append(item);
        }
        FileLayer::Dir dir;
        if (!node_.FindDir(dir, feedback))
            return false;

        LibraryNode::Undo undo;
        QList<int> addresses;
        QStringList names;
        for (Content* item : added) {
            addresses.append(item->GetAddress());
            names.append(item->GetName());
        }
        undo.Add([added, addresses] {
            for (int i = 0; i < added.size(); ++i)
                added.at(i)->SetAddress(addresses.at(i));
        });
        QStringList files;
        for (Content* item : added) {
            node_.PrepareItem(item);
            // An address the next read of the file would drop is never written.
            const int address = item->GetAddress();
            if (address != 0 && (address < node_.MinAddress() || address > node_.MaxAddress()))
                return undo.Refuse(feedback, LibraryNode::AddressOutOfRangeText());
            files.append(item->GetName() + QLatin1Char('.') + item->FileExtension());
        }
        // Of two new items of one name, the later replaces the earlier too.
        QList<int> placed;
        for (int i = 0; i < added.size(); ++i) {
            if (names.lastIndexOf(names.at(i)) == i)
                placed.append(i);
        }
        QList<LibraryConfig::Entry> entries = LinesWhere([&names](const LibraryImageEntry* entry) {
            return !names.contains(entry->Node()->GetName());
        });
        for (const int i : std::as_const(placed))
            entries.append({names.at(i), added.at(i)->GetAddress(), added.at(i)->GetMosavraID(), files.at(i)});
        // A file the folder could not read, written over now, hands its line to the item.
        QList<LibraryImageEntry*> overwritten;
        for (LibraryImageEntry* entry : std::as_const(unlisted_)) {
            if (files.contains(entry->File()))
                overwritten.append(entry);
        }

        QHash<QString, std::optional<FileLayer::Identity>> made;
        // An item of a new item's name that another program put there since the caller
        // planned (a second copy of the program copying its own) is not replaced.
        for (const int i : std::as_const(placed)) {
            for (const LibraryImageEntry* old : std::as_const(listed_)) {
                if (old->ListedBy() > planned && old->Node()->GetName() == names.at(i)) {
                    return undo.Refuse(feedback, QStringLiteral("Can't save %1: \"%2\" exists already")
                                                     .arg(names.at(i), dir.absoluteFilePath(old->File())));
                }
            }
        }
        const bool stored = FileLayer::IsPackagePath(dir.path())
                                ? WriteIntoPackage(dir, added, files, placed, entries, overwritten, undo, feedback)
                                : WriteOnDisk(dir, added, files, placed, entries, overwritten, undo, made, feedback);
        if (!stored)
            return false;

        for (LibraryImageEntry* entry : std::as_const(overwritten)) {
            unlisted_.removeOne(entry);
            node_.ForgetUnreadEntry(entry->File());
            Release(entry);
        }
        for (int i = 0; i < added.size(); ++i) {
            Content* item = added.at(i);
            DropNamed(item->GetName());
            LibraryNode::MoveToOwnerThread(item, &node_);
            item->SetParent(&node_);
            if (!placed.contains(i)) {
                ReleaseNode(item); // an earlier item of a name a later one took
                continue;
            }
            // The item holds what it was just saved as.
            auto* entry = new LibraryImageEntry(files.at(i), item, false);
            entry->SetIdentity(made.value(files.at(i)));
            entry->DataRead(FileLayer::StampOf(dir.absoluteFilePath(files.at(i))));
            listed_.append(entry);
            emit node_.ContentAdded(&node_, item);
        }
        return LibraryNode::Succeed(feedback);
    }

    // Deletes the item and its file, only while the file is the one listed: a file another
    // program put in its place refuses the delete, and the folder is listed again; a file
    // already gone lets the item go, the log naming the file.
    bool Remove(ContentBase* child, IFeedback* feedback)
    {
        ContentLocker lock(&ContentMutex);
        typename Node::ChangeOnDisk change(node_, child);
        LibraryImageEntry* entry = EntryOf(child);
        if (!entry || entry->IsUnreadable())
            return NotHere(child, feedback);
        FileLayer::Dir dir;
        if (!node_.FindDir(dir, feedback))
            return false;
        const DiskDoor::Folder folder(dir.path(), node_.DirIdentity());
        if (!folder.IsOpen())
            return Met(folder.Opened(), QStringLiteral("Can't delete file"), feedback);
        const DiskDoor::Outcome there = folder.Expect(entry->File(), entry->Identity(), DiskDoor::Entry::Kind::File);
        if (!there && there.GetKind() != DiskDoor::Outcome::Kind::Gone)
            return Met(there, QStringLiteral("Can't delete file"), feedback);
        LibraryNode::Undo undo;
        const QList<LibraryConfig::Entry> entries =
            LinesWhere([entry](const LibraryImageEntry* other) { return other != entry; });
        if (const ArchiveResult saved = NodeConfig::StoreIn(&node_, dir, entries, undo); !saved)
            return undo.Refuse(feedback, saved.Message());
        const DiskDoor::Outcome removed = there ? folder.RemoveFile(entry->File(), entry->Identity()) : there;
        if (!removed && removed.GetKind() != DiskDoor::Outcome::Kind::Gone) {
            undo.Rollback();
            return Met(removed, QStringLiteral("Can't delete file"), feedback);
        }
        if (!removed && feedback)
            feedback->AddString(removed.Message(), FeedbackWarning);
        listed_.removeOne(entry);
        emit node_.ContentRemoved(&node_, entry->Node());
        Release(entry);
        return LibraryNode::Succeed(feedback);
    }

    // Deletes every item with its file, a share of them at a time under ContentMutex (the
    // window is not held for all of them), last first, each taken out and announced as its
    // file goes; then writes the folder's file once, of the items left, keeping what
    // another program wrote there meanwhile (NodeConfig::StoreIn). A file already gone
    // counts as deleted, and the log names it. A Cancel heard by `removal` before a share,
    // or a file that cannot be deleted or is not the one listed (the failure names it),
    // stops it: what is left stays whole.
    ArchiveResult RemoveAll(TreeRemoval& removal)
    {
        constexpr int kShare = 256;
        typename Node::ChangeOnDisk change(node_, typename Node::ChangeOnDisk::AsListed{});
        QString failure;
        bool removedAny = false;
        while (failure.isEmpty() && removal.Proceed()) {
            ContentLocker lock(&ContentMutex);
            if (listed_.isEmpty())
                break;
            FileLayer::Dir dir;
            if (!node_.FindDir(dir, nullptr))
                return ArchiveResult::Failure(LibraryNode::MissingDirText(&node_));
            const DiskDoor::Folder folder(dir.path(), node_.DirIdentity());
            if (!folder.IsOpen()) {
                failure = Noted(folder.Opened(), QStringLiteral("Can't delete the images of %1").arg(node_.GetName()));
                break;
            }
            int removed = 0;
            for (; removed < kShare && !listed_.isEmpty(); ++removed) {
                LibraryImageEntry* entry = listed_.constLast();
                const DiskDoor::Outcome gone = folder.RemoveFile(entry->File(), entry->Identity());
                if (!gone && gone.GetKind() == DiskDoor::Outcome::Kind::Gone) {
                    removal.Note(gone.Message());
                } else if (!gone) {
                    failure = Noted(gone, QStringLiteral("Can't delete %1 in %2").arg(entry->Node()->GetName(), node_.GetName()));
                    break;
                }
                listed_.removeLast();
                emit node_.ContentRemoved(&node_, entry->Node());
                Release(entry);
            }
            removedAny = removedAny || removed > 0;
            removal.Removed(removed);
        }
        if (removedAny) {
            ContentLocker lock(&ContentMutex);
            FileLayer::Dir dir;
            const ArchiveResult saved =
                node_.FindDir(dir, nullptr)
                    ? NodeConfig::StoreIn(&node_, dir, LinesWhere([](const LibraryImageEntry*) { return true; }))
                    : ArchiveResult::Failure(LibraryNode::MissingDirText(&node_));
            if (!saved && failure.isEmpty())
                failure = saved.Message();
        }
        return failure.isEmpty() ? ArchiveResult::Success() : ArchiveResult::Failure(failure);
    }

    // Range and clashes are tested before anything on disk changes.
    bool Modify(ContentBase* child, const QString& newName, int address, IFeedback* feedback)
    {
        ContentLocker lock(&ContentMutex);
        typename Node::ChangeOnDisk change(node_, child);
        LibraryImageEntry* entry = EntryOf(child);
        if (!entry || entry->IsUnreadable())
            return NotHere(child, feedback);
        Content* item = entry->Node();
        const QString name = LibraryNames::Kept(newName);
        const QString problem = LibraryNames::Problem(name);
        if (!problem.isEmpty())
            return LibraryNode::Refuse(feedback, problem);
        if (address != 0 && (address < node_.MinAddress() || address > node_.MaxAddress()))
            return LibraryNode::Refuse(feedback, LibraryNode::AddressOutOfRangeText());
        if (node_.ConflictsFor(item, name, address))
            return LibraryNode::Refuse(feedback, LibraryNode::ConflictText());
        FileLayer::Dir dir;
        if (!node_.FindDir(dir, feedback))
            return false;
        const bool renamed = name != item->GetName();
        const QString file = renamed ? name + QLatin1Char('.') + Extension(entry->File()) : entry->File();
        QList<LibraryConfig::Entry> entries = LinesWhere([](const LibraryImageEntry*) { return true; });
        entries[listed_.indexOf(entry)] = {name, address, item->GetMosavraID(), file};
        LibraryNode::Undo undo;
        if (const ArchiveResult saved = NodeConfig::StoreIn(&node_, dir, entries, undo); !saved)
            return undo.Refuse(feedback, saved.Message());
        if (renamed) {
            const DiskDoor::Folder folder(dir.path(), node_.DirIdentity());
            const DiskDoor::Outcome moved = folder.IsOpen() ? folder.Move(entry->File(), entry->Identity(), true, folder, file)
                                                            : folder.Opened();
            if (!moved) {
                undo.Rollback();
                return Met(moved, QStringLiteral("Can't rename file"), feedback);
            }
            entry->SetFile(file);
        }
        item->SetName(name);
        item->SetAddress(address);
        return LibraryNode::Succeed(feedback);
    }

    // Moves an item of `source` (another folder of the same kind) in, file and all: only
    // while its file is the one listed, and never over a file that stands in this folder.
    bool MoveIn(ContentBase* child, LibraryItemList* source, IFeedback* feedback)
    {
        ContentLocker lock(&ContentMutex);
        typename Node::ChangeOnDisk change(node_);
        std::optional<typename Node::ChangeOnDisk> sourceChange;
        if (source && source != this)
            sourceChange.emplace(source->node_, child);
        LibraryImageEntry* entry = source && source != this ? source->EntryOf(child) : nullptr;
        if (!entry || entry->IsUnreadable() || EntryOf(child)) {
            return LibraryNode::Refuse(feedback, QStringLiteral("%1 can't be moved to %2")
                                                     .arg(child ? child->GetName() : QString(), node_.GetName()));
        }
        Content* item = entry->Node();
        const int address = item->GetAddress();
        if (address != 0 && (address < node_.MinAddress() || address > node_.MaxAddress()))
            return LibraryNode::Refuse(feedback, LibraryNode::AddressOutOfRangeText());
        if (node_.Conflicts(item->GetName(), address))
            return LibraryNode::Refuse(feedback, LibraryNode::ConflictText());
        FileLayer::Dir from;
        FileLayer::Dir to;
        if (!source->node_.FindDir(from, feedback) || !node_.FindDir(to, feedback))
            return false;
        const QString file = entry->File();
        LibraryNode::Undo undo;
        QList<LibraryConfig::Entry> entries = LinesWhere([](const LibraryImageEntry*) { return true; });
        entries.append({item->GetName(), address, item->GetMosavraID(), file});
        ArchiveResult saved = NodeConfig::StoreIn(&node_, to, entries, undo);
        if (saved) {
            saved = NodeConfig::StoreIn(&source->node_, from,
                                        source->LinesWhere([entry](const LibraryImageEntry* other) { return other != entry; }),
                                        undo);
        }
        if (!saved)
            return undo.Refuse(feedback, saved.Message());
        const DiskDoor::Folder fromFolder(from.path(), source->node_.DirIdentity());
        const DiskDoor::Folder toFolder(to.path(), node_.DirIdentity());
        const DiskDoor::Outcome moved = !fromFolder.IsOpen() ? fromFolder.Opened()
                                        : !toFolder.IsOpen() ? toFolder.Opened()
                                                             : fromFolder.Move(file, entry->Identity(), true, toFolder, file);
        if (!moved) {
            undo.Rollback();
            if (moved.GetKind() != DiskDoor::Outcome::Kind::Failed)
                source->node_.NoteDiskChanged();
            return Met(moved, QStringLiteral("Can't move file"), feedback);
        }
        source->Detach(entry);
        for (Content* node : entry->FormerNodes() + QList<Content*>{item}) {
            LibraryNode::MoveToOwnerThread(node, &node_);
            node->SetParent(&node_);
        }
        listed_.append(entry);
        emit node_.ContentAdded(&node_, item);
        return LibraryNode::Succeed(feedback);
    }


    // Takes `child` out without touching its file (it is the caller's to move, and the
    // caller's to delete); the rest of the folder's file is rewritten into `saved`.
    bool Take(ContentBase* child, ArchiveResult* saved)
    {
        ContentLocker lock(&ContentMutex);
        typename Node::ChangeOnDisk change(node_, child);
        LibraryImageEntry* entry = EntryOf(child);
        // Only the item itself can be handed over: an alias stands for it here only.
        if (!entry || entry->Node() != child)
            return false;
        Detach(entry);
        entry->TakeNode()->SetParent(nullptr);
        Release(entry);
        const ArchiveResult result = node_.SaveConfig();
        if (saved)
            *saved = result;
        return true;
    }

    void SortByAddress()
    {
        ContentLocker lock(&ContentMutex);
        std::stable_sort(listed_.begin(), listed_.end(), [](const LibraryImageEntry* a, const LibraryImageEntry* b) {
            return a->Node()->GetAddress() < b->Node()->GetAddress();
        });
    }

    // Gives each item the name `nameFor` answers and `address`, renaming its file in `dir`
    // (the folder's directory, under the name the folder is taking): the folder's file
    // first, then the files, each only while it is the one listed and never over another.
    // Whole or not at all: the first failure takes back what was done and is answered.
    ArchiveResult ChangeAll(const FileLayer::Dir& dir, const std::function<QString(const Content*)>& nameFor, int address)
    {
        ContentLocker lock(&ContentMutex);
        QStringList names;
        QStringList files;
        QList<LibraryConfig::Entry> entries;
        for (const LibraryImageEntry* entry : std::as_const(listed_)) {
            const Content* item = entry->Node();
            names.append(nameFor(item));
            files.append(names.last() == item->GetName() ? entry->File()
                                                         : names.last() + QLatin1Char('.') + Extension(entry->File()));
            entries.append({names.last(), address, item->GetMosavraID(), files.last()});
        }
        LibraryNode::Undo undo;
        if (const ArchiveResult saved = NodeConfig::StoreIn(&node_, dir, entries, undo); !saved)
            return saved;
        const DiskDoor::Folder folder(dir.path(), node_.DirIdentity());
        for (int i = 0; i < listed_.size(); ++i) {
            const QString from = listed_.at(i)->File();
            const QString to = files.at(i);
            if (from == to)
                continue;
            const std::optional<FileLayer::Identity> identity = listed_.at(i)->Identity();
            const DiskDoor::Outcome moved = folder.IsOpen() ? folder.Move(from, identity, true, folder, to) : folder.Opened();
            if (!moved) {
                undo.Rollback();
                return ArchiveResult::Failure(Noted(moved, QStringLiteral("Can't rename file %1").arg(from)));
            }
            undo.Add([&folder, from, to, identity] {
                if (!folder.Move(to, identity, true, folder, from))
                    qWarning("\"%s\" could not be given its name back", qPrintable(folder.PathOf(to)));
            });
        }
        for (int i = 0; i < listed_.size(); ++i) {
            LibraryImageEntry* entry = listed_.at(i);
            entry->SetFile(files.at(i));
            entry->Node()->SetName(names.at(i));
            entry->Node()->SetAddress(address);
        }
        return ArchiveResult::Success();
    }

private:
    // Writes the added items' files into the package being written that `dir` is in (a
    // package is written whole by its one writer: nothing else is there), after the
    // folder's file.
    bool WriteIntoPackage(const FileLayer::Dir& dir, const QList<Content*>& added, const QStringList& files,
                          const QList<int>& placed, const QList<LibraryConfig::Entry>& entries,
                          const QList<LibraryImageEntry*>& overwritten, LibraryNode::Undo& undo, IFeedback* feedback)
    {
        // Nothing is removed from a package: an item does not replace another there.
        for (const int i : placed) {
            if (std::any_of(listed_.cbegin(), listed_.cend(),
                            [&](const LibraryImageEntry* old) { return old->Node()->GetName() == added.at(i)->GetName(); }))
                return undo.Refuse(feedback, QStringLiteral("Can't save %1: a package being written keeps what it holds")
                                                 .arg(added.at(i)->GetName()));
        }
        if (const ArchiveResult saved = StoreLines(dir, entries, overwritten, undo); !saved)
            return undo.Refuse(feedback, saved.Message());
        for (const int i : placed) {
            Content* item = added.at(i);
            if (const ArchiveResult saved = item->Save(dir.absoluteFilePath(files.at(i))); !saved)
                return undo.Refuse(feedback, QStringLiteral("Can't save %1: %2").arg(item->GetName(), saved.Message()));
        }
        return true;
    }

    // Writes the added items' files into the folder of the disk `dir` through the door (Add),
    // their identities into `made`.
    bool WriteOnDisk(const FileLayer::Dir& dir, const QList<Content*>& added, const QStringList& files,
                     const QList<int>& placed, const QList<LibraryConfig::Entry>& entries,
                     const QList<LibraryImageEntry*>& overwritten, LibraryNode::Undo& undo,
                     QHash<QString, std::optional<FileLayer::Identity>>& made, IFeedback* feedback)
    {
        const DiskDoor::Folder folder(dir.path(), node_.DirIdentity());
        if (!folder.IsOpen())
            return Met(folder.Opened(), QStringLiteral("Can't save %1").arg(added.first()->GetName()), feedback, &undo);
        // A file of a new item's name that the folder does not list is another program's.
        for (const int i : placed) {
            if (!FindFile(files.at(i)) && folder.Look(files.at(i))) {
                return Met(DiskDoor::Outcome::Refused(DiskDoor::Outcome::Kind::Exists,
                                                      QStringLiteral("\"%1\" exists already").arg(folder.PathOf(files.at(i)))),
                           QStringLiteral("Can't save %1").arg(added.at(i)->GetName()), feedback, &undo);
            }
        }
        // Written out of sight first: nothing of the folder changes while the images are.
        QMap<int, QString> staged;
        undo.Add([&folder, &staged] {
            for (const QString& name : std::as_const(staged))
                folder.RemoveFile(name, std::nullopt);
        });
        for (const int i : placed) {
            Content* item = added.at(i);
            staged.insert(i, folder.StagingName());
            if (const ArchiveResult saved = item->Save(folder.PathOf(staged.value(i))); !saved) {
                // Said of the file it was to become: the staging name is none of the person's.
                const QString why = QString(saved.Message()).replace(folder.PathOf(staged.value(i)), folder.PathOf(files.at(i)));
                return undo.Refuse(feedback, QStringLiteral("Can't save %1: %2").arg(item->GetName(), why));
            }
            const std::optional<DiskDoor::Entry> written = folder.Look(staged.value(i));
            made.insert(files.at(i), written ? std::optional<FileLayer::Identity>(written->identity) : std::nullopt);
        }
        if (const ArchiveResult saved = StoreLines(dir, entries, overwritten, undo); !saved)
            return undo.Refuse(feedback, saved.Message());
        // What an item takes the place of — its own name's file, the files of the other
        // items of its name — is set aside under a hidden name until the change is whole,
        // so that a change taken back puts it back byte for byte, readable or not.
        QStringList asides;
        const auto setAside = [&](const LibraryImageEntry* old) {
            const QString aside = folder.StagingName();
            const DiskDoor::Outcome moved = folder.Move(old->File(), old->Identity(), true, folder, aside);
            if (!moved)
                return moved.GetKind() == DiskDoor::Outcome::Kind::Gone ? DiskDoor::Outcome::Done() : moved;
            asides.append(aside);
            undo.Add([&folder, aside, file = old->File()] {
                if (!folder.Move(aside, std::nullopt, true, folder, file))
                    qWarning("\"%s\" could not be put back", qPrintable(folder.PathOf(file)));
            });
            return moved;
        };
        for (const int i : placed) {
            Content* item = added.at(i);
            const QString cant = QStringLiteral("Can't save %1").arg(item->GetName());
            for (const LibraryImageEntry* old : listed_ + overwritten) {
                const bool ofName = old->Node() && old->Node()->GetName() == item->GetName();
                if (old->File() != files.at(i) && !ofName)
                    continue;
                if (const DiskDoor::Outcome moved = setAside(old); !moved)
                    return Met(moved, old->File() == files.at(i) ? cant : QStringLiteral("Can't delete file %1").arg(old->File()),
                               feedback, &undo);
            }
            const DiskDoor::Outcome into = folder.PlaceStaged(staged.value(i), files.at(i));
            if (!into)
                return Met(into, cant, feedback, &undo);
            staged.remove(i);
            undo.Add([&folder, file = files.at(i), identity = made.value(files.at(i))] { folder.RemoveFile(file, identity); });
        }
        // Whole: what was set aside goes.
        for (const QString& aside : std::as_const(asides)) {
            if (const DiskDoor::Outcome removed = folder.RemoveFile(aside, std::nullopt); !removed)
                qWarning("%s", qPrintable(removed.Message()));
        }
        return true;
    }

    // Refuses a change that met `outcome` on the disk (LibraryNode::MetOnDisk), taking back
    // what `undo` holds.
    bool Met(const DiskDoor::Outcome& outcome, const QString& text, IFeedback* feedback, LibraryNode::Undo* undo = nullptr)
    {
        if (undo)
            undo->Rollback();
        return LibraryNode::Refuse(feedback, Noted(outcome, text));
    }
    QString Noted(const DiskDoor::Outcome& outcome, const QString& text) { return LibraryNode::MetOnDisk(node_, outcome, text); }

    // Whether `entry` is one the folder lists now by `listing` (Rescan): a hidden file or one
    // whose name is not UTF-8 while it is there; any other while it is the very file listed.
    static bool StillListed(const LibraryImageEntry* entry, const FileLayer::FolderListing& listing)
    {
        if (entry->IsHidden())
            return listing.hidden.contains(entry->File());
        if (entry->Problem() == LibraryNode::UndecodableText())
            return listing.undecodable.contains(entry->File());
        const auto now = listing.identities.constFind(entry->File());
        if (now == listing.identities.cend())
            return std::binary_search(listing.names.cbegin(), listing.names.cend(), entry->File());
        return !entry->Identity() || *entry->Identity() == *now;
    }

    // The entry of the file `file`, listed or not; null when there is none.
    LibraryImageEntry* FindFile(const QString& file) const
    {
        for (LibraryImageEntry* entry : listed_ + unlisted_) {
            if (entry->File() == file)
                return entry;
        }
        return nullptr;
    }

    // The item an unlisted entry stood for before its file turned out to hold no image.
    static Content* FormerOf(const LibraryImageEntry* entry)
    {
        return !entry->Node() && !entry->FormerNodes().isEmpty() ? entry->FormerNodes().last() : nullptr;
    }

    // Takes in what the folder holds but cannot list (`listing`), not yet noted: hidden
    // files (their lines kept, no more) and files whose names are not valid UTF-8 (entries
    // it could not take in, for that reason). Whether there was any.
    bool TakeInUnlisted(const FileLayer::FolderListing& listing)
    {
        const qsizetype before = unlisted_.size();
        QSet<QString> known;
        for (const LibraryImageEntry* entry : std::as_const(unlisted_))
            known.insert(entry->File());
        for (const QString& file : listing.hidden) {
            if (known.contains(file))
                continue;
            unlisted_.append(new LibraryImageEntry(file, QStringLiteral("a hidden file is no library content")));
            unlisted_.last()->MarkHidden();
        }
        for (const QString& file : listing.undecodable) {
            if (known.contains(file))
                continue;
            unlisted_.append(new LibraryImageEntry(file, LibraryNode::UndecodableText()));
            node_.NoteUnreadEntry(file, LibraryNode::UndecodableText());
        }
        return unlisted_.size() != before;
    }

    // Lists `files` as Scan describes, in order, each with its identity from `identities`;
    // the answer is the new listed entries.
    QList<LibraryImageEntry*> TakeIn(const QStringList& files, const QHash<QString, FileLayer::Identity>& identities,
                                     bool fitting)
    {
        QStringList bases;
        for (const QString& file : files)
            bases.append(QFileInfo(file).completeBaseName());
        const QStringList scanned = LibraryNames::ScanNames(bases, fitting);
        QList<LibraryImageEntry*> taken;
        for (int i = 0; i < files.size(); ++i) {
            const QString& file = files.at(i);
            const QString& name = scanned.at(i);
            const auto identity = identities.constFind(file);
            if (name.isEmpty()) {
                const QString refusal = LibraryNames::ScanRefusal(bases.at(i), fitting);
                unlisted_.append(new LibraryImageEntry(file, refusal));
                if (identity != identities.cend())
                    unlisted_.last()->SetIdentity(*identity);
                node_.NoteUnreadEntry(file, refusal);
                continue;
            }
            std::unique_ptr<Content> image = NewImage(SecondFamilyFirst(file));
            image->SetName(name);
            listed_.append(new LibraryImageEntry(file, image.release(), true));
            listed_.last()->SetListedBy(listings_);
            if (identity != identities.cend())
                listed_.last()->SetIdentity(*identity);
            taken.append(listed_.last());
            if (name != bases.at(i))
                node_.NoteFittedEntry({file, bases.at(i), name});
        }
        return taken;
    }

    LibraryImageEntry* EntryOf(const ContentBase* child) const
    {
        if (!child)
            return nullptr;
        for (LibraryImageEntry* entry : listed_) {
            if (entry->Node() == child)
                return entry;
        }
        for (LibraryImageEntry* entry : listed_ + unlisted_) {
            if (entry->StandsFor(child))
                return entry;
        }
        return nullptr;
    }

    // Takes `entry` out of the list (nothing on disk changes) and announces its item's
    // leaving.
    void Detach(LibraryImageEntry* entry)
    {
        listed_.removeOne(entry);
        emit node_.ContentRemoved(&node_, entry->Node());
    }

    // Lets `entry` go with its items (announced already): they are freed on their thread,
    // under ContentMutex, as every node is (content/LiveNode.h): a reader on another thread
    // finds each of them whole or gone.
    static void Release(LibraryImageEntry* entry)
    {
        ReleaseNode(entry->Node());
        for (Content* former : entry->TakeFormerNodes())
            ReleaseNode(former);
        delete entry;
    }

    // The config.xml lines of the listed items that pass `keep`, in list order.
    template <class Keep>
    QList<LibraryConfig::Entry> LinesWhere(Keep keep) const
    {
        QList<LibraryConfig::Entry> lines;
        for (const LibraryImageEntry* entry : listed_) {
            if (keep(entry)) {
                const Content* item = entry->Node();
                lines.append({item->GetName(), item->GetAddress(), item->GetMosavraID(), entry->File()});
            }
        }
        return lines;
    }


    // NodeConfig::StoreIn of `lines`, the kept lines of `overwritten` left out (their files
    // are being written over).
    ArchiveResult StoreLines(const FileLayer::Dir& dir, const QList<LibraryConfig::Entry>& lines,
                             const QList<LibraryImageEntry*>& overwritten, LibraryNode::Undo& undo)
    {
        if (overwritten.isEmpty())
            return NodeConfig::StoreIn(&node_, dir, lines, undo);
        // The kept lines are the entries'; they step aside while the file is written, and
        // come back when the change is taken back.
        QList<std::optional<LibraryConfig::Entry>> kept;
        for (LibraryImageEntry* entry : overwritten) {
            kept.append(entry->KeptLine());
            entry->DropKeptLine();
        }
        const auto putBack = [overwritten, kept] {
            for (qsizetype i = 0; i < overwritten.size(); ++i) {
                if (kept.at(i))
                    overwritten.at(i)->KeepLine(*kept.at(i));
            }
        };
        const ArchiveResult stored = NodeConfig::StoreIn(&node_, dir, lines, undo);
        // The folder's file of before is written back with them.
        undo.Add(putBack);
        if (!stored)
            putBack();
        return stored;
    }

    // The entry's file holds no image (`read` says why); the item goes, the line stays.
    std::unique_ptr<Content> TakeRead(LibraryImageEntry* entry, const QString& path, const ImageRecordFile& read,
                                      QString* problem)
    {
        if (!read.record) {
            const QString text = QStringLiteral("\"%1\": %2").arg(path, read.failure);
            if (read.badContent)
                Forget(entry, read.failure);
            else
                entry->NoteFailedRead(text);
            return Fail(problem, text);
        }
        const bool second = dynamic_cast<const CindralRDMImage*>(read.record.get()) != nullptr;
        if (second != IsSecondFamily(entry->Node())) {
            std::unique_ptr<Content> other = NewImage(second);
            Fill(*other, *read.record);
            ReplaceItem(entry, other.release());
        } else {
            Fill(*entry->Node(), *read.record);
        }
        entry->DataRead(read.stamp);
        return std::unique_ptr<Content>(entry->Node()->Clone());
    }

    // The entry's file holds an image of the other family: `other` takes the item's place,
    // under its name, address and Mosavra id; the item stays an alias of the entry.
    void ReplaceItem(LibraryImageEntry* entry, Content* other)
    {
        Content* old = entry->Node();
        other->SetName(old->GetName());
        other->SetAddress(old->GetAddress());
        other->SetMosavraID(old->GetMosavraID());
        LibraryNode::MoveToOwnerThread(other, &node_);
        entry->Replace(other);
        emit node_.ContentRemoved(&node_, old);
        emit node_.ContentAdded(&node_, other);
    }

    // Takes the entry's item out as unreadable, for `reason`: its file stays, and so does
    // its config.xml line. The item stays an alias of the entry, so that whoever holds it
    // hears why.
    void Forget(LibraryImageEntry* entry, const QString& reason)
    {
        Content* item = entry->Node();
        entry->Forget(reason, {item->GetName(), item->GetAddress(), item->GetMosavraID(), entry->File()});
        listed_.removeOne(entry);
        unlisted_.append(entry);
        node_.NoteUnreadEntry(entry->File(), reason);
        emit node_.ContentRemoved(&node_, item);
    }

    static void Fill(Content& item, const QelRDMImage& record)
    {
        ContentLocker lock(&ContentMutex);
        item.SetKey(record.Key());
        if (auto* image = qobject_cast<BrevantImage*>(&item))
            image->TakePictureFrom(record);
        else if (auto* image = qobject_cast<CindralImage*>(&item))
            image->TakePictureFrom(record);
    }

    static std::unique_ptr<Content> Fail(QString* problem, const QString& text)
    {
        if (problem)
            *problem = text;
        return nullptr;
    }

    QString UnreadableText(const LibraryImageEntry* entry) const
    {
        return QStringLiteral("\"%1\": %2").arg(node_.Dir().absoluteFilePath(entry->File()), entry->Problem());
    }
    QString NotHereText(const QString& name) const
    {
        return QStringLiteral("%1 is not in %2").arg(name, node_.GetName());
    }
    bool NotHere(const ContentBase* child, IFeedback* feedback) const
    {
        return LibraryNode::Refuse(feedback, NotHereText(child ? child->GetName() : QString()));
    }

    static QString Extension(const QString& file) { return file.section(QLatin1Char('.'), -1); }

    static bool SecondFamilyFirst(const QString& file)
    {
        return Extension(file).compare(QLatin1String("cdli"), Qt::CaseInsensitive) == 0;
    }
    static bool IsSecondFamily(const Content* item) { return qobject_cast<const CindralImage*>(item) != nullptr; }

    // A blank image of one family, in the node.
    std::unique_ptr<Content> NewImage(bool secondFamily)
    {
        if (secondFamily)
            return std::make_unique<CindralImage>(&node_);
        return std::make_unique<BrevantImage>(&node_);
    }


    // Takes out the listed items named `name`, whose files an added item replaced (gone, or
    // set aside): announced and released.
    void DropNamed(const QString& name)
    {
        for (qsizetype i = listed_.size() - 1; i >= 0; --i) {
            LibraryImageEntry* old = listed_.at(i);
            if (old->Node()->GetName() != name)
                continue;
            listed_.removeAt(i);
            emit node_.ContentRemoved(&node_, old->Node());
            Release(old);
        }
    }

    Node& node_;
    QList<LibraryImageEntry*> listed_;   // in child order
    QList<LibraryImageEntry*> unlisted_; // files the folder could not list, and hidden ones
    int listings_ = 0;                   // the listings of the directory since the first (Rescan)
};
