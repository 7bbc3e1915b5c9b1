#pragma once

#include "library/archive/ArchiveResult.h"
#include "library/archive/DiskDoor.h"
#include "library/archive/FileLayer.h"

#include <QIcon>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

class ContentBase;
class ContentFolder;
class IFeedback;
class PolicyBase;
class QObject;

// What every node of the user and the Mosavra library shares: how a node finds its
// directory, and how its change operations answer (content/ContentFolder.h).
namespace LibraryNode {

// The path of the directory `name` inside `parentPath`; empty when the parent has none.
QString ChildPath(const QString& parentPath, const QString& name);

// `dir` on `path` when that is a directory. Otherwise false, after telling `feedback` (when
// there is one) that the directory of `node` is missing: a node whose directory is gone (moved
// by another program) must not fall back on some other directory and write there.
bool FindDir(const QString& path, const ContentBase* node, FileLayer::Dir& dir, IFeedback* feedback);

QString MissingDirText(const ContentBase* node);

// For a node's scan: `dir` on the node's directory, and one listing of it (entries of
// `kinds` matching `filters`: FileLayer::ListFolder), when it can be listed whole; the node
// notes its directory's identity. Otherwise none, and the node's read state says why: no
// directory (Partial) or no listing (Unread).
template <class Node>
std::optional<FileLayer::FolderListing> ListDir(Node& node, FileLayer::Dir& dir, const QStringList& filters,
                                                QDir::Filters kinds)
{
    if (!node.FindOrMakeDir(dir, nullptr)) {
        node.NoteReadState(Node::ReadState::Partial, MissingDirText(&node));
        return std::nullopt;
    }
    FileLayer::FolderListing listing = FileLayer::ListFolder(dir.path(), filters, kinds);
    if (!listing.listed) {
        node.NoteReadState(Node::ReadState::Unread, QStringLiteral("\"%1\" could not be listed whole").arg(dir.path()));
        return std::nullopt;
    }
    node.NoteDirIdentity(listing.identity);
    return listing;
}

// `text` as an error to `feedback` (when there is one).
void ReportError(IFeedback* feedback, const QString& text);
// A refusal of the change contract: ReportError; false.
bool Refuse(IFeedback* feedback, const QString& text);

// The end of a change carried out whole, its config.xml files written: Finished(success);
// true. (A change whose files could not be written is taken back and refused: a change is
// whole or not at all.)
bool Succeed(IFeedback* feedback);

// `text`, and after a colon `reason` when there is one.
QString WithReason(const QString& text, const QString& reason);

// The refusal text of a change that met `outcome` on the disk: `text` and the outcome's
// reason. Another program's work met there (a file or folder where none was, another in
// the place of the one listed, one gone) has `node` listed again once the change is over
// (LibraryLocalFolderT::NoteDiskChanged).
template <class Node>
QString MetOnDisk(Node& node, const DiskDoor::Outcome& outcome, const QString& text)
{
    if (outcome.GetKind() != DiskDoor::Outcome::Kind::Failed)
        node.NoteDiskChanged();
    return WithReason(text, outcome.Message());
}

// The steps that take back the parts of one change done so far, so that a change whose
// later part fails leaves nothing behind. Each part done adds the step that undoes it;
// Rollback runs them newest first (a step that cannot undo its part says so on the warning
// output). Not thread-safe: one change, one thread.
class Undo
{
public:
    void Add(std::function<void()> step) { steps_.append(std::move(step)); }
    void Rollback()
    {
        while (!steps_.isEmpty())
            steps_.takeLast()();
    }
    // Rollback, then the refusal `text`; false.
    bool Refuse(IFeedback* feedback, const QString& text)
    {
        Rollback();
        return LibraryNode::Refuse(feedback, text);
    }

private:
    QList<std::function<void()>> steps_;
};

// The first failure of the two, else success.
ArchiveResult FirstFailure(const ArchiveResult& first, const ArchiveResult& second);

// Moves `node` (made or handed over on the calling thread, typically an operation's worker)
// to the thread of `owner`, the library node that is to hold it, so that it is used and
// deleted there. A node that lives on a third thread cannot be moved from here and stays.
void MoveToOwnerThread(QObject* node, const QObject* owner);
// MoveToOwnerThread of `node` and of every node below it: a subtree read on the calling
// thread (a package an import's worker read from disk) goes whole to the tree that takes it.
void MoveTreeToOwnerThread(ContentBase* node, const QObject* owner);

// The icon of a package (user, stock and Mosavra alike).
QIcon PackageIcon();

// The DisplayName of `policy`'s NewChildPolicy(folder, kind); empty when there is none.
QString ChildTypeName(PolicyBase* policy, ContentFolder* folder, int kind);

// The standard texts of the libraries' refusals (and MissingDirText above).
// Why a node that could not be read is left alone; `problem` names the file or folder that
// could not be read (LibraryLocalFolderT::ReadProblem), when known.
QString UnreadText(const ContentBase* node, const QString& problem);
// The read problem of `folder` when it is a node of either library; empty otherwise.
QString ReadProblemOf(const ContentFolder* folder);
QString ConflictText();
QString AddressOutOfRangeText();
// Why a scan did not take in an archive's member that would place itself outside the
// package.
QString EscapingText();
// Why a scan does not take in an entry whose name on disk is not valid UTF-8
// (FileLayer::FolderListing): no name the library holds opens it.
QString UndecodableText();
// The name filters of the LED image files a folder holds: "*.bvi", "*.cdli".
const QStringList& ImageFilters();

} // namespace LibraryNode
