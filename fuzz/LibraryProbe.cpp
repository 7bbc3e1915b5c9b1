/*
 * Records and compares what an image library looks like on disk and in the program's content tree,
 * for fuzz checks. TakeDisk walks a directory into a Disk map using lstat, and PutDisk writes such
 * a map back out; DiskDifference and FileIn read it. Places flattens the folder tree depth first,
 * and Listing, Shown and ShownIn turn it into lines that can be compared. UseEveryImageTwice runs
 * UseTwice on each image folder, which copies every item twice through ContentFolder::DataCopyOf
 * and checks that the two results agree. The functions that walk children hold ContentMutex
 * through a ContentLocker while they do it.
 */
#include "fuzz/LibraryProbe.h"

#include "content/Content.h"
#include "content/ContentFolder.h"
#include "content/ContentMutex.h"
#include "content/policies/PolicyBase.h"
#include "content/policies/PolicyFolder.h"
#include "fuzz/FuzzSupport.h"
#include "images/BrevantImage.h"
#include "images/CindralImage.h"
#include "library/mosavra/MosavraContentLibraryFolder.h"
#include "library/user/ContentLibraryFolder.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QFile>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <memory>

namespace fuzz {
namespace {

// Reads the whole file in 64 KiB chunks. If open fails it returns the marker "unreadable", so the
// entry becomes "file:unreadable". A read error ends the loop and keeps what was already read.
QByteArray ReadRaw(const QByteArray& path)
{
    QByteArray bytes;
    const int fd = ::open(path.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return "unreadable";
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0)
            break;
        bytes.append(buffer, n);
    }
    ::close(fd);
    return bytes;
}

// Uses lstat, so symlinks are not followed: a link to a folder is stored as "other". An entry that
// vanishes between readdir and lstat is stored as "gone". A folder met at depth 8 is stored as
// "dir" but not entered.
void Walk(const QByteArray& base, const QByteArray& relative, Disk& disk, int depth)
{
    // With an empty relative path the base itself is opened, so keys carry no leading slash. For
    // example, base "/tmp/lib" with entry "F" gives key "F", and its child "a.bvi" gives
    // "F/a.bvi".
    const QByteArray dirPath = relative.isEmpty() ? base : base + '/' + relative;
    DIR* dir = ::opendir(dirPath.constData());
    if (!dir)
        return;
    while (const dirent* entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (name == "." || name == "..")
            continue;
        const QByteArray path = relative.isEmpty() ? name : relative + '/' + name;
        const QByteArray full = base + '/' + path;
        struct stat info {};
        if (::lstat(full.constData(), &info) != 0) {
            disk[path] = "gone";
        } else if (S_ISDIR(info.st_mode)) {
            disk[path] = "dir";
            if (depth < 8)
                Walk(base, path, disk, depth + 1);
        } else if (S_ISREG(info.st_mode)) {
            disk[path] = "file:" + ReadRaw(full);
        } else {
            disk[path] = "other";
        }
    }
    ::closedir(dir);
}

QString Printable(const QByteArray& path)
{
    return QString::fromUtf8(path);
}

// Flattens the item through its family's RDM record and writes the family name to `family`, which
// must not be null. For any other type it returns empty bytes and the family "other".
QByteArray RecordOf(const Content* item, QString* family)
{
    if (const auto* brevant = qobject_cast<const BrevantImage*>(item)) {
        *family = QStringLiteral("BREVANT");
        BrevantRDMImage record;
        brevant->ToRDMImage(record);
        return record.Flatten();
    }
    if (const auto* cindral = qobject_cast<const CindralImage*>(item)) {
        *family = QStringLiteral("Cindral");
        CindralRDMImage record;
        cindral->ToRDMImage(record);
        return record.Flatten();
    }
    *family = QStringLiteral("other");
    return {};
}

// Whether the image reader takes `bytes` as a record of either family.
bool ReaderTakes(QByteArray bytes)
{
    // `bytes` is taken by value so QBuffer can point at a local it may change. Each family gets
    // its own fresh buffer, so the second reader starts at offset 0 and not where the first reader
    // stopped.
    QBuffer brevant(&bytes);
    BrevantRDMImage first;
    if (brevant.open(QIODevice::ReadOnly) && first.ReadFrom(brevant))
        return true;
    QBuffer cindral(&bytes);
    CindralRDMImage second;
    return cindral.open(QIODevice::ReadOnly) && second.ReadFrom(cindral);
}

// `family`, `key` and `record` are filled only when `held` is true. `problem` holds the reason
// when it is false.
struct ImageUse {
    bool held = false;
    QString family;
    quint32 key = 0;
    QByteArray record;
    QString problem;

    QString Describe() const
    {
        if (!held)
            return QStringLiteral("not held (%1)").arg(problem.isEmpty() ? QStringLiteral("no reason given") : problem);
        // The key is printed as eight zero-padded hex digits, for example 0x2a becomes "0000002a".
        return QStringLiteral("%1 key %2, %3 bytes").arg(family).arg(key, 8, 16, QLatin1Char('0')).arg(record.size());
    }
};

// One use of `item`, as a copy, an export, a preview or the image cache's lookup makes it:
// a copy of it holding its data.
ImageUse Use(Content* item)
{
    ImageUse use;
    // A null item gives "not listed". This happens when a QPointer was cleared or no item has the
    // file.
    if (!item) {
        use.problem = QStringLiteral("not listed");
        return use;
    }
    // DataCopyOf fills `problem` when it fails. The copy is freed on return, so only its flattened
    // record and key outlive this call.
    const std::unique_ptr<Content> copy = ContentFolder::DataCopyOf(item, &use.problem);
    use.held = copy != nullptr;
    if (!use.held)
        return use;
    use.record = RecordOf(copy.get(), &use.family);
    use.key = copy->Key();
    return use;
}

void UseTwice(ContentFolder* folder, const QString& path, const Disk& disk, QMap<QString, QString>& unreadable)
{
    // The items are kept as QPointer so that one deleted after the lock is released reads as null
    // instead of dangling.
    QList<QPair<QString, QPointer<Content>>> listed;
    {
        ContentLocker lock(&ContentMutex);
        for (int i = 0, count = folder->ChildCount(); i < count; ++i) {
            auto* item = qobject_cast<Content*>(folder->Child(i));
            listed.append({FileOf(folder, item), item});
        }
    }
    QStringList files;
    for (const auto& [file, item] : listed) {
        // Each file may appear only once in the folder. A repeat is reported under the item's full
        // path.
        Require(!files.contains(file), "no two items of a folder stand for one file", ItemPath(path, file));
        files.append(file);
    }
    // The image cache asks every key before it asks for any image's frames.
    QList<quint32> asked;
    for (const auto& [file, item] : listed)
        asked.append(item ? item->Key() : 0);
    for (qsizetype i = 0; i < listed.size(); ++i) {
        const QString& file = listed.at(i).first;
        const QString at = ItemPath(path, file);
        const ImageUse first = Use(listed.at(i).second);
        // The second use looks the item up again by file, so it sees whatever the folder lists at
        // that moment, not the pointer taken under the lock.
        const ImageUse second = Use(ItemWithFile(folder, file));
        const QString both = QStringLiteral("%1: first use %2; second use %3").arg(at, first.Describe(), second.Describe());
        Require(first.held == second.held, "the first use of an image gives what the second gives", both);
        if (first.held && second.held) {
            Require(first.family == second.family && first.key == second.key && first.record == second.record,
                    "the first use of an image gives what the second gives (family, key and frames)", both);
            Require(asked.at(i) == first.key, "the key asked before an image's frames is the key of its frames",
                    QStringLiteral("%1: key asked %2, key of the frames %3").arg(at).arg(asked.at(i), 8, 16).arg(first.key, 8, 16));
        }
        // Only items the second use could not read go on. Unless the check above failed, the first
        // use could not read them either.
        if (second.held)
            continue;
        QByteArray bytes;
        // The path is encoded with QFile::encodeName to match Disk keys. An item whose file holds
        // bytes either family's reader accepts should have been held.
        if (FileIn(disk, QFile::encodeName(at), &bytes)) {
            Require(!ReaderTakes(bytes), "a listed image whose file holds a readable record is read",
                    QStringLiteral("%1: %2").arg(at, second.Describe()));
        }
        // The first use's reason is preferred, and the second use's reason is the fallback.
        unreadable.insert(at, first.problem.isEmpty() ? second.problem : first.problem);
    }
}

// A line for each item of the folder of images at `place`: its path, name, address, Mosavra
// number, family, and what a use of it gives now (its frames may have been let go since
// they were read).
QStringList ItemLines(const Place& place)
{
    QStringList lines;
    ContentFolder* folder = place.folder;
    for (int i = 0, count = folder->ChildCount(); i < count; ++i) {
        auto* item = qobject_cast<Content*>(folder->Child(i));
        if (!item)
            continue;
        const ImageUse use = Use(item);
        // When the item is not held, the family is taken from its type: BrevantImage, or otherwise
        // Cindral.
        const QString family = use.held ? use.family : qobject_cast<const BrevantImage*>(item) ? QStringLiteral("BREVANT") : QStringLiteral("Cindral");
        // Shows the MD5 of the flattened record in hex, or "unread" when no copy was made.
        const QString data = use.held ? QString::fromLatin1(QCryptographicHash::hash(use.record, QCryptographicHash::Md5).toHex())
                                      : QStringLiteral("unread");
        lines.append(QStringLiteral("item \"%1\" %2@%3#%4 %5 %6")
                         .arg(ItemPath(place.path, FileOf(folder, item)), item->GetName())
                         .arg(item->GetAddress())
                         .arg(item->GetMosavraID())
                         .arg(family, data));
    }
    return lines;
}

// Appends each folder before the folders inside it, depth first, with no depth limit. For example,
// root → "Shows" → "Evening" gives "Shows" and then "Shows/Evening".
void AddPlacesBelow(ContentFolder* folder, const QString& path, QList<Place>& places)
{
    for (int i = 0, count = folder->ChildCount(); i < count; ++i) {
        if (auto* child = qobject_cast<ContentFolder*>(folder->Child(i))) {
            const QString below = path.isEmpty() ? child->GetName() : path + QLatin1Char('/') + child->GetName();
            places.append({child, below});
            AddPlacesBelow(child, below, places);
        }
    }
}

} // namespace

Disk TakeDisk(const QString& dir)
{
    Disk disk;
    // The directory name is encoded with QFile::encodeName, so keys are the bytes the disk uses,
    // and the walk starts at depth 0.
    Walk(QFile::encodeName(dir), {}, disk, 0);
    return disk;
}

void PutDisk(const QString& dir, const Disk& disk)
{
    const QByteArray base = QFile::encodeName(dir);
    // The map's order puts a folder before what it holds.
    for (const auto& [path, entry] : disk) {
        const QByteArray full = base + '/' + path;
        if (entry == "dir") {
            // mkdir fails if the folder already exists, which is why `dir` must be empty.
            Require(::mkdir(full.constData(), 0755) == 0, "a folder laid out", QString::fromUtf8(path));
        } else if (entry.startsWith("file:")) {
            const int fd = ::open(full.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            // The offset of 5 skips the "file:" prefix. The file is written in one call, so a
            // short write fails the check below.
            const ssize_t written = fd < 0 ? -1 : ::write(fd, entry.constData() + 5, size_t(entry.size() - 5));
            if (fd >= 0)
                ::close(fd);
            // Entries stored as "gone" or "other" are skipped because neither branch matches them.
            Require(written == entry.size() - 5, "a file laid out", QString::fromUtf8(path));
        }
    }
}

QString DiskDifference(const Disk& before, const Disk& after)
{
    QStringList lines;
    // Removed and changed paths are listed before added ones, so the cut at 12 lines drops
    // additions first.
    for (const auto& [path, bytes] : before) {
        const auto it = after.find(path);
        if (it == after.end())
            lines.append(QStringLiteral("- ") + Printable(path));
        else if (it->second != bytes)
            lines.append(QStringLiteral("~ ") + Printable(path));
    }
    for (const auto& [path, bytes] : after) {
        if (!before.count(path))
            lines.append(QStringLiteral("+ ") + Printable(path));
    }
    // With 20 differing paths, the first 12 are kept and "…" is added as a 13th line.
    if (lines.size() > 12)
        lines = lines.mid(0, 12) << QStringLiteral("…");
    return lines.join(QLatin1Char('\n'));
}

bool FileIn(const Disk& disk, const QByteArray& path, QByteArray* bytes)
{
    const auto it = disk.find(path);
    if (it == disk.end() || !it->second.startsWith("file:"))
        return false;
    // mid(5) strips "file:". A file that could not be opened comes back as the bytes "unreadable".
    if (bytes)
        *bytes = it->second.mid(5);
    return true;
}

QString FileOf(const ContentFolder* folder, const ContentBase* item)
{
    // The user library folder is checked before the Mosavra folder.
    if (const auto* user = qobject_cast<const ContentLibraryFolder*>(folder))
        return user->FileOf(item);
    if (const auto* collage = qobject_cast<const MosavraContentLibraryFolder*>(folder))
        return collage->FileOf(item);
    return {};
}

bool HoldsImages(const ContentFolder* folder)
{
    return qobject_cast<const ContentLibraryFolder*>(folder) || qobject_cast<const MosavraContentLibraryFolder*>(folder);
}

Content* ItemWithFile(ContentFolder* folder, const QString& file)
{
    ContentLocker lock(&ContentMutex);
    for (int i = 0, count = folder->ChildCount(); i < count; ++i) {
        auto* item = qobject_cast<Content*>(folder->Child(i));
        // Returns the first child whose file matches, holding the lock while it searches.
        if (item && FileOf(folder, item) == file)
            return item;
    }
    return nullptr;
}

QList<Place> Places(ContentFolder* root)
{
    ContentLocker lock(&ContentMutex);
    // The root comes first with an empty path, so its children's paths are their bare names.
    QList<Place> places{{root, QString()}};
    AddPlacesBelow(root, QString(), places);
    return places;
}

QString ItemPath(const QString& folderPath, const QString& file)
{
    // For example, ("Shows", "a.bvi") gives "Shows/a.bvi", and ("", "a.bvi") gives "a.bvi".
    return folderPath.isEmpty() ? file : folderPath + QLatin1Char('/') + file;
}

QMap<QString, Listed> Listing(ContentFolder* root)
{
    ContentLocker lock(&ContentMutex);
    QMap<QString, Listed> listing;
    for (const Place& place : Places(root)) {
        if (!HoldsImages(place.folder))
            continue;
        for (int i = 0, count = place.folder->ChildCount(); i < count; ++i) {
            const ContentBase* item = place.folder->Child(i);
            // QMap::insert replaces an existing key, so a later child with the same path
            // overwrites the earlier one.
            listing.insert(ItemPath(place.path, FileOf(place.folder, item)),
                           {item->GetName(), item->GetAddress(), item->GetMosavraID()});
        }
    }
    return listing;
}

QStringList ListingLines(const QMap<QString, Listed>& listing)
{
    QStringList lines;
    // QMap iterates in key order, so the lines come out sorted by path.
    for (auto it = listing.begin(); it != listing.end(); ++it)
        lines.append(QStringLiteral("listed \"%1\" %2@%3#%4").arg(it.key(), it->name).arg(it->address).arg(it->mosavraId));
    return lines;
}

QMap<QString, QString> UseEveryImageTwice(ContentFolder* root, const Disk& disk)
{
    QMap<QString, QString> unreadable;
    for (const Place& place : Places(root)) {
        // Skips places whose folder pointer has been cleared since Places ran.
        if (place.folder && HoldsImages(place.folder))
            UseTwice(place.folder, place.path, disk, unreadable);
    }
    return unreadable;
}

QStringList Shown(ContentFolder* root)
{
    ContentLocker lock(&ContentMutex);
    QStringList lines;
    for (const Place& place : Places(root)) {
        ContentFolder* folder = place.folder;
        QString policy;
        if (const auto* user = qobject_cast<const ContentPolicyFolder*>(folder); user && user->Policy())
            policy = QString::fromLatin1(user->Policy()->ClassName());
        // If both casts succeed, the Mosavra policy wins because it is assigned last.
        if (const auto* mosavra = qobject_cast<const MosavraContentPolicyFolder*>(folder); mosavra && mosavra->Policy())
            policy = QString::fromLatin1(mosavra->Policy()->ClassName());
        lines.append(QStringLiteral("folder \"%1\" %2@%3 %4%5")
                         .arg(place.path, folder->GetName())
                         .arg(folder->GetAddress())
                         .arg(policy, folder->ChildrenRead() ? QString() : QStringLiteral(" partly read")));
        if (HoldsImages(folder))
            lines += ItemLines(place);
    }
    lines.sort();
    return lines;
}

QStringList ShownIn(ContentFolder* root, const QStringList& places)
{
    ContentLocker lock(&ContentMutex);
    QStringList lines;
    for (const Place& place : Places(root)) {
        // Paths are matched exactly, and the root is "".
        if (!places.contains(place.path))
            continue;
        if (HoldsImages(place.folder)) {
            lines += ItemLines(place);
            continue;
        }
        // For a folder that holds no images, it prints one line per direct child, with no policy
        // and no read state.
        for (int i = 0, count = place.folder->ChildCount(); i < count; ++i) {
            const ContentBase* child = place.folder->Child(i);
            lines.append(QStringLiteral("folder \"%1\" %2@%3")
                             .arg(ItemPath(place.path, child->GetName()), child->GetName())
                             .arg(child->GetAddress()));
        }
    }
    lines.sort();
    return lines;
}

QString ShownDifference(const QStringList& before, const QStringList& after)
{
    QStringList lines;
    // contains is a linear search. A line that appears twice in one list but once in the other is
    // not reported, and unlike DiskDifference the output has no cap.
    for (const QString& line : before) {
        if (!after.contains(line))
            lines.append(QStringLiteral("- ") + line);
    }
    for (const QString& line : after) {
        if (!before.contains(line))
            lines.append(QStringLiteral("+ ") + line);
    }
    return lines.join(QLatin1Char('\n'));
}

} // namespace fuzz
