#include "library/archive/LibArchive.h"

#include <QFile>
#include <QStringDecoder>

#include <archive.h>
#include <archive_entry.h>

namespace ArchiveLibInterface {
namespace {

// libarchive reads the compressed file in blocks of this size.
constexpr size_t kReadBlockSize = 16384;

bool DecodeUtf8(const char* bytes, QString* text)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    *text = decoder.decode(QByteArrayView(bytes));
    return !decoder.hasError();
}

// A name in a header: its raw bytes when they are valid UTF-8, else libarchive's UTF-8
// form (`utf8` asks for it: libarchive converts only when asked).
template <class Utf8>
QString HeaderName(const char* raw, Utf8 utf8)
{
    QString name;
    if (raw && DecodeUtf8(raw, &name))
        return name;
    if (const char* converted = utf8())
        return QString::fromUtf8(converted);
    return raw ? QString::fromUtf8(raw) : QString();
}

} // namespace

void ReadHandleDeleter::operator()(archive* handle) const
{
    archive_read_free(handle);
}

ReadHandle OpenArchiveForReading(const QString& archiveFile)
{
    ReadHandle handle(archive_read_new());
    if (!handle)
        return nullptr;
    archive_read_support_filter_gzip(handle.get());
    archive_read_support_format_tar(handle.get());
    if (archive_read_open_filename(handle.get(), QFile::encodeName(archiveFile).constData(), kReadBlockSize) !=
        ARCHIVE_OK)
        return nullptr;
    return handle;
}

QString EntryPath(archive_entry* entry)
{
    return HeaderName(archive_entry_pathname(entry), [entry] { return archive_entry_pathname_utf8(entry); });
}

QString EntryHardLink(archive_entry* entry)
{
    const char* raw = archive_entry_hardlink(entry);
    return raw ? HeaderName(raw, [entry] { return archive_entry_hardlink_utf8(entry); }) : QString();
}

QString ErrorText(archive* handle)
{
    const char* text = handle ? archive_error_string(handle) : nullptr;
    return text ? QString::fromLocal8Bit(text) : QStringLiteral("unknown archive error");
}

} // namespace ArchiveLibInterface
