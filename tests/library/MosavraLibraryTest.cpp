// The Mosavra content library on disk: its fixed packages, collages and the packages it
// builds for the fixtures.
#include "content/policies/NamedPolicies.h"
#include "library/containers/ContentContainer.h"
#include "library/mosavra/MosavraContentLibraryRoot.h"
#include "library/user/ContentLibraryRoot.h"
#include "tests/common/ScopedFileSizeLimit.h"
#include "tests/library/LibraryTestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <functional>

using namespace library_test;

namespace {

// Fixture that reads the Mosavra library from a directory named mosavra under the fixture's
// folder. Folder makes a directory there and returns its path, and Path only builds one. Each test
// builds its disk state first and then calls Open.
class MosavraLibrary : public LibraryFolder
{
protected:
    // Drops the previous root and its pending nodes before building a new one, so each call reads
    // the library afresh from disk. Pointers taken from an earlier Open must not be used after it.
    MosavraContentLibraryRoot* Open()
    {
        root_.reset();
        DeleteLaterNodes();
        root_ = std::make_unique<MosavraContentLibraryRoot>(Folder(QStringLiteral("mosavra")));
        return root_.get();
    }
    // Package 0 is BREVANT. This is valid only after Open.
    MosavraContentLibraryPackage* Brevant() { return root_->Package(0); }
    MosavraContentLibraryFolder* Collage(const QString& name)
    {
        // qobject_cast gives null when no child has that name or the child is not a Mosavra
        // folder, so callers ASSERT_NE where it matters.
        return qobject_cast<MosavraContentLibraryFolder*>(ChildNamed(Brevant(), name));
    }
    // Makes the collage `name` in the first package from new images of the given numbers.
    bool MakeCollage(const QString& name, int address, const QList<quint16>& ids, IFeedback* feedback = nullptr)
    {
        QList<Content*> images;
        for (quint16 id : ids)
            images.append(MakeImage<BrevantImage>(QStringLiteral("img"), id).release());
        // CreateFolder takes the images only when it succeeds. On failure they are still ours and
        // are deleted here, which is what the failure tests check.
        const bool made = Brevant()->CreateFolder(name, address, images, feedback);
        if (!made)
            qDeleteAll(images);
        return made;
    }
    QString BrevantPath(const QString& name = QString()) const
    {
        // An empty name gives the package directory itself, for example for Entries of the whole
        // package.
        return Path(QStringLiteral("mosavra/BREVANT") + (name.isEmpty() ? QString() : QLatin1Char('/') + name));
    }

    // Owns the root that Open builds; tests reset it before removing directories under it.
    std::unique_ptr<MosavraContentLibraryRoot> root_;
};

TEST_F(MosavraLibrary, AnEmptyLibraryGetsItsTwoPackagesTheirDirectoriesAndItsFile)
{
    // Opening an empty directory creates the two packages, their directories and the root's
    // config.xml.
    Open();
    EXPECT_EQ(root_->GetName(), QStringLiteral("Mosavra Content"));
    ASSERT_EQ(root_->ChildCount(), 2);
    EXPECT_EQ(root_->Child(0), Brevant());
    EXPECT_EQ(root_->Child(1)->GetName(), QStringLiteral("Cindral"));
    // Asking past the last child gives null rather than failing.
    EXPECT_EQ(root_->Child(2), nullptr);
    EXPECT_EQ(Entries(Path(QStringLiteral("mosavra"))), (QStringList{"BREVANT", "Cindral", "config.xml"}));
    EXPECT_EQ(ReadBytes(Path(QStringLiteral("mosavra/config.xml"))),
              QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                         "<objects version=\"1\">\n"
                         "    <package name=\"BREVANT\" address=\"251\"/>\n"
                         "    <package name=\"Cindral\" address=\"251\"/>\n"
                         "</objects>\n"));
    EXPECT_EQ(Brevant()->Policy(), BREVANTMOSAVRAContentPackagePolicy::Instance());
    EXPECT_EQ(root_->Package(1)->Policy(), CINDRALMOSAVRAContentPackagePolicy::Instance());
    EXPECT_TRUE(ReadBytes(Path(QStringLiteral("mosavra/Cindral/config.xml"))).contains("CINDRALMOSAVRAContentPackagePolicy"));
    EXPECT_EQ(Brevant()->GetAddress(), 251);
    EXPECT_EQ(Brevant()->NewChildTypeName(0), QStringLiteral("Mosavra"));
    // The root offers no type of new child, because its two packages cannot be added to or
    // removed.
    EXPECT_EQ(root_->NewChildTypeName(0), QString());
}

TEST_F(MosavraLibrary, APackageKeepsItsFamilyWhateverItsFileSays)
{
    // A Cindral folder whose config.xml claims the BREVANT policy; the package still takes its
    // Cindral policy, and so does its child folder.
    Folder(QStringLiteral("mosavra/Cindral/Old"));
    WriteBytes(Path(QStringLiteral("mosavra/Cindral/config.xml")),
               R"(<objects policy="BREVANTMOSAVRAContentPackagePolicy"><folder name="Old" address="4"/></objects>)");
    Open();
    MosavraContentLibraryPackage* cindral = root_->Package(1);
    EXPECT_EQ(cindral->Policy(), CINDRALMOSAVRAContentPackagePolicy::Instance());
    ASSERT_EQ(Describe(cindral), QStringList{"Old@4"});
    // The child folder gets the Cindral folder policy from its package, not from what the file
    // names.
    EXPECT_EQ(PolicyOf(static_cast<ContentFolder*>(cindral->Child(0))), CINDRALMOSAVRAContentFolderPolicy::Instance());
}

// A root's file that names a policy (a root writes none) leaves the root and its packages
// as they are.
TEST_F(MosavraLibrary, ARootKeepsItsPolicyWhateverItsFileSays)
{
    Folder(QStringLiteral("mosavra"));
    // Three wrong policy names are tried, each on a fresh Open, and none of them changes the root
    // or either package.
    for (const char* policy : {"CINDRALContentFolderPolicy", "BREVANTMOSAVRAContentPackagePolicy", "RootContentPolicy"}) {
        WriteBytes(Path(QStringLiteral("mosavra/config.xml")),
                   QByteArray("<objects version=\"1\" policy=\"") + policy + "\"><package name=\"BREVANT\" address=\"251\"/></objects>");
        Open();
        EXPECT_EQ(root_->Policy(), RootMosavraContentPolicy::Instance()) << policy;
        EXPECT_EQ(Brevant()->Policy(), BREVANTMOSAVRAContentPackagePolicy::Instance()) << policy;
        EXPECT_EQ(root_->Package(1)->Policy(), CINDRALMOSAVRAContentPackagePolicy::Instance()) << policy;
        // The user library root is checked the same way: a second ContentLibraryRoot reads the
        // file rewritten with the wrong policy and still has RootContentPolicy.
        ContentLibraryRoot user(Folder(QStringLiteral("user")));
        WriteBytes(Path(QStringLiteral("user/config.xml")), QByteArray("<objects version=\"1\" policy=\"") + policy + "\"/>");
        ContentLibraryRoot reread(Path(QStringLiteral("user")));
        EXPECT_EQ(reread.Policy(), RootContentPolicy::Instance()) << policy;
    }
}

TEST_F(MosavraLibrary, ACollageTakesTheNextFreeAddressAndNamesItsItemsByNumber)
{
    Open();
    // Addresses 1 and 2 are taken first, so address 0 ("next free") gives Stage 3, then
    // ABCDEFGHIJKLMNOP 4 and LONGER THAN SIXTEEN 5.
    ASSERT_TRUE(MakeCollage(QStringLiteral("One"), 1, {1}));
    ASSERT_TRUE(MakeCollage(QStringLiteral("Two"), 2, {1}));
    ASSERT_TRUE(MakeCollage(QStringLiteral("Stage"), 0, {7, 12}));
    ASSERT_TRUE(MakeCollage(QStringLiteral("ABCDEFGHIJKLMNOP"), 0, {7, 12}));

    // Items are named collage_ID, carry the collage's address, and keep the order of the ID list.
    EXPECT_EQ(Describe(Collage(QStringLiteral("Stage"))), (QStringList{"Stage_7@3", "Stage_12@3"}));
    // An item name is cut so it fits 16 characters with its suffix. "_7" leaves 14 letters
    // (ABCDEFGHIJKLMN) and "_12" leaves 13 (ABCDEFGHIJKLM).
    EXPECT_EQ(Describe(Collage(QStringLiteral("ABCDEFGHIJKLMNOP"))),
              (QStringList{"ABCDEFGHIJKLMN_7@4", "ABCDEFGHIJKLM_12@4"}));
    // A longer name is cut before its directory is made, so the two agree.
    ASSERT_TRUE(MakeCollage(QStringLiteral("LONGER THAN SIXTEEN"), 0, {3}));
    // The collage is cut to 16 characters (LONGER THAN SIXT) and its item to 14 plus "_3".
    EXPECT_TRUE(QFile::exists(BrevantPath(QStringLiteral("LONGER THAN SIXT/LONGER THAN SI_3.bvi"))));
    // Entries come back sorted by name, so Stage_12.bvi comes before Stage_7.bvi.
    EXPECT_EQ(Entries(BrevantPath(QStringLiteral("Stage"))), (QStringList{"Stage_12.bvi", "Stage_7.bvi", "config.xml"}));
    EXPECT_EQ(ReadBytes(BrevantPath(QStringLiteral("Stage/config.xml"))),
              QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                         "<objects policy=\"BREVANTMOSAVRAContentFolderPolicy\">\n"
                         "    <content name=\"Stage_7\" mosavraID=\"7\" address=\"3\"/>\n"
                         "    <content name=\"Stage_12\" mosavraID=\"12\" address=\"3\"/>\n"
                         "</objects>\n"));

    // A taken name changes nothing, and the images stay the caller's as they were.
    auto image = MakeImage<BrevantImage>(QStringLiteral("mine"), 9);
    const QStringList before = Entries(BrevantPath());
    FeedbackRecorder feedback;
    // Stage is taken, so this call fails with exactly one error and creates no directory or node.
    EXPECT_FALSE(Brevant()->CreateFolder(QStringLiteral("Stage"), 0, {image.get()}, &feedback));
    EXPECT_EQ(feedback.Texts(FeedbackError).size(), 1);
    EXPECT_EQ(image->GetName(), QStringLiteral("mine"));
    EXPECT_EQ(image->GetParent(), nullptr);
    EXPECT_EQ(Entries(BrevantPath()), before);
    // The five collages made above; the refused one adds none.
    EXPECT_EQ(Brevant()->ChildCount(), 5);

    // All of it comes back from disk.
    Open();
    // After a fresh read, children come in name order, not in the order they were made.
    EXPECT_EQ(Describe(Brevant()),
              (QStringList{"ABCDEFGHIJKLMNOP@4", "LONGER THAN SIXT@5", "One@1", "Stage@3", "Two@2"}));
    ContentFolder* stage = Collage(QStringLiteral("Stage"));
    // The sum (7 + 12 = 19) checks that both IDs survive whatever order the items are read in.
    EXPECT_EQ(stage->Child(0)->GetMosavraID() + stage->Child(1)->GetMosavraID(), 19);
}

TEST_F(MosavraLibrary, RenamingACollageRenamesItsItemsAndTheirFilesForGood)
{
    Open();
    ASSERT_TRUE(MakeCollage(QStringLiteral("Stage"), 0, {7, 12}));
    FeedbackRecorder feedback;
    // Name and address change in one call; FeedbackRecorder collects a single success result.
    ASSERT_TRUE(Brevant()->ModifyChild(Collage(QStringLiteral("Stage")), QStringLiteral("Wall"), 5, &feedback));
    EXPECT_EQ(feedback.Results(), QList<FeedbackResult>{FeedbackSuccess});
    // In memory the items keep their order, 7 then 12, and take the new name and address 5.
    EXPECT_EQ(Describe(Collage(QStringLiteral("Wall"))), (QStringList{"Wall_7@5", "Wall_12@5"}));
    EXPECT_EQ(Entries(BrevantPath(QStringLiteral("Wall"))), (QStringList{"Wall_12.bvi", "Wall_7.bvi", "config.xml"}));

    Open();
    ContentFolder* wall = Collage(QStringLiteral("Wall"));
    ASSERT_NE(wall, nullptr);
    // Read back from disk, items are in name order, so Wall_12 is first and keeps ID 12.
    EXPECT_EQ(Describe(wall), (QStringList{"Wall_12@5", "Wall_7@5"}));
    EXPECT_EQ(wall->Child(0)->GetMosavraID(), 12);
    EXPECT_EQ(wall->Child(1)->GetMosavraID(), 7);

    // A long name is cut for the items as it is when a collage is made.
    ASSERT_TRUE(Brevant()->ModifyChild(wall, QStringLiteral("ABCDEFGHIJKLMNOPQRS"), 5, &feedback));
    EXPECT_EQ(Describe(Collage(QStringLiteral("ABCDEFGHIJKLMNOP"))),
              (QStringList{"ABCDEFGHIJKLM_12@5", "ABCDEFGHIJKLMN_7@5"}));
    EXPECT_TRUE(QFile::exists(BrevantPath(QStringLiteral("ABCDEFGHIJKLMNOP/ABCDEFGHIJKLMN_7.bvi"))));
}

// A rename of a collage is whole or not at all: when one item's file cannot take its new
// name, the collage, its items and every file keep their names.
TEST_F(MosavraLibrary, ACollageWhoseItemCannotBeRenamedKeepsItsNames)
{
    Open();
    ASSERT_TRUE(MakeCollage(QStringLiteral("Stage"), 0, {7, 12}));
    // A directory with the name Stage_7.bvi would take in the rename to Tower, so that one file
    // rename fails.
    Folder(QStringLiteral("mosavra/BREVANT/Stage/Tower_7.bvi")); // in the way of one rename
    const QByteArray packageFile = ReadBytes(BrevantPath(QStringLiteral("config.xml")));
    const QByteArray collageFile = ReadBytes(BrevantPath(QStringLiteral("Stage/config.xml")));
    ContentFolder* collage = Collage(QStringLiteral("Stage"));
    FeedbackRecorder feedback;
    EXPECT_FALSE(Brevant()->ModifyChild(collage, QStringLiteral("Tower"), 4, &feedback));
    // Nothing is reported as success; the only text is the error naming the blocked target path.
    EXPECT_TRUE(feedback.Results().isEmpty());
    EXPECT_EQ(feedback.Texts(FeedbackError),
              QStringList{QStringLiteral("Can't rename file Stage_7.bvi: \"%1\" exists already")
                              .arg(BrevantPath(QStringLiteral("Tower/Tower_7.bvi")))});
    EXPECT_EQ(collage->GetName(), QStringLiteral("Stage"));
    // Address 0 in an empty package gave 1, and the refused change to 4 leaves it there.
    EXPECT_EQ(Describe(collage), (QStringList{"Stage_7@1", "Stage_12@1"}));
    // No Tower directory is left in the package.
    EXPECT_EQ(Entries(BrevantPath()), (QStringList{"Stage", "config.xml"}));
    EXPECT_EQ(Entries(BrevantPath(QStringLiteral("Stage"))),
              (QStringList{"Stage_12.bvi", "Stage_7.bvi", "Tower_7.bvi", "config.xml"}));
    // Both config files are byte-for-byte what they were before the attempt.
    EXPECT_EQ(ReadBytes(BrevantPath(QStringLiteral("config.xml"))), packageFile);
    EXPECT_EQ(ReadBytes(BrevantPath(QStringLiteral("Stage/config.xml"))), collageFile);
    Open();
    // A fresh read agrees, listing items in name order.
    EXPECT_EQ(Describe(Collage(QStringLiteral("Stage"))), (QStringList{"Stage_12@1", "Stage_7@1"}));
}

TEST_F(MosavraLibrary, ACollageThatCannotBeMadeLeavesNothingBehind)
{
    Open();
    // An image big enough that writing it goes over the size limit set below.
    auto big = MakeImage<BrevantImage>(QStringLiteral("big"), 3, 255);
    const QStringList before = Entries(BrevantPath());
    {
        // The limit holds only inside this block, so later writes are not affected.
        testing_env::ScopedFileSizeLimit limit(4000);
        EXPECT_FALSE(Brevant()->CreateFolder(QStringLiteral("Big"), 0, {big.get()}));
    }
    // The failed write leaves no directory, no child node, and the image still unowned under its
    // own name.
    EXPECT_EQ(Entries(BrevantPath()), before);
    EXPECT_EQ(Brevant()->ChildCount(), 0);
    EXPECT_EQ(big->GetName(), QStringLiteral("big"));
    EXPECT_EQ(big->GetParent(), nullptr);

    // Out of range, or no address left.
    EXPECT_FALSE(MakeCollage(QStringLiteral("Far"), 256, {1}));
    QStringList lines{R"(<objects policy="BREVANTMOSAVRAContentPackagePolicy">)"};
    // Fills every address from 1 to 255 through the package's config.xml, each with an existing
    // directory, so that the next Open reads a full package.
    for (int address = 1; address <= 255; ++address) {
        Folder(QStringLiteral("mosavra/BREVANT/C%1").arg(address));
        lines.append(QStringLiteral(R"(<folder name="C%1" address="%1"/>)").arg(address));
    }
    lines.append(QStringLiteral("</objects>"));
    WriteBytes(BrevantPath(QStringLiteral("config.xml")), lines.join(u'\n').toUtf8());
    Open();
    FeedbackRecorder feedback;
    // With no free address, address 0 fails with one error naming the package and the collage.
    EXPECT_FALSE(MakeCollage(QStringLiteral("Full"), 0, {1}, &feedback));
    EXPECT_EQ(feedback.Texts(FeedbackError), QStringList{"No free address left in BREVANT for Full"});
    EXPECT_FALSE(QFile::exists(BrevantPath(QStringLiteral("Full"))));
}

TEST_F(MosavraLibrary, ThePackageBuiltForAFixtureHoldsItsShareOfEveryCollage)
{
    Open();
    // Stage and Wall both hold ID 7, Floor only ID 12.
    ASSERT_TRUE(MakeCollage(QStringLiteral("Stage"), 3, {7, 12}));
    ASSERT_TRUE(MakeCollage(QStringLiteral("Wall"), 5, {12, 7}));
    ASSERT_TRUE(MakeCollage(QStringLiteral("Floor"), 6, {12}));

    // The caller owns the built package. Asked for ID 7, it holds one container with one entry for
    // each collage that has an item with that ID, so Floor is left out.
    std::unique_ptr<ContentContainerFolder> package(Brevant()->BuildDevicePackage(7));
    EXPECT_EQ(package->GetName(), QStringLiteral("Mosavra Content Package"));
    ASSERT_EQ(package->ChildCount(), 1);
    auto* container = qobject_cast<ContentContainer*>(package->Child(0));
    ASSERT_NE(container, nullptr);
    EXPECT_EQ(container->GetName(), QStringLiteral("Mosavra"));
    EXPECT_EQ(container->GetAddress(), 251);
    EXPECT_EQ(container->GetParent(), package.get());
    // Entries are named after their collages and carry the collages' addresses, 3 and 5.
    EXPECT_EQ(Describe(container), (QStringList{"Stage@3", "Wall@5"}));
    const auto keyOf = [](ContentBase* node) { return static_cast<Content*>(node)->Key(); };
    // Each entry has the key of the item with ID 7: Stage's first item (IDs 7, 12) and Wall's
    // second (IDs 12, 7).
    EXPECT_EQ(keyOf(container->Child(0)), keyOf(Collage(QStringLiteral("Stage"))->Child(0)));
    EXPECT_EQ(keyOf(container->Child(1)), keyOf(Collage(QStringLiteral("Wall"))->Child(1)));
    EXPECT_EQ(container->Child(0)->GetParent(), container);

    // An ID that no collage holds still gives the one container, empty.
    std::unique_ptr<ContentContainerFolder> none(Brevant()->BuildDevicePackage(99));
    ASSERT_EQ(none->ChildCount(), 1);
    EXPECT_EQ(static_cast<ContentFolder*>(none->Child(0))->ChildCount(), 0);

    // Package lookup ignores case, and the container's name is not a package name.
    EXPECT_EQ(root_->PackageByName(QStringLiteral("brevant")), Brevant());
    EXPECT_EQ(root_->PackageByName(QStringLiteral("CINDRAL")), root_->Package(1));
    EXPECT_EQ(root_->PackageByName(QStringLiteral("Mosavra")), nullptr);
}

TEST_F(MosavraLibrary, CollagesChangeOnlyAsAWholeAndThePackagesAreFixed)
{
    Open();
    ASSERT_TRUE(MakeCollage(QStringLiteral("Stage"), 3, {7}));
    MosavraContentLibraryFolder* stage = Collage(QStringLiteral("Stage"));
    FeedbackRecorder feedback;
    // A collage's items cannot be changed one at a time, but the collage itself can be changed.
    EXPECT_TRUE(stage->IsChildrenReadOnly());
    EXPECT_FALSE(stage->IsReadOnly());
    // Six refusals take feedback (these six lines), and each adds one error; AcceptsFolder and
    // SetAddress take none, so the count below is 6.
    EXPECT_FALSE(stage->ModifyChild(stage->Child(0), QStringLiteral("x"), 3, &feedback));
    EXPECT_FALSE(stage->MoveHere(stage->Child(0), &feedback));
    EXPECT_FALSE(stage->CreateFolder(QStringLiteral("x"), 1, 0, &feedback));
    EXPECT_FALSE(root_->CreateFolder(QStringLiteral("x"), 0, 0, &feedback));
    EXPECT_FALSE(root_->RemoveChild(Brevant(), &feedback));
    EXPECT_FALSE(root_->ModifyChild(Brevant(), QStringLiteral("x"), 0, &feedback));
    EXPECT_FALSE(Brevant()->AcceptsFolder(stage));
    EXPECT_FALSE(Brevant()->SetAddress(3));
    EXPECT_EQ(feedback.Texts(FeedbackError).size(), 6);

    // A new address reaches the items and their file.
    ASSERT_TRUE(Brevant()->ModifyChild(stage, QStringLiteral("Stage"), 9, &feedback));
    EXPECT_EQ(Describe(stage), QStringList{"Stage_7@9"});
    EXPECT_TRUE(ReadBytes(BrevantPath(QStringLiteral("Stage/config.xml"))).contains(R"(address="9")"));

    // A collage moves to the other package, where it takes that package's rules (as a fresh
    // read gives it), and is deleted item by item.
    MosavraContentLibraryPackage* cindral = root_->Package(1);
    // The move carries the item files into the Cindral directory.
    ASSERT_TRUE(cindral->MoveHere(stage, &feedback));
    EXPECT_TRUE(QFile::exists(Path(QStringLiteral("mosavra/Cindral/Stage/Stage_7.bvi"))));
    // The moved collage gets the policy that Cindral gives a new child at address 0, the same one
    // a fresh read would give it.
    EXPECT_EQ(stage->Policy(), cindral->Policy()->NewChildPolicy(cindral, 0));
    // A collage that still has items cannot be removed; its items must go first.
    EXPECT_FALSE(cindral->RemoveChild(stage, &feedback));
    ASSERT_TRUE(stage->RemoveChild(stage->Child(0), &feedback));
    ASSERT_TRUE(cindral->RemoveChild(stage, &feedback));
    // Removing the collage also removes its directory, so only Cindral's config.xml is left.
    EXPECT_EQ(Entries(Path(QStringLiteral("mosavra/Cindral"))), QStringList{"config.xml"});
}

TEST_F(MosavraLibrary, CreateMosavraPackageFillsTheProcessWideLibrary)
{
    // Points the shared root at the fixture's shared directory, and DestroyInstance makes the next
    // use build a root that reads from there.
    ScopedSearchPath roots(QStringLiteral("MosavraContentLibraryRoot"), Folder(QStringLiteral("shared")));
    MosavraContentLibraryRoot::DestroyInstance();
    auto image = MakeImage<CindralImage>(QStringLiteral("x"), 4);
    FeedbackRecorder feedback;
    // Package index 1 is Cindral. The image is released only after CreateMosavraPackage returns
    // true.
    ASSERT_TRUE(CreateMosavraPackage(1, QStringLiteral("Made"), 0, {image.get()}, &feedback));
    image.release();
    // Cindral items are written with the .cdli extension.
    EXPECT_TRUE(QFile::exists(Path(QStringLiteral("shared/Cindral/Made/Made_4.cdli"))));
    // Index 2 with an empty image list is refused.
    EXPECT_FALSE(CreateMosavraPackage(2, QStringLiteral("None"), 0, {}, &feedback));
    // Destroys the shared root again, so no later test sees this one's library.
    MosavraContentLibraryRoot::DestroyInstance();
}

// A collage whose package's file names no address for it stands at the address its items
// carry; its package's file, written at the next start, then says the same. Items that
// disagree (a file edited by hand) join the address most of them carry at once, as they
// would at the next start from their package's file.
TEST_F(MosavraLibrary, ACollageThePackagesFileDoesNotNameStandsAtItsItemsAddress)
{
    // Each case gives the three items' addresses and the address the collage is expected to take.
    const struct Case {
        const char* what;
        QList<int> addresses; // of Wall_3, Wall_5, Wall_9
        int standsAt;
    } cases[] = {
        {"items that agree", {7, 7, 7}, 7},
        {"one item that disagrees", {7, 0, 7}, 7},
        {"items that all disagree", {9, 8, 7}, 7},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.what);
        // Each case starts from an empty mosavra directory and writes only the collage's own
        // config.xml, so the package has no file naming Wall.
        QDir(Path(QStringLiteral("mosavra"))).removeRecursively();
        const QString wall = Folder(QStringLiteral("mosavra/BREVANT/Wall"));
        QByteArray config = R"(<objects policy="BREVANTMOSAVRAContentFolderPolicy">)";
        QStringList expected;
        for (int i = 0; i < 3; ++i) {
            // Items are Wall_3, Wall_5 and Wall_9, and name.mid(5) takes the ID from after
            // "Wall_".
            const QString name = QStringLiteral("Wall_%1").arg(QList<int>{3, 5, 9}.at(i));
            WriteImage<BrevantImage>(wall + QLatin1Char('/') + name + QStringLiteral(".bvi"), name);
            config += QStringLiteral(R"(<content name="%1" mosavraID="%2" address="%3"/>)")
                          .arg(name, name.mid(5))
                          .arg(each.addresses.at(i))
                          .toUtf8();
            // Every item is expected at the collage's address, whatever address its own line gave.
            expected.append(QStringLiteral("%1@%2").arg(name).arg(each.standsAt));
        }
        WriteBytes(wall + QStringLiteral("/config.xml"), config + "</objects>");
        // The first start reads the items' addresses; the second reads the package's config.xml
        // written by the first, and both must agree.
        for (int start = 1; start <= 2; ++start) {
            SCOPED_TRACE(start);
            Open();
            EXPECT_EQ(Describe(Brevant()), QStringList{QStringLiteral("Wall@%1").arg(each.standsAt)});
            EXPECT_EQ(Describe(Collage(QStringLiteral("Wall"))), expected);
        }
    }
}

// A change refused part-way (a collage whose own config.xml cannot be read takes no new
// address) leaves every file as it was, byte for byte: its package's config.xml, which did
// not exist, is not left behind.
TEST_F(MosavraLibrary, ARefusedChangeLeavesEveryFileAsItWas)
{
    const QString wall = Folder(QStringLiteral("mosavra/BREVANT/Wall"));
    WriteImage<BrevantImage>(wall + QStringLiteral("/Wall_3.bvi"), QStringLiteral("Wall_3"));
    // Unfinished XML, so this collage's config.xml cannot be read.
    WriteBytes(wall + QStringLiteral("/config.xml"), "<objects policy=\"x\"><content name=\"Wall_3\" address=\"7\"");
    Open();
    // The package config.xml written by Open is removed, so the refused change must not create it
    // again.
    QFile::remove(BrevantPath(QStringLiteral("config.xml")));
    const QMap<QString, QByteArray> before = DiskSnapshot(Path(QStringLiteral("mosavra")));
    FeedbackRecorder feedback;
    // Changing only the address needs the collage's file, so the change is refused with one error.
    EXPECT_FALSE(Brevant()->ModifyChild(Collage(QStringLiteral("Wall")), QStringLiteral("Wall"), 8, &feedback));
    EXPECT_EQ(feedback.Texts(FeedbackError).size(), 1);
    EXPECT_EQ(DiskSnapshot(Path(QStringLiteral("mosavra"))), before);
}

// Another program takes away a package's folder, or a collage's (a person tidying up with a
// file manager), while the window still shows the collage "Wall". Every change of that
// collage is refused, makes no folder and writes no file; the package then shows what a
// fresh start of that disk shows: no collage.
TEST_F(MosavraLibrary, AChangeOfACollageWhoseFolderAnotherProgramRemovedMakesNothingAndShowsWhatAFreshStartShows)
{
    using Change = std::function<bool(MosavraContentLibraryFolder*, IFeedback*)>;
    // Every change of a collage that can take feedback; each one must fail on a missing directory.
    const QList<std::pair<const char*, Change>> changes = {
        {"delete", [this](MosavraContentLibraryFolder* wall, IFeedback* feedback) { return Brevant()->RemoveChild(wall, feedback); }},
        {"delete whole", [this](MosavraContentLibraryFolder* wall, IFeedback* feedback) { return Brevant()->RemoveChildTree(wall, feedback); }},
        {"rename", [this](MosavraContentLibraryFolder* wall, IFeedback* feedback) {
             return Brevant()->ModifyChild(wall, QStringLiteral("Night"), 3, feedback);
         }},
        {"readdress", [this](MosavraContentLibraryFolder* wall, IFeedback* feedback) {
             return Brevant()->ModifyChild(wall, QStringLiteral("Wall"), 8, feedback);
         }},
        {"add an image", [](MosavraContentLibraryFolder* wall, IFeedback* feedback) {
             // The image is released only when AddChild takes it; otherwise unique_ptr deletes it.
             auto image = MakeImage<BrevantImage>(QStringLiteral("Wall_9"), 9);
             const bool added = wall->AddChild({image.get()}, feedback);
             if (added)
                 image.release();
             return added;
         }},
    };
    const QString mosavra = Path(QStringLiteral("mosavra"));
    // Either the whole package directory or only the collage's directory is removed.
    for (const char* removed : {"BREVANT", "BREVANT/Wall"}) {
        for (const auto& [what, change] : changes) {
            const QString context = QStringLiteral("%1 removed, %2").arg(QLatin1String(removed), QLatin1String(what));
            // The root is dropped before the directory is deleted under it.
            root_.reset();
            ASSERT_TRUE(QDir(mosavra).removeRecursively());
            Open();
            ASSERT_TRUE(MakeCollage(QStringLiteral("Wall"), 3, {7}));
            // Reopens so Wall is read from disk before its directory goes.
            Open();
            ASSERT_TRUE(QDir(Path(QStringLiteral("mosavra/") + QLatin1String(removed))).removeRecursively());
            const QMap<QString, QByteArray> before = DiskSnapshot(mosavra);
            FeedbackRecorder feedback;
            EXPECT_FALSE(change(Collage(QStringLiteral("Wall")), &feedback)) << qPrintable(context);
            EXPECT_EQ(feedback.Texts(FeedbackError).size(), 1) << qPrintable(context + u'\n' + feedback.Texts().join(u'\n'));
            EXPECT_EQ(DiskSnapshot(mosavra), before) << qPrintable(context);
            // The removed directory is not created again by the refused change.
            EXPECT_FALSE(QFileInfo::exists(Path(QStringLiteral("mosavra/") + QLatin1String(removed)))) << qPrintable(context);
            // After the pending deletions run, the package no longer lists Wall.
            DeleteLaterNodes();
            EXPECT_EQ(Describe(Brevant()), QStringList{}) << qPrintable(context);
            Open();
            // A fresh read of the same disk also shows no collage.
            EXPECT_EQ(Describe(Brevant()), QStringList{}) << qPrintable(context);
        }
    }
}

// The package whose folder another program took away takes a new collage all the same:
// the change that puts it there makes the folder. One refused part-way takes the folder
// away again.
TEST_F(MosavraLibrary, ACollageMadeInAPackageWhoseFolderAnotherProgramRemovedMakesTheFolder)
{
    Open();
    ASSERT_TRUE(MakeCollage(QStringLiteral("Wall"), 3, {7}));
    Open();
    // The whole BREVANT directory goes while the package still lists Wall.
    ASSERT_TRUE(QDir(BrevantPath()).removeRecursively());
    auto big = MakeImage<BrevantImage>(QStringLiteral("big"), 3, 255);
    {
        testing_env::ScopedFileSizeLimit limit(4000);
        // A create that fails part-way removes the package directory it made, and the stale Wall
        // is no longer listed.
        EXPECT_FALSE(Brevant()->CreateFolder(QStringLiteral("Big"), 0, {big.get()}));
    }
    EXPECT_FALSE(QFileInfo::exists(BrevantPath()));
    EXPECT_EQ(Describe(Brevant()), QStringList{});

    // The collage may take the name and address the removed one had.
    FeedbackRecorder feedback;
    // On success the package directory is created again with the new collage and a config.xml.
    EXPECT_TRUE(MakeCollage(QStringLiteral("Wall"), 3, {2}, &feedback)) << qPrintable(feedback.Texts().join(u'\n'));
    EXPECT_EQ(Entries(BrevantPath()), (QStringList{"Wall", "config.xml"}));
    EXPECT_EQ(Describe(Collage(QStringLiteral("Wall"))), QStringList{"Wall_2@3"});
    // An empty collage, created with no images, at address 5.
    EXPECT_TRUE(Brevant()->CreateFolder(QStringLiteral("Night"), 5, 0, nullptr));
    // In memory children keep the order they were added in; after a fresh read they come in name
    // order.
    EXPECT_EQ(Describe(Brevant()), (QStringList{"Wall@3", "Night@5"}));
    Open();
    EXPECT_EQ(Describe(Brevant()), (QStringList{"Night@5", "Wall@3"}));
    EXPECT_EQ(Describe(Collage(QStringLiteral("Wall"))), QStringList{"Wall_2@3"});
}

} // namespace
