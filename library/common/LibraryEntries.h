#pragma once

#include <QList>
#include <QString>

#include <utility>

class ContentFolder;

// What a library node's scan met in its directory besides its children: the entries it
// could not take in (a name the library cannot keep, a file no image family loads, a
// member that would place itself outside its package), which leave the node partly read;
// and, inside package archives made by other tools, the entries it took in under a name
// fitted to what the library holds (LibraryNames::Fitted).
//
// Threads: under ContentMutex, as the node's scan.
class LibraryEntries
{
public:
    struct Unread {
        QString entry;  // the name in the directory (a member's own path for the archive's)
        QString reason;
    };
    struct Fitting {
        QString entry; // the name in the directory
        QString key;   // the name config.xml knows the entry by (an item's: less its extension)
        QString name;  // the node's name
    };

    virtual ~LibraryEntries() = default;

    QList<Unread> UnreadEntries() const;
    QList<Fitting> FittedEntries() const;
    // The name of the node's own directory in its parent's: its name, unless the parent's
    // scan fitted the name of the directory it found (inside a package archive, which is
    // read only, so such a node is never renamed).
    QString EntryName() const;

protected:
    void AddUnread(const QString& entry, const QString& reason);
    // The entry is gone (or written over): no note of it stays. False when none was kept.
    bool RemoveUnread(const QString& entry);
    void AddFitting(const Fitting& fitting);
    // Before the node's scan; empty, or the node's name, for a directory named as the node.
    void SetEntryName(const QString& entry);
    // The node's name, for EntryName.
    virtual QString NodeName() const = 0;

private:
    QList<Unread> unread_;
    QList<Fitting> fitted_;
    QString entryName_;
};

namespace LibraryEntryNotes {

// The first entry below `root` (root included, depth first in child order) that a scan
// could not take in: "\"<path>\": <reason>", the path running from just below `root`
// ("F1/x.cdli"); empty when there is none.
QString FirstUnread(const ContentFolder* root);

// Every entry below `root` taken in under a fitted name: ("<path of the entry>", "<path of
// its node>"), both from just below `root`, depth first in child order.
QList<std::pair<QString, QString>> Fittings(const ContentFolder* root);

} // namespace LibraryEntryNotes
