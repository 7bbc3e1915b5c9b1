/*
 * Tests the tree rows for content folders. It covers the name and address cells that
 * `MakeContentFolderRow` builds, the badge colours, how the rows follow renames and children added
 * or removed on another thread, in-place renames through the edit role and their warnings, the
 * group fill-level cell, and a race between building rows and adding folders. Folders set to
 * answer `Later` finish their changes asynchronously, so the tests poll or drain `MemoryLink`
 * before checking. `Row` appends the cells to `model_`, which owns them. `model_.clear()` is
 * called before a local library or folder goes out of scope.
 */
#include "app/devices/DeviceNodes.h"
#include "app/tree/ContentNodes.h"
#include "content/policies/NamedPolicies.h"
#include "library/mosavra/MosavraContentLibraryFolder.h"
#include "library/mosavra/MosavraContentLibraryRoot.h"
#include "library/user/ContentLibraryRoot.h"
#include "link/devices/RDMDevice.h"
#include "tests/common/ModalDialogDriver.h"
#include "tests/common/ScopedFileSizeLimit.h"
#include "tests/content/MemoryFolders.h"
#include "tests/library/LibraryTestSupport.h"
#include "tests/link/PollUntil.h"

#include <QMessageBox>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

namespace {

// A user library: root ⊃ package "Show" (BREVANT) ⊃ folder "Shows" at 45.
class ContentNodesTest : public ::testing::Test
{
protected:
    // Builds a root under the root policy, a package "Show" at address 0, and a folder "Shows" at
    // 45 inside it.
    ContentNodesTest() : root_(RootContentPolicy::Instance(), "User Content")
    {
        show_ = root_.AddFolder("Show", 0, BREVANTContentPackagePolicy::Instance());
        shows_ = show_->AddFolder("Shows", 45, BREVANTContentFolderPolicy::Instance());
    }
    // Drains `MemoryLink`'s pending work while the folders still exist.
    ~ContentNodesTest() override { MemoryLink::Instance().Drain(); }

    // The row of `folder` as the tree shows it under its parent's name cell.
    QList<QStandardItem*> Row(ContentFolder* folder)
    {
        QList<QStandardItem*> cells;
        MakeContentFolderRow(cells, folder);
        // Appending to `model_` gives the cells an owner. The returned pointers stay valid until
        // `model_` is cleared.
        model_.appendRow(cells);
        return cells;
    }
    static QStringList ChildTexts(QStandardItem* cell)
    {
        QStringList texts;
        for (int row = 0; row < cell->rowCount(); ++row)
            texts << cell->child(row, 0)->text() + "|" + cell->child(row, 1)->text();
        return texts;
    }

    QStandardItemModel model_;
    MemoryFolder root_;
    MemoryFolder* show_;
    MemoryFolder* shows_;
};

} // namespace

TEST_F(ContentNodesTest, NamesCarryTheFamilyInALibraryAndAddressesShowAsBadges)
{
    const QList<QStandardItem*> show = Row(show_);
    EXPECT_EQ(show[0]->text(), "Show (BREVANT)");
    // Address 0 leaves the badge text empty. The badge colours below are still set: dark grey
    // behind white text.
    EXPECT_EQ(show[1]->text(), "") << "address 0: no badge";
    EXPECT_EQ(ChildTexts(show[0]), QStringList{"Shows |45"});
    EXPECT_EQ(show[1]->data(Qt::UserRole).value<QColor>(), QColor(96, 96, 96));
    EXPECT_EQ(show[1]->data(Qt::ForegroundRole).value<QColor>(), QColor(Qt::white));

    MemoryFolder stock(StandardStockContentPolicy::Instance(), "Stock Content");
    MemoryFolder* colours = stock.AddFolder("Colours", 1, BREVANTContentPackagePolicy::Instance());
    // The same package policy under a stock root adds no family to the name.
    EXPECT_EQ(Row(colours)[0]->text(), "Colours");

    // Renames and renumbering follow the folder.
    ASSERT_TRUE(show_->ModifyChild(shows_, "Encores", 46, nullptr));
    EXPECT_EQ(ChildTexts(show[0]), QStringList{"Encores |46"});
}

TEST_F(ContentNodesTest, FoldersAddedOnAnotherThreadAppearAndRemovalsTakeEveryRowOfTheFolder)
{
    const QList<QStandardItem*> show = Row(show_);
    // From here `CreateFolder` returns at once and the child shows up later, so the row count is
    // polled.
    show_->SetAnswer(MemoryFolder::Answer::Later);
    ASSERT_TRUE(show_->CreateFolder("Trees", 46, 0, nullptr));
    ASSERT_TRUE(PollUntil([&] { return show[0]->rowCount() == 2; }));
    EXPECT_EQ(ChildTexts(show[0]), (QStringList{"Shows |45", "Trees |46"}));

    // A second row bound to "Shows" (as two views of one folder would have).
    QList<QStandardItem*> again;
    MakeContentFolderRow(again, shows_);
    // "Show" now has three rows, two of them bound to "Shows".
    show[0]->appendRow(again);
    ASSERT_TRUE(show_->RemoveChild(shows_, nullptr));
    // One removal takes both "Shows" rows, leaving only "Trees".
    ASSERT_TRUE(PollUntil([&] { return show[0]->rowCount() == 1; }));
    EXPECT_EQ(ChildTexts(show[0]), QStringList{"Trees |46"});
}

TEST_F(ContentNodesTest, TheEditorStartsFromThePlainNameAndARefusedRenameKeepsTheText)
{
    show_->AddFolder("Taken", 46);
    const QList<QStandardItem*> show = Row(show_);
    QStandardItem* shows = show[0]->child(0, 0);
    ASSERT_EQ(shows->text(), "Shows ");
    // The display text has a trailing space, but the edit role gives the plain name to start
    // editing from.
    EXPECT_EQ(shows->data(Qt::EditRole).toString(), "Shows");

    testing_env::ModalDialogDriver dialogs;
    QString title, text;
    dialogs.Then<QMessageBox>([&](QMessageBox* box) {
        title = box->windowTitle();
        text = box->text();
        box->accept();
    });
    // "Taken" is already a sibling's name, so the rename is refused with a warning box and the
    // text stays.
    shows->setData("Taken", Qt::EditRole);
    EXPECT_TRUE(dialogs.Done());
    EXPECT_EQ(title, "Rename Failed");
    EXPECT_EQ(text, "The content could not be renamed");
    EXPECT_EQ(shows->text(), "Shows ");

    shows->setData("Sunsets", Qt::EditRole);
    EXPECT_EQ(shows->text(), "Sunsets ");
}

// The in-place rename of a folder of a library read from disk, when its package's
// config.xml cannot be written (a full disk): the warning says why, and the row, the
// library and its disk keep the old name.
TEST(ContentNodesOfALibrary, ARenameTheLibraryCannotSaveSaysWhyAndChangesNothing)
{
    QTemporaryDir dir;
    QDir().mkpath(dir.filePath("lib/Show/Shows"));
    library_test::WriteBytes(dir.filePath("lib/Show/config.xml"),
                             R"(<objects policy="BREVANTContentPackagePolicy"><folder name="Shows" address="45"/></objects>)");
    ContentLibraryRoot library(dir.filePath("lib"));
    auto* show = qobject_cast<ContentFolder*>(library_test::ChildNamed(&library, "Show"));
    ASSERT_NE(show, nullptr);
    QStandardItemModel model;
    QList<QStandardItem*> cells;
    MakeContentFolderRow(cells, show);
    model.appendRow(cells);
    QStandardItem* shows = cells[0]->child(0, 0);
    ASSERT_EQ(shows->text(), "Shows ");
    const QMap<QString, QByteArray> disk = library_test::DiskSnapshot(dir.filePath("lib"));

    QStringList shown;
    testing_env::ModalDialogDriver dialogs;
    dialogs.Then<QMessageBox>([&](QMessageBox* box) {
        shown << box->windowTitle() << box->text() << box->informativeText();
        box->accept();
    });
    {
        // A file-size limit of 0 makes any write to config.xml fail with "File too large". The
        // limit ends with the scope, before the checks.
        testing_env::ScopedFileSizeLimit full(0);
        shows->setData("Sunsets", Qt::EditRole);
    }
    EXPECT_EQ(shown, (QStringList{"Rename Failed", "The content could not be renamed",
                                  QStringLiteral("\"%1\" could not be written: File too large")
                                      .arg(dir.filePath("lib/Show/config.xml"))}));
    EXPECT_EQ(shows->text(), "Shows ");
    // The files on disk are unchanged, byte for byte.
    EXPECT_EQ(library_test::DiskSnapshot(dir.filePath("lib")), disk);
    library_test::DeleteLaterNodes();
    // Reading the library again from disk gives the same tree as the library in memory, so the old
    // name held everywhere.
    ContentLibraryRoot again(dir.filePath("lib"));
    EXPECT_EQ(library_test::DescribeTree(&again), library_test::DescribeTree(&library));
}

TEST_F(ContentNodesTest, TheFillLevelCountsTheWholeGroupAndColoursGreenToRed)
{
    MemoryFolder group(nullptr, "User Content");
    MemoryFolder* folder = group.AddFolder("Shows", 45);
    const struct {
        int items;
        QString text;
        int hue;
    } cases[] = {{128, "50%", 120}, {160, "62%", 92}, {192, "75%", 60}, {300, "117%", 0}};
    for (const auto& c : cases) {
        // Items accumulate across cases. A new node each time counts the group afresh, and the
        // folder itself is not counted.
        while (folder->ChildCount() < c.items)
            folder->AddContent(QString::number(folder->ChildCount()), 1);
        ContentCapacityNode level(&group, 256);
        EXPECT_EQ(level.text(), c.text);
        const QColor colour = QColor::fromHsv(c.hue, 255, 255);
        EXPECT_EQ(level.data(Qt::UserRole).value<QColor>(), colour.lighter(150)) << c.items;
        EXPECT_EQ(level.data(Qt::UserRole + 1).value<QColor>(), colour.darker(150)) << c.items;
    }

    // Capacity 0 still gives "0%" and green, rather than failing.
    ContentCapacityNode empty(&group, 0);
    EXPECT_EQ(empty.text(), "0%");
    EXPECT_EQ(empty.data(Qt::UserRole).value<QColor>(), QColor::fromHsv(120, 255, 255).lighter(150));
}

TEST_F(ContentNodesTest, AnItemAddedOrRemovedDeepInTheGroupRecounts)
{
    MemoryFolder group(nullptr, "User Content");
    MemoryFolder* folder = group.AddFolder("Shows", 45);
    // Capacity 4, so each item counts 25%.
    ContentCapacityNode level(&group, 4);
    EXPECT_EQ(level.text(), "0%");

    // A sub-folder made after the cell, then an item in it.
    ASSERT_TRUE(folder->CreateFolder("Encores", 2, 0, nullptr));
    auto* encores = static_cast<MemoryFolder*>(folder->Child(0));
    ASSERT_TRUE(encores->AddChild({new MemoryContent("Sky", 1)}, nullptr));
    EXPECT_EQ(level.text(), "25%");
    ASSERT_TRUE(encores->RemoveChild(encores->Child(0), nullptr));
    EXPECT_EQ(level.text(), "0%");
    // Removing the empty sub-folder leaves 0%, and an item added straight into "Shows" counts
    // again.
    ASSERT_TRUE(folder->RemoveChild(encores, nullptr));
    ASSERT_TRUE(folder->AddChild({new MemoryContent("Rain", 1)}, nullptr));
    EXPECT_EQ(level.text(), "25%");
}

TEST_F(ContentNodesTest, ACollagesNumberIsItsFixturesMosavraAddressInRed)
{
    QTemporaryDir disk;
    ASSERT_TRUE(disk.isValid());
    MosavraContentLibraryRoot library(disk.path());
    MosavraContentLibraryPackage* brevant = library.Package(0);
    // Package 0 of a Mosavra library gets a folder "Stage" at address 3, holding one image.
    ASSERT_TRUE(brevant->CreateFolder("Stage", 3, {library_test::MakeImage<BrevantImage>("Stage", 7).release()}, nullptr));
    auto* stage = qobject_cast<MosavraContentLibraryFolder*>(brevant->Child(0));
    ASSERT_NE(stage, nullptr);
    const QList<QStandardItem*> row = Row(stage);
    EXPECT_EQ(row[1]->text(), "3");
    EXPECT_EQ(row[1]->data(Qt::UserRole).value<QColor>(), QColor(255, 0, 0));
    EXPECT_EQ(row[1]->data(Qt::UserRole + 1).value<QColor>(), QColor(Qt::darkRed));
    // An ordinary folder's badge stays grey, against the red of the collage's number.
    EXPECT_EQ(Row(shows_)[1]->data(Qt::UserRole).value<QColor>(), QColor(96, 96, 96));
    // Drops the rows before the local library is destroyed.
    model_.clear();
}

namespace {

// A fixture whose content root is a folder of the test's.
class FixtureWithRoot : public RDMDevice
{
public:
    // The fixture points at `root` without owning it. The unique id is fixed.
    explicit FixtureWithRoot(ContentFolder* root) : root_(root) { SetUniqueId(0x101, 0x7FF0); }
    ContentFolder* GetContentRoot() override { return root_; }

private:
    ContentFolder* root_;
};

} // namespace

// Rows of a folder are built on the GUI thread while the fixture link's thread adds
// sub-folders to it: whatever the interleaving, every row ends with a row for every folder.
TEST_F(ContentNodesTest, RowsBuiltWhileAnotherThreadAddsFoldersMissNone)
{
    // Each attempt expects 300 + 12 x 13 = 456 folders in every row.
    constexpr int kFolders = 300;
    constexpr int kRows = 12;
    constexpr int kAddedPerRow = 13;
    // Outlives the rows, so each `DeviceNameNode` keeps a live device.
    std::vector<std::unique_ptr<FixtureWithRoot>> fixtures;
    const struct {
        const char* name;
        std::function<QStandardItem*(MemoryFolder*)> row;
    } kinds[] = {
        {"content row", [](MemoryFolder* folder) { return new ContentNameNode(folder); }},
        {"fixture row", [&fixtures](MemoryFolder* folder) {
             fixtures.push_back(std::make_unique<FixtureWithRoot>(folder));
             return new DeviceNameNode(fixtures.back().get());
         }},
    };
    for (const auto& kind : kinds) {
        for (int attempt = 0; attempt < 3; ++attempt) {
            MemoryFolder parent(nullptr, QStringLiteral("Probe"));
            for (int i = 0; i < kFolders; ++i)
                parent.AddFolder(QStringLiteral("F%1").arg(i));
            // Each of the 156 later `CreateFolder` calls finishes on the link's thread while rows
            // are being built.
            parent.SetAnswer(MemoryFolder::Answer::Later);
            QList<QStandardItem*> rows;
            for (int row = 0; row < kRows; ++row) {
                for (int i = 0; i < kAddedPerRow; ++i)
                    ASSERT_TRUE(parent.CreateFolder(QStringLiteral("N%1-%2").arg(row).arg(i), 0, 0, nullptr));
                // Each row is built after a further 13 creations were asked for, so it can catch
                // the folder in any state.
                rows.append(kind.row(&parent));
                model_.appendRow(rows.last());
            }
            // Finishes every pending creation, then delivers the posted events that carry them to
            // the rows.
            MemoryLink::Instance().Drain();
            QCoreApplication::sendPostedEvents();
            const int expected = kFolders + kRows * kAddedPerRow;
            ASSERT_EQ(parent.ChildCount(), expected);
            for (int row = 0; row < kRows; ++row)
                EXPECT_EQ(rows[row]->rowCount(), expected) << kind.name << ", attempt " << attempt << ", row " << row;
            // Clears the rows before `parent`, a loop local, is destroyed.
            model_.clear();
        }
    }
}
