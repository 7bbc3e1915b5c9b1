#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <map>

class Content;
class ContentBase;
class ContentFolder;

// What the library targets look at, as a person reaches it: the library's folder as the disk
// holds it, the tree the program shows once it has read that folder at start-up (a root built
// on it), and the library's images as a copy, an export or the image cache use them (the key
// asked first, then the data). Nothing here reaches into how the libraries keep their
// entries, so the checks hold whatever shape that takes.
namespace fuzz {

// Every entry below a folder, by its path's bytes as the disk names it (relative, joined by
// '/'): a folder as "dir", a file as "file:" and its bytes, anything else as its kind.
using Disk = std::map<QByteArray, QByteArray>;
Disk TakeDisk(const QString& dir);
// The paths where two disks differ ("+" only in `after`, "-" only in `before`, "~" both),
// at most a few, for a finding's message.
QString DiskDifference(const Disk& before, const Disk& after);
// Lays `disk` out below the folder `dir` (which must be there and empty): its folders and
// files; other kinds of entries are left out.
void PutDisk(const QString& dir, const Disk& disk);
// A file's bytes in `disk`; false when `path` is no file there.
bool FileIn(const Disk& disk, const QByteArray& path, QByteArray* bytes = nullptr);

// The file of `item` in `folder` (a user library folder or a Mosavra collage); empty for
// anything else.
QString FileOf(const ContentFolder* folder, const ContentBase* item);
// Whether `folder` is a folder of images (whose items have files).
bool HoldsImages(const ContentFolder* folder);
// The item `folder` lists for `file`; null when none.
Content* ItemWithFile(ContentFolder* folder, const QString& file);

// A folder of the tree below a root, by its path of names from the root ("" the root).
struct Place {
    QPointer<ContentFolder> folder;
    QString path;
};
// The root and every folder below it, depth first in child order.
QList<Place> Places(ContentFolder* root);
// `path` of the folder at `folderPath` and file `file`.
QString ItemPath(const QString& folderPath, const QString& file);

// Where the program listed an item (by its file) and the address and Mosavra number it
// gave it.
struct Listed {
    QString name;
    int address = 0;
    quint16 mosavraId = 0;
};
// Every item below `root` by ItemPath, as listed now (no image is read for it).
QMap<QString, Listed> Listing(ContentFolder* root);
// A Listing as lines "path name@address#number", for comparing and for a finding's message.
QStringList ListingLines(const QMap<QString, Listed>& listing);

// What every image below `root` gave when used twice, one after the other: its first use as
// the image cache's lookup and then a copy make it (its key asked, then its data), and a
// second use of what the folder lists for the same file then. Requires that no two items
// of a folder stand for one file, and that the first use gives what the second gives: both
// hold the data or neither, and then of the same family, key and frames, the key asked
// first being the key of the data. An image whose file in `disk` holds a record the image
// reader takes must be held. Answers the items (by ItemPath) that neither use could read,
// with the folder's reason.
QMap<QString, QString> UseEveryImageTwice(ContentFolder* root, const Disk& disk);

// What the program shows below `root`, a line a node: each folder's path, name, address,
// policy and whether it holds all its directory holds; each item's path, name, address,
// Mosavra number, family, key and (when read) its record. Sorted, so that two reads of one
// disk compare equal whatever order their children came in.
QStringList Shown(ContentFolder* root);
// Shown of the folders at `places` only (paths from the root), of each its direct children:
// a folder's name and address, an item's line as Shown gives it.
QStringList ShownIn(ContentFolder* root, const QStringList& places);
// The lines only one of two Shown lists holds, for a finding's message.
QString ShownDifference(const QStringList& before, const QStringList& after);

} // namespace fuzz
