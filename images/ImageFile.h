#pragma once

#include "library/archive/ArchiveResult.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

class QelRDMImage;

// Where LED image files are opened: through the file layer, so that images inside
// packages ("Lib/p.qelpkg/f/a.bvi") load and save like plain files.

// Reads a whole record from the file at `path`; false when the file cannot be opened or
// does not hold a valid record of the record's family (the record is unchanged then).
bool ReadImageRecordFile(const QString& path, QelRDMImage& record);

// The content key stored in the header of each image file of `paths`, in order, read
// without its frames; nothing for a file that cannot be opened or whose header is not a
// record's. The files are read side by side on a few threads: a read from a disk that
// waits for each file in turn takes many times as long.
std::vector<std::optional<quint32>> ReadImageKeyFiles(const QStringList& paths);

// Writes the record's file form to `path` atomically: the file is replaced only once the
// whole record is written; on any failure the previous file is left as it was and the
// answer names the file and says why (the system's reason: a full disk, no such folder).
ArchiveResult WriteImageRecordFile(const QString& path, const QelRDMImage& record);
