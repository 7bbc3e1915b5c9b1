#include "library/archive/LibArchive.h"

#include "library/archive/ArchivePaths.h"

#include <QByteArrayView>
#include <QFile>

#include <archive.h>
#include <archive_entry.h>

namespace ArchiveLibInterface {
namespace {

// libarchive reads the compressed file in blocks of this size.
constexpr size_t kReadBlockSize = 16384;

// The length of the well-formed UTF-8 sequence at `at` (Unicode's table of well-formed
// byte sequences: no overlong form, no surrogate, nothing above U+10FFFF); 0 when the byte
// there begins none.
qsizetype Utf8SequenceAt(QByteArrayView bytes, qsizetype at)
{
    const auto byte = [&](qsizetype i) { return at + i < bytes.size() ? quint8(bytes[at + i]) : 0u; };
    const auto trailing = [&](qsizetype from, qsizetype to) {
        for (qsizetype i = from; i < to; ++i) {
            if ((byte(i) & 0xC0) != 0x80)
                return false;
        }
        return true;
    };
    const unsigned lead = byte(0);
    const unsigned second = byte(1);
    if (lead < 0x80)
        return 1;
    if (lead >= 0xC2 && lead <= 0xDF)
        return trailing(1, 2) ? 2 : 0;
    if (lead >= 0xE0 && lead <= 0xEF) {
        const bool secondFits = lead == 0xE0 ? second >= 0xA0 : lead == 0xED ? second <= 0x9F : true;
        return secondFits && trailing(1, 3) ? 3 : 0;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        const bool secondFits = lead == 0xF0 ? second >= 0x90 : lead == 0xF4 ? second <= 0x8F : true;
        return secondFits && trailing(1, 4) ? 4 : 0;
    }
    return 0;
}

// A name's bytes as text, each byte that is no part of UTF-8 kept as a code point of its
// own (ArchivePaths::kKeptByteBase + the byte, a lone surrogate, which no UTF-8 decodes to):
// two names that differ in their bytes never come out alike, and none that is not UTF-8
// comes out like one that is. (A byte order mark is kept: "\xEF\xBB\xBFa" is not "a".)
QString DecodeKeepingBytes(QByteArrayView bytes, bool* wholeUtf8 = nullptr)
{
    QString text;
    text.reserve(bytes.size());
    bool whole = true;
    qsizetype run = 0; // where the current run of well-formed UTF-8 began
    const auto endRun = [&](qsizetype at) {
        if (at > run)
            text += QString::fromUtf8(bytes.sliced(run, at - run));
    };
    for (qsizetype at = 0; at < bytes.size();) {
        if (const qsizetype length = Utf8SequenceAt(bytes, at); length > 0) {
            at += length;
            continue;
        }
        endRun(at);
        text += QChar(char16_t(ArchivePaths::kKeptByteBase + quint8(bytes[at])));
        whole = false;
        run = ++at;
    }
    endRun(bytes.size());
    if (wholeUtf8)
        *wholeUtf8 = whole;
    return text;
}

// A name in a header: its raw bytes when they are UTF-8, else libarchive's UTF-8 form
// (`utf8` asks for it: libarchive converts only when asked, and only a process whose
// locale is not UTF-8 gets one), else the raw bytes with those that are no UTF-8 kept
// apart (DecodeKeepingBytes).
template <class Utf8>
QString HeaderName(const char* raw, Utf8 utf8)
{
    if (!raw) {
        const char* converted = utf8();
        return converted ? DecodeKeepingBytes(converted) : QString();
    }
    bool wholeUtf8 = true;
    const QString name = DecodeKeepingBytes(raw, &wholeUtf8);
    if (wholeUtf8)
        return name;
    if (const char* converted = utf8()) {
        const QString text = DecodeKeepingBytes(converted, &wholeUtf8);
        if (wholeUtf8)
            return text;
    }
    return name;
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
