/*
 * Builds and reads tar fixtures for the archive tests without going through the code under test.
 * libarchive writes and reads ordinary tar files, and a hand-assembled ustar-in-gzip stream
 * produces huge all-zero members cheaply. RekeyPackage reads a package with ReadTar, re-encrypts
 * each length-prefixed record in place and writes the result back with WriteTar. Folder gives each
 * test its own temporary directory, and RunProgram runs external tools under a UTF-8 locale.
 * StreamMessages installs a process-wide Qt message handler that gathers the archive streams' log
 * lines into a mutex-guarded list until the object is destroyed.
 */
#include "tests/library/archive/ArchiveTestSupport.h"

#include "library/archive/AesCipher.h"
#include "library/archive/EncryptedRecord.h"
#include "library/archive/StockContentKey.h"
#include "tests/common/RawDeflate.h"
#include "tests/common/TestEnvironment.h"

#include <QFile>
#include <QLoggingCategory>
#include <QMutex>
#include <QMutexLocker>
#include <QProcess>
#include <QRandomGenerator>

#include <archive.h>
#include <archive_entry.h>

#include <gtest/gtest.h>

namespace archive_test {

// The member is built with an empty QString path, so WriteTar, which prefers a non-empty rawPath,
// puts these bytes into the header unchanged. If rawPath is empty, WriteTar falls back to that
// empty path.
TarMember TarMember::Raw(const QByteArray& rawPath, Type type, const QByteArray& data)
{
    TarMember member(QString(), type, data);
    member.rawPath = rawPath;
    return member;
}

TarMember TarMember::Link(const QString& path, const QByteArray& target)
{
    // The link carries no data, so WriteTar gives it size zero and writes no body. The target
    // stays raw bytes for archive_entry_set_hardlink.
    TarMember member(path, HardLink);
    member.linkTarget = target;
    return member;
}

// Every member is written with permission 0644, as either a directory or a regular file. A
// HardLink is a regular entry with a hardlink target set. A failed header is recorded with EXPECT,
// so the remaining members are still written. A failed open ends the function through ASSERT_EQ,
// which in a void function just returns.
void WriteTar(const QString& file, const QList<TarMember>& members, bool gzip)
{
    archive* handle = archive_write_new();
    // The gzip filter has to be added before the file is opened. The header makes gzip the
    // default.
    if (gzip)
        archive_write_add_filter_gzip(handle);
    archive_write_set_format_ustar(handle);
    ASSERT_EQ(archive_write_open_filename(handle, QFile::encodeName(file).constData()), ARCHIVE_OK);
    for (const TarMember& member : members) {
        archive_entry* entry = archive_entry_new();
        // A non-empty rawPath wins. Otherwise the QString path is encoded as UTF-8, so
        // "b/Grün.bvi" is stored with the two-byte UTF-8 form of ü.
        archive_entry_set_pathname(entry, (member.rawPath.isEmpty() ? member.path.toUtf8() : member.rawPath).constData());
        archive_entry_set_filetype(entry, member.type == TarMember::Directory ? AE_IFDIR : AE_IFREG);
        archive_entry_set_perm(entry, 0644);
        // The size comes from data whatever the type, so a member without data gets size 0 and no
        // body.
        archive_entry_set_size(entry, member.data.size());
        if (member.type == TarMember::HardLink)
            archive_entry_set_hardlink(entry, member.linkTarget.constData());
        EXPECT_EQ(archive_write_header(handle, entry), ARCHIVE_OK) << member.path.toStdString();
        if (!member.data.isEmpty())
            archive_write_data(handle, member.data.constData(), size_t(member.data.size()));
        archive_entry_free(entry);
    }
    // Closing writes the end of the archive and finishes the gzip stream before the handle is
    // freed.
    archive_write_close(handle);
    archive_write_free(handle);
}

// Each member's data is walked as a run of records: a length field followed by that length padded
// by PaddedLength. Each payload is decrypted under the stock content key and then encrypted under
// key, in CBC mode, in place. The length fields are left as they were, so every record keeps its
// offset and size. The result is written back with WriteTar's default, gzip.
void RekeyPackage(const QString& from, const QString& to, const std::array<unsigned char, 16>& key)
{
    using namespace EncryptedRecord;
    AesCipher decrypt;
    decrypt.SetSizes(128, 128);
    decrypt.SetDecryptKey(StockContentKey.data());
    AesCipher encrypt;
    encrypt.SetSizes(128, 128);
    encrypt.SetEncryptKey(key.data());
    QList<TarMember> members;
    for (const ListedMember& listed : ReadTar(from)) {
        QByteArray data = listed.data;
        // The loop stops once fewer bytes than a length field remain, and such trailing bytes are
        // copied unchanged. For example, if PaddedLength gives 32, the next record starts
        // kLengthFieldSize + 32 bytes further on.
        for (qint64 at = 0; at + kLengthFieldSize <= data.size();) {
            const qint64 padded = PaddedLength(ParseLengthField(data.constData() + at));
            auto* block = reinterpret_cast<unsigned char*>(data.data() + at + kLengthFieldSize);
            // The record must fit in what remains of the member. A length that runs past the end
            // fails the test before any byte is decrypted.
            ASSERT_LE(at + kLengthFieldSize + padded, data.size()) << listed.path.toStdString();
            if (padded > 0) {
                // blocks is the integer quotient of padded and kBlockSize. Decrypt and Encrypt
                // both write back into block itself.
                const int blocks = int(padded / kBlockSize);
                // The order matters: the stock key first recovers the plaintext, which the second
                // cipher then encrypts afresh.
                ASSERT_TRUE(decrypt.Decrypt(block, block, blocks, AesCipher::CBC));
                ASSERT_TRUE(encrypt.Encrypt(block, block, blocks, AesCipher::CBC));
            }
            at += kLengthFieldSize + padded;
        }
        // Only path, the directory flag and data carry over, so every non-directory member, links
        // included, comes back as a plain File.
        members.append({listed.path, listed.directory ? TarMember::Directory : TarMember::File, data});
    }
    WriteTar(to, members);
}

// Every filter and format libarchive supports is enabled, so gzip and plain tars read alike, in
// 16384-byte reads. A file that cannot be opened gives an empty list. Listing stops at the first
// header that is not ARCHIVE_OK, so a damaged archive yields the members before the damage.
QList<ListedMember> ReadTar(const QString& file)
{
    QList<ListedMember> members;
    archive* handle = archive_read_new();
    archive_read_support_filter_all(handle);
    archive_read_support_format_all(handle);
    if (archive_read_open_filename(handle, QFile::encodeName(file).constData(), 16384) == ARCHIVE_OK) {
        archive_entry* entry = nullptr;
        while (archive_read_next_header(handle, &entry) == ARCHIVE_OK) {
            ListedMember member;
            member.path = QString::fromUtf8(archive_entry_pathname(entry));
            member.directory = archive_entry_filetype(entry) == AE_IFDIR;
            // The buffer is sized from the header and filled by one archive_read_data call.
            // Directories and links have size 0 and read nothing.
            member.data.resize(archive_entry_size(entry));
            if (!member.data.isEmpty())
                archive_read_data(handle, member.data.data(), size_t(member.data.size()));
            members.append(member);
        }
    }
    archive_read_free(handle);
    return members;
}

// Only the two gzip magic bytes are compared. A missing or unreadable file reads as empty and
// gives false.
bool StartsWithGzipMagic(const QString& file)
{
    return FileBytes(file).startsWith("\x1f\x8b");
}

// A missing or unreadable file gives an empty QByteArray rather than an error, so comparisons
// against it simply fail.
QByteArray FileBytes(const QString& file)
{
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

namespace {

// Tar works in 512-byte blocks: each header takes one, and each member's data is padded up to a
// multiple of it.
constexpr qint64 kTarBlock = 512;

// A ustar header of `path` (at most 99 bytes), as tar writes it.
QByteArray UstarHeader(const QString& path, bool directory, qint64 size)
{
    // Fields go into a zeroed block at their fixed ustar offsets, numbers as zero-padded octal.
    // The mode is 0755 for a folder and 0644 otherwise, and owner, group and modification time are
    // all 0.
    QByteArray header(kTarBlock, '\0');
    const auto put = [&header](int at, const QByteArray& field) { header.replace(at, field.size(), field); };
    const auto octal = [](qint64 value, int digits) { return QByteArray::number(value, 8).rightJustified(digits, '0'); };
    put(0, path.toUtf8().left(99));
    put(100, octal(directory ? 0755 : 0644, 7));
    put(108, octal(0, 7));
    put(116, octal(0, 7));
    // Eleven octal digits hold sizes up to 8^11 - 1 = 8,589,934,591 bytes. For example, 1024 is
    // written as "00000002000".
    put(124, octal(size, 11));
    put(136, octal(0, 11));
    // The checksum field is set to eight spaces first, because the ustar checksum is computed as
    // if that field held spaces.
    put(148, QByteArray(8, ' '));
    // '5' marks a directory and '0' a regular file.
    header[156] = directory ? '5' : '0';
    // The ustar magic and version, eight bytes in all with the NUL between them.
    put(257, QByteArray("ustar\0" "00", 8));
    // The sum covers all 512 bytes as unsigned values. It is then stored as six octal digits, a
    // NUL and a space, which fills the eight-byte field.
    int sum = 0;
    for (const char c : header)
        sum += static_cast<unsigned char>(c);
    put(148, octal(sum, 6) + QByteArray("\0 ", 2));
    return header;
}

} // namespace

// The gzip stream is assembled by hand. It has a fixed gzip header, then raw-deflated pieces for
// the leading headers and data, for each whole mebibyte of zeros and for the remaining zeros. An
// empty piece deflated with true closes the stream, and the CRC-32 and length trailer follow. The
// zero member is never held in memory.
void WriteTarWithZeros(const QString& file, const QList<TarMember>& members, const QString& zerosPath,
                       qint64 zerosSize)
{
    QByteArray head;
    for (const TarMember& member : members) {
        const bool directory = member.type == TarMember::Directory;
        // Directories get size 0 and no data. A file's data follows its header, padded with zeros
        // to the next 512-byte boundary.
        head += UstarHeader(member.path, directory, directory ? 0 : member.data.size());
        if (!directory) {
            head += member.data;
            // For example, 700 bytes give 700 % 512 = 188 and 512 - 188 = 324 zeros. An exact
            // multiple gives (512 - 0) % 512 = 0, not a whole extra block.
            head += QByteArray((kTarBlock - member.data.size() % kTarBlock) % kTarBlock, '\0');
        }
    }
    // This header is the last thing in head. Everything after it is produced from zero pieces.
    head += UstarHeader(zerosPath, false, zerosSize);
    // Everything after the last header is zeros: the member, its padding and the two
    // blocks that end the archive.
    const qint64 zeros = zerosSize + (kTarBlock - zerosSize % kTarBlock) % kTarBlock + 2 * kTarBlock;
    // zerosSize = 3,000,000,000 needs no padding, so zeros = 3,000,001,024. That makes 2861 whole
    // 1,048,576-byte pieces and a rest of 25,088 bytes. zerosSize = 1000 gives 1000 + 24 + 1024 =
    // 2048, so no whole piece and a 2048-byte rest.
    constexpr qint64 kPiece = 1 << 20;
    const QByteArray piece(kPiece, '\0');
    // A piece is deflated and checksummed once. Since every piece holds the same bytes, repeating
    // its compressed form and folding in its one CRC stands for any number of pieces.
    const QByteArray pieceDeflated = testing_env::RawDeflate(piece, false);
    const uLong pieceCrc = crc32(0, reinterpret_cast<const Bytef*>(piece.constData()), uInt(kPiece));

    QFile out(file);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly)) << file.toStdString();
    // The fixed ten-byte gzip member header; the deflate data follows it directly.
    out.write(QByteArray("\x1f\x8b\x08\0\0\0\0\0\0\x03", 10));
    out.write(testing_env::RawDeflate(head, false));
    // The CRC-32 runs over the uncompressed bytes in stream order: head, then each piece, then the
    // rest. crc32_combine needs only each piece's own CRC and length.
    uLong crc = crc32(0, reinterpret_cast<const Bytef*>(head.constData()), uInt(head.size()));
    // The loop runs floor(zeros / kPiece) times. The condition done + kPiece <= zeros leaves any
    // partial piece to rest.
    for (qint64 done = 0; done + kPiece <= zeros; done += kPiece) {
        out.write(pieceDeflated);
        crc = crc32_combine(crc, pieceCrc, kPiece);
    }
    // rest may be 0 bytes. In that case an empty piece is written, and crc32_combine with length 0
    // leaves crc unchanged.
    const QByteArray rest(zeros % kPiece, '\0');
    out.write(testing_env::RawDeflate(rest, false));
    crc = crc32_combine(crc, crc32(0, reinterpret_cast<const Bytef*>(rest.constData()), uInt(rest.size())), rest.size());
    out.write(testing_env::RawDeflate(QByteArray(), true));
    // The gzip trailer stores the uncompressed length modulo 2^32, so only the low four bytes of
    // total are kept.
    const quint64 total = quint64(head.size()) + quint64(zeros);
    QByteArray trailer(8, '\0');
    // Both trailer fields are little-endian: byte i holds bits 8i to 8i+7 of its value.
    for (int i = 0; i < 4; ++i) {
        trailer[i] = char((crc >> (8 * i)) & 0xff);
        trailer[4 + i] = char((total >> (8 * i)) & 0xff);
    }
    out.write(trailer);
    // flush pushes Qt's buffer to the file. The file is closed when out goes out of scope.
    ASSERT_TRUE(out.flush());
}

// Each byte is drawn uniformly from 0 to 255 by the global generator, so the data does not
// compress. The tests rely on that to make archives outgrow size limits.
QByteArray RandomBytes(int size)
{
    QByteArray bytes(size, '\0');
    for (char& b : bytes)
        b = char(QRandomGenerator::global()->bounded(256));
    return bytes;
}

// The process is waited on with Qt's default timeouts. If it cannot start or does not finish, the
// result is a null array and *exitCode keeps its earlier value, so callers that start it at -1 see
// a failure. Only standard output is returned.
QByteArray RunProgram(const QString& program, const QStringList& arguments, int* exitCode)
{
    QProcess process;
    // Tools quote non-ASCII names in the C locale; the tests compare them as UTF-8.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    if (!process.waitForStarted() || !process.waitForFinished())
        return QByteArray();
    *exitCode = process.exitCode();
    return process.readAllStandardOutput();
}

// QTemporaryDir replaces the XXXXXX with random characters, so each Folder is distinct. By default
// the folder and its contents are removed when the Folder is destroyed.
Folder::Folder() : dir_(testing_env::TemporaryRoot() + QStringLiteral("/archive-XXXXXX")) {}

// name is joined with '/' unchecked, so a name with slashes reaches deeper, as in
// Path("blocker/out.qelpkg").
QString Folder::Path(const QString& name) const
{
    return dir_.path() + QLatin1Char('/') + name;
}

namespace {

// Shared by every StreamMessages and by the handler, which Qt may call from any thread; the mutex
// guards messages.
QMutex messagesMutex;
QStringList messages;
// The handler that was installed before the collector, restored by the StreamMessages destructor.
QtMessageHandler previousHandler = nullptr;

// Messages of the archive streams' category are kept in the list and go no further. Every other
// message is passed on to the previous handler, if there was one, so ordinary test output stays as
// usual.
void CollectMessage(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    if (context.category && QByteArray(context.category) == "velmora.archive.streams") {
        QMutexLocker lock(&messagesMutex);
        messages.append(text);
        return;
    }
    if (previousHandler)
        previousHandler(type, context, text);
}

} // namespace

StreamMessages::StreamMessages(bool enable)
{
    // Empties the list first, so messages left from an earlier instance are not reported.
    Take();
    // The collector is installed before the filter rules change, so anything logged from then on
    // is caught.
    previousHandler = qInstallMessageHandler(CollectMessage);
    if (enable)
        QLoggingCategory::setFilterRules(QStringLiteral("velmora.archive.streams.debug=true"));
}

StreamMessages::~StreamMessages()
{
    // Replaces all rules set through setFilterRules, not only the one added here, before the old
    // handler comes back.
    QLoggingCategory::setFilterRules(QString());
    qInstallMessageHandler(previousHandler);
}

// Returns and empties the list in one locked step, so a message arriving meanwhile lands in either
// this result or the next one.
QStringList StreamMessages::Take()
{
    QMutexLocker lock(&messagesMutex);
    return std::exchange(messages, {});
}

} // namespace archive_test
