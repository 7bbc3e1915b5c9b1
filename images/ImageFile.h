#pragma once

#include "library/archive/ArchiveResult.h"
#include "library/archive/FileLayer.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

class QelRDMImage;

// Where LED image files are opened: through the file layer, so that images inside
// packages ("Lib/p.qelpkg/f/a.bvi") load and save like plain files.

// Reads a whole record from the file at `path`; false when the file cannot be opened or
// does not hold a valid record of the record's family (the record is unchanged then).
bool ReadImageRecordFile(const QString& path, QelRDMImage& record);

// The record an image file holds, whichever family's, as ReadEitherFamilyFile read it.
struct ImageRecordFile
{
    // A BrevantRDMImage or a CindralRDMImage; null when the file gave none.
    std::unique_ptr<QelRDMImage> record;
    // The version of the file that was read (a file of the disk only).
    std::optional<FileLayer::FileStamp> stamp;
    // Why there is no record: the system's reason when the file could not be read ("Permission
    // denied", "Input/output error", "is not a regular file"), or that no image family can
    // read what it holds.
    QString failure;
    // The file was read and holds no image: its content is at fault, and reading it again
    // gives the same. False when the system failed the read, which the next try may not.
    bool badContent = false;
};

// Reads the file at `path` once and takes its bytes as a record of the family
// `firstFamily` names (0 the first family, 1 the second), then as the other's: the
// extension of a file does not choose its family. Only a regular file is opened, and
// without blocking.
ImageRecordFile ReadEitherFamilyFile(const QString& path, int firstFamily);

// Where ReadImageKeyFiles reads.
enum class KeyReading {
    // Side by side on a few threads: a read from a disk that waits for each file in turn
    // takes many times as long.
    SideBySide,
    // On the calling thread alone, which then waits for no other: for a holder of
    // ContentMutex.
    OnThisThread,
};

// The content key stored in the header of an image file, read without its frames: the key;
// or none, either because the header is not a record's (the file's content is at fault, and
// reading it again gives the same) or because the system would not let it be read (a
// permission, an I/O error, a folder put in its place: the next read may).
struct ImageKeyRead
{
    std::optional<quint32> key;
    bool unreadable = false;
};
// ImageKeyRead of each image file of `paths`, in order (a file is read at most once, and never
// waited on: see FileLayer::ReadHead).
std::vector<ImageKeyRead> ReadImageKeyFiles(const QStringList& paths, KeyReading reading = KeyReading::SideBySide);

// Writes the record's file form to `path` atomically: the file is replaced only once the
// whole record is written; on any failure the previous file is left as it was and the
// answer names the file and says why (the system's reason: a full disk, no such folder).
ArchiveResult WriteImageRecordFile(const QString& path, const QelRDMImage& record);
