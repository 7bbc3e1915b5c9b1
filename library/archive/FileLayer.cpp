#include "library/archive/FileLayer.h"

#include "library/archive/ArchiveEngines.h"
#include "library/archive/ArchiveIndex.h"
#include "library/archive/ArchiveLimits.h"
#include "library/archive/ArchivePaths.h"
#include "library/archive/CustomFileSystemEngineHandler.h"
#include "library/archive/WriteFully.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <optional>

namespace FileLayer {
namespace {

bool IsWriter(const ArchiveEngine& engine)
{
    return engine.EngineKind() == ArchiveEngine::Kind::Writer ||
           engine.EngineKind() == ArchiveEngine::Kind::EncryptedWriter;
}

// The engine for a path (resolved and absolute), or null for a plain path. A cipher that
// cannot be made leaves the path unreadable rather than plain.
std::unique_ptr<ArchiveEngine> EngineFor(const QString& absolute, bool* failed = nullptr)
{
    try {
        return CustomFileSystemEngineHandler::create(absolute);
    } catch (const std::exception&) {
        if (failed)
            *failed = true;
        return nullptr;
    }
}

// Is `name` one of the search-path prefixes ("Firmware:...")? Like Qt, a prefix has at
// least two characters, so a drive letter is not one.
bool SplitSearchPath(const QString& path, QString* prefix, QString* rest)
{
    const qsizetype colon = path.indexOf(u':');
    if (colon < 2)
        return false;
    *prefix = path.left(colon);
    *rest = path.mid(colon + 1);
    return !QDir::searchPaths(*prefix).isEmpty();
}

// QDir::isAbsolutePath, without making a file engine for the common case: a library's
// paths are absolute, and asking Qt builds an engine (through every handler) each time.
bool IsAbsolute(const QString& path)
{
    return path.startsWith(QLatin1Char('/')) || QDir::isAbsolutePath(path);
}

QString WithPrefixOf(const QString& original, const QString& path)
{
    return ArchivePaths::HasDecodePrefix(original) ? ArchivePaths::kDecodePrefix + path : path;
}

void SortNames(QStringList* names, QDir::SortFlags sort)
{
    const Qt::CaseSensitivity cs = sort.testFlag(QDir::IgnoreCase) ? Qt::CaseInsensitive : Qt::CaseSensitive;
    std::stable_sort(names->begin(), names->end(),
                     [cs](const QString& a, const QString& b) { return a.compare(b, cs) < 0; });
    if (sort.testFlag(QDir::Reversed))
        std::reverse(names->begin(), names->end());
}

QStringList ListPackageFolder(const ArchiveEngine& engine, const QStringList& nameFilters, QDir::Filters filters,
                              QDir::SortFlags sort)
{
    if (sort == QDir::NoSort || (sort & QDir::SortByMask) == QDir::Unsorted)
        return engine.entryList(filters, nameFilters);
    if (filters == QDir::NoFilter)
        filters = QDir::AllEntries;
    if (!(sort & (QDir::DirsFirst | QDir::DirsLast))) {
        QStringList names = engine.entryList(filters, nameFilters);
        SortNames(&names, sort);
        return names;
    }
    // Folders and files sorted apart, then joined in the order asked for.
    const QDir::Filters dirBits = filters & (QDir::Dirs | QDir::AllDirs);
    QStringList dirs = dirBits ? engine.entryList(dirBits, nameFilters) : QStringList();
    QStringList files = (filters & QDir::Files) ? engine.entryList(QDir::Files, nameFilters) : QStringList();
    SortNames(&dirs, sort & ~QDir::Reversed);
    SortNames(&files, sort & ~QDir::Reversed);
    QStringList names = sort.testFlag(QDir::DirsLast) ? files + dirs : dirs + files;
    if (sort.testFlag(QDir::Reversed))
        std::reverse(names.begin(), names.end());
    return names;
}

// The filter bits ListDiskFolder serves: the kinds of entry, hidden entries, symbolic
// links, and "." and ".." left out. Any other (readable, writable, system entries, …) goes
// to QDir.
constexpr QDir::Filters kDiskListingFilters =
    QDir::Dirs | QDir::Files | QDir::Drives | QDir::NoDot | QDir::NoDotDot | QDir::Hidden | QDir::NoSymLinks;

// What an entry of a disk folder is, following a symbolic link unless `noSymLinks` leaves
// the link out; nullopt for anything that is neither a folder nor a file (a socket, a
// dangling link), which QDir lists only with QDir::System.
enum class DiskEntry { Dir, File };
std::optional<DiskEntry> KindOf(const dirent& entry, const QByteArray& folder, bool noSymLinks)
{
    unsigned char type = entry.d_type;
    if (type == DT_LNK && noSymLinks)
        return std::nullopt;
    if (type == DT_LNK || type == DT_UNKNOWN) {
        struct stat info {};
        if (stat((folder + '/' + entry.d_name).constData(), &info) != 0)
            return std::nullopt;
        if (noSymLinks && type == DT_UNKNOWN) {
            struct stat link {};
            if (lstat((folder + '/' + entry.d_name).constData(), &link) == 0 && S_ISLNK(link.st_mode))
                return std::nullopt;
        }
        type = S_ISDIR(info.st_mode) ? DT_DIR : S_ISREG(info.st_mode) ? DT_REG : DT_UNKNOWN;
    }
    if (type == DT_DIR)
        return DiskEntry::Dir;
    if (type == DT_REG)
        return DiskEntry::File;
    return std::nullopt;
}

// One pass of readdir over a folder of the disk: the names of the kinds asked for that
// match `matcher`, in the folder's order, parted into those the library may take in, hidden ones
// and those that are not valid UTF-8 (which cannot be opened by the name they decode to;
// another file may even bear that name), with each one's identity. Nullopt for a folder
// it cannot open. Read straight with readdir: QDir's own listing makes a file-info object
// for every entry and matches a regular expression per filter, which in a library of tens
// of thousands of images took two fifths of its listing.
std::optional<FolderListing> ReadDiskFolder(const QString& absolute, const ArchivePaths::WildcardMatcher& matcher,
                                            bool dirs, bool files, bool noSymLinks)
{
    const QByteArray folder = QFile::encodeName(absolute);
    DIR* handle = opendir(folder.constData());
    if (!handle)
        return std::nullopt;
    FolderListing listing;
    listing.listed = true;
    struct stat self {};
    // An entry's inode as readdir gives it is its own where the folder's "." gives the
    // folder's (not so for the folders of some layered file systems): else it is asked for.
    bool inodesTrusted = false;
    if (::fstat(dirfd(handle), &self) == 0)
        listing.identity = Identity{quint64(self.st_dev), quint64(self.st_ino)};
    QList<std::pair<QString, quint64>> taken;
    while (const dirent* entry = readdir(handle)) {
        if (std::strcmp(entry->d_name, ".") == 0) {
            inodesTrusted = listing.identity && entry->d_ino == self.st_ino;
            continue;
        }
        if (std::strcmp(entry->d_name, "..") == 0)
            continue;
        const QString name = QFile::decodeName(entry->d_name);
        if (!matcher.Matches(name))
            continue;
        const std::optional<DiskEntry> kind = KindOf(*entry, folder, noSymLinks);
        if (!kind || !(*kind == DiskEntry::Dir ? dirs : files))
            continue;
        if (QFile::encodeName(name) != entry->d_name)
            listing.undecodable.append(name);
        else if (entry->d_name[0] == '.')
            listing.hidden.append(name);
        else
            taken.append({name, quint64(entry->d_ino)});
    }
    for (const auto& [name, inode] : std::as_const(taken)) {
        listing.names.append(name);
        if (!listing.identity)
            continue;
        struct stat info {};
        if (inodesTrusted)
            listing.identities.insert(name, Identity{listing.identity->device, inode});
        else if (::fstatat(dirfd(handle), QFile::encodeName(name).constData(), &info, AT_SYMLINK_NOFOLLOW) == 0)
            listing.identities.insert(name, Identity{quint64(info.st_dev), quint64(info.st_ino)});
    }
    closedir(handle);
    return listing;
}

// The names in a folder of the disk, as QDir::entryList gives them for the filters the
// library uses (kDiskListingFilters, "." and ".." left out whenever folders are asked
// for; name filters matched as inside packages), from ReadDiskFolder; a name that is not
// valid UTF-8 is left out. Nullopt for what it does not serve, and for a folder it cannot
// open, which QDir then lists (or finds empty) as before.
std::optional<QStringList> ListDiskFolder(const QString& absolute, const QStringList& nameFilters,
                                          QDir::Filters filters, QDir::SortFlags sort)
{
    if (filters == QDir::NoFilter)
        filters = QDir::AllEntries;
    const bool dirs = filters.testFlag(QDir::Dirs);
    const bool sorted = (sort & QDir::SortByMask) == QDir::Name;
    const bool unsorted = sort == QDir::NoSort || (sort & QDir::SortByMask) == QDir::Unsorted;
    if ((filters & ~kDiskListingFilters) || (dirs && !filters.testFlags(QDir::NoDot | QDir::NoDotDot)) ||
        (!sorted && !unsorted) || (sort & (QDir::DirsFirst | QDir::DirsLast | QDir::LocaleAware)))
        return std::nullopt;
    std::optional<FolderListing> listing = ReadDiskFolder(absolute, ArchivePaths::WildcardMatcher(nameFilters), dirs,
                                                          filters.testFlag(QDir::Files), filters.testFlag(QDir::NoSymLinks));
    if (!listing)
        return std::nullopt;
    QStringList names = std::move(listing->names);
    if (filters.testFlag(QDir::Hidden))
        names += listing->hidden;
    if (sorted)
        SortNames(&names, sort);
    return names;
}

} // namespace

QString ResolveSearchPath(const QString& path)
{
    const QString bare = ArchivePaths::StripDecodePrefix(path);
    QString prefix;
    QString rest;
    if (!SplitSearchPath(bare, &prefix, &rest))
        return path;
    QString candidate;
    for (const QString& folder : QDir::searchPaths(prefix)) {
        candidate = WithPrefixOf(path, QDir::cleanPath(folder + QLatin1Char('/') + rest));
        if (Exists(candidate))
            break;
    }
    return candidate;
}

QString AbsolutePath(const QString& path)
{
    const QString resolved = ResolveSearchPath(path);
    const QString bare = ArchivePaths::StripDecodePrefix(resolved);
    const QString absolute = IsAbsolute(bare) ? bare : QDir::current().absoluteFilePath(bare);
    return WithPrefixOf(resolved, QDir::cleanPath(absolute));
}

QString FilePath(const QString& dir, const QString& path)
{
    if (dir.isEmpty() || IsAbsolute(ArchivePaths::StripDecodePrefix(path)))
        return path;
    const QString bare = ArchivePaths::StripDecodePrefix(dir);
    return WithPrefixOf(dir, QDir::cleanPath(bare + QLatin1Char('/') + path));
}

ArchiveResult CheckName(const QString& name)
{
    const QString problem = ArchivePaths::NameProblem(name);
    if (problem.isEmpty())
        return ArchiveResult::Success();
    return ArchiveResult::Failure(QStringLiteral("\"%1\" cannot be used as a file or folder name: %2")
                                      .arg(QString(name).replace(QChar(0), QStringLiteral("\\0")), problem));
}

QString ChildPath(const QString& dir, const QString& name, QString* error)
{
    if (dir.isEmpty()) {
        if (error)
            *error = QStringLiteral("\"%1\" has no folder to be in").arg(name);
        return QString();
    }
    const ArchiveResult check = CheckName(name);
    if (!check.Ok()) {
        if (error)
            *error = check.Message();
        return QString();
    }
    return FilePath(dir, name);
}

QString FileName(const QString& path)
{
    const QStringList parts = ArchivePaths::PathParts(ArchivePaths::StripDecodePrefix(path));
    return parts.isEmpty() ? QString() : parts.last();
}

QString BaseName(const QString& path)
{
    return FileName(path).section(u'.', 0, 0);
}

bool IsPackagePath(const QString& path)
{
    return EngineFor(AbsolutePath(path)) != nullptr;
}

bool Exists(const QString& path)
{
    const QString absolute = AbsolutePath(path);
    if (auto engine = EngineFor(absolute))
        return engine->Exists();
    return QFileInfo::exists(absolute);
}

bool IsDir(const QString& path)
{
    const QString absolute = AbsolutePath(path);
    if (auto engine = EngineFor(absolute))
        return engine->IsDirectory();
    return QFileInfo(absolute).isDir();
}

bool ReadAhead(const QString& path, const ReadProgress& progress)
{
    const auto engine = EngineFor(AbsolutePath(path));
    if (!engine || IsWriter(*engine))
        return true;
    bool stopped = false;
    ArchiveLibInterface::ArchiveIndexCache::Get(engine->ArchiveFile(), progress, &stopped);
    return !stopped;
}

QStringList EscapingMembers(const QString& path)
{
    const auto engine = EngineFor(AbsolutePath(path));
    if (!engine || !engine->IsArchiveRoot() || IsWriter(*engine))
        return {};
    const auto index = ArchiveLibInterface::ArchiveIndexCache::Get(engine->ArchiveFile());
    return index ? index->Escaping() : QStringList();
}

bool IsListable(const QString& path)
{
    const QString absolute = AbsolutePath(path);
    if (auto engine = EngineFor(absolute))
        return engine->IsListable();
    if (!QFileInfo(absolute).isDir())
        return false;
    // QDir lists an unreadable directory as an empty one; only opening it tells.
    DIR* dir = ::opendir(QFile::encodeName(absolute).constData());
    if (!dir)
        return false;
    ::closedir(dir);
    return true;
}

bool IsFile(const QString& path)
{
    const QString absolute = AbsolutePath(path);
    if (auto engine = EngineFor(absolute))
        return engine->Exists() && !engine->IsDirectory();
    return QFileInfo(absolute).isFile();
}

qint64 Size(const QString& path)
{
    const QString absolute = AbsolutePath(path);
    if (auto engine = EngineFor(absolute))
        return engine->size();
    return QFileInfo(absolute).size();
}

namespace {

FileStamp StampOfStat(const struct stat& info)
{
    FileStamp stamp;
    stamp.device = quint64(info.st_dev);
    stamp.inode = quint64(info.st_ino);
    stamp.size = qint64(info.st_size);
    stamp.modifiedNs = qint64(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
    stamp.changedNs = qint64(info.st_ctim.tv_sec) * 1000000000 + info.st_ctim.tv_nsec;
    return stamp;
}

// A regular file of the disk opened for reading, never waiting on what is no regular file
// (opening a FIFO for reading would wait for a writer). -1, with the reason in `failure`,
// when it cannot be; `info` is the open file's.
int OpenRegular(const QString& absolute, struct stat& info, QString& failure)
{
    const int fd = ::open(QFile::encodeName(absolute).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        failure = QString::fromLocal8Bit(std::strerror(errno));
        return -1;
    }
    if (::fstat(fd, &info) != 0) {
        failure = QString::fromLocal8Bit(std::strerror(errno));
        ::close(fd);
        return -1;
    }
    if (!S_ISREG(info.st_mode)) {
        failure = S_ISDIR(info.st_mode) ? QString::fromLocal8Bit(std::strerror(EISDIR))
                                        : QStringLiteral("is not a regular file");
        ::close(fd);
        return -1;
    }
    return fd;
}

// Reads up to `length` bytes into `into` from its start; false, with the reason, when the
// system fails the read.
bool ReadUpTo(int fd, QByteArray& into, qint64 length, QString& failure)
{
    into.resize(length);
    qint64 got = 0;
    while (got < length) {
        const ssize_t n = ::read(fd, into.data() + got, size_t(length - got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            failure = QString::fromLocal8Bit(std::strerror(errno));
            into.clear();
            return false;
        }
        if (n == 0)
            break;
        got += n;
    }
    into.truncate(got);
    return true;
}

// ReadHead of a file of the disk at the absolute path `absolute`; none when the system would
// not let it be read.
std::optional<QByteArray> ReadDiskHead(const QString& absolute, qint64 length)
{
    struct stat info {};
    QString failure;
    const int fd = OpenRegular(absolute, info, failure);
    if (fd < 0)
        return std::nullopt;
    QByteArray head;
    const bool read = ReadUpTo(fd, head, length, failure);
    ::close(fd);
    return read ? std::optional<QByteArray>(head) : std::nullopt;
}

// ReadHead, none when the file could not be read.
std::optional<QByteArray> TryReadHead(const QString& path, qint64 length)
{
    const QString absolute = AbsolutePath(path);
    if (EngineFor(absolute)) {
        File file(absolute);
        if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
            return std::nullopt;
        return file.read(length);
    }
    return ReadDiskHead(absolute, length);
}

} // namespace

QByteArray ReadHead(const QString& path, qint64 length)
{
    return TryReadHead(path, length).value_or(QByteArray());
}

QByteArray HeadReader::Read(const QString& path, qint64 length)
{
    return TryRead(path, length).value_or(QByteArray());
}

std::optional<QByteArray> HeadReader::TryRead(const QString& path, qint64 length)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    const QStringView folder = slash > 0 ? QStringView(path).left(slash) : QStringView();
    if (folder.isEmpty() || folder != plainFolder_) {
        // A plain path is one the file layer takes as it is and reads from the disk: its
        // folder's other files are, too, while the archive handler stays as it is.
        const QString absolute = AbsolutePath(path);
        if (absolute != path || !CustomFileSystemEngineHandler::ArchiveHandlerActive() || EngineFor(absolute))
            return TryReadHead(path, length);
        plainFolder_ = folder.toString();
    }
    return ReadDiskHead(path, length);
}

std::optional<FileStamp> StampOf(const QString& path)
{
    const QString absolute = AbsolutePath(path);
    if (IsPackagePath(absolute))
        return std::nullopt;
    struct stat info {};
    if (::stat(QFile::encodeName(absolute).constData(), &info) != 0)
        return std::nullopt;
    return StampOfStat(info);
}

WholeFile ReadWhole(const QString& path, qint64 limit)
{
    WholeFile whole;
    const QString absolute = AbsolutePath(path);
    if (EngineFor(absolute)) {
        File file(absolute);
        if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
            whole.failure = file.errorString();
            return whole;
        }
        whole.bytes = file.read(limit + 1);
        whole.tooLarge = whole.bytes.size() > limit;
        return whole;
    }
    struct stat info {};
    const int fd = OpenRegular(absolute, info, whole.failure);
    if (fd < 0)
        return whole;
    whole.stamp = StampOfStat(info);
    whole.tooLarge = info.st_size > limit;
    if (!whole.tooLarge && ReadUpTo(fd, whole.bytes, limit + 1, whole.failure))
        whole.tooLarge = whole.bytes.size() > limit;
    ::close(fd);
    return whole;
}

FolderListing ListFolder(const QString& dir, const QStringList& nameFilters, QDir::Filters kinds)
{
    const QString absolute = AbsolutePath(dir);
    if (auto engine = EngineFor(absolute)) {
        // An archive made by other tools names what it holds as it likes: a name starting with
        // '.' is one of its folders or images all the same, taken in under a fitted name.
        FolderListing listing;
        listing.listed = engine->IsListable();
        listing.names = ListPackageFolder(*engine, nameFilters, kinds, QDir::Name);
        return listing;
    }
    FolderListing listing = ReadDiskFolder(absolute, ArchivePaths::WildcardMatcher(nameFilters), kinds.testFlag(QDir::Dirs),
                                           kinds.testFlag(QDir::Files), false)
                                .value_or(FolderListing{});
    for (QStringList* names : {&listing.names, &listing.hidden, &listing.undecodable})
        SortNames(names, QDir::Name);
    return listing;
}

QStringList EntryList(const QString& dir, const QStringList& nameFilters, QDir::Filters filters,
                      QDir::SortFlags sort)
{
    const QString absolute = AbsolutePath(dir);
    if (auto engine = EngineFor(absolute))
        return ListPackageFolder(*engine, nameFilters, filters, sort);
    if (std::optional<QStringList> names = ListDiskFolder(absolute, nameFilters, filters, sort))
        return *names;
    return QDir(absolute).entryList(nameFilters, filters, sort);
}

namespace {

// Ends a plain-path operation: true when it worked; otherwise false, with the reason the
// system gave (errno, cleared before the operation) in `error`, or `fallback` when the
// operation failed before reaching the system (a target that exists already).
bool Outcome(bool worked, QString* error, const QString& fallback)
{
    const int code = errno;
    if (!worked && error)
        *error = code != 0 ? qt_error_string(code) : fallback;
    return worked;
}

// Ends an operation inside a package, which has no system reason to give.
bool PackageOutcome(bool worked, QString* error, const QString& reason)
{
    if (!worked && error)
        *error = reason;
    return worked;
}

QString ExistsText(const QString& path)
{
    return QStringLiteral("\"%1\" exists already").arg(path);
}

} // namespace

bool MakeDir(const QString& path, QString* error)
{
    const QString absolute = AbsolutePath(path);
    if (auto engine = EngineFor(absolute))
        return PackageOutcome(engine->mkdir(absolute, false), error,
                              QStringLiteral("a folder is made in a package only while it is written"));
    errno = 0;
    return Outcome(QDir().mkdir(absolute), error, ExistsText(absolute));
}

bool RemoveDir(const QString& path, QString* error)
{
    const QString absolute = AbsolutePath(path);
    if (auto engine = EngineFor(absolute))
        return PackageOutcome(engine->rmdir(absolute, false), error, QStringLiteral("nothing is removed from a package"));
    errno = 0;
    return Outcome(QDir().rmdir(absolute), error, QStringLiteral("\"%1\" is no folder").arg(absolute));
}

bool Remove(const QString& path, QString* error)
{
    const QString absolute = AbsolutePath(path);
    if (auto engine = EngineFor(absolute))
        return PackageOutcome(engine->remove(), error, QStringLiteral("nothing is removed from a package"));
    errno = 0;
    return Outcome(QFile::remove(absolute), error, QStringLiteral("\"%1\" was not found").arg(absolute));
}

bool Rename(const QString& from, const QString& to, QString* error)
{
    const QString source = AbsolutePath(from);
    const QString target = AbsolutePath(to);
    const QString inPackage = QStringLiteral("nothing in a package is renamed");
    if (auto engine = EngineFor(source))
        return PackageOutcome(engine->rename(target), error, inPackage);
    if (EngineFor(target))
        return PackageOutcome(false, error, inPackage);
    errno = 0;
    return Outcome(QDir().rename(source, target), error, ExistsText(target));
}

FolderFileRemover::FolderFileRemover(const QString& dir) : dir_(AbsolutePath(dir))
{
    if (!IsPackagePath(dir_))
        fd_ = ::open(QFile::encodeName(dir_).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

FolderFileRemover::~FolderFileRemover()
{
    if (fd_ >= 0)
        ::close(fd_);
}

bool FolderFileRemover::Remove(const QString& name, QString* error) const
{
    if (const ArchiveResult checked = CheckName(name); !checked)
        return PackageOutcome(false, error, checked.Message());
    if (fd_ < 0) {
        const QString path = FilePath(dir_, name);
        return FileLayer::Remove(path, error) || !Exists(path);
    }
    errno = 0;
    return Outcome(::unlinkat(fd_, QFile::encodeName(name).constData(), 0) == 0 || errno == ENOENT, error, QString());
}

bool CanCreateFileIn(const QString& dir, QString* error)
{
    const QString absolute = AbsolutePath(dir);
    if (IsPackagePath(absolute))
        return PackageOutcome(false, error, QStringLiteral("\"%1\" is no folder of the disk").arg(absolute));
    QByteArray probe = QFile::encodeName(absolute + QStringLiteral("/.velmora-probe-XXXXXX"));
    const int fd = ::mkostemp(probe.data(), O_CLOEXEC);
    if (fd < 0)
        return Outcome(false, error, QString());
    ::close(fd);
    ::unlink(probe.constData());
    return true;
}

// ---------------------------------------------------------------------------------------

File::File(const QString& path, QObject* parent) : QIODevice(parent), path_(path) {}

File::~File()
{
    if (isOpen()) {
        const ArchiveResult result = Close();
        if (!result.Ok())
            qWarning("%s", qPrintable(result.Message()));
    }
}

bool File::Fail(const QString& message)
{
    setErrorString(message);
    engine_.reset();
    plain_.reset();
    memberData_.clear();
    backend_ = Backend::None;
    return false;
}

bool File::open(OpenMode mode)
{
    if (isOpen())
        return Fail(QStringLiteral("\"%1\" is already open").arg(path_));
    if (!(mode & ReadWrite))
        return Fail(QStringLiteral("\"%1\": no access mode given").arg(path_));
    // What a refused name (ChildPath) leaves: no file at all, not the current folder.
    if (path_.isEmpty())
        return Fail(QStringLiteral("No file name was given"));
    const QString absolute = AbsolutePath(path_);
    bool cipherFailed = false;
    engine_ = EngineFor(absolute, &cipherFailed);
    if (cipherFailed)
        return Fail(QStringLiteral("\"%1\" cannot be decoded: no cipher is available").arg(path_));
    return engine_ ? OpenMember(*engine_, mode) : OpenPlain(absolute, mode);
}

bool File::OpenMember(ArchiveEngine& engine, OpenMode mode)
{
    const bool writer = IsWriter(engine);
    if ((mode & ReadWrite) == ReadWrite)
        return Fail(QStringLiteral("\"%1\": a package member cannot be read and written at once").arg(path_));

    if (mode & WriteOnly) {
        if (!writer)
            return Fail(QStringLiteral("\"%1\" is inside a package that is not being written").arg(path_));
        if (!engine.open(mode))
            return Fail(QStringLiteral("\"%1\" cannot be written").arg(path_));
        backend_ = Backend::MemberWrite;
        return QIODevice::open(mode | Unbuffered);
    }

    if (writer)
        return Fail(QStringLiteral("\"%1\" is inside a package being written").arg(path_));
    if (!engine.open(ReadOnly))
        return Fail(QStringLiteral("\"%1\" was not found in its package").arg(path_));
    // Members are small (bounded by their cap), and callers want a QFile-like device that
    // knows its size and seeks: the whole member is read now.
    const qint64 cap = ArchiveLimits::MemberSizeCap(engine.InnerPath());
    QByteArray data;
    char chunk[16384];
    while (true) {
        const qint64 got = engine.read(chunk, sizeof chunk);
        if (got < 0)
            return Fail(QStringLiteral("\"%1\" cannot be read: its package is damaged").arg(path_));
        if (got == 0)
            break;
        if (data.size() + got > cap)
            return Fail(QStringLiteral("\"%1\" is larger than a member of its kind may be").arg(path_));
        data.append(chunk, got);
    }
    engine.close();
    engine_.reset();
    memberData_ = std::move(data);
    backend_ = Backend::MemberRead;
    return QIODevice::open(mode | Unbuffered);
}

bool File::OpenPlain(const QString& absolute, OpenMode mode)
{
    const bool whole = (mode & WriteOnly) && !(mode & (ReadOnly | Append | NewOnly | ExistingOnly));
    // What is written goes to the disk at once, so that a write the disk cannot take fails
    // itself, with the system's reason, rather than a later flush without one.
    const OpenMode plainMode = (mode & WriteOnly) ? mode | Unbuffered : mode;
    fresh_ = false;
    // A whole file that is not there yet has no old contents to keep: it is made under its
    // own name, exclusively (so that nothing which appears meanwhile is overwritten), and
    // removed again when a write fails. This spares every new file of an import or a copy
    // the temporary file, the flush to disk and the rename.
    if (whole && !QFileInfo::exists(absolute)) {
        auto made = std::make_unique<QFile>(absolute);
        if (made->open(plainMode | NewOnly)) {
            plain_ = std::move(made);
            saving_ = false;
            fresh_ = true;
            backend_ = Backend::Plain;
            return QIODevice::open(mode | Unbuffered);
        }
    }
    // Writing over a whole file replaces it only once every byte is down; appending and
    // updating in place cannot work that way.
    saving_ = whole;
    if (saving_)
        plain_ = std::make_unique<QSaveFile>(absolute);
    else
        plain_ = std::make_unique<QFile>(absolute);
    if (!plain_->open(plainMode))
        return Fail(QStringLiteral("\"%1\" cannot be opened: %2").arg(path_, plain_->errorString()));
    backend_ = Backend::Plain;
    return QIODevice::open(mode | Unbuffered);
}

void File::NoteWriteFailure(const QString& reason)
{
    if (writeFailure_.isEmpty())
        writeFailure_ = QStringLiteral("\"%1\" could not be written: %2").arg(path_, reason);
    setErrorString(writeFailure_);
}

void File::close()
{
    const ArchiveResult result = Close();
    if (!result.Ok())
        qWarning("%s", qPrintable(result.Message()));
}

ArchiveResult File::Close()
{
    if (!isOpen())
        return ArchiveResult::Success();
    ArchiveResult result = ArchiveResult::Success();
    switch (backend_) {
    case Backend::MemberWrite:
        if (auto* writer = dynamic_cast<ArchiveWriter*>(engine_.get())) {
            if (auto written = writer->ReleaseStream())
                result = *written;
        }
        break;
    case Backend::Plain:
        if (saving_) {
            auto* saveFile = static_cast<QSaveFile*>(plain_.get());
            // commit() flushes the last buffered bytes itself but does not notice when
            // that write fails, and would put a truncated file in place: flush first.
            if (writeFailure_.isEmpty() && !saveFile->flush())
                NoteWriteFailure(saveFile->errorString());
            // A short write leaves the old file as it was.
            if (!writeFailure_.isEmpty())
                saveFile->cancelWriting();
            if (!saveFile->commit() && writeFailure_.isEmpty())
                result = ArchiveResult::Failure(
                    QStringLiteral("\"%1\" could not be written: %2").arg(path_, plain_->errorString()));
        } else {
            const bool flushed = !(openMode() & WriteOnly) || plain_->flush();
            if (!flushed)
                result = ArchiveResult::Failure(
                    QStringLiteral("\"%1\" could not be written: %2").arg(path_, plain_->errorString()));
            plain_->close();
            // A new file that did not take all its bytes goes again: no half file is left
            // under the name.
            if (fresh_ && (!flushed || !writeFailure_.isEmpty()))
                QFile::remove(plain_->fileName());
        }
        break;
    case Backend::MemberRead:
    case Backend::None:
        break;
    }
    if (!writeFailure_.isEmpty() && result.Ok())
        result = ArchiveResult::Failure(writeFailure_);
    writeFailure_.clear();
    engine_.reset();
    plain_.reset();
    memberData_.clear();
    backend_ = Backend::None;
    QIODevice::close();
    if (!result.Ok())
        setErrorString(result.Message());
    return result;
}

bool File::isSequential() const
{
    return backend_ == Backend::MemberWrite;
}

qint64 File::size() const
{
    switch (backend_) {
    case Backend::Plain: return plain_->size();
    case Backend::MemberRead: return memberData_.size();
    case Backend::MemberWrite: return engine_->size();
    case Backend::None: break;
    }
    return Size(path_);
}

bool File::seek(qint64 position)
{
    if (!QIODevice::seek(position))
        return false;
    return backend_ != Backend::Plain || plain_->seek(position);
}

qint64 File::readData(char* data, qint64 maximum)
{
    switch (backend_) {
    case Backend::Plain:
        return plain_->read(data, maximum);
    case Backend::MemberRead: {
        const qint64 n = qBound<qint64>(0, memberData_.size() - pos(), maximum);
        std::memcpy(data, memberData_.constData() + pos(), size_t(n));
        return n;
    }
    case Backend::MemberWrite:
    case Backend::None:
        break;
    }
    return -1;
}

qint64 File::writeData(const char* data, qint64 length)
{
    switch (backend_) {
    case Backend::Plain: {
        const QString failure = ArchiveLibInterface::WriteFully(*plain_, data, length);
        if (failure.isEmpty())
            return length;
        NoteWriteFailure(failure);
        return -1;
    }
    case Backend::MemberWrite: {
        // An encrypting writer takes at most one record per call.
        qint64 done = 0;
        while (done < length) {
            const qint64 n = engine_->write(data + done, length - done);
            if (n <= 0)
                break;
            done += n;
        }
        if (done < length) {
            NoteWriteFailure(QStringLiteral("a member of its kind may not grow past %1 bytes")
                                 .arg(ArchiveLimits::MemberSizeCap(engine_->InnerPath())));
            if (auto* writer = dynamic_cast<ArchiveWriter*>(engine_.get()))
                writer->FailArchive(errorString());
        }
        return done == 0 && length > 0 ? -1 : done;
    }
    case Backend::MemberRead:
    case Backend::None:
        break;
    }
    return -1;
}

// ---------------------------------------------------------------------------------------

Dir::Dir() : path_(AbsolutePath(QStringLiteral("."))) {}

Dir::Dir(const QString& path) : path_(path.isEmpty() ? QString() : AbsolutePath(path)) {}

bool Dir::cd(const QString& name)
{
    const QString target = name == u".." ? FilePath(path_, name) : ChildPath(path_, name);
    if (target.isEmpty() || !IsDir(target))
        return false;
    path_ = AbsolutePath(target);
    return true;
}

bool Dir::exists(const QString& name) const
{
    const QString path = ChildPath(path_, name);
    return !path.isEmpty() && Exists(path);
}

namespace {

// The path of `name` in `dir`, or empty with the reason the name is refused in `error`.
QString NamedPath(const QString& dir, const QString& name, QString* error)
{
    QString refused;
    const QString path = ChildPath(dir, name, &refused);
    if (path.isEmpty() && error)
        *error = refused;
    return path;
}

} // namespace

bool Dir::mkdir(const QString& name, QString* error) const
{
    const QString path = NamedPath(path_, name, error);
    return !path.isEmpty() && MakeDir(path, error);
}

bool Dir::rmdir(const QString& name, QString* error) const
{
    const QString path = NamedPath(path_, name, error);
    return !path.isEmpty() && RemoveDir(path, error);
}

bool Dir::remove(const QString& name, QString* error) const
{
    const QString path = NamedPath(path_, name, error);
    return !path.isEmpty() && Remove(path, error);
}

bool Dir::rename(const QString& oldName, const QString& newName, QString* error) const
{
    const QString from = NamedPath(path_, oldName, error);
    const QString to = from.isEmpty() ? QString() : NamedPath(path_, newName, error);
    return !from.isEmpty() && !to.isEmpty() && Rename(from, to, error);
}

} // namespace FileLayer
