// How a config.xml read back changes the nodes, and what a bad file does.
#include "content/policies/NamedPolicies.h"
#include "library/config/ConfigFile.h"
#include "tests/library/config/ConfigTestNodes.h"
#include "tests/library/config/ConfigTestSupport.h"

#include <QFile>

using namespace config_test;
using Form = LibraryConfig::Form;

namespace {

// A registered policy that names no policy for sub-folders.
class NoChildPolicy : public PolicyBase
{
public:
    // The string given to the base and the one ClassName answers are the same, and the second file
    // in PoliciesThatCannotServeAreIgnored names the policy by it.
    NoChildPolicy() : PolicyBase("TestNoChildPolicy") {}
    const char* ClassName() const override { return "TestNoChildPolicy"; }
    // Answers no policy for any sub-folder, so a package that took this policy would leave its
    // folders with none; the loader is expected to refuse it and keep the old policies.
    PolicyBase* NewChildPolicy(ContentFolder*, int) override { return nullptr; }

    static NoChildPolicy* Instance()
    {
        // Made on the first call and kept for the rest of the run, so every call answers the same
        // pointer and the policy-equality checks can compare against it.
        static NoChildPolicy* const policy = new NoChildPolicy;
        return policy;
    }
};

// A library with one package "Shows" (first family) holding the folders "Evening" and
// "Late"; "Evening" holds the items "Sunset" (address 7, Mosavra number 5) and "Moon" (8, 6).
class ReadingConfig : public ConfigFolder
{
protected:
    // The root starts with RootContentPolicy; the tests below expect the package to start with
    // BREVANTContentPackagePolicy and its folders with BREVANTContentFolderPolicy, and compare
    // against these as the unchanged state.
    ReadingConfig()
        : root_(Form::Root, RootContentPolicy::Instance(), QStringLiteral("User Content"), Folder(QStringLiteral("lib")))
    {
        package_ = root_.AddFolder(QStringLiteral("Shows"));
        evening_ = package_->AddFolder(QStringLiteral("Evening"), 41);
        late_ = package_->AddFolder(QStringLiteral("Late"), 42);
        sunset_ = evening_->AddItem(QStringLiteral("Sunset"), 7, 5);
        moon_ = evening_->AddItem(QStringLiteral("Moon"), 8, 6);
        // These calls make the folders on disk so WriteConfig has a place for each folder's config
        // file.
        Folder(QStringLiteral("lib/Shows/Evening"));
        Folder(QStringLiteral("lib/Shows/Late"));
    }

    // Writes the bytes as given, replacing any earlier file, so each loop pass below loads only
    // its own case.
    void WriteConfig(const QString& folder, const QByteArray& xml) { WriteBytes(ConfigOf(folder), xml); }

    UserNode root_;
    UserNode* package_;
    UserNode* evening_;
    UserNode* late_;
    ContentBase* sunset_;
    ContentBase* moon_;
};

// `elements` is the inner XML placed inside an objects element; the four numbers are what Sunset
// and Moon must hold after the load.
struct ItemCase
{
    const char* what;
    const char* elements;
    int sunsetAddress, sunsetId, moonAddress, moonId;
};

TEST_F(ReadingConfig, ItemElements)
{
    // Worked case: the second row's later Moon element has address 9 and no mosavraID, so Moon
    // ends at 9 and 0, not at the earlier element's 3 or its own starting 6. A missing or
    // unreadable attribute sets 0 rather than keeping the old value.
    const ItemCase cases[] = {
        {"names match without regard to case; no mosavraID is 0", R"(<content name="sunset" address="42"/>)", 42, 0, 8, 6},
        {"the later of two elements of one name wins",
         R"(<content name="Moon" address="5" mosavraID="3"/><content name="Moon" address="9"/>)", 7, 5, 9, 0},
        {"an element of the exact name wins over one of another case, wherever it stands",
         R"(<content name="MOON" address="9"/><content name="Moon" address="5" mosavraID="3"/>)", 7, 5, 5, 3},
        {"of two elements in other cases, the later wins",
         R"(<content name="moon" address="5" mosavraID="3"/><content name="MOON" address="9"/>)", 7, 5, 9, 0},
        {"another element name or a name no child bears is ignored",
         R"(<Content name="Sunset" address="1"/><content name="Star" address="2"/><item name="Moon" address="3"/>)", 7, 5, 8, 6},
        {"an address that is not a number is 0", R"(<content name="Sunset" address="abc" mosavraID="12"/>)", 0, 12, 8, 6},
        {"an address outside 0..255 is 0", R"(<content name="Sunset" address="256"/><content name="Moon" address="-1"/>)", 0, 0, 0, 0},
        {"a number beyond 16 bits is 0", R"(<content name="Sunset" address="3" mosavraID="70000"/>)", 3, 0, 8, 6},
        {"an element counts wherever it stands", R"(<x><folder name="Sunset" address="11"/></x>)", 11, 0, 8, 6},
    };
    // Addresses and numbers are reset each pass because the loader only changes children that some
    // element names; without the reset, one case's results would carry into the next.
    for (const ItemCase& c : cases) {
        SCOPED_TRACE(c.what);
        sunset_->SetAddress(7);
        sunset_->SetMosavraID(5);
        moon_->SetAddress(8);
        moon_->SetMosavraID(6);
        WriteConfig(QStringLiteral("lib/Shows/Evening"),
                    QByteArray(R"(<objects policy="BREVANTContentFolderPolicy">)") + c.elements + "</objects>");
        EXPECT_TRUE(evening_->LoadConfig().Ok());
        EXPECT_EQ(sunset_->GetAddress(), c.sunsetAddress);
        EXPECT_EQ(sunset_->GetMosavraID(), c.sunsetId);
        EXPECT_EQ(moon_->GetAddress(), c.moonAddress);
        EXPECT_EQ(moon_->GetMosavraID(), c.moonId);
    }
}

// Children whose names differ in case alone, or share a name (one item of each family),
// each take the elements meant for them.
TEST_F(ReadingConfig, NamesAreMatchedExactlyBeforeWithoutRegardToCase)
{
    // These children take no address, so every address checked below comes from the files.
    UserNode* upper = package_->AddFolder(QStringLiteral("F1"));
    UserNode* lower = package_->AddFolder(QStringLiteral("f1"));
    ContentBase* sky = late_->AddItem(QStringLiteral("Sky"));
    ContentBase* skyLower = late_->AddItem(QStringLiteral("sky"));
    ContentBase* pic = late_->AddItem(QStringLiteral("Pic"));
    ContentBase* picToo = late_->AddItem(QStringLiteral("Pic"));
    ContentBase* star = late_->AddItem(QStringLiteral("Star"));
    // Here f1's element comes first; F1 still gets 41 from the exact-case element, and f1 gets 42,
    // so the first case-insensitive match does not take it.
    WriteConfig(QStringLiteral("lib/Shows"), R"(<objects policy="BREVANTContentPackagePolicy">)"
                                             R"(<folder name="f1" address="42"/><folder name="F1" address="41"/>)"
                                             "</objects>");
    WriteConfig(QStringLiteral("lib/Shows/Late"),
                R"(<objects policy="BREVANTContentFolderPolicy"><content name="sky" address="5"/>)"
                R"(<content name="Sky" address="3"/><content name="Pic" address="7"/><content name="Pic" address="9"/>)"
                R"(<content name="STAR" address="11"/></objects>)");
    ASSERT_TRUE(package_->LoadConfig().Ok());
    ASSERT_TRUE(late_->LoadConfig().Ok());
    EXPECT_EQ(upper->GetAddress(), 41);
    EXPECT_EQ(lower->GetAddress(), 42);
    EXPECT_EQ(sky->GetAddress(), 3);
    EXPECT_EQ(skyLower->GetAddress(), 5);
    // Two children of one name take the two same-name elements in order: the first Pic gets 7, the
    // second 9.
    EXPECT_EQ(pic->GetAddress(), 7);
    EXPECT_EQ(picToo->GetAddress(), 9);
    // STAR has no exact-case child, so it falls back to Star by a case-insensitive match.
    EXPECT_EQ(star->GetAddress(), 11) << "no child bears its exact name";
}

TEST_F(ReadingConfig, AFolderFileNamesTheFolderPolicy)
{
    // Sunset is matched without regard to case, and the policy attribute on Moon's content element
    // has no effect: Evening takes the objects element's policy and Moon only its address.
    WriteConfig(QStringLiteral("lib/Shows/Evening"),
                R"(<objects policy="CINDRALContentFolderPolicy"><content name="sunset" address="42"/>)"
                // An item has no policy to take.
                R"(<content name="Moon" address="9" policy="BREVANTContentFolderPolicy"/></objects>)");
    ASSERT_TRUE(evening_->LoadConfig().Ok());
    EXPECT_EQ(evening_->Policy(), CINDRALContentFolderPolicy::Instance());
    EXPECT_EQ(sunset_->GetAddress(), 42);
    EXPECT_EQ(moon_->GetAddress(), 9);
}

TEST_F(ReadingConfig, APackageFileHandsItsChildPolicyDownAndAFolderElementOverridesIt)
{
    // The lowercase policy name still selects CINDRALContentPackagePolicy, so policy names are
    // looked up without regard to case.
    WriteConfig(QStringLiteral("lib/Shows"), R"(<objects policy="cindralcontentpackagepolicy">)"
                                             R"(<folder name="late" address="50" policy="BREVANTContentFolderPolicy"/>)"
                                             "</objects>");
    ASSERT_TRUE(package_->LoadConfig().Ok());
    EXPECT_EQ(package_->Policy(), CINDRALContentPackagePolicy::Instance());
    // No element names Evening, so it takes the folder policy the new package policy hands down.
    EXPECT_EQ(evening_->Policy(), CINDRALContentFolderPolicy::Instance());
    EXPECT_EQ(late_->Policy(), BREVANTContentFolderPolicy::Instance());
    EXPECT_EQ(late_->GetAddress(), 50);
    EXPECT_EQ(evening_->GetAddress(), 41);
}

TEST_F(ReadingConfig, PoliciesThatCannotServeAreIgnored)
{
    (void)NoChildPolicy::Instance();
    const char* files[] = {
        R"(<objects policy="NoSuchPolicy"><folder name="Late" policy="NoSuchPolicy" address="42"/></objects>)",
        // Sub-folders would be left without any policy.
        R"(<objects policy="TestNoChildPolicy"><folder name="Late" policy="TestNoChildPolicy" address="42"/></objects>)",
    };
    for (const char* file : files) {
        SCOPED_TRACE(file);
        WriteConfig(QStringLiteral("lib/Shows"), file);
        // An unusable policy is not an error: the load still succeeds and every policy keeps its
        // starting value.
        ASSERT_TRUE(package_->LoadConfig().Ok());
        EXPECT_EQ(package_->Policy(), BREVANTContentPackagePolicy::Instance());
        EXPECT_EQ(evening_->Policy(), BREVANTContentFolderPolicy::Instance());
        EXPECT_EQ(late_->Policy(), BREVANTContentFolderPolicy::Instance());
    }
}

TEST_F(ReadingConfig, AMosavraPackageFileReachesItsCollages)
{
    // A separate tree under its own root policy, so the Mosavra package and folder policies are
    // tested apart from the user library above.
    MosavraNode root(Form::Root, RootMosavraContentPolicy::Instance(), QStringLiteral("Mosavra Content"),
                     Folder(QStringLiteral("mosavra")));
    MosavraNode* package = root.AddFolder(QStringLiteral("Cindral"), 251);
    MosavraNode* collage = package->AddFolder(QStringLiteral("Stage"));
    Folder(QStringLiteral("mosavra/Cindral"));
    WriteBytes(ConfigOf(QStringLiteral("mosavra/Cindral")),
               R"(<objects policy="CINDRALMOSAVRAContentPackagePolicy"><folder name="Stage" mosavraID="9" address="3"/></objects>)");

    ASSERT_TRUE(package->LoadConfig().Ok());
    EXPECT_EQ(package->Policy(), CINDRALMOSAVRAContentPackagePolicy::Instance());
    EXPECT_EQ(collage->Policy(), CINDRALMOSAVRAContentFolderPolicy::Instance());
    EXPECT_EQ(collage->GetAddress(), 3);
    EXPECT_EQ(collage->GetMosavraID(), 9);
}

TEST_F(ReadingConfig, OnlyARootTakesTheVersion)
{
    const struct
    {
        const char* objects;
        int version;
    } cases[] = {
        {R"(<objects version="1"/>)", 1},
        {R"(<objects version="2"/>)", 2},
        {R"(<objects version="one"/>)", 0},
        {R"(<objects/>)", -1}, // unchanged
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.objects);
        // Starts at -1 so a file without a version attribute shows as left unchanged rather than
        // set to 0.
        int version = -1;
        WriteConfig(QStringLiteral("lib"), c.objects);
        // Called directly rather than through a node, because only this form takes the version
        // out-parameter.
        ASSERT_TRUE(LibraryConfig::LoadConfig(&root_, root_.Dir(), &version).Ok());
        EXPECT_EQ(version, c.version);
    }
    // A package's file has no version to set, and its policy stays.
    WriteConfig(QStringLiteral("lib/Shows"), R"(<objects version="7"/>)");
    EXPECT_TRUE(package_->LoadConfig().Ok());
    EXPECT_EQ(package_->Policy(), BREVANTContentPackagePolicy::Instance());
}

TEST_F(ReadingConfig, AMalformedFileFailsAfterApplyingWhatCameBefore)
{
    WriteConfig(QStringLiteral("lib/Shows/Evening"),
                R"(<objects policy="BREVANTContentFolderPolicy"><content name="Sunset" address="42"/><content name="Moon" addr)");
    const ArchiveResult result = evening_->LoadConfig();
    EXPECT_FALSE(result.Ok());
    // The failure message names the file, so a user can tell which config.xml is broken.
    EXPECT_TRUE(result.Message().contains(ConfigOf(QStringLiteral("lib/Shows/Evening")))) << result.Message().toStdString();
    EXPECT_EQ(sunset_->GetAddress(), 42);
    EXPECT_EQ(moon_->GetAddress(), 8);
}

TEST_F(ReadingConfig, AFileThatCannotBeReadChangesNothing)
{
    const QString config = ConfigOf(QStringLiteral("lib/Shows/Evening"));
    const QByteArray element = R"(<objects policy="CINDRALContentFolderPolicy"><content name="Sunset" address="42"/>)";
    const struct
    {
        const char* what;
        std::function<void()> make;
    } cases[] = {
        {"missing", [] {}},
        {"a folder", [&] { QDir().mkdir(config); }},
        {"a device that never ends", [&] { QFile::link(QStringLiteral("/dev/zero"), config); }},
        {"larger than a configuration file may be",
         [&] {
             // Well-formed XML whose size is kMaxFileSize plus the element and 17 more bytes; it
             // must still be refused whole, so its Sunset element's 42 and CINDRAL policy are
             // never applied.
             WriteBytes(config, element + "<!--" + QByteArray(int(LibraryConfig::kMaxFileSize), ' ') + "--></objects>");
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Clears what the previous case left, whether a file, a link or an empty folder, so each
        // case starts from nothing at the config path.
        QFile::remove(config);
        QDir().rmdir(config);
        c.make();
        const ArchiveResult result = evening_->LoadConfig();
        EXPECT_FALSE(result.Ok());
        EXPECT_TRUE(result.Message().contains(config)) << result.Message().toStdString();
        // Sunset keeps 7 and Evening keeps its policy in every case, so a file that cannot be read
        // applies nothing.
        EXPECT_EQ(sunset_->GetAddress(), 7);
        EXPECT_EQ(evening_->Policy(), BREVANTContentFolderPolicy::Instance());
    }
}

// The version rule: a library whose root file does not say version 1 is rewritten whole
// at its first scan.
TEST_F(ReadingConfig, ARootOfAnotherVersionRewritesTheWholeLibrary)
{
    // The bytes the writer is expected to produce; the stale files below say the same values in
    // another case and layout, so only a rewrite changes their bytes.
    const QByteArray rootFile = Xml({R"(<objects version="1">)", R"(    <package name="Shows" address="0"/>)", "</objects>"});
    const QByteArray packageFile = Xml({R"(<objects policy="CINDRALContentPackagePolicy">)",
                                        R"(    <folder name="Evening" address="41"/>)", "</objects>"});
    const QByteArray folderFile = Xml({R"(<objects policy="CINDRALContentFolderPolicy">)",
                                       R"(    <content name="Sunset" address="3"/>)", "</objects>"});
    // What the files say before the scan, in another layout than the writer's.
    const QByteArray stalePackage = R"(<objects policy="CINDRALContentPackagePolicy"><folder name="evening" address="41"/><old/></objects>)";
    const QByteArray staleFolder = R"(<objects policy="CINDRALContentFolderPolicy"><content name="SUNSET" address="3"/></objects>)";
    const struct
    {
        const char* what;
        QByteArray root; // null: no file
        bool rewritten;
    } cases[] = {
        {"version 2", R"(<objects version="2"><package name="Shows"/></objects>)", true},
        {"no version", R"(<objects><package name="Shows"/></objects>)", true},
        {"no root file", QByteArray(), true},
        {"version 1", R"(<objects version="1"><package name="Shows"/></objects>)", false},
    };

    const QString library = Path(QStringLiteral("scanned"));
    Folder(QStringLiteral("scanned/Shows/Evening"));
    BrevantImage image;
    image.AddFrame({});
    // One image file, so the scan finds the item Sunset under Evening.
    ASSERT_TRUE(image.Save(library + QStringLiteral("/Shows/Evening/Sunset.bvi")));

    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QFile::remove(library + QStringLiteral("/config.xml"));
        if (!c.root.isNull())
            WriteBytes(library + QStringLiteral("/config.xml"), c.root);
        // Written on every pass, because a rewriting case replaces them and the next case must
        // start from the stale files again.
        WriteBytes(library + QStringLiteral("/Shows/config.xml"), stalePackage);
        WriteBytes(library + QStringLiteral("/Shows/Evening/config.xml"), staleFolder);

        // A fresh root per case, so each scan starts from the disk alone.
        UserNode root(Form::Root, RootContentPolicy::Instance(), QStringLiteral("User Content"), library);
        root.Scan();
        // In every case the scan ends at version 1, and the values come from the stale files, read
        // without regard to case before any rewrite.
        EXPECT_EQ(root.Version(), 1);
        ASSERT_EQ(root.ChildCount(), 1);
        // Child(0) of the root is the package Shows and its Child(0) is Evening; the casts reach
        // the UserNode's Policy.
        const auto* folder = static_cast<const UserNode*>(static_cast<const UserNode*>(root.Child(0))->Child(0));
        EXPECT_EQ(folder->Policy(), CINDRALContentFolderPolicy::Instance());
        EXPECT_EQ(folder->GetAddress(), 41);
        EXPECT_EQ(folder->Child(0)->GetAddress(), 3);
        if (c.rewritten) {
            EXPECT_EQ(ReadBytes(library + QStringLiteral("/config.xml")), rootFile);
            EXPECT_EQ(ReadBytes(library + QStringLiteral("/Shows/config.xml")), packageFile);
            EXPECT_EQ(ReadBytes(library + QStringLiteral("/Shows/Evening/config.xml")), folderFile);
        } else {
            // At version 1 every file is left byte for byte as it was, even the stale layouts.
            EXPECT_EQ(ReadBytes(library + QStringLiteral("/config.xml")), c.root);
            EXPECT_EQ(ReadBytes(library + QStringLiteral("/Shows/config.xml")), stalePackage);
            EXPECT_EQ(ReadBytes(library + QStringLiteral("/Shows/Evening/config.xml")), staleFolder);
        }
    }
}

TEST_F(ReadingConfig, AnEmptyLibraryWritesNoFile)
{
    const QString library = Folder(QStringLiteral("empty"));
    UserNode root(Form::Root, RootContentPolicy::Instance(), QStringLiteral("User Content"), library);
    root.Scan();
    EXPECT_EQ(root.ChildCount(), 0);
    EXPECT_EQ(root.Version(), 1);
    // The version is 1 in memory, yet a library with no children gets no root file.
    EXPECT_FALSE(QFile::exists(library + QStringLiteral("/config.xml")));
}

} // namespace
