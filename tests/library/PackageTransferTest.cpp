// Packages and collages exported to archives and imported back, as the export and import
// actions run them.
#include "content/operations/ContentOperation.h"
#include "content/operations/ContentSteps.h"
#include "content/policies/NamedPolicies.h"
#include "library/PackageTransfer.h"
#include "library/config/StoreHold.h"
#include "library/mosavra/MosavraContentLibraryRoot.h"
#include "library/user/ContentLibraryRoot.h"
#include "link/ui/OperationDialog.h"
#include "tests/common/ScopedFileSizeLimit.h"
#include "tests/library/LibraryTestSupport.h"
#include "tests/library/archive/ArchiveTestSupport.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QThread>

#include <cerrno>
#include <cstring>
#include <optional>

using namespace library_test;

namespace {

// Runs an operation on the calling thread, as a test runner.
bool RunHere(ContentOperation& operation)
{
    FeedbackRecorder feedback;
    const int result = operation.Run(&feedback);
    EXPECT_TRUE(feedback.Texts(FeedbackError).isEmpty()) << feedback.Texts().join(u'\n').toStdString();
    return result == 0;
}

// A runner that runs the operation here with `feedback`, as a test's user.
PackageTransfer::OperationRunner RunWith(FeedbackRecorder& feedback)
{
    return [&feedback](ContentOperation& operation) { return operation.Run(&feedback) == 0; };
}

// Runs an operation as the program does: on the operation dialog's worker thread.
bool RunInDialog(ContentOperation& operation)
{
    OperationDialog dialog;
    return dialog.Run(&operation);
}

// The user library in "lib" with the Cindral package "Show": F1 at 41 (a at 10, b at 0),
// F2 at 45 (c at 1); read from disk afresh, as a start reads it, so nothing of it has been
// read but names and addresses.
class Transfers : public LibraryFolder
{
protected:
    Transfers() : root_(std::make_unique<ContentLibraryRoot>(Folder(QStringLiteral("lib"))))
    {
        EXPECT_TRUE(root_->CreateFolder(QStringLiteral("Show"), 0, 1, nullptr));
        show_ = qobject_cast<ContentLibraryPackage*>(ChildNamed(root_.get(), QStringLiteral("Show")));
        EXPECT_TRUE(show_->CreateFolder(QStringLiteral("F1"), 41, 0, nullptr));
        EXPECT_TRUE(show_->CreateFolder(QStringLiteral("F2"), 45, 0, nullptr));
        Add(QStringLiteral("F1"), QStringLiteral("a"), 10, 3);
        Add(QStringLiteral("F1"), QStringLiteral("b"), 0, 1);
        Add(QStringLiteral("F2"), QStringLiteral("c"), 1, 2);
        root_.reset();
        DeleteLaterNodes();
        root_ = std::make_unique<ContentLibraryRoot>(Path(QStringLiteral("lib")));
        show_ = qobject_cast<ContentLibraryPackage*>(ChildNamed(root_.get(), QStringLiteral("Show")));
    }

    void Add(const QString& folder, const QString& name, int address, int frames)
    {
        auto image = MakeImage<CindralImage>(name, 0, frames, 40 * frames);
        image->SetAddress(address);
        auto* target = static_cast<ContentFolder*>(ChildNamed(show_, folder));
        ASSERT_TRUE(target->AddChild({image.get()}, nullptr));
        image.release();
    }

    // "folder/item" -> key, frame count, first frame's time, over a package.
    static QStringList Summary(ContentFolder* package)
    {
        QStringList lines;
        for (int f = 0; f < package->ChildCount(); ++f) {
            auto* folder = static_cast<ContentFolder*>(package->Child(f));
            folder->LoadContent(); // the frames, as a preview reads them
            for (int i = 0; i < folder->ChildCount(); ++i) {
                auto* image = qobject_cast<CindralImage*>(folder->Child(i));
                if (!image) {
                    lines.append(QStringLiteral("not a Cindral image"));
                    continue;
                }
                lines.append(QStringLiteral("%1@%2/%3@%4 key %5 frames %6 %7ms")
                                 .arg(folder->GetName())
                                 .arg(folder->GetAddress())
                                 .arg(image->GetName())
                                 .arg(image->GetAddress())
                                 .arg(image->Key())
                                 .arg(image->FrameCount())
                                 .arg(image->GetFrame(0)->duration));
            }
        }
        lines.sort();
        return lines;
    }

    // The Brevant package of the Mosavra library, read afresh as a start reads it.
    static MosavraContentLibraryPackage* FreshBrevantCollages()
    {
        MosavraContentLibraryRoot::DestroyInstance();
        return MosavraContentLibraryRoot::Instance()->Package(0);
    }

    // The folder "collages", made as another tool makes a collage archive's content: its
    // config.xml names "Stage" at 3 and `second` at 5, and gives no Mosavra numbers.
    QString CollageSource(const char* second)
    {
        const QString source = Folder(QStringLiteral("collages"));
        WriteBytes(source + QStringLiteral("/config.xml"),
                   QByteArray(R"(<objects policy="BREVANTMOSAVRAContentPackagePolicy"><folder name="Stage" address="3"/>)")
                       + R"(<folder name=")" + second + R"(" address="5"/></objects>)");
        return source;
    }

    std::unique_ptr<ContentLibraryRoot> root_;
    ContentLibraryPackage* show_ = nullptr;
};

TEST_F(Transfers, APackageGoesOutAsAGzipUstarArchiveAndComesBackWhole)
{
    const QString archive = Path(QStringLiteral("Show.qelpkg"));
    ASSERT_TRUE(PackageTransfer::ExportPackage(show_, archive, RunHere).Ok());

    ASSERT_TRUE(archive_test::StartsWithGzipMagic(archive));
    QStringList directories;
    QStringList files;
    QByteArray f1Config;
    for (const archive_test::ListedMember& member : archive_test::ReadTar(archive)) {
        (member.directory ? directories : files).append(member.path);
        if (member.path == QStringLiteral("F1/config.xml"))
            f1Config = member.data;
    }
    EXPECT_EQ(directories.size(), 2);
    files.sort();
    EXPECT_EQ(files, (QStringList{"F1/a.cdli", "F1/b.cdli", "F1/config.xml", "F2/c.cdli", "F2/config.xml", "config.xml"}));
    // The copy gave b the folder's default address.
    EXPECT_TRUE(f1Config.contains(R"(<content name="a" address="10"/>)")) << f1Config.toStdString();
    EXPECT_TRUE(f1Config.contains(R"(<content name="b" address="1"/>)")) << f1Config.toStdString();

    // tar reads it, and its headers are ustar's.
    const QString tar = QStandardPaths::findExecutable(QStringLiteral("tar"));
    const QString gzip = QStandardPaths::findExecutable(QStringLiteral("gzip"));
    if (!tar.isEmpty() && !gzip.isEmpty()) {
        int exitCode = -1;
        const QByteArray listing = archive_test::RunProgram(tar, {QStringLiteral("-tzf"), archive}, &exitCode);
        EXPECT_EQ(exitCode, 0);
        EXPECT_EQ(QString::fromUtf8(listing).split(u'\n', Qt::SkipEmptyParts).size(), 8);
        const QByteArray plain = archive_test::RunProgram(gzip, {QStringLiteral("-dc"), archive}, &exitCode);
        EXPECT_EQ(plain.mid(257, 5), QByteArray("ustar"));
    }

    // Imported into an empty library, through the operation dialog's worker thread.
    ContentLibraryRoot other(Folder(QStringLiteral("other")));
    ASSERT_TRUE(PackageTransfer::ImportPackage(archive, &other, RunInDialog).Ok());
    auto* imported = qobject_cast<ContentLibraryPackage*>(ChildNamed(&other, QStringLiteral("Show")));
    ASSERT_NE(imported, nullptr);
    EXPECT_EQ(imported->Policy(), CINDRALContentPackagePolicy::Instance());
    EXPECT_EQ(imported->thread(), other.thread());
    EXPECT_EQ(imported->Child(0)->thread(), other.thread());
    QStringList expected = Summary(show_);
    expected.replaceInStrings(QStringLiteral("/b@0 "), QStringLiteral("/b@1 "));
    EXPECT_EQ(Summary(imported), expected);
    ContentLibraryRoot reread(Path(QStringLiteral("other")));
    EXPECT_EQ(Summary(static_cast<ContentFolder*>(reread.Child(0))), expected);
}

// An image is read as it is exported: one found damaged then stops the export, which
// names it, and writes nothing.
TEST_F(Transfers, AnImageFoundDamagedAsItIsExportedStopsTheExportByName)
{
    const QString c = Path(QStringLiteral("lib/Show/F2/c.cdli"));
    WriteBytes(c, ReadBytes(c).left(900));
    root_ = std::make_unique<ContentLibraryRoot>(Path(QStringLiteral("lib")));
    show_ = qobject_cast<ContentLibraryPackage*>(ChildNamed(root_.get(), QStringLiteral("Show")));
    const QString archive = Path(QStringLiteral("Show.qelpkg"));
    FeedbackRecorder feedback;
    const ArchiveResult result = PackageTransfer::ExportPackage(show_, archive, RunWith(feedback));
    EXPECT_EQ(result.Message(), QStringLiteral("Show can't be exported whole: \"F2/c.cdli\": no image family can read it"));
    EXPECT_FALSE(QFile::exists(archive));
    EXPECT_TRUE(QFile::exists(c));
}

TEST_F(Transfers, AFailedExportLeavesTheOldArchiveAndAnEmptyPackageIsNotExported)
{
    const QString archive = Path(QStringLiteral("old.qelpkg"));
    WriteBytes(archive, "the old archive");
    FeedbackRecorder feedback;
    feedback.CancelOnText(QStringLiteral("Copying c"));
    const ArchiveResult failed = PackageTransfer::ExportPackage(show_, archive, RunWith(feedback));
    EXPECT_FALSE(failed.Ok());
    EXPECT_EQ(failed.Message(), QStringLiteral("The export of Show was cancelled"));
    EXPECT_EQ(ReadBytes(archive), QByteArray("the old archive"));

    ASSERT_TRUE(root_->CreateFolder(QStringLiteral("Empty"), 0, 0, nullptr));
    const ArchiveResult empty =
        PackageTransfer::ExportPackage(static_cast<ContentFolder*>(ChildNamed(root_.get(), QStringLiteral("Empty"))),
                                       Path(QStringLiteral("empty.qelpkg")), RunHere);
    EXPECT_EQ(empty.Message(), QStringLiteral("Empty is empty: there is nothing to export"));
    EXPECT_FALSE(QFile::exists(Path(QStringLiteral("empty.qelpkg"))));
}

TEST_F(Transfers, AnImportedPackageIsNamedAfterTheArchiveLessItsExtension)
{
    const QString archive = Path(QStringLiteral("Show.v2.qelpkg"));
    ASSERT_TRUE(PackageTransfer::ExportPackage(show_, archive, RunHere).Ok());
    ASSERT_TRUE(PackageTransfer::ImportPackage(archive, root_.get(), RunHere).Ok());
    EXPECT_EQ(Describe(root_.get()), (QStringList{"Show@0", "Show.v2@0"}));
    EXPECT_TRUE(QFile::exists(Path(QStringLiteral("lib/Show.v2/F2/c.cdli"))));
}

TEST_F(Transfers, AFileThatIsNoPackageIsNotImported)
{
    const QString junk = Path(QStringLiteral("junk.qelpkg"));
    WriteBytes(junk, "no archive at all");
    for (const QString& path : {junk, Path(QStringLiteral("missing.qelpkg")), QString()}) {
        FeedbackRecorder feedback;
        const ArchiveResult result = PackageTransfer::ImportPackage(path, root_.get(), RunWith(feedback));
        EXPECT_FALSE(result.Ok());
        EXPECT_TRUE(result.Message().contains(QStringLiteral("can't be read as a package")));
        EXPECT_EQ(feedback.Texts(FeedbackError), QStringList{result.Message()});
    }
    EXPECT_EQ(Describe(root_.get()), QStringList{"Show@0"});
}

// An import stopped part-way takes back the package it began: the library is as before.
TEST_F(Transfers, AnImportStoppedPartWayLeavesNoPackageBehind)
{
    const QString archive = Path(QStringLiteral("Late.qelpkg"));
    ASSERT_TRUE(PackageTransfer::ExportPackage(show_, archive, RunHere).Ok());
    FeedbackRecorder feedback;
    feedback.CancelOnText(QStringLiteral("Copying c"));
    const ArchiveResult result = PackageTransfer::ImportPackage(archive, root_.get(), RunWith(feedback));
    EXPECT_EQ(result.Message(), QStringLiteral("The import of Late was cancelled"));
    // The package it began is deleted, though the user has cancelled.
    EXPECT_TRUE(feedback.Texts().contains(QStringLiteral("Deleting Late in User Content")))
        << feedback.Texts().join(u'\n').toStdString();
    EXPECT_EQ(Describe(root_.get()), QStringList{"Show@0"});
    EXPECT_FALSE(QFile::exists(Path(QStringLiteral("lib/Late"))));
    EXPECT_EQ(Describe(std::make_unique<ContentLibraryRoot>(Path(QStringLiteral("lib"))).get()), QStringList{"Show@0"});
}

// While a hold lives, the config.xml files of folders made below its top stay in memory
// (and are read from there); the existing folders beside them are written as before.
TEST_F(Transfers, AConfigHoldWritesTheFilesOfNewFoldersOnceAtTheEnd)
{
    const QString newPackage = Path(QStringLiteral("lib/New/config.xml"));
    const QString newFolder = Path(QStringLiteral("lib/New/F/config.xml"));
    {
        LibraryConfig::StoreHold hold(root_->DirPath(), LibraryConfig::StoreHold::Top::Excluded);
        ASSERT_TRUE(root_->CreateFolder(QStringLiteral("New"), 0, 1, nullptr));
        auto* created = static_cast<ContentFolder*>(ChildNamed(root_.get(), QStringLiteral("New")));
        ASSERT_TRUE(created->CreateFolder(QStringLiteral("F"), 42, 0, nullptr));
        auto image = MakeImage<CindralImage>(QStringLiteral("n"), 0, 1, 40);
        image->SetAddress(3);
        ASSERT_TRUE(static_cast<ContentFolder*>(created->Child(0))->AddChild({image.get()}, nullptr));
        image.release();
        Add(QStringLiteral("F2"), QStringLiteral("d"), 9, 1);

        EXPECT_FALSE(QFile::exists(newPackage));
        EXPECT_FALSE(QFile::exists(newFolder));
        EXPECT_TRUE(ReadBytes(Path(QStringLiteral("lib/config.xml"))).contains("\"New\""));
        EXPECT_TRUE(ReadBytes(Path(QStringLiteral("lib/Show/F2/config.xml"))).contains("\"d\""));
        // A node read meanwhile sees what is held.
        ContentLibraryRoot rereadRoot(Path(QStringLiteral("lib")));
        EXPECT_EQ(Describe(static_cast<ContentFolder*>(ChildNamed(&rereadRoot, QStringLiteral("New")))),
                  QStringList{"F@42"});
        ASSERT_TRUE(hold.Write().Ok());
    }
    EXPECT_TRUE(ReadBytes(newFolder).contains(R"(<content name="n" address="3"/>)"));
    ContentLibraryRoot reread(Path(QStringLiteral("lib")));
    ASSERT_EQ(Summary(static_cast<ContentFolder*>(ChildNamed(&reread, QStringLiteral("New")))).size(), 1);
    EXPECT_TRUE(Summary(static_cast<ContentFolder*>(ChildNamed(&reread, QStringLiteral("New"))))[0].startsWith(
        QStringLiteral("F@42/n@3 ")));
}

// A package whose archive breaks off is not taken for the part before the break.
TEST_F(Transfers, ADamagedPackageIsNotImportedInPart)
{
    using archive_test::TarMember;
    const QString archive = Path(QStringLiteral("cut.qelpkg"));
    const QByteArray image = ReadBytes(Path(QStringLiteral("lib/Show/F1/a.cdli")));
    archive_test::WriteTar(archive,
                           {{QStringLiteral("config.xml"), TarMember::File,
                             R"(<objects policy="CINDRALContentPackagePolicy"><folder name="F1" address="41"/></objects>)"},
                            {QStringLiteral("F1"), TarMember::Directory, {}},
                            {QStringLiteral("F1/a.cdli"), TarMember::File, image},
                            {QStringLiteral("F2"), TarMember::Directory, {}},
                            {QStringLiteral("F2/big.cdli"), TarMember::File, archive_test::RandomBytes(60000)}},
                           /*gzip=*/false);
    {
        ContentLibraryPackageFile whole(BREVANTContentPackagePolicy::Instance(), nullptr, QStringLiteral("cut"), archive);
        EXPECT_EQ(Describe(&whole), (QStringList{"F1@41", "F2@0"}));
        EXPECT_TRUE(static_cast<ContentFolder*>(whole.Child(0))->ChildrenRead());
        // What no family reads is found when the member is read.
        static_cast<ContentFolder*>(whole.Child(1))->LoadContent();
        EXPECT_FALSE(static_cast<ContentFolder*>(whole.Child(1))->ChildrenRead()) << "its member is no image";
    }
    QFile file(archive);
    ASSERT_TRUE(file.resize(file.size() - 40000));
    ContentLibraryPackageFile cut(BREVANTContentPackagePolicy::Instance(), nullptr, QStringLiteral("cut"), archive);
    EXPECT_FALSE(cut.ChildrenRead());

    FeedbackRecorder feedback;
    const ArchiveResult result = PackageTransfer::ImportPackage(archive, root_.get(), RunWith(feedback));
    EXPECT_EQ(result.Message(),
              QStringLiteral("\"%1\" can't be read whole: cut could not be read: \"%1\" could not be listed whole")
                  .arg(archive));
    EXPECT_EQ(Describe(root_.get()), QStringList{"Show@0"});
}

// Makes `archive` with GNU tar (-P keeps the names as given, "../" and "/" included) from
// the folder `source`, each transform (a sed expression) applied to the member names.
void MakeWithTar(const QString& archive, const QString& source, const QStringList& transforms = {})
{
    const QString tar = QStandardPaths::findExecutable(QStringLiteral("tar"));
    ASSERT_FALSE(tar.isEmpty()) << "tar is not installed (scripts/install-deps installs it)";
    QStringList arguments{QStringLiteral("-czPf"), archive, QStringLiteral("-C"), source};
    for (const QString& transform : transforms)
        arguments << QStringLiteral("--transform=") + transform;
    arguments << QStringLiteral(".");
    int exitCode = -1;
    archive_test::RunProgram(tar, arguments, &exitCode);
    ASSERT_EQ(exitCode, 0);
}

// A transfer the disk cannot take fails with the system's reason and leaves the library
// and the old archive as they were: an import that fills the disk as it writes the images,
// and an export that fills it as it writes the archive.
TEST_F(Transfers, AFullDiskFailsATransferWithTheSystemsReason)
{
    const QString archive = Path(QStringLiteral("Late.qelpkg"));
    ASSERT_TRUE(PackageTransfer::ExportPackage(show_, archive, RunHere).Ok());
    const QByteArray exported = ReadBytes(archive);
    const QString tooLarge = QString::fromLocal8Bit(std::strerror(EFBIG));

    FeedbackRecorder importing;
    const ArchiveResult imported = PackageTransfer::ImportPackage(archive, root_.get(), [&](ContentOperation& operation) {
        testing_env::ScopedFileSizeLimit limit(600);
        return operation.Run(&importing) == 0;
    });
    EXPECT_FALSE(imported.Ok());
    EXPECT_TRUE(importing.Texts(FeedbackError)
                    .contains(QStringLiteral("Can't save a: \"%1\" could not be written: %2")
                                  .arg(Path(QStringLiteral("lib/Late/F1/a.cdli")), tooLarge)))
        << importing.Texts(FeedbackError).join(u'\n').toStdString();
    EXPECT_EQ(Describe(root_.get()), QStringList{"Show@0"});
    EXPECT_EQ(Entries(Path(QStringLiteral("lib"))), (QStringList{"Show", "config.xml"}));

    FeedbackRecorder exporting;
    std::optional<testing_env::ScopedFileSizeLimit> limit;
    exporting.OnText(QStringLiteral("Writing"), [&limit] { limit.emplace(100); });
    const ArchiveResult result = PackageTransfer::ExportPackage(show_, archive, [&](ContentOperation& operation) {
        const bool succeeded = operation.Run(&exporting) == 0;
        if (!limit)
            limit.emplace(100); // where the archive is written after the run
        return succeeded;
    });
    limit.reset();
    EXPECT_TRUE(result.Message().startsWith(QStringLiteral("The package \"%1\" could not be written: ").arg(archive)))
        << result.Message().toStdString();
    EXPECT_TRUE(result.Message().endsWith(tooLarge)) << result.Message().toStdString();
    EXPECT_EQ(ReadBytes(archive), exported);
}

// A package made by other tools whose folders and images bear names the library cannot
// keep: every one comes in, under a name fitted to the library (said in the log), with
// the address its config.xml gives it. Only a name of which nothing is left, a member that
// would land outside the package and an image where the library has no place for it are
// refused, by name, and the import then changes nothing.
TEST_F(Transfers, AnArchiveMadeByTarComesInWholeUnderFittedNamesOrNotAtAll)
{
    const QString source = Folder(QStringLiteral("made"));
    WriteBytes(source + QStringLiteral("/config.xml"),
               R"(<objects policy="CINDRALContentPackagePolicy">)"
               R"(<folder name="Christmas Lights 2023" address="43"/><folder name="Christmas Lights 2024" address="41"/>)"
               R"(<folder name="Tab&#9;Folder" address="42"/></objects>)");
    Folder(QStringLiteral("made/Christmas Lights 2023"));
    const QString lights = Folder(QStringLiteral("made/Christmas Lights 2024"));
    WriteImage<CindralImage>(lights + QStringLiteral("/Snowfall on the roof.cdli"));
    WriteImage<CindralImage>(lights + QStringLiteral("/bell\a.cdli"));
    WriteBytes(lights + QStringLiteral("/config.xml"), R"(<objects policy="CINDRALContentFolderPolicy">)"
                                                       R"(<content name="Snowfall on the roof" address="7"/></objects>)");
    WriteImage<CindralImage>(Folder(QStringLiteral("made/Tab\tFolder")) + QStringLiteral("/a.cdli"));
    const QString archive = Path(QStringLiteral("Holidays.qelpkg"));
    MakeWithTar(archive, source);

    FeedbackRecorder feedback;
    ASSERT_TRUE(PackageTransfer::ImportPackage(archive, root_.get(), RunWith(feedback)).Ok());
    EXPECT_EQ(feedback.Texts(FeedbackWarning),
              (QStringList{
                  "\"Christmas Lights 2023\" is imported as \"Christmas Lights\": the library can't keep its name",
                  "\"Christmas Lights 2024\" is imported as \"Christmas  (2)\": the library can't keep its name",
                  "\"Tab\tFolder\" is imported as \"Tab_Folder\": the library can't keep its name",
                  "\"Christmas Lights 2024/Snowfall on the roof.cdli\" is imported as \"Christmas  (2)/Snowfall on the \": "
                  "the library can't keep its name",
                  "\"Christmas Lights 2024/bell\a.cdli\" is imported as \"Christmas  (2)/bell_\": the library can't keep its "
                  "name"}))
        << feedback.Texts(FeedbackWarning).join(u'\n').toStdString();
    // What the window shows is what a fresh read of the disk gives.
    ContentLibraryRoot reread(Path(QStringLiteral("lib")));
    for (ContentLibraryRoot* library : {root_.get(), &reread}) {
        auto* holidays = static_cast<ContentFolder*>(ChildNamed(library, QStringLiteral("Holidays")));
        ASSERT_NE(holidays, nullptr);
        QStringList folders = Describe(holidays);
        folders.sort();
        EXPECT_EQ(folders, (QStringList{"Christmas  (2)@41", "Christmas Lights@43", "Tab_Folder@42"}))
            << folders.join(u',').toStdString();
        const QStringList snow = Describe(static_cast<ContentFolder*>(ChildNamed(holidays, QStringLiteral("Christmas  (2)"))));
        ASSERT_EQ(snow.size(), 2);
        EXPECT_EQ(snow[0], QStringLiteral("Snowfall on the @7"));
        EXPECT_TRUE(snow[1].startsWith(QStringLiteral("bell_@"))) << snow[1].toStdString();
        EXPECT_EQ(Describe(static_cast<ContentFolder*>(ChildNamed(holidays, QStringLiteral("Tab_Folder")))).size(), 1);
    }
    EXPECT_TRUE(QFile::exists(Path(QStringLiteral("lib/Holidays/Christmas  (2)/Snowfall on the .cdli"))));

    // Members that would land outside the package, a folder of which no name is left, and
    // images the library has no place for are refused by name; nothing comes in.
    const QStringList before = Describe(root_.get());
    struct Refusal {
        QString archive;
        QStringList transforms; // of the member names
        QString extra;          // made in the source for this archive alone: a folder, or an image
        QString why;
    };
    const QList<Refusal> refusals{
        {"Escape.qelpkg", {"s,^./Tab\tFolder,../../evil,"}, {}, "\"../../evil/\": its place would be outside the package"},
        {"Absolute.qelpkg", {"s,^./Tab\tFolder,/etc/evil,"}, {}, "\"/etc/evil/\": its place would be outside the package"},
        {"Blank.qelpkg", {}, "   /", "\"   \": no name is left of it for the library to keep"},
        {"Loose.qelpkg", {}, "loose.cdli", "\"loose.cdli\": an image must lie in a folder of the package"},
        {"Nested.qelpkg", {}, "Tab\tFolder/older/", "\"Tab\tFolder/older\": a folder of a package can't hold folders"}};
    for (const Refusal& refusal : refusals) {
        const QString extra = source + QLatin1Char('/') + refusal.extra;
        if (refusal.extra.endsWith(u'/'))
            QDir().mkpath(extra);
        else if (!refusal.extra.isEmpty())
            WriteImage<CindralImage>(extra);
        const QString path = Path(refusal.archive);
        MakeWithTar(path, source, refusal.transforms);
        if (!refusal.extra.isEmpty())
            refusal.extra.endsWith(u'/') ? QDir(extra).removeRecursively() : QFile::remove(extra);

        FeedbackRecorder refused;
        const ArchiveResult result = PackageTransfer::ImportPackage(path, root_.get(), RunWith(refused));
        EXPECT_EQ(result.Message(), QStringLiteral("\"%1\" can't be read whole: %2").arg(path, refusal.why))
            << result.Message().toStdString();
        EXPECT_EQ(Describe(root_.get()), before) << Describe(root_.get()).join(u',').toStdString();
    }
    EXPECT_FALSE(QFile::exists(Path(QStringLiteral("evil"))));
    EXPECT_EQ(Entries(Path(QStringLiteral("lib"))), (QStringList{"Holidays", "Show", "config.xml"}));
}

// Hidden names from an archive (a package, folder or image whose name starts with '.'), which
// the library would never list again, come in under fitted names, each said in the log, and
// a fresh read of the library shows them all.
TEST_F(Transfers, AnArchiveWithHiddenNamesComesInUnderNamesTheLibraryLists)
{
    const QString source = Folder(QStringLiteral("made"));
    WriteBytes(source + QStringLiteral("/config.xml"),
               R"(<objects policy="CINDRALContentPackagePolicy"><folder name="F" address="41"/>)"
               R"(<folder name=".G" address="42"/></objects>)");
    WriteImage<CindralImage>(Folder(QStringLiteral("made/F")) + QStringLiteral("/.b.cdli"));
    WriteImage<CindralImage>(Folder(QStringLiteral("made/.G")) + QStringLiteral("/a.cdli"));
    const QString archive = Path(QStringLiteral(".hidden.qelpkg"));
    MakeWithTar(archive, source);

    FeedbackRecorder feedback;
    const ArchiveResult imported = PackageTransfer::ImportPackage(archive, root_.get(), RunWith(feedback));
    ASSERT_TRUE(imported.Ok()) << imported.Message().toStdString() << feedback.Texts().join(u'\n').toStdString();
    const QString log = feedback.Texts().join(u'\n');
    EXPECT_TRUE(log.contains(QStringLiteral("\".G\" is imported as \"_G\""))) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("\"F/.b.cdli\" is imported as \"F/_b\""))) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("\".hidden\" is imported as \"_hidden\""))) << log.toStdString();
    ContentLibraryRoot reread(Path(QStringLiteral("lib")));
    for (ContentLibraryRoot* library : {root_.get(), &reread}) {
        auto* hidden = static_cast<ContentFolder*>(ChildNamed(library, QStringLiteral("_hidden")));
        ASSERT_NE(hidden, nullptr);
        EXPECT_EQ(DescribeTree(hidden), (QStringList{"F@41", "F@41/_b@1", "_G@42", "_G@42/a@1"}))
            << DescribeTree(hidden).join(u',').toStdString();
    }
}

// A package on disk that holds what the library cannot read is not exported without it:
// the export says which entry stops it, and writes nothing.
TEST_F(Transfers, APackageHoldingEntriesTheLibraryCannotReadIsNotExported)
{
    WriteImage<CindralImage>(Folder(QStringLiteral("lib/Show/Christmas Lights 2024")) + QStringLiteral("/a.cdli"));
    WriteImage<CindralImage>(Path(QStringLiteral("lib/Show/F2/Snowfall on the roof.cdli")));
    const QString archive = Path(QStringLiteral("out.qelpkg"));
    const QStringList stops{
        "\"Christmas Lights 2024\": a name can't be longer than 16 characters",
        "\"F2/Snowfall on the roof.cdli\": a name can't be longer than 16 characters"};
    for (const QString& stop : stops) {
        ContentLibraryRoot library(Path(QStringLiteral("lib")));
        bool ran = false;
        const ArchiveResult result =
            PackageTransfer::ExportPackage(static_cast<ContentFolder*>(ChildNamed(&library, QStringLiteral("Show"))),
                                           archive, [&ran](ContentOperation&) { return ran = true; });
        EXPECT_EQ(result.Message(), QStringLiteral("Show can't be exported whole: ") + stop);
        EXPECT_FALSE(ran);
        EXPECT_FALSE(QFile::exists(archive));
        // Without the folder, the image it could not name stops the export still.
        QDir(Path(QStringLiteral("lib/Show/Christmas Lights 2024"))).removeRecursively();
    }
}

// Every kind of name a library cannot keep, put on disk by another program, stops the
// export of its package by name, as a person meets it after a start: a folder or an image
// named with a control character, a '\', or more characters than a name holds (sixteen
// emoji are sixteen characters to the eye, thirty-two to the library).
TEST_F(Transfers, EveryNameTheLibraryCannotKeepStopsTheExportByName)
{
    QString emoji;
    for (int i = 0; i < 16; ++i)
        emoji += QString::fromUtf8("\xF0\x9F\x8E\x84"); // a Christmas tree, outside the BMP
    const QString backslash = QStringLiteral("Back\\slash");
    const QString separator =
        QStringLiteral("\"%1\" cannot be used as a file or folder name: \"%1\" holds a path separator or a NUL character");
    const struct
    {
        const char* what;
        QString entry; // below the package; an image when it ends in ".cdli"
        QString stop;  // what the export then says
    } cases[] = {
        {"a folder with a control character", QStringLiteral("Bell\a"), "\"Bell\a\": A name can't hold control characters"},
        {"a folder with a backslash", backslash, QStringLiteral("\"%1\": ").arg(backslash) + separator.arg(backslash)},
        {"a folder of sixteen emoji", emoji,
         QStringLiteral("\"%1\": a name can't be longer than 16 characters").arg(emoji)},
        {"an image with a control character", QStringLiteral("F2/bell\a.cdli"),
         "\"F2/bell\a.cdli\": A name can't hold control characters"},
        {"an image with a backslash", QStringLiteral("F2/") + backslash + QStringLiteral(".cdli"),
         QStringLiteral("\"F2/%1.cdli\": ").arg(backslash) + separator.arg(backslash)},
        {"an image of sixteen emoji", QStringLiteral("F2/") + emoji + QStringLiteral(".cdli"),
         QStringLiteral("\"F2/%1.cdli\": a name can't be longer than 16 characters").arg(emoji)},
    };
    const QString archive = Path(QStringLiteral("out.qelpkg"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString entry = Path(QStringLiteral("lib/Show/") + c.entry);
        const bool image = c.entry.endsWith(QStringLiteral(".cdli"));
        if (image)
            WriteImage<CindralImage>(entry);
        else
            WriteImage<CindralImage>(Folder(QStringLiteral("lib/Show/") + c.entry) + QStringLiteral("/a.cdli"));
        const QMap<QString, QByteArray> disk = DiskSnapshot(Path(QStringLiteral("lib")));

        DeleteLaterNodes();
        ContentLibraryRoot library(Path(QStringLiteral("lib")));
        auto* show = static_cast<ContentFolder*>(ChildNamed(&library, QStringLiteral("Show")));
        ASSERT_NE(show, nullptr);
        EXPECT_EQ(Describe(show), (QStringList{"F1@41", "F2@45"}));
        bool ran = false;
        const ArchiveResult result =
            PackageTransfer::ExportPackage(show, archive, [&ran](ContentOperation&) { return ran = true; });
        EXPECT_EQ(result.Message(), QStringLiteral("Show can't be exported whole: ") + c.stop);
        EXPECT_FALSE(ran);
        EXPECT_FALSE(QFile::exists(archive));
        // The entry stays on disk as it was, and so does all else.
        EXPECT_EQ(DiskSnapshot(Path(QStringLiteral("lib"))), disk);

        image ? QFile::remove(entry) : QDir(entry).removeRecursively();
    }
}

// A collage exported, removed and imported again comes back as it was.
TEST_F(Transfers, ACollageComesBackFromItsArchive)
{
    ScopedSearchPath roots(QStringLiteral("MosavraContentLibraryRoot"), Folder(QStringLiteral("mosavra")));
    MosavraContentLibraryPackage* brevant = FreshBrevantCollages();
    auto seven = MakeImage<BrevantImage>(QStringLiteral("x"), 7, 2);
    auto twelve = MakeImage<BrevantImage>(QStringLiteral("y"), 12, 1);
    const QList<quint32> keys{seven->Key(), twelve->Key()};
    ASSERT_TRUE(brevant->CreateFolder(QStringLiteral("Stage"), 3, {seven.release(), twelve.release()}));

    const QString archive = Path(QStringLiteral("s.brevantcollage"));
    ASSERT_TRUE(PackageTransfer::ExportPackage(brevant, archive, RunHere).Ok());

    auto* stage = static_cast<ContentFolder*>(ChildNamed(brevant, QStringLiteral("Stage")));
    while (stage->ChildCount() > 0)
        ASSERT_TRUE(stage->RemoveChild(stage->Child(0), nullptr));
    ASSERT_TRUE(brevant->RemoveChild(stage, nullptr));
    ASSERT_EQ(brevant->ChildCount(), 0);

    ASSERT_TRUE(PackageTransfer::ImportCollages(archive, brevant, RunHere).Ok());
    ASSERT_EQ(Describe(brevant), QStringList{"Stage@3"});
    stage = static_cast<ContentFolder*>(brevant->Child(0));
    ASSERT_EQ(Describe(stage), (QStringList{"Stage_12@3", "Stage_7@3"}));
    EXPECT_EQ(stage->Child(0)->GetMosavraID(), 12);
    EXPECT_EQ(stage->Child(1)->GetMosavraID(), 7);
    EXPECT_EQ(static_cast<Content*>(stage->Child(1))->Key(), keys.at(0));
    EXPECT_EQ(static_cast<BrevantImage*>(stage->Child(1))->FrameCount(), 2);

    // Imported again, it is made unique next to itself.
    ASSERT_TRUE(PackageTransfer::ImportCollages(archive, brevant, RunHere).Ok());
    EXPECT_EQ(Describe(brevant), (QStringList{"Stage@3", "Stage (2)@4"}));
    EXPECT_EQ(Describe(static_cast<ContentFolder*>(brevant->Child(1))), (QStringList{"Stage (2)_12@4", "Stage (2)_7@4"}));
    MosavraContentLibraryRoot::DestroyInstance();
}

// A collage archive made elsewhere: its config.xml gives no Mosavra numbers, and one of its
// collages holds images of the other family. Every image of every collage arrives, numbered
// after its name's "_<n>", converted to the package's family; an image that carries no
// number stops the import by name, and so do two images of one number.
TEST_F(Transfers, EveryImageOfACollageArrivesNumberedAfterItsName)
{
    ScopedSearchPath roots(QStringLiteral("MosavraContentLibraryRoot"), Folder(QStringLiteral("mosavra")));
    MosavraContentLibraryPackage* brevant = FreshBrevantCollages();
    const QString source = CollageSource("Night");
    const QString stage = Folder(QStringLiteral("collages/Stage"));
    for (const char* name : {"Stage_7", "Stage_12", "Stage_3"})
        WriteImage<BrevantImage>(stage + QLatin1Char('/') + QLatin1String(name) + QStringLiteral(".bvi"), QLatin1String(name));
    WriteBytes(stage + QStringLiteral("/config.xml"),
               R"(<objects policy="BREVANTMOSAVRAContentFolderPolicy"><content name="Stage_7" address="3"/>)"
               R"(<content name="Stage_12" address="3"/><content name="Stage_3" address="3"/></objects>)");
    const QString night = Folder(QStringLiteral("collages/Night"));
    WriteImage<CindralImage>(night + QStringLiteral("/Night_40.cdli"), QStringLiteral("Night_40"));
    const QString archive = Path(QStringLiteral("Show.brevantcollage"));
    MakeWithTar(archive, source);

    ASSERT_TRUE(PackageTransfer::ImportCollages(archive, brevant, RunHere).Ok());
    brevant = FreshBrevantCollages();
    QStringList collages = Describe(brevant);
    collages.sort();
    EXPECT_EQ(collages, (QStringList{"Night@5", "Stage@3"}));
    auto* stageCollage = static_cast<ContentFolder*>(ChildNamed(brevant, QStringLiteral("Stage")));
    QStringList numbered;
    for (ContentBase* item : ChildrenOf(stageCollage))
        numbered << QStringLiteral("%1@%2 #%3").arg(item->GetName()).arg(item->GetAddress()).arg(item->GetMosavraID());
    numbered.sort();
    EXPECT_EQ(numbered, (QStringList{"Stage_12@3 #12", "Stage_3@3 #3", "Stage_7@3 #7"}));
    EXPECT_TRUE(ReadBytes(Path(QStringLiteral("mosavra/BREVANT/Stage/config.xml")))
                    .contains(R"(<content name="Stage_12" mosavraID="12" address="3"/>)"));
    auto* nightCollage = static_cast<ContentFolder*>(ChildNamed(brevant, QStringLiteral("Night")));
    ASSERT_EQ(nightCollage->ChildCount(), 1);
    EXPECT_TRUE(qobject_cast<BrevantImage*>(nightCollage->Child(0))) << "converted to the package's family";
    EXPECT_EQ(nightCollage->Child(0)->GetMosavraID(), 40);
    EXPECT_EQ(Entries(Path(QStringLiteral("mosavra/BREVANT/Night"))), (QStringList{"Night_40.bvi", "config.xml"}));

    // An image without a number, or a second image for a number, stops the import whole.
    const QList<std::pair<QString, QString>> refusals{
        {QStringLiteral("Stage/Spare.bvi"), QStringLiteral("Stage/Spare.bvi has no Mosavra number: neither config.xml "
                                                          "nor a name ending in \"_<number>\" gives one")},
        {QStringLiteral("Stage/Stage_0007.bvi"),
         QStringLiteral("Stage/Stage_0007.bvi and Stage/Stage_7.bvi are both for Mosavra number 7")}};
    for (const auto& [extra, why] : refusals) {
        WriteImage<BrevantImage>(source + QLatin1Char('/') + extra);
        const QString refused = Path(QStringLiteral("Refused.brevantcollage"));
        MakeWithTar(refused, source);
        QFile::remove(source + QLatin1Char('/') + extra);
        const QStringList before = Describe(brevant);
        FeedbackRecorder feedback;
        const ArchiveResult result = PackageTransfer::ImportCollages(refused, brevant, RunWith(feedback));
        EXPECT_FALSE(result.Ok());
        EXPECT_TRUE(feedback.Texts(FeedbackError).contains(why)) << feedback.Texts().join(u'\n').toStdString();
        EXPECT_EQ(Describe(brevant), before);
        EXPECT_EQ(Entries(Path(QStringLiteral("mosavra/BREVANT"))), (QStringList{"Night", "Stage", "config.xml"}));
    }
    MosavraContentLibraryRoot::DestroyInstance();
}

// A collage archive made elsewhere may name a collage or an image with a leading '.': what
// it holds is content all the same, and arrives under a fitted name, said in the log —
// never left behind while the import says it went well.
TEST_F(Transfers, ACollageArchiveWithHiddenNamesArrivesWholeUnderFittedNames)
{
    ScopedSearchPath roots(QStringLiteral("MosavraContentLibraryRoot"), Folder(QStringLiteral("mosavra")));
    MosavraContentLibraryPackage* brevant = FreshBrevantCollages();
    const QString source = CollageSource(".Night");
    WriteImage<BrevantImage>(Folder(QStringLiteral("collages/Stage")) + QStringLiteral("/.Stage_9.bvi"),
                             QStringLiteral("Stage_9"));
    WriteImage<BrevantImage>(Folder(QStringLiteral("collages/.Night")) + QStringLiteral("/Night_40.bvi"),
                             QStringLiteral("Night_40"));
    const QString archive = Path(QStringLiteral("Show.brevantcollage"));
    MakeWithTar(archive, source);

    FeedbackRecorder feedback;
    ASSERT_TRUE(PackageTransfer::ImportCollages(archive, brevant, RunWith(feedback)).Ok())
        << feedback.Texts().join(u'\n').toStdString();
    const QString log = feedback.Texts().join(u'\n');
    EXPECT_TRUE(log.contains(QStringLiteral("\".Night\" is imported as \"_Night\""))) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("\"Stage/.Stage_9.bvi\" is imported as \"Stage/_Stage_9\"")))
        << log.toStdString();
    brevant = FreshBrevantCollages();
    QStringList numbered;
    for (ContentBase* collage : ChildrenOf(brevant)) {
        for (ContentBase* item : ChildrenOf(static_cast<ContentFolder*>(collage)))
            numbered << QStringLiteral("%1@%2 #%3").arg(collage->GetName()).arg(item->GetAddress()).arg(item->GetMosavraID());
    }
    numbered.sort();
    EXPECT_EQ(numbered, (QStringList{"Stage@3 #9", "_Night@5 #40"})) << numbered.join(u',').toStdString();
    MosavraContentLibraryRoot::DestroyInstance();
}

} // namespace
