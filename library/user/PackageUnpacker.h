#pragma once

#include "library/archive/ArchiveIndex.h"

#include <QList>
#include <QString>
#include <QStringList>

// What one walk over a package archive found and set down in a staging folder: the
// package's folders with their LED images, each image checked whole as it came and its
// record written to its folder's staging directory, and the archive's config.xml files
// staged beside them, whenever in the archive they came. Nothing of it is in the library
// yet: PackageSettler gives it the library's form (names, addresses, families, config.xml)
// and the import then moves it into place.
namespace PackageStaging {

// Names the walk gives what it sets down. Longer than any name a library node keeps (16
// characters) and without an image extension, so that no folder or image of the package,
// under any name the library gives it, ever meets them.
QString ProvisionalFolderName(int number);
QString ProvisionalItemName(int number);
inline constexpr QLatin1StringView kArchivedConfigName(".velmora-archived-config.xml");

// A config.xml of the archive.
struct ArchivedConfig
{
    bool present = false; // the archive names one (a member that is no folder)
    // What keeps it from being read (too large, no data), as reading it from the archive
    // would say; empty when it was staged as kArchivedConfigName.
    QString problem;
};

// An LED image file of a folder of the archive.
struct StagedItem
{
    QString file;   // its name in its folder of the archive
    // Its file in the folder's staging directory; empty when it is
    // StagedName(ExpectedName(file), family).
    QString staged;
    // BrevantImage::kFamilyId or CindralImage::kFamilyId: the family whose record it holds;
    // -1 when no family reads it (nothing was staged).
    int family = -1;
};

// A member the package cannot take in, and why: one that is no folder and no file (a
// symbolic link, a FIFO, a device), or a hard link that names no file before it.
struct RefusedMember
{
    QString entry; // its path in the folder that holds it
    QString reason;
};

// A folder at the top of the archive: a directory member, or the folder its members lie in.
struct StagedFolder
{
    QString entry;            // its name in the archive
    QString staged;           // its directory in the staging folder
    QList<StagedItem> items;  // each file once (the last of its name), in the order they first came
    QStringList subfolders;   // the folders inside it, which a folder of a package can't hold
    QList<RefusedMember> refused;
    ArchivedConfig config;
};

struct UnpackedPackage
{
    bool complete = true;         // the walk went to the end of the archive
    QStringList escaping;         // members whose place would be outside the package, as named
    QStringList looseImages;      // image files at the top, in no folder
    QList<RefusedMember> refused; // at the top
    // Image and config.xml members that came more than once (their names the same bytes),
    // in the order they first came again: the last one of each is taken, as tar extracts
    // them. A hard link to its own path after that file, which changes nothing, is none.
    QStringList repeated;
    QList<StagedFolder> folders;  // in the order they first came
    ArchivedConfig config;        // the package's own
};

// The file extension of a family's records ("bvi", "cdli").
QString FamilyExtension(int family);
// The name an image's record carries as it was staged (the library's name of the file
// `file`, as it most likely is: fitted, but not yet made unique), and its staged file's
// name for a record of `family`.
QString ExpectedName(const QString& file);
QString StagedName(const QString& expectedName, int family);

// Reads a package archive once, front to back, into a staging folder (StagingFolder's,
// made by the caller): each folder becomes a directory there, each image member is checked
// whole as it comes (a record of either family, the family its extension names first, as a
// scan loads it) and its record written into its folder's directory (in the form the
// library writes, holding the name it will most likely keep), each config.xml is set
// down beside them. One image is held at a time; any other file is passed over.
//
// Every member is accounted for, as tar would extract it: a hard link stands for the data
// of the member it names (one set down before it; a link to anything else is refused by
// name, saying why), a link to its own path after the file of that path leaves that file
// as it was, and of a file that comes more than once the last is taken (and named in
// `repeated`). A member that is no folder and no file (a symbolic link, a FIFO, a device)
// is refused by name wherever it lies in the package.
//
// Once the package is known to fail (a member it cannot hold, a damaged archive), nothing
// more is written; the walk goes on, so that the first failure in the library's order
// can be told.
class PackageUnpacker
{
public:
    enum class Outcome {
        Read,      // the walk ended: Package() says what came and how far
        NoArchive, // the file cannot be opened as an archive
        Stopped,   // `progress` stopped it
        WriteFailed, // a file could not be written (Failure() says why)
    };

    // `archiveFile`: the archive on disk; `stagingDir`: an empty staging folder;
    // `intendedDir`: where the package is meant to go (for the failures' texts: the user
    // does not know the staging folder).
    PackageUnpacker(const QString& archiveFile, const QString& stagingDir, const QString& intendedDir);

    Outcome Run(const ArchiveLibInterface::WalkProgress& progress);
    const UnpackedPackage& Package() const { return package_; }
    // Why a file could not be written, naming it (Outcome::WriteFailed).
    QString Failure() const { return failure_; }

private:
    class Walker;

    const QString archiveFile_;
    const QString stagingDir_;
    const QString intendedDir_;
    UnpackedPackage package_;
    QString failure_;
};

} // namespace PackageStaging
