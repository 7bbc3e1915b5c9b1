// Packages and folders of the user library deleted as the Delete action deletes them (a
// delete operation on the worker's side), with a disk that refuses part of it and a Cancel
// part-way: what goes, goes whole, what stays, stays whole, and each config.xml names
// exactly what its directory holds.
#include "content/operations/ContentDeleteOperation.h"
#include "library/user/ContentLibraryRoot.h"
#include "tests/library/LibraryTestSupport.h"


#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

using namespace library_test;

namespace {

// Counts the times a config.xml is written in the folders it watches (written in place or
// renamed into place), from its construction to Count().
class ConfigWrites
{
public:
    explicit ConfigWrites(const QStringList& folders) : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        for (const QString& folder : folders)
            inotify_add_watch(fd_, QFile::encodeName(folder).constData(), IN_CLOSE_WRITE | IN_MOVED_TO);
    }
    ~ConfigWrites() { ::close(fd_); }

    int Count()
    {
        alignas(inotify_event) char buffer[1 << 16];
        for (ssize_t got; (got = ::read(fd_, buffer, sizeof buffer)) > 0;) {
            for (char* at = buffer; at < buffer + got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(at);
                if (event->len > 0 && std::strcmp(event->name, "config.xml") == 0)
                    ++count_;
                at += sizeof(inotify_event) + event->len;
            }
        }
        return count_;
    }

private:
    int fd_;
    int count_ = 0;
};

// A library in "lib" holding the first-family package "Show": folders "A", "B" and "C" (at
// 41, 42, 43), each of `images` images "i000"… at the addresses 1… (the first 255).
class LibraryDelete : public LibraryFolder
{
protected:
    void Make(int images)
    {
        QStringList packageLines{R"(<objects policy="BREVANTContentPackagePolicy">)"};
        for (int f = 0; f < 3; ++f) {
            const QString name(QChar(u'A' + f));
            packageLines.append(QStringLiteral(R"(<folder name="%1" address="%2"/>)").arg(name).arg(41 + f));
            const QString folder = Folder(QStringLiteral("lib/Show/") + name);
            QStringList lines{R"(<objects policy="BREVANTContentFolderPolicy">)"};
            const QByteArray image = ReadImageBytes();
            for (int i = 0; i < images; ++i) {
                const QString item = QStringLiteral("i%1").arg(i, 3, 10, QLatin1Char('0'));
                WriteBytes(folder + QLatin1Char('/') + item + QStringLiteral(".bvi"), image);
                if (i < 255)
                    lines.append(QStringLiteral(R"(<content name="%1" address="%2"/>)").arg(item).arg(i + 1));
            }
            lines.append(QStringLiteral("</objects>"));
            WriteBytes(folder + QStringLiteral("/config.xml"), lines.join(u'\n').toUtf8());
        }
        packageLines.append(QStringLiteral("</objects>"));
        WriteBytes(Path(QStringLiteral("lib/Show/config.xml")), packageLines.join(u'\n').toUtf8());
        root_ = std::make_unique<ContentLibraryRoot>(Path(QStringLiteral("lib")));
    }

    QByteArray ReadImageBytes()
    {
        if (image_.isEmpty()) {
            WriteImage<BrevantImage>(Path(QStringLiteral("image.bvi")));
            image_ = ReadBytes(Path(QStringLiteral("image.bvi")));
        }
        return image_;
    }

    // Deletes `items` as the Delete action does; its step result.
    int Delete(const QList<ContentBase*>& items, FeedbackRecorder& feedback)
    {
        ContentDeleteOperation operation;
        operation.SetItems(items);
        const int result = operation.Run(&feedback);
        DeleteLaterNodes();
        return result;
    }

    ContentFolder* Show() { return static_cast<ContentFolder*>(ChildNamed(root_.get(), QStringLiteral("Show"))); }

    // The tree the library shows, against what a fresh read of its disk gives.
    void ExpectTheTreeIsTheDisk()
    {
        ContentLibraryRoot fresh(Path(QStringLiteral("lib")));
        EXPECT_EQ(DescribeTree(root_.get()), DescribeTree(&fresh));
    }

    std::unique_ptr<ContentLibraryRoot> root_;
    QByteArray image_;
};

// A package deleted whole goes with its folders' config.xml files: none of them is written
// again for each image that goes (which made a folder of n images cost n² lines), and the
// package's own is written once for each folder.
TEST_F(LibraryDelete, APackageGoesWholeWithoutItsConfigXmlWrittenForEachImage)
{
    Make(40);
    const QString show = Path(QStringLiteral("lib/Show"));
    ConfigWrites writes({Path(QStringLiteral("lib")), show, show + QStringLiteral("/A"), show + QStringLiteral("/B"),
                         show + QStringLiteral("/C")});
    FeedbackRecorder feedback;
    EXPECT_EQ(Delete({Show()}, feedback), 0) << feedback.Texts().join(u'\n').toStdString();
    EXPECT_LE(writes.Count(), 4) << "once for each folder and once in the library's root";
    EXPECT_EQ(Entries(Path(QStringLiteral("lib"))), QStringList());
    EXPECT_EQ(root_->ChildCount(), 0);
    EXPECT_EQ(feedback.Currents().last(), 124) << "every image and folder counted";
    ExpectTheTreeIsTheDisk();
}

// A folder inside the package that the user may not change stops the delete there, saying
// which item stopped it and how much went: the folders before it are gone, it and the
// folders after it are whole, and every config.xml names what its directory holds.
TEST_F(LibraryDelete, ADeleteThatFailsPartWayKeepsEachConfigXmlMatchingItsFiles)
{
    Make(3);
    const QMap<QString, QByteArray> locked = DiskSnapshot(Path(QStringLiteral("lib/Show/B")));
    const QMap<QString, QByteArray> after = DiskSnapshot(Path(QStringLiteral("lib/Show/C")));
    FeedbackRecorder feedback;
    {
        ScopedNobody readOnly(Path(), Path(QStringLiteral("lib/Show/B")));
        if (!readOnly.Active())
            GTEST_SKIP() << "the test runs as a user to whom no folder can be made read-only";
        EXPECT_EQ(Delete({Show()}, feedback), 1);
    }
    EXPECT_TRUE(feedback.Texts(FeedbackError)
                    .contains(QStringLiteral("Can't delete i002 in B: \"%1\": %2")
                                  .arg(Path(QStringLiteral("lib/Show/B/i002.bvi")), QString::fromLocal8Bit(std::strerror(EACCES)))))
        << feedback.Texts().join(u'\n').toStdString();
    EXPECT_TRUE(feedback.Texts(FeedbackWarning)
                    .contains(QStringLiteral("4 of the 13 images and folders of Show were deleted; the rest is kept")))
        << feedback.Texts().join(u'\n').toStdString();
    EXPECT_EQ(Entries(Path(QStringLiteral("lib/Show"))), (QStringList{"B", "C", "config.xml"}));
    EXPECT_EQ(DiskSnapshot(Path(QStringLiteral("lib/Show/B"))), locked);
    EXPECT_EQ(DiskSnapshot(Path(QStringLiteral("lib/Show/C"))), after);
    EXPECT_EQ(DescribeTree(Show()), (QStringList{"B@42", "B@42/i000@1", "B@42/i001@2", "B@42/i002@3", "C@43",
                                                 "C@43/i000@1", "C@43/i001@2", "C@43/i002@3"}));
    ExpectTheTreeIsTheDisk();
}

// A Cancel part-way through a folder keeps the rest of it whole: its config.xml is written
// for the images left, with their addresses, and the log says how much was deleted.
TEST_F(LibraryDelete, ACancelPartWayKeepsTheRestWholeAndSaysHowMuchWent)
{
    Make(300);
    // Cancelled once the first images have gone.
    class CancelOnProgress : public FeedbackRecorder
    {
    public:
        void SetCurrent(int current) override
        {
            FeedbackRecorder::SetCurrent(current);
            if (current > 0)
                Cancel();
        }
    } cancelling;
    EXPECT_EQ(Delete({Show()}, cancelling), 2) << cancelling.Texts().join(u'\n').toStdString();
    EXPECT_TRUE(cancelling.Texts(FeedbackWarning)
                    .contains(QStringLiteral("256 of the 904 images and folders of Show were deleted; the rest is kept")))
        << cancelling.Texts().join(u'\n').toStdString();
    auto* a = static_cast<ContentFolder*>(ChildNamed(Show(), QStringLiteral("A")));
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->ChildCount(), 44);
    EXPECT_EQ(Entries(Path(QStringLiteral("lib/Show/A"))).size(), 45) << "44 images and config.xml";
    EXPECT_EQ(ChildNamed(a, QStringLiteral("i043"))->GetAddress(), 44);
    EXPECT_EQ(DescribeTree(static_cast<ContentFolder*>(ChildNamed(Show(), QStringLiteral("B")))).size(), 300);
    ExpectTheTreeIsTheDisk();
}

} // namespace
