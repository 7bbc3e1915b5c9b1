#pragma once

#include "library/common/LibraryEntries.h"
#include "library/common/LibraryNode.h"
#include "library/config/LibraryConfig.h"

// A library node's own config.xml, read and written in the node's directory (FindDir).
namespace NodeConfig {

// Reads config.xml in `dir` into `rules`, with the name of every entry the node's scan
// fitted (LibraryEntries) read as the name of its node.
ArchiveResult ReadFitted(const FileLayer::Dir& dir, LibraryConfig::ElementHandler& rules,
                         const QList<LibraryEntries::Fitting>& fittings);

// Reads the node's file and applies it (LibraryConfig::LoadConfig); false when the
// directory or the file is missing or unreadable. A file that is there but cannot be read
// leaves the node unread (LibraryLocalFolderT::ReadState): what it says is not known, so
// it must not be written over. What the file says of an entry that the scan took in under
// a fitted name applies to that entry's node.
template <class Node>
bool Load(Node* node, int* version = nullptr)
{
    ContentLocker lock(&ContentMutex);
    FileLayer::Dir dir;
    if (!node->FindDir(dir, nullptr))
        return false;
    if (!LibraryConfig::HasConfig(dir))
        return false;
    const QList<LibraryEntries::Fitting> fittings = node->FittedEntries();
    LibraryConfig::ConfigHandler<Node> rules(node, version);
    const ArchiveResult read =
        fittings.isEmpty() ? LibraryConfig::ReadConfig(dir, rules) : ReadFitted(dir, rules, fittings);
    if (!read) {
        node->NoteReadState(Node::ReadState::Unread);
        qWarning("%s", qPrintable(read.Message()));
    }
    return read.Ok();
}

// Writes the node's file in `form` (LibraryConfig::SaveConfig) into `dir`, the node's
// directory as its FindDir just gave it; the real outcome. A node that could not be read
// keeps its file as it is.
template <class Node>
ArchiveResult SaveIn(Node* node, LibraryConfig::Form form, const FileLayer::Dir& dir)
{
    ContentLocker lock(&ContentMutex);
    if (node->GetReadState() == Node::ReadState::Unread)
        return ArchiveResult::Failure(LibraryNode::UnreadText(node));
    return LibraryConfig::SaveConfig(form, node, dir);
}

// SaveIn, the node's directory found first.
template <class Node>
ArchiveResult Save(Node* node, LibraryConfig::Form form)
{
    ContentLocker lock(&ContentMutex);
    if (node->GetReadState() == Node::ReadState::Unread)
        return ArchiveResult::Failure(LibraryNode::UnreadText(node));
    FileLayer::Dir dir;
    if (!node->FindDir(dir, nullptr))
        return ArchiveResult::Failure(LibraryNode::MissingDirText(node));
    return SaveIn(node, form, dir);
}

// Tells the warning output about a file that could not be written where no caller hears
// it (a rename, or a move out of a node, made on another node's behalf).
void Warn(const ArchiveResult& saved);

} // namespace NodeConfig
