#pragma once

#include "content/ContentMutex.h"
#include "content/policies/ContentPolicy.h"
#include "library/archive/FileLayer.h"
#include "library/common/LibraryEntries.h"
#include "library/common/LibraryKeys.h"
#include "library/common/LibraryNode.h"
#include "library/config/ConfigFile.h"
#include "library/config/ConfigHandler.h"

#include <QCryptographicHash>

#include <algorithm>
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
    // An entry the scan took in under a name fitted to the library.
    void NoteFittedEntry(const Fitting& fitting) { AddFitting(fitting); }

    // The scan's note of an entry of the directory (a file's base name, a folder's name)
    // that it could not make a child of.
    void NoteUnlisted(const QString& name)
    {
        ContentLocker lock(&ContentMutex);
        unlisted_.append(name);
    }
    // From the entries of config.xml that configured no child, keeps those naming an entry
    // the scan could not list (LoadConfig's step). A folder of items keeps them with its
    // entries instead (LibraryItemList::KeepLines).
    virtual void KeepEntries(const QList<LibraryConfig::Entry>& unmatched)
    {
        ContentLocker lock(&ContentMutex);
        kept_.clear();
        for (const LibraryConfig::Entry& entry : unmatched) {
            if (unlisted_.contains(entry.name, Qt::CaseInsensitive)) {
                kept_.append(entry);
                kept_.last().source = entry.name;
            }
        }
    }
    // The kept lines, each with what it stands for on disk as its source: a directory's
    // name, an item's file.
    virtual QList<LibraryConfig::Entry> KeptEntries() const
    {
        ContentLocker lock(&ContentMutex);
        return kept_;
    }

    // What the node last read from its config.xml or wrote to it: `bytes` (empty for no
    // file). Another program may change the file meanwhile (FollowConfigOnDisk).
    void NoteConfigOnDisk(const QByteArray& bytes)
    {
        ContentLocker lock(&ContentMutex);
        configDigest_ = QCryptographicHash::hash(bytes, QCryptographicHash::Sha1);
        configStamp_ = FileLayer::StampOf(FileLayer::FilePath(DirPath(), LibraryConfig::kFileName));
    }
    // Before a change: when config.xml is no longer what the node last read or wrote
    // (another program, or a person with an editor, changed it), the node reads its
    // directory and the file again, as a fresh start would (ReadAgain), so that the change
    // writes over nothing the program has not read. Files inside packages are left alone.
    void FollowConfigOnDisk()
    {
        ContentLocker lock(&ContentMutex);
        if (!configDigest_ || GetReadState() == ReadState::Unread)
            return;
        FileLayer::Dir dir;
        if (!FindDir(dir, nullptr) || FileLayer::IsPackagePath(dir.path()))
            return;
        // The same version of the file (or still none) needs no reading.
        const std::optional<FileLayer::FileStamp> stamp = FileLayer::StampOf(dir.absoluteFilePath(LibraryConfig::kFileName));
        if (stamp == configStamp_)
            return;
        QByteArray bytes;
        if (LibraryConfig::HasConfig(dir) && !LibraryConfig::ReadConfigBytes(dir, &bytes))
            bytes = QByteArrayLiteral("\0unreadable");
        if (QCryptographicHash::hash(bytes, QCryptographicHash::Sha1) == *configDigest_) {
            configStamp_ = stamp;
            return;
        }
        qInfo("\"%s\" was changed by another program: it is read again",
              qPrintable(dir.absoluteFilePath(LibraryConfig::kFileName)));
        ReadAgain();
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
    // Dir() when it exists, after making it when the node makes its own; otherwise, or
    // when the node could not be read, false after an error text to `feedback` (if any).
    bool FindDir(FileLayer::Dir& dir, IFeedback* feedback) const
    {
        if (GetReadState() == ReadState::Unread)
            return LibraryNode::Refuse(feedback, LibraryNode::UnreadText(this, ReadProblem()));
        const QString path = DirPath();
        if (!path.isEmpty() && MakesOwnDir() && !FileLayer::IsDir(path))
            FileLayer::MakeDir(path);
        return LibraryNode::FindDir(path, this, dir, feedback);
    }

protected:
    // Whether a missing directory of this node is made by FindDir.
    virtual bool MakesOwnDir() const { return false; }
    // Takes in what the directory holds now that the node does not list yet, lets go of
    // what it no longer holds, and reads config.xml again (FollowConfigOnDisk).
    virtual void ReadAgain() = 0;
    // For ReadAgain: every child as a fresh read leaves what config.xml does not mention.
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

    std::optional<QByteArray> configDigest_;
    std::optional<FileLayer::FileStamp> configStamp_;
    ReadState readState_ = ReadState::Whole;
    QString readProblem_;
    QStringList unlisted_;
    QList<LibraryConfig::Entry> kept_;
};

// A library node whose children are folders (a root, a package), of the local-folder class
// `Local`. Its directory is its own path when it has one (a root, a package archive), else
// its parent's rule; a node with a path of its own never makes its directory.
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

protected:
    bool MakesOwnDir() const override { return path_.isEmpty() && Local::MakesOwnDir(); }

private:
    const QString path_;
};
