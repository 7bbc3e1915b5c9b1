// A library read from disk lists its images from their files' names and reads an image's
// key and frames only when something first asks for them: a folder's LoadChild, a copy, an
// export, the image cache's lookup. What turns out unreadable then is said, by its file.
#include "content/cache/ContentImageCache.h"
#include "content/operations/ContentCopyOperation.h"
#include "content/operations/ContentSteps.h"
#include "content/operations/ContentSyncOperation.h"
#include "library/LibraryNames.h"
#include "library/PackageTransfer.h"
#include "library/archive/FileLayer.h"
#include "library/common/LibraryEntries.h"
#include "library/common/LoadedFrames.h"
#include "library/user/ContentLibraryRoot.h"
#include "tests/library/LibraryTestSupport.h"
#include "tests/library/archive/ArchiveTestSupport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSignalSpy>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace library_test;

namespace {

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


// The bytes of `image` saved as a file, read back.
template <class Image>
QByteArray SavedBytes(const Image& image, const QString& path)
{
    EXPECT_TRUE(const_cast<Image&>(image).Save(path));
    return ReadBytes(path);
}

// Runs an operation on the calling thread; whether it succeeded, its texts in `texts`.
bool Ran(ContentOperation& operation, QStringList* texts = nullptr)
{
    FeedbackRecorder feedback;
    const int result = operation.Run(&feedback);
    if (texts)
        *texts = feedback.Texts();
    return result == 0;
}

// A ".bvi" file that holds the second family's image: whatever first needs its frames
// gets them, as a second use would, and the tree lists it as the image it is from then on.
// The extension does not choose the family; the bytes do.
TEST_F(LibraryReading, TheFirstUseOfAnImageOfTheOtherFamilyActsAsTheSecond)
{
    const auto cindral = MakeImage<CindralImage>(QStringLiteral("x"), 0, 2);
    const QString file = Path(QStringLiteral("lib/Show/F/x.bvi"));
    struct Use {
        const char* what;
        // Uses x; answers the record of x that the use carried out (its bytes as they
        // arrived where the use put them).
        std::function<QByteArray(ContentLibraryRoot&, Content* x)> use;
        bool converts = false; // to the first family, as the package's
    };
    const QList<Use> uses{
        {"a copy into a folder of its family",
         [&](ContentLibraryRoot& root, Content* x) {
             if (!ChildNamed(&root, QStringLiteral("Other"))) {
                 EXPECT_TRUE(root.CreateFolder(QStringLiteral("Other"), 0, 1, nullptr));
             }
             auto* other = static_cast<ContentFolder*>(ChildNamed(&root, QStringLiteral("Other")));
             if (!ChildNamed(other, QStringLiteral("H"))) {
                 EXPECT_TRUE(other->CreateFolder(QStringLiteral("H"), 41, 0, nullptr));
             }
             auto* h = static_cast<ContentFolder*>(ChildNamed(other, QStringLiteral("H")));
             if (ContentBase* earlier = ChildNamed(h, QStringLiteral("x"))) {
                 EXPECT_TRUE(h->RemoveChild(earlier, nullptr));
             }
             ContentCopyOperation copy;
             copy.SetItems({x});
             copy.SetTarget(h);
             QStringList texts;
             EXPECT_TRUE(Ran(copy, &texts)) << texts.join(u'\n').toStdString();
             return ReadBytes(Path(QStringLiteral("lib/Other/H/x.cdli")));
         }},
        {"an export of its package",
         [&](ContentLibraryRoot& root, Content*) {
             const QString archive = Path(QStringLiteral("Show.qelpkg"));
             const ArchiveResult exported = PackageTransfer::ExportPackage(
                 static_cast<ContentFolder*>(ChildNamed(&root, QStringLiteral("Show"))), archive,
                 [](ContentOperation& operation) { return Ran(operation); });
             EXPECT_TRUE(exported.Ok()) << exported.Message().toStdString();
             // The package's family: the image arrives converted to it, its key drawn afresh.
             for (const archive_test::ListedMember& member : archive_test::ReadTar(archive)) {
                 if (member.path == QStringLiteral("F/x.bvi"))
                     return member.data.left(4) + QByteArray(4, '\0') + member.data.mid(8);
             }
             return QByteArray();
         },
         true},
        {"the image cache's lookup of its key",
         [&](ContentLibraryRoot& root, Content*) {
             ContentImageCache cache(QString(), [&root] { return ImageCacheRoots{&root, nullptr, nullptr}; });
             const std::unique_ptr<Content> found = cache.Find(cindral->Key());
             return found ? RecordOf(found.get()) : QByteArray();
         }},
        {"a copy of its data (a GIF export, a preview, a Mosavra share)",
         [&](ContentLibraryRoot&, Content* x) {
             QString problem;
             const std::unique_ptr<Content> copy = ContentFolder::DataCopyOf(x, &problem);
             EXPECT_TRUE(problem.isEmpty()) << problem.toStdString();
             return copy ? RecordOf(copy.get()) : QByteArray();
         }},
    };
    cindral->SetName(QStringLiteral("x"));
    const QByteArray expected = RecordOf(cindral.get());
    for (const Use& use : uses) {
        SCOPED_TRACE(use.what);
        ASSERT_TRUE(cindral->Save(file));
        Open();
        Content* x = Item(QStringLiteral("F"), QStringLiteral("x"));
        ASSERT_TRUE(qobject_cast<BrevantImage*>(x)) << "listed by its extension until it is read";
        const QByteArray first = use.use(*root_, x);
        QFile::remove(Path(QStringLiteral("Show.qelpkg")));
        const QByteArray second = use.use(*root_, Item(QStringLiteral("F"), QStringLiteral("x")));
        EXPECT_FALSE(first.isEmpty());
        EXPECT_EQ(first, second);
        if (!use.converts) {
            EXPECT_EQ(first, expected);
        }
        // From now on the tree, and any fresh read after a use, list it as what it is.
        EXPECT_TRUE(qobject_cast<CindralImage*>(Item(QStringLiteral("F"), QStringLiteral("x"))));
        EXPECT_TRUE(Node(QStringLiteral("F"))->ChildrenRead());
        // Whoever held the item it was listed under goes on with the image it is.
        QString problem;
        const std::unique_ptr<Content> again = ContentFolder::DataCopyOf(x, &problem);
        ASSERT_NE(again, nullptr) << problem.toStdString();
        EXPECT_EQ(RecordOf(again.get()), expected);
        QFile::remove(Path(QStringLiteral("Show.qelpkg")));
    }
    // The item a person chose before its first use, moved after it, moves the image.
    ASSERT_TRUE(cindral->Save(file));
    Open();
    Content* chosen = Item(QStringLiteral("F"), QStringLiteral("x"));
    ASSERT_NE(ContentFolder::DataCopyOf(chosen), nullptr);
    ContentMoveOperation move;
    move.SetItems({chosen});
    move.SetTarget(Node(QStringLiteral("G")));
    QStringList texts;
    EXPECT_TRUE(Ran(move, &texts)) << texts.join(u'\n').toStdString();
    EXPECT_FALSE(QFile::exists(file));
    EXPECT_TRUE(QFile::exists(Path(QStringLiteral("lib/Show/G/x.bvi"))));
    EXPECT_EQ(Describe(Node(QStringLiteral("F"))), (QStringList{"a@7", "b@8"}));
    EXPECT_TRUE(qobject_cast<CindralImage*>(ChildNamed(Node(QStringLiteral("G")), QStringLiteral("x"))));
}

// The image cache indexes a library image's key; then another program writes another image
// into its file. The cache takes frames for a key only from bytes that carry that key: the
// old key is no longer found (a fixture's image of it is downloaded rather than filled
// with the new file's frames), and the file's new key is.
TEST_F(LibraryReading, AFileReplacedAfterItsKeyWasReadIsNotTakenForTheOldKey)
{
    const auto other = MakeImage<BrevantImage>(QStringLiteral("z"), 0, 4);
    for (const bool framesRead : {false, true}) {
        SCOPED_TRACE(framesRead ? "its frames read before" : "its key alone read before");
        ASSERT_TRUE(a_->Save(Path(QStringLiteral("lib/Show/F/a.bvi"))));
        Open();
        ContentImageCache cache(QString(), [this] { return ImageCacheRoots{root_.get(), nullptr, nullptr}; });
        ASSERT_NE(cache.Find(b_->Key()), nullptr) << "the index is built";
        Content* a = Item(QStringLiteral("F"), QStringLiteral("a"));
        if (framesRead) {
            ASSERT_NE(ContentFolder::DataCopyOf(a), nullptr);
        }
        // Another program, a moment later.
        ASSERT_TRUE(other->Save(Path(QStringLiteral("lib/Show/F/a.bvi"))));

        EXPECT_EQ(cache.Find(a_->Key()), nullptr);
        const std::unique_ptr<Content> found = cache.Find(other->Key());
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(found->Key(), other->Key());
        EXPECT_EQ(qobject_cast<BrevantImage*>(found.get())->FrameCount(), 4);
        // A copy of the item carries what its file holds now, under that file's key.
        const std::unique_ptr<Content> copy = ContentFolder::DataCopyOf(Item(QStringLiteral("F"), QStringLiteral("a")));
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(copy->Key(), other->Key());
        EXPECT_EQ(qobject_cast<BrevantImage*>(copy.get())->FrameCount(), 4);
    }
}

// Beside a readable image, an image of the same name found unreadable keeps its own line of
// config.xml through every change of the folder: matched by its file, not by its name. A
// fresh read then gives each file its own address, and the damaged one's stays taken.
TEST_F(LibraryReading, AChangeKeepsTheLineOfAnUnreadableImageThatSharesItsName)
{
    struct Twins {
        QString damaged; // @7
        QString good;    // @8
    };
    struct Change {
        const char* what;
        std::function<bool(ContentFolder* f)> run;
    };
    const QList<Twins> twins{{"a.BVI", "a.bvi"}, {"Sky.bvi", "Sky.cdli"}};
    const QList<Change> changes{
        {"a rename", [](ContentFolder* f) { return f->ModifyChild(ChildNamed(f, QStringLiteral("b")), QStringLiteral("c"), 8 + 3, nullptr); }},
        {"an address", [](ContentFolder* f) { return f->ModifyChild(ChildNamed(f, QStringLiteral("b")), QStringLiteral("b"), 12, nullptr); }},
        {"an addition",
         [](ContentFolder* f) {
             auto image = MakeImage<BrevantImage>(QStringLiteral("n"));
             image->SetAddress(20);
             const bool added = f->AddChild({image.get()}, nullptr);
             if (added)
                 image.release();
             return added;
         }},
        {"a removal", [](ContentFolder* f) { return f->RemoveChild(ChildNamed(f, QStringLiteral("b")), nullptr); }},
    };
    for (const Twins& pair : twins) {
        for (const Change& change : changes) {
            SCOPED_TRACE(QStringLiteral("%1 beside %2, %3").arg(pair.damaged, pair.good, QLatin1String(change.what)).toStdString());
            const QString dir = Path(QStringLiteral("lib/Show/F"));
            QDir(dir).removeRecursively();
            Folder(QStringLiteral("lib/Show/F"));
            const QString name = QFileInfo(pair.good).completeBaseName();
            WriteBytes(dir + QLatin1Char('/') + pair.damaged, QByteArray(300, 'x'));
            if (pair.good.endsWith(QLatin1String(".cdli"))) {
                WriteImage<CindralImage>(dir + QLatin1Char('/') + pair.good, name);
            } else {
                WriteImage<BrevantImage>(dir + QLatin1Char('/') + pair.good, name);
            }
            WriteImage<BrevantImage>(dir + QStringLiteral("/b.bvi"), QStringLiteral("b"));
            WriteBytes(dir + QStringLiteral("/config.xml"),
                       Config({R"(<objects policy="BREVANTContentFolderPolicy">)",
                               QStringLiteral(R"(<content name="%1" address="7"/>)").arg(name),
                               QStringLiteral(R"(<content name="%1" address="8"/>)").arg(name),
                               R"(<content name="b" address="5"/>)", "</objects>"}));
            Open();
            ContentFolder* f = Node(QStringLiteral("F"));
            EXPECT_EQ(f->LoadContent().size(), 1) << "the damaged one is found out";
            ASSERT_TRUE(change.run(f));

            // The damaged file's line comes first: a fresh read gives the n-th line of a
            // name to the n-th file of that name.
            const QByteArray config = ReadBytes(dir + QStringLiteral("/config.xml"));
            const qsizetype damagedLine = config.indexOf(QStringLiteral(R"(<content name="%1" address="7"/>)").arg(name).toUtf8());
            const qsizetype goodLine = config.indexOf(QStringLiteral(R"(<content name="%1" address="8"/>)").arg(name).toUtf8());
            EXPECT_GE(damagedLine, 0) << config.toStdString();
            EXPECT_GT(goodLine, damagedLine) << config.toStdString();
            Open();
            f = Node(QStringLiteral("F"));
            f->LoadContent();
            const QStringList items = Describe(f);
            EXPECT_TRUE(items.contains(QStringLiteral("%1@8").arg(name))) << items.join(u',').toStdString();
            // 7 stays the damaged file's.
            auto seven = MakeImage<BrevantImage>(QStringLiteral("seven"));
            seven->SetAddress(7);
            EXPECT_TRUE(f->Conflicts(QStringLiteral("seven"), 7) || !f->AddChild({seven.get()}, nullptr));
        }
    }
}

// A name the library cannot list (hidden: it starts with '.') is one it cannot keep: a
// rename or a new folder or package of such a name is refused with the reason, and nothing
// is made that the next start would not list.
TEST_F(LibraryReading, AHiddenNameIsRefusedWithTheReason)
{
    Open();
    ContentFolder* f = Node(QStringLiteral("F"));
    auto* show = static_cast<ContentFolder*>(ChildNamed(root_.get(), QStringLiteral("Show")));
    const QMap<QString, QByteArray> before = DiskSnapshot(Path(QStringLiteral("lib")));
    struct Attempt {
        const char* what;
        std::function<bool(IFeedback*)> run;
    };
    const QList<Attempt> attempts{
        {"a rename", [&](IFeedback* fb) { return f->ModifyChild(ChildNamed(f, QStringLiteral("a")), QStringLiteral(".a"), 7, fb); }},
        {"a new folder", [&](IFeedback* fb) { return show->CreateFolder(QStringLiteral(".G"), 43, 0, fb); }},
        {"a new package", [&](IFeedback* fb) { return root_->CreateFolder(QStringLiteral(".hidden"), 0, 1, fb); }},
    };
    for (const Attempt& attempt : attempts) {
        SCOPED_TRACE(attempt.what);
        FeedbackRecorder feedback;
        EXPECT_FALSE(attempt.run(&feedback));
        ASSERT_EQ(feedback.Texts(FeedbackError).size(), 1);
        EXPECT_TRUE(feedback.Texts(FeedbackError).first().contains(QStringLiteral("a name starting with '.' is hidden")))
            << feedback.Texts(FeedbackError).first().toStdString();
    }
    EXPECT_EQ(DiskSnapshot(Path(QStringLiteral("lib"))), before);
    EXPECT_EQ(LibraryNames::Fitted(QStringLiteral(".hidden")), QStringLiteral("_hidden"));
}

// A file whose name on disk is not valid UTF-8 cannot be opened by the name it decodes to
// (which may even be another file's, here "a\uFFFD.bvi"): the folder does not list it,
// says why, and counts as not read whole (no export leaves it out without a word).
TEST_F(LibraryReading, AFileWhoseNameIsNotUtf8IsNotListedAndSaysWhy)
{
    const QByteArray image = ReadBytes(Path(QStringLiteral("lib/Show/F/b.bvi")));
    for (const char* name : {"a\xff.bvi", "a\xef\xbf\xbd.bvi"}) {
        const QByteArray raw = QFile::encodeName(Path(QStringLiteral("lib/Show/F/"))) + name;
        const int fd = ::open(raw.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, image.constData(), size_t(image.size())), image.size());
        ::close(fd);
    }
    Open();
    ContentFolder* f = Node(QStringLiteral("F"));
    QStringList listed = Describe(f);
    listed.sort();
    EXPECT_EQ(listed, (QStringList{"a@7", QStringLiteral("a\uFFFD@0"), "b@8"}));
    const std::unique_ptr<Content> named = ContentFolder::DataCopyOf(static_cast<Content*>(ChildNamed(f, QStringLiteral("a\uFFFD"))));
    ASSERT_NE(named, nullptr);
    EXPECT_EQ(named->Key(), b_->Key()) << "the file of that very name";
    EXPECT_FALSE(f->ChildrenRead());
    EXPECT_TRUE(LibraryEntryNotes::FirstUnread(f).contains(QStringLiteral("not valid UTF-8")))
        << LibraryEntryNotes::FirstUnread(f).toStdString();
}

// A file the system cannot read (a folder or a FIFO put where an image was, by another
// program) fails its use with the system's reason, is never waited on, and is not
// forgotten: once the image is back, the next use reads it.
TEST_F(LibraryReading, AFileTheSystemCannotReadSaysWhyAndIsReadAgainAtTheNextUse)
{
    const QString path = Path(QStringLiteral("lib/Show/F/a.bvi"));
    const QByteArray bytes = ReadBytes(path);
    struct Obstacle {
        const char* what;
        std::function<void()> put;
        QString why;
    };
    const QList<Obstacle> obstacles{
        {"a folder", [&] { QDir().mkdir(path); }, QString::fromLocal8Bit(std::strerror(EISDIR))},
        {"a FIFO", [&] { ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0644), 0); }, "is not a regular file"},
    };
    for (const Obstacle& obstacle : obstacles) {
        SCOPED_TRACE(obstacle.what);
        WriteBytes(path, bytes);
        Open();
        ContentFolder* f = Node(QStringLiteral("F"));
        Content* a = Item(QStringLiteral("F"), QStringLiteral("a"));
        QFile::remove(path);
        obstacle.put();

        FeedbackRecorder feedback;
        EXPECT_FALSE(f->LoadChild(a, &feedback));
        EXPECT_EQ(feedback.Texts(FeedbackError), QStringList{QStringLiteral("\"%1\": %2").arg(path, obstacle.why)});
        EXPECT_EQ(Describe(f), (QStringList{"a@7", "b@8"})) << "still listed: the system's failure may pass";
        EXPECT_TRUE(f->ChildrenRead());

        QFileInfo(path).isDir() ? QDir().rmdir(path) : QFile::remove(path);
        WriteBytes(path, bytes);
        EXPECT_TRUE(f->LoadChild(a, nullptr));
        EXPECT_FALSE(a->IsNotLoaded());
    }
}

// Another program (or a person with an editor) changes a folder's config.xml while the
// program runs: it adds an image with its line and moves another. The next change in that
// folder reads the file again first, and writes over nothing it has not read.
TEST_F(LibraryReading, AChangeFollowsAConfigXmlAnotherProgramChanged)
{
    Open();
    ContentFolder* f = Node(QStringLiteral("F"));
    ASSERT_EQ(Describe(f), (QStringList{"a@7", "b@8"}));
    WriteImage<BrevantImage>(Path(QStringLiteral("lib/Show/F/n.bvi")), QStringLiteral("n"));
    WriteBytes(Path(QStringLiteral("lib/Show/F/config.xml")),
               Config({R"(<objects policy="BREVANTContentFolderPolicy">)", R"(<content name="a" address="9"/>)",
                       R"(<content name="b" address="8"/>)", R"(<content name="n" address="12"/>)", "</objects>"}));

    ASSERT_TRUE(f->ModifyChild(ChildNamed(f, QStringLiteral("b")), QStringLiteral("c"), 8, nullptr));
    QStringList shown = Describe(f);
    shown.sort();
    EXPECT_EQ(shown, (QStringList{"a@9", "c@8", "n@12"}));
    Open();
    QStringList reread = Describe(Node(QStringLiteral("F")));
    reread.sort();
    EXPECT_EQ(reread, shown);
}

// A clone from a library package reads the package's images first; it does so with the
// clone's progress and hears its cancel, and an image the window deletes meanwhile is
// skipped, never touched.
TEST_F(LibraryReading, ACloneReadsItsSourceWithProgressAndStopsAtACancel)
{
    Open();
    auto* show = static_cast<ContentFolder*>(ChildNamed(root_.get(), QStringLiteral("Show")));
    MemoryFolder target(nullptr, QStringLiteral("Fixture"));

    ContentSyncOperation cancelled;
    cancelled.SetSource(show);
    cancelled.SetTargets({&target});
    FeedbackRecorder cancel;
    cancel.CancelOnText(QStringLiteral("Reading the images of Show"));
    EXPECT_EQ(cancelled.Run(&cancel), 2);
    EXPECT_TRUE(Item(QStringLiteral("F"), QStringLiteral("a"))->IsNotLoaded()) << "nothing more is read";
    EXPECT_TRUE(Item(QStringLiteral("F"), QStringLiteral("b"))->IsNotLoaded());

    ContentSyncOperation clone;
    clone.SetSource(show);
    clone.SetTargets({&target});
    FeedbackRecorder feedback;
    ContentFolder* f = Node(QStringLiteral("F"));
    // The window deletes "a" just as the reading starts.
    feedback.OnText(QStringLiteral("Reading the images of Show"), [&] {
        ASSERT_TRUE(f->RemoveChild(ChildNamed(f, QStringLiteral("a")), nullptr));
        DeleteLaterNodes();
    });
    EXPECT_EQ(clone.Run(&feedback), 0) << feedback.Texts().join(u'\n').toStdString();
    // The reading's progress, in the first tenth of the bar: halfway after the image that
    // went, whole after the other.
    EXPECT_TRUE(feedback.Currents().contains(5) && feedback.Currents().contains(10));
    EXPECT_EQ(DescribeTree(&target), (QStringList{"F@41", "F@41/b@8", "G@42"}));
}

// The frames the library keeps stay under a bound: beyond it those used longest ago are let
// go, and read again from their files when next asked for. A copy made before keeps what it
// shares.
TEST_F(LibraryReading, LoadedFramesStayUnderABoundAndAreReadAgainWhenNeeded)
{
    const QString dir = Folder(QStringLiteral("lib/Show/G"));
    for (int i = 0; i < 12; ++i)
        WriteImage<BrevantImage>(dir + QStringLiteral("/i%1.bvi").arg(i), QStringLiteral("i%1").arg(i), 3);
    Open();
    ContentFolder* g = Node(QStringLiteral("G"));
    auto* first = qobject_cast<BrevantImage*>(g->Child(0));
    const std::unique_ptr<Content> held = ContentFolder::DataCopyOf(first);
    ASSERT_NE(held, nullptr);
    const qint64 one = first->DataBytes();
    ASSERT_GT(one, 0);
    const qint64 bound = LoadedFrames::Instance().Bound();
    LoadedFrames::Instance().SetBound(LoadedFrames::Instance().Bytes() + 4 * one);
    EXPECT_TRUE(g->LoadContent().isEmpty());
    EXPECT_LE(LoadedFrames::Instance().Bytes(), LoadedFrames::Instance().Bound());
    EXPECT_TRUE(first->IsNotLoaded()) << "used longest ago, let go";
    EXPECT_EQ(qobject_cast<BrevantImage*>(held.get())->FrameCount(), 3) << "a copy keeps its frames";

    QString problem;
    const std::unique_ptr<Content> again = ContentFolder::DataCopyOf(first, &problem);
    ASSERT_NE(again, nullptr) << problem.toStdString();
    EXPECT_EQ(RecordOf(again.get()), RecordOf(held.get()));
    LoadedFrames::Instance().SetBound(bound);
}

// What the library cannot list — a hidden file, a file whose image turned out damaged and
// is then written over — keeps or gives up its line as the disk does, and the folder is
// read whole again once nothing it holds is left out.
TEST_F(LibraryReading, AHiddenFileKeepsItsLineAndAFileWrittenOverIsReadWholeAgain)
{
    WriteImage<BrevantImage>(Path(QStringLiteral("lib/Show/F/.h.bvi")), QStringLiteral("h"));
    WriteBytes(Path(QStringLiteral("lib/Show/F/config.xml")),
               Config({R"(<objects policy="BREVANTContentFolderPolicy">)", R"(<content name="a" address="7"/>)",
                       R"(<content name="b" address="8"/>)", R"(<content name=".h" address="9"/>)", "</objects>"}));
    Open();
    ContentFolder* f = Node(QStringLiteral("F"));
    EXPECT_EQ(Describe(f), (QStringList{"a@7", "b@8"}));
    ASSERT_TRUE(f->ModifyChild(ChildNamed(f, QStringLiteral("b")), QStringLiteral("b"), 10, nullptr));
    EXPECT_TRUE(ReadBytes(Path(QStringLiteral("lib/Show/F/config.xml"))).contains(R"(<content name=".h" address="9"/>)"));

    // "a" turns out damaged, and a new "a" is written over it.
    WriteBytes(Path(QStringLiteral("lib/Show/G/a.bvi")), QByteArray(300, 'x'));
    Open();
    ContentFolder* g = Node(QStringLiteral("G"));
    EXPECT_EQ(g->LoadContent().size(), 1);
    EXPECT_FALSE(g->ChildrenRead());
    auto fresh = MakeImage<BrevantImage>(QStringLiteral("a"));
    fresh->SetAddress(12);
    ASSERT_TRUE(g->AddChild({fresh.get()}, nullptr));
    fresh.release();
    EXPECT_TRUE(g->ChildrenRead()) << "nothing of the folder is left out now";
    Open();
    EXPECT_TRUE(Node(QStringLiteral("G"))->ChildrenRead());
    EXPECT_EQ(Describe(Node(QStringLiteral("G"))), QStringList{"a@12"});
}

// A package without its config.xml: its folders take the rules of the family it was made
// with (a package of the root's first kind: the first family) at the first start already,
// whatever a folder's own file names, as they do at every start after (the start writes
// the package's file, naming its family).
TEST_F(LibraryReading, APackageWithoutItsFileShowsAtTheFirstStartWhatTheNextShows)
{
    QFile::remove(Path(QStringLiteral("lib/Show/config.xml")));
    WriteBytes(Path(QStringLiteral("lib/Show/F/config.xml")),
               Config({R"(<objects policy="CINDRALContentFolderPolicy">)", R"(<content name="a" address="7"/>)", "</objects>"}));
    for (int start = 1; start <= 2; ++start) {
        SCOPED_TRACE(start);
        Open();
        EXPECT_EQ(QString::fromLatin1(PolicyOf(static_cast<ContentFolder*>(ChildNamed(root_.get(), "Show")))->ClassName()),
                  QStringLiteral("BREVANTContentPackagePolicy"));
        EXPECT_EQ(QString::fromLatin1(PolicyOf(Node(QStringLiteral("F")))->ClassName()),
                  QStringLiteral("BREVANTContentFolderPolicy"));
        EXPECT_EQ(Describe(Node(QStringLiteral("F"))), (QStringList{"a@7", "b@0"}));
    }
    EXPECT_TRUE(ReadBytes(Path(QStringLiteral("lib/Show/config.xml"))).contains(R"(policy="BREVANTContentPackagePolicy")"))
        << "the first start wrote the package's file";
}

// A package whose file names a policy the program does not know (or one that gives its
// folders none) has the family it was made with: its folders show that family's rules at
// once, as they do once a change has written the package's file.
TEST_F(LibraryReading, APackageWhoseFileNamesNoPolicyItKnowsShowsItsFoldersAsItsNextFileWill)
{
    for (const char* named : {"CINDRALContentPackagePolihy", "CINDRALContentFolderPolicy"}) {
        SCOPED_TRACE(named);
        WriteBytes(Path(QStringLiteral("lib/Show/config.xml")),
                   Config({QStringLiteral(R"(<objects policy="%1">)").arg(QLatin1StringView(named)),
                           R"(<folder name="F" address="41"/>)", R"(<folder name="G" address="42"/>)", "</objects>"}));
        WriteBytes(Path(QStringLiteral("lib/Show/F/config.xml")),
                   Config({R"(<objects policy="CINDRALContentFolderPolicy">)", R"(<content name="a" address="7"/>)",
                           R"(<content name="b" address="8"/>)", "</objects>"}));
        Open();
        const QString first = QString::fromLatin1(PolicyOf(Node(QStringLiteral("F")))->ClassName());
        auto* show = static_cast<ContentFolder*>(ChildNamed(root_.get(), "Show"));
        FeedbackRecorder feedback;
        ASSERT_TRUE(show->ModifyChild(Node(QStringLiteral("G")), QStringLiteral("H"), 42, &feedback))
            << feedback.Texts().join(u'\n').toStdString();
        Open();
        EXPECT_EQ(QString::fromLatin1(PolicyOf(Node(QStringLiteral("F")))->ClassName()), first);
        ASSERT_TRUE(static_cast<ContentFolder*>(ChildNamed(root_.get(), "Show"))
                        ->ModifyChild(Node(QStringLiteral("H")), QStringLiteral("G"), 42, nullptr));
    }
}

} // namespace
