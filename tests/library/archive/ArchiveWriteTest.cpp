// Writing packages: member order, tools' view of the result, sharing, and failures that
// must be reported and must not damage what was there.

#include "library/archive/ArchiveLimits.h"
#include "library/archive/ArchivedStreams.h"
#include "library/archive/CustomFileSystemEngineHandler.h"
#include "library/archive/FileLayer.h"
#include "tests/common/ScopedFileSizeLimit.h"
#include "tests/library/archive/ArchiveTestSupport.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <thread>

using Handler = CustomFileSystemEngineHandler;
using archive_test::TarMember;

namespace {

// Opens, writes and Closes through FileLayer. It succeeds only if the whole buffer was accepted
// and Close reports Ok. Close is still called after a short write.
bool WriteMember(const QString& path, const QByteArray& bytes)
{
    FileLayer::File file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    const bool written = file.write(bytes) == bytes.size();
    return file.Close().Ok() && written;
}

// A member that cannot be opened reads as the marker "<unreadable>", not as empty, so it never
// matches expected empty data.
QByteArray ReadMember(const QString& path)
{
    FileLayer::File file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// Each test gets its own temporary folder, removed afterwards. FolderContents includes hidden
// entries, so a leftover file from a failed commit would show.
class WritingPackages : public testing::Test
{
protected:
    QString Path(const char* name) const { return folder.Path(QString::fromUtf8(name)); }
    QStringList FolderContents() const { return QDir(folder.Root()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden); }

    archive_test::Folder folder;
};

// Members reach the archive sorted by path, whatever order they were written in: "/a/" before
// "a/y" before "b/x", since '/' sorts before letters. The folder made with MakeDir is stored with
// a leading and trailing slash; files have neither.
TEST_F(WritingPackages, MembersAreWrittenInKeyOrderAsGzipUstar)
{
    const QString package = Path("out.qelpkg");
    {
        // From here until Commit, or the enabler's end, writes below package go to the writer
        // instead of the disk.
        Handler::ArchiveWriterEnabler writing(package);
        ASSERT_TRUE(WriteMember(package + QStringLiteral("/b/x"), "bx"));
        ASSERT_TRUE(WriteMember(package + QStringLiteral("/a/y"), "ay"));
        // a already exists through a/y, and MakeDir still succeeds.
        ASSERT_TRUE(FileLayer::MakeDir(package + QStringLiteral("/a")));
        EXPECT_FALSE(FileLayer::MakeDir(package));
        // Nothing reaches the disk before the commit.
        EXPECT_FALSE(QFile::exists(package));
        EXPECT_TRUE(FileLayer::IsDir(package + QStringLiteral("/a")));
        EXPECT_TRUE(FileLayer::IsFile(package + QStringLiteral("/b/x")));
        // The Dirs listing of the root holds a alone, though b also exists through b/x. The same
        // answer comes after the commit, from the written archive.
        EXPECT_EQ(FileLayer::EntryList(package, {}, QDir::Dirs), QStringList{QStringLiteral("a")});
        const ArchiveResult result = writing.Commit();
        ASSERT_TRUE(result.Ok()) << result.Message().toStdString();
    }
    ASSERT_TRUE(archive_test::StartsWithGzipMagic(package));
    const auto members = archive_test::ReadTar(package);
    ASSERT_EQ(members.size(), 3);
    EXPECT_EQ(members[0].path, QStringLiteral("/a/"));
    EXPECT_TRUE(members[0].directory);
    EXPECT_EQ(members[1].path, QStringLiteral("a/y"));
    EXPECT_EQ(members[1].data, QByteArray("ay"));
    EXPECT_EQ(members[2].path, QStringLiteral("b/x"));
    // After the commit, reading goes through the package on disk.
    EXPECT_EQ(ReadMember(package + QStringLiteral("/b/x")), QByteArray("bx"));
    EXPECT_EQ(FileLayer::EntryList(package, {}, QDir::Dirs), QStringList{QStringLiteral("a")});
}

// While it is written, a package answers what it holds from its members: a file, a folder
// it was given, or a folder that only the members below it make; and lists a folder's
// members. Names that share a beginning are told apart ("a-b/y" and "ab" are below no
// folder "a").
TEST_F(WritingPackages, APackageBeingWrittenAnswersWhatItHoldsFromItsMembers)
{
    const QString package = Path("out.qelpkg");
    Handler::ArchiveWriterEnabler writing(package);
    for (const char* member : {"b/x", "b/c/d", "ab", "a-b/y"})
        ASSERT_TRUE(WriteMember(package + QLatin1Char('/') + QLatin1String(member), "bytes")) << member;
    ASSERT_TRUE(FileLayer::MakeDir(package + QStringLiteral("/e/f")));
    // Each case is checked against all three queries, so a path must be exactly one of file,
    // folder or nothing.
    enum class Is { Nothing, File, Folder };
    const struct {
        const char* path;
        Is is;
    } cases[] = {
        {"b", Is::Folder},    {"b/c", Is::Folder}, {"b/x", Is::File},    {"b/x/y", Is::Nothing}, {"e", Is::Folder},
        {"e/f", Is::Folder},  {"a", Is::Nothing},  {"ab", Is::File},     {"a-b", Is::Folder},    {"a-b/y", Is::File},
        {"c", Is::Nothing},   {"b/c/d", Is::File}, {"e/f/g", Is::Nothing}, {"B", Is::Nothing},
    };
    for (const auto& [path, is] : cases) {
        SCOPED_TRACE(path);
        const QString inside = package + QLatin1Char('/') + QLatin1String(path);
        EXPECT_EQ(FileLayer::IsFile(inside), is == Is::File);
        EXPECT_EQ(FileLayer::IsDir(inside), is == Is::Folder);
        EXPECT_EQ(FileLayer::Exists(inside), is != Is::Nothing);
    }
    // A folder lists its own members; one named in no exact case, those of any case.
    const struct {
        const char* folder;
        QStringList listed;
    } listings[] = {{"b", {"x"}}, {"e", {"f"}}, {"a-b", {"y"}}, {"a", {}}, {"B", {"x"}}};
    for (const auto& [folder, listed] : listings) {
        SCOPED_TRACE(folder);
        EXPECT_EQ(FileLayer::EntryList(package + QLatin1Char('/') + QLatin1String(folder), {}, QDir::AllEntries), listed);
    }
    // The export is dropped, so nothing reaches the disk.
    writing.Discard();
}

TEST_F(WritingPackages, ArchivesAreReadableByGnuTarAndBsdtar)
{
    const QString package = Path("tools.qelpkg");
    // Large enough to be compressed in many blocks.
    const QByteArray large = archive_test::RandomBytes(700000) + QByteArray(500000, 'z');
    {
        Handler::ArchiveWriterEnabler writing(package);
        ASSERT_TRUE(FileLayer::MakeDir(package + QStringLiteral("/a")));
        ASSERT_TRUE(WriteMember(package + QStringLiteral("/a/y.bvi"), "ay"));
        ASSERT_TRUE(WriteMember(package + QStringLiteral("/b/Grün.bvi"), "bx"));
        ASSERT_TRUE(WriteMember(package + QStringLiteral("/c/large.dat"), large));
        ASSERT_TRUE(writing.Commit().Ok());
    }
    // At least 5 × 128 × 1024 = 655,360 bytes must be on disk. The 700,000 random bytes cannot
    // shrink below that, while the 500,000 'z's nearly vanish.
    ASSERT_GT(QFileInfo(package).size(), 5 * 128 * 1024);
    const QString gzip = QStandardPaths::findExecutable(QStringLiteral("gzip"));
    // gzip -t checks the whole compressed stream, including the trailer's CRC and length. The
    // check is skipped when gzip is not found.
    if (!gzip.isEmpty()) {
        int exitCode = -1;
        archive_test::RunProgram(gzip, {QStringLiteral("-t"), package}, &exitCode);
        EXPECT_EQ(exitCode, 0);
    }
    EXPECT_EQ(ReadMember(package + QStringLiteral("/c/large.dat")), large);
    for (const char* tool : {"tar", "bsdtar"}) {
        SCOPED_TRACE(tool);
        const QString program = QStandardPaths::findExecutable(QString::fromUtf8(tool));
        // GTEST_SKIP returns from the test, so when tar is missing, bsdtar is not tried either.
        if (program.isEmpty())
            GTEST_SKIP() << tool << " is not installed (scripts/install-deps installs it)";
        int exitCode = -1;
        const QByteArray listing = archive_test::RunProgram(program, {QStringLiteral("-tzf"), package}, &exitCode);
        EXPECT_EQ(exitCode, 0);
        // Each tool must list the package's own order, including the leading slash of "/a/".
        // RunProgram's UTF-8 locale keeps "Grün" unquoted.
        EXPECT_EQ(QString::fromUtf8(listing).split(u'\n', Qt::SkipEmptyParts),
                  (QStringList{QStringLiteral("/a/"), QStringLiteral("a/y.bvi"), QStringLiteral("b/Grün.bvi"),
                               QStringLiteral("c/large.dat")}));
        const QByteArray content =
            archive_test::RunProgram(program, {QStringLiteral("-xzOf"), package, QStringLiteral("a/y.bvi")}, &exitCode);
        EXPECT_EQ(exitCode, 0);
        EXPECT_EQ(content, QByteArray("ay"));
        // Extracting to standard output checks the large member byte for byte, across its many
        // compressed blocks.
        EXPECT_EQ(archive_test::RunProgram(program, {QStringLiteral("-xzOf"), package, QStringLiteral("c/large.dat")},
                                           &exitCode),
                  large);
        EXPECT_EQ(exitCode, 0);
    }
}

TEST_F(WritingPackages, FilesOpenTogetherKeepTheirOwnMembersAndPositions)
{
    const QString package = Path("two.brevantcollage");
    archive_test::StreamMessages messages;
    {
        Handler::ArchiveWriterEnabler writing(package);
        FileLayer::File first(package + QStringLiteral("/f/one.bvi"));
        FileLayer::File second(package + QStringLiteral("/f/two.bvi"));
        ASSERT_TRUE(first.open(QIODevice::WriteOnly));
        ASSERT_TRUE(second.open(QIODevice::WriteOnly));
        first.write("1a");
        second.write("2a");
        first.write("1b");
        second.write("2b");
        EXPECT_TRUE(first.Close().Ok());
        EXPECT_TRUE(second.Close().Ok());
        ASSERT_TRUE(writing.Commit().Ok());
    }
    EXPECT_EQ(ReadMember(package + QStringLiteral("/f/one.bvi")), QByteArray("1a1b"));
    EXPECT_EQ(ReadMember(package + QStringLiteral("/f/two.bvi")), QByteArray("2a2b"));
    // Three requests are met by one stream, created once. After three releases it is deleted, so
    // both open files shared one stream.
    EXPECT_EQ(messages.Take(),
              (QStringList{QStringLiteral("Request Stream"), QStringLiteral("New Stream Created"),
                           QStringLiteral("Request Stream"), QStringLiteral("Request Stream"),
                           QStringLiteral("Stream Released"), QStringLiteral("Stream Released"),
                           QStringLiteral("Stream Released"), QStringLiteral("Stream Deleted")}));
}

// Writing a package says nothing unless its logging category is switched on.
TEST_F(WritingPackages, WritingLogsNothingByDefault)
{
    const QString package = Path("quiet.qelpkg");
    // With false, the category keeps its default levels, so any message collected would be one
    // logged by default.
    archive_test::StreamMessages messages(false);
    {
        Handler::ArchiveWriterEnabler writing(package);
        FileLayer::File file(package + QStringLiteral("/f/one.bvi"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("1");
        EXPECT_TRUE(file.Close().Ok());
        ASSERT_TRUE(writing.Commit().Ok());
    }
    EXPECT_EQ(ReadMember(package + QStringLiteral("/f/one.bvi")), QByteArray("1"));
    EXPECT_TRUE(messages.Take().isEmpty());
}

TEST_F(WritingPackages, ReopenedAndReplacedMembers)
{
    const QString package = Path("re.qelpkg");
    {
        Handler::ArchiveWriterEnabler writing(package);
        ASSERT_TRUE(WriteMember(package + QStringLiteral("/f/a.bvi"), "old bytes"));
        ASSERT_TRUE(WriteMember(package + QStringLiteral("/f/a.bvi"), "new")); // WriteOnly truncates
        FileLayer::File append(package + QStringLiteral("/f/a.bvi"));
        // Append reopens the closed member with its bytes, so it ends as "new" + "+more".
        ASSERT_TRUE(append.open(QIODevice::WriteOnly | QIODevice::Append));
        append.write("+more");
        ASSERT_TRUE(append.Close().Ok());
        // A file made where a folder was replaces it.
        ASSERT_TRUE(FileLayer::MakeDir(package + QStringLiteral("/g")));
        ASSERT_TRUE(WriteMember(package + QStringLiteral("/g"), "file now"));
        // A member cannot be read back while its package is being written.
        FileLayer::File reading(package + QStringLiteral("/f/a.bvi"));
        EXPECT_FALSE(reading.open(QIODevice::ReadOnly));
        ASSERT_TRUE(writing.Commit().Ok());
    }
    const auto members = archive_test::ReadTar(package);
    // Two members, f/a.bvi and g. The folder g gave way to the file, and f is not stored as its
    // own member because it was never made with MakeDir.
    ASSERT_EQ(members.size(), 2);
    EXPECT_EQ(members[0].path, QStringLiteral("f/a.bvi"));
    EXPECT_EQ(members[0].data, QByteArray("new+more"));
    EXPECT_EQ(members[1].path, QStringLiteral("g"));
    EXPECT_FALSE(members[1].directory);
}

TEST_F(WritingPackages, OnlyMembersOpenNowAreHeldInMemory)
{
    const QString package = Path("held.qelpkg");
    Handler::ArchiveWriterEnabler writing(package);
    // Find gives the package's writing stream, so its memory use can be watched.
    const auto stream = ArchiveLibInterface::WritingArchivedStream::Find(package);
    ASSERT_TRUE(stream);
    QList<QByteArray> images;
    // Twenty members of 30,000 random bytes, 600,000 bytes in all, are each closed once written.
    for (int i = 0; i < 20; ++i) {
        images.append(archive_test::RandomBytes(30000));
        ASSERT_TRUE(WriteMember(package + QStringLiteral("/f/%1.bvi").arg(i), images.last()));
    }
    FileLayer::File open(package + QStringLiteral("/f/open.bvi"));
    ASSERT_TRUE(open.open(QIODevice::WriteOnly));
    open.write("open");
    // Only the 4 bytes of the one open member are held.
    EXPECT_EQ(stream->HeldBytes(), 4);
    // An appended member is back in memory while it is open, and leaves again.
    FileLayer::File append(package + QStringLiteral("/f/0.bvi"));
    ASSERT_TRUE(append.open(QIODevice::WriteOnly | QIODevice::Append));
    append.write("+");
    images.first().append('+');
    // Reopening 0.bvi to append brings its 30,000 bytes back, plus the one appended: 4 + 30,001.
    EXPECT_EQ(stream->HeldBytes(), 4 + 30001);
    ASSERT_TRUE(append.Close().Ok());
    ASSERT_TRUE(open.Close().Ok());
    // Once both are closed nothing is held; closed members wait outside memory until the commit.
    EXPECT_EQ(stream->HeldBytes(), 0);
    ASSERT_TRUE(writing.Commit().Ok());

    const auto members = archive_test::ReadTar(package);
    // 21 members: the 20 images and open.bvi.
    ASSERT_EQ(members.size(), 21);
    for (int i = 0; i < 20; ++i) {
        // Looked up by name, because sorted paths put "f/10.bvi" before "f/2.bvi", so archive
        // order does not follow i.
        const auto member = std::find_if(members.begin(), members.end(), [i](const auto& m) {
            return m.path == QStringLiteral("f/%1.bvi").arg(i);
        });
        ASSERT_NE(member, members.end());
        EXPECT_EQ(member->data, images[i]) << i;
    }
}

TEST_F(WritingPackages, AMemberThatCannotBeSetAsideFailsTheExport)
{
    const QString package = Path("keep.qelpkg");
    // An existing package that the failed export must leave byte for byte as it was.
    archive_test::WriteTar(package, {{QStringLiteral("f/a.bvi"), TarMember::File, "the old package"}});
    const QByteArray before = archive_test::FileBytes(package);
    {
        Handler::ArchiveWriterEnabler writing(package);
        // Closed members go to a temporary file, which cannot grow past the limit; the
        // export goes on, and its commit fails and says why.
        testing_env::ScopedFileSizeLimit limit(64 * 1024);
        for (const char* name : {"/f/a.bvi", "/f/b.bvi", "/f/c.bvi"})
            EXPECT_TRUE(WriteMember(package + QString::fromUtf8(name), archive_test::RandomBytes(40000)));
        const ArchiveResult committed = writing.Commit();
        EXPECT_FALSE(committed.Ok());
        EXPECT_TRUE(committed.Message().contains(QStringLiteral("\"f/b.bvi\" could not be set aside")))
            << committed.Message().toStdString();
        EXPECT_TRUE(committed.Message().contains(QStringLiteral("temporary file"))) << committed.Message().toStdString();
    }
    EXPECT_EQ(archive_test::FileBytes(package), before);
}

TEST_F(WritingPackages, MembersCannotGrowPastTheCapForTheirKind)
{
    const QString package = Path("cap.qelpkg");
    Handler::ArchiveWriterEnabler writing(package);
    FileLayer::File file(package + QStringLiteral("/f/a.bvi"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Writing exactly the cap succeeds; one byte more returns -1.
    EXPECT_EQ(file.write(QByteArray(int(ArchiveLimits::kMaxImageMemberSize), 'x')), ArchiveLimits::kMaxImageMemberSize);
    EXPECT_EQ(file.write("y"), -1);
    // The export is spoilt: nothing is written, and both the file and the commit say why.
    const ArchiveResult closed = file.Close();
    EXPECT_FALSE(closed.Ok());
    const ArchiveResult committed = writing.Commit();
    EXPECT_FALSE(committed.Ok());
    EXPECT_TRUE(committed.Message().contains(closed.Message())) << committed.Message().toStdString();
    // Not even a partial package appears.
    EXPECT_FALSE(QFile::exists(package));
}

TEST_F(WritingPackages, AnUnwritablePlaceFailsAndSaysSo)
{
    // A regular file where a folder should be: even root cannot write below it.
    QFile blocker(Path("blocker"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const QString package = Path("blocker/out.qelpkg");
    Handler::ArchiveWriterEnabler writing(package);
    ASSERT_TRUE(WriteMember(package + QStringLiteral("/f/a.bvi"), "bytes"));
    const ArchiveResult result = writing.Commit();
    EXPECT_FALSE(result.Ok());
    EXPECT_TRUE(result.Message().contains(package)) << result.Message().toStdString();
    // The test folder holds only the blocker, so the failed commit left no file in it.
    EXPECT_EQ(FolderContents(), QStringList{QStringLiteral("blocker")});
    // Asking again gives the same answer and writes nothing more.
    EXPECT_EQ(writing.Commit().Message(), result.Message());
}

TEST_F(WritingPackages, AWriteThatFailsHalfWayLeavesThePreviousArchiveWhole)
{
    const QString package = Path("keep.qelpkg");
    archive_test::WriteTar(package, {{QStringLiteral("f/a.bvi"), TarMember::File, "the old package"}});
    const QByteArray before = archive_test::FileBytes(package);
    {
        Handler::ArchiveWriterEnabler writing(package);
        // Random bytes do not compress: the archive outgrows the limit half-way.
        ASSERT_TRUE(WriteMember(package + QStringLiteral("/f/a.bvi"), archive_test::RandomBytes(60000)));
        ASSERT_TRUE(WriteMember(package + QStringLiteral("/f/b.bvi"), archive_test::RandomBytes(60000)));
        // The limit is set after both members were written, so only the commit's writing of the
        // archive runs into it. The 120,000 random bytes cannot compress below 64 KiB.
        testing_env::ScopedFileSizeLimit limit(64 * 1024);
        const ArchiveResult result = writing.Commit();
        EXPECT_FALSE(result.Ok());
        // The cause as the system gave it (a file-size limit here, a full disk elsewhere).
        EXPECT_TRUE(result.Message().endsWith(QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(EFBIG))))
            << result.Message().toStdString();
    }
    // The old archive is byte for byte unchanged. The only entry is the package, so the partial
    // new archive did not stay.
    EXPECT_EQ(archive_test::FileBytes(package), before);
    EXPECT_EQ(FolderContents(), QStringList{QStringLiteral("keep.qelpkg")});
    // The old package's member is still readable through the layer.
    EXPECT_EQ(ReadMember(package + QStringLiteral("/f/a.bvi")), QByteArray("the old package"));
}

TEST_F(WritingPackages, AFailureInTheLastBytesOfTheArchiveIsReported)
{
    // The archive's last bytes reach the disk only as the commit flushes them: a disk that
    // fills up right there must fail the export too, not leave a truncated package.
    const QByteArray member = archive_test::RandomBytes(20000);
    const QString sized = Path("sized.qelpkg");
    const QString package = Path("keep.qelpkg");
    // The old package's bytes: its gzip header carries the second it was written in too.
    const auto writeOldPackage = [&] {
        archive_test::WriteTar(package, {{QStringLiteral("f/a.bvi"), TarMember::File, "the old package"}});
        return archive_test::FileBytes(package);
    };
    QByteArray before = writeOldPackage();

    // Writes the archive once to learn its size, then again under a file-size limit one byte
    // short of it. Each tar header carries the second it was written in, and another second
    // can compress to another size, so both go in one second.
    bool committed = true;
    for (int attempt = 0;; ++attempt) {
        // Ten tries, then the test fails, if every pair of exports straddled a second boundary.
        ASSERT_LT(attempt, 10) << "no two archives were written within one second";
        // Removed so the sizing export starts without an existing file.
        QFile::remove(sized);
        const qint64 second = QDateTime::currentSecsSinceEpoch();
        {
            Handler::ArchiveWriterEnabler writing(sized);
            ASSERT_TRUE(WriteMember(sized + QStringLiteral("/f/a.bvi"), member));
            ASSERT_TRUE(writing.Commit().Ok());
        }
        // The size of an archive written in this second. The next export writes the same bytes and
        // so needs exactly this many.
        const qint64 size = QFileInfo(sized).size();
        {
            Handler::ArchiveWriterEnabler writing(package);
            ASSERT_TRUE(WriteMember(package + QStringLiteral("/f/a.bvi"), member));
            // One byte short: everything but the last byte fits, so only the final flush at the
            // commit can fail.
            testing_env::ScopedFileSizeLimit limit(rlim_t(size - 1));
            committed = writing.Commit().Ok();
        }
        // Both exports fell in the second the try began in, so the limit was exactly one byte
        // short of what the second export needed.
        if (QDateTime::currentSecsSinceEpoch() == second)
            break;
        // Another try. The old package is written again because this export may have replaced it,
        // and before is taken again since its gzip header time changed.
        before = writeOldPackage();
    }
    EXPECT_FALSE(committed);
    EXPECT_EQ(archive_test::FileBytes(package), before);
    // sized.qelpkg stays as written, and the failed export left nothing beside the old package.
    EXPECT_EQ(FolderContents(), (QStringList{QStringLiteral("keep.qelpkg"), QStringLiteral("sized.qelpkg")}));
}

TEST_F(WritingPackages, ADiscardedExportChangesNothing)
{
    const QString package = Path("discard.qelpkg");
    archive_test::WriteTar(package, {{QStringLiteral("f/a.bvi"), TarMember::File, "kept"}});
    const QByteArray before = archive_test::FileBytes(package);
    {
        Handler::ArchiveWriterEnabler writing(package);
        ASSERT_TRUE(WriteMember(package + QStringLiteral("/f/a.bvi"), "replaced"));
        // Every member written so far is dropped.
        writing.Discard();
        // Once given up, the package is read again.
        EXPECT_EQ(ReadMember(package + QStringLiteral("/f/a.bvi")), QByteArray("kept"));
    }
    EXPECT_EQ(archive_test::FileBytes(package), before);
}

TEST_F(WritingPackages, AFileStillOpenAtTheCommitWritesTheArchiveWhenClosed)
{
    const QString package = Path("late.qelpkg");
    // The file outlives the enabler, so the file can finish the export after the enabler's scope
    // ends.
    FileLayer::File file(package + QStringLiteral("/f/a.bvi"));
    {
        Handler::ArchiveWriterEnabler writing(package);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("late");
        // The commit does not succeed while a member is still open, and nothing is on disk yet.
        EXPECT_FALSE(writing.Commit().Ok());
        EXPECT_FALSE(QFile::exists(package));
    }
    // Closing the last open member after the enabler is gone writes the archive and returns its
    // result.
    const ArchiveResult result = file.Close();
    ASSERT_TRUE(result.Ok()) << result.Message().toStdString();
    EXPECT_EQ(ReadMember(package + QStringLiteral("/f/a.bvi")), QByteArray("late"));
}

TEST_F(WritingPackages, FirmwarePackagesAreNeverWritten)
{
    const QString package = Path("fw.qrvpkg");
    archive_test::WriteTar(package, {{QStringLiteral("/brevant_motion.bin"), TarMember::File, "motion"}});
    const QByteArray before = archive_test::FileBytes(package);
    {
        Handler::ArchiveWriterEnabler writing(package);
        FileLayer::File file(package + QStringLiteral("/brevant_motion.bin"));
        // Opening for writing fails at once in a package of this kind, and the commit gives the
        // reason.
        EXPECT_FALSE(file.open(QIODevice::WriteOnly));
        EXPECT_TRUE(writing.Commit().Message().contains(QStringLiteral("not a package that can be written")));
    }
    EXPECT_EQ(archive_test::FileBytes(package), before);
}

TEST_F(WritingPackages, NonAsciiNamesAreWrittenAsUtf8InAnyLocale)
{
    const QString package = Path("utf8.qelpkg");
    // The previous locale is copied into a std::string because the pointer setlocale returns may
    // be overwritten by the next call. The C locale is then set, where a locale-dependent
    // conversion could not keep ü and ä.
    const std::string previous = std::setlocale(LC_CTYPE, nullptr);
    std::setlocale(LC_CTYPE, "C");
    {
        Handler::ArchiveWriterEnabler writing(package);
        EXPECT_TRUE(WriteMember(package + QStringLiteral("/Grün/ä.bvi"), "a"));
        EXPECT_TRUE(writing.Commit().Ok());
    }
    // The locale is restored before the checks, so a failed expectation cannot leave it changed.
    std::setlocale(LC_CTYPE, previous.c_str());
    const auto members = archive_test::ReadTar(package);
    ASSERT_EQ(members.size(), 1);
    EXPECT_EQ(members[0].path, QStringLiteral("Grün/ä.bvi"));
}

TEST_F(WritingPackages, AnExportOnWorkerThreadsLeavesOtherReadersAlone)
{
    // The export's enabler lives on this thread, its files are written by two workers,
    // and a third thread keeps reading another package meanwhile.
    const QString source = Path("source.qelpkg");
    archive_test::WriteTar(source, {{QStringLiteral("f/a.bvi"), TarMember::File, "source bytes"}});
    const QString package = Path("threads.qelpkg");
    // 40 members per worker, 80 in all. Each holds its own name, so members crossing between
    // workers would show.
    constexpr int kMembersPerWorker = 40;
    std::atomic<bool> writing{true};
    std::atomic<int> badReads{0};
    {
        Handler::ArchiveWriterEnabler enabler(package);
        // Reads the source package in a loop until both workers are done, counting any read that
        // does not return its bytes.
        std::thread reader([&] {
            while (writing.load()) {
                if (ReadMember(source + QStringLiteral("/f/a.bvi")) != QByteArray("source bytes"))
                    ++badReads;
            }
        });
        auto work = [&](int worker) {
            for (int i = 0; i < kMembersPerWorker; ++i) {
                const QString name = QStringLiteral("/w%1/m%2.bvi").arg(worker).arg(i);
                // The result is ignored here; the count and content checks after the commit catch
                // a lost or mixed member.
                WriteMember(package + name, name.toUtf8());
            }
        };
        std::thread first(work, 1);
        std::thread second(work, 2);
        first.join();
        second.join();
        // Workers are joined before the reader stops, so reading overlaps the whole export.
        writing = false;
        reader.join();
        // The commit runs on the enabler's thread after every worker has finished.
        ASSERT_TRUE(enabler.Commit().Ok());
    }
    EXPECT_EQ(badReads.load(), 0);
    const auto members = archive_test::ReadTar(package);
    ASSERT_EQ(members.size(), 2 * kMembersPerWorker);
    // A member stored as "w1/m0.bvi" must hold "/w1/m0.bvi", the name it was written under.
    for (const auto& member : members)
        EXPECT_EQ(QByteArray('/' + member.path.toUtf8()), member.data);
}

TEST(WritingPlainFiles, PlainFilesAreReplacedOnlyWhenWhollyWritten)
{
    archive_test::Folder folder;
    const QString path = folder.Path(QStringLiteral("config.xml"));
    // The path lies in no package, so the layer writes a plain file.
    ASSERT_TRUE(WriteMember(path, "first"));
    EXPECT_EQ(archive_test::FileBytes(path), QByteArray("first"));
    {
        FileLayer::File file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The limit comes after opening, and Close reports the failure with the same text as
        // errorString.
        testing_env::ScopedFileSizeLimit limit(64 * 1024);
        file.write(archive_test::RandomBytes(200000));
        const ArchiveResult result = file.Close();
        EXPECT_FALSE(result.Ok());
        EXPECT_EQ(file.errorString(), result.Message());
        EXPECT_TRUE(result.Message().endsWith(QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(EFBIG))))
            << result.Message().toStdString();
    }
    // The old content survives, and no temporary file remains beside it, hidden ones included.
    EXPECT_EQ(archive_test::FileBytes(path), QByteArray("first"));
    EXPECT_EQ(QDir(folder.Root()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("config.xml")});

    // config.xml is a file, so nothing can be created below it, and the open leaves an error text.
    FileLayer::File blocked(folder.Path(QStringLiteral("config.xml/inside")));
    EXPECT_FALSE(blocked.open(QIODevice::WriteOnly));
    EXPECT_FALSE(blocked.errorString().isEmpty());
}

TEST(WritingPlainFiles, PlainFoldersThroughTheLayer)
{
    archive_test::Folder folder;
    FileLayer::Dir dir(folder.Root());
    ASSERT_TRUE(dir.mkdir(QStringLiteral("p")));
    // A second mkdir of an existing folder fails.
    EXPECT_FALSE(dir.mkdir(QStringLiteral("p")));
    ASSERT_TRUE(dir.cd(QStringLiteral("p")));
    EXPECT_FALSE(dir.cd(QStringLiteral("missing")));
    EXPECT_EQ(dir.dirName(), QStringLiteral("p"));
    ASSERT_TRUE(WriteMember(dir.absoluteFilePath(QStringLiteral("a.bvi")), "a"));
    EXPECT_TRUE(dir.rename(QStringLiteral("a.bvi"), QStringLiteral("b.bvi")));
    EXPECT_EQ(dir.entryList({QStringLiteral("*.bvi")}, QDir::Files), QStringList{QStringLiteral("b.bvi")});
    // Renaming into a package path is refused.
    EXPECT_FALSE(dir.rename(QStringLiteral("b.bvi"), QStringLiteral("x.qelpkg/b.bvi")));
    EXPECT_TRUE(dir.remove(QStringLiteral("b.bvi")));
    ASSERT_TRUE(dir.cdUp());
    EXPECT_TRUE(dir.rmdir(QStringLiteral("p")));
    // cdUp comes back to exactly the root path.
    EXPECT_EQ(dir.absolutePath(), folder.Root());
}

} // namespace
