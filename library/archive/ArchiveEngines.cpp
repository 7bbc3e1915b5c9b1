/*
 * Gives paths inside package archives file-engine access, so they can be listed, read and written
 * like folders and files. ArchiveReader answers from the cached archive index (ArchiveIndexCache)
 * and reads one member through a ReadingArchivedStream created on open; EncryptedArchiveReader
 * decrypts records out of those raw reads. ArchiveWriter joins a WritingArchivedStream shared
 * under the archive file's key, and each open closes its previous entry. Releasing that stream
 * returns its result, which the destructor logs on failure. EncryptedArchiveWriter turns each
 * write into one encrypted record, and ListArchiveMembers gives both sides the same listing rules.
 */
#include "library/archive/ArchiveEngines.h"

#include "library/archive/EncryptedRecord.h"
#include "library/archive/StockContentKey.h"

#include <QFileInfo>
#include <QSet>

#include <algorithm>
#include <cstring>

using ArchiveLibInterface::ArchiveIndexCache;
using ArchiveLibInterface::ArchiveMember;
using ArchiveLibInterface::ReadingArchivedStream;
using ArchiveLibInterface::WritingArchivedStream;

// Lists the direct children of `parent` among `members`, keeping folders and/or regular files as
// `filters` asks; e.g. parent "a", members "a/c" (directory) and "a/b.png" (file), filter Dirs
// gives ["c"].
QStringList ListArchiveMembers(const QList<std::pair<QString, ArchiveMember::Type>>& members, const QString& parent,
                               QDir::Filters filters, const QStringList& nameFilters)
{
    // With no filter, both folders and files are listed.
    if (filters == QDir::NoFilter)
        filters = QDir::AllEntries;
    // AllDirs lists folders even when they match no name filter (see the check at the matcher
    // below).
    const bool allDirs = filters.testFlag(QDir::AllDirs);
    const bool wantDirs = allDirs || filters.testFlag(QDir::Dirs);
    const bool wantFiles = filters.testFlag(QDir::Files);
    const ArchivePaths::WildcardMatcher matcher(nameFilters);

    // The folder of exactly this name when the archive has one ("Intro" beside "intro");
    // only a folder named in no exact case is listed without regard to case.
    const bool exact = std::any_of(members.begin(), members.end(),
                                   [&](const auto& member) { return ArchivePaths::IsAtOrBelow(member.first, parent); });
    const Qt::CaseSensitivity cs = exact ? Qt::CaseSensitive : Qt::CaseInsensitive;

    QStringList names;
    QSet<QString> seen;
    // Members that are neither Directory nor Regular are never listed.
    for (const auto& [path, type] : members) {
        const bool isDirectory = type == ArchiveMember::Type::Directory;
        const bool isFile = type == ArchiveMember::Type::Regular;
        if (!(wantDirs && isDirectory) && !(wantFiles && isFile))
            continue;
        const QString name = ArchivePaths::DirectChildName(path, parent, cs);
        // A member for which DirectChildName gives no name is skipped, as is any folder named CVS.
        if (name.isEmpty() || (isDirectory && name == u"CVS"))
            continue;
        // The patterns are matched against the member's whole path, not only the child name.
        if (!(allDirs && isDirectory) && !matcher.Matches(path))
            continue;
        // An archive may hold a name twice (tar appends); a folder lists it once.
        if (!seen.contains(name)) {
            seen.insert(name);
            names.append(name);
        }
    }
    return names;
}

// ---------------------------------------------------------------------------------------

ArchiveEngine::ArchiveEngine(const ArchivePaths::PackagePath& path) : path_(path) {}

ArchiveEngine::~ArchiveEngine() = default;

bool ArchiveEngine::mkdir(const QString&, bool) const
{
    return false;
}

// The archive root, named by the archive path alone, gets a trailing '/' so it reads as a folder.
// BaseName keeps the last part up to its first dot: "pack/img.tar.png" gives "img". PathName
// answers only for names ending in '/'.
QString ArchiveEngine::fileName(FileName kind) const
{
    // The archive itself is named as a folder.
    const QString name = IsArchiveRoot() && path_.name.size() == path_.archivePath.size()
                             ? path_.name + QLatin1Char('/')
                             : path_.name;
    switch (kind) {
    case DefaultName:
    case AbsoluteName:
        return name;
    case BaseName: {
        const QStringList parts = ArchivePaths::PathParts(name);
        return parts.isEmpty() ? QString() : parts.last().section(u'.', 0, 0);
    }
    case PathName:
        return name.endsWith(u'/') ? name : QString();
    }
    return QString();
}

bool ArchiveEngine::ArchiveExists() const
{
    return QFileInfo(path_.archiveFile).isFile();
}

// ---------------------------------------------------------------------------------------

ArchiveReader::ArchiveReader(const ArchivePaths::PackagePath& path) : ArchiveEngine(path) {}

ArchiveReader::~ArchiveReader() = default;

// The stream is made on the first open only; a member the stream cannot find makes open fail.
// Opening again while open keeps the current stream and its position.
bool ArchiveReader::open(QIODevice::OpenMode)
{
    if (!stream_) {
        stream_ = std::make_unique<ReadingArchivedStream>(path_.archiveFile, path_.innerPath);
        if (!stream_->Found())
            stream_.reset();
    }
    return stream_ != nullptr;
}

bool ArchiveReader::close()
{
    // After close, read returns -1 until the next open.
    stream_.reset();
    return false;
}

// Size comes from the index, not the stream; 0 when the index or the member is missing.
qint64 ArchiveReader::size() const
{
    const auto index = ArchiveIndexCache::Get(path_.archiveFile);
    const ArchiveMember* member = index ? index->Find(path_.innerPath) : nullptr;
    return member ? member->size : 0;
}

QStringList ArchiveReader::entryList(QDir::Filters filters, const QStringList& nameFilters) const
{
    const auto index = ArchiveIndexCache::Get(path_.archiveFile);
    if (!index)
        return {};
    QList<std::pair<QString, ArchiveMember::Type>> members;
    for (const ArchiveMember* member : index->MembersIn(path_.innerPath))
        members.append({member->path, member->type});
    return ListArchiveMembers(members, path_.innerPath, filters, nameFilters);
}

qint64 ArchiveReader::read(char* data, qint64 maximum)
{
    return stream_ ? stream_->Read(data, maximum) : -1;
}

// Calls ArchiveReader::read by name, so a subclass still gets the stored bytes rather than its own
// decoded ones. It stops short only when a read gives 0: asking 16 and getting 10 then 0 returns
// 10. Any error returns -1 and drops the bytes already read.
qint64 ArchiveReader::ReadStored(char* data, qint64 length)
{
    qint64 done = 0;
    while (done < length) {
        const qint64 got = ArchiveReader::read(data + done, length - done);
        if (got < 0)
            return -1;
        if (got == 0)
            break;
        done += got;
    }
    return done;
}

// A path exists as a member of its own or as a folder implied by members below it.
bool ArchiveReader::Exists() const
{
    if (!ArchiveExists())
        return false;
    if (IsArchiveRoot())
        return true;
    const auto index = ArchiveIndexCache::Get(path_.archiveFile);
    return index && (index->Find(path_.innerPath) || index->HasMembersBelow(path_.innerPath));
}

// A member's own type decides; a path with no member is a folder when members lie below it.
bool ArchiveReader::IsDirectory() const
{
    if (IsArchiveRoot())
        return ArchiveExists();
    const auto index = ArchiveIndexCache::Get(path_.archiveFile);
    if (!index)
        return false;
    if (const ArchiveMember* member = index->Find(path_.innerPath))
        return member->type == ArchiveMember::Type::Directory;
    return index->HasMembersBelow(path_.innerPath);
}

// Listing is offered only when the index reports itself complete.
bool ArchiveReader::IsListable() const
{
    if (!IsDirectory())
        return false;
    const auto index = ArchiveIndexCache::Get(path_.archiveFile);
    return index && index->IsComplete();
}

// ---------------------------------------------------------------------------------------

EncryptedArchiveReader::EncryptedArchiveReader(const ArchivePaths::PackagePath& path)
    : ArchiveReader(path), record_(EncryptedRecord::kMaxPlainLength, '\0'),
      scratch_(EncryptedRecord::kMaxPlainLength, '\0')
{
    // Same sizes and key as EncryptedArchiveWriter, so the records it writes decrypt here.
    cipher_.SetSizes(128, 128);
    cipher_.SetDecryptKey(StockContentKey.data());
}

bool EncryptedArchiveReader::open(QIODevice::OpenMode mode)
{
    // Decryption state is reset only when not already open, so reopening an open member keeps its
    // buffered bytes.
    if (!IsOpen()) {
        waiting_ = 0;
        offset_ = 0;
        ended_.reset();
    }
    return ArchiveReader::open(mode);
}

bool EncryptedArchiveReader::close()
{
    // Decrypted bytes belong to the member that was open; a reopen starts afresh.
    waiting_ = 0;
    offset_ = 0;
    ended_.reset();
    return ArchiveReader::close();
}

// Reads one record: a length field, then the padded ciphertext into `scratch_`, decrypted into
// `record_`. An end before any length byte gives 0; a short field, a short body or a failed
// decrypt gives -1. A length over `capacity` or kMaxPlainLength is refused, so the copy fits both
// `buffer` and `record_`. A padded length of 0 returns 0.
qint64 EncryptedArchiveReader::ReadRecord(char* buffer, qint64 capacity)
{
    using namespace EncryptedRecord;
    if (!IsOpen())
        return 0;
    char field[kLengthFieldSize];
    const qint64 got = ReadStored(field, kLengthFieldSize);
    if (got == 0)
        return 0;
    if (got != kLengthFieldSize)
        return -1;
    const qint64 length = ParseLengthField(field);
    if (length < 0 || length > capacity || length > kMaxPlainLength)
        return -1;
    const qint64 padded = PaddedLength(length);
    if (padded == 0)
        return 0;
    if (ReadStored(scratch_.data(), padded) != padded)
        return -1;
    // The pad bytes land in `record_` behind the plain bytes; they are not checked.
    auto* in = reinterpret_cast<const unsigned char*>(scratch_.constData());
    auto* out = reinterpret_cast<unsigned char*>(record_.data());
    // Decrypts whole blocks only: padded / kBlockSize of them, in CBC mode.
    if (!cipher_.Decrypt(in, out, int(padded / kBlockSize), AesCipher::CBC))
        return -1;
    // read passes `record_` itself as the buffer, so no copy is needed then.
    if (buffer != record_.data())
        std::memcpy(buffer, record_.constData(), size_t(length));
    return length;
}

// Hands out the current record's bytes and reads the next record only when they are used up. A
// record of 100 bytes read 64 at a time gives 64, then 36, then starts a new record. A 0 or -1
// from ReadRecord is kept in `ended_` and returned by every later read until close or reopen.
qint64 EncryptedArchiveReader::read(char* data, qint64 maximum)
{
    if (maximum < 0)
        return -1;
    if (ended_)
        return *ended_;
    if (waiting_ == 0) {
        const qint64 length = ReadRecord(record_.data(), EncryptedRecord::kMaxPlainLength);
        if (length <= 0) {
            ended_ = length;
            return length;
        }
        waiting_ = length;
        offset_ = 0;
    }
    // A read never spans two records, so it can return fewer than `maximum` before the end.
    const qint64 n = qMin(waiting_, maximum);
    std::memcpy(data, record_.constData() + offset_, size_t(n));
    offset_ += n;
    waiting_ -= n;
    return n;
}

// ---------------------------------------------------------------------------------------

ArchiveWriter::ArchiveWriter(const ArchivePaths::PackagePath& path, const QString& archiveFile)
    : ArchiveEngine(path), streamKey_(archiveFile)
{
}

// A writer that still holds the stream releases it here and logs the result when it is not Ok.
ArchiveWriter::~ArchiveWriter()
{
    if (auto result = ReleaseStream(); result && !result->Ok())
        qWarning("%s", qPrintable(result->Message()));
}

// Falls back to the stream registered under `streamKey_`, so queries work before this writer has
// joined it.
std::shared_ptr<WritingArchivedStream> ArchiveWriter::Stream() const
{
    return stream_ ? stream_ : WritingArchivedStream::Find(streamKey_);
}

void ArchiveWriter::CloseMember()
{
    if (entry_ && stream_)
        stream_->CloseEntry(*entry_);
    entry_.reset();
    position_ = 0;
}

// Closes any open entry first. Answers nullopt when this writer never joined a stream.
std::optional<ArchiveResult> ArchiveWriter::ReleaseStream()
{
    CloseMember();
    if (!stream_)
        return std::nullopt;
    stream_.reset();
    return WritingArchivedStream::Release(streamKey_);
}

// Marks the shared stream found under the key as failed, not only this writer's entry.
void ArchiveWriter::FailArchive(const QString& reason)
{
    if (const auto stream = Stream())
        stream->Fail(reason);
}

// The archive root and read-only modes are refused. The stream is joined once, and any entry
// already open is closed before a new one opens. In Append mode, writing starts at the entry's
// current size.
bool ArchiveWriter::open(QIODevice::OpenMode mode)
{
    if (IsArchiveRoot() || !(mode & QIODevice::WriteOnly))
        return false;
    if (!stream_)
        stream_ = WritingArchivedStream::Join(streamKey_);
    if (!stream_)
        return false;
    CloseMember();
    entry_ = stream_->OpenEntry(mode, path_.innerPath);
    position_ = entry_ && (mode & QIODevice::Append) ? entry_->Size() : 0;
    return entry_ != nullptr;
}

bool ArchiveWriter::close()
{
    CloseMember();
    return true;
}

qint64 ArchiveWriter::size() const
{
    const auto stream = Stream();
    return stream ? stream->FileSize(path_.innerPath) : 0;
}

// Only a package path into this same archive that names an inner folder is added; the root or
// another archive fails.
bool ArchiveWriter::mkdir(const QString& dirName, bool) const
{
    const auto target = ArchivePaths::SplitPackagePath(dirName);
    const auto stream = Stream();
    if (!stream || !target || target->archivePath != path_.archivePath || target->innerPath.isEmpty())
        return false;
    return stream->AddDirectory(target->innerPath);
}

QStringList ArchiveWriter::entryList(QDir::Filters filters, const QStringList& nameFilters) const
{
    const auto stream = Stream();
    if (!stream)
        return {};
    // A folder named in no exact case is listed without regard to case, from every member.
    QList<std::pair<QString, ArchiveMember::Type>> members = stream->MembersAtOrBelow(path_.innerPath);
    // When nothing lies at or below the path, every member is offered, and ListArchiveMembers then
    // matches the folder without regard to case.
    if (members.isEmpty())
        members = stream->Members();
    return ListArchiveMembers(members, path_.innerPath, filters, nameFilters);
}

qint64 ArchiveWriter::write(const char* data, qint64 length)
{
    return WriteStored(data, length);
}

// Gives -1 without an open entry; the position moves on only by the bytes actually written.
qint64 ArchiveWriter::WriteStored(const char* data, qint64 length)
{
    if (!stream_ || !entry_)
        return -1;
    const qint64 written = stream_->Write(*entry_, position_, data, length);
    if (written > 0)
        position_ += written;
    return written;
}

bool ArchiveWriter::Exists() const
{
    if (IsArchiveRoot())
        return true;
    bool directory = false;
    const auto stream = Stream();
    return stream && stream->Contains(path_.innerPath, &directory);
}

bool ArchiveWriter::IsDirectory() const
{
    if (IsArchiveRoot())
        return true;
    bool directory = false;
    const auto stream = Stream();
    return stream && stream->Contains(path_.innerPath, &directory) && directory;
}

// ---------------------------------------------------------------------------------------

EncryptedArchiveWriter::EncryptedArchiveWriter(const ArchivePaths::PackagePath& path, const QString& archiveFile)
    : ArchiveWriter(path, archiveFile)
{
    cipher_.SetSizes(128, 128);
    cipher_.SetEncryptKey(StockContentKey.data());
}

// Each call encrypts at most kMaxPlainLength bytes as one record and returns how many it took, so
// a QIODevice caller loops for the rest. A failed encode or short write reports 0 bytes taken.
qint64 EncryptedArchiveWriter::write(const char* data, qint64 length)
{
    if (length < 0)
        return -1;
    // An empty record would end the member for its reader.
    if (length == 0)
        return 0;
    const qint64 n = qMin(length, EncryptedRecord::kMaxPlainLength);
    const QByteArray record = EncryptedRecord::Encode(cipher_, data, n);
    if (record.isEmpty() || WriteStored(record.constData(), record.size()) != record.size())
        return 0;
    return n;
}
