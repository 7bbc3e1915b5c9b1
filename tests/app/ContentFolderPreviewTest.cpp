// The folder view's "Preview" tab on real widgets over in-memory folders: the layout of the
// tiles, keeping them in step with the model, the selection shared with the list, keys,
// activation and menus.
#include "app/views/ContentFolderModel.h"
#include "app/views/ContentFolderPreview.h"
#include "app/views/ContentFolderView.h"
#include "app/views/ContentPreview.h"
#include "images/BrevantImage.h"
#include "images/ui/PreviewItem.h"
#include "library/user/ContentLibraryRoot.h"
#include "link/ui/NameDialog.h"
#include "tests/common/MenuEntries.h"
#include "tests/common/ModalDialogDriver.h"
#include "tests/content/MemoryFolders.h"
#include "tests/library/LibraryTestSupport.h"

#include <QAbstractItemModelTester>
#include <QContextMenuEvent>
#include <QAction>
#include <QApplication>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QMenu>
#include <QTimer>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using testing_env::MenuEntries;

class ContentFolderPreviewTest : public ::testing::Test
{
protected:
    ContentFolderPreviewTest() : folder_(std::make_unique<MemoryFolder>(nullptr, "Shows"))
    {
        view_.setCurrentWidget(view_.Preview());
    }
    ~ContentFolderPreviewTest() override { MemoryLink::Instance().Drain(); }

    // Shows the view with the scene's viewport `width` wide (and tall enough for every row).
    void ShowWithViewportWidth(int width, int height = 600)
    {
        // Shows the view first, so the resize below acts on the real layout.
        view_.show();
        ContentFolderPreview* preview = view_.Preview();
        // `outside` is the frame the preview puts around its viewport. The view keeps everything
        // but the preview's size and gives the preview that frame plus `width` x `height`. With a
        // 700x500 preview around a 680x480 viewport, the frame is 20x20, so a 350 wide viewport
        // needs a 370 wide preview.
        const QSize outside = preview->size() - preview->viewport()->size();
        view_.resize(view_.size() - preview->size() + outside + QSize(width, height));
        // Lets the resize and layout run before the check, which reads the scene's own viewport
        // nested inside the preview.
        QCoreApplication::processEvents();
        ASSERT_EQ(Scene()->viewport()->width(), width);
    }

    ContentPreview* Scene() const { return view_.Preview()->Preview(); }
    // Tile positions in row order, truncated to whole pixels.
    QList<QPoint> Positions() const
    {
        QList<QPoint> positions;
        for (int row = 0; row < Scene()->ItemCount(); ++row)
            positions << Scene()->Item(row)->pos().toPoint();
        return positions;
    }
    QModelIndex Row(int row) const { return view_.Model()->index(row, 0); }
    QList<int> SelectedRows() const
    {
        QList<int> rows;
        for (const QModelIndex& index : view_.Selection()->selectedRows())
            rows << index.row();
        // Sorted, since `selectedRows()` lists rows in the order they were selected rather than by
        // row.
        std::sort(rows.begin(), rows.end());
        return rows;
    }
    QList<int> SelectedTiles() const
    {
        QList<int> rows;
        // Walks the tiles by index, so the result is already ascending.
        for (int row = 0; row < Scene()->ItemCount(); ++row)
            if (Scene()->Item(row)->isSelected())
                rows << row;
        return rows;
    }
    // The centre of row `row`'s tile, in the scene's viewport.
    QPoint TileCentre(int row) const { return view_.Preview()->visualRect(Row(row)).center(); }

    // Declared before `view_`, so the folder outlives the view that shows it. `tester_` is
    // destroyed first and stops checking the model before the view goes.
    std::unique_ptr<MemoryFolder> folder_;
    ContentFolderView view_;
    // Checks the model's consistency on every change it emits, and fails the test at once on any
    // breach.
    QAbstractItemModelTester tester_{view_.Model(), QAbstractItemModelTester::FailureReportingMode::Fatal};
};

} // namespace

TEST_F(ContentFolderPreviewTest, TilesFlowInRowsThatWrapAtTheViewportsWidth)
{
    for (const char* name : {"a", "b", "c", "d", "e"})
        folder_->AddContent(name, 0);
    view_.SetFolder(folder_.get());
    ShowWithViewportWidth(350);
    ASSERT_EQ(Scene()->ItemCount(), 5);
    const int tileHeight = int(Scene()->Item(0)->childrenBoundingRect().united(Scene()->Item(0)->rect()).height());
    EXPECT_GT(tileHeight, 100) << "the square and its name line";
    // Positions show a stride of 110 across and tileHeight + 10 down, with a margin of 10. At
    // width 350 three tiles fit (10, 120, 230), and a fourth would start at 340, so it wraps to 10
    // + tileHeight + 10.
    const int second = 20 + tileHeight;
    EXPECT_EQ(Positions(), (QList<QPoint>{{10, 10}, {120, 10}, {230, 10}, {10, second}, {120, second}}));
    // The scene is 340 wide (10 + 3 x 110) and ends 10 below the second line of tiles.
    EXPECT_EQ(Scene()->sceneRect(), QRectF(0, 0, 340, second + tileHeight + 10));

    // Narrower than a tile: one a row, none pushed off the first row.
    ShowWithViewportWidth(100, 900);
    for (int row = 0; row < 5; ++row)
        EXPECT_EQ(Positions()[row], QPoint(10, 10 + row * (tileHeight + 10)));
    // One column: the margin of 10 plus a 110 stride.
    EXPECT_EQ(Scene()->sceneRect().width(), 120);

    ShowWithViewportWidth(350);
    EXPECT_EQ(Positions()[3], QPoint(10, second)) << "a resize re-flows";

    // The last child goes: its tile goes, and the scene shrinks.
    ASSERT_TRUE(folder_->RemoveChild(folder_->Child(4), nullptr));
    ASSERT_EQ(Scene()->ItemCount(), 4);
    EXPECT_EQ(Scene()->Item(3)->GetContent()->GetName(), QStringLiteral("d"));
    EXPECT_EQ(Scene()->sceneRect(), QRectF(0, 0, 340, second + tileHeight + 10));
    ASSERT_TRUE(folder_->RemoveChild(folder_->Child(3), nullptr));
    // Three tiles fit on one line, so the scene drops to one tile's height plus both margins.
    EXPECT_EQ(Scene()->sceneRect(), QRectF(0, 0, 340, 10 + tileHeight + 10));

    // A new child gets its tile at its row.
    ASSERT_TRUE(folder_->AddChild({new MemoryContent("b2", 0)}, nullptr));
    ASSERT_EQ(Scene()->ItemCount(), 4);
    EXPECT_EQ(Scene()->Item(2)->GetContent()->GetName(), QStringLiteral("b2"));
    EXPECT_EQ(Positions()[3], QPoint(10, second));
}

TEST_F(ContentFolderPreviewTest, TheKindOfEachTileFollowsItsContentAndEveryImagePlays)
{
    folder_->AddFolder("Sub", 3);
    auto* image = new BrevantImage;
    image->SetName(QStringLiteral("Waves"));
    // Two frames of 50 each, filled with different indices so the frames differ.
    for (int f = 0; f < 2; ++f) {
        BrevantImage::Frame frame;
        frame.duration = 50;
        frame.indices.fill(quint8(f + 1));
        image->AddFrame(frame);
    }
    folder_->Adopt(image);
    folder_->AddContent("Other", 2);
    view_.SetFolder(folder_.get());
    ShowWithViewportWidth(400);
    ASSERT_EQ(Scene()->ItemCount(), 3);
    // Tiles follow the model's row order, not the order the children were added: "Other" comes
    // first and the image last.
    EXPECT_TRUE(qobject_cast<UnknownItem*>(Scene()->Item(0)));
    EXPECT_TRUE(qobject_cast<FolderItem*>(Scene()->Item(1)));
    auto* tile = qobject_cast<BrevantImageItem*>(Scene()->Item(2));
    ASSERT_TRUE(tile);
    EXPECT_TRUE(tile->IsAnimated()) << "the preview animates every tile";
    EXPECT_TRUE(tile->IsStepping());
}

// A folder of a library read from disk, nothing of its images read: the preview reads
// their frames when it is shown, and each tile plays its image's frames.
TEST_F(ContentFolderPreviewTest, TheImagesOfALibraryReadFromDiskAreReadWhenThePreviewShows)
{
    // A one-image library on disk, so the image starts unread and the test can watch the preview
    // read it.
    QTemporaryDir disk;
    QDir().mkpath(disk.filePath(QStringLiteral("lib/Show/F")));
    const auto saved = library_test::MakeImage<BrevantImage>(QStringLiteral("Waves"), 0, 3);
    ASSERT_TRUE(saved->Save(disk.filePath(QStringLiteral("lib/Show/F/Waves.bvi"))));
    ContentLibraryRoot root(disk.filePath(QStringLiteral("lib")));
    auto* folder = static_cast<ContentFolder*>(
        library_test::ChildNamed(static_cast<ContentFolder*>(library_test::ChildNamed(&root, "Show")), "F"));
    ASSERT_NE(folder, nullptr);
    auto* waves = qobject_cast<BrevantImage*>(folder->Child(0));
    // Precondition: nothing of the image is read until the preview shows it.
    ASSERT_TRUE(waves && waves->IsNotLoaded());

    view_.SetFolder(folder);
    ShowWithViewportWidth(400);
    ASSERT_EQ(Scene()->ItemCount(), 1);
    auto* tile = qobject_cast<BrevantImageItem*>(Scene()->Item(0));
    ASSERT_TRUE(tile);
    EXPECT_FALSE(waves->IsNotLoaded());
    EXPECT_EQ(waves->FrameCount(), 3);
    // The read frames match what was saved, down to the last frame's indices.
    EXPECT_EQ(waves->GetFrame(2)->indices, saved->GetFrame(2)->indices);
    EXPECT_TRUE(tile->IsAnimated());
    EXPECT_TRUE(tile->IsStepping());
    // `root` is a local and is destroyed before the fixture's `view_`, so the view lets go of its
    // folder first.
    view_.SetFolder(nullptr);
}

// A damaged image the preview's read finds out leaves both tabs: the preview says so above
// its tiles, naming the file and why, and a tile's image whose frames the library lets go
// meanwhile plays on.
TEST_F(ContentFolderPreviewTest, APreviewNamesTheImagesItCouldNotReadAndWhy)
{
    QTemporaryDir disk;
    QDir().mkpath(disk.filePath(QStringLiteral("lib/Show/F")));
    const auto saved = library_test::MakeImage<BrevantImage>(QStringLiteral("Waves"), 0, 3);
    ASSERT_TRUE(saved->Save(disk.filePath(QStringLiteral("lib/Show/F/Waves.bvi"))));
    const QString damaged = disk.filePath(QStringLiteral("lib/Show/F/Broken.bvi"));
    // 300 bytes of 'x' make a file the library lists but that no image family can read.
    library_test::WriteBytes(damaged, QByteArray(300, 'x'));
    ContentLibraryRoot root(disk.filePath(QStringLiteral("lib")));
    auto* folder = static_cast<ContentFolder*>(
        library_test::ChildNamed(static_cast<ContentFolder*>(library_test::ChildNamed(&root, "Show")), "F"));
    // Both files are children until the preview tries to read them.
    ASSERT_EQ(folder->ChildCount(), 2);

    view_.SetFolder(folder);
    ShowWithViewportWidth(400);
    // Lets the preview's read report the damaged file before the counts are taken.
    QCoreApplication::processEvents();
    EXPECT_EQ(Scene()->ItemCount(), 1);
    EXPECT_EQ(view_.Model()->rowCount(), 1);
    EXPECT_TRUE(Scene()->Notice().contains(QStringLiteral("\"%1\": no image family can read it").arg(damaged)))
        << Scene()->Notice().toStdString();
    // Unshifted tiles start at y 10, so anything past 20 shows the notice takes room above them.
    EXPECT_GT(Scene()->Item(0)->pos().y(), 20) << "the tiles come below what is said";

    auto* tile = qobject_cast<BrevantImageItem*>(Scene()->Item(0));
    ASSERT_TRUE(tile);
    // Stops the timer so that only `NextFrameCycle` moves the frames.
    tile->SetAnimated(false);
    // Drops the data of the folder's first child while its tile still shows it.
    qobject_cast<Content*>(folder->Child(0))->DropData();
    for (int step = 0; step < 3; ++step) {
        const int shown = tile->FrameOnShow();
        tile->NextFrameCycle();
        // The frames wrap: with 3 frames, frame 2 is followed by frame 0.
        EXPECT_EQ(tile->FrameOnShow(), (shown + 1) % 3);
        EXPECT_FALSE(tile->Picture().isNull());
    }

    view_.SetFolder(nullptr);
    // Clearing the folder also clears the notice.
    EXPECT_TRUE(Scene()->Notice().isEmpty());
}

TEST_F(ContentFolderPreviewTest, TheSelectionIsSharedWithTheListBothWays)
{
    for (const char* name : {"a", "b", "c", "d"})
        folder_->AddContent(name, 0);
    view_.SetFolder(folder_.get());
    ShowWithViewportWidth(600);

    // The list's selection (the shared model) shows in the tiles.
    view_.Selection()->select(Row(1), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    EXPECT_EQ(SelectedTiles(), QList<int>{1});
    // Tiles selected in the scene select their rows.
    Scene()->Item(3)->setSelected(true);
    EXPECT_EQ(SelectedRows(), (QList<int>{1, 3}));
    Scene()->Item(1)->setSelected(false);
    EXPECT_EQ(SelectedRows(), QList<int>{3});

    // A click on a tile selects it alone and makes it current.
    QTest::mouseClick(Scene()->viewport(), Qt::LeftButton, Qt::NoModifier, TileCentre(0));
    EXPECT_EQ(SelectedRows(), QList<int>{0});
    EXPECT_EQ(view_.Selection()->currentIndex().row(), 0);

    // Shift+Right from the first tile takes the second too, and only it.
    QTest::keyClick(view_.Preview(), Qt::Key_Right, Qt::ShiftModifier);
    // Shift extends from the current row 0 to row 1 only. Both the rows and the tiles agree.
    EXPECT_EQ(SelectedRows(), (QList<int>{0, 1}));
    EXPECT_EQ(SelectedTiles(), (QList<int>{0, 1}));
    QTest::keyClick(view_.Preview(), Qt::Key_End);
    // End without Shift moves to the last tile and selects it alone. Left then moves one back.
    EXPECT_EQ(SelectedRows(), QList<int>{3});
    QTest::keyClick(view_.Preview(), Qt::Key_Left);
    EXPECT_EQ(SelectedRows(), QList<int>{2});

    // A rebuild (a sort) keeps the selected tiles.
    view_.Model()->sort(ContentFolderModel::NameColumn, Qt::DescendingOrder);
    EXPECT_EQ(Scene()->Item(0)->GetContent()->GetName(), QStringLiteral("d"));
    EXPECT_EQ(SelectedTiles(), QList<int>{1});
    EXPECT_EQ(SelectedRows(), QList<int>{1});

    // The geometry is the tiles' place in the viewport.
    EXPECT_EQ(view_.Preview()->indexAt(TileCentre(2)), Row(2));
    // Adjacent tiles' rectangles do not overlap, so a point maps to one tile only.
    EXPECT_FALSE(view_.Preview()->visualRect(Row(0)).intersects(view_.Preview()->visualRect(Row(1))));
}

TEST_F(ContentFolderPreviewTest, ADoubleClickOnAFolderTileShowsTheFolderInBothTabs)
{
    MemoryFolder* sub = folder_->AddFolder("Sub", 0);
    sub->AddContent("inside", 1);
    folder_->AddContent("next", 0);
    view_.SetFolder(folder_.get());
    ShowWithViewportWidth(600);
    QList<ContentFolder*> changed;
    // Records each folder the view moves to, so the test can tell whether a double-click opened
    // anything.
    QObject::connect(&view_, &ContentFolderView::folderChanged, [&](ContentFolder* folder) { changed << folder; });

    // Row 1 is the content "next" and row 0 is the folder "Sub".
    QTest::mouseDClick(Scene()->viewport(), Qt::LeftButton, Qt::NoModifier, TileCentre(1));
    EXPECT_TRUE(changed.isEmpty()) << "a content tile is no folder";
    QTest::mouseDClick(Scene()->viewport(), Qt::LeftButton, Qt::NoModifier, TileCentre(0));
    EXPECT_EQ(changed, QList<ContentFolder*>{sub});
    EXPECT_EQ(view_.Model()->Folder(), sub) << "the model both tabs show";
    EXPECT_EQ(Scene()->Folder(), sub);
    ASSERT_EQ(Scene()->ItemCount(), 1);
    EXPECT_EQ(Scene()->Item(0)->GetContent()->GetName(), QStringLiteral("inside"));
}

TEST_F(ContentFolderPreviewTest, ARightClickOnAnUnselectedTileSelectsItAloneAndShowsItsMenu)
{
    for (const char* name : {"a", "b", "c"})
        folder_->AddContent(name, 0);
    view_.SetFolder(folder_.get());
    ShowWithViewportWidth(600);
    view_.Selection()->select(Row(0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    view_.Selection()->select(Row(1), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    // Sends a mouse context-menu event at the tile's centre, with the global point mapped from the
    // viewport. The menu's entries are collected by `MenuEntries` while the event is handled.
    const auto rightClick = [&](int row) {
        return MenuEntries([&] {
            QContextMenuEvent event(QContextMenuEvent::Mouse, TileCentre(row),
                                    Scene()->viewport()->mapToGlobal(TileCentre(row)));
            QCoreApplication::sendEvent(Scene()->viewport(), &event);
        });
    };

    const QStringList both = rightClick(1);
    // Rows 0 and 1 were selected beforehand, so a right-click on row 1 keeps both.
    EXPECT_EQ(SelectedRows(), (QList<int>{0, 1})) << "a selected tile keeps the selection";
    EXPECT_FALSE(both.contains("Rename")) << "the menu of several items";
    EXPECT_TRUE(both.contains("Copy"));

    // Row 2 was unselected, so the right-click replaces the selection with it.
    const QStringList own = rightClick(2);
    EXPECT_EQ(SelectedRows(), QList<int>{2});
    EXPECT_EQ(own.value(0), QStringLiteral("Rename")) << "the tile's own menu";
    EXPECT_TRUE(own.contains("Delete"));

    // Asked by keyboard with nothing selected: the folder's menu.
    view_.Selection()->clearSelection();
    const QStringList folderMenu = MenuEntries([&] {
        // A keyboard request carries no position, and with the selection cleared the folder's own
        // menu opens.
        QContextMenuEvent event(QContextMenuEvent::Keyboard, QPoint(), QPoint());
        QCoreApplication::sendEvent(Scene()->viewport(), &event);
    });
    EXPECT_TRUE(folderMenu.contains("Autoset All DMX")) << folderMenu.join(", ").toStdString();
    EXPECT_FALSE(folderMenu.contains("Rename"));
}

TEST_F(ContentFolderPreviewTest, F2RenamesTheOneSelectedItemAndNothingForTwo)
{
    for (const char* name : {"a", "b"})
        folder_->AddContent(name, 0);
    view_.SetFolder(folder_.get());
    ShowWithViewportWidth(600);

    view_.Selection()->select(Row(0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    view_.Selection()->select(Row(1), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    {
        // Scoped, so this driver's expectation ends before the single-item rename below.
        testing_env::ModalDialogDriver none;
        bool asked = false;
        none.Then<NameDialog>([&](NameDialog* dialog) {
            asked = true;
            dialog->reject();
        });
        QTest::keyClick(view_.Preview(), Qt::Key_F2);
        EXPECT_FALSE(asked) << "two items are not renamed";
    }

    view_.Selection()->select(Row(1), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    testing_env::ModalDialogDriver names;
    names.Then<NameDialog>([](NameDialog* dialog) {
        EXPECT_EQ(dialog->GetName(), QStringLiteral("b"));
        // The dialog opens on the current name "b", and accepting "z" renames that child.
        dialog->findChild<QLineEdit*>()->setText(QStringLiteral("z"));
        dialog->accept();
    });
    QTest::keyClick(view_.Preview(), Qt::Key_F2);
    EXPECT_TRUE(names.Done());
    EXPECT_EQ(folder_->Child(1)->GetName(), QStringLiteral("z"));
}
