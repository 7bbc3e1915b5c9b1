// The "Preview" tab over a fixture's folder on the simulated computer: the files of a
// fixture are fetched over the line only while someone looks at their tiles.
#include "app/views/ContentFolderPreview.h"
#include "app/views/ContentFolderView.h"
#include "app/views/ContentPreview.h"
#include "content/ContentMutex.h"
#include "images/BrevantImage.h"
#include "images/ui/PreviewItem.h"
#include "sim/fixtures/QelContentStore.h"
#include "sim/fixtures/QelWire.h"
#include "tests/app/FixtureFolderTest.h"

#include <gtest/gtest.h>

namespace {

class PreviewEndToEnd : public FixtureFolderTest
{
protected:
    void SetUp() override
    {
        FixtureFolderTest::SetUp();
        BootFixture();
    }

    // Folder 45 of the simulated fixture with two files of two frames each.
    void AddShows()
    {
        Sim().ModifyContent([](sim::QelContent& content) {
            sim::QelStoredFolder& folder = content.folders[45];
            folder.name = "Shows";
            const QList<std::pair<int, QByteArray>> files = {{3, "Sunset"}, {4, "Dawn"}};
            for (const auto& [number, name] : files) {
                sim::QelStoredFile& stored = folder.files[number];
                stored.record = sim::GenerateQelRecord(sim::QelFamily::Brevant, 0x1234'0000u + quint32(number), name,
                                                       2, number);
                stored.key = stored.record.mid(sim::qelrecord::kKeyAt, 4);
                stored.name = name;
            }
        });
    }
    // The fixture's folder 45 once the fixture's tree has been read.
    QelRDMContentFolder* Shows() { return Folder(45); }
    // The files whose data went over the line since MarkLine, as (folder, file) pairs.
    QSet<QByteArray> Downloads() const
    {
        QSet<QByteArray> files;
        for (const LineRequest& request : LineRequests(sim::qelpid::BulkDataDownload))
            files.insert(request.data.left(2));
        return files;
    }
};

} // namespace

TEST_F(PreviewEndToEnd, AFixturesFilesAreFetchedOnlyWhenThePreviewIsShown)
{
    AddShows();
    QelRDMContentFolder* shows = Shows();
    ASSERT_TRUE(shows);
    ASSERT_EQ(shows->ChildCount(), 2);

    ContentFolderView view;
    view.setCurrentIndex(0); // "List"
    view.resize(600, 400);
    view.show();
    MarkLine();
    view.SetFolder(shows);
    ContentPreview* scene = view.Preview()->Preview();
    ASSERT_EQ(scene->ItemCount(), 2);
    Drain();
    EXPECT_TRUE(Downloads().isEmpty()) << "a hidden preview fetches nothing";

    // Shown: the tiles wait on their placeholders while both files come over the line.
    QList<LEDImageItem*> tiles;
    for (int row = 0; row < 2; ++row) {
        tiles << qobject_cast<LEDImageItem*>(scene->Item(row));
        ASSERT_TRUE(tiles.last());
        EXPECT_EQ(tiles.last()->FrameOnShow(), -1) << "a placeholder";
    }
    view.setCurrentWidget(view.Preview());
    Drain();
    EXPECT_EQ(Downloads(), (QSet<QByteArray>{QByteArray::fromHex("2d03"), QByteArray::fromHex("2d04")}));
    for (LEDImageItem* tile : tiles) {
        ASSERT_TRUE(PollUntil([&] { return tile->FrameOnShow() >= 0; }));
        auto* image = qobject_cast<BrevantImage*>(tile->GetContent());
        ASSERT_TRUE(image);
        EXPECT_FALSE(image->IsNotLoaded());
        EXPECT_EQ(tile->FrameCount(), 2);
        QImage face(92, 92, QImage::Format_ARGB32);
        ASSERT_TRUE(image->RenderFrameDefault(tile->FrameOnShow(), 92, 92, face));
        EXPECT_EQ(tile->Picture().toImage().convertToFormat(QImage::Format_ARGB32), face)
            << "the face of the frame on show";
    }
}
