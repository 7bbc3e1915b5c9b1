/*
 * Keeps the latest config document of each folder that a live StoreHold covers, and puts those
 * documents on disk when the hold writes or is destroyed. One mutex guards a list of the live
 * holds, and that list links the static hooks Hold, Held and Covering to them. The constructor
 * records which entries already exist under the top and then registers the hold. Write unregisters
 * it under the mutex and does the disk work after releasing it. Both sides clean every path before
 * comparing, so one folder always has the same key.
 */
#include "library/config/StoreHold.h"

#include "library/archive/DiskDoor.h"

#include <QDir>
#include <QMutex>
#include <QMutexLocker>

#include <algorithm>

namespace LibraryConfig {
namespace {

// The live holds, and the documents they keep, are shared by every thread that stores.
QMutex holdsMutex;
// Holds in the order they registered; Hold gives a document to the first one that covers the path.
QList<StoreHold*> holds;

QString Clean(const QString& path)
{
    // For example, "lib//A/" becomes "lib/A". Without cleaning, Hold and Held could key the same
    // folder twice.
    return QDir::cleanPath(path);
}

} // namespace

StoreHold::StoreHold(const QString& top, Top coverTop) : top_(Clean(FileLayer::AbsolutePath(top))), coverTop_(coverTop)
{
    if (FileLayer::IsDir(top_)) {
        // Hidden entries count as existing, so an existing hidden folder is never taken for a new
        // one. When top does not exist, existing_ stays empty and every folder below it is
        // covered.
        const QStringList names = FileLayer::EntryList(top_, {}, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
        existing_ = QSet<QString>(names.cbegin(), names.cend());
    }
    // The hold is registered only after existing_ is filled, so Covers never runs against a
    // half-taken snapshot.
    QMutexLocker lock(&holdsMutex);
    holds.append(this);
}

StoreHold::~StoreHold()
{
    // A destructor cannot return the outcome, so a failure can only be logged. After an earlier
    // Write this call does nothing and succeeds.
    if (const ArchiveResult written = Write(); !written)
        qWarning("%s", qPrintable(written.Message()));
}

ArchiveResult StoreHold::Write()
{
    QList<std::pair<QString, Document>> held;
    {
        QMutexLocker lock(&holdsMutex);
        // A second Write finds active_ false and returns success without writing anything.
        if (!active_)
            return ArchiveResult::Success();
        active_ = false;
        // Once the hold is off the list and its documents are taken, no Hold or Held call on
        // another thread can reach this hold again.
        holds.removeOne(this);
        held = std::exchange(held_, {});
    }
    ArchiveResult first = ArchiveResult::Success();
    // The files are written after the mutex is released, so other threads' Hold and Held calls
    // never wait on disk work.
    for (const auto& [dirPath, document] : std::as_const(held)) {
        if (!FileLayer::IsDir(dirPath))
            continue; // removed since: its file went with it
        // An empty document outside Package form would mean "no file", and a new folder outside a
        // package never had one to remove.
        const bool removes = document.entries.isEmpty() && document.form != Form::Package;
        if (removes && !FileLayer::IsPackagePath(dirPath))
            continue; // a new folder without children has no file
        QByteArray bytes;
        // Package paths go through Store. Other folders are serialized here and written only where
        // no config.xml exists yet.
        ArchiveResult stored = FileLayer::IsPackagePath(dirPath) ? Store(FileLayer::Dir(dirPath), document)
                                                                 : ToXml(document, &bytes);
        if (stored && !FileLayer::IsPackagePath(dirPath)) {
            const DiskDoor::Outcome written = DiskDoor::ReplaceIfUnchanged(FileLayer::FilePath(dirPath, kFileName), bytes,
                                                                          DiskDoor::Version{}, kMaxFileSize);
            stored = written ? ArchiveResult::Success() : ArchiveResult::Failure(written.Message());
        }
        // Only the first failure is kept for the result; the loop still writes the remaining
        // folders.
        if (!stored && first)
            first = ArchiveResult::Failure(QStringLiteral("\"%1\" could not be written: %2")
                                               .arg(FileLayer::FilePath(dirPath, kFileName), stored.Message()));
    }
    return first;
}

bool StoreHold::Covers(const QString& dirPath) const
{
    if (dirPath == top_)
        return coverTop_ == Top::Included;
    // The separator check keeps top "/lib/A" from covering "/lib/AB".
    if (!dirPath.startsWith(top_) || dirPath.size() <= top_.size() || dirPath.at(top_.size()) != u'/')
        return false;
    const QString below = dirPath.mid(top_.size() + 1);
    // For example, with top "/lib" and existing {"A"}, "/lib/A/x" is not covered and "/lib/B/x"
    // is.
    return !existing_.contains(below.section(u'/', 0, 0));
}

bool StoreHold::Hold(const QString& dirPath, const Document& document)
{
    const QString path = Clean(dirPath);
    QMutexLocker lock(&holdsMutex);
    for (StoreHold* hold : std::as_const(holds)) {
        if (!hold->Covers(path))
            continue;
        for (auto& [heldPath, heldDocument] : hold->held_) {
            // A folder keeps its first position; only its latest document is kept.
            if (heldPath == path) {
                heldDocument = document;
                return true;
            }
        }
        hold->held_.append({path, document});
        return true;
    }
    return false;
}

bool StoreHold::Covering(const QString& dirPath)
{
    const QString path = Clean(dirPath);
    QMutexLocker lock(&holdsMutex);
    return std::any_of(holds.cbegin(), holds.cend(), [&](const StoreHold* hold) { return hold->Covers(path); });
}

std::optional<Document> StoreHold::Held(const QString& dirPath)
{
    const QString path = Clean(dirPath);
    QMutexLocker lock(&holdsMutex);
    // Held looks through every live hold, not only those that cover the path now.
    for (const StoreHold* hold : std::as_const(holds)) {
        for (const auto& [heldPath, heldDocument] : hold->held_) {
            if (heldPath == path)
                return heldDocument;
        }
    }
    return std::nullopt;
}

} // namespace LibraryConfig
