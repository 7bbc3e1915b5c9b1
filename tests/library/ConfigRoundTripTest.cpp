// What config.xml says of each child comes back through a restart and through a package
// archive: names that differ in case or family alone, lines of what could not be read, and
// packages made by other tools whose addresses are partly out of range.
#include "content/operations/ContentOperation.h"
#include "content/policies/NamedPolicies.h"
#include "library/PackageTransfer.h"
#include "library/user/ContentLibraryRoot.h"
#include "tests/library/LibraryTestSupport.h"
#include "tests/library/archive/ArchiveTestSupport.h"

#include <QFile>

using namespace library_test;
using archive_test::TarMember;

namespace {

// Runs operations on the calling thread, what they say kept in `feedback`.
PackageTransfer::OperationRunner RunInto(FeedbackRecorder& feedback)
{
    return [&feedback](ContentOperation& operation) { return operation.Run(&feedback) == 0; };
}

// A user library in "lib", read as the program reads it at start-up.
class RoundTrip : public LibraryFolder
{
protected:
    ContentLibraryRoot* Open(const QString& name = QStringLiteral("lib"))
    {
        root_.reset();
        DeleteLaterNodes();
        root_ = std::make_unique<ContentLibraryRoot>(Folder(name));
        return root_.get();
    }
    ContentFolder* Node(const QString& path) const
    {
        ContentFolder* node = root_.get();
        for (const QString& name : path.split(u'/'))
            node = node ? qobject_cast<ContentFolder*>(ChildNamed(node, name)) : nullptr;
        return node;
    }

    std::unique_ptr<ContentLibraryRoot> root_;
};

// Folders F1 and f1, items sky and Sky, and an item of each family named Pic: each keeps
// its own address through a restart and through an export and import.
TEST_F(RoundTrip, NamesThatDifferInCaseOrFamilyAloneKeepTheirOwnAddresses)
{
    Folder(QStringLiteral("lib/Q/F1"));
    Folder(QStringLiteral("lib/Q/f1"));
    WriteBytes(Path(QStringLiteral("lib/Q/config.xml")), Config({R"(<objects policy="BREVANTContentPackagePolicy"/>)"}));
    WriteImage<BrevantImage>(Path(QStringLiteral("lib/Q/F1/sky.bvi")));
    WriteImage<BrevantImage>(Path(QStringLiteral("lib/Q/F1/Sky.bvi")));
    WriteImage<BrevantImage>(Path(QStringLiteral("lib/Q/f1/Pic.bvi")));
    WriteImage<CindralImage>(Path(QStringLiteral("lib/Q/f1/Pic.cdli")));
    // As the program writes a folder whose two items share a name: in the order of their files.
    WriteBytes(Path(QStringLiteral("lib/Q/f1/config.xml")),
               Config({R"(<objects policy="BREVANTContentFolderPolicy">)", R"(<content name="Pic" address="7"/>)",
                       R"(<content name="Pic" address="9"/>)", "</objects>"}));
    Open();
    ContentFolder* q = Node(QStringLiteral("Q"));
    ContentFolder* upper = Node(QStringLiteral("Q/F1"));
    ContentFolder* lower = Node(QStringLiteral("Q/f1"));
    ASSERT_TRUE(upper && lower);
    ASSERT_TRUE(q->ModifyChild(upper, QStringLiteral("F1"), 41, nullptr));
    ASSERT_TRUE(q->ModifyChild(lower, QStringLiteral("f1"), 42, nullptr));
    ASSERT_TRUE(upper->ModifyChild(ChildNamed(upper, QStringLiteral("sky")), QStringLiteral("sky"), 5, nullptr));
    ASSERT_TRUE(upper->ModifyChild(ChildNamed(upper, QStringLiteral("Sky")), QStringLiteral("Sky"), 3, nullptr));
    QStringList tree{"Q@0",        "Q@0/F1@41", "Q@0/F1@41/Sky@3", "Q@0/F1@41/sky@5",
                           "Q@0/f1@42", "Q@0/f1@42/Pic@7", "Q@0/f1@42/Pic@9"};
    EXPECT_EQ(DescribeTree(root_.get()), tree);

    Open();
    EXPECT_EQ(DescribeTree(root_.get()), tree);
    EXPECT_TRUE(qobject_cast<BrevantImage*>(Node(QStringLiteral("Q/f1"))->Child(0)));
    EXPECT_TRUE(qobject_cast<CindralImage*>(Node(QStringLiteral("Q/f1"))->Child(1)));
    // A change in the folder rewrites its file, and the two Pic lines stay apart.
    auto z = MakeImage<BrevantImage>(QStringLiteral("Z"));
    z->SetAddress(11);
    ASSERT_TRUE(Node(QStringLiteral("Q/f1"))->AddChild({z.get()}, nullptr));
    z.release();
    Open();
    tree.append(QStringLiteral("Q@0/f1@42/Z@11"));
    EXPECT_EQ(DescribeTree(root_.get()), tree);

    // Through a package archive into another library: the folders come in as the package's
    // own, each with its items (the second Pic under a name made unique, as any clash).
    const QString archive = Path(QStringLiteral("Q.qelpkg"));
    FeedbackRecorder exporting;
    ASSERT_TRUE(PackageTransfer::ExportPackage(Node(QStringLiteral("Q")), archive, RunInto(exporting)).Ok());
    FeedbackRecorder importing;
    ContentLibraryRoot other(Folder(QStringLiteral("other")));
    const ArchiveResult imported = PackageTransfer::ImportPackage(archive, &other, RunInto(importing));
    ASSERT_TRUE(imported.Ok()) << imported.Message().toStdString();
    // (In the order of the files: "Pic (2).cdli" before "Pic.bvi".)
    const QStringList back{"Q@0",        "Q@0/F1@41",           "Q@0/F1@41/Sky@3", "Q@0/F1@41/sky@5",
                           "Q@0/f1@42", "Q@0/f1@42/Pic (2)@9", "Q@0/f1@42/Pic@7", "Q@0/f1@42/Z@11"};
    EXPECT_EQ(DescribeTree(&other), back);
    ContentLibraryRoot otherAgain(Path(QStringLiteral("other")));
    EXPECT_EQ(DescribeTree(&otherAgain), back);
}

// A folder holding an image that could not be read keeps that image's line through every
// rewrite of its config.xml, and its address stays taken.
TEST_F(RoundTrip, TheLineOfAnImageThatCouldNotBeReadIsKept)
{
    Folder(QStringLiteral("lib/Q/F"));
    WriteBytes(Path(QStringLiteral("lib/Q/config.xml")),
               Config({R"(<objects policy="CINDRALContentPackagePolicy">)", R"(<folder name="F" address="41"/>)",
                       "</objects>"}));
    WriteImage<CindralImage>(Path(QStringLiteral("lib/Q/F/1.cdli")), QStringLiteral("1"), 3);
    WriteImage<CindralImage>(Path(QStringLiteral("lib/Q/F/2.cdli")), QStringLiteral("2"));
    WriteBytes(Path(QStringLiteral("lib/Q/F/config.xml")),
               Config({R"(<objects policy="CINDRALContentFolderPolicy">)", R"(<content name="1" address="7"/>)",
                       R"(<content name="2" address="5"/>)", "</objects>"}));
    const QByteArray whole = ReadBytes(Path(QStringLiteral("lib/Q/F/1.cdli")));
    // Cut short while the program was closed.
    WriteBytes(Path(QStringLiteral("lib/Q/F/1.cdli")), whole.left(400));

    Open();
    ContentFolder* f = Node(QStringLiteral("Q/F"));
    ASSERT_NE(f, nullptr);
    // Listed by its file's name until its frames are read, as a preview reads them.
    EXPECT_EQ(Describe(f), (QStringList{"1@7", "2@5"}));
    f->LoadContent();
    EXPECT_EQ(Describe(f), QStringList{"2@5"});
    FeedbackRecorder feedback;
    ASSERT_TRUE(f->ModifyChild(f->Child(0), QStringLiteral("2"), 30, &feedback));
    EXPECT_TRUE(ReadBytes(Path(QStringLiteral("lib/Q/F/config.xml"))).contains(R"(<content name="1" address="7"/>)"));
    // The unread image's address is taken, for a new address and for what is added.
    FeedbackRecorder taken;
    EXPECT_FALSE(f->ModifyChild(f->Child(0), QStringLiteral("2"), 7, &taken));
    EXPECT_EQ(taken.Texts(FeedbackError), QStringList{"New name and/or address conflicts with an existing child"});
    EXPECT_NE(f->NextFreeAddress(7), 7);
    QString name = QStringLiteral("1");
    int address = 7;
    f->MakeUnique(name, address);
    EXPECT_NE(name, QStringLiteral("1"));
    EXPECT_NE(address, 7);
    auto image = MakeImage<CindralImage>(QStringLiteral("3"));
    image->SetAddress(8);
    ASSERT_TRUE(f->AddChild({image.get()}, &feedback));
    image.release();
    EXPECT_TRUE(ReadBytes(Path(QStringLiteral("lib/Q/F/config.xml"))).contains(R"(<content name="1" address="7"/>)"));

    // Mended outside the program, the image is back at its address.
    WriteBytes(Path(QStringLiteral("lib/Q/F/1.cdli")), whole);
    Open();
    EXPECT_EQ(Describe(Node(QStringLiteral("Q/F"))), (QStringList{"1@7", "2@30", "3@8"}));
    EXPECT_TRUE(Node(QStringLiteral("Q/F"))->ChildrenRead());
}

// A package made by another tool whose folders' addresses are partly no addresses a package
// holds: the valid ones are kept, the others take free addresses that no later folder asks
// for, and the log says which.
TEST_F(RoundTrip, AnImportKeepsValidAddressesAndGivesTheOthersFreeOnes)
{
    QList<TarMember> members{{QStringLiteral("config.xml"), TarMember::File,
                              Config({R"(<objects policy="BREVANTContentPackagePolicy">)",
                                      R"(<folder name="A0" address="0"/>)", R"(<folder name="B256" address="256"/>)",
                                      R"(<folder name="C-1" address="-1"/>)", R"(<folder name="D41" address="41"/>)",
                                      R"(<folder name="E99999" address="99999"/>)", R"(<folder name="F42" address="42"/>)",
                                      "</objects>"})}};
    const QString image = Path(QStringLiteral("image.bvi"));
    WriteImage<BrevantImage>(image);
    for (const char* folder : {"A0", "B256", "C-1", "D41", "E99999", "F42"}) {
        members.append({QString::fromLatin1(folder), TarMember::Directory, {}});
        members.append({QString::fromLatin1(folder) + QStringLiteral("/x.bvi"), TarMember::File, ReadBytes(image)});
        members.append({QString::fromLatin1(folder) + QStringLiteral("/config.xml"), TarMember::File,
                        Config({R"(<objects policy="BREVANTContentFolderPolicy">)", R"(<content name="x" address="1"/>)",
                                "</objects>"})});
    }
    const QString archive = Path(QStringLiteral("Cases.qelpkg"));
    archive_test::WriteTar(archive, members);

    Open();
    FeedbackRecorder import;
    const ArchiveResult imported = PackageTransfer::ImportPackage(archive, root_.get(), RunInto(import));
    ASSERT_TRUE(imported.Ok()) << imported.Message().toStdString();
    const QStringList folders{"A0@43", "B256@44", "C-1@45", "D41@41", "E99999@46", "F42@42"};
    EXPECT_EQ(Describe(Node(QStringLiteral("Cases"))), folders);
    for (const char* line : {"A0 has no address that Cases can take: it takes 43",
                             "B256 has no address that Cases can take: it takes 44",
                             "C-1 has no address that Cases can take: it takes 45",
                             "E99999 has no address that Cases can take: it takes 46"}) {
        EXPECT_TRUE(import.Texts(FeedbackNormal).contains(QString::fromLatin1(line)))
            << line << "\n" << import.Texts().join(u'\n').toStdString();
    }
    const QByteArray config = ReadBytes(Path(QStringLiteral("lib/Cases/config.xml")));
    EXPECT_TRUE(config.contains(R"(<folder name="D41" address="41"/>)")) << config.toStdString();
    EXPECT_TRUE(config.contains(R"(<folder name="E99999" address="46"/>)")) << config.toStdString();
    Open();
    EXPECT_EQ(Describe(Node(QStringLiteral("Cases"))), folders);
}

} // namespace
