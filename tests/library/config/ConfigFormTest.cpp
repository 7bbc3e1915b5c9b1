// What each kind of library node writes into its config.xml.
#include "content/policies/NamedPolicies.h"
#include "tests/library/config/ConfigTestNodes.h"
#include "tests/library/config/ConfigTestSupport.h"

using namespace config_test;
using Form = LibraryConfig::Form;

namespace {

// A user library in "lib" with the package "Shows".
class WrittenForms : public ConfigFolder
{
protected:
    // A root node over the "lib" folder, with the "Shows" child added in the body.
    WrittenForms()
        : root_(Form::Root, RootContentPolicy::Instance(), QStringLiteral("User Content"), Folder(QStringLiteral("lib")))
    {
        shows_ = root_.AddFolder(QStringLiteral("Shows"));
    }

    // A new folder of "Shows", its directory made.
    UserNode* ShowsFolder(const QString& name)
    {
        // Called only to make the directory; the path it returns is not used.
        Folder(QStringLiteral("lib/Shows/") + name);
        return shows_->AddFolder(name);
    }

    UserNode root_;
    UserNode* shows_;
};

TEST_F(WrittenForms, AUserFolderListsOnlyItemsWithAnAddress)
{
    UserNode* folder = ShowsFolder(QStringLiteral("Evening"));
    folder->AddItem(QStringLiteral("A"), 42);
    // B has address 0 and is left out of the written file.
    folder->AddItem(QStringLiteral("B"), 0);

    ASSERT_TRUE(folder->SaveConfig().Ok());
    EXPECT_EQ(ReadBytes(ConfigOf(QStringLiteral("lib/Shows/Evening"))),
              Xml({R"(<objects policy="BREVANTContentFolderPolicy">)", R"(    <content name="A" address="42"/>)",
                   "</objects>"}));

    // Items all without address: the file keeps only the folder's policy.
    folder->Child(0)->SetAddress(0);
    // Saving the same folder again rewrites its file from the current addresses.
    ASSERT_TRUE(folder->SaveConfig().Ok());
    EXPECT_EQ(ReadBytes(ConfigOf(QStringLiteral("lib/Shows/Evening"))),
              Xml({R"(<objects policy="BREVANTContentFolderPolicy"/>)"}));
}

// The reader gives the n-th line of a name to the n-th item of that name as a scan finds
// them: items sharing a name are written in the order of their files, address 0 included.
TEST_F(WrittenForms, ItemsSharingANameAreWrittenInTheOrderOfTheirFiles)
{
    LibraryConfig::Document document;
    document.form = Form::Folder;
    document.policy = QStringLiteral("BREVANTContentFolderPolicy");
    // Fields are name, address, an unused 0 and file name; the two "Pic" entries are listed
    // address 9 first.
    document.entries = {{QStringLiteral("Pic"), 9, 0, QStringLiteral("Pic.cdli")},
                        {QStringLiteral("A"), 0, 0, QStringLiteral("A.bvi")},
                        {QStringLiteral("Pic"), 0, 0, QStringLiteral("Pic.bvi")}};
    QByteArray bytes;
    ASSERT_TRUE(LibraryConfig::ToXml(document, &bytes).Ok());
    // Ordered by file name, "Pic.bvi" comes before "Pic.cdli", so the address-0 line leads; "A"
    // has address 0 and is alone with its name, so it is dropped.
    EXPECT_EQ(bytes, Xml({R"(<objects policy="BREVANTContentFolderPolicy">)", R"(    <content name="Pic" address="0"/>)",
                          R"(    <content name="Pic" address="9"/>)", "</objects>"}));
}

TEST_F(WrittenForms, ANodeWithoutChildrenHasNoFile)
{
    UserNode* folder = ShowsFolder(QStringLiteral("Empty"));
    // A stale file is put in place so that the save has to remove it.
    WriteBytes(ConfigOf(QStringLiteral("lib/Shows/Empty")), "<objects/>");

    EXPECT_TRUE(folder->SaveConfig().Ok());
    EXPECT_FALSE(QFile::exists(ConfigOf(QStringLiteral("lib/Shows/Empty"))));
    // Saving again, with nothing to remove, is no failure either.
    EXPECT_TRUE(folder->SaveConfig().Ok());
}

TEST_F(WrittenForms, AnEmptyPackageKeepsAFileNamingItsFamily)
{
    // With a package policy an empty node still writes a file, unlike the empty folder above.
    shows_->SetPolicy(CINDRALContentPackagePolicy::Instance());
    Folder(QStringLiteral("lib/Shows"));

    ASSERT_TRUE(shows_->SaveConfig().Ok());
    EXPECT_EQ(ReadBytes(ConfigOf(QStringLiteral("lib/Shows"))),
              Xml({R"(<objects policy="CINDRALContentPackagePolicy"/>)"}));
}

TEST_F(WrittenForms, APackageListsEveryFolder)
{
    shows_->SetPolicy(CINDRALContentPackagePolicy::Instance());
    Folder(QStringLiteral("lib/Shows"));
    shows_->AddFolder(QStringLiteral("Evening"), 41);
    // A package writes every folder, address 0 included, while a user folder drops items without
    // an address.
    shows_->AddFolder(QStringLiteral("Spare"), 0);

    ASSERT_TRUE(shows_->SaveConfig().Ok());
    EXPECT_EQ(ReadBytes(ConfigOf(QStringLiteral("lib/Shows"))),
              Xml({R"(<objects policy="CINDRALContentPackagePolicy">)", R"(    <folder name="Evening" address="41"/>)",
                   R"(    <folder name="Spare" address="0"/>)", "</objects>"}));
}

TEST_F(WrittenForms, AUserRootCarriesTheVersionAndEveryPackage)
{
    // Tests gets the root policy's child policy, so it is written as a package next to Shows.
    root_.AddFolder(QStringLiteral("Tests"), 0, RootContentPolicy::Instance()->NewChildPolicy(&root_, 1));

    ASSERT_TRUE(root_.SaveConfig().Ok());
    EXPECT_EQ(ReadBytes(ConfigOf(QStringLiteral("lib"))),
              Xml({R"(<objects version="1">)", R"(    <package name="Shows" address="0"/>)",
                   R"(    <package name="Tests" address="0"/>)", "</objects>"}));
}

TEST_F(WrittenForms, AMosavraCollageListsNumbersAndAddressZeroToo)
{
    MosavraNode root(Form::Root, RootMosavraContentPolicy::Instance(), QStringLiteral("Mosavra Content"),
                     Folder(QStringLiteral("mosavra")));
    // The collage sits two levels below the root, under a folder with address 251.
    MosavraNode* collage = root.AddFolder(QStringLiteral("BREVANT"), 251)->AddFolder(QStringLiteral("Stage"), 3);
    Folder(QStringLiteral("mosavra/BREVANT/Stage"));
    EXPECT_EQ(collage->GetForm(), Form::Collage);
    // Arguments are name, address and the numeric ID, as the written line "Stage_7" with mosavraID
    // 7 and address 3 shows.
    collage->AddItem(QStringLiteral("Stage_7"), 3, 7);
    collage->AddItem(QStringLiteral("Stage_12"), 0, 12);

    ASSERT_TRUE(collage->SaveConfig().Ok());
    EXPECT_EQ(ReadBytes(ConfigOf(QStringLiteral("mosavra/BREVANT/Stage"))),
              Xml({R"(<objects policy="BREVANTMOSAVRAContentFolderPolicy">)",
                   R"(    <content name="Stage_7" mosavraID="7" address="3"/>)",
                   R"(    <content name="Stage_12" mosavraID="12" address="0"/>)", "</objects>"}));
}

TEST_F(WrittenForms, AMosavraRootListsItsTwoPackages)
{
    MosavraNode root(Form::Root, RootMosavraContentPolicy::Instance(), QStringLiteral("Mosavra Content"),
                     Folder(QStringLiteral("mosavra")));
    root.AddFolder(QStringLiteral("BREVANT"), 251);
    root.AddFolder(QStringLiteral("Cindral"), 251, CINDRALMOSAVRAContentPackagePolicy::Instance());

    ASSERT_TRUE(root.SaveConfig().Ok());
    EXPECT_EQ(ReadBytes(ConfigOf(QStringLiteral("mosavra"))),
              Xml({R"(<objects version="1">)", R"(    <package name="BREVANT" address="251"/>)",
                   R"(    <package name="Cindral" address="251"/>)", "</objects>"}));
}

TEST_F(WrittenForms, NamesThatNeedEscapingReadBack)
{
    UserNode* folder = ShowsFolder(QStringLiteral("Odd"));
    // Ampersand, quotes, angle brackets, a non-ASCII letter, an apostrophe and a double space all
    // need escaping or must survive unchanged.
    const QStringList names{QStringLiteral("Rock & \"Roll\""), QStringLiteral("<Früh>"), QStringLiteral("it's  two")};
    for (int i = 0; i < names.size(); ++i)
        folder->AddItem(names.at(i), 10 + i);
    ASSERT_TRUE(folder->SaveConfig().Ok());

    // Addresses are zeroed so that only a correct read of the escaped names can restore 10, 11 and
    // 12.
    for (int i = 0; i < names.size(); ++i)
        folder->Child(i)->SetAddress(0);
    ASSERT_TRUE(folder->LoadConfig().Ok());
    for (int i = 0; i < names.size(); ++i)
        EXPECT_EQ(folder->Child(i)->GetAddress(), 10 + i) << names.at(i).toStdString();
}

} // namespace
