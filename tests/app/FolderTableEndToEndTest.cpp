// The folder view's table over a fixture's folder on the simulated computer: a name or a
// number typed into a row that the fixture refuses is warned of with the reason, as the
// Rename and Edit DMX menus warn, and nothing reaches the fixture.
#include "app/views/ContentFolderList.h"
#include "app/views/ContentFolderModel.h"
#include "app/views/ContentFolderView.h"
#include "tests/app/FixtureFolderTest.h"
#include "tests/common/ModalDialogDriver.h"

#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QSpinBox>
#include <QTest>

#include <gtest/gtest.h>

namespace {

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
    view.setCurrentIndex(0);  // "List"
    view.resize(600, 400);
    view.show();
    view.SetFolder(shows);
    ContentFolderList* list = view.List();
    auto* model = qobject_cast<ContentFolderModel*>(list->model());
    ASSERT_TRUE(model);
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
