#pragma once

#include "content/Content.h"
#include "content/ContentMutex.h"
#include "images/BrevantImage.h"
#include "images/CindralImage.h"
#include "images/ImageFile.h"
#include "library/LibraryNames.h"
#include "library/common/LibraryNode.h"
#include "library/common/NodeConfig.h"
#include "library/common/TreeRemoval.h"
#include "link/feedback/Feedback.h"

#include <QFileInfo>
#include <QList>
#include <QMap>
#include <QPointer>
#include <QStringList>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>

// The items of one library folder and the disk work behind them: one LED image file per
// item in the folder's directory. Shared by the user library's folders and the Mosavra
// library's collage folders (`Node`: ContentLibraryFolder or MosavraContentLibraryFolder).
//
// Each item remembers the file it was found in or written to, so that every operation uses
// that very file: an item is named after its file less the last extension ("a.b.bvi" is
// "a.b"), whatever the case of the extension.
//
// Items are listed from the files' names alone, so that a library of many thousands of
// images is listed in the time it takes to list its directories; an item's data (its
// frames) and its key are read from its file when first asked for (Load, ReadKeys), and
// the data is kept from then on.
//
// `Node` gives: FindDir(dir, feedback), Dir(), SaveConfig(), what NodeConfig needs to
// write its config.xml, ConflictsFor, Conflicts, MinAddress, MaxAddress, AcceptsContent,
// PrepareItem(item) (a step before an item's file is written), NoteUnreadEntry,
// NoteFittedEntry, KeepEntry, and the folder signals. The change operations follow
// content/ContentFolder.h: a refusal is one error text and false with nothing changed; a
// change carried out finishes at once. A change is whole or not at all: it writes the
// folder's config.xml of the state it is about to make first, and a later part that fails
// takes back what was done (LibraryNode::Undo).
//
// Threads: every member runs under ContentMutex.
template <class Node>
class LibraryItemList
{
public:
    explicit LibraryItemList(Node& node) : node_(node) {}
    ~LibraryItemList()
    {
        for (const Item& item : items_)
            delete item.content;
    }
    LibraryItemList(const LibraryItemList&) = delete;
    LibraryItemList& operator=(const LibraryItemList&) = delete;

    int Count() const
    {
        ContentLocker lock(&ContentMutex);
        return int(items_.size());
    }
    Content* At(int index) const
    {
        ContentLocker lock(&ContentMutex);
        return index >= 0 && index < items_.size() ? items_.at(index).content : nullptr;
    }
    QList<Content*> Contents() const
    {
        ContentLocker lock(&ContentMutex);
        QList<Content*> contents;
        for (const Item& item : items_)
            contents.append(item.content);
        return contents;
    }
    // The file of `item` in the node's directory; empty when it is not one of the items.
    QString FileOf(const ContentBase* item) const
    {
        ContentLocker lock(&ContentMutex);
        const int index = IndexOf(item);
        return index < 0 ? QString() : items_.at(index).file;
    }

    // Fills the empty list from the directory, without reading the files: every "*.bvi"
    // and "*.cdli" file is an item of the family its extension names, named after the
    // file, its data and key read when first asked for (Load, ReadKeys). Inside a package
    // archive an item whose name the library cannot keep is named with a name fitted to it,
    // unique beside the others; on disk it is an entry the node could not take in (its read
    // state Partial), and stays on disk unlisted, its config.xml line kept
    // (LibraryLocalFolderT::NoteUnreadEntry).
    void Scan()
    {
        ContentLocker lock(&ContentMutex);
        FileLayer::Dir dir;
        if (!LibraryNode::ListableDir(node_, dir))
            return;
        const QStringList files = dir.entryList(LibraryNode::ImageFilters(), QDir::Files, QDir::Name);
        const bool fitting = FileLayer::IsPackagePath(dir.path());
        // An archive made elsewhere may hold folders in a folder, which the library cannot.
        if (fitting) {
            for (const QString& folder : dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name))
                node_.NoteUnreadEntry(folder, QStringLiteral("a folder of a package can't hold folders"));
        }
        QStringList bases;
        for (const QString& file : files)
            bases.append(QFileInfo(file).completeBaseName());
        const QStringList scanned = LibraryNames::ScanNames(bases, fitting);
        for (int i = 0; i < files.size(); ++i) {
            const QString& file = files.at(i);
            const QString& name = scanned.at(i);
            if (name.isEmpty()) {
                node_.NoteUnreadEntry(file, LibraryNames::ScanRefusal(bases.at(i), fitting), bases.at(i));
                continue;
            }
            std::unique_ptr<Content> image = NewImage(SecondFamilyFirst(file));
            image->SetName(name);
            image->MarkKeyUnread();
            items_.append({image.release(), file});
            if (name != bases.at(i))
                node_.NoteFittedEntry({file, bases.at(i), name});
        }
    }

    // Brings the data of `child`, listed before it, from its file: the family its
    // extension names first, then the other. A file that holds an image of the other family
    // has its item replaced by one of that family, which holds the data (announced as a
    // removal and an addition); the load of `child` fails then, saying so. A file that
    // neither family reads takes its item out of the folder, which is partly read from then
    // on; its config.xml line is kept, as for a file the scan could not take in. Success at
    // once for an item that holds its data.
    ArchiveResult Load(Content* child)
    {
        ContentLocker lock(&ContentMutex);
        const int index = IndexOf(child);
        if (index < 0)
            return ArchiveResult::Failure(NotHereText(child));
        if (!child->IsNotLoaded())
            return ArchiveResult::Success();
        const QString path = node_.Dir().absoluteFilePath(items_.at(index).file);
        if (child->LoadData(path))
            return ArchiveResult::Success();
        std::unique_ptr<Content> other = NewImage(!IsSecondFamily(child));
        if (other->LoadData(path)) {
            Replace(index, std::move(other));
            return ArchiveResult::Failure(
                QStringLiteral("\"%1\" holds an image of the other family; it is listed as one now").arg(path));
        }
        const QString reason = QStringLiteral("no image family can read it");
        Forget(index, reason);
        return ArchiveResult::Failure(QStringLiteral("\"%1\": %2").arg(path, reason));
    }

    // Load as the folder's LoadChild answers it: at once.
    bool LoadChild(Content* child, IFeedback* feedback)
    {
        if (const ArchiveResult loaded = Load(child); !loaded)
            return LibraryNode::Refuse(feedback, loaded.Message());
        return LibraryNode::Succeed(feedback);
    }

    // Load of every item that does not hold its data yet; what fails is left out as Load
    // says.
    void LoadAll()
    {
        ContentLocker lock(&ContentMutex);
        for (Content* content : Contents()) {
            if (IndexOf(content) >= 0 && content->IsNotLoaded())
                Load(content);
        }
    }

    // The stored keys of every item whose key is still unread, the files read side by side
    // without holding ContentMutex (unless the caller holds it). An item that left meanwhile
    // is left alone.
    void ReadKeys()
    {
        QList<QPointer<Content>> unread;
        QStringList paths;
        {
            ContentLocker lock(&ContentMutex);
            const FileLayer::Dir dir = node_.Dir();
            for (const Item& item : items_) {
                if (item.content->IsKeyUnread()) {
                    unread.append(item.content);
                    paths.append(dir.absoluteFilePath(item.file));
                }
            }
        }
        if (unread.isEmpty())
            return;
        const std::vector<std::optional<quint32>> keys = ReadImageKeyFiles(paths);
        ContentLocker lock(&ContentMutex);
        for (qsizetype i = 0; i < unread.size(); ++i) {
            Content* item = unread.at(i);
            if (item && keys[std::size_t(i)] && IndexOf(item) >= 0 && item->IsKeyUnread())
                item->SetKey(*keys[std::size_t(i)]);
        }
    }

    // Adds the items, all or none. An item replaces the items of its name (whatever their
    // family). The folder's file is written first; a file that cannot be written then
    // undoes this call's files and the folder's file, and leaves the folder and the
    // caller's items as they were.
    bool Add(const QList<ContentBase*>& children, IFeedback* feedback)
    {
        ContentLocker lock(&ContentMutex);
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
            files.append(item->GetName() + QLatin1Char('.') + item->FileExtension());
        }
        QList<LibraryConfig::Entry> entries =
            EntriesWhere([&names](const Item& item) { return !names.contains(item.content->GetName()); });
        for (int i = 0; i < added.size(); ++i) {
            // Of two new items of one name, the later replaces the earlier too.
            if (names.lastIndexOf(names.at(i)) == i)
                entries.append({names.at(i), added.at(i)->GetAddress(), added.at(i)->GetMosavraID(), files.at(i)});
        }
        if (const ArchiveResult saved = NodeConfig::StoreIn(&node_, dir, entries, undo); !saved)
            return undo.Refuse(feedback, saved.Message());

        // The bytes each file written by this call held before (none for a new file), to
        // put back. A save that fails leaves its file as it was.
        QMap<QString, std::optional<QByteArray>> originals;
        undo.Add([&originals, dir] { Restore(dir, originals); });
        for (int i = 0; i < added.size(); ++i) {
            Content* item = added.at(i);
            const QString path = dir.absoluteFilePath(files.at(i));
            const std::optional<QByteArray> before = originals.contains(files.at(i)) ? std::nullopt : ReadWhole(path);
            if (const ArchiveResult saved = item->Save(path); !saved)
                return undo.Refuse(feedback, QStringLiteral("Can't save %1: %2").arg(item->GetName(), saved.Message()));
            if (!originals.contains(files.at(i)))
                originals.insert(files.at(i), before);
        }

        for (int i = 0; i < added.size(); ++i) {
            Content* item = added.at(i);
            DropNamed(dir, item->GetName(), files.at(i), feedback);
            LibraryNode::MoveToOwnerThread(item, &node_);
            item->SetParent(&node_);
            items_.append({item, files.at(i)});
            emit node_.ContentAdded(&node_, item);
        }
        return LibraryNode::Succeed(feedback);
    }

    bool Remove(ContentBase* child, IFeedback* feedback)
    {
        ContentLocker lock(&ContentMutex);
        const int index = IndexOf(child);
        if (index < 0)
            return NotHere(child, feedback);
        FileLayer::Dir dir;
        if (!node_.FindDir(dir, feedback))
            return false;
        const QString path = dir.absoluteFilePath(items_.at(index).file);
        if (!FileLayer::IsFile(path))
            return LibraryNode::Refuse(feedback, QStringLiteral("File not found"));
        LibraryNode::Undo undo;
        const QList<LibraryConfig::Entry> entries = EntriesWhere([child](const Item& item) { return item.content != child; });
        if (const ArchiveResult saved = NodeConfig::StoreIn(&node_, dir, entries, undo); !saved)
            return undo.Refuse(feedback, saved.Message());
        QString reason;
        if (!FileLayer::Remove(path, &reason))
            return undo.Refuse(feedback, LibraryNode::WithReason(QStringLiteral("Can't delete file"), reason));
        Content* content = items_.takeAt(index).content;
        emit node_.ContentRemoved(&node_, content);
        content->deleteLater();
        return LibraryNode::Succeed(feedback);
    }

    // Deletes every item with its file, a share of them at a time under ContentMutex (the
    // window is not held for all of them), last first, each taken out and announced as its
    // file goes; then writes the folder's file once, of the items left. A Cancel heard by
    // `removal` before a share, or a file that cannot be deleted (the failure names its
    // item), stops it: what is left stays whole.
    ArchiveResult RemoveAll(TreeRemoval& removal)
    {
        constexpr int kShare = 256;
        QString failure;
        bool removedAny = false;
        while (failure.isEmpty() && removal.Proceed()) {
            ContentLocker lock(&ContentMutex);
            if (items_.isEmpty())
                break;
            FileLayer::Dir dir;
            if (!node_.FindDir(dir, nullptr))
                return ArchiveResult::Failure(LibraryNode::MissingDirText(&node_));
            const FileLayer::FolderFileRemover files(dir.path());
            int removed = 0;
            for (; removed < kShare && !items_.isEmpty(); ++removed) {
                QString reason;
                if (!files.Remove(items_.constLast().file, &reason)) {
                    failure = LibraryNode::WithReason(
                        QStringLiteral("Can't delete %1 in %2").arg(items_.constLast().content->GetName(), node_.GetName()),
                        reason);
                    break;
                }
                Content* content = items_.takeLast().content;
                emit node_.ContentRemoved(&node_, content);
                content->deleteLater();
            }
            removedAny = removedAny || removed > 0;
            removal.Removed(removed);
        }
        if (removedAny) {
            ContentLocker lock(&ContentMutex);
            FileLayer::Dir dir;
            const ArchiveResult saved = node_.FindDir(dir, nullptr)
                                            ? NodeConfig::StoreIn(&node_, dir, EntriesWhere([](const Item&) { return true; }))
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
        const int index = IndexOf(child);
        if (index < 0)
            return NotHere(child, feedback);
        const QString name = LibraryNames::Kept(newName);
        const QString problem = LibraryNames::Problem(name);
        if (!problem.isEmpty())
            return LibraryNode::Refuse(feedback, problem);
        if (address != 0 && (address < node_.MinAddress() || address > node_.MaxAddress()))
            return LibraryNode::Refuse(feedback, LibraryNode::AddressOutOfRangeText());
        if (node_.ConflictsFor(child, name, address))
            return LibraryNode::Refuse(feedback, LibraryNode::ConflictText());
        FileLayer::Dir dir;
        if (!node_.FindDir(dir, feedback))
            return false;
        Item& item = items_[index];
        const bool renamed = name != item.content->GetName();
        const QString file = renamed ? name + QLatin1Char('.') + Extension(item.file) : item.file;
        QList<LibraryConfig::Entry> entries = EntriesWhere([](const Item&) { return true; });
        entries[index] = {name, address, item.content->GetMosavraID(), file};
        LibraryNode::Undo undo;
        if (const ArchiveResult saved = NodeConfig::StoreIn(&node_, dir, entries, undo); !saved)
            return undo.Refuse(feedback, saved.Message());
        if (renamed) {
            QString reason;
            if (!RenameFile(dir, item.file, dir, file, &reason))
                return undo.Refuse(feedback, LibraryNode::WithReason(QStringLiteral("Can't rename file"), reason));
            item.file = file;
        }
        item.content->SetName(name);
        item.content->SetAddress(address);
        return LibraryNode::Succeed(feedback);
    }

    // Moves an item of `source` (another folder of the same kind) in, file and all.
    bool MoveIn(ContentBase* child, LibraryItemList* source, IFeedback* feedback)
    {
        ContentLocker lock(&ContentMutex);
        auto* item = qobject_cast<Content*>(child);
        if (!item || !source || source == this || IndexOf(item) >= 0 || source->IndexOf(item) < 0) {
            return LibraryNode::Refuse(feedback, QStringLiteral("%1 can't be moved to %2")
                                                     .arg(child ? child->GetName() : QString(), node_.GetName()));
        }
        const int address = item->GetAddress();
        if (address != 0 && (address < node_.MinAddress() || address > node_.MaxAddress()))
            return LibraryNode::Refuse(feedback, LibraryNode::AddressOutOfRangeText());
        if (node_.Conflicts(item->GetName(), address))
            return LibraryNode::Refuse(feedback, LibraryNode::ConflictText());
        FileLayer::Dir from;
        FileLayer::Dir to;
        if (!source->node_.FindDir(from, feedback) || !node_.FindDir(to, feedback))
            return false;
        const QString file = source->FileOf(item);
        LibraryNode::Undo undo;
        QList<LibraryConfig::Entry> entries = EntriesWhere([](const Item&) { return true; });
        entries.append({item->GetName(), address, item->GetMosavraID(), file});
        ArchiveResult saved = NodeConfig::StoreIn(&node_, to, entries, undo);
        if (saved) {
            saved = NodeConfig::StoreIn(&source->node_, from,
                                        source->EntriesWhere([item](const Item& other) { return other.content != item; }),
                                        undo);
        }
        if (!saved)
            return undo.Refuse(feedback, saved.Message());
        QString reason;
        if (!RenameFile(from, file, to, file, &reason))
            return undo.Refuse(feedback, LibraryNode::WithReason(QStringLiteral("Can't move file"), reason));
        source->Detach(item);
        LibraryNode::MoveToOwnerThread(item, &node_);
        item->SetParent(&node_);
        items_.append({item, file});
        emit node_.ContentAdded(&node_, item);
        return LibraryNode::Succeed(feedback);
    }

    // Takes `child` out without touching its file (it is the caller's to move); the rest
    // of the folder's file is rewritten into `saved`.
    bool Take(ContentBase* child, ArchiveResult* saved)
    {
        ContentLocker lock(&ContentMutex);
        if (!Detach(child))
            return false;
        const ArchiveResult result = node_.SaveConfig();
        if (saved)
            *saved = result;
        return true;
    }

    void SortByAddress()
    {
        ContentLocker lock(&ContentMutex);
        std::stable_sort(items_.begin(), items_.end(),
                         [](const Item& a, const Item& b) { return a.content->GetAddress() < b.content->GetAddress(); });
    }

    // Gives each item the name `nameFor` answers and `address`, renaming its file in `dir`
    // (the folder's directory, under the name the folder is taking): the folder's file
    // first, then the files. Whole or not at all: the first failure takes back what was
    // done and is answered.
    ArchiveResult ChangeAll(const FileLayer::Dir& dir, const std::function<QString(const Content*)>& nameFor, int address)
    {
        ContentLocker lock(&ContentMutex);
        QStringList names;
        QStringList files;
        QList<LibraryConfig::Entry> entries;
        for (const Item& item : items_) {
            names.append(nameFor(item.content));
            files.append(names.last() == item.content->GetName()
                             ? item.file
                             : names.last() + QLatin1Char('.') + Extension(item.file));
            entries.append({names.last(), address, item.content->GetMosavraID(), files.last()});
        }
        LibraryNode::Undo undo;
        if (const ArchiveResult saved = NodeConfig::StoreIn(&node_, dir, entries, undo); !saved)
            return saved;
        for (int i = 0; i < items_.size(); ++i) {
            const QString from = items_.at(i).file;
            const QString to = files.at(i);
            if (from == to)
                continue;
            QString reason;
            if (!RenameFile(dir, from, dir, to, &reason)) {
                undo.Rollback();
                return ArchiveResult::Failure(LibraryNode::WithReason(QStringLiteral("Can't rename file %1").arg(from), reason));
            }
            undo.Add([dir, from, to] {
                if (!RenameFile(dir, to, dir, from))
                    qWarning("\"%s\" could not be given its name back", qPrintable(dir.absoluteFilePath(to)));
            });
        }
        for (int i = 0; i < items_.size(); ++i) {
            Item& item = items_[i];
            item.file = files.at(i);
            item.content->SetName(names.at(i));
            item.content->SetAddress(address);
        }
        return ArchiveResult::Success();
    }

private:
    struct Item {
        Content* content;
        QString file;
    };

    // Takes `child` out of the list (nothing on disk changes) and announces it.
    bool Detach(ContentBase* child)
    {
        const int index = IndexOf(child);
        if (index < 0)
            return false;
        Content* content = items_.takeAt(index).content;
        emit node_.ContentRemoved(&node_, content);
        content->SetParent(nullptr);
        return true;
    }

    // The config.xml lines of the items that pass `keep`, in list order.
    template <class Keep>
    QList<LibraryConfig::Entry> EntriesWhere(Keep keep) const
    {
        QList<LibraryConfig::Entry> entries;
        for (const Item& item : items_) {
            if (keep(item))
                entries.append({item.content->GetName(), item.content->GetAddress(), item.content->GetMosavraID(), item.file});
        }
        return entries;
    }

    int IndexOf(const ContentBase* child) const
    {
        for (int i = 0; i < items_.size(); ++i) {
            if (items_.at(i).content == child)
                return i;
        }
        return -1;
    }

    QString NotHereText(const ContentBase* child) const
    {
        return QStringLiteral("%1 is not in %2").arg(child ? child->GetName() : QString(), node_.GetName());
    }
    bool NotHere(const ContentBase* child, IFeedback* feedback) const
    {
        return LibraryNode::Refuse(feedback, NotHereText(child));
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

    // Puts `loaded` in the place of the item at `index`, under its name, address and
    // Mosavra id.
    void Replace(int index, std::unique_ptr<Content> loaded)
    {
        Content* old = items_.at(index).content;
        loaded->SetName(old->GetName());
        loaded->SetAddress(old->GetAddress());
        loaded->SetMosavraID(old->GetMosavraID());
        LibraryNode::MoveToOwnerThread(loaded.get(), &node_);
        items_[index].content = loaded.release();
        emit node_.ContentRemoved(&node_, old);
        old->SetParent(nullptr);
        old->deleteLater();
        emit node_.ContentAdded(&node_, items_.at(index).content);
    }

    // Takes the item at `index` out as an entry the node could not read, for `reason`: its
    // file stays, and so does its config.xml line.
    void Forget(int index, const QString& reason)
    {
        const Item gone = items_.takeAt(index);
        node_.KeepEntry({gone.content->GetName(), gone.content->GetAddress(), gone.content->GetMosavraID(), gone.file});
        node_.NoteUnreadEntry(gone.file, reason);
        emit node_.ContentRemoved(&node_, gone.content);
        gone.content->SetParent(nullptr);
        gone.content->deleteLater();
    }

    // Renames without ever replacing a file that is there already; the reason of a failure
    // in `reason`, when given.
    static bool RenameFile(const FileLayer::Dir& fromDir, const QString& from, const FileLayer::Dir& toDir,
                           const QString& to, QString* reason = nullptr)
    {
        const QString source = fromDir.absoluteFilePath(from);
        const QString target = toDir.absoluteFilePath(to);
        if (source != target && FileLayer::Exists(target)) {
            if (reason)
                *reason = QStringLiteral("\"%1\" exists already").arg(target);
            return false;
        }
        return FileLayer::Rename(source, target, reason);
    }

    static std::optional<QByteArray> ReadWhole(const QString& path)
    {
        if (!FileLayer::IsFile(path))
            return std::nullopt;
        FileLayer::File file(path);
        if (!file.open(QIODevice::ReadOnly))
            return std::nullopt;
        return file.readAll();
    }

    static void Restore(const FileLayer::Dir& dir, const QMap<QString, std::optional<QByteArray>>& originals)
    {
        for (auto it = originals.begin(); it != originals.end(); ++it) {
            const QString path = dir.absoluteFilePath(it.key());
            if (!it.value()) {
                FileLayer::Remove(path);
                continue;
            }
            FileLayer::File file(path);
            if (!file.open(QIODevice::WriteOnly) || file.write(*it.value()) != it.value()->size() || !file.Close())
                qWarning("\"%s\" could not be put back as it was", qPrintable(path));
        }
    }

    // Drops the items named `name`, which an item written to `file` replaces: their nodes go,
    // and so do their files unless the new item took that very file.
    void DropNamed(const FileLayer::Dir& dir, const QString& name, const QString& file, IFeedback* feedback)
    {
        for (int i = int(items_.size()) - 1; i >= 0; --i) {
            if (items_.at(i).content->GetName() != name)
                continue;
            const Item old = items_.takeAt(i);
            if (old.file != file && !FileLayer::Remove(dir.absoluteFilePath(old.file)) && feedback) {
                feedback->AddString(QStringLiteral("Can't delete file %1").arg(old.file), FeedbackWarning);
            }
            emit node_.ContentRemoved(&node_, old.content);
            old.content->deleteLater();
        }
    }

    Node& node_;
    QList<Item> items_;
};
