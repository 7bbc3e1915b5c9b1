// Package archives made by other tools imported as a person imports them: the archive read
// once, its images set down in a staging folder of the library as they come, and the
// package moved into the library whole — or nothing at all, and no staging folder left
// behind, however the import ends.
#include "content/operations/ContentCopyOperation.h"
#include "content/operations/ContentOperation.h"
#include "content/policies/NamedPolicies.h"
#include "library/PackageTransfer.h"
#include "library/common/StagingFolder.h"
#include "library/user/ContentLibraryRoot.h"
#include "tests/common/ScopedFileSizeLimit.h"
#include "tests/library/LibraryTestSupport.h"
#include "tests/library/archive/ArchiveTestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>

using namespace library_test;

namespace {

// The staging folders in the library folder `lib`.
QStringList StagingFolders(const QString& lib)
{
    QStringList staging;
    for (const QString& name : Entries(lib)) {
        if (StagingFolder::IsStagingName(name))
            staging.append(name);
    }
    return staging;
}

// How many LED image files lie below `dir`.
int ImageFilesBelow(const QString& dir)
{
    int count = 0;
    for (const QString& path : DiskSnapshot(dir).keys())
        count += path.endsWith(QLatin1String(".cdli")) || path.endsWith(QLatin1String(".bvi"));
    return count;
}

// Every file and folder below `dir` with its bytes, the keys of the images (which a
// conversion draws afresh) left out.
QMap<QString, QByteArray> WithoutKeys(QMap<QString, QByteArray> snapshot)
{
    for (auto it = snapshot.begin(); it != snapshot.end(); ++it) {
        if ((it.key().endsWith(QLatin1String(".cdli")) || it.key().endsWith(QLatin1String(".bvi"))) &&
            it.value().size() > 8)
            it.value().replace(4, 4, QByteArray(4, '\0'));
    }
    return snapshot;
}

// Makes `archive` with GNU tar from the folder `source`, its members in the order of
// `members` (each a path below `source`; a folder brings its contents after it).
void MakeWithTar(const QString& archive, const QString& source, const QStringList& members)
{
    const QString tar = QStandardPaths::findExecutable(QStringLiteral("tar"));
    ASSERT_FALSE(tar.isEmpty()) << "tar is not installed (scripts/install-deps installs it)";
    int exitCode = -1;
    archive_test::RunProgram(tar, QStringList{QStringLiteral("-czf"), archive, QStringLiteral("-C"), source} + members,
                             &exitCode);
    ASSERT_EQ(exitCode, 0);
}

// A feedback that acts once, at the first moment of the import at which the staging
// folder in `lib` holds `images` image files: it cancels, lowers the size a file may grow
// to, or ends the process, as the test says.
class StagingWatch : public FeedbackRecorder
{
public:
    StagingWatch(const QString& lib, int images, std::function<void()> act)
        : lib_(lib), images_(images), act_(std::move(act))
    {
    }

    void SetCurrent(int current) override
    {
        FeedbackRecorder::SetCurrent(current);
        Look();
    }
    bool IsCancelled() override
    {
        Look();
        return FeedbackRecorder::IsCancelled();
    }
    bool Acted() const { return acted_; }

private:
    void Look()
    {
        if (acted_ || !act_)
            return;
        const QStringList staging = StagingFolders(lib_);
        if (staging.isEmpty() || ImageFilesBelow(lib_ + QLatin1Char('/') + staging.first()) < images_)
            return;
        acted_ = true;
        act_();
    }

    const QString lib_;
    const int images_;
    const std::function<void()> act_;
    bool acted_ = false;
};

// A package source made as other tools make one: a second-family package with the folders
// "Lights" (three images, addresses from its config.xml, one name longer than the library
// keeps) and "Mixed" (two images named "Spin", one of either family: the first family's is
// taken in converted to the package's family, and takes the name, and so the file, that
// the other one had); its folder addresses in the package's config.xml.
class PackageImport : public LibraryFolder
{
protected:
    PackageImport() : source_(Folder(QStringLiteral("source")))
    {
        WriteBytes(source_ + QStringLiteral("/config.xml"),
                   R"(<objects policy="CINDRALContentPackagePolicy"><folder name="Lights" address="43"/>)"
                   R"(<folder name="Mixed" address="42"/></objects>)");
        const QString lights = Folder(QStringLiteral("source/Lights"));
        keys_.append(WriteImage<CindralImage>(lights + QStringLiteral("/Dawn.cdli"), QStringLiteral("Dawn"), 3));
        keys_.append(WriteImage<CindralImage>(lights + QStringLiteral("/Dusk.cdli"), QStringLiteral("Dusk"), 2));
        keys_.append(WriteImage<CindralImage>(lights + QStringLiteral("/Snowfall on the roof.cdli")));
        WriteBytes(lights + QStringLiteral("/config.xml"),
                   R"(<objects policy="CINDRALContentFolderPolicy"><content name="Dawn" address="7"/>)"
                   R"(<content name="dusk" address="9"/></objects>)");
        WriteImage<BrevantImage>(Folder(QStringLiteral("source/Mixed")) + QStringLiteral("/Spin.bvi"),
                                 QStringLiteral("Spin"), 4);
        spinKey_ = WriteImage<CindralImage>(source_ + QStringLiteral("/Mixed/Spin.cdli"), QStringLiteral("Spin"), 5);
        Folder(QStringLiteral("lib"));
    }

    // Imports `archive` into the library in "lib" (read from disk) with `feedback`.
    ArchiveResult Import(const QString& archive, FeedbackRecorder& feedback)
    {
        ContentLibraryRoot root(Path(QStringLiteral("lib")));
        return PackageTransfer::ImportPackage(archive, &root,
                                              [&feedback](ContentOperation& operation) { return operation.Run(&feedback) == 0; });
    }

    const QString source_;
    QList<quint32> keys_;
    quint32 spinKey_ = 0;
};

// Wherever config.xml comes in the archive — first, last, between the folders — and
// whether the archive names its folders or only their files, the package arrives alike:
// the same files, config.xml files and log, and the library shows what its disk holds.
TEST_F(PackageImport, APackageArrivesAlikeWhereverItsConfigXmlComes)
{
    const struct {
        const char* name;
        QStringList members;
    } orders[] = {
        {"first", {"config.xml", "Lights", "Mixed"}},
        {"last", {"Lights", "Mixed", "config.xml"}},
        {"middle", {"Lights", "config.xml", "Mixed"}},
        {"files only",
         {"Mixed/Spin.bvi", "Lights/Snowfall on the roof.cdli", "config.xml", "Lights/config.xml", "Lights/Dusk.cdli",
          "Mixed/Spin.cdli", "Lights/Dawn.cdli"}},
    };
    std::optional<QMap<QString, QByteArray>> first;
    std::optional<QStringList> firstLog;
    for (const auto& order : orders) {
        SCOPED_TRACE(order.name);
        const QString archive = Path(QStringLiteral("Show.qelpkg"));
        QFile::remove(archive);
        MakeWithTar(archive, source_, order.members);
        QDir(Path(QStringLiteral("lib"))).removeRecursively();
        Folder(QStringLiteral("lib"));

        FeedbackRecorder feedback;
        ASSERT_TRUE(Import(archive, feedback).Ok()) << feedback.Texts().join(u'\n').toStdString();
        const QString show = Path(QStringLiteral("lib/Show"));
        EXPECT_EQ(Entries(Path(QStringLiteral("lib"))), (QStringList{"Show", "config.xml"}));
        EXPECT_EQ(Entries(show), (QStringList{"Lights", "Mixed", "config.xml"}));
        EXPECT_EQ(Entries(show + QStringLiteral("/Lights")),
                  (QStringList{"Dawn.cdli", "Dusk.cdli", "Snowfall on the .cdli", "config.xml"}));
        EXPECT_EQ(Entries(show + QStringLiteral("/Mixed")), (QStringList{"Spin (2).cdli", "Spin.cdli", "config.xml"}));
        EXPECT_EQ(QString::fromUtf8(ReadBytes(show + QStringLiteral("/Lights/config.xml"))),
                  QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                  "<objects policy=\"CINDRALContentFolderPolicy\">\n"
                  "    <content name=\"Dawn\" address=\"7\"/>\n"
                  "    <content name=\"Dusk\" address=\"9\"/>\n"
                  "    <content name=\"Snowfall on the \" address=\"1\"/>\n"
                  "</objects>\n"));
        EXPECT_EQ(QString::fromUtf8(ReadBytes(show + QStringLiteral("/config.xml"))),
                  QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                  "<objects policy=\"CINDRALContentPackagePolicy\">\n"
                  "    <folder name=\"Lights\" address=\"43\"/>\n"
                  "    <folder name=\"Mixed\" address=\"42\"/>\n"
                  "</objects>\n"));

        ContentLibraryRoot library(Path(QStringLiteral("lib")));
        auto* package = static_cast<ContentFolder*>(ChildNamed(&library, QStringLiteral("Show")));
        ASSERT_NE(package, nullptr);
        auto* lights = static_cast<ContentFolder*>(ChildNamed(package, QStringLiteral("Lights")));
        ASSERT_EQ(lights->ChildCount(), 3);
        lights->LoadContent();
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(static_cast<Content*>(lights->Child(i))->Key(), keys_.at(i)) << "an image keeps its key";
        EXPECT_EQ(static_cast<CindralImage*>(ChildNamed(lights, QStringLiteral("Dawn")))->FrameCount(), 3);
        auto* mixed = static_cast<ContentFolder*>(ChildNamed(package, QStringLiteral("Mixed")));
        mixed->LoadContent();
        auto* spin = qobject_cast<CindralImage*>(ChildNamed(mixed, QStringLiteral("Spin")));
        ASSERT_NE(spin, nullptr) << "the first family's image is converted to the package's";
        EXPECT_EQ(spin->FrameCount(), 4);
        auto* other = qobject_cast<CindralImage*>(ChildNamed(mixed, QStringLiteral("Spin (2)")));
        ASSERT_NE(other, nullptr);
        EXPECT_EQ(other->Key(), spinKey_);
        EXPECT_EQ(other->FrameCount(), 5);

        const QMap<QString, QByteArray> disk = WithoutKeys(DiskSnapshot(Path(QStringLiteral("lib"))));
        if (!first) {
            first = disk;
            firstLog = feedback.Texts();
            EXPECT_TRUE(firstLog->contains(QStringLiteral("Copying Spin from Mixed to Mixed")))
                << firstLog->join(u'\n').toStdString();
            continue;
        }
        EXPECT_EQ(disk, *first);
        EXPECT_EQ(feedback.Texts(), *firstLog);
    }
}

// An import takes a package in as a copy of it into the library would: the same folders and
// images under the same names and addresses, the same lines in the log — the images of
// the other family converted, the names that clash made unique, the addresses that do not
// fit given.
TEST_F(PackageImport, AnImportTakesThePackageInAsACopyOfItWould)
{
    const QString archive = Path(QStringLiteral("Show.qelpkg"));
    // Images without addresses, and one at an address of its folder's range's end.
    for (int i = 0; i < 3; ++i)
        WriteImage<CindralImage>(source_ + QStringLiteral("/Mixed/n%1.cdli").arg(i));
    MakeWithTar(archive, source_, {"config.xml", "Lights", "Mixed"});

    FeedbackRecorder imported;
    ASSERT_TRUE(Import(archive, imported).Ok()) << imported.Texts().join(u'\n').toStdString();
    const auto copyLines = [](const QStringList& texts) {
        QStringList lines;
        for (const QString& text : texts) {
            if (text.startsWith(QLatin1String("Creating folder")) || text.startsWith(QLatin1String("Copying")) ||
                text.contains(QLatin1String("has no address")))
                lines.append(text);
        }
        return lines;
    };

    const QString copied = Folder(QStringLiteral("copied"));
    FeedbackRecorder copying;
    {
        ContentLibraryRoot root(copied);
        ContentLibraryPackageFile package(BREVANTContentPackagePolicy::Instance(), nullptr, QStringLiteral("Show"), archive);
        ContentCopyOperation copy;
        copy.SetItems({&package});
        copy.SetTarget(&root);
        ASSERT_EQ(copy.Run(&copying), 0) << copying.Texts().join(u'\n').toStdString();
    }
    EXPECT_EQ(copyLines(imported.Texts()), copyLines(copying.Texts()));
    ContentLibraryRoot fromImport(Path(QStringLiteral("lib")));
    ContentLibraryRoot fromCopy(copied);
    EXPECT_EQ(DescribeTree(&fromImport), DescribeTree(&fromCopy));
}

// The image files of the new package are what the library writes: an image of the
// package's family as it was read, its record carrying its name in the library (whatever
// its record said) with the frames in the form the library writes them.
TEST_F(PackageImport, AnImageArrivesAsTheLibraryWritesIt)
{
    // A record of the older form: frames of type 1 (one byte shorter each), and a name field
    // holding bytes behind its end.
    auto image = MakeImage<CindralImage>(QStringLiteral("Old"), 0, 2, 60);
    CindralRDMImage record;
    ASSERT_TRUE(image->ToRDMImage(record));
    QByteArray old(record.HeaderData(), QelRDMImage::kHeaderSize);
    old.replace(8, 16, QByteArray("Old\0leftover!!!!", 16));
    for (int f = 0; f < record.FrameCount(); ++f) {
        QByteArray frame(record.FrameData(f), CindralRDMImage::kFrameSize - 1);
        frame[0] = char(QelRDMImage::kShortFrameType);
        old += frame;
    }
    WriteBytes(source_ + QStringLiteral("/Lights/Old-fashioned shape.cdli"), old);
    const QString archive = Path(QStringLiteral("Show.qelpkg"));
    MakeWithTar(archive, source_, {"config.xml", "Lights", "Mixed"});

    FeedbackRecorder feedback;
    ASSERT_TRUE(Import(archive, feedback).Ok()) << feedback.Texts().join(u'\n').toStdString();
    const std::unique_ptr<CindralImage> read = CindralImage::LoadFile(source_ + QStringLiteral("/Lights/Old-fashioned shape.cdli"));
    ASSERT_NE(read, nullptr);
    read->SetName(QStringLiteral("Old-fashioned sh"));
    const QString written = Path(QStringLiteral("written.cdli"));
    ASSERT_TRUE(read->Save(written).Ok());
    EXPECT_EQ(ReadBytes(Path(QStringLiteral("lib/Show/Lights/Old-fashioned sh.cdli"))), ReadBytes(written));
}

// A package folder made with GNU tar arrives with every image it holds on disk: the second
// name of a hard-linked file, which tar stores as a link to the first, brings the first's
// picture under its own name.
TEST_F(PackageImport, AHardLinkedImageArrivesUnderItsOwnName)
{
    ASSERT_EQ(::link(QFile::encodeName(source_ + QStringLiteral("/Lights/Dawn.cdli")).constData(),
                     QFile::encodeName(source_ + QStringLiteral("/Lights/Sunrise.cdli")).constData()),
              0);
    const QString archive = Path(QStringLiteral("Linked.qelpkg"));
    MakeWithTar(archive, source_, {"config.xml", "Lights", "Mixed"});
    int exitCode = -1;
    const QStringList listing = QString::fromUtf8(archive_test::RunProgram(
        QStandardPaths::findExecutable(QStringLiteral("tar")), {QStringLiteral("-tvzf"), archive}, &exitCode)).split(u'\n');
    ASSERT_TRUE(std::any_of(listing.begin(), listing.end(), [](const QString& line) { return line.startsWith(u'h'); }))
        << "tar stores one of the two names as a link: " << listing.join(u'\n').toStdString();

    FeedbackRecorder feedback;
    ASSERT_TRUE(Import(archive, feedback).Ok()) << feedback.Texts().join(u'\n').toStdString();
    EXPECT_EQ(Entries(Path(QStringLiteral("lib/Linked/Lights"))),
              (QStringList{"Dawn.cdli", "Dusk.cdli", "Snowfall on the .cdli", "Sunrise.cdli", "config.xml"}));
    ContentLibraryRoot library(Path(QStringLiteral("lib")));
    auto* lights = static_cast<ContentFolder*>(
        ChildNamed(static_cast<ContentFolder*>(ChildNamed(&library, QStringLiteral("Linked"))), QStringLiteral("Lights")));
    ASSERT_NE(lights, nullptr);
    lights->LoadContent();
    auto* dawn = qobject_cast<CindralImage*>(ChildNamed(lights, QStringLiteral("Dawn")));
    auto* sunrise = qobject_cast<CindralImage*>(ChildNamed(lights, QStringLiteral("Sunrise")));
    ASSERT_NE(sunrise, nullptr);
    ASSERT_NE(dawn, nullptr);
    EXPECT_EQ(sunrise->FrameCount(), 3);
    EXPECT_EQ(sunrise->Key(), dawn->Key());
    for (int f = 0; f < 3; ++f)
        EXPECT_EQ(*sunrise->GetFrame(f), *dawn->GetFrame(f));
}

// A member that is no folder and no file — a symbolic link, a FIFO, a hard link to a member
// the archive does not hold — makes the package one the library cannot take whole: the
// import fails naming it, and the library stays as it was.
TEST_F(PackageImport, AMemberThatIsNoFileIsRefusedByName)
{
    const QString lights = source_ + QStringLiteral("/Lights/");
    const QString archive = Path(QStringLiteral("Odd.qelpkg"));
    const struct Case {
        const char* what;
        std::function<void()> make;
        QString refusal;
    } cases[] = {
        {"a symbolic link",
         [&] {
             ASSERT_TRUE(QFile::link(QStringLiteral("Dawn.cdli"), lights + QStringLiteral("Shortcut.cdli")));
             MakeWithTar(archive, source_, {"config.xml", "Lights", "Mixed"});
             QFile::remove(lights + QStringLiteral("Shortcut.cdli"));
         },
         QStringLiteral("\"Lights/Shortcut.cdli\": a symbolic link, which a package can't hold")},
        {"a FIFO",
         [&] {
             ASSERT_EQ(::mkfifo(QFile::encodeName(lights + QStringLiteral("Pipe.cdli")).constData(), 0644), 0);
             MakeWithTar(archive, source_, {"config.xml", "Lights", "Mixed"});
             QFile::remove(lights + QStringLiteral("Pipe.cdli"));
         },
         QStringLiteral("\"Lights/Pipe.cdli\": a FIFO, which a package can't hold")},
        {"a hard link to a member the archive does not hold",
         [&] {
             ASSERT_EQ(::link(QFile::encodeName(lights + QStringLiteral("Dawn.cdli")).constData(),
                              QFile::encodeName(lights + QStringLiteral("Sunrise.cdli")).constData()),
                       0);
             // The first name is stored under another name, the link still naming it as it was.
             const QString tar = QStandardPaths::findExecutable(QStringLiteral("tar"));
             int exitCode = -1;
             archive_test::RunProgram(tar,
                                      {QStringLiteral("-czf"), archive, QStringLiteral("-C"), source_,
                                       QStringLiteral("--transform=s,^Lights/Dawn.cdli$,Lights/Renamed.cdli,H"),
                                       QStringLiteral("config.xml"), QStringLiteral("Lights/Dawn.cdli"),
                                       QStringLiteral("Lights/Sunrise.cdli")},
                                      &exitCode);
             ASSERT_EQ(exitCode, 0);
             QFile::remove(lights + QStringLiteral("Sunrise.cdli"));
         },
         QStringLiteral("\"Lights/Sunrise.cdli\": a hard link to \"Lights/Dawn.cdli\", which is no image or config.xml "
                        "before it in the archive")},
    };
    const QString lib = Path(QStringLiteral("lib"));
    const QMap<QString, QByteArray> before = DiskSnapshot(lib);
    for (const Case& each : cases) {
        SCOPED_TRACE(each.what);
        QFile::remove(archive);
        each.make();
        FeedbackRecorder feedback;
        EXPECT_EQ(Import(archive, feedback).Message(),
                  QStringLiteral("\"%1\" can't be read whole: %2").arg(archive, each.refusal))
            << feedback.Texts().join(u'\n').toStdString();
        EXPECT_EQ(DiskSnapshot(lib), before);
        EXPECT_TRUE(StagingFolders(lib).isEmpty());
    }
}

// A file that comes twice in an archive (tar appends a changed file rather than replace
// it) is imported as tar extracts it: the later one, its config.xml too; the log names it.
TEST_F(PackageImport, AFileThatComesTwiceIsTakenAsTarExtractsIt)
{
    const QString tar = QStandardPaths::findExecutable(QStringLiteral("tar"));
    const QString plain = Path(QStringLiteral("Twice.tar"));
    int exitCode = -1;
    archive_test::RunProgram(tar, {QStringLiteral("-cf"), plain, QStringLiteral("-C"), source_, QStringLiteral("config.xml"),
                                   QStringLiteral("Lights"), QStringLiteral("Mixed")},
                             &exitCode);
    ASSERT_EQ(exitCode, 0);
    // Changed, then appended.
    const quint32 laterKey = WriteImage<CindralImage>(source_ + QStringLiteral("/Lights/Dawn.cdli"), QStringLiteral("Dawn"), 5);
    WriteBytes(source_ + QStringLiteral("/Lights/config.xml"),
               R"(<objects policy="CINDRALContentFolderPolicy"><content name="Dawn" address="8"/></objects>)");
    archive_test::RunProgram(tar, {QStringLiteral("-rf"), plain, QStringLiteral("-C"), source_,
                                   QStringLiteral("Lights/Dawn.cdli"), QStringLiteral("Lights/config.xml")},
                             &exitCode);
    ASSERT_EQ(exitCode, 0);
    archive_test::RunProgram(QStandardPaths::findExecutable(QStringLiteral("gzip")), {QStringLiteral("-f"), plain},
                             &exitCode);
    ASSERT_EQ(exitCode, 0);
    const QString archive = Path(QStringLiteral("Twice.qelpkg"));
    ASSERT_TRUE(QFile::rename(plain + QStringLiteral(".gz"), archive));

    FeedbackRecorder feedback;
    ASSERT_TRUE(Import(archive, feedback).Ok()) << feedback.Texts().join(u'\n').toStdString();
    EXPECT_EQ(feedback.Texts(FeedbackWarning).filter(QStringLiteral("more than once")),
              (QStringList{"\"Lights/Dawn.cdli\" is in the archive more than once: the last one is imported",
                           "\"Lights/config.xml\" is in the archive more than once: the last one is imported"}));
    // What tar extracts of it.
    const QString extracted = Folder(QStringLiteral("extracted"));
    archive_test::RunProgram(tar, {QStringLiteral("-xzf"), archive, QStringLiteral("-C"), extracted}, &exitCode);
    ASSERT_EQ(exitCode, 0);
    const std::unique_ptr<CindralImage> fromTar = CindralImage::LoadFile(extracted + QStringLiteral("/Lights/Dawn.cdli"));
    ASSERT_NE(fromTar, nullptr);
    EXPECT_EQ(fromTar->Key(), laterKey);

    ContentLibraryRoot library(Path(QStringLiteral("lib")));
    auto* lights = static_cast<ContentFolder*>(
        ChildNamed(static_cast<ContentFolder*>(ChildNamed(&library, QStringLiteral("Twice"))), QStringLiteral("Lights")));
    ASSERT_NE(lights, nullptr);
    lights->LoadContent();
    auto* dawn = qobject_cast<CindralImage*>(ChildNamed(lights, QStringLiteral("Dawn")));
    ASSERT_NE(dawn, nullptr);
    EXPECT_EQ(dawn->GetAddress(), 8) << "the later config.xml is the folder's";
    EXPECT_EQ(dawn->Key(), fromTar->Key());
    EXPECT_EQ(dawn->FrameCount(), fromTar->FrameCount());
}

// While it lives, the file or folder `path` bears the name `raw` in its folder: bytes that
// are no UTF-8, as a system whose names were Latin-1 wrote them. (Qt reads names as UTF-8,
// so the test's folder could not remove it.)
class RawName
{
public:
    RawName(const QString& path, const QByteArray& raw)
        : from_(QFile::encodeName(path)), to_(QFile::encodeName(QFileInfo(path).path()) + '/' + raw)
    {
        renamed_ = ::rename(from_.constData(), to_.constData()) == 0;
        EXPECT_TRUE(renamed_) << std::strerror(errno);
    }
    ~RawName()
    {
        if (renamed_)
            ::rename(to_.constData(), from_.constData());
    }
    RawName(const RawName&) = delete;
    RawName& operator=(const RawName&) = delete;

private:
    const QByteArray from_;
    const QByteArray to_;
    bool renamed_ = false;
};

// The key of the image `item` in the folder `folder` of the package `package` of `root`; 0
// when there is none.
quint32 KeyOf(ContentFolder* root, const QString& package, const QString& folder, const QString& item)
{
    auto* inPackage = static_cast<ContentFolder*>(ChildNamed(root, package));
    auto* inFolder = inPackage ? static_cast<ContentFolder*>(ChildNamed(inPackage, folder)) : nullptr;
    if (!inFolder)
        return 0;
    inFolder->LoadContent();
    const auto* image = static_cast<Content*>(ChildNamed(inFolder, item));
    return image ? image->Key() : 0;
}

// An archive made with GNU tar where names were Latin-1: two images of a folder whose names
// differ in a byte that is no UTF-8, and two folders alike. The library can't keep such
// names: each member arrives under a name fitted to it, a name of its own, and the log
// says so — never that a member came more than once. A copy from the package read as the
// library reads a package archive gives the same.
TEST_F(PackageImport, NamesThatAreNoUtf8ArriveEachUnderANameOfItsOwn)
{
    const QString lights = source_ + QStringLiteral("/Lights/");
    const quint32 ff = WriteImage<CindralImage>(lights + QStringLiteral("ff.cdli"), QStringLiteral("ff"), 2);
    const quint32 fe = WriteImage<CindralImage>(lights + QStringLiteral("fe.cdli"), QStringLiteral("fe"), 3);
    const quint32 ffFolder = WriteImage<CindralImage>(Folder(QStringLiteral("source/ffG")) + QStringLiteral("/x.cdli"));
    const quint32 feFolder = WriteImage<CindralImage>(Folder(QStringLiteral("source/feG")) + QStringLiteral("/x.cdli"));
    const RawName names[] = {{lights + QStringLiteral("ff.cdli"), "\xff.cdli"},
                             {lights + QStringLiteral("fe.cdli"), "\xfe.cdli"},
                             {source_ + QStringLiteral("/ffG"), "\xffG"},
                             {source_ + QStringLiteral("/feG"), "\xfeG"}};
    const QString archive = Path(QStringLiteral("Latin.qelpkg"));
    MakeWithTar(archive, source_, {QStringLiteral(".")});

    FeedbackRecorder feedback;
    ASSERT_TRUE(Import(archive, feedback).Ok()) << feedback.Texts().join(u'\n').toStdString();
    EXPECT_EQ(feedback.Texts().filter(QStringLiteral("more than once")), QStringList());
    EXPECT_EQ(feedback.Texts(FeedbackWarning).filter(QStringLiteral("\\x")),
              (QStringList{"\"\\xFEG\" is imported as \"_G\": the library can't keep its name",
                           "\"\\xFFG\" is imported as \"_G (2)\": the library can't keep its name",
                           "\"Lights/\\xFE.cdli\" is imported as \"Lights/_\": the library can't keep its name",
                           "\"Lights/\\xFF.cdli\" is imported as \"Lights/_ (2)\": the library can't keep its name"}));
    const QString latin = Path(QStringLiteral("lib/Latin"));
    EXPECT_EQ(Entries(latin), (QStringList{"Lights", "Mixed", "_G", "_G (2)", "config.xml"}));
    EXPECT_EQ(Entries(latin + QStringLiteral("/Lights")),
              (QStringList{"Dawn.cdli", "Dusk.cdli", "Snowfall on the .cdli", "_ (2).cdli", "_.cdli", "config.xml"}));

    // As the library reads its disk at the next start, and as a copy from the package gives it.
    const QString copied = Folder(QStringLiteral("copied"));
    {
        ContentLibraryRoot root(copied);
        ContentLibraryPackageFile package(BREVANTContentPackagePolicy::Instance(), nullptr, QStringLiteral("Latin"), archive);
        ContentCopyOperation copy;
        copy.SetItems({&package});
        copy.SetTarget(&root);
        FeedbackRecorder copying;
        ASSERT_EQ(copy.Run(&copying), 0) << copying.Texts().join(u'\n').toStdString();
    }
    ContentLibraryRoot fromImport(Path(QStringLiteral("lib")));
    ContentLibraryRoot fromCopy(copied);
    EXPECT_EQ(DescribeTree(&fromImport), DescribeTree(&fromCopy));
    const struct {
        const char* folder;
        const char* item;
        quint32 key;
    } images[] = {{"Lights", "_", fe}, {"Lights", "_ (2)", ff}, {"_G", "x", feFolder}, {"_G (2)", "x", ffFolder}};
    for (const auto& image : images) {
        SCOPED_TRACE(std::string(image.folder) + "/" + image.item);
        EXPECT_EQ(KeyOf(&fromImport, QStringLiteral("Latin"), QString::fromUtf8(image.folder), QString::fromUtf8(image.item)),
                  image.key);
        EXPECT_EQ(KeyOf(&fromCopy, QStringLiteral("Latin"), QString::fromUtf8(image.folder), QString::fromUtf8(image.item)),
                  image.key);
    }
}

// A hard link stands for the file it names before it, as tar extracts it. One that names it
// through "..", or names itself with no file of its name before it, is refused saying so;
// one to its own path after that file leaves the file as it was — a config.xml too, after
// another of its path (the later one holds).
TEST_F(PackageImport, AHardLinkIsTakenOrRefusedForWhatItIs)
{
    using Member = archive_test::TarMember;
    const Member config{QStringLiteral("config.xml"), Member::File, ReadBytes(source_ + QStringLiteral("/config.xml"))};
    const Member dawn{QStringLiteral("Lights/Dawn.cdli"), Member::File, ReadBytes(source_ + QStringLiteral("/Lights/Dawn.cdli"))};
    const auto link = [](const char* path, const char* target) { return Member::Link(QString::fromUtf8(path), target); };
    const auto lightsConfig = [](int address) {
        return Member{QStringLiteral("Lights/config.xml"), Member::File,
                      QStringLiteral(R"(<objects policy="CINDRALContentFolderPolicy"><content name="Dawn" address="%1"/></objects>)")
                          .arg(address)
                          .toUtf8()};
    };
    const struct Case {
        const char* what;
        QList<Member> members;
        QString refusal;         // why the import fails; empty: Dawn arrives
        int dawnAddress = 0;     // then at this address (0: the first free one)
        QStringList repeated;    // the members the log says came more than once
    } cases[] = {
        {"a link through \"..\" to a file before it",
         {config, dawn, link("Lights/Sunrise.cdli", "Lights/../Lights/Dawn.cdli")},
         "\"Lights/Sunrise.cdli\": a hard link to \"Lights/../Lights/Dawn.cdli\", a path through \"..\", which a package "
         "doesn't follow",
         0,
         {}},
        {"a link to itself with no file before it",
         {config, link("Lights/Dawn.cdli", "Lights/Dawn.cdli")},
         "\"Lights/Dawn.cdli\": a hard link to itself, with no file of its name before it in the archive",
         0,
         {}},
        {"a link to itself after its file", {config, dawn, link("Lights/Dawn.cdli", "Lights/Dawn.cdli")}, {}, 0, {}},
        {"a config.xml linked to itself after another of its path",
         {config, dawn, lightsConfig(7), lightsConfig(8), link("Lights/config.xml", "Lights/config.xml")},
         {},
         8,
         {"Lights/config.xml"}},
    };
    const QString lib = Path(QStringLiteral("lib"));
    const QString archive = Path(QStringLiteral("Linked.qelpkg"));
    for (const Case& each : cases) {
        SCOPED_TRACE(each.what);
        QDir(lib).removeRecursively();
        Folder(QStringLiteral("lib"));
        const QMap<QString, QByteArray> before = DiskSnapshot(lib);
        archive_test::WriteTar(archive, each.members);
        FeedbackRecorder feedback;
        const ArchiveResult imported = Import(archive, feedback);
        if (!each.refusal.isEmpty()) {
            EXPECT_EQ(imported.Message(), QStringLiteral("\"%1\" can't be read whole: %2").arg(archive, each.refusal));
            EXPECT_EQ(DiskSnapshot(lib), before);
            continue;
        }
        if (!imported.Ok()) {
            ADD_FAILURE() << feedback.Texts().join(u'\n').toStdString();
            continue;
        }
        QStringList repeated;
        for (const QString& member : each.repeated)
            repeated.append(QStringLiteral("\"%1\" is in the archive more than once: the last one is imported").arg(member));
        EXPECT_EQ(feedback.Texts().filter(QStringLiteral("more than once")), repeated);
        EXPECT_EQ(Entries(lib + QStringLiteral("/Linked/Lights")), (QStringList{"Dawn.cdli", "config.xml"}));
        ContentLibraryRoot library(lib);
        EXPECT_EQ(KeyOf(&library, QStringLiteral("Linked"), QStringLiteral("Lights"), QStringLiteral("Dawn")), keys_.first());
        const QStringList tree = DescribeTree(&library);
        const QString expected = each.dawnAddress ? QStringLiteral("Linked@0/Lights@43/Dawn@%1").arg(each.dawnAddress)
                                                  : QStringLiteral("Linked@0/Lights@43/Dawn@");
        EXPECT_TRUE(std::any_of(tree.begin(), tree.end(), [&](const QString& line) { return line.startsWith(expected); }))
            << tree.join(u'\n').toStdString();
    }
}

// An image that no family reads, followed later in the archive by a good one of its name
// (tar -r after the file was mended): the later one arrives, as tar extracts it, and so
// does every image that came between them.
TEST_F(PackageImport, AnImageMendedLaterInTheArchiveArrivesWithEveryImageBetween)
{
    using Member = archive_test::TarMember;
    const QString lights = source_ + QStringLiteral("/Lights/");
    const QList<Member> members{
        {QStringLiteral("config.xml"), Member::File, ReadBytes(source_ + QStringLiteral("/config.xml"))},
        {QStringLiteral("Lights/Dawn.cdli"), Member::File, "not an image yet"},
        {QStringLiteral("Lights/Dusk.cdli"), Member::File, ReadBytes(lights + QStringLiteral("Dusk.cdli"))},
        {QStringLiteral("Lights/Dawn.cdli"), Member::File, ReadBytes(lights + QStringLiteral("Dawn.cdli"))},
    };
    const QString archive = Path(QStringLiteral("Mended.qelpkg"));
    archive_test::WriteTar(archive, members);

    FeedbackRecorder feedback;
    ASSERT_TRUE(Import(archive, feedback).Ok()) << feedback.Texts().join(u'\n').toStdString();
    EXPECT_EQ(feedback.Texts().filter(QStringLiteral("more than once")),
              QStringList{"\"Lights/Dawn.cdli\" is in the archive more than once: the last one is imported"});
    const QString lib = Path(QStringLiteral("lib"));
    EXPECT_EQ(Entries(lib + QStringLiteral("/Mended/Lights")), (QStringList{"Dawn.cdli", "Dusk.cdli", "config.xml"}));
    ContentLibraryRoot library(lib);
    EXPECT_EQ(KeyOf(&library, QStringLiteral("Mended"), QStringLiteral("Lights"), QStringLiteral("Dawn")), keys_.at(0));
    EXPECT_EQ(KeyOf(&library, QStringLiteral("Mended"), QStringLiteral("Lights"), QStringLiteral("Dusk")), keys_.at(1));
}

// An import that ends before its package is in the library — cancelled while it unpacks the
// archive or just before it moves the package in, or failing late in the archive (a
// damaged member, an archive cut short, a full disk) — leaves the library as it was on
// disk and in the tree, and no staging folder behind.
TEST_F(PackageImport, AnImportThatEndsEarlyLeavesNothingBehind)
{
    // Forty images in each folder, so that much is set down before the end comes.
    for (int i = 0; i < 40; ++i) {
        WriteImage<CindralImage>(source_ + QStringLiteral("/Lights/n%1.cdli").arg(i, 2, 10, QLatin1Char('0')));
        WriteImage<BrevantImage>(source_ + QStringLiteral("/Mixed/m%1.bvi").arg(i, 2, 10, QLatin1Char('0')));
    }
    const QString archive = Path(QStringLiteral("Late.qelpkg"));
    const QString lib = Path(QStringLiteral("lib"));
    const QString tooLarge = QString::fromLocal8Bit(std::strerror(EFBIG));
    std::optional<testing_env::ScopedFileSizeLimit> full;
    const auto inOrder = [&] { MakeWithTar(archive, source_, {"config.xml", "Lights", "Mixed"}); };
    struct Case {
        const char* what;
        std::function<void()> makeArchive;
        // What happens once this many images are set down in the staging folder; none: nothing.
        int staged;
        std::function<void(FeedbackRecorder&)> act;
        QString cancelOnText; // or a cancel when the import says this
        QString message;      // the outcome's
        QString logged;       // an error text the import logs holds this, if not empty
    };
    const QList<Case> cases{
        {"cancelled while it unpacks", inOrder, 30, [](FeedbackRecorder& f) { f.Cancel(); }, {},
         "The import of Late was cancelled", {}},
        // The last image's line: what is left after it is one rename.
        {"cancelled just before it moves the package in", inOrder, 0, nullptr, "Copying m39 from Mixed",
         "The import of Late was cancelled", {}},
        {"a disk that is full late in the archive", inOrder, 30, [&full](FeedbackRecorder&) { full.emplace(600); }, {},
         "The import of Late did not complete", tooLarge},
        {"a damaged image late in the archive",
         [&] {
             WriteBytes(source_ + QStringLiteral("/Mixed/zz.bvi"), "not an image");
             inOrder();
             QFile::remove(source_ + QStringLiteral("/Mixed/zz.bvi"));
         },
         0, nullptr, {},
         QStringLiteral("\"%1\" can't be read whole: \"Mixed/zz.bvi\": no image family can read it").arg(archive), {}},
        {"an archive cut short after its images",
         [&] {
             // Written member by member, a long member of noise last, cut in the middle of it.
             QList<archive_test::TarMember> members{
                 {QStringLiteral("config.xml"), archive_test::TarMember::File, ReadBytes(source_ + QStringLiteral("/config.xml"))}};
             for (const QString& folder : {QStringLiteral("Lights"), QStringLiteral("Mixed")}) {
                 members.append({folder, archive_test::TarMember::Directory, {}});
                 for (const QString& file : Entries(source_ + QLatin1Char('/') + folder)) {
                     members.append({folder + QLatin1Char('/') + file, archive_test::TarMember::File,
                                     ReadBytes(source_ + QLatin1Char('/') + folder + QLatin1Char('/') + file)});
                 }
             }
             members.append({QStringLiteral("Mixed/noise.bin"), archive_test::TarMember::File,
                             archive_test::RandomBytes(400000)});
             archive_test::WriteTar(archive, members);
             QFile file(archive);
             ASSERT_TRUE(file.resize(file.size() - 200000));
         },
         0, nullptr, {},
         QStringLiteral("\"%1\" can't be read whole: Late could not be read: \"%1\" could not be listed whole").arg(archive),
         {}},
    };
    const QMap<QString, QByteArray> before = DiskSnapshot(lib);
    for (const Case& each : cases) {
        SCOPED_TRACE(each.what);
        QFile::remove(archive);
        each.makeArchive();
        StagingWatch watch(lib, each.staged,
                           each.act ? std::function<void()>([&watch, &each] { each.act(watch); }) : nullptr);
        if (!each.cancelOnText.isEmpty())
            watch.CancelOnText(each.cancelOnText);
        const ArchiveResult result = Import(archive, watch);
        full.reset();
        EXPECT_EQ(result.Message(), each.message) << watch.Texts().join(u'\n').toStdString();
        EXPECT_EQ(watch.Acted(), each.act != nullptr);
        if (!each.logged.isEmpty()) {
            const QStringList errors = watch.Texts(FeedbackError);
            EXPECT_TRUE(std::any_of(errors.begin(), errors.end(),
                                    [&](const QString& text) { return text.contains(each.logged); }))
                << errors.join(u'\n').toStdString();
        }
        EXPECT_EQ(DiskSnapshot(lib), before);
        EXPECT_TRUE(StagingFolders(lib).isEmpty());
        ContentLibraryRoot again(lib);
        EXPECT_EQ(again.ChildCount(), 0);
    }
}

// A crash in the middle of an import (the process ends while the package is being set
// down) leaves its staging folder on disk: the next start neither shows it as a package nor
// keeps it. A staging folder whose import is still running is neither shown nor taken.
TEST_F(PackageImport, AStagingFolderLeftByACrashGoesAtTheNextStart)
{
    const QString archive = Path(QStringLiteral("Crash.qelpkg"));
    MakeWithTar(archive, source_, {"config.xml", "Lights", "Mixed"});
    const QString lib = Path(QStringLiteral("lib"));
    WriteImage<CindralImage>(Folder(QStringLiteral("lib/Kept/F")) + QStringLiteral("/a.cdli"));
    WriteBytes(Path(QStringLiteral("lib/Kept/config.xml")),
               R"(<objects policy="CINDRALContentPackagePolicy"><folder name="F" address="41"/></objects>)");

    constexpr int kCrashed = 3;
    EXPECT_EXIT(
        {
            StagingWatch crash(lib, 2, [] { std::_Exit(kCrashed); });
            Import(archive, crash);
            std::_Exit(0);
        },
        testing::ExitedWithCode(kCrashed), "");
    const QStringList left = StagingFolders(lib);
    ASSERT_EQ(left.size(), 1) << Entries(lib).join(u',').toStdString();
    EXPECT_GE(ImageFilesBelow(lib + QLatin1Char('/') + left.first()), 2);

    // Another import is running meanwhile: its staging folder stays.
    QString reason;
    const std::unique_ptr<StagingFolder> running = StagingFolder::Make(lib, &reason);
    ASSERT_NE(running, nullptr) << reason.toStdString();
    WriteBytes(running->Path() + QStringLiteral("/being-set-down"), "half");
    {
        ContentLibraryRoot next(lib);
        EXPECT_EQ(DescribeTree(&next), (QStringList{"Kept@0", "Kept@0/F@41", "Kept@0/F@41/a@0"}));
        EXPECT_EQ(StagingFolders(lib), QStringList{QFileInfo(running->Path()).fileName()});
    }
    EXPECT_EQ(ReadBytes(running->Path() + QStringLiteral("/being-set-down")), "half");
}

} // namespace
