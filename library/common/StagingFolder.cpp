#include "library/common/StagingFolder.h"

#include "library/archive/DiskDoor.h"
#include "platform/system/Random.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr QLatin1StringView kPrefix(".velmora-staging-");
// A name is drawn again this often when another folder has it already.
constexpr int kNameAttempts = 16;

QByteArray Encoded(const QString& path)
{
    return QFile::encodeName(path);
}

// The folder at `path`, opened and locked for this process; -1 when it is not there, is no
// folder or another holds its lock.
int OpenLocked(const QString& path)
{
    const int fd = ::open(Encoded(path).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return -1;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Whether `fd` is still the folder at `path`: a clearer may have removed the folder between
// its making and its locking.
bool IsStill(int fd, const QString& path)
{
    struct stat opened {};
    struct stat named {};
    return ::fstat(fd, &opened) == 0 && opened.st_nlink > 0 && ::lstat(Encoded(path).constData(), &named) == 0 &&
           opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
}

// rename(2) of `from` to `to` that never replaces what is at `to` (rename(2) alone would
// replace an empty folder); false with errno set when it cannot.
bool RenameNoReplace(const QString& from, const QString& to)
{
    return DiskDoor::RenameNoReplace(AT_FDCWD, Encoded(from).constData(), AT_FDCWD, Encoded(to).constData());
}

// Writes the entries of the folder at `path` through to the disk; errno set when it cannot.
bool SyncFolder(const QString& path)
{
    const int fd = ::open(Encoded(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool synced = ::fsync(fd) == 0;
    const int error = errno;
    ::close(fd);
    errno = error;
    return synced;
}

void RemoveTree(const QString& path)
{
    if (!QDir(path).removeRecursively())
        qWarning("The staging folder \"%s\" could not be removed whole", qPrintable(path));
}

} // namespace

std::unique_ptr<StagingFolder> StagingFolder::Make(const QString& parentDir, QString* error)
{
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        const QString path = QDir(parentDir).filePath(kPrefix + QString::number(GenerateRandom(), 16));
        // Made as any folder of the library is (the process's umask applies), since it is to
        // become one.
        if (::mkdir(Encoded(path).constData(), 0777) != 0) {
            if (errno == EEXIST)
                continue;
            *error = qt_error_string(errno);
            return nullptr;
        }
        const int lock = OpenLocked(path);
        if (lock >= 0 && IsStill(lock, path))
            return std::unique_ptr<StagingFolder>(new StagingFolder(path, lock));
        if (lock >= 0)
            ::close(lock);
    }
    *error = QStringLiteral("no staging folder could be made in \"%1\"").arg(parentDir);
    return nullptr;
}

StagingFolder::StagingFolder(const QString& path, int lock) : path_(path), lock_(lock) {}

StagingFolder::~StagingFolder()
{
    // Removed while still locked, so that no clearer meets it half gone.
    if (!moved_)
        RemoveTree(path_);
    ::close(lock_);
}

bool StagingFolder::Sync(QString* error)
{
    // One call for all the files and folders of the staging folder (and whatever else of
    // the same file system waits to be written). Written through file by file, a large
    // package took nearly twice as long to import; each file's data sent on its way as it
    // was written (sync_file_range) cost a quarter more CPU and shortened this wait by
    // nothing measurable.
    if (::syncfs(lock_) == 0)
        return true;
    *error = qt_error_string(errno);
    return false;
}

bool StagingFolder::MoveTo(const QString& target, QString* error)
{
    if (!RenameNoReplace(path_, target)) {
        *error = qt_error_string(errno);
        return false;
    }
    target_ = target;
    moved_ = true;
    // The rename is an entry of the folder that holds both names.
    if (!SyncFolder(QFileInfo(target).path())) {
        *error = qt_error_string(errno);
        MoveBack();
        return false;
    }
    return true;
}

bool StagingFolder::MoveBack()
{
    if (!moved_)
        return true;
    const bool movedBack = RenameNoReplace(target_, path_);
    if (!movedBack) {
        qWarning("\"%s\" could not be taken back (%s): it is removed where it is", qPrintable(target_),
                 qPrintable(qt_error_string(errno)));
        RemoveTree(target_);
    }
    moved_ = false;
    return movedBack;
}

int StagingFolder::ClearLeftovers(const QString& parentDir)
{
    int removed = 0;
    const QDir parent(parentDir);
    for (const QString& name : parent.entryList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot | QDir::NoSymLinks)) {
        if (!IsStagingName(name))
            continue;
        const QString path = parent.filePath(name);
        const int lock = OpenLocked(path);
        if (lock < 0)
            continue; // a living change's, or gone meanwhile
        RemoveTree(path);
        ::close(lock);
        ++removed;
    }
    return removed;
}

namespace StagedFiles {

bool MakeDir(const QString& dir, const QString& name, const QString& provisional, QString* made, QString* error)
{
    for (const QString& candidate : {name, provisional}) {
        if (candidate.isEmpty())
            continue;
        if (::mkdir(Encoded(dir + QLatin1Char('/') + candidate).constData(), 0777) == 0) {
            *made = candidate;
            return true;
        }
        if (errno != EEXIST)
            break;
    }
    *error = qt_error_string(errno);
    return false;
}

bool WriteNew(const QString& dir, const QString& name, const QString& provisional, const QByteArray& bytes,
              QString* made, QString* error)
{
    for (const QString& candidate : {name, provisional}) {
        if (candidate.isEmpty())
            continue;
        const QByteArray path = Encoded(dir + QLatin1Char('/') + candidate);
        const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            break;
        }
        int writeError = 0;
        for (qint64 done = 0; done < bytes.size() && writeError == 0;) {
            const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
            if (n > 0)
                done += n;
            else if (n == 0 || errno != EINTR)
                writeError = n == 0 ? EIO : errno;
        }
        if (::close(fd) != 0 && writeError == 0)
            writeError = errno;
        if (writeError == 0) {
            *made = candidate;
            return true;
        }
        ::unlink(path.constData());
        *error = qt_error_string(writeError);
        return false;
    }
    *error = qt_error_string(errno);
    return false;
}

bool ReadWhole(const QString& path, QByteArray* bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    *bytes = file.readAll();
    return file.error() == QFileDevice::NoError;
}

bool Rename(const QString& from, const QString& to, QString* error)
{
    if (RenameNoReplace(from, to))
        return true;
    *error = qt_error_string(errno);
    return false;
}

bool Remove(const QString& path, QString* error)
{
    if (::unlink(Encoded(path).constData()) == 0)
        return true;
    *error = qt_error_string(errno);
    return false;
}

} // namespace StagedFiles

bool StagingFolder::IsStagingName(const QString& name)
{
    return name.startsWith(kPrefix) && name.size() > kPrefix.size();
}

StagedFileWriter::StagedFileWriter() : thread_([this] { Work(); }) {}

StagedFileWriter::~StagedFileWriter()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
        waiting_.clear();
    }
    changed_.notify_all();
    thread_.join();
}

bool StagedFileWriter::Write(const QString& path, QByteArray bytes, const QString& failure)
{
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return !failure_.isEmpty() || int(waiting_.size()) < kMaxWaiting; });
    if (!failure_.isEmpty())
        return false;
    waiting_.push_back({path, std::move(bytes), failure});
    lock.unlock();
    changed_.notify_all();
    return true;
}

QString StagedFileWriter::Finish()
{
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return !failure_.isEmpty() || (waiting_.empty() && !writing_); });
    return failure_;
}

void StagedFileWriter::Work()
{
    std::unique_lock<std::mutex> lock(mutex_);
    while (true) {
        changed_.wait(lock, [this] { return stopping_ || !waiting_.empty(); });
        if (stopping_)
            return;
        File file = std::move(waiting_.front());
        waiting_.pop_front();
        writing_ = true;
        lock.unlock();
        const QFileInfo info(file.path);
        QString made;
        QString reason;
        const bool written = StagedFiles::WriteNew(info.path(), info.fileName(), QString(), file.bytes, &made, &reason);
        lock.lock();
        writing_ = false;
        if (!written && failure_.isEmpty()) {
            failure_ = file.failure + reason;
            waiting_.clear();
        }
        changed_.notify_all();
    }
}
