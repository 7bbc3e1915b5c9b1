// The user content library on disk: scans, change operations and their refusals.
#include "content/policies/NamedPolicies.h"
#include "library/common/LibraryEntries.h"
#include "library/user/ContentLibraryRoot.h"
#include "tests/common/ScopedFileSizeLimit.h"
#include "tests/library/LibraryTestSupport.h"

#include <QFile>
#include <QSignalSpy>
#include <QThread>

#include <cerrno>
#include <cstring>

using namespace library_test;

namespace {

// A library in "lib": the Cindral package "P" (folder "F" at 42 with the items "a" of both
// families) and the first-family package "Q" (folder "G" at 41 holding "g", at 5).
class UserLibrary : public LibraryFolder
{
protected:
    // Only files and folders are made here; no root exists until Open, so a test can add, damage
    // or remove entries first and then scan them. F gets no config.xml of its own, so its items
    // are read at address 0, while G's file gives "g" address 5.
    UserLibrary()
    {
        Folder(QStringLiteral("lib/P/F"));
        Folder(QStringLiteral("lib/Q/G"));
        // The package file holds the policy that sets P's family, and the folder list that gives F
        // its address 42.
        WriteBytes(Path(QStringLiteral("lib/P/config.xml")),
                   Config({R"(<objects policy="CINDRALContentPackagePolicy">)", R"(<folder name="F" address="42"/>)",
                           "</objects>"}));
        WriteBytes(Path(QStringLiteral("lib/Q/config.xml")),
                   Config({R"(<objects policy="BREVANTContentPackagePolicy">)", R"(<folder name="G" address="41"/>)",
                           "</objects>"}));
        WriteBytes(Path(QStringLiteral("lib/Q/G/config.xml")),
                   Config({R"(<objects policy="BREVANTContentFolderPolicy">)", R"(<content name="g" address="5"/>)",
                           "</objects>"}));
        // The key of the first-family "a" is kept so a test can check that the scanned item at F's
        // first place is this very image.
        keyA_ = WriteImage<BrevantImage>(Path(QStringLiteral("lib/P/F/a.bvi")));
        WriteImage<CindralImage>(Path(QStringLiteral("lib/P/F/a.cdli")));
        WriteImage<BrevantImage>(Path(QStringLiteral("lib/Q/G/g.bvi")));
    }

    // Builds (again) the root of "lib".
    ContentLibraryRoot* Open()
    {
        // The previous tree goes before a new root scans the same directory. Any package, folder
        // or item pointer taken before a call to Open belongs to the discarded tree, so tests look
        // their nodes up again after each Open.
        root_.reset();
        DeleteLaterNodes();
        root_ = std::make_unique<ContentLibraryRoot>(Path(QStringLiteral("lib")));
        return root_.get();
    }
    ContentLibraryPackage* Package(const QString& name)
    {
        // Yields null when no child has that name or the child is not a package; root_ must have
        // been built by Open first.
        return qobject_cast<ContentLibraryPackage*>(ChildNamed(root_.get(), name));
    }
    ContentLibraryFolder* FolderOf(const QString& package, const QString& name)
    {
        // Chains through Package, so it needs both names to exist.
        return qobject_cast<ContentLibraryFolder*>(ChildNamed(Package(package), name));
    }

    // Owns the tree the helpers search; it stays null until Open.
    std::unique_ptr<ContentLibraryRoot> root_;
    // Filled by the constructor with the key WriteImage returned for "lib/P/F/a.bvi".
    quint32 keyA_ = 0;
};

TEST_F(UserLibrary, AnEmptyDirectoryGivesAnEmptyRootWithoutFile)
{
    // The root is built straight on a fresh directory, not through Open, so root_ plays no part
    // here.
    ContentLibraryRoot root(Folder(QStringLiteral("empty")));
    EXPECT_EQ(root.GetName(), QStringLiteral("User Content"));
    EXPECT_EQ(root.ChildCount(), 0);
    EXPECT_EQ(root.Version(), 1);
    // Unlike a scan that finds packages, where the root writes lib/config.xml, an empty library
    // leaves its directory without any file.
    EXPECT_TRUE(Entries(Path(QStringLiteral("empty"))).isEmpty());
}

TEST_F(UserLibrary, TheProcessWideRootIsTheLibraryOfItsSearchPath)
{
    // The search path is set only for this scope. DestroyInstance runs first so Instance builds a
    // new root from this path, rather than handing back one an earlier test left behind.
    ScopedSearchPath roots(QStringLiteral("ContentLibraryRoot"), Path(QStringLiteral("lib")));
    ContentLibraryRoot::DestroyInstance();
    ContentLibraryRoot* root = ContentLibraryRoot::Instance();
    EXPECT_EQ(ContentLibraryRoot::RootPath(), Path(QStringLiteral("lib")));
    // Packages carry no address, so each is listed at 0.
    EXPECT_EQ(Describe(root), (QStringList{"P@0", "Q@0"}));
    EXPECT_EQ(ContentLibraryRoot::Instance(), root);
    // The instance is dropped again so no later test finds this library through Instance.
    ContentLibraryRoot::DestroyInstance();
}

TEST_F(UserLibrary, AScanFindsFamiliesAddressesAndItemsAndLeavesWhatItCannotReadOnDisk)
{
    WriteBytes(Path(QStringLiteral("lib/P/F/notes.txt")), "not an image");
    WriteBytes(Path(QStringLiteral("lib/P/F/b.bvi")), "not an image either");
    WriteBytes(Path(QStringLiteral("lib/P/stray.txt")), "a plain file beside the folders");
    Folder(QStringLiteral("lib/P/F/sub"));
    // This name has 17 characters, one more than a node can hold, so the scan leaves the folder
    // out and notes it.
    Folder(QStringLiteral("lib/P/ABCDEFGHIJKLMNOPQ")); // a name no node can keep whole
    Open();

    ContentLibraryPackage* p = Package(QStringLiteral("P"));
    ASSERT_NE(p, nullptr);
    // A package's family comes from the policy named in its config.xml.
    EXPECT_EQ(p->Policy(), CINDRALContentPackagePolicy::Instance());
    EXPECT_EQ(Describe(p), QStringList{"F@42"});
    ContentLibraryFolder* f = FolderOf(QStringLiteral("P"), QStringLiteral("F"));
    // F has no config.xml, yet it takes the folder policy of its package's family.
    EXPECT_EQ(f->Policy(), CINDRALContentFolderPolicy::Instance());
    // The images are listed by their files' names; what no family reads is found when the
    // frames are first read, and goes then.
    EXPECT_EQ(Describe(f), (QStringList{"a@0", "a@0", "b@0"}));
    EXPECT_TRUE(f->ChildrenRead());
    // Reading the frames drops "b", which no family can read, and clears the fully-read flag that
    // was still set just above.
    f->LoadContent();
    ASSERT_EQ(Describe(f), (QStringList{"a@0", "a@0"}));
    // The two "a" items are told apart only by their classes: the first-family image comes before
    // the second-family one.
    EXPECT_TRUE(qobject_cast<BrevantImage*>(f->Child(0)));
    EXPECT_TRUE(qobject_cast<CindralImage*>(f->Child(1)));
    EXPECT_EQ(static_cast<Content*>(f->Child(0))->Key(), keyA_);
    // A dropped entry is only left out of the tree; its file stays on disk.
    EXPECT_TRUE(QFile::exists(Path(QStringLiteral("lib/P/F/b.bvi"))));
    // F holds a file it could not read, and P a folder whose name it cannot keep: nothing
    // may take them for what they show, and each says which entry it could not take in.
    EXPECT_FALSE(f->ChildrenRead());
    EXPECT_FALSE(p->ChildrenRead());
    // FirstUnread gives the first entry a node skipped, quoted and followed by the reason it was
    // skipped.
    EXPECT_EQ(LibraryEntryNotes::FirstUnread(p),
              QStringLiteral("\"ABCDEFGHIJKLMNOPQ\": a name can't be longer than 16 characters"));
    EXPECT_EQ(LibraryEntryNotes::FirstUnread(f), QStringLiteral("\"b.bvi\": no image family can read it"));
    // G has its own readable config.xml and image, so the skips in P and F leave it fully read.
    EXPECT_TRUE(FolderOf(QStringLiteral("Q"), QStringLiteral("G"))->ChildrenRead());
    // The root's file was written at this first scan, with the current version.
    EXPECT_EQ(root_->Version(), 1);
    EXPECT_TRUE(ReadBytes(Path(QStringLiteral("lib/config.xml"))).contains(R"(version="1")"));
}

TEST_F(UserLibrary, AnItemIsItsFileLessTheLastExtensionAndTheExtensionChoosesTheFamily)
{
    // Only the last extension is taken off, so "a.b.bvi" becomes the item "a.b".
    WriteImage<BrevantImage>(Path(QStringLiteral("lib/P/F/a.b.bvi")));
    // A second-family image without frames is also a valid first-family record: only its
    // extension tells its family.
    CindralImage empty;
    // The extension is in capitals here, and it still chooses the second family.
    ASSERT_TRUE(empty.Save(Path(QStringLiteral("lib/P/F/z.CDLI"))));
    Open();
    ContentLibraryFolder* f = FolderOf(QStringLiteral("P"), QStringLiteral("F"));
    ContentBase* dotted = ChildNamed(f, QStringLiteral("a.b"));
    ContentBase* z = ChildNamed(f, QStringLiteral("z"));
    ASSERT_NE(dotted, nullptr);
    ASSERT_NE(z, nullptr);
    EXPECT_TRUE(qobject_cast<CindralImage*>(z));
    // FileOf returns the name as it is on disk, capitals included, so later operations reach that
    // exact file.
    EXPECT_EQ(f->FileOf(z), QStringLiteral("z.CDLI"));

    // Every operation finds the very file the scan found.
    FeedbackRecorder feedback;
    // The new name and the address 7 move the file to "c.d.bvi" while keeping its first extension.
    EXPECT_TRUE(f->ModifyChild(dotted, QStringLiteral("c.d"), 7, &feedback));
    EXPECT_TRUE(QFile::exists(Path(QStringLiteral("lib/P/F/c.d.bvi"))));
    // The removal deletes "z.CDLI" by its real, capitalised name.
    EXPECT_TRUE(f->RemoveChild(z, &feedback));
    EXPECT_FALSE(QFile::exists(Path(QStringLiteral("lib/P/F/z.CDLI"))));
    // Only errors fail the check; on failure every recorded text is printed.
    EXPECT_TRUE(feedback.Texts(FeedbackError).isEmpty()) << feedback.Texts().join('\n').toStdString();

    // A dotted name added keeps its dots, in the tree and after a scan.
    auto image = MakeImage<BrevantImage>(QStringLiteral("x.y"));
    // AddChild takes a list of images. On success the folder holds the image, so the unique_ptr
    // gives it up on the next line and must not delete it.
    ASSERT_TRUE(f->AddChild({image.get()}, &feedback));
    image.release();
    EXPECT_TRUE(QFile::exists(Path(QStringLiteral("lib/P/F/x.y.bvi"))));
    Open();
    f = FolderOf(QStringLiteral("P"), QStringLiteral("F"));
    EXPECT_TRUE(ChildNamed(f, QStringLiteral("x.y")));
    // The address set by the earlier ModifyChild is read back from F's config.xml after the new
    // scan.
    EXPECT_EQ(ChildNamed(f, QStringLiteral("c.d"))->GetAddress(), 7);
}

TEST_F(UserLibrary, ItemChangesWorkOnDiskAndAnnounceThemselves)
{
    Open();
    ContentLibraryFolder* f = FolderOf(QStringLiteral("P"), QStringLiteral("F"));
    // Each spy counts how often its signal fires on F.
    QSignalSpy added(f, &ContentFolder::ContentAdded);
    QSignalSpy removed(f, &ContentFolder::ContentRemoved);
    FeedbackRecorder feedback;

    auto image = MakeImage<CindralImage>(QStringLiteral("new"));
    // F has no config.xml yet, so adding an image with a nonzero address writes one that holds
    // name and address.
    image->SetAddress(9);
    ASSERT_TRUE(f->AddChild({image.get()}, &feedback));
    // From here on the folder owns the item; the raw pointer stays valid because the item is never
    // deleted while the test holds it.
    Content* item = image.release();
    EXPECT_EQ(item->GetParent(), f);
    EXPECT_EQ(added.count(), 1);
    EXPECT_TRUE(QFile::exists(Path(QStringLiteral("lib/P/F/new.cdli"))));
    EXPECT_TRUE(ReadBytes(Path(QStringLiteral("lib/P/F/config.xml"))).contains(R"(name="new" address="9")"));

    // A rename moves the file itself; no copy under the old name stays behind.
    ASSERT_TRUE(f->ModifyChild(item, QStringLiteral("renamed"), 10, &feedback));
    EXPECT_TRUE(QFile::exists(Path(QStringLiteral("lib/P/F/renamed.cdli"))));
    EXPECT_FALSE(QFile::exists(Path(QStringLiteral("lib/P/F/new.cdli"))));

    ASSERT_TRUE(f->RemoveChild(item, &feedback));
    EXPECT_EQ(removed.count(), 1);
    EXPECT_FALSE(QFile::exists(Path(QStringLiteral("lib/P/F/renamed.cdli"))));
    // Each of the three changes that succeeded records one success result, in order.
    EXPECT_EQ(feedback.Results(), (QList<FeedbackResult>{FeedbackSuccess, FeedbackSuccess, FeedbackSuccess}));
}

TEST_F(UserLibrary, ModifyChildTestsRangeAndClashesBeforeAnythingOnDiskChanges)
{
    Open();
    ContentLibraryFolder* f = FolderOf(QStringLiteral("P"), QStringLiteral("F"));
    auto image = MakeImage<CindralImage>(QStringLiteral("b"));
    image->SetAddress(3);
    // A null feedback pointer is accepted when no messages are wanted.
    ASSERT_TRUE(f->AddChild({image.get()}, nullptr));
    ContentBase* b = image.release();
    // The entries and the config bytes are taken after "b" is added, so each refusal below is
    // compared with this state.
    const QStringList before = Entries(Path(QStringLiteral("lib/P/F")));
    const QByteArray config = ReadBytes(Path(QStringLiteral("lib/P/F/config.xml")));

    struct Case {
        const char* name;
        int address;
        const char* text;
    };
    const Case cases[] = {
        {"b", 300, "Address out of range"},
        {"c", 256, "Address out of range"},
        {"a", 3, "New name and/or address conflicts with an existing child"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FeedbackRecorder feedback;
        EXPECT_FALSE(f->ModifyChild(b, QString::fromLatin1(c.name), c.address, &feedback));
        EXPECT_EQ(feedback.Texts(FeedbackError), QStringList{QString::fromLatin1(c.text)});
        // A refusal adds an error text but no result, and the name, the address, the entries and
        // config.xml all stay as they were.
        EXPECT_TRUE(feedback.Results().isEmpty());
        EXPECT_EQ(b->GetName(), QStringLiteral("b"));
        EXPECT_EQ(b->GetAddress(), 3);
        EXPECT_EQ(Entries(Path(QStringLiteral("lib/P/F"))), before);
        EXPECT_EQ(ReadBytes(Path(QStringLiteral("lib/P/F/config.xml"))), config);
    }
}

TEST_F(UserLibrary, NamesThatWouldLeaveTheirFolderAreRefusedEverywhere)
{
    Open();
    ContentLibraryPackage* p = Package(QStringLiteral("P"));
    ContentLibraryFolder* f = FolderOf(QStringLiteral("P"), QStringLiteral("F"));
    // "Stash" is set up as a Qt search-path prefix to a folder of its own, so the name "Stash:x"
    // would point into that folder if it were taken as a path; the checks after the loop find the
    // folder still empty.
    ScopedSearchPath elsewhere(QStringLiteral("Stash"), Folder(QStringLiteral("stash")));
    const QStringList before = Entries(Path());
    const QStringList lib = Entries(Path(QStringLiteral("lib")));
    // Each name is tried on five operations: making a package, making a folder, renaming a folder,
    // renaming an item and adding an item. The names cover parent and current directory, path
    // separators, the empty string, an embedded NUL, the config file name in other capitals, a
    // search-path prefix, control characters, a lone surrogate and U+FFFF.
    for (const QString& name : {QStringLiteral("../x"), QStringLiteral("a/b"), QStringLiteral("a\\b"),
                                QStringLiteral(".."), QStringLiteral("."), QString(), QStringLiteral("a") + QChar(0),
                                QStringLiteral("Config.XML"), QStringLiteral("Stash:x"), QStringLiteral("a\x01b"),
                                QStringLiteral("tab\there"), QStringLiteral("a") + QChar(0xD800),
                                QStringLiteral("a") + QChar(0xFFFF)}) {
        SCOPED_TRACE(name.toStdString());
        FeedbackRecorder feedback;
        EXPECT_FALSE(root_->CreateFolder(name, 0, 0, &feedback));
        EXPECT_FALSE(p->CreateFolder(name, 43, 0, &feedback));
        EXPECT_FALSE(p->ModifyChild(f, name, 42, &feedback));
        EXPECT_FALSE(f->ModifyChild(f->Child(0), name, 0, &feedback));
        auto image = MakeImage<BrevantImage>(QStringLiteral("x"));
        // SetName puts the refused name on an image built under a harmless one, so the check
        // happens at AddChild.
        image->SetName(name);
        EXPECT_FALSE(f->AddChild({image.get()}, &feedback));
        // A fresh recorder is used for each name, so each of the five operations adds exactly one
        // error.
        EXPECT_EQ(feedback.Texts(FeedbackError).size(), 5);
        EXPECT_TRUE(feedback.Results().isEmpty());
    }
    // The whole test directory is compared, so no operation may have made anything outside lib
    // either.
    EXPECT_EQ(Entries(Path()), before);
    EXPECT_EQ(Entries(Path(QStringLiteral("lib"))), lib);
    EXPECT_TRUE(Entries(Path(QStringLiteral("stash"))).isEmpty());
    // After all the refusals F still lists only its two items.
    EXPECT_EQ(Describe(f), (QStringList{"a@0", "a@0"}));
}

TEST_F(UserLibrary, AFolderWhoseFileCannotBeReadIsNeitherChangedNorWrittenOver)
{
    // A config.xml cut off partway through its first element, so the XML reader fails at its end.
    const QByteArray damaged = "<objects policy=\"BREVANTContentFolderPolicy\"><content name=\"g\" addr";
    WriteBytes(Path(QStringLiteral("lib/Q/G/config.xml")), damaged);
    Open();
    ContentLibraryPackage* q = Package(QStringLiteral("Q"));
    ContentLibraryFolder* g = FolderOf(QStringLiteral("Q"), QStringLiteral("G"));
    ASSERT_NE(g, nullptr);
    EXPECT_FALSE(g->ChildrenRead());
    // Only G is left partly read; Q's own file is intact, so Q stays fully read.
    EXPECT_TRUE(q->ChildrenRead());
    const QStringList files = Entries(Path(QStringLiteral("lib/Q/G")));

    // The refusal names the file that could not be read.
    const QString unread = QStringLiteral("G could not be read, so it is left as it is: \"%1\" is not a well-formed "
                                          "configuration file: Premature end of document. (line 1, column 67)")
                               .arg(Path(QStringLiteral("lib/Q/G/config.xml")));
    FeedbackRecorder feedback;
    auto image = MakeImage<BrevantImage>(QStringLiteral("n"));
    EXPECT_FALSE(g->AddChild({image.get()}, &feedback));
    // Even a change to an address alone is refused while G's file is unreadable.
    EXPECT_FALSE(g->ModifyChild(g->Child(0), QStringLiteral("g"), 7, &feedback));
    EXPECT_FALSE(g->RemoveChild(g->Child(0), &feedback));
    // Removing G from Q fails for another reason: its directory still holds files.
    EXPECT_FALSE(q->RemoveChild(g, &feedback));
    const QString notEmpty = QStringLiteral("Can't delete folder: \"%1\" is not empty").arg(Path(QStringLiteral("lib/Q/G")));
    EXPECT_EQ(feedback.Texts(FeedbackError), (QStringList{unread, unread, unread, notEmpty}));
    EXPECT_FALSE(g->SaveConfig().Ok());
    // The root's save reaches G as well and fails, and G's damaged bytes are never written over.
    EXPECT_FALSE(root_->SaveConfig(true).Ok());
    EXPECT_EQ(ReadBytes(Path(QStringLiteral("lib/Q/G/config.xml"))), damaged);
    EXPECT_EQ(Entries(Path(QStringLiteral("lib/Q/G"))), files);
    // Its package goes on working, and keeps listing it.
    ASSERT_TRUE(q->ModifyChild(g, QStringLiteral("G"), 44, &feedback));
    Open();
    EXPECT_EQ(Describe(Package(QStringLiteral("Q"))), QStringList{"G@44"});
}

TEST_F(UserLibrary, AFolderIsDeletedOnlyOnceItsLastItemIsGone)
{
    Open();
    ContentLibraryPackage* p = Package(QStringLiteral("P"));
    ContentLibraryFolder* f = FolderOf(QStringLiteral("P"), QStringLiteral("F"));
    // Giving the first item address 1 makes F write its own config.xml, which the next line checks
    // for.
    f->ModifyChild(f->Child(0), QStringLiteral("a"), 1, nullptr);
    ASSERT_TRUE(QFile::exists(Path(QStringLiteral("lib/P/F/config.xml"))));
    QSignalSpy removed(p, &ContentFolder::FolderRemoved);

    // Each time round, the package refuses to delete F and names every item F still holds, joined
    // by ", ", and then one item is removed.
    while (f->ChildCount() > 0) {
        FeedbackRecorder feedback;
        EXPECT_FALSE(p->RemoveChild(f, &feedback));
        QStringList held;
        for (int i = 0; i < f->ChildCount(); ++i)
            held.append(f->Child(i)->GetName());
        EXPECT_EQ(feedback.Texts(FeedbackError), QStringList{QStringLiteral("Can't delete folder: \"%1\" holds %2")
                                                                 .arg(Path(QStringLiteral("lib/P/F")), held.join(", "))});
        ASSERT_TRUE(f->RemoveChild(f->Child(0), nullptr));
    }
    // When the last item goes, F's config.xml is deleted with it, which leaves the directory empty
    // and so deletable.
    EXPECT_FALSE(QFile::exists(Path(QStringLiteral("lib/P/F/config.xml"))));
    FeedbackRecorder feedback;
    ASSERT_TRUE(p->RemoveChild(f, &feedback));
    EXPECT_EQ(removed.count(), 1);
    EXPECT_FALSE(QFile::exists(Path(QStringLiteral("lib/P/F"))));
    EXPECT_EQ(p->ChildCount(), 0);
    // The empty package keeps its file, and so its family.
    EXPECT_TRUE(ReadBytes(Path(QStringLiteral("lib/P/config.xml"))).contains("CINDRALContentPackagePolicy"));
}

TEST_F(UserLibrary, AFolderMovesBetweenPackagesOnlyWhereItsPlaceIsFree)
{
    Open();
    ContentLibraryPackage* p = Package(QStringLiteral("P"));
    ContentLibraryPackage* q = Package(QStringLiteral("Q"));
    ContentLibraryFolder* g = FolderOf(QStringLiteral("Q"), QStringLiteral("G"));

    // At an address P's F already has: refused before anything moves.
    ASSERT_TRUE(q->ModifyChild(g, QStringLiteral("G"), 42, nullptr));
    FeedbackRecorder clash;
    EXPECT_FALSE(p->MoveHere(g, &clash));
    EXPECT_EQ(clash.Texts(FeedbackError), QStringList{"New name and/or address conflicts with an existing child"});

    // Onto a directory another program made meanwhile: refused, nothing changes, and P shows
    // the other program's folder.
    ASSERT_TRUE(q->ModifyChild(g, QStringLiteral("G"), 43, nullptr));
    // The directory is made behind the root's back; P had not scanned it before the move.
    Folder(QStringLiteral("lib/P/G"));
    FeedbackRecorder taken;
    EXPECT_FALSE(p->MoveHere(g, &taken));
    EXPECT_EQ(taken.Texts(FeedbackError), QStringList{"New name and/or address conflicts with an existing child"});
    EXPECT_EQ(g->GetParent(), q);
    // The refused move brings the new directory into P's listing at 0, beside F.
    EXPECT_EQ(Describe(p), (QStringList{"F@42", "G@0"}));
    EXPECT_TRUE(QFile::exists(Path(QStringLiteral("lib/Q/G/g.bvi"))));

    // With the directory gone, the same move goes ahead.
    QDir().rmdir(Path(QStringLiteral("lib/P/G")));
    FeedbackRecorder moved;
    ASSERT_TRUE(p->MoveHere(g, &moved));
    EXPECT_EQ(moved.Results(), QList<FeedbackResult>{FeedbackSuccess});
    EXPECT_EQ(g->GetParent(), p);
    EXPECT_EQ(Describe(p), (QStringList{"F@42", "G@43"}));
    EXPECT_EQ(q->ChildCount(), 0);
    EXPECT_TRUE(QFile::exists(Path(QStringLiteral("lib/P/G/g.bvi"))));
    // The item keeps its address 5, since G's config.xml moves with its directory.
    EXPECT_EQ(ChildNamed(g, QStringLiteral("g"))->GetAddress(), 5);
    Open();
    EXPECT_EQ(Describe(Package(QStringLiteral("P"))), (QStringList{"F@42", "G@43"}));
}

TEST_F(UserLibrary, AnItemMovesWithItsFileBetweenFolders)
{
    Open();
    ContentLibraryFolder* f = FolderOf(QStringLiteral("P"), QStringLiteral("F"));
    ContentLibraryFolder* g = FolderOf(QStringLiteral("Q"), QStringLiteral("G"));
    // "g" is the only item in G, so this move empties G.
    ContentBase* item = g->Child(0);
    FeedbackRecorder feedback;
    ASSERT_TRUE(f->MoveHere(item, &feedback));
    EXPECT_EQ(item->GetParent(), f);
    EXPECT_EQ(g->ChildCount(), 0);
    EXPECT_TRUE(QFile::exists(Path(QStringLiteral("lib/P/F/g.bvi"))));
    EXPECT_FALSE(QFile::exists(Path(QStringLiteral("lib/Q/G/g.bvi"))));
    // As when the last item is removed, moving the last item out deletes G's config.xml.
    EXPECT_FALSE(QFile::exists(Path(QStringLiteral("lib/Q/G/config.xml"))));
    // The item's address is written into F's config.xml, which is created for it.
    EXPECT_TRUE(ReadBytes(Path(QStringLiteral("lib/P/F/config.xml"))).contains(R"(name="g" address="5")"));
}

TEST_F(UserLibrary, AnItemOfTheSameNameReplacesTheOldOnlyOnceItIsWritten)
{
    Open();
    ContentLibraryFolder* f = FolderOf(QStringLiteral("P"), QStringLiteral("F"));
    const QByteArray oldFile = ReadBytes(Path(QStringLiteral("lib/P/F/a.bvi")));
    ContentBase* oldItem = f->Child(0);

    // A save that cannot be written whole keeps the old item and its file.
    {
        auto big = MakeImage<BrevantImage>(QStringLiteral("a"), 0, 200);
        // The limit is 200 bytes above the size of the old file, and the bigger image does not fit
        // under it. The expected text shows that a write past the limit fails with EFBIG.
        testing_env::ScopedFileSizeLimit limit(oldFile.size() + 200);
        FeedbackRecorder feedback;
        EXPECT_FALSE(f->AddChild({big.get()}, &feedback));
        // The system's reason, not only that it failed.
        EXPECT_EQ(feedback.Texts(FeedbackError),
                  QStringList{QStringLiteral("Can't save a: \"%1\" could not be written: %2")
                                  .arg(Path(QStringLiteral("lib/P/F/a.bvi")), QString::fromLocal8Bit(std::strerror(EFBIG)))});
        // A failed add leaves the image without a parent, so the unique_ptr still owns and deletes
        // it.
        EXPECT_EQ(big->GetParent(), nullptr);
    }
    EXPECT_EQ(f->Child(0), oldItem);
    EXPECT_EQ(f->ChildCount(), 2);
    // The old file keeps its bytes, so the save did not truncate it before it failed.
    EXPECT_EQ(ReadBytes(Path(QStringLiteral("lib/P/F/a.bvi"))), oldFile);

    // Written, it replaces both items of its name (one of each family) and the other file.
    auto image = MakeImage<BrevantImage>(QStringLiteral("a"), 0, 3);
    const quint32 key = image->Key();
    FeedbackRecorder feedback;
    ASSERT_TRUE(f->AddChild({image.get()}, &feedback));
    image.release();
    ASSERT_EQ(f->ChildCount(), 1);
    EXPECT_EQ(static_cast<Content*>(f->Child(0))->Key(), key);
    EXPECT_EQ(Entries(Path(QStringLiteral("lib/P/F"))), (QStringList{"a.bvi", "config.xml"}));
}

TEST_F(UserLibrary, FilesWhoseNamesNoItemCanCarryLeaveTheFolderPartlyReadAndAnAddLeavesThemAlone)
{
    // Each stem has 20 characters, above the 16 a name may have, so the scan cannot list these
    // files.
    const QStringList longFiles{"ABCDEFGHIJKLMNOP-one.bvi", "ABCDEFGHIJKLMNOP-two.bvi"};
    for (const QString& file : longFiles)
        WriteImage<BrevantImage>(Path(QStringLiteral("lib/Q/G/") + file));
    Open();
    ContentLibraryFolder* g = FolderOf(QStringLiteral("Q"), QStringLiteral("G"));
    EXPECT_EQ(Describe(g), QStringList{"g@5"});
    // What it does not list, it does not hold: it is partly read, and says what it left.
    EXPECT_FALSE(g->ChildrenRead());
    // Of the two long files, the note names the first.
    EXPECT_EQ(LibraryEntryNotes::FirstUnread(g),
              QStringLiteral("\"ABCDEFGHIJKLMNOP-one.bvi\": a name can't be longer than 16 characters"));

    // A name of exactly 16 characters is accepted; its file does not clash with the longer ones,
    // which are left on disk without any warning.
    auto image = MakeImage<BrevantImage>(QStringLiteral("ABCDEFGHIJKLMNOP"));
    FeedbackRecorder feedback;
    ASSERT_TRUE(g->AddChild({image.get()}, &feedback));
    image.release();
    EXPECT_TRUE(feedback.Texts(FeedbackWarning).isEmpty()) << feedback.Texts().join('\n').toStdString();
    // The new item comes after the one the scan found.
    EXPECT_EQ(Describe(g), (QStringList{"g@5", "ABCDEFGHIJKLMNOP@0"}));
    EXPECT_EQ(Entries(Path(QStringLiteral("lib/Q/G"))),
              (QStringList{"ABCDEFGHIJKLMNOP-one.bvi", "ABCDEFGHIJKLMNOP-two.bvi", "ABCDEFGHIJKLMNOP.bvi", "config.xml",
                           "g.bvi"}));
}

TEST_F(UserLibrary, AnAddThatStopsUndoesItsOwnFiles)
{
    Open();
    ContentLibraryFolder* f = FolderOf(QStringLiteral("P"), QStringLiteral("F"));
    const QByteArray oldFile = ReadBytes(Path(QStringLiteral("lib/P/F/a.cdli")));
    auto first = MakeImage<CindralImage>(QStringLiteral("a"), 0, 1);
    auto second = MakeImage<CindralImage>(QStringLiteral("fresh"), 0, 1);
    // All three go in a single add, and the size limit below is too small for this one to be
    // written.
    auto big = MakeImage<CindralImage>(QStringLiteral("big"), 0, 255);
    {
        testing_env::ScopedFileSizeLimit limit(oldFile.size() + 2000);
        FeedbackRecorder feedback;
        // The whole add fails at the big image, although the ones before it in the list are
        // smaller.
        EXPECT_FALSE(f->AddChild({first.get(), second.get(), big.get()}, &feedback));
    }
    // Whatever the add wrote is undone: "fresh" has no file, the old a.cdli keeps its bytes, the
    // tree is unchanged and "first" has no parent.
    EXPECT_EQ(Entries(Path(QStringLiteral("lib/P/F"))), (QStringList{"a.bvi", "a.cdli", "config.xml"}));
    EXPECT_EQ(ReadBytes(Path(QStringLiteral("lib/P/F/a.cdli"))), oldFile);
    EXPECT_EQ(Describe(f), (QStringList{"a@0", "a@0"}));
    EXPECT_EQ(first->GetParent(), nullptr);
}

TEST_F(UserLibrary, ANodeWhoseDirectoryIsGoneFailsRatherThanWritingItsParent)
{
    Open();
    ContentLibraryFolder* f = FolderOf(QStringLiteral("P"), QStringLiteral("F"));
    const QByteArray packageConfig = ReadBytes(Path(QStringLiteral("lib/P/config.xml")));
    // The directory is removed after the scan, so F still sits in the tree.
    ASSERT_TRUE(QDir(Path(QStringLiteral("lib/P/F"))).removeRecursively());

    auto image = MakeImage<CindralImage>(QStringLiteral("n"));
    FeedbackRecorder feedback;
    EXPECT_FALSE(f->AddChild({image.get()}, &feedback));
    // The refusal says F's directory is missing; it does not recreate the directory or write the
    // package's file.
    EXPECT_EQ(feedback.Texts(FeedbackError), QStringList{"The folder of F is missing on disk"});
    EXPECT_FALSE(f->SaveConfig().Ok());
    EXPECT_EQ(ReadBytes(Path(QStringLiteral("lib/P/config.xml"))), packageConfig);
    // No entry for F appears under P again.
    EXPECT_EQ(Entries(Path(QStringLiteral("lib/P"))), QStringList{"config.xml"});
}

TEST_F(UserLibrary, AnEmptyPackageKeepsItsFamilyThroughARestartAndCanBeRemoved)
{
    Open();
    FeedbackRecorder feedback;
    // With these arguments the root makes a package of the second family's policy, as the next
    // check shows.
    ASSERT_TRUE(root_->CreateFolder(QStringLiteral("Show"), -1, 1, &feedback));
    EXPECT_EQ(qobject_cast<ContentLibraryPackage*>(ChildNamed(root_.get(), QStringLiteral("Show")))->Policy(),
              CINDRALContentPackagePolicy::Instance());
    // Although empty, the package is read back with its policy after a new scan, since its
    // config.xml records it.
    Open();
    auto* show = Package(QStringLiteral("Show"));
    ASSERT_NE(show, nullptr);
    EXPECT_EQ(show->Policy(), CINDRALContentPackagePolicy::Instance());
    // The new folder type a package offers follows the package's policy.
    EXPECT_EQ(show->NewChildTypeName(0), QStringLiteral("Cindral Folder"));

    // An empty package can be removed, and its directory goes along with its config.xml.
    ASSERT_TRUE(root_->RemoveChild(show, &feedback));
    EXPECT_FALSE(QFile::exists(Path(QStringLiteral("lib/Show"))));
    EXPECT_EQ(feedback.Texts(FeedbackError), QStringList());
}

TEST_F(UserLibrary, RefusalsOfTheRootAndPackages)
{
    Open();
    ContentLibraryPackage* p = Package(QStringLiteral("P"));
    ContentLibraryFolder* f = FolderOf(QStringLiteral("P"), QStringLiteral("F"));
    auto image = MakeImage<CindralImage>(QStringLiteral("n"));
    FeedbackRecorder feedback;
    // A package holds folders only, so it takes no images; the root refuses them as well.
    EXPECT_FALSE(p->AcceptsContent(image.get()));
    EXPECT_FALSE(p->AddChild({image.get()}, &feedback));
    EXPECT_FALSE(root_->AddChild({image.get()}, &feedback));
    // The root refuses both moving a package onto it and a change that gives a package an address.
    EXPECT_FALSE(root_->MoveHere(p, &feedback));
    EXPECT_FALSE(root_->ModifyChild(p, QStringLiteral("P2"), 4, &feedback));
    // The name "F" clashes, address 42 clashes, a last argument of 1 is refused, and a folder
    // makes no folders of its own.
    EXPECT_FALSE(p->CreateFolder(QStringLiteral("F"), 43, 0, &feedback));
    EXPECT_FALSE(p->CreateFolder(QStringLiteral("H"), 42, 0, &feedback));
    EXPECT_FALSE(p->CreateFolder(QStringLiteral("H"), 43, 1, &feedback));
    EXPECT_FALSE(f->CreateFolder(QStringLiteral("H"), 1, 0, &feedback));
    // Each of the eight refusals records one error and none records a result.
    EXPECT_EQ(feedback.Texts(FeedbackError).size(), 8);
    EXPECT_TRUE(feedback.Results().isEmpty());
    EXPECT_EQ(Entries(Path(QStringLiteral("lib/P"))), (QStringList{"F", "config.xml"}));
    // A package has no address and answers by its policy.
    EXPECT_EQ(p->GetAddress(), 0);
    // Setting an address on a package is refused, and its range of 41 to 250 comes from its
    // policy.
    EXPECT_FALSE(p->SetAddress(5));
    EXPECT_EQ(p->MinAddress(), 41);
    EXPECT_EQ(p->MaxAddress(), 250);
    EXPECT_TRUE(root_->IsReadOnly());
    EXPECT_FALSE(f->IsReadOnly());
    EXPECT_TRUE(p->AcceptsFolder(f));
    // G belongs to the other family, so P does not accept it.
    EXPECT_FALSE(p->AcceptsFolder(FolderOf(QStringLiteral("Q"), QStringLiteral("G"))));
}

TEST_F(UserLibrary, ANewFolderAndARenamedPackageStayThroughARestart)
{
    Open();
    ContentLibraryPackage* q = Package(QStringLiteral("Q"));
    FeedbackRecorder feedback;
    // The 19-character name is cut to its first 16 characters, both for the folder's name and for
    // its directory.
    ASSERT_TRUE(q->CreateFolder(QStringLiteral("ABCDEFGHIJKLMNOPQRS"), 99, 0, &feedback));
    EXPECT_TRUE(QFile::exists(Path(QStringLiteral("lib/Q/ABCDEFGHIJKLMNOP"))));
    // Renaming a package renames its directory, and its folders stay inside it.
    ASSERT_TRUE(root_->ModifyChild(q, QStringLiteral("Renamed"), 0, &feedback));
    Open();
    EXPECT_EQ(Describe(root_.get()), (QStringList{"P@0", "Renamed@0"}));
    EXPECT_EQ(Describe(Package(QStringLiteral("Renamed"))), (QStringList{"ABCDEFGHIJKLMNOP@99", "G@41"}));
    // A new root lists the new folder first, while Reload(true) on that root lists G first. Both
    // times the cut name and address 99 are kept.
    root_->Reload(true);
    EXPECT_EQ(Describe(Package(QStringLiteral("Renamed"))), (QStringList{"G@41", "ABCDEFGHIJKLMNOP@99"}));
}

TEST_F(UserLibrary, ALongNameIsCutBetweenCharactersAndKeepsItsAddress)
{
    Open();
    ContentLibraryPackage* q = Package(QStringLiteral("Q"));
    FeedbackRecorder feedback;
    // The 16th unit is the first half of a surrogate pair: the name keeps 15.
    const QString name = QStringLiteral("ABCDEFGHIJKLMNO") + QString::fromUcs4(U"\U0001F600") + QStringLiteral("Z");
    ASSERT_TRUE(q->CreateFolder(name, 99, 0, &feedback));
    // Because the cut stops before the pair, the directory name is just the 15 letters.
    EXPECT_TRUE(QFile::exists(Path(QStringLiteral("lib/Q/ABCDEFGHIJKLMNO"))));
    Open();
    EXPECT_EQ(Describe(Package(QStringLiteral("Q"))), (QStringList{"ABCDEFGHIJKLMNO@99", "G@41"}));
    // At 17 units the pair stays whole, so the cut is plain. At 16 the last unit kept would be the
    // pair's first half, so CutName drops back to 15.
    EXPECT_EQ(ContentBase::CutName(name, 17), name.left(17));
    EXPECT_EQ(ContentBase::CutName(name, 16), name.left(15));
}

TEST_F(UserLibrary, ItemsAddedFromAWorkerThreadLiveOnTheLibrarysThread)
{
    Open();
    ContentLibraryFolder* f = FolderOf(QStringLiteral("P"), QStringLiteral("F"));
    Content* added = nullptr;
    // The image is created and added on the worker thread, and the pointer is set only if the add
    // succeeds.
    std::unique_ptr<QThread> worker(QThread::create([&] {
        auto image = MakeImage<CindralImage>(QStringLiteral("w"));
        if (f->AddChild({image.get()}, nullptr))
            added = image.release();
    }));
    worker->start();
    // wait() returns only when the worker is done, so reading added afterwards does not race with
    // it.
    worker->wait();
    ASSERT_NE(added, nullptr);
    // The folder moves the added item onto its own thread, so the item does not stay on the thread
    // that made it.
    EXPECT_EQ(added->thread(), f->thread());
}

} // namespace

namespace {

// Every change that rewrites a config.xml is whole or not at all: when the file cannot be
// written (a full disk) the change fails with the reason, and the disk, the tree and a new
// read of the library stay as they were.
TEST_F(UserLibrary, AChangeWhoseConfigCannotBeWrittenLeavesDiskAndTreeAsTheyWere)
{
    // H has no config.xml, R has a package file but no folders, and G gets a second item. So
    // removing or moving "g" leaves G with one item, and its config.xml must be rewritten rather
    // than deleted.
    Folder(QStringLiteral("lib/Q/H"));
    Folder(QStringLiteral("lib/R"));
    WriteBytes(Path(QStringLiteral("lib/R/config.xml")), Config({R"(<objects policy="BREVANTContentPackagePolicy"/>)"}));
    WriteImage<BrevantImage>(Path(QStringLiteral("lib/Q/G/h.bvi")));
    Open();
    ContentLibraryPackage* q = Package(QStringLiteral("Q"));
    ContentLibraryPackage* r = Package(QStringLiteral("R"));
    ContentLibraryFolder* g = FolderOf(QStringLiteral("Q"), QStringLiteral("G"));
    ContentLibraryFolder* h = FolderOf(QStringLiteral("Q"), QStringLiteral("H"));
    ASSERT_TRUE(g && h && r);
    ContentBase* item = ChildNamed(g, QStringLiteral("g"));
    auto added = MakeImage<BrevantImage>(QStringLiteral("new"));
    // Every change here rewrites at least one config.xml, at the item, folder or package level, or
    // at the root.
    const struct
    {
        const char* what;
        std::function<bool(IFeedback*)> change;
    } cases[] = {
        {"rename an item", [&](IFeedback* f) { return g->ModifyChild(item, QStringLiteral("renamed"), 5, f); }},
        {"give an item an address", [&](IFeedback* f) { return g->ModifyChild(item, QStringLiteral("g"), 9, f); }},
        {"add an item", [&](IFeedback* f) { return g->AddChild({added.get()}, f); }},
        {"remove an item", [&](IFeedback* f) { return g->RemoveChild(item, f); }},
        {"move an item", [&](IFeedback* f) { return h->MoveHere(item, f); }},
        {"make a folder", [&](IFeedback* f) { return q->CreateFolder(QStringLiteral("New"), 44, 0, f); }},
        {"rename a folder", [&](IFeedback* f) { return q->ModifyChild(g, QStringLiteral("Renamed"), 41, f); }},
        {"give a folder an address", [&](IFeedback* f) { return q->ModifyChild(g, QStringLiteral("G"), 45, f); }},
        {"remove a folder", [&](IFeedback* f) { return q->RemoveChild(h, f); }},
        {"move a folder", [&](IFeedback* f) { return r->MoveHere(g, f); }},
        {"make a package", [&](IFeedback* f) { return root_->CreateFolder(QStringLiteral("New"), 0, 0, f); }},
        {"rename a package", [&](IFeedback* f) { return root_->ModifyChild(q, QStringLiteral("Renamed"), 0, f); }},
        {"remove a package", [&](IFeedback* f) { return root_->RemoveChild(r, f); }},
    };
    // The snapshot and the tree are taken once. Each case must fail and leave everything as it
    // was, or the cases after it would run on a different library.
    const QMap<QString, QByteArray> disk = DiskSnapshot(Path(QStringLiteral("lib")));
    const QStringList tree = DescribeTree(root_.get());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FeedbackRecorder feedback;
        {
            // With a limit of 0 no file can be written at all, for as long as this block lasts.
            testing_env::ScopedFileSizeLimit full(0);
            EXPECT_FALSE(c.change(&feedback));
        }
        // Exactly one error per change, naming the write that failed; no result is recorded.
        ASSERT_EQ(feedback.Texts(FeedbackError).size(), 1);
        EXPECT_TRUE(feedback.Texts(FeedbackError).first().contains(QStringLiteral("could not be written")))
            << feedback.Texts(FeedbackError).first().toStdString();
        EXPECT_TRUE(feedback.Results().isEmpty());
        EXPECT_EQ(DiskSnapshot(Path(QStringLiteral("lib"))), disk);
        EXPECT_EQ(DescribeTree(root_.get()), tree);
        // Deferred deletions are flushed so a second root can read the same directory while root_
        // stays in place.
        DeleteLaterNodes();
        ContentLibraryRoot again(Path(QStringLiteral("lib")));
        // A root read fresh from disk must see the same tree as root_, so the failure left nothing
        // half-written on disk.
        EXPECT_EQ(DescribeTree(&again), tree);
    }
    // The failed add never gave the image a parent, so the unique_ptr still deletes it.
    EXPECT_EQ(added->GetParent(), nullptr);
}

} // namespace

// In a library the user cannot write, each change is refused with the file it could not
// write and the system's reason, the file named once.
TEST_F(UserLibrary, AChangeInALibraryTheUserCannotWriteNamesItsFileOnceAndWhy)
{
    Open();
    // The folder is made read-only only for the length of this test.
    ScopedReadOnlyFolder locked(Path(), Path(QStringLiteral("lib")));
    // When no such user is available (for one, a user whom the lock does not stop), the test is
    // skipped rather than failed.
    if (!locked.Active())
        GTEST_SKIP() << "no user to whom the library is read-only";
    ContentLibraryFolder* g = FolderOf(QStringLiteral("Q"), QStringLiteral("G"));
    const struct Case {
        const char* what;
        std::function<void(IFeedback*)> change;
    } cases[] = {
        {"renaming a package", [&](IFeedback* f) { root_->ModifyChild(Package(QStringLiteral("Q")), QStringLiteral("R"), 0, f); }},
        {"renaming a folder", [&](IFeedback* f) { Package(QStringLiteral("Q"))->ModifyChild(g, QStringLiteral("H"), 41, f); }},
        {"renaming an image", [&](IFeedback* f) { g->ModifyChild(g->Child(0), QStringLiteral("h"), 5, f); }},
        {"deleting a folder's last image", [&](IFeedback* f) { g->RemoveChild(g->Child(0), f); }},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.what);
        FeedbackRecorder feedback;
        each.change(&feedback);
        const QString refusal = feedback.Texts(FeedbackError).join(u'\n');
        // The path of the library may appear only once among all the errors of a change, so the
        // failed file is named a single time.
        EXPECT_EQ(refusal.count(Path(QStringLiteral("lib"))), 1) << refusal.toStdString();
        // The errors end with the system's own text for EACCES.
        EXPECT_TRUE(refusal.endsWith(QString::fromLocal8Bit(std::strerror(EACCES)))) << refusal.toStdString();
    }
    // The two refused image changes left G's only item in place.
    EXPECT_EQ(g->ChildCount(), 1);
}
