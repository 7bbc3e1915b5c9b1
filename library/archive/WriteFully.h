#pragma once

// Internal to library/archive: every byte to a file, or the system's reason why not.

#include <QString>
#include <QtGlobal>

class QFileDevice;

namespace ArchiveLibInterface {

// Writes all `length` bytes of `data` to `file`: empty when they were written, else why
// not. A write that takes only some of the bytes (a disk that fills up part-way) is
// followed by a write of the rest, which then fails with the system's own reason ("No
// space left on device") rather than with none.
QString WriteFully(QFileDevice& file, const char* data, qint64 length);

} // namespace ArchiveLibInterface
