#pragma once

#include "content/ContentMutex.h"
#include "content/policies/ContentPolicy.h"
#include "library/archive/DiskDoor.h"
#include "library/archive/FileLayer.h"
#include "library/common/LibraryEntries.h"
#include "library/common/LibraryKeys.h"
#include "library/common/LibraryNode.h"
#include "library/config/ConfigFile.h"
#include "library/config/ConfigHandler.h"

#include <algorithm>
#include <functional>
#include <optional>

class ContentFolder;
class IFeedback;
class PolicyBase;

// A library node bound to a directory, on the policy-folder class `PolicyFolder` of its
// library (ContentPolicyFolder for the user library, MosavraContentPolicyFolder for the
// Mosavra library). Its directory is its parent's directory and its name, never anything
// else: a node whose directory is missing fails its operations with a text rather than
// falling back on the parent's directory (and writing the parent's config.xml).
//
// The node's scan notes what it could read (ReadState), and why not, and which entries of
// its directory it could not take in (LibraryEntries). A node that does not hold
// everything its directory holds answers ChildrenRead false, so that no operation takes
// its missing children for absent ones; a node whose listing or config.xml could not be
// read at all also refuses every change and never writes its config.xml, which would put
// the little it read in place of what is there.
//
// What the directory holds but the node could not list (an image no family loads, a name
// no node can carry) keeps its line in config.xml: the lines of the file that name such
// an entry are kept, written back by every rewrite, and their names and addresses count as
// taken. A line is kept by what it stands for on disk (its source), so that it is told
// apart from the line of a child of the same name ("a.BVI" beside "a.bvi").
template <class PolicyFolder>
class LibraryLocalFolderT : public PolicyFolder, public LibraryEntries
{
public:
    // The class every node of this library's tree derives from.
    using LocalFolder = LibraryLocalFolderT;

    enum class ReadState {
        Whole,     // every entry of the directory, and its config.xml
        Partial,   // not every entry: a file that no image family loads, or no directory
        Unread,    // the directory could not be listed, or its config.xml not be read
    };

    LibraryLocalFolderT(PolicyBase* policy, ContentFolder* parent) : PolicyFolder(policy, parent) {}

    ReadState GetReadState() const
    {
        ContentLocker lock(&ContentMutex);
        return readState_;
    }
    // Why the node is not read whole, naming the file or folder concerned; empty while it is.
    QString ReadProblem() const
    {
        ContentLocker lock(&ContentMutex);
        return readProblem_;
    }
    // Lowers the state to `state` (the scan met something it could not read, for the
    // reason `problem`); a state is never raised again, and the first problem stays.
    void NoteReadState(ReadState state, const QString& problem)
    {
        ContentLocker lock(&ContentMutex);
        readState_ = std::max(readState_, state);
        if (readProblem_.isEmpty())
            readProblem_ = problem;
    }
    bool ChildrenRead() const override { return GetReadState() == ReadState::Whole; }
    // An entry of the directory the scan could not take in, and why: the node is partly
    // read. `configName` is the name config.xml knows the entry by (a file's less its
    // extension), whose line is then kept (NoteUnlisted); empty for an entry config.xml
    // does not name.
    void NoteUnreadEntry(const QString& entry, const QString& reason, const QString& configName = QString())
    {
        ContentLocker lock(&ContentMutex);
        AddUnread(entry, reason);
        NoteReadState(ReadState::Partial, QStringLiteral("\"%1\": %2").arg(FileLayer::FilePath(DirPath(), entry), reason));
        if (!configName.isEmpty())
            NoteUnlisted(configName);
    }
    // An entry noted as not taken in is gone from the directory, or written over with what
    // the node holds: once none is left, a node read whole but for such entries is whole
    // again.
    void ForgetUnreadEntry(const QString& entry)
    {
        ContentLocker lock(&ContentMutex);
        if (!RemoveUnread(entry) || !UnreadEntries().isEmpty() || readState_ != ReadState::Partial)
            return;
        const QString path = DirPath();
        if (!path.isEmpty() && FileLayer::IsDir(path)) {
            readState_ = ReadState::Whole;
            readProblem_.clear();
        }
    }
    // An entry the scan took in under a name fitted to the library.
    void NoteFittedEntry(const Fitting& fitting) { AddFitting(fitting); }

    // The scan's note of an entry of the directory (a file's base name, a folder's name)
    // that it could not make a child of.
    void NoteUnlisted(const QString& name)
    {
        ContentLocker lock(&ContentMutex);
        if (!unlisted_.contains(name))
            unlisted_.append(name);
    }
    // The children config.xml configures, in the order its lines of one name are given to
    // them: the node's children in child order. A folder of items names those a fresh read
    // lists (LibraryItemList::ConfigTargets).
    virtual QList<ContentBase*> ConfigTargets()
    {
        ContentLocker lock(&ContentMutex);
        QList<ContentBase*> children;
        for (int i = 0, count = this->ChildCount(); i < count; ++i)
            children.append(this->Child(i));
        return children;
    }
    // From the entries of config.xml that configured no child, keeps those naming an entry
    // the scan could not list (LoadConfig's step; `configured` tells which of ConfigTargets a
    // line configured). A folder of items keeps them with its entries instead
    // (LibraryItemList::KeepLines).
    virtual void KeepEntries(const QList<LibraryConfig::Entry>& unmatched, const std::function<bool(const ContentBase*)>&)
    {
        ContentLocker lock(&ContentMutex);
        kept_.clear();
        QList<LibraryConfig::Entry> foreign;
        for (const LibraryConfig::Entry& entry : unmatched) {
            if (unlisted_.contains(entry.name, Qt::CaseInsensitive)) {
                kept_.append(entry);
                kept_.last().source = entry.name;
            } else {
                foreign.append(entry);
            }
        }
        KeepForeign(foreign);
    }
    // The kept lines, each with what it stands for on disk as its source: a directory's
    // name, an item's file.
    virtual QList<LibraryConfig::Entry> KeptEntries() const
    {
        ContentLocker lock(&ContentMutex);
        return kept_;
    }
    // The lines of config.xml that name nothing the directory holds (another program's, for
    // what it has not put there yet, perhaps): none of the node's, and written back as read,
    // but for a line of a name a child takes.
    QList<LibraryConfig::Entry> ForeignLines() const
    {
        ContentLocker lock(&ContentMutex);
        return foreign_;
    }

    // What the node last read from its config.xml or wrote to it: `bytes` (none: no file).
    // Another program may change the file meanwhile (FollowConfigOnDisk).
    void NoteConfigOnDisk(const std::optional<QByteArray>& bytes)
    {
        ContentLocker lock(&ContentMutex);
        configKnown_ = DiskDoor::Version{bytes};
    }
    // The version of config.xml a change of the node plans from; none before the node has
    // read its file.
    std::optional<DiskDoor::Version> ConfigKnown() const
    {
        ContentLocker lock(&ContentMutex);
        return configKnown_;
    }
    // A change met on the disk what another program did there since the node read it: the
    // node reads its directory and config.xml again once the change is over (ChangeOnDisk).
    void NoteDiskChanged()
    {
        ContentLocker lock(&ContentMutex);
        diskChanged_ = true;
    }
    // Before a change: the node lists its directory again, and when the listing or config.xml
    // is no longer what the node last read or wrote (another program, or a person with an
    // editor, changed them), or a change before met another program's work, reads the file
    // again, as a fresh start would, so that the change plans from what is there. The change's
    // `target` (the child it acts on) stays as listed, for the change to meet what became
    // of it, and the entry `arriving` (one the change brings in itself) is left to it. Files
    // inside packages are left alone.
    void FollowConfigOnDisk(const ContentBase* target = nullptr, const QString& arriving = QString())
    {
        ContentLocker lock(&ContentMutex);
        if (!configKnown_ || GetReadState() == ReadState::Unread)
            return;
        FileLayer::Dir dir;
        if (!FindDir(dir, nullptr)) {
            // A node that makes its own directory stands without it: once another program
            // took it away, it lists nothing, as a fresh start shows it, and only a change
            // that puts something into it makes it again.
            if (MakesOwnDir() && (Relist(target, arriving) || diskChanged_)) {
                diskChanged_ = false;
                Reconfigure();
            }
            return;
        }
        if (FileLayer::IsPackagePath(dir.path()))
            return;
        const DiskDoor::Found found = DiskDoor::Read(dir.absoluteFilePath(LibraryConfig::kFileName), LibraryConfig::kMaxFileSize);
        const bool changed = !found.failure.isEmpty() || found.version != *configKnown_;
        if (changed)
            qInfo("\"%s\" was changed by another program: it is read again",
                  qPrintable(dir.absoluteFilePath(LibraryConfig::kFileName)));
        const bool relisted = Relist(target, arriving);
        if (!changed && !relisted && !diskChanged_)
            return;
        diskChanged_ = false;
        Reconfigure();
    }

    // One change of the node on disk, from its look at config.xml before it plans
    // (FollowConfigOnDisk) to its end, when the node lists its directory again and, when
    // the listing or the change met another program's work there (NoteDiskChanged), reads
    // config.xml again: the node then shows what a fresh start would. The change itself
    // acts on what the person chose, as listed, and meets what another program did to that
    // through the door (DiskDoor).
    class ChangeOnDisk
    {
    public:
        explicit ChangeOnDisk(LibraryLocalFolderT& node, const ContentBase* target = nullptr,
                              const QString& arriving = QString())
            : node_(node)
        {
            node_.FollowConfigOnDisk(target, arriving);
        }
        // A change of every child as listed (a delete of them all): nothing the directory
        // holds now that the person has not seen is taken in before it, to go with them.
        struct AsListed {};
        ChangeOnDisk(LibraryLocalFolderT& node, AsListed) : node_(node) {}
        ~ChangeOnDisk() { node_.FollowDiskChanges(); }
        ChangeOnDisk(const ChangeOnDisk&) = delete;
        ChangeOnDisk& operator=(const ChangeOnDisk&) = delete;

    private:
        LibraryLocalFolderT& node_;
    };
    // The end of a change: the node lists its directory again, and reads config.xml again
    // when the listing found what another program did there, or the change met it
    // (NoteDiskChanged). A node whose directory another program took away, or that could not
    // be read and whose file another program changed since, has its parent list its own
    // again, which lets it go (or reads it anew).
    // Files inside packages are left alone.
    void FollowDiskChanges()
    {
        ContentLocker lock(&ContentMutex);
        const QString path = DirPath();
        const bool gone = !MakesOwnDir() && !path.isEmpty() && !FileLayer::IsDir(path);
        auto* parent = dynamic_cast<LibraryLocalFolderT*>(this->GetParent());
        if (parent && (gone || ChangedSinceUnread())) {
            parent->NoteDiskChanged();
            parent->FollowDiskChanges();
            return;
        }
        if (gone)
            return;
        // A node that could not be read lists what its directory holds all the same.
        const bool relisted = Relist();
        if (!relisted && !diskChanged_)
            return;
        diskChanged_ = false;
        Reconfigure();
    }

    // Whether the node could not be read and another program has changed its config.xml
    // since (mended it, perhaps): a fresh read of it may read it now.
    bool ChangedSinceUnread() const
    {
        ContentLocker lock(&ContentMutex);
        if (GetReadState() != ReadState::Unread)
            return false;
        const QString path = FileLayer::FilePath(DirPath(), LibraryConfig::kFileName);
        if (FileLayer::IsPackagePath(path))
            return false;
        const DiskDoor::Found found = DiskDoor::Read(path, LibraryConfig::kMaxFileSize);
        return found.failure.isEmpty() && (!configKnown_ || found.version != *configKnown_);
    }

    // The identity of the node's directory as its scan found it; none inside packages.
    std::optional<FileLayer::Identity> DirIdentity() const
    {
        ContentLocker lock(&ContentMutex);
        return dirIdentity_;
    }
    void NoteDirIdentity(const std::optional<FileLayer::Identity>& identity)
    {
        ContentLocker lock(&ContentMutex);
        dirIdentity_ = identity;
    }

    // What `child` stands for on disk, which orders the config.xml lines of one name: its
    // name (a directory); folders of items answer its file.
    virtual QString SourceOf(const ContentBase* child) const { return child->GetName(); }

    // The kept lines count: their names and addresses are taken (a child keeping its own
    // name takes nothing new, though a kept line shares it).
    bool ConflictsFor(const ContentBase* child, const QString& name, int address) override
    {
        ContentLocker lock(&ContentMutex);
        const bool ownName = child && child->GetName() == ContentBase::CutName(name);
        return PolicyFolder::ConflictsFor(child, name, address) || KeptClash(ownName ? QString() : name, address);
    }
    void MakeUniqueFor(const ContentBase* child, QString& name, int& address) override
    {
        ContentLocker lock(&ContentMutex);
        PolicyFolder::MakeUniqueFor(child, name, address);
        if (KeptClash(name, 0)) {
            const QString wanted = name;
            int number = 2;
            do {
                name = NumberedName(wanted, number++);
            } while (KeptClash(name, 0) || NameInUse(this, child, name));
        }
        if (address != 0 && KeptClash(QString(), address)) {
            address = NextFreeAddress(address + 1);
            if (address == -1)
                address = NextFreeAddress(this->MinAddress());
        }
    }
    int NextFreeAddress(int start) override
    {
        ContentLocker lock(&ContentMutex);
        int address = PolicyFolder::NextFreeAddress(start);
        while (address != -1 && KeptClash(QString(), address))
            address = PolicyFolder::NextFreeAddress(address + 1);
        return address;
    }

    // Where the node's directory is (absolute, "decode#" kept); empty when the node has no
    // place (its parent is not a node of the same library).
    virtual QString DirPath() const
    {
        ContentLocker lock(&ContentMutex);
        const auto* parent = dynamic_cast<const LibraryLocalFolderT*>(this->GetParent());
        return parent ? LibraryNode::ChildPath(parent->DirPath(), EntryName()) : QString();
    }
    // The directory at DirPath(), whether it exists or not; use FindDir before changing
    // anything in it (without a DirPath this is the working directory).
    FileLayer::Dir Dir() const { return FileLayer::Dir(DirPath()); }
    // Dir() when it exists; otherwise, or when the node could not be read, false after an
    // error text to `feedback` (if any). Only a look: a change that may be refused after it
    // leaves the disk as it was.
    bool FindDir(FileLayer::Dir& dir, IFeedback* feedback) const
    {
        if (GetReadState() == ReadState::Unread)
            return LibraryNode::Refuse(feedback, LibraryNode::UnreadText(this, ReadProblem()));
        return LibraryNode::FindDir(DirPath(), this, dir, feedback);
    }
    // FindDir, after making the directory when the node makes its own and it is missing:
    // for the start-up's scan and for a change that puts something into it.
    bool FindOrMakeDir(FileLayer::Dir& dir, IFeedback* feedback) const
    {
        const QString path = DirPath();
        if (GetReadState() != ReadState::Unread && !path.isEmpty() && MakesOwnDir() && !FileLayer::IsDir(path))
            FileLayer::MakeDir(path);
        return FindDir(dir, feedback);
    }

protected:
    void KeepForeign(const QList<LibraryConfig::Entry>& lines)
    {
        ContentLocker lock(&ContentMutex);
        foreign_ = lines;
    }
    // Whether the node stands without its directory, made by FindOrMakeDir when missing.
    virtual bool MakesOwnDir() const { return false; }
    // Lists the directory again (FollowConfigOnDisk): takes in what it holds now that the
    // node does not list yet (but `arriving`), lets go of what it no longer holds (but
    // `keep`); whether it found either.
    virtual bool Relist(const ContentBase* keep = nullptr, const QString& arriving = QString()) = 0;
    // Reads config.xml again after Relist, as a fresh start would apply it.
    virtual void Reconfigure() = 0;
    // For Reconfigure: every child as a fresh read leaves what config.xml does not mention.
    void ForgetConfiguredValues()
    {
        ContentLocker lock(&ContentMutex);
        for (int i = 0, count = this->ChildCount(); i < count; ++i) {
            ContentBase* child = this->Child(i);
            child->SetAddress(0);
            child->SetMosavraID(0);
        }
    }
    QString NodeName() const override { return this->GetName(); }

private:
    // Whether `name` (when not empty) or `address` (when not 0) is a kept line's.
    bool KeptClash(const QString& name, int address) const
    {
        for (const LibraryConfig::Entry& entry : KeptEntries()) {
            if ((!name.isEmpty() && entry.name == ContentBase::CutName(name)) ||
                (address != 0 && entry.address == address))
                return true;
        }
        return false;
    }

    std::optional<DiskDoor::Version> configKnown_;
    bool diskChanged_ = false;
    std::optional<FileLayer::Identity> dirIdentity_;
    ReadState readState_ = ReadState::Whole;
    QString readProblem_;
    QStringList unlisted_;
    QList<LibraryConfig::Entry> kept_;
    QList<LibraryConfig::Entry> foreign_;
};

// A library node whose children are folders (a root, a package), of the local-folder class
// `Local`. Its directory is its own path when it has one (a root, a package archive), else
// its parent's rule.
template <class Local>
class LibraryContainerT : public Local
{
public:
    LibraryContainerT(PolicyBase* policy, ContentFolder* parent, const QString& path)
        : Local(policy, parent), path_(path.isEmpty() ? QString() : FileLayer::AbsolutePath(path))
    {
    }

    // The node's own directory or archive path; empty for a package inside its library.
    QString Path() const { return path_; }
    // The keys of every folder of images below, read together.
    void ReadChildKeys(const std::atomic<bool>* stop = nullptr) override { LibraryKeys::ReadBelow(this, stop); }
    QString DirPath() const override { return path_.isEmpty() ? Local::DirPath() : path_; }

private:
    const QString path_;
};
