// Reading packages: listing, existence, member data, damage and bounds.

#include "library/archive/ArchiveIndex.h"
#include "library/archive/ArchiveLimits.h"
#include "library/archive/ArchivePaths.h"
#include "library/archive/CustomFileSystemEngineHandler.h"
#include "library/archive/FileLayer.h"
#include "tests/common/ScopedFileSizeLimit.h"
#include "tests/library/archive/ArchiveTestSupport.h"

#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>

#include <unistd.h>

using archive_test::TarMember;

namespace {

// Filter sets passed as the third argument of FileLayer::EntryList: kDirs asks for folders only
// and leaves out "." and "..", kFiles asks for files only.
constexpr QDir::Filters kDirs = QDir::Dirs | QDir::NoDotAndDotDot;
constexpr QDir::Filters kFiles = QDir::Files;

// Each test gets a fresh fixture, so every test starts from the same package written in SetUp and
// may write more archives into its own folder.
class ReadingPackages : public testing::Test
{
protected:
    // Each odd member name feeds a check below. "/f" and "f/" both name the folder f, which is
    // listed once. "g" has only a member beneath it and no header. "CVS" is a folder while "h/CVS"
    // is a file. "./" and "." name the package itself, and "../escape.bvi" points outside it. The
    // compression is WriteTar's default, which the plain-tar test switches off with gzip=false.
    void SetUp() override
    {
        package = folder.Path(QStringLiteral("p.qelpkg"));
        archive_test::WriteTar(package, {
                                            {QStringLiteral("/f"), TarMember::Directory, {}},
                                            {QStringLiteral("f/a.bvi"), TarMember::File, "first image"},
                                            {QStringLiteral("g/b.bvi"), TarMember::File, "second"},
                                            {QStringLiteral("CVS"), TarMember::Directory, {}},
                                            {QStringLiteral("h/CVS"), TarMember::File, "not a folder"},
                                            {QStringLiteral("./"), TarMember::Directory, {}},
                                            {QStringLiteral("."), TarMember::Directory, {}},
                                            {QStringLiteral("../escape.bvi"), TarMember::File, "outside"},
                                            {QStringLiteral("f/"), TarMember::Directory, {}},
                                            {QStringLiteral("f/config.xml"), TarMember::File, "<objects/>"},
                                        });
    }

    // Joins a member path, given as UTF-8, to the package path with '/'. FileLayer is handed such
    // joined paths to reach members inside the package.
    QString In(const char* member) const { return package + QLatin1Char('/') + QString::fromUtf8(member); }

    // Holds the package and any further archives a test writes; Path() names a file inside it and
    // Root() is the folder itself.
    archive_test::Folder folder;
    QString package;
};

TEST_F(ReadingPackages, ListsDirectChildrenByTheirHeaders)
{
    // "g" has no header of its own, so it is no folder of the listing; "CVS" folders are
    // never listed, "." and ".." are no folders, and "f" is listed once.
    EXPECT_EQ(FileLayer::EntryList(package, {}, kDirs), QStringList{QStringLiteral("f")});
    // The root holds no files: "h/CVS" lies in h, and "../escape.bvi" is not taken as a member at
    // the root.
    EXPECT_EQ(FileLayer::EntryList(package, {}, kFiles), QStringList());
    // Both files of f are listed whether they came from a "/f", "f" or "f/" header.
    EXPECT_EQ(FileLayer::EntryList(In("f"), {}, kFiles), (QStringList{QStringLiteral("a.bvi"), QStringLiteral("config.xml")}));
    // Only folders named CVS are skipped, so a file called CVS is still listed.
    EXPECT_EQ(FileLayer::EntryList(In("h"), {}, kFiles), QStringList{QStringLiteral("CVS")});
    // No folder is named "F" in that exact case, so f is found without regard to case. The "*.BVI"
    // filter also matches "a.bvi" regardless of case.
    EXPECT_EQ(FileLayer::EntryList(In("F"), {QStringLiteral("*.BVI")}, kFiles), QStringList{QStringLiteral("a.bvi")});
    // The name filter applies to folders as well, so "f" drops out, and the root has no files to
    // match.
    EXPECT_EQ(FileLayer::EntryList(package, {QStringLiteral("*.bvi")}, kDirs | kFiles), QStringList());
}

// Folders whose names differ in case alone are two folders; only a name that no folder
// bears in its exact case is looked up without regard to case.
TEST(ReadingArchives, FoldersDifferingInCaseListTheirOwnMembers)
{
    // Writes two pairs of folders whose names differ only in case. Intro and intro each hold one
    // file; Empty has none, while empty holds one.
    archive_test::Folder folder;
    const QString package = folder.Path(QStringLiteral("cases.qelpkg"));
    archive_test::WriteTar(package, {{QStringLiteral("Intro/"), TarMember::Directory, {}},
                                     {QStringLiteral("Intro/a.bvi"), TarMember::File, "a"},
                                     {QStringLiteral("intro/"), TarMember::Directory, {}},
                                     {QStringLiteral("intro/b.bvi"), TarMember::File, "b"},
                                     {QStringLiteral("Empty/"), TarMember::Directory, {}},
                                     {QStringLiteral("empty/"), TarMember::Directory, {}},
                                     {QStringLiteral("empty/c.bvi"), TarMember::File, "c"}});
    // Lists the files of a folder named by a UTF-8 path inside the package.
    const auto list = [&](const char* member) {
        return FileLayer::EntryList(package + QLatin1Char('/') + QString::fromUtf8(member), {}, kFiles);
    };
    // QDir::Name sorts with regard to case, so every name starting with an upper-case letter comes
    // before the lower-case ones.
    EXPECT_EQ(FileLayer::EntryList(package, {}, kDirs, QDir::Name),
              (QStringList{QStringLiteral("Empty"), QStringLiteral("Intro"), QStringLiteral("empty"), QStringLiteral("intro")}));
    EXPECT_EQ(list("Intro"), QStringList{QStringLiteral("a.bvi")});
    EXPECT_EQ(list("intro"), QStringList{QStringLiteral("b.bvi")});
    // "Empty" exists in this exact case, so its own empty listing is returned and empty/c.bvi is
    // not pulled in.
    EXPECT_EQ(list("Empty"), QStringList());
    // No folder bears "INTRO" exactly, so the case-blind lookup joins both Intro and intro, giving
    // a.bvi then b.bvi.
    EXPECT_EQ(list("INTRO"), (QStringList{QStringLiteral("a.bvi"), QStringLiteral("b.bvi")}));
}

// Members whose names would place them outside the package are named, as the archive
// names them: never taken silently for members inside it, nor dropped without a word.
TEST_F(ReadingPackages, MembersThatWouldLandOutsideThePackageAreNamed)
{
    // Of the fixture's members, only "../escape.bvi" is reported, spelled as the archive spells
    // it.
    EXPECT_EQ(FileLayer::EscapingMembers(package), QStringList{QStringLiteral("../escape.bvi")});
    // Asking about a path inside the package yields an empty list, not the package's escaping
    // members.
    EXPECT_EQ(FileLayer::EscapingMembers(In("f")), QStringList()) << "only the package itself answers";
    // A plain folder on disk has no archive members, so the list is empty.
    EXPECT_EQ(FileLayer::EscapingMembers(folder.Root()), QStringList());

    // A second archive mixing absolute names, a name that climbs out through "..", and one member
    // that stays inside.
    const QString absolute = folder.Path(QStringLiteral("absolute.qelpkg"));
    archive_test::WriteTar(absolute, {{QStringLiteral("/f"), TarMember::Directory, {}},
                                      {QStringLiteral("/etc/x.bvi"), TarMember::File, "outside"},
                                      {QStringLiteral("/g/h"), TarMember::Directory, {}},
                                      {QStringLiteral("f/../../y.bvi"), TarMember::File, "outside"},
                                      {QStringLiteral("f/a.bvi"), TarMember::File, "inside"}});
    // The directory "/g/h" is reported as "/g/h/" with a trailing slash. "f/../../y.bvi" counts
    // even though it starts inside f, while "/f" and "f/a.bvi" are absent from the expected list.
    EXPECT_EQ(FileLayer::EscapingMembers(absolute),
              (QStringList{QStringLiteral("/etc/x.bvi"), QStringLiteral("/g/h/"), QStringLiteral("f/../../y.bvi")}));
}

TEST_F(ReadingPackages, SortsListingsWhenAsked)
{
    const QString sorted = folder.Path(QStringLiteral("sorted.qelpkg"));
    archive_test::WriteTar(sorted, {{QStringLiteral("b"), TarMember::Directory, {}},
                                    {QStringLiteral("a.bvi"), TarMember::File, "1"},
                                    {QStringLiteral("C"), TarMember::Directory, {}},
                                    {QStringLiteral("A"), TarMember::Directory, {}}});
    // Lists folders and files together, without "." and "..", so the order of both kinds can be
    // checked.
    const QDir::Filters all = QDir::AllEntries | QDir::NoDotAndDotDot;
    // With no sort flags, entries come back in the order the archive stores them.
    EXPECT_EQ(FileLayer::EntryList(sorted, {}, all),
              (QStringList{QStringLiteral("b"), QStringLiteral("a.bvi"), QStringLiteral("C"), QStringLiteral("A")}));
    // A case-sensitive name sort puts upper-case "A" and "C" before "a.bvi" and "b".
    EXPECT_EQ(FileLayer::EntryList(sorted, {}, all, QDir::Name),
              (QStringList{QStringLiteral("A"), QStringLiteral("C"), QStringLiteral("a.bvi"), QStringLiteral("b")}));
    // Folders come first and are sorted without regard to case (A, b, C), followed by the one
    // file, a.bvi.
    EXPECT_EQ(FileLayer::EntryList(sorted, {}, all, QDir::Name | QDir::IgnoreCase | QDir::DirsFirst),
              (QStringList{QStringLiteral("A"), QStringLiteral("b"), QStringLiteral("C"), QStringLiteral("a.bvi")}));
}

TEST_F(ReadingPackages, AnswersExistenceAndTypeFromTheArchive)
{
    // Each row gives a member path and whether it should exist and whether it should be a folder.
    // An empty member stands for the package itself.
    const struct
    {
        const char* member;
        bool exists;
        bool dir;
    } cases[] = {
        {"", true, true},          {"f", true, true},         {"g", true, true}, // below members: a folder
        {"f/a.bvi", true, false},  {"f/zz.bvi", false, false}, {"F/a.bvi", false, false},
        {"x/y.bvi", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.member);
        // An empty member string tests the package path itself, which answers as an existing
        // folder.
        const QString path = *c.member ? In(c.member) : package;
        EXPECT_EQ(FileLayer::Exists(path), c.exists);
        EXPECT_EQ(FileLayer::IsDir(path), c.dir);
        // A path counts as a file exactly when it exists and is no folder. Note that "F/a.bvi"
        // fails: the case-blind fallback that listing uses is not applied here.
        EXPECT_EQ(FileLayer::IsFile(path), c.exists && !c.dir);
    }
    // A member path inside a package that does not exist on disk answers false rather than
    // failing.
    EXPECT_FALSE(FileLayer::Exists(folder.Path(QStringLiteral("missing.qelpkg/f/a.bvi"))));
    // A path with the "decode#" prefix before the package still answers true.
    EXPECT_TRUE(FileLayer::Exists(QStringLiteral("decode#") + package));
    // 11 is the length of "first image". A member that does not exist reports size 0.
    EXPECT_EQ(FileLayer::Size(In("f/a.bvi")), 11);
    EXPECT_EQ(FileLayer::Size(In("f/zz.bvi")), 0);
}

TEST_F(ReadingPackages, ReadsMembersByExactPath)
{
    FileLayer::File file(In("f/a.bvi"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << file.errorString().toStdString();
    EXPECT_EQ(file.size(), 11);
    EXPECT_EQ(file.readAll(), QByteArray("first image"));
    EXPECT_TRUE(file.atEnd());
    // The bytes at offsets 6, 7 and 8 of "first image" are 'i', 'm' and 'a'.
    ASSERT_TRUE(file.seek(6));
    EXPECT_EQ(file.read(3), QByteArray("ima"));
    file.close();

    // Each of these fails to open as a file: a folder or file name in the wrong case, the folder
    // f, the package itself, and an absent member. Each failure sets a non-empty error string.
    for (const char* missing : {"F/a.bvi", "f/A.bvi", "f", "", "f/zz.bvi"}) {
        SCOPED_TRACE(missing);
        FileLayer::File other(*missing ? In(missing) : package);
        EXPECT_FALSE(other.open(QIODevice::ReadOnly));
        EXPECT_FALSE(other.errorString().isEmpty());
    }
}

TEST_F(ReadingPackages, MembersCannotBeChangedOutsideAnExport)
{
    // Every write-like call below is refused while reading. The last two lines confirm that
    // neither the package file nor its listing changed.
    FileLayer::File file(In("f/a.bvi"));
    EXPECT_FALSE(file.open(QIODevice::WriteOnly));
    EXPECT_FALSE(FileLayer::Remove(In("f/a.bvi")));
    EXPECT_FALSE(FileLayer::Remove(package));
    EXPECT_FALSE(FileLayer::Rename(package, folder.Path(QStringLiteral("q.qelpkg"))));
    EXPECT_FALSE(FileLayer::MakeDir(In("new")));
    EXPECT_FALSE(FileLayer::RemoveDir(In("f")));
    EXPECT_TRUE(QFile::exists(package));
    EXPECT_EQ(FileLayer::EntryList(package, {}, kDirs), QStringList{QStringLiteral("f")});
}

TEST_F(ReadingPackages, ReaderEngineEndsAMemberWithZeroAndContinuesOnASecondOpen)
{
    // Works with the reader engine directly rather than through FileLayer::File, to see its raw
    // read results.
    auto engine = CustomFileSystemEngineHandler::create(In("g/b.bvi"));
    ASSERT_TRUE(engine);
    char buffer[16];
    EXPECT_EQ(engine->read(buffer, 4), -1); // not open
    ASSERT_TRUE(engine->open(QIODevice::ReadOnly));
    EXPECT_EQ(engine->read(buffer, 4), 4);
    // A second open on an engine that is already open succeeds and does not rewind. The next read
    // therefore starts at offset 4 of "second", leaving 2 of its 6 bytes.
    EXPECT_TRUE(engine->open(QIODevice::ReadOnly));
    EXPECT_EQ(engine->read(buffer, 16), 2);
    EXPECT_EQ(QByteArray(buffer, 2), QByteArray("nd"));
    // Once the member is used up, read returns 0, not -1.
    EXPECT_EQ(engine->read(buffer, 16), 0);
    EXPECT_FALSE(engine->close());
}

TEST_F(ReadingPackages, AScanWalksTheArchiveOnce)
{
    // Clears the cache so the one expected build is counted from a known start.
    ArchiveLibInterface::ArchiveIndexCache::Clear();
    const int before = ArchiveLibInterface::ArchiveIndexCache::BuildCount();
    FileLayer::EntryList(package, {}, kDirs);
    FileLayer::EntryList(In("f"), {QStringLiteral("*.bvi")}, kFiles);
    for (const char* member : {"f/a.bvi", "f/config.xml", "g/b.bvi"}) {
        FileLayer::File file(In(member));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    }
    // Two listings and three opens all share a single walk of the archive.
    EXPECT_EQ(ArchiveLibInterface::ArchiveIndexCache::BuildCount(), before + 1);

    // A changed archive is walked again.
    archive_test::WriteTar(package, {{QStringLiteral("f/a.bvi"), TarMember::File, "changed, and longer"}});
    FileLayer::File file(In("f/a.bvi"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("changed, and longer"));
    EXPECT_EQ(ArchiveLibInterface::ArchiveIndexCache::BuildCount(), before + 2);
}

TEST(ReadingArchives, PlainTarAndLargeMembersAreRead)
{
    archive_test::Folder folder;
    const QString package = folder.Path(QStringLiteral("fw.qrvpkg"));
    // Larger than the index holds in memory: read by walking to it.
    const QByteArray image = archive_test::RandomBytes(int(ArchiveLimits::kMaxHeldMemberSize) + 4321);
    archive_test::WriteTar(package,
                           {{QStringLiteral("/brevant_fpga.bin"), TarMember::File, image},
                            {QStringLiteral("/Brevant_config.xml"), TarMember::File, "<fpga version=\"7\"/>"}},
                           /*gzip=*/false);
    // The members were stored with a leading '/', yet they are reached by package + "/" + name.
    FileLayer::File fpga(package + QStringLiteral("/brevant_fpga.bin"));
    ASSERT_TRUE(fpga.open(QIODevice::ReadOnly));
    EXPECT_EQ(fpga.readAll(), image);
    FileLayer::File config(package + QStringLiteral("/Brevant_config.xml"));
    // The content has no line ends, so opening in Text mode leaves its bytes as they are.
    ASSERT_TRUE(config.open(QIODevice::ReadOnly | QIODevice::Text));
    EXPECT_EQ(config.readAll(), QByteArray("<fpga version=\"7\"/>"));
}

TEST(ReadingArchives, MembersTheIndexCannotSetAsideAreStillRead)
{
    archive_test::Folder folder;
    const QString package = folder.Path(QStringLiteral("aside.qelpkg"));
    // Two 40000-byte members: one fits under the 64 KiB limit set below, but both together (80000
    // bytes) do not.
    const QList<QByteArray> images = {archive_test::RandomBytes(40000), archive_test::RandomBytes(40000)};
    archive_test::WriteTar(package, {{QStringLiteral("f/a.bvi"), TarMember::File, images[0]},
                                     {QStringLiteral("f/b.bvi"), TarMember::File, images[1]}});
    // Clears the cache so the index is built while the size limit is in force, not reused from an
    // earlier test.
    ArchiveLibInterface::ArchiveIndexCache::Clear();
    // The index's temporary file takes the first member, not the second.
    testing_env::ScopedFileSizeLimit limit(64 * 1024);
    for (int i = 0; i < 2; ++i) {
        FileLayer::File file(package + (i == 0 ? QStringLiteral("/f/a.bvi") : QStringLiteral("/f/b.bvi")));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << i;
        EXPECT_EQ(file.readAll(), images[i]) << i;
    }
    const auto index = ArchiveLibInterface::ArchiveIndexCache::Get(package);
    ASSERT_TRUE(index);
    // The first member was set aside and the second was not, yet both read back whole in the loop
    // above.
    EXPECT_TRUE(index->Find(QStringLiteral("f/a.bvi"))->held);
    EXPECT_FALSE(index->Find(QStringLiteral("f/b.bvi"))->held);
}

TEST(ReadingArchives, MembersOverTheCapForTheirKindAreRefused)
{
    archive_test::Folder folder;
    const QString package = folder.Path(QStringLiteral("big.qelpkg"));
    // config.xml is one byte over the config cap and a.bvi one byte over the image cap. b.bvi sits
    // exactly at the image cap.
    archive_test::WriteTar(package,
                           {{QStringLiteral("f/config.xml"), TarMember::File,
                             QByteArray(int(ArchiveLimits::kMaxConfigMemberSize) + 1, ' ')},
                            {QStringLiteral("f/a.bvi"), TarMember::File,
                             QByteArray(int(ArchiveLimits::kMaxImageMemberSize) + 1, 'x')},
                            {QStringLiteral("f/b.bvi"), TarMember::File,
                             QByteArray(int(ArchiveLimits::kMaxImageMemberSize), 'y')}});
    for (const char* member : {"f/config.xml", "f/a.bvi"}) {
        SCOPED_TRACE(member);
        FileLayer::File file(package + QLatin1Char('/') + QString::fromUtf8(member));
        EXPECT_FALSE(file.open(QIODevice::ReadOnly));
    }
    FileLayer::File file(package + QStringLiteral("/f/b.bvi"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // A member exactly at its cap opens, so the cap is inclusive.
    EXPECT_EQ(file.size(), ArchiveLimits::kMaxImageMemberSize);
}

TEST(ReadingArchives, DamagedArchivesGiveWhatCouldBeReadAndNoMore)
{
    archive_test::Folder folder;
    const QString package = folder.Path(QStringLiteral("cut.qelpkg"));
    // Written without gzip, so cutting the file leaves a readable front. The 60000-byte member
    // ensures that removing the last 40000 bytes cuts through b/y.bvi's data, while its header and
    // everything before it stay intact.
    archive_test::WriteTar(package, {{QStringLiteral("a"), TarMember::Directory, {}},
                                     {QStringLiteral("a/x.bvi"), TarMember::File, "x"},
                                     {QStringLiteral("b"), TarMember::Directory, {}},
                                     {QStringLiteral("b/y.bvi"), TarMember::File, archive_test::RandomBytes(60000)}},
                           /*gzip=*/false);
    EXPECT_TRUE(FileLayer::IsListable(package));
    QFile file(package);
    // Removes the last 40000 bytes of the file on disk.
    ASSERT_TRUE(file.resize(file.size() - 40000));
    // Both folders still list, since their headers lie before the cut.
    EXPECT_EQ(FileLayer::EntryList(package, {}, kDirs), (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
    // What it lists is not all it holds.
    EXPECT_FALSE(FileLayer::IsListable(package));
    // Even folder a, whose only member lies wholly before the cut, is not listable once the
    // archive as a whole is damaged.
    EXPECT_FALSE(FileLayer::IsListable(package + QStringLiteral("/a")));
    FileLayer::File first(package + QStringLiteral("/a/x.bvi"));
    // a/x.bvi lies before the cut and still opens, while the cut b/y.bvi is refused.
    EXPECT_TRUE(first.open(QIODevice::ReadOnly));
    FileLayer::File cut(package + QStringLiteral("/b/y.bvi"));
    EXPECT_FALSE(cut.open(QIODevice::ReadOnly));

    // 3000 random bytes with a package extension, so the file is no readable archive.
    const QString garbage = folder.Path(QStringLiteral("garbage.qelpkg"));
    QFile junk(garbage);
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write(archive_test::RandomBytes(3000));
    junk.close();
    // The file exists on disk, but it lists nothing, has no members, and is not listable.
    EXPECT_TRUE(FileLayer::Exists(garbage));
    EXPECT_EQ(FileLayer::EntryList(garbage, {}, kDirs | kFiles), QStringList());
    EXPECT_FALSE(FileLayer::Exists(garbage + QStringLiteral("/a")));
    EXPECT_FALSE(FileLayer::IsListable(garbage));
    EXPECT_FALSE(FileLayer::IsListable(folder.Path(QStringLiteral("missing.qelpkg"))));
    // Plain folders: a directory is, a file is not.
    EXPECT_TRUE(FileLayer::IsListable(folder.Root()));
    QFile plain(folder.Path(QStringLiteral("plain.txt")));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    EXPECT_FALSE(FileLayer::IsListable(plain.fileName()));
}

// Reading a package ahead tells how far it has come, and stops when told to, also inside a
// member of gigabytes; a walk that was stopped is not kept.
TEST(ReadingArchives, ReadingAheadReportsItsProgressAndStopsWhenTold)
{
    archive_test::Folder folder;
    const QList<TarMember> members{{QStringLiteral("config.xml"), TarMember::File, "<objects/>"},
                                   {QStringLiteral("f"), TarMember::Directory, {}},
                                   {QStringLiteral("f/a.bvi"), TarMember::File, "an image"}};
    // The 3 GiB run of zeros makes one member big enough that progress must be reported while
    // inside it.
    const QString huge = folder.Path(QStringLiteral("huge.qelpkg"));
    archive_test::WriteTarWithZeros(huge, members, QStringLiteral("f/zeros.bin"), qint64(3) << 30);
    int reports = 0;
    // The callback does not count calls with done == 0. On the fifth counted call, ++reports makes
    // 5 < 5 false and the read stops. A stopped walk makes ReadAhead return false.
    EXPECT_FALSE(FileLayer::ReadAhead(huge, [&reports](qint64 done, qint64) { return done == 0 || ++reports < 5; }));
    EXPECT_EQ(reports, 5) << "stopped inside the member, not after it";

    const QString small = folder.Path(QStringLiteral("small.qelpkg"));
    // 32 << 20 is 32 MiB, small enough to be read ahead in full.
    archive_test::WriteTarWithZeros(small, members, QStringLiteral("f/zeros.bin"), 32 << 20);
    QList<std::pair<qint64, qint64>> seen;
    // Taken after the stopped walk above, so that walk does not count against the one build
    // expected here.
    const int builds = ArchiveLibInterface::ArchiveIndexCache::BuildCount();
    EXPECT_TRUE(FileLayer::ReadAhead(small, [&seen](qint64 done, qint64 total) {
        seen.append({done, total});
        return true;
    }));
    ASSERT_GT(seen.size(), 2);
    // Pairs compare by done first, so a sorted list means progress never went backwards.
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    // The last report has done and total both equal to the package's size on disk, so progress
    // counts bytes of the package file.
    EXPECT_EQ(seen.last(), std::make_pair(QFileInfo(small).size(), QFileInfo(small).size()));
    EXPECT_EQ(FileLayer::EntryList(small + QStringLiteral("/f"), {}, kFiles),
              (QStringList{QStringLiteral("a.bvi"), QStringLiteral("zeros.bin")}));
    EXPECT_EQ(ArchiveLibInterface::ArchiveIndexCache::BuildCount(), builds + 1) << "the listing used the walk made ahead";
    // An empty callback is accepted for a plain folder, which returns true at once.
    EXPECT_TRUE(FileLayer::ReadAhead(folder.Root(), {})) << "a plain folder has nothing to read ahead";
}

// Restores the process's character-type locale when it goes.
class ScopedCTypeLocale
{
public:
    // Copies the current LC_CTYPE name into a std::string, because the pointer setlocale returns
    // may be overwritten by the next setlocale call.
    explicit ScopedCTypeLocale(const char* locale) : previous_(std::setlocale(LC_CTYPE, nullptr))
    {
        std::setlocale(LC_CTYPE, locale);
    }
    ~ScopedCTypeLocale() { std::setlocale(LC_CTYPE, previous_.c_str()); }

private:
    std::string previous_;
};

TEST(ReadingArchives, NonAsciiNamesSurviveAnyLocale)
{
    archive_test::Folder folder;
    const QString package = folder.Path(QStringLiteral("names.qelpkg"));
    const QString name = QStringLiteral("Grün Œuvre");
    // The folder and file names hold characters outside ASCII.
    archive_test::WriteTar(package, {{name, TarMember::Directory, {}},
                                     {name + QStringLiteral("/ä.bvi"), TarMember::File, "a"}});
    // Tries a locale with no multibyte characters and a UTF-8 one.
    for (const char* locale : {"C", "C.UTF-8"}) {
        SCOPED_TRACE(locale);
        ScopedCTypeLocale scope(locale);
        // Clears the cache in each pass so the archive is walked again under the current locale,
        // rather than reusing names decoded under the previous one.
        ArchiveLibInterface::ArchiveIndexCache::Clear();
        EXPECT_EQ(FileLayer::EntryList(package, {}, kDirs), QStringList{name});
        EXPECT_EQ(FileLayer::EntryList(package + QLatin1Char('/') + name, {}, kFiles), QStringList{QStringLiteral("ä.bvi")});
        FileLayer::File file(package + QLatin1Char('/') + name + QStringLiteral("/ä.bvi"));
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    }
}

// An archive made where names were not UTF-8 (Latin-1, say) names members with bytes that
// are no UTF-8. However little tells two names apart — a byte that is no UTF-8, an overlong
// or surrogate form, a byte order mark in front — each is listed as a name of its own and
// reads as itself, and a text shows its bytes that are no UTF-8 as "\xNN".
TEST(ReadingArchives, NamesThatAreNoUtf8StayApart)
{
    archive_test::Folder folder;
    const QString package = folder.Path(QStringLiteral("raw.qelpkg"));
    // Each raw byte name is paired with its expected ShownText form. Literals are split after a
    // hex escape, as in "\xef\xbb\xbf" "a.bvi", so the letter that follows is not read as part of
    // the escape.
    const struct {
        QByteArray raw;
        QString shown;
    } names[] = {
        {"\xff.bvi", QStringLiteral("\\xFF.bvi")},
        {"\xfe.bvi", QStringLiteral("\\xFE.bvi")},
        {"\xff\xfe.bvi", QStringLiteral("\\xFF\\xFE.bvi")},
        {"\xc3\xbf.bvi", QStringLiteral("\u00ff.bvi")},                // what \xff is in Latin-1, in UTF-8
        {"\xc0\xaf.bvi", QStringLiteral("\\xC0\\xAF.bvi")},            // '/' in an overlong form
        {"\xed\xa0\x80.bvi", QStringLiteral("\\xED\\xA0\\x80.bvi")},   // a surrogate, which UTF-8 holds none of
        {"\xef\xbb\xbf" "a.bvi", QStringLiteral("\ufeffa.bvi")},       // a byte order mark in front
        {"a.bvi", QStringLiteral("a.bvi")},
        {"G\xfc" "n.bvi", QStringLiteral("G\\xFCn.bvi")},
        // U+10080, whose second half lies where kept bytes do, then a byte that is no UTF-8
        {"\xf0\x90\x82\x80\xff.bvi", QStringLiteral("\U00010080\\xFF.bvi")},
    };
    QList<TarMember> members{{QStringLiteral("f"), TarMember::Directory, {}}};
    // Maps each expected shown name to that member's data. Because each member's data embeds its
    // raw name, a read that landed on the wrong member would show up in the map.
    QMap<QString, QByteArray> expected; // shown name -> data
    for (const auto& name : names) {
        const QByteArray data = "data of " + name.raw;
        members.append(TarMember::Raw("f/" + name.raw, TarMember::File, data));
        expected.insert(name.shown, data);
    }
    // Two folders whose names differ only in a leading byte that is no UTF-8. Each holds an x.bvi
    // whose text names its folder.
    for (const QByteArray& name : {QByteArray("\xffG"), QByteArray("\xfeG")}) {
        members.append(TarMember::Raw(name, TarMember::Directory));
        members.append(TarMember::Raw(name + "/x.bvi", TarMember::File, "in " + name));
    }
    archive_test::WriteTar(package, members);

    QMap<QString, QByteArray> read;
    for (const QString& name : FileLayer::EntryList(package + QStringLiteral("/f"), {}, kFiles)) {
        FileLayer::File file(package + QStringLiteral("/f/") + name);
        // ShownText gives a printable form of the listed name, used for failure messages and as
        // the comparison key.
        EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << ArchivePaths::ShownText(name).toStdString();
        // No two listed names may show the same text, which would mean two raw names had merged
        // into one.
        EXPECT_FALSE(read.contains(ArchivePaths::ShownText(name)));
        read.insert(ArchivePaths::ShownText(name), file.readAll());
    }
    EXPECT_EQ(read, expected);

    QMap<QString, QByteArray> folders;
    for (const QString& name : FileLayer::EntryList(package, {}, kDirs)) {
        // f holds the files checked above; only the two raw-named folders are checked here.
        if (name == u"f")
            continue;
        FileLayer::File file(package + QLatin1Char('/') + name + QStringLiteral("/x.bvi"));
        EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << ArchivePaths::ShownText(name).toStdString();
        folders.insert(ArchivePaths::ShownText(name), file.readAll());
    }
    EXPECT_EQ(folders, (QMap<QString, QByteArray>{{QStringLiteral("\\xFFG"), "in \xffG"},
                                                   {QStringLiteral("\\xFEG"), "in \xfeG"}}));
}

// GNU tar stores the second name of a hard-linked file as a link to the first: the package
// lists it and reads it as the file it names.
TEST(ReadingArchives, AHardLinkReadsAsTheFileItNames)
{
    archive_test::Folder folder;
    // Builds a source tree on disk for the system tar to pack.
    QDir().mkpath(folder.Path(QStringLiteral("src/f")));
    {
        QFile first(folder.Path(QStringLiteral("src/f/a.bvi")));
        ASSERT_TRUE(first.open(QIODevice::WriteOnly));
        first.write("shared bytes");
    }
    // Gives the same file a second name, b.bvi. encodeName turns each path into the local 8-bit
    // form that ::link takes.
    ASSERT_EQ(::link(QFile::encodeName(folder.Path(QStringLiteral("src/f/a.bvi"))).constData(),
                     QFile::encodeName(folder.Path(QStringLiteral("src/f/b.bvi"))).constData()),
              0);
    const QString package = folder.Path(QStringLiteral("linked.qelpkg"));
    int exitCode = -1;
    // Runs the system tar to pack folder f from src as a gzip archive.
    archive_test::RunProgram(QStringLiteral("tar"),
                             {QStringLiteral("-czf"), package, QStringLiteral("-C"), folder.Path(QStringLiteral("src")),
                              QStringLiteral("f")},
                             &exitCode);
    ASSERT_EQ(exitCode, 0);
    QStringList listed = FileLayer::EntryList(package + QStringLiteral("/f"), {}, kFiles);
    // The order in which tar stores the two names follows the directory's order, so the listing is
    // sorted before being compared.
    listed.sort();
    EXPECT_EQ(listed, (QStringList{QStringLiteral("a.bvi"), QStringLiteral("b.bvi")}));
    // Both names read the same bytes, including b.bvi, which the archive stores as a link to the
    // other name.
    for (const char* name : {"f/a.bvi", "f/b.bvi"}) {
        SCOPED_TRACE(name);
        FileLayer::File file(package + QLatin1Char('/') + QString::fromUtf8(name));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), QByteArray("shared bytes"));
    }
}

} // namespace
