// What an import has written through to the disk by the moment its package becomes the
// library's: every file and folder of the new package, as last written, before the rename
// that moves it in, and the library's folder, which holds that rename, after it. Watched
// through stand-ins of the C library's write, fsync, fdatasync, syncfs and renameat2,
// defined here.
#include "content/operations/ContentOperation.h"
#include "library/PackageTransfer.h"
#include "library/common/StagingFolder.h"
#include "library/user/ContentLibraryRoot.h"
#include "tests/library/LibraryTestSupport.h"
#include "tests/library/archive/ArchiveTestSupport.h"

#include <QMutex>
#include <QMutexLocker>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <optional>

using namespace library_test;

namespace {

// One call seen, as it began or once it had returned: a file's data written ("write", the
// file), a file or folder written through ("sync", the file or folder), its whole file
// system ("syncfs"), or a rename ("rename", from `path` to `to`).
struct Call
{
    QString kind;
    bool returned = false;
    QString path;
    QString to;
    dev_t device = 0;
    ino_t inode = 0;
    int id = 0; // the same for the beginning and the return of one call
};

// Only the import's calls are noted: every write of the process passes here.
std::atomic<bool> watching{false};
QMutex callsMutex;
QList<Call> calls;
int lastId = 0;

QString PathOf(int fd)
{
    char buffer[PATH_MAX];
    const ssize_t length = ::readlink(QByteArray("/proc/self/fd/" + QByteArray::number(fd)).constData(), buffer,
                                      sizeof buffer);
    return length > 0 ? QFile::decodeName(QByteArray(buffer, int(length))) : QString();
}

// The call `fd` names: its path, file system and inode.
Call CallOn(const char* kind, int fd)
{
    struct stat status {};
    ::fstat(fd, &status);
    return {QString::fromLatin1(kind), false, PathOf(fd), {}, status.st_dev, status.st_ino};
}

// Notes `call` as it begins and again once `real` has returned, and answers what it did.
template <class Real>
auto Watch(Call call, Real real)
{
    if (!watching)
        return real();
    {
        QMutexLocker lock(&callsMutex);
        call.id = ++lastId;
        calls.append(call);
    }
    const int savedErrno = errno;
    const auto result = real();
    const int resultErrno = errno;
    {
        QMutexLocker lock(&callsMutex);
        call.returned = true;
        calls.append(call);
    }
    errno = result < 0 ? resultErrno : savedErrno;
    return result;
}

template <class Function>
Function Real(const char* name)
{
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

} // namespace

extern "C" {

ssize_t write(int fd, const void* buffer, size_t length)
{
    static const auto real = Real<ssize_t (*)(int, const void*, size_t)>("write");
    if (!watching)
        return real(fd, buffer, length);
    return Watch(CallOn("write", fd), [&] { return real(fd, buffer, length); });
}

int fsync(int fd)
{
    static const auto real = Real<int (*)(int)>("fsync");
    return Watch(CallOn("sync", fd), [&] { return real(fd); });
}

int fdatasync(int fd)
{
    static const auto real = Real<int (*)(int)>("fdatasync");
    return Watch(CallOn("sync", fd), [&] { return real(fd); });
}

int syncfs(int fd)
{
    static const auto real = Real<int (*)(int)>("syncfs");
    return Watch(CallOn("syncfs", fd), [&] { return real(fd); });
}

int renameat2(int fromDir, const char* from, int toDir, const char* to, unsigned int flags)
{
    static const auto real = Real<int (*)(int, const char*, int, const char*, unsigned int)>("renameat2");
    return Watch(Call{QStringLiteral("rename"), false, QFile::decodeName(from), QFile::decodeName(to)},
                 [&] { return real(fromDir, from, toDir, to, flags); });
}

} // extern "C"

namespace {

class Durability : public LibraryFolder
{
};

// Where in `seen` the call `id` began (returned false) or returned (true).
qsizetype IndexOf(const QList<Call>& seen, int id, bool returned)
{
    for (qsizetype i = 0; i < seen.size(); ++i) {
        if (seen[i].id == id && seen[i].returned == returned)
            return i;
    }
    return -1;
}

// Every file and folder of an imported package was on the disk, as it was last written,
// before the package was moved into the library, and the move itself after: each file's
// last write, and each folder's last change (a file written or renamed in it), ended
// before a sync that covers it began — its own, or its whole file system's — and that sync
// ended before the move began.
TEST_F(Durability, AnImportedPackageIsOnTheDiskBeforeItIsTheLibrarys)
{
    using archive_test::TarMember;
    const QByteArray image = [this] {
        WriteImage<BrevantImage>(Path(QStringLiteral("image.bvi")));
        return ReadBytes(Path(QStringLiteral("image.bvi")));
    }();
    const QString archive = Path(QStringLiteral("Show.qelpkg"));
    archive_test::WriteTar(archive, {{QStringLiteral("config.xml"), TarMember::File,
                                      R"(<objects policy="BREVANTContentPackagePolicy"><folder name="A" address="41"/></objects>)"},
                                     {QStringLiteral("A/a.bvi"), TarMember::File, image},
                                     {QStringLiteral("A/b.bvi"), TarMember::File, image},
                                     {QStringLiteral("B/c.bvi"), TarMember::File, image}});
    const QString lib = Folder(QStringLiteral("lib"));
    {
        QMutexLocker lock(&callsMutex);
        calls.clear();
    }
    {
        ContentLibraryRoot root(lib);
        FeedbackRecorder feedback;
        watching = true;
        const bool imported = PackageTransfer::ImportPackage(archive, &root, [&feedback](ContentOperation& operation) {
                                  return operation.Run(&feedback) == 0;
                              }).Ok();
        watching = false;
        ASSERT_TRUE(imported) << feedback.Texts().join(u'\n').toStdString();
    }
    QList<Call> seen;
    {
        QMutexLocker lock(&callsMutex);
        seen = calls;
    }
    const QString package = lib + QStringLiteral("/Show");
    const auto isMove = [&](const Call& call) {
        return !call.returned && call.kind == u"rename" && call.to == package &&
               StagingFolder::IsStagingName(QFileInfo(call.path).fileName());
    };
    const qsizetype move = std::find_if(seen.begin(), seen.end(), isMove) - seen.begin();
    ASSERT_LT(move, seen.size()) << "the package is moved in with one rename";
    const QString staged = seen[move].path;
    struct stat library {};
    ASSERT_EQ(::stat(QFile::encodeName(lib).constData(), &library), 0);

    QStringList entries{QString()};
    for (const QString& entry : DiskSnapshot(package).keys())
        entries.append(entry.endsWith(u'/') ? entry.chopped(1) : entry);
    QStringList uncovered;
    for (const QString& entry : std::as_const(entries)) {
        const QString stagedPath = entry.isEmpty() ? staged : staged + QLatin1Char('/') + entry;
        struct stat status {};
        ASSERT_EQ(::stat(QFile::encodeName(entry.isEmpty() ? package : package + QLatin1Char('/') + entry).constData(),
                         &status),
                  0);
        const bool isFolder = S_ISDIR(status.st_mode);
        // Its last change: a file's last write, a folder's last file written or renamed in it.
        std::optional<qsizetype> lastChange;
        for (qsizetype i = 0; i < move; ++i) {
            const Call& call = seen[i];
            if (!call.returned)
                continue;
            const bool changes =
                isFolder ? (call.kind == u"write" && QFileInfo(call.path).path() == stagedPath) ||
                               (call.kind == u"rename" && (QFileInfo(call.path).path() == stagedPath ||
                                                           QFileInfo(call.to).path() == stagedPath))
                         : call.kind == u"write" && call.device == status.st_dev && call.inode == status.st_ino;
            if (changes)
                lastChange = i;
        }
        if (!isFolder && !lastChange) {
            ADD_FAILURE() << entry.toStdString() << " was never seen written";
            continue;
        }
        const bool covered = std::any_of(seen.begin() + lastChange.value_or(-1) + 1, seen.begin() + move, [&](const Call& sync) {
            if (sync.returned)
                return false;
            const bool itsOwn = sync.kind == u"sync" && (isFolder ? sync.path == stagedPath
                                                                  : sync.device == status.st_dev && sync.inode == status.st_ino);
            const bool itsFileSystem = sync.kind == u"syncfs" && sync.device == library.st_dev;
            const qsizetype ended = IndexOf(seen, sync.id, true);
            return (itsOwn || itsFileSystem) && ended >= 0 && ended < move;
        });
        if (!covered)
            uncovered.append(entry.isEmpty() ? QStringLiteral("(the package's folder)") : entry);
    }
    EXPECT_TRUE(uncovered.isEmpty()) << "not on the disk as last written before the move: "
                                     << uncovered.join(u", ").toStdString();
    EXPECT_TRUE(std::any_of(seen.begin() + move, seen.end(), [&](const Call& call) {
        return call.kind == u"sync" && call.path == lib;
    })) << "the library's folder, which holds the move, is written through after it";
}

} // namespace
