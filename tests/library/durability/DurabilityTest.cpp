// What an import has written through to the disk by the moment its package becomes the
// library's: every file and folder of the new package before the rename that moves it in,
// and the library's folder, which holds that rename, after it. Watched through stand-ins of
// the C library's fsync, fdatasync, syncfs and renameat2, defined here.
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

#include <climits>

using namespace library_test;

namespace {

// One call seen: a file or folder written through ("sync", its path), its whole file
// system ("syncfs", the path it was asked through, the file system), or a rename.
struct Call
{
    QString kind;
    QString path;
    QString to;
    dev_t device = 0;
};

QMutex callsMutex;
QList<Call> calls;

QString PathOf(int fd)
{
    char buffer[PATH_MAX];
    const ssize_t length = ::readlink(QByteArray("/proc/self/fd/" + QByteArray::number(fd)).constData(), buffer,
                                      sizeof buffer);
    return length > 0 ? QFile::decodeName(QByteArray(buffer, int(length))) : QString();
}

void Note(Call call)
{
    QMutexLocker lock(&callsMutex);
    calls.append(std::move(call));
}

template <class Function>
Function Real(const char* name)
{
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

} // namespace

extern "C" {

int fsync(int fd)
{
    Note({QStringLiteral("sync"), PathOf(fd), {}});
    static const auto real = Real<int (*)(int)>("fsync");
    return real(fd);
}

int fdatasync(int fd)
{
    Note({QStringLiteral("sync"), PathOf(fd), {}});
    static const auto real = Real<int (*)(int)>("fdatasync");
    return real(fd);
}

int syncfs(int fd)
{
    struct stat status {};
    ::fstat(fd, &status);
    Note({QStringLiteral("syncfs"), PathOf(fd), {}, status.st_dev});
    static const auto real = Real<int (*)(int)>("syncfs");
    return real(fd);
}

int renameat2(int fromDir, const char* from, int toDir, const char* to, unsigned int flags)
{
    Note({QStringLiteral("rename"), QFile::decodeName(from), QFile::decodeName(to)});
    static const auto real = Real<int (*)(int, const char*, int, const char*, unsigned int)>("renameat2");
    return real(fromDir, from, toDir, to, flags);
}

} // extern "C"

namespace {

class Durability : public LibraryFolder
{
};

// Every file and folder of an imported package was on the disk before the package was
// moved into the library, and the move itself after.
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
        ASSERT_TRUE(PackageTransfer::ImportPackage(archive, &root, [&feedback](ContentOperation& operation) {
                        return operation.Run(&feedback) == 0;
                    }).Ok())
            << feedback.Texts().join(u'\n').toStdString();
    }
    QList<Call> seen;
    {
        QMutexLocker lock(&callsMutex);
        seen = calls;
    }
    const QString package = lib + QStringLiteral("/Show");
    const auto move = std::find_if(seen.begin(), seen.end(), [&](const Call& call) {
        return call.kind == u"rename" && call.to == package && StagingFolder::IsStagingName(QFileInfo(call.path).fileName());
    });
    ASSERT_NE(move, seen.end()) << "the package is moved in with one rename";
    const QString staged = move->path;
    QSet<QString> syncedBefore;
    for (auto call = seen.begin(); call != move; ++call) {
        if (call->kind == u"sync")
            syncedBefore.insert(call->path);
    }
    // Written through one by one, or with the whole file system that holds them.
    struct stat library {};
    ASSERT_EQ(::stat(QFile::encodeName(lib).constData(), &library), 0);
    const bool wholeFileSystem = std::any_of(seen.begin(), move, [&](const Call& call) {
        return call.kind == u"syncfs" && call.device == library.st_dev;
    });
    QStringList everything{QString()};
    for (const QString& entry : DiskSnapshot(package).keys())
        everything.append(entry.endsWith(u'/') ? entry.chopped(1) : entry);
    QStringList notSynced;
    for (const QString& entry : std::as_const(everything)) {
        if (!syncedBefore.contains(entry.isEmpty() ? staged : staged + QLatin1Char('/') + entry))
            notSynced.append(entry);
    }
    EXPECT_TRUE(wholeFileSystem || notSynced.isEmpty())
        << "not on the disk before the move: " << notSynced.join(u", ").toStdString();
    EXPECT_TRUE(std::any_of(move, seen.end(), [&](const Call& call) { return call.kind == u"sync" && call.path == lib; }))
        << "the library's folder, which holds the move, is written through after it";
}

} // namespace
