/*
 * Keeps, under ContentMutex, a node's notes of the entries its scan could not take in, the entries
 * it took in under fitted names, and its own directory's name when that differs from its node
 * name. The free functions walk a folder tree depth first, building two paths per folder: one of
 * directory entry names and one of node names. FirstUnread stops at the first unread note and
 * formats it. Fittings gathers every fitting with both paths.
 */
#include "library/common/LibraryEntries.h"

#include "content/ContentFolder.h"
#include "content/ContentMutex.h"

QList<LibraryEntries::Unread> LibraryEntries::UnreadEntries() const
{
    ContentLocker lock(&ContentMutex);
    return unread_;
}

QList<LibraryEntries::Fitting> LibraryEntries::FittedEntries() const
{
    ContentLocker lock(&ContentMutex);
    return fitted_;
}

QString LibraryEntries::EntryName() const
{
    ContentLocker lock(&ContentMutex);
    // An empty stored name means the directory is named as the node.
    return entryName_.isEmpty() ? NodeName() : entryName_;
}

void LibraryEntries::AddUnread(const QString& entry, const QString& reason)
{
    ContentLocker lock(&ContentMutex);
    unread_.append({entry, reason});
}

bool LibraryEntries::RemoveUnread(const QString& entry)
{
    ContentLocker lock(&ContentMutex);
    // Every note for the entry goes, duplicates included.
    return unread_.removeIf([&entry](const Unread& unread) { return unread.entry == entry; }) > 0;
}

void LibraryEntries::AddFitting(const Fitting& fitting)
{
    ContentLocker lock(&ContentMutex);
    fitted_.append(fitting);
}

void LibraryEntries::SetEntryName(const QString& entry)
{
    ContentLocker lock(&ContentMutex);
    // Stores empty for a directory named as the node, so EntryName then follows NodeName.
    entryName_ = entry == NodeName() ? QString() : entry;
}

namespace LibraryEntryNotes {
namespace {

QString Joined(const QString& path, const QString& name)
{
    // An empty path keeps the root's own entries free of a leading slash: ("", "x.cdli") gives
    // "x.cdli", while ("F1", "x.cdli") gives "F1/x.cdli".
    return path.isEmpty() ? name : path + QLatin1Char('/') + name;
}

// Walks `folder` and the folders below it, depth first in child order; `visit` gets each
// folder's notes (null for a folder that keeps none) and its path of entry names and of
// node names from just below the walk's start, and answers whether to go on.
template <class Visit>
bool Walk(const ContentFolder* folder, const QString& entryPath, const QString& namePath, Visit visit)
{
    if (!visit(dynamic_cast<const LibraryEntries*>(folder), entryPath, namePath))
        return false;
    for (int i = 0, count = folder->ChildCount(); i < count; ++i) {
        const auto* child = qobject_cast<const ContentFolder*>(folder->Child(i));
        if (!child)
            continue;
        const auto* notes = dynamic_cast<const LibraryEntries*>(child);
        // The entry path follows directory names and the name path follows node names, so the two
        // differ only below a fitted directory.
        const QString entry = notes ? notes->EntryName() : child->GetName();
        if (!Walk(child, Joined(entryPath, entry), Joined(namePath, child->GetName()), visit))
            return false;
    }
    return true;
}

} // namespace

QString FirstUnread(const ContentFolder* root)
{
    ContentLocker lock(&ContentMutex);
    QString first;
    Walk(root, QString(), QString(), [&](const LibraryEntries* notes, const QString& entryPath, const QString&) {
        if (!notes || notes->UnreadEntries().isEmpty())
            return true;
        // Only the folder's first note counts.
        const LibraryEntries::Unread unread = notes->UnreadEntries().constFirst();
        first = QStringLiteral("\"%1\": %2").arg(Joined(entryPath, unread.entry), unread.reason);
        // Returning false ends the whole walk.
        return false;
    });
    return first;
}

QList<std::pair<QString, QString>> Fittings(const ContentFolder* root)
{
    ContentLocker lock(&ContentMutex);
    QList<std::pair<QString, QString>> fittings;
    Walk(root, QString(), QString(),
         [&](const LibraryEntries* notes, const QString& entryPath, const QString& namePath) {
             if (notes) {
                 for (const LibraryEntries::Fitting& fitting : notes->FittedEntries())
                     fittings.append({Joined(entryPath, fitting.entry), Joined(namePath, fitting.name)});
             }
             return true;
         });
    return fittings;
}

} // namespace LibraryEntryNotes
