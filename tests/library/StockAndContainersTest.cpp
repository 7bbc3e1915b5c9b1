// The stock content as the program reads it, and the in-memory containers.
#include "content/operations/ContentSyncOperation.h"
#include "content/policies/NamedPolicies.h"
#include "library/containers/ContentContainer.h"
#include "library/stock/StockContentRoot.h"
#include "tests/library/LibraryTestSupport.h"
#include "tests/library/archive/ArchiveTestSupport.h"
#include "tools/stock_content/StockContent.h"

#include <QFile>

using namespace library_test;

namespace {

// Tests how the stock content is read and how the in-memory containers behave. The Stock fixture
// points the "StockContent" search path at a chosen folder and rebuilds the StockContentRoot
// singleton, so each test reads its own directory. The tests cover an empty folder, the generated
// packages, a package written with another key, and synchronisation onto a MemoryFolder group. The
// Containers test needs no fixture and checks what ContentContainer and ContentContainerFolder
// accept and refuse.
const QString kBuiltDir = QStringLiteral(VELMORA_STOCK_CONTENT_DIR);

class Stock : public LibraryFolder
{
protected:
    // Destroying the singleton here keeps a root built for one test's folder from reaching the
    // next test.
    ~Stock() override { StockContentRoot::DestroyInstance(); }

    // The singleton is destroyed after the path is set, so Instance() builds a new root that reads
    // from dir. The ScopedSearchPath is kept in paths_ so the path stays in effect for the rest of
    // the test.
    StockContentRoot* Open(const QString& dir)
    {
        paths_ = std::make_unique<ScopedSearchPath>(QStringLiteral("StockContent"), dir);
        StockContentRoot::DestroyInstance();
        return StockContentRoot::Instance();
    }

    std::unique_ptr<ScopedSearchPath> paths_;
};

TEST_F(Stock, ThePackagePathIsTheFirstStockDirectoryAndTheBaseName)
{
    ScopedSearchPath paths(QStringLiteral("StockContent"), QStringLiteral("/some/where"));
    // The first stock directory, the base name and ".qelpkg" are joined with a slash.
    EXPECT_EQ(StockContentPath(QStringLiteral("brevant_stock_content")),
              QStringLiteral("/some/where/brevant_stock_content.qelpkg"));
}

TEST_F(Stock, WithoutArchivesTheTwoPackagesAreEmpty)
{
    StockContentRoot* root = Open(Folder(QStringLiteral("none")));
    EXPECT_EQ(root->GetName(), QStringLiteral("Stock Content"));
    // Both packages are listed even with no archive present, in Describe's name@number form, each
    // with 0.
    EXPECT_EQ(Describe(root), (QStringList{"BREVANT@0", "Cindral@0"}));
    EXPECT_EQ(static_cast<ContentFolder*>(root->Child(0))->ChildCount(), 0);
    EXPECT_EQ(static_cast<ContentFolder*>(root->Child(1))->ChildCount(), 0);
    // Reading the folder leaves no files behind in it.
    EXPECT_TRUE(Entries(Path(QStringLiteral("none"))).isEmpty());
}

TEST_F(Stock, TheGeneratedPackagesReadAsTheirFamiliesWithEveryChangeRefused)
{
    StockContentRoot* root = Open(kBuiltDir);
    // The package path is the archive path with the "decode#" prefix.
    EXPECT_EQ(qobject_cast<ContentLibraryPackageFile*>(root->Child(0))->Path(),
              QStringLiteral("decode#") + kBuiltDir + QStringLiteral("/brevant_stock_content.qelpkg"));
    const QStringList colours{"Red@1", "Green@2", "Blue@3", "Warm White@4"};
    const QStringList patterns{"Rainbow@1", "Pulse@2", "Rings@3", "Sparkle@4"};
    for (int family = 0; family < 2; ++family) {
        auto* package = static_cast<ContentFolder*>(root->Child(family));
        SCOPED_TRACE(package->GetName().toStdString());
        package->Reload(true);
        EXPECT_EQ(Describe(package), (QStringList{"Colours@1", "Patterns@2"}));
        auto* coloursFolder = static_cast<ContentFolder*>(package->Child(0));
        auto* patternsFolder = static_cast<ContentFolder*>(package->Child(1));
        EXPECT_EQ(Describe(coloursFolder), colours);
        EXPECT_EQ(Describe(patternsFolder), patterns);
        // The stock lists its images from the archive's member names; their frames are
        // decoded when first asked for.
        auto* rainbow = static_cast<Content*>(patternsFolder->Child(0));
        EXPECT_TRUE(rainbow->IsNotLoaded());
        // LoadChild fills the image on demand. For Brevant it gives 12 frames, the first lasting
        // 80; for Cindral it gives 12 frames.
        ASSERT_TRUE(patternsFolder->LoadChild(rainbow, nullptr));
        if (family == 0) {
            ASSERT_TRUE(qobject_cast<BrevantImage*>(rainbow));
            EXPECT_EQ(static_cast<BrevantImage*>(rainbow)->FrameCount(), 12);
            EXPECT_EQ(static_cast<BrevantImage*>(rainbow)->GetFrame(0)->duration, 80);
        } else {
            ASSERT_TRUE(qobject_cast<CindralImage*>(rainbow));
            EXPECT_EQ(static_cast<CindralImage*>(rainbow)->FrameCount(), 12);
        }

        // Read-only everywhere, and every change refused by the nodes themselves.
        for (ContentFolder* node : {static_cast<ContentFolder*>(root), package, coloursFolder}) {
            SCOPED_TRACE(node->GetName().toStdString());
            EXPECT_TRUE(node->IsReadOnly());
            EXPECT_TRUE(node->IsChildrenReadOnly());
            EXPECT_TRUE(node->IsViewOnly());
            auto image = MakeImage<BrevantImage>(QStringLiteral("x"));
            FeedbackRecorder feedback;
            EXPECT_FALSE(node->AddChild({image.get()}, &feedback));
            EXPECT_FALSE(node->CreateFolder(QStringLiteral("x"), 3, 0, &feedback));
            EXPECT_FALSE(node->ModifyChild(node->Child(0), QStringLiteral("x"), 3, &feedback));
            EXPECT_FALSE(node->MoveHere(patternsFolder->Child(1), &feedback));
            EXPECT_FALSE(node->RemoveChild(node->Child(0), &feedback));
            // Each of the five refused calls leaves exactly one error and no result.
            EXPECT_EQ(feedback.Texts(FeedbackError).size(), 5);
            EXPECT_TRUE(feedback.Results().isEmpty());
        }
        // The colours folder still lists the same four items after the refusals.
        EXPECT_EQ(Describe(coloursFolder), colours);
    }
    // The model lookup ignores case, so "bReVaNt" finds the Brevant package; an unknown model
    // gives nullptr.
    EXPECT_EQ(root->PackageByModel(QStringLiteral("bReVaNt")), root->Child(0));
    EXPECT_EQ(root->PackageByModel(QStringLiteral("cindral")), root->Child(1));
    EXPECT_EQ(root->PackageByModel(QStringLiteral("Tarvo")), nullptr);
}

// The stock update's source: a stock package synchronised onto a stand-in of a fixture's
// stock group, which answers from another thread as a fixture does.
TEST_F(Stock, APackageSynchronisesOntoAStockGroup)
{
    StockContentRoot* root = Open(kBuiltDir);
    ContentFolder* brevant = root->PackageByModel(QStringLiteral("BREVANT"));
    MemoryFolder group(nullptr, QStringLiteral("Stock Content"));
    // With answers deferred, the group replies later, as the existing comment says a fixture does.
    group.SetAnswer(MemoryFolder::Answer::Later);
    for (int run = 0; run < 2; ++run) {
        ContentSyncOperation sync;
        sync.SetSource(brevant);
        sync.SetTargets({&group});
        FeedbackRecorder feedback;
        // Run returns 0 on both runs. Succeeded is false on the first run and true only on the
        // second.
        ASSERT_EQ(sync.Run(&feedback), 0) << feedback.Texts().join(u'\n').toStdString();
        EXPECT_EQ(sync.Succeeded(), run == 1);
    }
    ASSERT_EQ(Describe(&group), (QStringList{"Colours@1", "Patterns@2"}));
    for (int f = 0; f < 2; ++f) {
        auto* source = static_cast<ContentFolder*>(brevant->Child(f));
        auto* copy = static_cast<ContentFolder*>(group.Child(f));
        ASSERT_EQ(copy->ChildCount(), 4);
        for (int i = 0; i < 4; ++i) {
            auto* item = static_cast<Content*>(copy->Child(i));
            // Copies are matched to originals by name, not position, and must keep the same Key
            // and address.
            auto* original = static_cast<Content*>(ChildNamed(source, item->GetName()));
            ASSERT_NE(original, nullptr);
            EXPECT_EQ(item->Key(), original->Key());
            EXPECT_EQ(item->GetAddress(), original->GetAddress());
        }
    }
}

// A package made with another key decodes into nothing readable: it is not taken for a
// package without content, which the stock update would make the fixtures' stock content.
TEST_F(Stock, AnArchiveOfAnotherKeyIsNotTakenForAnEmptyPackage)
{
    const QString other = Folder(QStringLiteral("other"));
    // The Brevant archive is copied into "other" under a different key. No Cindral archive is
    // written there.
    archive_test::RekeyPackage(kBuiltDir + QStringLiteral("/brevant_stock_content.qelpkg"),
                               other + QStringLiteral("/brevant_stock_content.qelpkg"),
                               {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16});
    StockContentRoot* root = Open(other);
    auto* brevant = static_cast<ContentFolder*>(root->Child(0));
    auto* cindral = static_cast<ContentFolder*>(root->Child(1));
    // A package whose archive does not decode is left unread rather than read as empty.
    EXPECT_FALSE(brevant->ChildrenRead());
    EXPECT_FALSE(cindral->ChildrenRead()) << "no archive at all";
    // UnreadFolder names the Brevant package, whose archive exists but does not decode.
    EXPECT_EQ(UnreadFolder(root), brevant);

    MemoryFolder group(nullptr, QStringLiteral("Stock Content"));
    // The group is given existing content so the test can tell a refused sync from one that clears
    // the target.
    group.AddFolder(QStringLiteral("Colours"), 1)->Adopt(new MemoryContent(QStringLiteral("Red"), 1));
    ContentSyncOperation sync;
    sync.SetSource(brevant);
    sync.SetTargets({&group});
    FeedbackRecorder feedback;
    // The sync returns 1 and the group keeps its Colours folder and its one item.
    EXPECT_EQ(sync.Run(&feedback), 1);
    EXPECT_EQ(Describe(&group), QStringList{"Colours@1"});
    EXPECT_EQ(static_cast<ContentFolder*>(group.Child(0))->ChildCount(), 1);
}

TEST_F(Stock, TheBuildStagesBothPackagesForMakeRun)
{
    // Each family's package must be staged into the run directory as a byte-for-byte copy of the
    // built one.
    for (int family = 0; family < StockContent::kFamilyCount; ++family) {
        const QString name = StockContent::PackageFileName(family);
        const QString staged = QStringLiteral(VELMORA_RUN_STOCK_CONTENT_DIR) + QLatin1Char('/') + name;
        ASSERT_TRUE(QFile::exists(staged)) << staged.toStdString();
        EXPECT_EQ(ReadBytes(staged), ReadBytes(kBuiltDir + QLatin1Char('/') + name));
    }
    EXPECT_TRUE(QStringLiteral(VELMORA_RUN_STOCK_CONTENT_DIR).endsWith(QStringLiteral("/run-data/Quorvane/Velmora/Content")));
}

TEST(Containers, HoldWhatTheyAreGivenAndRefuseEveryOtherChange)
{
    ContentContainerFolder package;
    package.SetName(QStringLiteral("Mosavra Content Package"));
    ContentContainer container;
    container.SetAddress(251);
    // The container's parent is set explicitly before the package adds it as a folder.
    container.SetParent(&package);
    package.AddFolder(&container);
    MemoryContent a(QStringLiteral("a"), 3);
    MemoryContent b(QStringLiteral("b"), 3);

    FeedbackRecorder feedback;
    // An empty list is accepted and adds nothing.
    EXPECT_TRUE(container.AddChild({}, &feedback));
    EXPECT_EQ(container.ChildCount(), 0);
    // Duplicates are kept: a is held twice, in the order given.
    EXPECT_TRUE(container.AddChild({&a, &b, &a}, &feedback));
    EXPECT_EQ(Describe(&container), (QStringList{"a@3", "b@3", "a@3"}));
    // Holding content does not reparent it; a keeps a null parent.
    EXPECT_EQ(a.GetParent(), nullptr);
    // The two successes come one from each AddChild call that succeeded.
    EXPECT_EQ(feedback.Results(), (QList<FeedbackResult>{FeedbackSuccess, FeedbackSuccess}));

    // Both levels report a 0 to 0 address range and refuse removal, edits, moves and new folders.
    for (ContentFolder* folder : {static_cast<ContentFolder*>(&container), static_cast<ContentFolder*>(&package)}) {
        EXPECT_EQ(folder->MinAddress(), 0);
        EXPECT_EQ(folder->MaxAddress(), 0);
        EXPECT_FALSE(folder->RemoveChild(folder->Child(0), &feedback));
        EXPECT_FALSE(folder->ModifyChild(folder->Child(0), QStringLiteral("x"), 0, &feedback));
        EXPECT_FALSE(folder->MoveHere(&b, &feedback));
        EXPECT_FALSE(folder->CreateFolder(QStringLiteral("x"), 0, 0, &feedback));
    }
    // Only the container takes content; the package refuses AddChild and AcceptsContent.
    EXPECT_FALSE(package.AddChild({&a}, &feedback));
    EXPECT_FALSE(package.AcceptsContent(&a));
    EXPECT_TRUE(container.AcceptsContent(&a));
    // After the refusals, the package still holds one folder under its original name, and the
    // container still holds three items.
    EXPECT_EQ(package.ChildCount(), 1);
    EXPECT_EQ(package.GetName(), QStringLiteral("Mosavra Content Package"));
    EXPECT_EQ(container.ChildCount(), 3);
}

} // namespace
