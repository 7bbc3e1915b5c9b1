/*
 * Writes the whole buffer by looping until the file has taken every byte, else returns the file's
 * error text or a count of bytes taken.
 */
#include "library/archive/WriteFully.h"

#include <QFileDevice>

namespace ArchiveLibInterface {

QString WriteFully(QFileDevice& file, const char* data, qint64 length)
{
    qint64 done = 0;
    while (done < length) {
        const qint64 written = file.write(data + done, length - done);
        // A zero-byte write with no error set would loop forever, so it ends here with a count.
        if (written <= 0) {
            if (file.error() != QFileDevice::NoError)
                return file.errorString();
            return QStringLiteral("the disk took %1 of %2 bytes").arg(done).arg(length);
        }
        done += written;
    }
    return QString();
}

} // namespace ArchiveLibInterface
