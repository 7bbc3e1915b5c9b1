#include "library/archive/ArchiveWalk.h"

#include "library/archive/ArchivePaths.h"

#include <QFileInfo>

#include <archive.h>
#include <archive_entry.h>

namespace ArchiveLibInterface {
namespace {

ArchiveMember::Type TypeOf(archive_entry* entry)
{
    switch (archive_entry_filetype(entry)) {
    case AE_IFDIR: return ArchiveMember::Type::Directory;
    case AE_IFREG: return ArchiveMember::Type::Regular;
    default: return ArchiveMember::Type::Other;
    }
}

// What a member that is neither a folder, a file nor a hard link is.
QString OtherKind(archive_entry* entry)
{
    switch (archive_entry_filetype(entry)) {
    case AE_IFLNK: return QStringLiteral("a symbolic link");
    case AE_IFIFO: return QStringLiteral("a FIFO");
    case AE_IFCHR:
    case AE_IFBLK: return QStringLiteral("a device");
    case AE_IFSOCK: return QStringLiteral("a socket");
    default: return QStringLiteral("a member of no kind a package holds");
    }
}

// Whether a member named `rawPath` would be placed outside its package: it climbs out
// (`valid` false), or it is absolute in any form but the top folders a package's
// directory members take ("/f").
bool Escapes(const QString& rawPath, bool valid, ArchiveMember::Type type, const QString& normalised)
{
    if (!valid)
        return true;
    if (!rawPath.startsWith(u'/'))
        return false;
    return type != ArchiveMember::Type::Directory || normalised.contains(u'/');
}

// Within a member this large, a walk that reports its progress reads the (compressed)
// data block by block, so that it can be stopped inside it rather than after it.
constexpr qint64 kReportedSkipSize = 1 << 20;

} // namespace

ArchiveWalk::ArchiveWalk(const QString& archiveFile, const WalkProgress& progress)
    : handle_(OpenArchiveForReading(archiveFile)), progress_(progress)
{
    if (!handle_)
        return;
    fileSize_ = QFileInfo(archiveFile).size();
    // Only a compressed archive is read through to pass a member; a plain one seeks past it.
    compressed_ = archive_filter_count(handle_.get()) > 1;
}

bool ArchiveWalk::Report()
{
    return !progress_ || progress_(qint64(archive_filter_bytes(handle_.get(), -1)), fileSize_);
}

bool ArchiveWalk::SkipReporting()
{
    const void* block = nullptr;
    size_t size = 0;
    la_int64_t offset = 0;
    // A damaged member ends quietly: the next header says so.
    while (archive_read_data_block(handle_.get(), &block, &size, &offset) == ARCHIVE_OK) {
        if (!Report())
            return false;
    }
    return true;
}

ArchiveWalk::Step ArchiveWalk::Next(Header* header)
{
    if (!handle_)
        return Step::Damaged;
    if (skipReported_) {
        skipReported_ = false;
        if (!SkipReporting())
            return Step::Stopped;
    }
    if (!Report())
        return Step::Stopped;
    archive_entry* entry = nullptr;
    const int result = archive_read_next_header(handle_.get(), &entry);
    if (result == ARCHIVE_EOF)
        return Step::End;
    // A warning (a name libarchive could not convert, an odd header field) still leaves a
    // usable header; anything worse ends the walk.
    if (result != ARCHIVE_OK && result != ARCHIVE_WARN)
        return Step::Damaged;
    bool valid = true;
    *header = Header();
    header->rawPath = EntryPath(entry);
    ArchiveMember& member = header->member;
    member.path = ArchivePaths::NormalizeMemberPath(header->rawPath, &valid);
    member.type = TypeOf(entry);
    member.size = archive_entry_size_is_set(entry) ? archive_entry_size(entry) : 0;
    header->escapes = Escapes(header->rawPath, valid, member.type, member.path);
    if (member.type == ArchiveMember::Type::Other) {
        header->rawLinkTarget = EntryHardLink(entry);
        if (header->rawLinkTarget.isEmpty()) {
            header->otherKind = OtherKind(entry);
        } else {
            bool linkValid = true;
            header->linkTarget = ArchivePaths::NormalizeMemberPath(header->rawLinkTarget, &linkValid);
            if (!linkValid)
                header->linkTarget.clear();
        }
    }
    header->placeless = !valid || member.path.isEmpty() || member.size < 0;
    size_ = qMax<qint64>(0, member.size);
    skipReported_ = progress_ && compressed_ && member.size > kReportedSkipSize;
    return Step::Member;
}

bool ArchiveWalk::ReadData(QByteArray* data)
{
    skipReported_ = false;
    data->resize(size_); // keeps the capacity, so one buffer serves the whole walk
    for (qint64 done = 0; done < size_;) {
        const la_ssize_t got = archive_read_data(handle_.get(), data->data() + done, size_t(size_ - done));
        if (got <= 0)
            return false;
        done += got;
    }
    return true;
}

} // namespace ArchiveLibInterface
