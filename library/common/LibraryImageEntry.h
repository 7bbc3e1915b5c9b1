#pragma once

#include "library/archive/FileLayer.h"
#include "library/config/ConfigFile.h"

#include <QList>
#include <QString>

#include <optional>

class Content;
class ContentBase;

// One LED image file of a library folder, and how far the library has read it: the one
// place that knows it. The folder asks it for its node and file, the config.xml writer
// for its line, the key read and the image cache's index for its key.
//
// A folder lists its images from its files' names, each under a node of the family its
// extension names (listed). The key is read from the file's header when first asked
// for, once: a header that gives none leaves the node the key it has and is not asked
// again. The frames are read when first needed, together with the key of those very
// bytes, and the version of the file they came from is kept: a file another program
// changed since is read again, and a file that turns out to hold the other family's image
// gets a node of that family, which takes the old node's place. The old node stays an
// alias of the entry (StandsFor), so that whoever holds it goes on with the new one.
//
// A file that holds no image at all is unreadable: its node leaves the tree, the entry
// stays and keeps the file's config.xml line, and with it the address it takes, for as
// long as the file is there. So do files whose names the library cannot keep. A file that
// could not be read for a reason of the system (a permission, an I/O error, a FIFO put in
// its place) keeps its node: the next use tries again.
//
// Read frames count against the libraries' bound (LoadedFrames), which may let them go
// again (DropData).
//
// The entry does not own its nodes: the folder that holds it deletes them.
//
// Threads: under ContentMutex.
class LibraryImageEntry
{
public:
    // A file listed under `node`: its key still to be read from the file, or (for an item
    // just written) the node's own.
    LibraryImageEntry(const QString& file, Content* node, bool keyUnread);
    // A file the folder cannot list, for `problem` (a name the library cannot keep).
    LibraryImageEntry(const QString& file, const QString& problem);
    ~LibraryImageEntry();
    LibraryImageEntry(const LibraryImageEntry&) = delete;
    LibraryImageEntry& operator=(const LibraryImageEntry&) = delete;

    // The file's name in the folder's directory.
    const QString& File() const { return file_; }
    void SetFile(const QString& file) { file_ = file; }
    // Which file of the disk it is, as listed or written (none inside packages, or when it
    // could not be had): what a change removes or renames only while it is still there.
    const std::optional<FileLayer::Identity>& Identity() const { return identity_; }
    void SetIdentity(const std::optional<FileLayer::Identity>& identity) { identity_ = identity; }
    // Which listing of its folder took it in (LibraryItemList counts them): an item a
    // listing made during a change was not there when the change was planned.
    int ListedBy() const { return listedBy_; }
    void SetListedBy(int listing) { listedBy_ = listing; }
    // A hidden file (a name starting with '.'): no library content, and not counted against
    // its folder; only its config.xml line is kept.
    bool IsHidden() const { return hidden_; }
    void MarkHidden() { hidden_ = true; }

    // The node that stands for the file in the tree; null once it is unreadable.
    Content* Node() const { return node_; }
    bool IsListed() const { return node_ != nullptr; }
    // Whether `node` stands for this entry: its node or one whose place it took.
    bool StandsFor(const ContentBase* node) const;
    // The nodes whose place the node took, oldest first.
    const QList<Content*>& FormerNodes() const { return formers_; }

    // Whether the key is still to be read from the file's header (also after the system
    // would not let it be read).
    bool KeyUnread() const;
    // The key the header gave: the node takes it. None from a header that holds no key: the
    // node keeps its own, and the header is not read again. None because the system would not
    // let the file be read (`unreadable`): the node's key stays unread, to be read again.
    void TakeKey(std::optional<quint32> key, bool unreadable);

    // Whether the node holds frames read from the file as it is now: `now` is the file's
    // stamp (none for a member of a package, which does not change under the library).
    bool HoldsCurrentData(const std::optional<FileLayer::FileStamp>& now) const;
    // The node was just filled from the version `stamp` of the file.
    void DataRead(const std::optional<FileLayer::FileStamp>& stamp);
    // The node's frames were used: they are let go last.
    void DataUsed();
    // Lets go of the node's frames; the next use reads them again.
    void DropData();

    // `node`, of the other family, takes the place of the node: the answer is the node it
    // replaced, which stays an alias of the entry. Its data is not read yet.
    Content* Replace(Content* node);

    // The file holds no image, for `problem`: the node leaves the tree (the answer, for the
    // caller to announce) but stays an alias of the entry, and `line`, its config.xml
    // line, is kept.
    Content* Forget(const QString& problem, const LibraryConfig::Entry& line);
    // Hands the node over (its frames no longer the library's): the entry lists nothing.
    Content* TakeNode();
    // The aliases, handed over with the node that Forget gave (they go with it).
    QList<Content*> TakeFormerNodes();
    bool IsUnreadable() const { return node_ == nullptr; }
    // Why the file is not listed, or why its last read failed; empty when it never failed.
    const QString& Problem() const { return problem_; }
    // The last read failed for a reason of the system; the node stays, and the next use
    // reads again.
    void NoteFailedRead(const QString& problem) { problem_ = problem; }

    // The config.xml line kept for an unreadable file (its source is the file); unset
    // while none is known.
    const std::optional<LibraryConfig::Entry>& KeptLine() const { return keptLine_; }
    void KeepLine(const LibraryConfig::Entry& line);
    // The kept line is let go (config.xml is read again, and gives it anew).
    void DropKeptLine() { keptLine_.reset(); }

private:
    enum class Key { Unread, Unreadable, Read, Failed };

    QString file_;
    std::optional<FileLayer::Identity> identity_;
    bool hidden_ = false;
    int listedBy_ = 0;
    Content* node_ = nullptr;
    QList<Content*> formers_;
    Key key_ = Key::Unread;
    bool dataHeld_ = false;
    std::optional<FileLayer::FileStamp> dataStamp_;
    QString problem_;
    std::optional<LibraryConfig::Entry> keptLine_;
};
