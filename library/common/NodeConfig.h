#pragma once

#include "content/policies/PolicyBase.h"
#include "library/common/LibraryEntries.h"
#include "library/common/LibraryNode.h"
#include "library/archive/DiskDoor.h"
#include "library/config/LibraryConfig.h"

#include <algorithm>

// A library node's own config.xml, read and written in the node's directory (FindDir).
// `Node` is a node class of either library (LibraryLocalFolderT) that names the form of its
// file as `Node::kConfigForm`.
namespace NodeConfig {

// Tells the warning output about a file that could not be written where no caller hears
// it (a file put back after a failed change, a move out of a node).
void Warn(const ArchiveResult& saved);

// Reads config.xml in `dir` into `rules`, with the name of every entry the node's scan
// fitted (LibraryEntries) read as the name of its node.
ArchiveResult ReadFitted(const FileLayer::Dir& dir, LibraryConfig::ElementHandler& rules,
                         const QList<LibraryEntries::Fitting>& fittings);
// ReadFitted of a file's text `bytes`, read already (`path` names the file).
ArchiveResult ParseFitted(const QByteArray& bytes, const QString& path, LibraryConfig::ElementHandler& rules,
                          const QList<LibraryEntries::Fitting>& fittings);

// What a file naming the node's own policy would apply: that policy's child policy to
// every policy folder below the node (LibraryConfig::ConfigElementRules).
template <class Node>
void ApplyOwnPolicy(Node* node, const FileLayer::Dir& dir)
{
    const PolicyBase* policy = PolicyOf(node);
    if (!policy)
        return;
    LibraryConfig::ConfigHandler<Node> rules(node);
    const QByteArray document = QByteArrayLiteral("<objects policy=\"") + policy->ClassName() + QByteArrayLiteral("\"/>");
    Warn(LibraryConfig::ParseConfig(document, dir.absoluteFilePath(LibraryConfig::kFileName), rules));
}

// Reads the node's file and applies it (LibraryConfig::LoadConfig); false when the
// directory or the file is missing or unreadable. A file that is there but cannot be read
// leaves the node unread (LibraryLocalFolderT::ReadState): what it says is not known, so
// it must not be written over. The lines that name what the scan could not list are kept
// (LibraryLocalFolderT::KeepEntries). What the file says of an entry that the scan took in
// under a fitted name applies to that entry's node.
template <class Node>
bool Load(Node* node, int* version = nullptr)
{
    ContentLocker lock(&ContentMutex);
    // Also a node that could not be read: a read again applies what the file says as far
    // as it can be read, as a fresh start does.
    FileLayer::Dir dir;
    if (!LibraryNode::FindDir(node->DirPath(), node, dir, nullptr))
        return false;
    if (!LibraryConfig::HasConfig(dir)) {
        node->NoteConfigOnDisk(std::nullopt);
        node->KeepEntries({}, {});
        // A package without its file has the family it was made with: its folders take that
        // family's rules now, as they will from the file the package then gets.
        if constexpr (Node::kConfigForm == LibraryConfig::Form::Package)
            ApplyOwnPolicy(node, dir);
        return false;
    }
    QList<LibraryConfig::Entry> unmatched;
    const QList<LibraryEntries::Fitting> fittings = node->FittedEntries();
    LibraryConfig::ConfigHandler<Node> rules(node, version, &unmatched);
    rules.SetChildren(node->ConfigTargets());
    QByteArray bytes;
    ArchiveResult read = LibraryConfig::ReadConfigBytes(dir, &bytes);
    if (read) {
        node->NoteConfigOnDisk(std::optional<QByteArray>(bytes));
        const QString path = dir.absoluteFilePath(LibraryConfig::kFileName);
        read = fittings.isEmpty() ? LibraryConfig::ParseConfig(bytes, path, rules)
                                  : ParseFitted(bytes, path, rules, fittings);
    }
    if (!read) {
        node->NoteReadState(Node::ReadState::Unread, read.Message());
        qWarning("%s", qPrintable(read.Message()));
    } else if constexpr (Node::kConfigForm == LibraryConfig::Form::Package) {
        // A file that names no policy the package can take (unknown, or damaged) is
        // written with the package's own at the next change: its folders take that now.
        if (!rules.TookOwnPolicy())
            ApplyOwnPolicy(node, dir);
    }
    node->KeepEntries(unmatched, [&rules](const ContentBase* child) { return rules.Configured(child); });
    return read.Ok();
}

// One entry per child of the node, in child order, as its file lists them now.
template <class Node>
QList<LibraryConfig::Entry> Entries(const Node* node)
{
    ContentLocker lock(&ContentMutex);
    QList<LibraryConfig::Entry> entries;
    for (int i = 0, count = node->ChildCount(); i < count; ++i) {
        const ContentBase* child = node->Child(i);
        entries.append({child->GetName(), child->GetAddress(), child->GetMosavraID(), node->SourceOf(child)});
    }
    return entries;
}

// Where the node's file goes: a file of the disk is written through the door
// (DiskDoor::ReplaceIfUnchanged); a file of a package being written, or one a StoreHold
// keeps, as the package's writer takes it.
bool OnDisk(const FileLayer::Dir& dir);

// The document of the node's file: its policy, the lines of `children`, the node's kept
// lines (those no child of `children` has taken over) and its foreign lines (those of names
// no other line has).
template <class Node>
LibraryConfig::Document DocumentOf(const Node* node, const QList<LibraryConfig::Entry>& children)
{
    LibraryConfig::Document document;
    document.form = Node::kConfigForm;
    if (const PolicyBase* policy = PolicyOf(node))
        document.policy = QString::fromLatin1(policy->ClassName());
    document.entries = children;
    for (const LibraryConfig::Entry& kept : node->KeptEntries()) {
        // A child that took over what the line stands for (its directory or file) has a
        // line of its own.
        const bool takenOver = std::any_of(children.begin(), children.end(), [&](const LibraryConfig::Entry& child) {
            return child.source == kept.source;
        });
        if (!takenOver)
            document.entries.append(kept);
    }
    for (const LibraryConfig::Entry& foreign : node->ForeignLines()) {
        const bool taken = std::any_of(document.entries.cbegin(), document.entries.cend(), [&](const LibraryConfig::Entry& entry) {
            return entry.name.compare(foreign.name, Qt::CaseInsensitive) == 0;
        });
        if (!taken)
            document.entries.append(foreign);
    }
    return document;
}

// Writes `document` as config.xml of the folder of the disk `dir` through the door: only over
// the version the change planned from, `known`. When another program wrote the file since,
// the lines the change does not own are written as that program left them
// (LibraryConfig::Merge), `changed` is set (the node is to read itself again) and `known`
// becomes the version written over; a change of lines the change owns too is refused,
// naming the file. On success `known` is what was written, and `replaced` the version that
// was there before.
ArchiveResult StoreChecked(const FileLayer::Dir& dir, LibraryConfig::Document document,
                           std::optional<DiskDoor::Version>& known, DiskDoor::Version* replaced, bool* changed);

// Writes the node's file into `dir`, the node's directory as its FindDir just gave it
// (DocumentOf). The real outcome. A node that could not be read keeps its file as it is.
//
// A change writes the file of the tree it is about to make, before it changes the tree.
template <class Node>
ArchiveResult StoreIn(Node* node, const FileLayer::Dir& dir, const QList<LibraryConfig::Entry>& children,
                      DiskDoor::Version* replaced = nullptr)
{
    ContentLocker lock(&ContentMutex);
    if (node->GetReadState() == Node::ReadState::Unread)
        return ArchiveResult::Failure(LibraryNode::UnreadText(node, node->ReadProblem()));
    const LibraryConfig::Document document = DocumentOf(node, children);
    if (!OnDisk(dir)) {
        const ArchiveResult stored = LibraryConfig::Store(dir, document);
        // What the file will hold once written (a hold writes it at its end).
        QByteArray bytes;
        const bool removes = document.entries.isEmpty() && document.form != LibraryConfig::Form::Package;
        if (stored && (removes || LibraryConfig::ToXml(document, &bytes)))
            node->NoteConfigOnDisk(removes ? std::nullopt : std::optional<QByteArray>(bytes));
        return stored;
    }
    std::optional<DiskDoor::Version> known = node->ConfigKnown();
    bool changed = false;
    DiskDoor::Version before;
    const ArchiveResult stored = StoreChecked(dir, document, known, &before, &changed);
    if (changed)
        node->NoteDiskChanged();
    if (known)
        node->NoteConfigOnDisk(known->bytes);
    if (stored && replaced)
        *replaced = before;
    return stored;
}

// StoreIn with the node's children as they are.
template <class Node>
ArchiveResult SaveIn(Node* node, const FileLayer::Dir& dir)
{
    ContentLocker lock(&ContentMutex);
    return StoreIn(node, dir, Entries(node));
}

// SaveIn, the node's directory found first.
template <class Node>
ArchiveResult Save(Node* node)
{
    ContentLocker lock(&ContentMutex);
    if (node->GetReadState() == Node::ReadState::Unread)
        return ArchiveResult::Failure(LibraryNode::UnreadText(node, node->ReadProblem()));
    FileLayer::Dir dir;
    if (!node->FindDir(dir, nullptr))
        return ArchiveResult::Failure(LibraryNode::MissingDirText(node));
    return SaveIn(node, dir);
}

// Save of the node; with `recursive`, then `saveChild` of each of `children` (their own
// files, and below them as they say): the first failure. Nothing below a node that could
// not be read is written: what it holds is not known, so no rewrite of the library may
// write over it.
template <class Node, class Children, class SaveChild>
ArchiveResult SaveTree(Node* node, bool recursive, const Children& children, SaveChild saveChild)
{
    ContentLocker lock(&ContentMutex);
    ArchiveResult result = Save(node);
    if (!recursive || node->GetReadState() == Node::ReadState::Unread)
        return result;
    for (auto* child : children)
        result = LibraryNode::FirstFailure(result, saveChild(child));
    return result;
}

// Puts the node's file of the disk back as `before` had it, only while it is still what the
// change wrote (`written`): a file another program wrote since is left as it is, and the
// node reads itself again.
template <class Node>
void PutBack(Node* node, const FileLayer::Dir& dir, const DiskDoor::Version& before, const DiskDoor::Version& written)
{
    const QString path = dir.absoluteFilePath(LibraryConfig::kFileName);
    const DiskDoor::Outcome put = DiskDoor::ReplaceIfUnchanged(path, before.bytes, written, LibraryConfig::kMaxFileSize);
    if (put) {
        node->NoteConfigOnDisk(before.bytes);
        return;
    }
    qWarning("\"%s\" could not be put back as it was: %s", qPrintable(path), qPrintable(put.Message()));
    node->NoteDiskChanged();
}

// StoreIn, adding to `undo` the step that takes it back: a file of the disk gets its bytes
// of before back (or goes again, when there was none) while it is still what the change
// wrote, so that a change taken back leaves the file as it was; a file held for a package
// being written is written again of the node's children as they are (before the change).
template <class Node>
ArchiveResult StoreIn(Node* node, const FileLayer::Dir& dir, const QList<LibraryConfig::Entry>& children,
                      LibraryNode::Undo& undo)
{
    ContentLocker lock(&ContentMutex);
    if (!OnDisk(dir)) {
        const QList<LibraryConfig::Entry> before = Entries(node);
        const ArchiveResult stored = StoreIn(node, dir, children);
        if (stored)
            undo.Add([node, dir, before] { Warn(StoreIn(node, dir, before)); });
        return stored;
    }
    DiskDoor::Version before;
    const ArchiveResult stored = StoreIn(node, dir, children, &before);
    if (stored) {
        const DiskDoor::Version written = node->ConfigKnown().value_or(DiskDoor::Version{});
        undo.Add([node, dir, before, written] { PutBack(node, dir, before, written); });
    }
    return stored;
}

} // namespace NodeConfig
