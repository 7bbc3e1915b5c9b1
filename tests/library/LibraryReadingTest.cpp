// A library read from disk lists its images from their files' names and reads an image's
// key and frames only when something first asks for them: a folder's LoadChild, a copy, an
// export, the image cache's lookup. What turns out unreadable then is said, by its file.
#include "content/cache/ContentImageCache.h"
#include "content/operations/ContentCopyOperation.h"
#include "content/operations/ContentSteps.h"
#include "content/operations/ContentSyncOperation.h"
#include "library/common/LibraryEntries.h"
#include "library/user/ContentLibraryRoot.h"
#include "tests/library/LibraryTestSupport.h"

#include <QSignalSpy>

using namespace library_test;

namespace {

QByteArray Config(const QStringList& lines)
{
    return (QStringList{QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>")} + lines).join(u'\n').toUtf8();
}

// The record bytes of an image, as its file holds them.
QByteArray RecordOf(const Content* item)
{
    if (const auto* brevant = qobject_cast<const BrevantImage*>(item)) {
        BrevantRDMImage record;
        brevant->ToRDMImage(record);
        return record.Flatten();
    }
    CindralRDMImage record;
    qobject_cast<const CindralImage*>(item)->ToRDMImage(record);
    return record.Flatten();
}

// "lib": the first-family package "Show", folder "F" at 41 holding "a" at 7 (three frames,
// its record naming it "stored") and "b" at 8, and an empty folder "G" at 42.
class LibraryReading : public LibraryFolder
{
protected:
    LibraryReading()
    {
        Folder(QStringLiteral("lib/Show/F"));
        Folder(QStringLiteral("lib/Show/G"));
        WriteBytes(Path(QStringLiteral("lib/Show/config.xml")),
                   Config({R"(<objects policy="BREVANTContentPackagePolicy">)", R"(<folder name="F" address="41"/>)",
                           R"(<folder name="G" address="42"/>)", "</objects>"}));
        WriteBytes(Path(QStringLiteral("lib/Show/F/config.xml")),
                   Config({R"(<objects policy="BREVANTContentFolderPolicy">)", R"(<content name="a" address="7"/>)",
                           R"(<content name="b" address="8"/>)", "</objects>"}));
        a_ = MakeImage<BrevantImage>(QStringLiteral("stored"), 0, 3);
        EXPECT_TRUE(a_->Save(Path(QStringLiteral("lib/Show/F/a.bvi"))));
        b_ = MakeImage<BrevantImage>(QStringLiteral("b"), 0, 2);
        EXPECT_TRUE(b_->Save(Path(QStringLiteral("lib/Show/F/b.bvi"))));
    }

    // The library as a start reads it.
    void Open()
    {
        root_.reset();
        DeleteLaterNodes();
        root_ = std::make_unique<ContentLibraryRoot>(Path(QStringLiteral("lib")));
    }
    ContentFolder* Node(const QString& folder)
    {
        return static_cast<ContentFolder*>(ChildNamed(static_cast<ContentFolder*>(ChildNamed(root_.get(), "Show")), folder));
    }
    Content* Item(const QString& folder, const QString& name)
    {
        return static_cast<Content*>(ChildNamed(Node(folder), name));
    }

    std::unique_ptr<BrevantImage> a_;
    std::unique_ptr<BrevantImage> b_;
    std::unique_ptr<ContentLibraryRoot> root_;
};

TEST_F(LibraryReading, ImagesAreListedUnreadAndEachIsReadWhenItsFolderIsAskedForIt)
{
    Open();
    ContentFolder* f = Node(QStringLiteral("F"));
    ASSERT_EQ(Describe(f), (QStringList{"a@7", "b@8"}));
    Content* a = Item(QStringLiteral("F"), QStringLiteral("a"));
    Content* b = Item(QStringLiteral("F"), QStringLiteral("b"));
    EXPECT_TRUE(qobject_cast<BrevantImage*>(a));
    EXPECT_TRUE(a->IsNotLoaded());
    EXPECT_TRUE(b->IsNotLoaded());
    EXPECT_TRUE(f->LoadsChildrenAtOnce());
    EXPECT_FALSE(f->HasNotLoadedContent()) << "nothing to fetch: the data is on this computer";

    // The key is read from the file's header alone.
    EXPECT_EQ(a->Key(), a_->Key());
    EXPECT_TRUE(a->IsNotLoaded());

    QSignalSpy changed(a, &Content::ContentChanged);
    FeedbackRecorder feedback;
    ASSERT_TRUE(f->LoadChild(a, &feedback));
    EXPECT_EQ(feedback.Results(), QList<FeedbackResult>{FeedbackSuccess});
    EXPECT_FALSE(a->IsNotLoaded());
    EXPECT_EQ(changed.size(), 1);
    // The item keeps the name and address the library gives it; the file gives the rest.
    EXPECT_EQ(a->GetName(), QStringLiteral("a"));
    EXPECT_EQ(a->GetAddress(), 7);
    a_->SetName(QStringLiteral("a"));
    EXPECT_EQ(RecordOf(a), RecordOf(a_.get()));
    EXPECT_TRUE(b->IsNotLoaded()) << "only what was asked for is read";
    ASSERT_TRUE(f->LoadChild(a, nullptr)) << "a second ask finds it read";

    f->LoadContent();
    EXPECT_FALSE(b->IsNotLoaded());
    EXPECT_EQ(RecordOf(b), RecordOf(b_.get()));
    EXPECT_TRUE(f->ChildrenRead());
}

// A file found unreadable when its frames are first read: the load fails naming the file,
// the item goes, its folder is partly read from then on (no source of a copy or an
// export), and the file and its config.xml line stay. A file holding the other family's
// image is listed again as one, and the load that finds it out succeeds with it.
TEST_F(LibraryReading, AFileFoundUnreadableWhenReadFailsItsLoadByNameAndLeavesItsFolderPartlyRead)
{
    const QString path = Path(QStringLiteral("lib/Show/F/a.bvi"));
    WriteBytes(path, ReadBytes(path).left(400));
    Open();
    ContentFolder* f = Node(QStringLiteral("F"));
    Content* a = Item(QStringLiteral("F"), QStringLiteral("a"));
    ASSERT_NE(a, nullptr) << "listed until it is read";
    QSignalSpy removed(f, &ContentFolder::ContentRemoved);

    FeedbackRecorder feedback;
    EXPECT_FALSE(f->LoadChild(a, &feedback));
    EXPECT_EQ(feedback.Texts(FeedbackError),
              QStringList{QStringLiteral("\"%1\": no image family can read it").arg(path)});
    EXPECT_TRUE(feedback.Results().isEmpty());
    EXPECT_EQ(removed.size(), 1);
    EXPECT_EQ(Describe(f), QStringList{"b@8"});
    EXPECT_FALSE(f->ChildrenRead());
    EXPECT_EQ(LibraryEntryNotes::FirstUnread(Node(QStringLiteral("F"))->GetParent()),
              QStringLiteral("\"F/a.bvi\": no image family can read it"));
    EXPECT_TRUE(QFile::exists(path));
    // Its line outlives a change of the folder, and its address stays taken.
    ASSERT_TRUE(f->ModifyChild(f->Child(0), QStringLiteral("b"), 9, nullptr));
    EXPECT_TRUE(ReadBytes(Path(QStringLiteral("lib/Show/F/config.xml"))).contains(R"(<content name="a" address="7"/>)"));
    EXPECT_FALSE(f->ModifyChild(f->Child(0), QStringLiteral("b"), 7, nullptr));

    // ".bvi" holding the second family's image.
    const auto cindral = MakeImage<CindralImage>(QStringLiteral("x"), 0, 2);
    ASSERT_TRUE(cindral->Save(Path(QStringLiteral("lib/Show/G/x.bvi"))));
    Open();
    ContentFolder* g = Node(QStringLiteral("G"));
    Content* listed = Item(QStringLiteral("G"), QStringLiteral("x"));
    ASSERT_TRUE(qobject_cast<BrevantImage*>(listed)) << "the extension stands for the family until it is read";
    FeedbackRecorder other;
    EXPECT_TRUE(g->LoadChild(listed, &other));
    EXPECT_TRUE(other.Texts(FeedbackError).isEmpty());
    EXPECT_EQ(other.Results(), QList<FeedbackResult>{FeedbackSuccess});
    auto* now = qobject_cast<CindralImage*>(Item(QStringLiteral("G"), QStringLiteral("x")));
    ASSERT_NE(now, nullptr);
    EXPECT_FALSE(now->IsNotLoaded());
    EXPECT_EQ(RecordOf(now), RecordOf(cindral.get()));
    EXPECT_TRUE(g->ChildrenRead());
}

// Whoever needs the frames of images nothing has read gets them: a copy into another
// folder, and the image cache answering a fixture's key from the library.
TEST_F(LibraryReading, ACopyAndTheImageCacheCarryTheFramesOfImagesNeverRead)
{
    Open();
    ContentFolder* f = Node(QStringLiteral("F"));
    ContentFolder* g = Node(QStringLiteral("G"));
    ContentCopyOperation copy;
    copy.SetItems(ChildrenOf(f));
    copy.SetTarget(g);
    FeedbackRecorder feedback;
    ASSERT_EQ(copy.Run(&feedback), 0) << feedback.Texts().join(u'\n').toStdString();
    EXPECT_FALSE(feedback.Texts().join(u'\n').contains(QStringLiteral("Loading"))) << "a file is no download";
    EXPECT_EQ(ReadBytes(Path(QStringLiteral("lib/Show/G/b.bvi"))), ReadBytes(Path(QStringLiteral("lib/Show/F/b.bvi"))));
    a_->SetName(QStringLiteral("a"));
    EXPECT_EQ(ReadBytes(Path(QStringLiteral("lib/Show/G/a.bvi"))), RecordOf(a_.get()));

    Open();
    ContentImageCache cache(Folder(QStringLiteral("cache")), [this] { return ImageCacheRoots{root_.get(), nullptr, nullptr}; });
    const std::unique_ptr<Content> found = cache.Find(b_->Key());
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(RecordOf(found.get()), RecordOf(b_.get()));
}

// A clone from a package whose image turns out unreadable changes nothing on its target:
// the image's key unread would leave the target's copy of it unmatched, and so deleted.
TEST_F(LibraryReading, ACloneFromAPackageWithAnImageFoundUnreadableChangesNothing)
{
    const QString path = Path(QStringLiteral("lib/Show/F/a.bvi"));
    QByteArray bytes = ReadBytes(path);
    bytes[0] = char(9); // no header version this program reads
    WriteBytes(path, bytes);
    Open();
    MemoryFolder target(nullptr, QStringLiteral("Fixture"));
    MemoryFolder* f = target.AddFolder(QStringLiteral("F"), 41);
    MemoryContent* copyOfA = f->AddContent(QStringLiteral("a"), 7);
    copyOfA->SetKey(a_->Key());
    target.Log().Clear();

    ContentSyncOperation clone;
    clone.SetSource(static_cast<ContentFolder*>(ChildNamed(root_.get(), QStringLiteral("Show"))));
    clone.SetTargets({&target});
    FeedbackRecorder feedback;
    EXPECT_EQ(clone.Run(&feedback), 1);
    EXPECT_EQ(feedback.Texts(FeedbackError), QStringList{QStringLiteral("Can't clone Show: F could not be read")});
    MemoryLink::Instance().Drain();
    EXPECT_TRUE(target.Log().Lines().isEmpty()) << target.Log().Lines().join(u'\n').toStdString();
    EXPECT_EQ(DescribeTree(&target), (QStringList{"F@41", "F@41/a@7"}));
}

} // namespace
