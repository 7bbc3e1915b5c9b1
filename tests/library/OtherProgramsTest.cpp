// The user library while other programs work on the same folders — a file manager, a second
// copy of the program, a sync tool, a Mac that leaves "._" files. Each test starts where a
// person starts (the library read from its folder as at start-up), lets "another program"
// change the disk, then makes the person's change, and checks the disk and a fresh read:
// nothing the other program wrote is written over, deleted in its place or blocks the
// library, and the window shows what a fresh start shows.
#include "content/cache/ContentFolderIndex.h"
#include "content/operations/ContentCopyOperation.h"
#include "content/operations/ContentDeleteOperation.h"
#include "content/operations/ContentSyncOperation.h"
#include "library/PackageTransfer.h"
#include "library/user/ContentLibraryRoot.h"
#include "tests/library/LibraryTestSupport.h"
#include "tests/library/archive/ArchiveTestSupport.h"


#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace library_test;

namespace {

QByteArray Config(const QString& policy, const QStringList& lines)
{
    return (QStringList{QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"),
                        QStringLiteral(R"(<objects policy="%1">)").arg(policy)} +
            lines + QStringList{QStringLiteral("</objects>")})
        .join(u'\n')
        .toUtf8();
}
QByteArray FolderConfig(const QStringList& lines)
{
    return Config(QStringLiteral("BREVANTContentFolderPolicy"), lines);
}
QString Line(const QString& name, int address)
{
    return QStringLiteral(R"(<content name="%1" address="%2"/>)").arg(name).arg(address);
}

bool RunHere(ContentOperation& operation)
{
    FeedbackRecorder feedback;
    return operation.Run(&feedback) == 0;
}

// "lib": the first-family package "Show" with the folders "A" (at 41, empty), "B" (at 42,
// holding "c" at 3) and "F" (at 43, holding "a" at 7 and "b" at 8).
class OtherPrograms : public LibraryFolder
{
protected:
    OtherPrograms()
    {
        Folder(QStringLiteral("lib/Show/A"));
        Folder(QStringLiteral("lib/Show/B"));
        Folder(QStringLiteral("lib/Show/F"));
        WriteBytes(Path(QStringLiteral("lib/Show/config.xml")),
                   Config(QStringLiteral("BREVANTContentPackagePolicy"),
                          {R"(<folder name="A" address="41"/>)", R"(<folder name="B" address="42"/>)",
                           R"(<folder name="F" address="43"/>)"}));
        WriteBytes(Path(QStringLiteral("lib/Show/B/config.xml")), FolderConfig({Line("c", 3)}));
        WriteBytes(Path(QStringLiteral("lib/Show/F/config.xml")), FolderConfig({Line("a", 7), Line("b", 8)}));
        WriteImage<BrevantImage>(Path(QStringLiteral("lib/Show/B/c.bvi")), QStringLiteral("c"));
        WriteImage<BrevantImage>(Path(QStringLiteral("lib/Show/F/a.bvi")), QStringLiteral("a"), 2);
        WriteImage<BrevantImage>(Path(QStringLiteral("lib/Show/F/b.bvi")), QStringLiteral("b"), 3);
    }
    ~OtherPrograms() override
    {
        root_.reset();
        DeleteLaterNodes();
    }

    // The library as a start reads it.
    void Open()
    {
        root_.reset();
        DeleteLaterNodes();
        root_ = std::make_unique<ContentLibraryRoot>(Path(QStringLiteral("lib")));
    }
    ContentFolder* Show() { return static_cast<ContentFolder*>(ChildNamed(root_.get(), QStringLiteral("Show"))); }
    ContentFolder* Node(const QString& folder) { return static_cast<ContentFolder*>(ChildNamed(Show(), folder)); }
    Content* Item(const QString& folder, const QString& name)
    {
        return static_cast<Content*>(ChildNamed(Node(folder), name));
    }
    QMap<QString, QByteArray> Disk() { return DiskSnapshot(Path(QStringLiteral("lib"))); }
    QString At(const QString& path) { return Path(QStringLiteral("lib/Show/") + path); }

    // What the window shows once every image was read, sorted, against what a fresh read of
    // the disk shows then.
    void ExpectAFreshReadShowsTheSame()
    {
        DeleteLaterNodes();
        ContentLibraryRoot fresh(Path(QStringLiteral("lib")));
        ReadEveryImage(root_.get());
        ReadEveryImage(&fresh);
        QStringList shown = DescribeTree(root_.get());
        QStringList again = DescribeTree(&fresh);
        shown.sort();
        again.sort();
        EXPECT_EQ(shown, again);
    }

    static void ReadEveryImage(ContentFolder* folder)
    {
        folder->LoadContent();
        for (int i = 0; i < folder->ChildCount(); ++i) {
            if (auto* sub = qobject_cast<ContentFolder*>(folder->Child(i)))
                ReadEveryImage(sub);
        }
    }

    std::unique_ptr<ContentLibraryRoot> root_;
};

// Another program puts a file "c.bvi" into A (a file manager, without a line), or a second
// copy of the program copies its own "c" there with its line. A copy of B's "c" into A
// writes over neither: it takes the copy's next free name, and says so.
TEST_F(OtherPrograms, ACopyNeverWritesOverAFileAnotherProgramPutInItsPlace)
{
    const QList<std::pair<const char*, bool>> cases{{"a file dropped", false}, {"a file and its line", true}};
    for (const auto& [what, withLine] : cases) {
        SCOPED_TRACE(what);
        for (const QString& file : Entries(At("A")))
            QFile::remove(At("A/" + file));
        Open();
        WriteImage<BrevantImage>(At("A/c.bvi"), QStringLiteral("theirs"), 4);
        if (withLine)
            WriteBytes(At("A/config.xml"), FolderConfig({Line("c", 9)}));
        const QByteArray theirs = ReadBytes(At("A/c.bvi"));

        ContentCopyOperation copy;
        copy.SetItems({Item("B", "c")});
        copy.SetTarget(Node("A"));
        FeedbackRecorder feedback;
        EXPECT_EQ(copy.Run(&feedback), 0) << feedback.Texts().join(u'\n').toStdString();
        EXPECT_EQ(ReadBytes(At("A/c.bvi")), theirs) << "the other program's file is as it left it";
        EXPECT_TRUE(QFile::exists(At("A/c (2).bvi")));
        EXPECT_TRUE(feedback.Texts().join(u'\n').contains(QStringLiteral("as c (2)")))
            << feedback.Texts().join(u'\n').toStdString();
        QStringList shown = Describe(Node("A"));
        shown.sort();
        EXPECT_EQ(shown, (QStringList{"c (2)@3", withLine ? "c@9" : "c@0"}));
        ExpectAFreshReadShowsTheSame();
    }
}

// An add of "a" and "b" that replaces both items of those names. This user owns "a.bvi" but
// may not read it (mode 0200); "b.bvi" is another user's in a sticky folder, so it cannot be
// set aside, and the add is refused after "a.bvi" was: the file it replaced comes back byte
// for byte, though it could not be read, and nothing the add made stays.
TEST_F(OtherPrograms, ARefusedAddLeavesAFileItCouldNotReadAsItWas)
{
    Open();
    const QMap<QString, QByteArray> disk = Disk();
    auto a = MakeImage<BrevantImage>(QStringLiteral("a"));
    auto b = MakeImage<BrevantImage>(QStringLiteral("b"));
    {
        ScopedNobody nobody(Path());
        if (!nobody.Active())
            GTEST_SKIP() << "needs root, to act as another user";
        seteuid(0);
        const passwd* user = getpwnam("nobody");
        for (const char* file : {"F/a.bvi", "F/config.xml"})
            ::chown(QFile::encodeName(At(file)).constData(), user->pw_uid, user->pw_gid);
        ::chmod(QFile::encodeName(At("F/a.bvi")).constData(), 0200);
        ::chmod(QFile::encodeName(At("F")).constData(), 01777);
        ASSERT_EQ(seteuid(user->pw_uid), 0);
        FeedbackRecorder feedback;
        EXPECT_FALSE(Node("F")->AddChild({a.get(), b.get()}, &feedback));
        EXPECT_TRUE(feedback.Texts(FeedbackError).join(u'\n').contains(At("F/b.bvi")))
            << feedback.Texts().join(u'\n').toStdString();
    }
    ::chmod(QFile::encodeName(At("F")).constData(), 0755);
    ::chmod(QFile::encodeName(At("F/a.bvi")).constData(), 0644);
    EXPECT_EQ(Disk(), disk);
    EXPECT_EQ(Describe(Node("F")), (QStringList{"a@7", "b@8"}));
    ExpectAFreshReadShowsTheSame();
}

// What the folder cannot list — a hidden file, an image found damaged — keeps its line as
// config.xml has it: when another program moves or deletes that line, a change that reads
// the file again (it was changed) takes the line as it is now, and writes nothing back.
TEST_F(OtherPrograms, AFolderReadAgainTakesTheLinesOfWhatItCannotListAsTheFileHasThem)
{
    struct Case {
        const char* what;
        QString file;   // the entry the folder cannot list
        QString name;   // its line's name
        QStringList edited; // its line in the file as the other program leaves it
    };
    const QList<Case> cases{
        {"hidden, line moved", ".h.bvi", ".h", {Line(".h", 8)}},
        {"hidden, line deleted", ".h.bvi", ".h", {}},
        {"damaged, line moved", "d.bvi", "d", {Line("d", 12)}},
        {"damaged, line deleted", "d.bvi", "d", {}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        for (const QString& file : {QStringLiteral(".h.bvi"), QStringLiteral("d.bvi"), QStringLiteral("c.bvi")})
            QFile::remove(At("F/" + file));
        WriteImage<BrevantImage>(At("F/a.bvi"), QStringLiteral("a"), 2);
        if (test.file == QStringLiteral("d.bvi"))
            WriteBytes(At("F/d.bvi"), QByteArray(300, 'x'));
        else
            WriteImage<BrevantImage>(At("F/.h.bvi"), QStringLiteral("h"));
        WriteBytes(At("F/config.xml"), FolderConfig({Line("a", 7), Line("b", 8), Line(test.name, 9)}));
        Open();
        Node("F")->LoadContent(); // "d" is found damaged; its line stays
        WriteBytes(At("F/config.xml"), FolderConfig(QStringList{Line("a", 7), Line("b", 8)} + test.edited));

        ASSERT_TRUE(Node("F")->ModifyChild(Item("F", "a"), QStringLiteral("c"), 7, nullptr));
        const QByteArray config = ReadBytes(At("F/config.xml"));
        EXPECT_FALSE(config.contains(Line(test.name, 9).toUtf8())) << config.toStdString();
        for (const QString& line : test.edited)
            EXPECT_TRUE(config.contains(line.toUtf8())) << config.toStdString();
        ExpectAFreshReadShowsTheSame();
    }
}

// A folder of 600 images deleted whole; after 256 of them another program moves "i001" from
// 2 to 7, and the person cancels after 512. The 88 left keep what the other program wrote.
TEST_F(OtherPrograms, ALongDeleteKeepsTheEditsAnotherProgramMadeWhileItRan)
{
    const QString folder = Folder(QStringLiteral("lib/Show/G"));
    WriteImage<BrevantImage>(folder + QStringLiteral("/i000.bvi"), QStringLiteral("i"));
    const QByteArray image = ReadBytes(folder + QStringLiteral("/i000.bvi"));
    QStringList lines;
    for (int i = 0; i < 600; ++i) {
        const QString name = QStringLiteral("i%1").arg(i, 3, 10, QLatin1Char('0'));
        WriteBytes(folder + QLatin1Char('/') + name + QStringLiteral(".bvi"), image);
        if (i < 255)
            lines.append(Line(name, i + 1));
    }
    WriteBytes(folder + QStringLiteral("/config.xml"), FolderConfig(lines));
    Open();

    FeedbackRecorder feedback;
    int removed = 0;
    QObject::connect(Node("G"), &ContentFolder::ContentRemoved, [&] {
        if (++removed == 256) {
            QByteArray config = ReadBytes(folder + QStringLiteral("/config.xml"));
            config.replace(Line("i001", 2).toUtf8(), Line("i001", 7).toUtf8());
            WriteBytes(folder + QStringLiteral("/config.xml"), config);
        } else if (removed == 512) {
            feedback.Cancel();
        }
    });
    ContentDeleteOperation operation;
    operation.SetItems({Node("G")});
    operation.Run(&feedback);
    DeleteLaterNodes();

    EXPECT_TRUE(feedback.Texts().join(u'\n').contains(QStringLiteral("512 of the 601 images and folders of G were deleted")))
        << feedback.Texts().join(u'\n').toStdString();
    EXPECT_TRUE(ReadBytes(folder + QStringLiteral("/config.xml")).contains(Line("i001", 7).toUtf8()));
    ASSERT_NE(Item("G", "i001"), nullptr);
    EXPECT_EQ(Item("G", "i001")->GetAddress(), 7);
    ExpectAFreshReadShowsTheSame();
}

// Another program swaps the names of two folders after the library listed them; the person
// deletes "A" as shown. Nothing of either is deleted: the delete is refused with the reason
// and the package is listed again, showing each folder as it now is.
TEST_F(OtherPrograms, ADeleteNeverRemovesAnotherFolderThatTookTheListedOnesName)
{
    Open();
    QDir show(Path(QStringLiteral("lib/Show")));
    ASSERT_TRUE(show.rename(QStringLiteral("A"), QStringLiteral("swap")));
    ASSERT_TRUE(show.rename(QStringLiteral("B"), QStringLiteral("A")));
    ASSERT_TRUE(show.rename(QStringLiteral("swap"), QStringLiteral("B")));
    const QMap<QString, QByteArray> disk = Disk();

    ContentDeleteOperation operation;
    operation.SetItems({Node("A")});
    FeedbackRecorder feedback;
    EXPECT_EQ(operation.Run(&feedback), 1);
    DeleteLaterNodes();
    EXPECT_TRUE(feedback.Texts(FeedbackError).join(u'\n').contains(QStringLiteral("another program put another in its place")))
        << feedback.Texts().join(u'\n').toStdString();
    EXPECT_EQ(Disk(), disk);
    EXPECT_EQ(Describe(Node("A")), QStringList{"c@3"}) << "the folder now named A, as it is";
    ExpectAFreshReadShowsTheSame();
}

// Files and folders other programs keep in a package (".git", ".thumbnails", a Mac's
// "._c.bvi") are no content of it: the package is read whole, exported and cloned without
// them, a change leaves them alone, and they go with a folder deleted whole, as the log says.
TEST_F(OtherPrograms, WhatOtherProgramsKeepHiddenInAPackageNeitherBlocksNorFollowsIt)
{
    Folder(QStringLiteral("lib/Show/.git/objects"));
    WriteBytes(At(".git/objects/1"), "blob");
    Folder(QStringLiteral("lib/Show/B/.thumbnails"));
    WriteBytes(At("B/.thumbnails/c.png"), "png");
    WriteBytes(At("B/._c.bvi"), "AppleDouble");
    Open();
    EXPECT_TRUE(Show()->ChildrenRead());
    EXPECT_TRUE(Node("B")->ChildrenRead());
    EXPECT_EQ(Describe(Node("B")), QStringList{"c@3"});

    const QString archive = Path(QStringLiteral("show.qelpkg"));
    const ArchiveResult exported = PackageTransfer::ExportPackage(Show(), archive, RunHere);
    ASSERT_TRUE(exported.Ok()) << exported.Message().toStdString();
    for (const archive_test::ListedMember& member : archive_test::ReadTar(archive))
        EXPECT_FALSE(member.path.contains(QLatin1String("/.")) || member.path.startsWith(u'.')) << member.path.toStdString();

    MemoryFolder fixture(nullptr, QStringLiteral("Fixture"));
    ContentSyncOperation clone;
    clone.SetSource(Show());
    clone.SetTargets({&fixture});
    FeedbackRecorder cloned;
    EXPECT_EQ(clone.Run(&cloned), 0) << cloned.Texts().join(u'\n').toStdString();

    ASSERT_TRUE(Node("B")->ModifyChild(Item("B", "c"), QStringLiteral("d"), 3, nullptr));
    EXPECT_EQ(ReadBytes(At("B/._c.bvi")), QByteArray("AppleDouble"));

    ContentDeleteOperation operation;
    operation.SetItems({Node("B")});
    FeedbackRecorder feedback;
    EXPECT_EQ(operation.Run(&feedback), 0) << feedback.Texts().join(u'\n').toStdString();
    DeleteLaterNodes();
    EXPECT_FALSE(QFileInfo::exists(At("B")));
    const QString log = feedback.Texts().join(u'\n');
    EXPECT_TRUE(log.contains(QStringLiteral(".thumbnails")) && log.contains(QStringLiteral("._c.bvi"))) << log.toStdString();
    EXPECT_TRUE(QFileInfo::exists(At(".git/objects/1")));
    ExpectAFreshReadShowsTheSame();
}

// An image whose file another program deleted is deleted as the person asks: the item goes,
// and the log names the file that was already gone — alone or with its folder.
TEST_F(OtherPrograms, AnItemWhoseFileIsGoneIsDeletedAndTheLogSaysSo)
{
    Open();
    QFile::remove(At("F/a.bvi"));
    FeedbackRecorder one;
    EXPECT_TRUE(Node("F")->RemoveChild(Item("F", "a"), &one));
    EXPECT_EQ(one.Texts(FeedbackWarning), QStringList{QStringLiteral("\"%1\" was already gone").arg(At("F/a.bvi"))});
    EXPECT_EQ(Describe(Node("F")), QStringList{"b@8"});
    ExpectAFreshReadShowsTheSame();

    QFile::remove(At("F/b.bvi"));
    ContentDeleteOperation whole;
    whole.SetItems({Node("F")});
    FeedbackRecorder feedback;
    EXPECT_EQ(whole.Run(&feedback), 0) << feedback.Texts().join(u'\n').toStdString();
    DeleteLaterNodes();
    EXPECT_TRUE(feedback.Texts(FeedbackWarning).contains(QStringLiteral("\"%1\" was already gone").arg(At("F/b.bvi"))));
    EXPECT_FALSE(QFileInfo::exists(At("F")));
}

// Another program puts an image into a folder while the folder is being deleted: the
// delete stops before the folder, naming it and what was put there, and the window shows
// what is left.
TEST_F(OtherPrograms, AFileThatAppearsDuringAFolderDeleteIsShownAndNamed)
{
    Open();
    ContentDeleteOperation operation;
    operation.SetItems({Node("F")});
    FeedbackRecorder feedback;
    feedback.OnText(QStringLiteral("Deleting F"), [&] { WriteImage<BrevantImage>(At("F/n.bvi"), QStringLiteral("n")); });
    EXPECT_EQ(operation.Run(&feedback), 1);
    DeleteLaterNodes();
    const QString errors = feedback.Texts(FeedbackError).join(u'\n');
    EXPECT_TRUE(errors.contains(QStringLiteral("\"%1\" holds n").arg(At("F")))) << errors.toStdString();
    ASSERT_NE(Node("F"), nullptr);
    EXPECT_EQ(Describe(Node("F")), QStringList{"n@0"});
    ExpectAFreshReadShowsTheSame();
}

// The system would not let an image's file be read (a permission): its key is not made up,
// and once the file can be read again the next lookup reads the real one.
TEST_F(OtherPrograms, AKeyTheSystemWouldNotLetBeReadIsReadAtTheNextLookup)
{
    auto stored = MakeImage<BrevantImage>(QStringLiteral("a"));
    ASSERT_TRUE(stored->Save(At("F/a.bvi")));
    const quint32 key = stored->Key();
    Open();
    ::chmod(QFile::encodeName(At("F/a.bvi")).constData(), 0);
    std::unique_ptr<ContentFolderIndex> index;
    {
        ScopedNobody nobody(Path());
        if (!nobody.Active())
            GTEST_SKIP() << "needs root, to act as another user";
        index = std::make_unique<ContentFolderIndex>(root_.get());
        EXPECT_TRUE(Item("F", "a")->IsKeyUnread());
        EXPECT_EQ(index->Keys().size(), 2) << "b and c, not a key made up for a";
    }
    ::chmod(QFile::encodeName(At("F/a.bvi")).constData(), 0644);
    const std::unique_ptr<Content> found = index->CloneByKey(key);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->Key(), key);
    EXPECT_EQ(Item("F", "a")->Key(), key);
}

// Found by fuzzing with another program between the changes.
// A folder the library holds empty, to which another program added an image and its line:
// removing the folder is refused and changes nothing, its config.xml and image included.
TEST_F(OtherPrograms, AFolderRemovalRefusedBecauseAnotherProgramFilledItChangesNothing)
{
    Open();
    WriteImage<BrevantImage>(At("A/x.bvi"), QStringLiteral("x"));
    WriteBytes(At("A/config.xml"), FolderConfig({Line("x", 5)}));
    const QMap<QString, QByteArray> disk = Disk();
    FeedbackRecorder feedback;
    EXPECT_FALSE(Show()->RemoveChild(Node("A"), &feedback));
    EXPECT_TRUE(feedback.Texts(FeedbackError).join(u'\n').contains(At("A"))) << feedback.Texts().join(u'\n').toStdString();
    EXPECT_EQ(Disk(), disk);
    EXPECT_EQ(Describe(Node("A")), QStringList{"x@5"});
    ExpectAFreshReadShowsTheSame();
}

// Another program adds "a.Cdli" beside "a.bvi" and gives the two lines of "a"; a change in
// the folder reads it again and gives each file the line a fresh start gives it ("a.Cdli"
// comes first in the folder's order), and writes them so.
TEST_F(OtherPrograms, AFolderReadAgainGivesTheLinesOfOneNameAsAFreshStartDoes)
{
    Open();
    WriteImage<CindralImage>(At("F/a.Cdli"), QStringLiteral("a"));
    WriteBytes(At("F/config.xml"), FolderConfig({Line("a", 3), Line("a", 7), Line("b", 8)}));
    ASSERT_TRUE(Node("F")->ModifyChild(Item("F", "b"), QStringLiteral("b"), 9, nullptr));
    QStringList shown;
    for (int i = 0; i < Node("F")->ChildCount(); ++i) {
        const auto* item = static_cast<const Content*>(Node("F")->Child(i));
        shown.append(QStringLiteral("%1 %2@%3").arg(item->FileExtension()).arg(item->GetName()).arg(item->GetAddress()));
    }
    shown.sort();
    EXPECT_EQ(shown, (QStringList{"bvi a@7", "bvi b@9", "cdli a@3"}));
    ExpectAFreshReadShowsTheSame();
}

// Another program puts a folder where an image's file was: a rename or a move of that image
// is refused, and the folder stays where it is.
TEST_F(OtherPrograms, AnImageWhoseFileBecameAFolderIsNeitherRenamedNorMoved)
{
    Open();
    QFile::remove(At("F/a.bvi"));
    QDir().mkdir(At("F/a.bvi"));
    const QMap<QString, QByteArray> disk = Disk();
    FeedbackRecorder renamed;
    EXPECT_FALSE(Node("F")->ModifyChild(Item("F", "a"), QStringLiteral("z"), 7, &renamed));
    EXPECT_EQ(Disk(), disk);
    FeedbackRecorder moved;
    Content* a = Item("F", "a");
    if (a) {
        EXPECT_FALSE(Node("A")->MoveHere(a, &moved));
    }
    EXPECT_EQ(Disk(), disk);
    EXPECT_TRUE(QFileInfo(At("F/a.bvi")).isDir());
}

// An add that replaces an item of its name whose file cannot be deleted (a sticky folder
// keeps another user's file) is refused, and leaves the disk as it was: the old item is
// not back at the next start behind a success.
TEST_F(OtherPrograms, AnAddThatCannotDeleteTheFileItReplacesIsRefused)
{
    QFile::remove(At("F/a.bvi"));
    WriteImage<CindralImage>(At("F/a.cdli"), QStringLiteral("a"));
    Open();
    const QMap<QString, QByteArray> disk = Disk();
    auto a = MakeImage<BrevantImage>(QStringLiteral("a"));
    {
        ScopedNobody nobody(Path());
        if (!nobody.Active())
            GTEST_SKIP() << "needs root, to act as another user";
        seteuid(0);
        const passwd* user = getpwnam("nobody");
        ::chown(QFile::encodeName(At("F/config.xml")).constData(), user->pw_uid, user->pw_gid);
        ::chmod(QFile::encodeName(At("F")).constData(), 01777);
        ASSERT_EQ(seteuid(user->pw_uid), 0);
        FeedbackRecorder feedback;
        EXPECT_FALSE(Node("F")->AddChild({a.get()}, &feedback));
        EXPECT_TRUE(feedback.Texts(FeedbackError).join(u'\n').contains(At("F/a.cdli")))
            << feedback.Texts().join(u'\n').toStdString();
    }
    ::chmod(QFile::encodeName(At("F")).constData(), 0755);
    EXPECT_EQ(Disk(), disk);
}

// An add at an address no folder can hold is refused before anything is written.
TEST_F(OtherPrograms, AnAddAtAnAddressOutOfRangeIsRefused)
{
    Open();
    const QMap<QString, QByteArray> disk = Disk();
    auto n = MakeImage<BrevantImage>(QStringLiteral("n"));
    n->SetAddress(256);
    FeedbackRecorder feedback;
    EXPECT_FALSE(Node("F")->AddChild({n.get()}, &feedback));
    EXPECT_EQ(feedback.Texts(FeedbackError), QStringList{QStringLiteral("Address out of range")});
    EXPECT_EQ(Disk(), disk);
}

// F's config.xml is cut short after a's line (a sync tool stopped half-way): F is read as
// far as its file goes, a at 7, and changes nothing. Another program then drops a new image
// into F; the person's change of F is refused, and F, listed again, still shows a at 7, as
// a fresh start does.
TEST_F(OtherPrograms, AFolderThatCouldNotBeReadShowsWhatAFreshStartShowsOnceListedAgain)
{
    const QByteArray whole = FolderConfig({Line("a", 7), Line("b", 8)});
    WriteBytes(At(QStringLiteral("F/config.xml")), whole.left(whole.indexOf("address=\"8\"")));
    Open();
    ASSERT_EQ(Item(QStringLiteral("F"), QStringLiteral("a"))->GetAddress(), 7);
    WriteImage<BrevantImage>(At(QStringLiteral("F/d.bvi")), QStringLiteral("d"));
    const QMap<QString, QByteArray> before = Disk();
    auto image = MakeImage<BrevantImage>(QStringLiteral("e"), 0);
    FeedbackRecorder feedback;
    EXPECT_FALSE(Node(QStringLiteral("F"))->AddChild({image.get()}, &feedback));
    EXPECT_EQ(feedback.Texts(FeedbackError).size(), 1);
    EXPECT_EQ(Disk(), before);
    ASSERT_NE(Item(QStringLiteral("F"), QStringLiteral("a")), nullptr);
    EXPECT_EQ(Item(QStringLiteral("F"), QStringLiteral("a"))->GetAddress(), 7);
    ExpectAFreshReadShowsTheSame();
}

// Another program takes away the package "Q" the window shows; moving Q into Show (which
// takes folders, not packages) is refused, writes nothing, and Q is gone from the window,
// as from a fresh start.
TEST_F(OtherPrograms, ARefusedMoveOfAPackageAnotherProgramRemovedShowsItGone)
{
    Folder(QStringLiteral("lib/Q"));
    WriteBytes(Path(QStringLiteral("lib/Q/config.xml")), Config(QStringLiteral("BREVANTContentPackagePolicy"), {}));
    Open();
    ContentBase* q = ChildNamed(root_.get(), QStringLiteral("Q"));
    ASSERT_NE(q, nullptr);
    ASSERT_TRUE(QDir(Path(QStringLiteral("lib/Q"))).removeRecursively());
    const QMap<QString, QByteArray> before = Disk();
    FeedbackRecorder feedback;
    EXPECT_FALSE(Show()->MoveHere(q, &feedback));
    EXPECT_EQ(feedback.Texts(FeedbackError).size(), 1);
    EXPECT_EQ(Disk(), before);
    DeleteLaterNodes();
    EXPECT_EQ(ChildNamed(root_.get(), QStringLiteral("Q")), nullptr);
    ExpectAFreshReadShowsTheSame();
}

} // namespace
