/*
 * Carries out every disk write of a library through a Folder, which holds a descriptor of its
 * folder opened without following a final symbolic link and, when a listed identity is given, only
 * while that folder still has it. Each operation by name acts relative to that descriptor: it
 * first looks at the entry (Look, Expect) and compares its kind and device/inode with what the
 * caller planned from, then unlinks, renames or creates it, and maps errno to an Outcome kind. A
 * Folder that could not open keeps its refusal in opened_, and most operations answer with it.
 * Small files are replaced by writing a synced staged copy, reading the current file again, and
 * renaming only when it still matches. The free Read and ReplaceIfUnchanged open the parent folder
 * of an absolute path for one call.
 */
#include "library/archive/DiskDoor.h"

#include "platform/system/Random.h"

#include <QFile>

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace DiskDoor {
namespace {

// A staging name is drawn again this often when the folder has it already.
constexpr int kNameAttempts = 16;
// How deep RemoveTree goes into what it removes: deeper than any folder another program
// keeps beside a library's images.
constexpr int kMaxTreeDepth = 64;

QByteArray Encoded(const QString& name)
{
    return QFile::encodeName(name);
}

QString Quoted(const QString& path)
{
    return QStringLiteral("\"%1\"").arg(path);
}

// Two entries are the same file or folder only when both the device and the inode match.
Identity IdentityOfStat(const struct stat& info)
{
    return Identity{quint64(info.st_dev), quint64(info.st_ino)};
}

Entry EntryOfStat(const struct stat& info)
{
    Entry entry;
    entry.identity = IdentityOfStat(info);
    // Look passes AT_SYMLINK_NOFOLLOW, so a symbolic link, socket or device counts as Other and
    // never matches an expected File or Dir.
    entry.kind = S_ISREG(info.st_mode) ? Entry::Kind::File : S_ISDIR(info.st_mode) ? Entry::Kind::Dir : Entry::Kind::Other;
    return entry;
}

// Reads everything from `fd`, at most `limit` + 1 bytes; false with errno set on a failure.
bool ReadAll(int fd, qint64 limit, QByteArray& bytes)
{
    bytes.clear();
    char chunk[16384];
    // The loop runs while at most `limit` bytes are held, so it can pass the limit by up to one
    // chunk: with limit 100, a first read of 16384 bytes ends it, and the caller sees more than
    // `limit` and refuses the file.
    while (bytes.size() <= limit) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            break;
        bytes.append(chunk, n);
    }
    return true;
}

// Writes all of `bytes` to `fd`: 0, or the system's error.
int WriteAll(int fd, const QByteArray& bytes)
{
    for (qint64 done = 0; done < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        // A write that takes no bytes is reported as EIO so that the loop cannot spin forever.
        if (n > 0)
            done += n;
        else if (n == 0)
            return EIO;
        else if (errno != EINTR)
            return errno;
    }
    return 0;
}

// Removes everything in the open folder `fd` (which it closes), never following a
// symbolic link; false with errno set at the first entry that cannot go.
bool EmptyTree(int fd, int depth)
{
    // fdopendir owns `fd` from here and closedir releases it; when fdopendir fails, the descriptor
    // is closed by hand and errno restored, because close may change it.
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        const int error = errno;
        ::close(fd);
        errno = error;
        return false;
    }
    bool emptied = true;
    int error = 0;
    while (const dirent* entry = ::readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0)
            continue;
        struct stat info {};
        // Not following links means a link inside the tree is unlinked as a link and never
        // entered; an entry gone between readdir and fstatat is skipped.
        if (::fstatat(fd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0)
            continue; // gone meanwhile
        if (S_ISDIR(info.st_mode)) {
            // Past kMaxTreeDepth no folder is opened and the removal stops with ELOOP; O_NOFOLLOW
            // also refuses a folder swapped for a link after the fstatat.
            const int sub = depth < kMaxTreeDepth
                                ? ::openat(fd, entry->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)
                                : -1;
            // The recursive call closes `sub` itself; the folder's own name is removed only once
            // it is empty.
            if (sub < 0 || !EmptyTree(sub, depth + 1) || ::unlinkat(fd, entry->d_name, AT_REMOVEDIR) != 0) {
                emptied = false;
                error = depth < kMaxTreeDepth ? errno : ELOOP;
                break;
            }
        } else if (::unlinkat(fd, entry->d_name, 0) != 0 && errno != ENOENT) {
            emptied = false;
            error = errno;
            break;
        }
    }
    ::closedir(dir);
    // errno is set after closedir so that closedir cannot overwrite the error being reported.
    errno = error;
    return emptied;
}

} // namespace

Identity IdentityOf(const FileLayer::FileStamp& stamp)
{
    return Identity{stamp.device, stamp.inode};
}

std::optional<Identity> IdentityAt(const QString& path)
{
    const QString absolute = FileLayer::AbsolutePath(path);
    if (FileLayer::IsPackagePath(absolute))
        return std::nullopt;
    struct stat info {};
    // lstat, so a final symbolic link yields the link's own identity.
    if (::lstat(Encoded(absolute).constData(), &info) != 0)
        return std::nullopt;
    return IdentityOfStat(info);
}

bool RenameNoReplace(int fromDir, const char* from, int toDir, const char* to)
{
    if (::renameat2(fromDir, from, toDir, to, RENAME_NOREPLACE) == 0)
        return true;
    // EINVAL or ENOSYS mean the file system lacks RENAME_NOREPLACE; any other error, EEXIST
    // included, is final.
    if (errno != EINVAL && errno != ENOSYS)
        return false;
    // A file system without the flag: a file is linked in, which never replaces; a folder
    // is looked for first, which leaves a moment's window.
    struct stat source {};
    if (::fstatat(fromDir, from, &source, AT_SYMLINK_NOFOLLOW) != 0)
        return false;
    // linkat fails with EEXIST when `to` exists, so a file is never put over anything; once
    // linked, the old name is removed.
    if (!S_ISDIR(source.st_mode) && ::linkat(fromDir, from, toDir, to, 0) == 0) {
        ::unlinkat(fromDir, from, 0);
        return true;
    }
    // For a folder, or when linkat fails for another reason, the target is looked for, and a plain
    // renameat follows after a short gap.
    if (errno == EEXIST)
        return false;
    struct stat existing {};
    if (::fstatat(toDir, to, &existing, AT_SYMLINK_NOFOLLOW) == 0) {
        errno = EEXIST;
        return false;
    }
    return ::renameat(fromDir, from, toDir, to) == 0;
}

// ---------------------------------------------------------------------------------------

Folder::Folder(const QString& path, const std::optional<Identity>& listed) : path_(FileLayer::AbsolutePath(path))
{
    // An empty path or one inside a package is not a folder of the disk.
    if (path.isEmpty() || FileLayer::IsPackagePath(path_)) {
        opened_ = Outcome::Refused(Outcome::Kind::Failed, QStringLiteral("%1 is no folder of the disk").arg(Quoted(path_)));
        return;
    }
    const int fd = ::open(Encoded(path_).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        // A missing folder is Gone; anything else, a final symbolic link among them (refused by
        // O_NOFOLLOW), is Failed.
        opened_ = error == ENOENT ? Outcome::Refused(Outcome::Kind::Gone, QStringLiteral("%1 is not there any more").arg(Quoted(path_)))
                                  : Outcome::Refused(Outcome::Kind::Failed, QStringLiteral("%1: %2").arg(Quoted(path_), qt_error_string(error)));
        return;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        opened_ = Outcome::Refused(Outcome::Kind::Failed, QStringLiteral("%1: %2").arg(Quoted(path_), qt_error_string(errno)));
        ::close(fd);
        return;
    }
    self_ = IdentityOfStat(info);
    // A different device/inode than the listed one means the folder was replaced; the descriptor
    // is closed, so the Folder stays unopened.
    if (listed && *listed != self_) {
        opened_ = Outcome::Refused(Outcome::Kind::Changed,
                                   QStringLiteral("%1 is not the folder that was listed: another program put another in "
                                                  "its place")
                                       .arg(Quoted(path_)));
        ::close(fd);
        return;
    }
    fd_ = fd;
}

Folder::~Folder()
{
    if (fd_ >= 0)
        ::close(fd_);
}

QString Folder::PathOf(const QString& name) const
{
    return path_ + QLatin1Char('/') + name;
}

Outcome Folder::SystemFailure(const QString& name, int error) const
{
    return Outcome::Refused(Outcome::Kind::Failed, QStringLiteral("%1: %2").arg(Quoted(PathOf(name)), qt_error_string(error)));
}

Outcome Folder::ChangedText(const QString& name) const
{
    return Outcome::Refused(Outcome::Kind::Changed,
                            QStringLiteral("%1 is not the one that was listed: another program put another in its place")
                                .arg(Quoted(PathOf(name))));
}

std::optional<Entry> Folder::Look(const QString& name) const
{
    struct stat info {};
    // Any fstatat failure, not only a missing name, reads as nothing there.
    if (fd_ < 0 || ::fstatat(fd_, Encoded(name).constData(), &info, AT_SYMLINK_NOFOLLOW) != 0)
        return std::nullopt;
    return EntryOfStat(info);
}

Outcome Folder::Expect(const QString& name, const std::optional<Identity>& listed, Entry::Kind kind) const
{
    if (fd_ < 0)
        return opened_;
    const std::optional<Entry> now = Look(name);
    if (!now)
        return Outcome::Refused(Outcome::Kind::Gone, QStringLiteral("%1 was already gone").arg(Quoted(PathOf(name))));
    // With no `listed`, any identity passes and only the kind is checked.
    if (now->kind != kind || (listed && now->identity != *listed))
        return ChangedText(name);
    return Outcome::Done();
}

Outcome Folder::RemoveFile(const QString& name, const std::optional<Identity>& listed) const
{
    if (const Outcome there = Expect(name, listed, Entry::Kind::File); !there)
        return there;
    if (::unlinkat(fd_, Encoded(name).constData(), 0) == 0)
        return Outcome::Done();
    // ENOENT here means the file went between Expect and the unlink, so it is reported as Gone.
    if (errno == ENOENT)
        return Outcome::Refused(Outcome::Kind::Gone, QStringLiteral("%1 was already gone").arg(Quoted(PathOf(name))));
    return SystemFailure(name, errno);
}

Outcome Folder::RemoveDir(const QString& name, const std::optional<Identity>& listed) const
{
    if (const Outcome there = Expect(name, listed, Entry::Kind::Dir); !there)
        return there;
    // A folder that is not empty fails here with the system's reason, as Failed.
    if (::unlinkat(fd_, Encoded(name).constData(), AT_REMOVEDIR) == 0)
        return Outcome::Done();
    return SystemFailure(name, errno);
}

Outcome Folder::RemoveTree(const QString& name) const
{
    if (fd_ < 0)
        return opened_;
    const QByteArray encoded = Encoded(name);
    const std::optional<Entry> now = Look(name);
    if (!now)
        return Outcome::Refused(Outcome::Kind::Gone, QStringLiteral("%1 was already gone").arg(Quoted(PathOf(name))));
    if (now->kind != Entry::Kind::Dir) {
        // Anything that is not a folder, a symbolic link included, is unlinked by its own name, so
        // a link's target is never touched.
        if (::unlinkat(fd_, encoded.constData(), 0) == 0 || errno == ENOENT)
            return Outcome::Done();
        return SystemFailure(name, errno);
    }
    const int sub = ::openat(fd_, encoded.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    // errno at this point comes from whichever of the open, the emptying or the final unlink
    // failed.
    if (sub < 0 || !EmptyTree(sub, 1) || ::unlinkat(fd_, encoded.constData(), AT_REMOVEDIR) != 0)
        return SystemFailure(name, errno);
    return Outcome::Done();
}

Outcome Folder::Move(const QString& from, const std::optional<Identity>& listed, bool file, const Folder& target,
                     const QString& to) const
{
    if (target.fd_ < 0)
        return target.opened_;
    if (fd_ < 0)
        return opened_;
    const std::optional<Entry> now = Look(from);
    if (!now)
        return Outcome::Refused(Outcome::Kind::Gone, QStringLiteral("%1 is not there any more").arg(Quoted(PathOf(from))));
    // `file` chooses the kind expected; a link or other entry is Changed for either choice.
    if ((listed && now->identity != *listed) || (file && now->kind != Entry::Kind::File) ||
        (!file && now->kind != Entry::Kind::Dir))
        return ChangedText(from);
    if (RenameNoReplace(fd_, Encoded(from).constData(), target.fd_, Encoded(to).constData()))
        return Outcome::Done();
    // ENOTEMPTY arrives when a rename meets a non-empty folder at `to`; like EEXIST it means
    // something already stands there.
    if (errno == EEXIST || errno == ENOTEMPTY)
        return Outcome::Refused(Outcome::Kind::Exists, QStringLiteral("%1 exists already").arg(Quoted(target.PathOf(to))));
    if (errno == ENOENT)
        return Outcome::Refused(Outcome::Kind::Gone, QStringLiteral("%1 is not there any more").arg(Quoted(PathOf(from))));
    return SystemFailure(from, errno);
}

Outcome Folder::MakeDir(const QString& name, Identity* made) const
{
    if (fd_ < 0)
        return opened_;
    const QByteArray encoded = Encoded(name);
    // The mode 0777 is reduced by the process umask.
    if (::mkdirat(fd_, encoded.constData(), 0777) != 0) {
        if (errno == EEXIST)
            return Outcome::Refused(Outcome::Kind::Exists, QStringLiteral("%1 exists already").arg(Quoted(PathOf(name))));
        return SystemFailure(name, errno);
    }
    if (made) {
        // The identity comes from a fresh look; when that look fails, `made` is left as it was.
        if (const std::optional<Entry> entry = Look(name))
            *made = entry->identity;
    }
    return Outcome::Done();
}

QString Folder::StagingName() const
{
    QString name;
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        // A leading dot and a random value printed as eight zero-padded hex digits; after
        // kNameAttempts taken names the last one is still returned, and the exclusive create in
        // WriteNewFile then fails with EEXIST.
        name = QStringLiteral(".velmora-new-%1").arg(GenerateRandom(), 8, 16, QLatin1Char('0'));
        if (!Look(name))
            break;
    }
    return name;
}

Outcome Folder::WriteNew(const QString& name, const QByteArray& bytes, bool sync, Identity* made) const
{
    if (fd_ < 0)
        return opened_;
    const int error = WriteNewFile(name, bytes, sync, made);
    if (error == 0)
        return Outcome::Done();
    if (error == EEXIST)
        return Outcome::Refused(Outcome::Kind::Exists, QStringLiteral("%1 exists already").arg(Quoted(PathOf(name))));
    return SystemFailure(name, error);
}

int Folder::WriteNewFile(const QString& name, const QByteArray& bytes, bool sync, Identity* made) const
{
    const QByteArray encoded = Encoded(name);
    // O_CREAT with O_EXCL fails with EEXIST when anything, a symbolic link included, already has
    // the name.
    const int fd = ::openat(fd_, encoded.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0)
        return errno;
    int error = WriteAll(fd, bytes);
    if (error == 0 && sync && ::fdatasync(fd) != 0)
        error = errno;
    struct stat info {};
    // fstat of the open descriptor gives the identity of the file just written, not of whatever
    // has the name afterwards.
    if (error == 0 && made && ::fstat(fd, &info) == 0)
        *made = IdentityOfStat(info);
    // A failing close also counts as a failed write.
    if (::close(fd) != 0 && error == 0)
        error = errno;
    // On any error the partial file is removed, so no file is left that was not written whole.
    if (error != 0)
        ::unlinkat(fd_, encoded.constData(), 0);
    return error;
}

Outcome Folder::PlaceStaged(const QString& staged, const QString& name) const
{
    // The staged file must be a regular file and goes into this same folder, never over an
    // existing `name`.
    return Move(staged, std::nullopt, true, *this, name);
}

// ---------------------------------------------------------------------------------------

Found Folder::Read(const QString& name, qint64 limit) const
{
    Found found;
    if (fd_ < 0) {
        found.failure = opened_.Message();
        return found;
    }
    const QString path = PathOf(name);
    // O_NONBLOCK keeps the open of a FIFO from blocking; the S_ISREG check then refuses it.
    const int fd = ::openat(fd_, Encoded(name).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        // A missing file is no failure: the result holds no bytes, the Version of an absent file.
        if (errno != ENOENT)
            found.failure = QStringLiteral("%1: %2").arg(Quoted(path), qt_error_string(errno));
        return found;
    }
    struct stat info {};
    QByteArray bytes;
    // Checks run in order: a failed stat or read, then not a regular file, then over `limit`.
    if (::fstat(fd, &info) != 0 || !ReadAll(fd, limit, bytes))
        found.failure = QStringLiteral("%1: %2").arg(Quoted(path), qt_error_string(errno));
    else if (!S_ISREG(info.st_mode))
        found.failure = QStringLiteral("%1 is not a regular file").arg(Quoted(path));
    else if (bytes.size() > limit)
        found.failure = QStringLiteral("%1 is larger than %2 bytes").arg(Quoted(path)).arg(limit);
    ::close(fd);
    if (found.failure.isEmpty())
        found.version.bytes = std::move(bytes);
    return found;
}

Outcome Folder::ReplaceIfUnchanged(const QString& name, const std::optional<QByteArray>& bytes, const Version& expected,
                                   qint64 limit, Found* found) const
{
    if (fd_ < 0)
        return opened_;
    const auto cantWrite = [&](int error) {
        return Outcome::Refused(Outcome::Kind::Failed,
                                QStringLiteral("%1 could not be written: %2").arg(Quoted(PathOf(name)), qt_error_string(error)));
    };
    QString staged;
    // The staged copy is written and synced before the comparison, so only the compare and the
    // rename lie between the check and the replacement.
    if (bytes) {
        staged = StagingName();
        if (const int error = WriteNewFile(staged, *bytes, true, nullptr); error != 0)
            return cantWrite(error);
    }
    const auto dropStaged = [&] {
        if (!staged.isEmpty())
            ::unlinkat(fd_, Encoded(staged).constData(), 0);
    };
    const auto changed = [&](const Found& now) {
        dropStaged();
        if (found)
            *found = now;
        return Outcome::Refused(Outcome::Kind::Changed,
                                QStringLiteral("%1 was changed by another program").arg(Quoted(PathOf(name))));
    };
    // Looked at just before it is replaced: what another program wrote since the caller
    // read it is never written over.
    const Found now = Read(name, limit);
    // A read failure also counts as changed. Example: the caller expected bytes "A" but the file
    // now holds "B", so the staged copy is removed, `found` gets "B", and nothing is written.
    if (!now.failure.isEmpty() || now.version != expected)
        return changed(now);
    const QByteArray target = Encoded(name);
    if (!bytes) {
        // Removing a file that was expected absent and is still absent needs nothing; a file gone
        // meanwhile counts as removed.
        if (!expected.bytes || ::unlinkat(fd_, target.constData(), 0) == 0 || errno == ENOENT)
            return Outcome::Done();
        return SystemFailure(name, errno);
    }
    const QByteArray source = Encoded(staged);
    // A file expected present is replaced by renameat; one expected absent goes in only where
    // nothing stands, and an EEXIST then reports what was made meanwhile as Changed.
    if (expected.bytes ? ::renameat(fd_, source.constData(), fd_, target.constData()) == 0
                       : RenameNoReplace(fd_, source.constData(), fd_, target.constData()))
        return Outcome::Done();
    const int error = errno;
    if (error == EEXIST)
        return changed(Read(name, limit));
    dropStaged();
    return cantWrite(error);
}

namespace {

QString FolderOf(const QString& path)
{
    // "/a/b" gives "/a"; "/a" (slash at 0) and a path with no slash give "/".
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash <= 0 ? QStringLiteral("/") : path.left(slash);
}

} // namespace

Found Read(const QString& path, qint64 limit)
{
    const QString absolute = FileLayer::AbsolutePath(path);
    // The parent folder is opened for this one call and closed on return.
    return Folder(FolderOf(absolute)).Read(FileLayer::FileName(absolute), limit);
}

Outcome ReplaceIfUnchanged(const QString& path, const std::optional<QByteArray>& bytes, const Version& expected,
                           qint64 limit, Found* found)
{
    const QString absolute = FileLayer::AbsolutePath(path);
    return Folder(FolderOf(absolute)).ReplaceIfUnchanged(FileLayer::FileName(absolute), bytes, expected, limit, found);
}

} // namespace DiskDoor
