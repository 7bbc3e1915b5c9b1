// The folder view over a fixture's content on the simulated computer: a name or a number
// typed into a row that the fixture refuses is warned of with the reason, as the Rename and
// Edit DMX menus warn, and nothing reaches the fixture; what a listing that broke off left
// out shows once Discover Devices has listed it again.
#include "app/views/ContentFolderList.h"
#include "app/views/ContentFolderModel.h"
#include "app/views/ContentFolderView.h"
#include "fixtures/QelFamilies.h"
#include "link/devices/DeviceManager.h"
#include "sim/fixtures/QelWire.h"
#include "tests/app/FixtureFolderTest.h"
#include "tests/common/ModalDialogDriver.h"

#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QSpinBox>
#include <QSignalSpy>
#include <QTest>

#include <algorithm>

#include <gtest/gtest.h>

namespace {

// Shows `folder` on the view's "List" tab, as a person opens it; the table's model.
ContentFolderModel* ShowList(ContentFolderView& view, ContentFolder* folder)
{
    view.setCurrentIndex(0);  // "List"
    view.resize(600, 400);
    view.show();
    view.SetFolder(folder);
    return qobject_cast<ContentFolderModel*>(view.List()->model());
}

// What the person types into which column of the row of "Sunset", and the warning.
struct TableEdit
{
    const char* id;
    ContentFolderModel::Column column;
    QString typed;
    QStringList warning;  // title, text, reason
};

void PrintTo(const TableEdit& edit, std::ostream* os)
{
    *os << edit.id;
}

class FolderTableEndToEnd : public FixtureFolderTest, public ::testing::WithParamInterface<TableEdit>
{
protected:
    void SetUp() override
    {
        FixtureFolderTest::SetUp();
        // Folder 45, "Shows": "Sunset" at 3, "Dawn" at 4.
        BootFixture(R"([ { "number": 45, "name": "Shows", "files": [ { "number": 3, "name": "Sunset" },
                                                                      { "number": 4, "name": "Dawn" } ] } ])");
    }
};

} // namespace

TEST_P(FolderTableEndToEnd, AnEditTheFixtureRefusesIsWarnedOfWithItsReasonAndSendsNothing)
{
    const TableEdit& edit = GetParam();
    QelRDMContentFolder* shows = Folder(45);
    ASSERT_TRUE(shows);
    ContentFolderView view;
    ContentFolderModel* model = ShowList(view, shows);
    ASSERT_TRUE(model);
    ContentFolderList* list = view.List();
    int row = -1;
    for (int r = 0; r < model->rowCount(); ++r)
        if (model->index(r, ContentFolderModel::NameColumn).data().toString() == "Sunset")
            row = r;
    ASSERT_GE(row, 0);
    const QModelIndex cell = model->index(row, edit.column);
    const QString shown = cell.data().toString();
    MarkLine();

    QStringList warned;
    testing_env::ModalDialogDriver dialogs;
    dialogs.Then<QMessageBox>([&](QMessageBox* box) {
        warned << box->windowTitle() << box->text() << box->informativeText();
        box->accept();
    });
    list->setCurrentIndex(cell);
    list->edit(cell);
    QWidget* editor = list->indexWidget(cell);
    if (!editor)
        editor = QApplication::focusWidget();
    ASSERT_TRUE(editor);
    if (auto* spin = qobject_cast<QSpinBox*>(editor))
        spin->setValue(edit.typed.toInt());
    else if (auto* line = qobject_cast<QLineEdit*>(editor))
        line->setText(edit.typed);
    else
        FAIL() << "an editor of another kind: " << editor->metaObject()->className();
    // The table commits and closes its editor a moment after the key.
    const QPointer<QWidget> open(editor);
    QTest::keyClick(editor, Qt::Key_Return);
    ASSERT_TRUE(PollUntil([&] { return open.isNull(); }, 60000));
    Drain();

    EXPECT_EQ(warned, edit.warning);
    EXPECT_TRUE(LineExchanges().isEmpty()) << "nothing was sent";
    EXPECT_EQ(model->index(row, edit.column).data().toString(), shown);
    const sim::QelContent store = Sim().Content();
    EXPECT_EQ(store.folders.at(45).files.at(3).name, "Sunset");
    EXPECT_EQ(store.folders.at(45).files.size(), 2u);
}

INSTANTIATE_TEST_SUITE_P(
    FolderTable, FolderTableEndToEnd,
    ::testing::Values(
        TableEdit{"ANameTheFixtureCannotHold", ContentFolderModel::NameColumn, QStringLiteral("Łuk"),
                  {"Rename Failed", "The item could not be renamed",
                   QStringLiteral("Łuk can't be a name on the fixture: it can't hold Ł")}},
        TableEdit{"ANumberAnotherFileHas", ContentFolderModel::AddressColumn, QStringLiteral("4"),
                  {"Edit DMX Failed", "The item address could not be changed",
                   "New name and/or address conflicts with an existing child"}}),
    [](const ::testing::TestParamInfo<TableEdit>& info) { return std::string(info.param.id); });

namespace {

// Where the fixture's listing breaks off, which view shows it, and the numbers that view's
// rows bear before and after the next Discover Devices.
struct ListingCut
{
    const char* id;
    sim::ResponderFault fault;
    int folder;  // 0: the user group's view
    QList<int> before;
    QList<int> after;
};

void PrintTo(const ListingCut& cut, std::ostream* os)
{
    *os << cut.id;
}

QList<int> Numbers(int first, int last)
{
    QList<int> numbers;
    for (int n = first; n <= last; ++n)
        numbers.append(n);
    return numbers;
}

class ListedAgainView : public FixtureFolderTest, public ::testing::WithParamInterface<ListingCut>
{
protected:
    void SetUp() override
    {
        FixtureFolderTest::SetUp();
        RegisterQelFamilies();
        // Folders 41-60, more than a page of the folder listing, each with file 1; folder
        // 45 with files 1-12, more than a page of its file listing.
        QStringList folders;
        for (int number = 41; number <= 60; ++number) {
            QStringList files;
            for (int file = 1; file <= (number == 45 ? 12 : 1); ++file)
                files << QStringLiteral(R"({ "number": %1, "name": "File %1" })").arg(file);
            folders << QStringLiteral(R"({ "number": %1, "name": "Folder %1", "files": [ %2 ] })")
                           .arg(number)
                           .arg(files.join(QStringLiteral(", ")));
        }
        BootFixture(QStringLiteral("[ %1 ]").arg(folders.join(QStringLiteral(", "))));
    }
    // Discover Devices, as the menu runs it.
    bool Discover()
    {
        QSignalSpy completed(DeviceManager::Instance(), &DeviceManager::DiscoveryCompleted);
        DeviceManager::Instance()->Discover();
        const bool ended = PollUntil([&] { return !completed.isEmpty(); }, 60000) && completed[0][0].toBool();
        Drain();
        return ended;
    }
    static QList<int> Rows(const ContentFolderModel& model)
    {
        QList<int> numbers;
        for (int row = 0; row < model.rowCount(); ++row)
            numbers.append(model.index(row, ContentFolderModel::AddressColumn).data().toInt());
        std::sort(numbers.begin(), numbers.end());
        return numbers;
    }
};

} // namespace

TEST_P(ListedAgainView, ShowsWhatTheNextDiscoveryListsOfAListingThatBrokeOff)
{
    const ListingCut& cut = GetParam();
    Sim().InjectFault(cut.fault);
    ASSERT_TRUE(Discover());
    auto* fixture = qobject_cast<QelRDM*>(DeviceManager::Instance()->FindDevice(kFixture));
    ASSERT_TRUE(fixture);
    QelRDMContentGroup* user = fixture->ContentRoot()->UserGroup();
    Drain();
    ContentFolder* shown = cut.folder ? static_cast<ContentFolder*>(user->FolderNumbered(cut.folder)) : user;
    ASSERT_TRUE(shown);
    ContentFolderView view;
    ContentFolderModel* model = ShowList(view, shown);
    ASSERT_TRUE(model);
    EXPECT_EQ(Rows(*model), cut.before);

    Sim().ClearFaults();
    ASSERT_TRUE(Discover());
    EXPECT_EQ(Rows(*model), cut.after) << "the view shows what the fixture holds";
}

INSTANTIATE_TEST_SUITE_P(
    FolderView, ListedAgainView,
    ::testing::Values(
        ListingCut{"TheGroupsFolders",
                   sim::ResponderFault::Silence().ForPid(sim::qelpid::FolderInfo).ForGets().After(1).Always(), 0,
                   Numbers(41, 53), Numbers(41, 60)},
        ListingCut{"AFoldersFiles",
                   sim::ResponderFault::Silence()
                       .ForPid(sim::qelpid::FileInfo)
                       .ForGets()
                       .ForData(QByteArray::fromHex("2d00"))
                       .After(1)
                       .Always(),
                   45, Numbers(1, 10), Numbers(1, 12)}),
    [](const ::testing::TestParamInfo<ListingCut>& info) { return std::string(info.param.id); });
