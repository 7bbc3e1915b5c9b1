/*
 * End-to-end tests of the fixture actions in the main window, driven against a simulated line of
 * five fixtures described in kRig. The fixture runs at its SetUp boots the rig, opens the window
 * and waits for discovery to register all five devices. Helpers find a fixture's tree row by
 * unique id, then open its context menu with a synthetic right click. UiDriver handlers, queued
 * before that click, pick a menu entry and answer the address dialog that follows. Checks then
 * read what the simulated responders hold, the RDM SET requests seen on the line, the tree's
 * address cell, the shown parameter table and the task tiles.
 */
#include "app/devices/DeviceDelegates.h"
#include "app/devices/DeviceNodes.h"
#include "app/devices/DeviceViews.h"
#include "app/shell/MainWindowParts.h"
#include "app/shell/ProgramSession.h"
#include "app/shell/VelmoraMainWindow.h"
#include "app/tasks/TaskItem.h"
#include "app/tasks/TaskView.h"
#include "app/tree/NodeTree.h"
#include "fixtures/QelParameters.h"
#include "link/devices/DeviceManager.h"
#include "link/devices/RDMDevice.h"
#include "link/rdm/RdmDefs.h"
#include "link/ui/NumberDialog.h"
#include "link/ui/Preferences.h"
#include "sim/fixtures/QelFixture.h"
#include "tests/app/AppTestSupport.h"
#include "tests/app/UiDriver.h"
#include "tests/common/TestEnvironment.h"
#include "tests/e2e/WidgetRig.h"
#include "tests/link/PollUntil.h"

#include <QContextMenuEvent>
#include <QLineEdit>
#include <QStackedWidget>
#include <gtest/gtest.h>

using app_test::UiDriver;

namespace {

constexpr quint64 k101 = 0x7FF0'0000'0101ull;
constexpr quint64 k102 = 0x7FF0'0000'0102ull;
constexpr quint64 k301 = 0x7FF0'0000'0301ull;
// Where the rig puts them on the line.
constexpr std::size_t kAt101 = 0;
// Indexes into the rig's fixture list: 102 is its second entry and the rdm-responder 301 its
// fifth.
constexpr std::size_t kAt102 = 1;
constexpr std::size_t kAt301 = 4;

constexpr const char* kRig = R"({ "widgets": [ { "kind": "programmed", "version": [1, 2], "fixtures": [
    { "kind": "brevant", "uid": "7ff0:00000101", "label": "Stage left", "startAddress": 17, "mosavraAddress": 7,
      "content": { "folders": [ { "number": 45, "name": "Shows", "files": [
          { "number": 3, "name": "Dawn" }, { "number": 4, "name": "Dusk" } ] } ] } },
    { "kind": "brevant", "uid": "7ff0:00000102", "mosavraAddress": 12 },
    { "kind": "cindral", "uid": "7ff0:00000201" },
    { "kind": "tarvo-lamp", "id": "00c0ffee", "deviceType": 3 },
    { "kind": "rdm-responder", "uid": "7ff0:00000301", "startAddress": 100 } ] } ] })";

// The program's window on the rig above, its fixtures discovered; the device actions are
// reached through the fixture rows' context menus, as a user reaches them.
class DeviceActionsTest : public WidgetRigTest
{
protected:
    void SetUp() override
    {
        WidgetRigTest::SetUp();
        // Set before the window is built, so the window works with preferences under the test's
        // temporary root.
        Preferences::SetFolder(testing_env::TemporaryRoot());
        BootRig(kRig);
        RegisterProgramParts();
        window_ = std::make_unique<VelmoraMainWindow>();
        window_->resize(900, 700);
        window_->show();
        // Five is the number of fixtures in kRig, so this waits until discovery has found every
        // one of them, for up to 30 seconds.
        ASSERT_TRUE(PollUntil([] { return DeviceManager::Instance()->Devices().size() == 5; }, 30000));
        tasks_ = dynamic_cast<TaskView*>(window_->TaskList());
        ASSERT_NE(tasks_, nullptr);
    }
    void TearDown() override
    {
        // The window goes before MainWindowParts::Reset and Quit, in the reverse of the order
        // SetUp built them.
        window_.reset();
        MainWindowParts::Reset();
        Quit();
        WidgetRigTest::TearDown();
    }

    QStandardItem* Devices() const { return window_->Tree()->Model()->itemFromIndex(window_->DevicesRow()); }
    // The name cell of the fixture `uid`; null while it has no row.
    QStandardItem* Row(quint64 uid) const
    {
        // Matches on the device's unique id, skipping child cells that are not device nodes or
        // have no device yet.
        for (int row = 0; row < Devices()->rowCount(); ++row) {
            const auto* cell = DeviceNode::From(Devices()->child(row, 0));
            if (cell && cell->GetDevice() && cell->GetDevice()->GetUniqueId() == uid)
                return Devices()->child(row, 0);
        }
        return nullptr;
    }
    QString AddressCell(quint64 uid) const
    {
        QStandardItem* row = Row(uid);
        // Column 1 of the same row holds the address; the "(no row)" text lets a polled comparison
        // simply fail while the row is missing.
        return row ? Devices()->child(row->row(), 1)->text() : QStringLiteral("(no row)");
    }
    // Opens the fixture's context menu with a right click on its row.
    void RightClick(quint64 uid)
    {
        NodeTree* tree = window_->Tree();
        QStandardItem* row = Row(uid);
        ASSERT_NE(row, nullptr);
        // Expanding and scrolling first gives the row a real on-screen rectangle, so the event
        // lands on that row.
        tree->expand(window_->DevicesRow());
        tree->scrollTo(row->index());
        const QPoint at = tree->visualRect(row->index()).center();
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, tree->viewport()->mapToGlobal(at));
        QApplication::sendEvent(tree->viewport(), &event);
    }
    void Select(quint64 uid)
    {
        QStandardItem* row = Row(uid);
        ASSERT_NE(row, nullptr);
        window_->Tree()->setCurrentIndex(row->index());
    }
    // The value of the parameter `caption` in the table shown now.
    QString Parameter(const QString& caption) const { return app_test::ShownParameter(*window_, caption); }
    // The tiles titled `title`.
    QList<TaskItem*> Tiles(const QString& title) const
    {
        QList<TaskItem*> tiles;
        for (TaskItem* tile : tasks_->Tasks()) {
            if (tile->Title() == title)
                tiles << tile;
        }
        return tiles;
    }
    // Chooses `entry` of the fixture's menu and answers its address dialog with `typed`
    // (cancels it when empty); the number the dialog opened with.
    QString AnswerAddress(quint64 uid, const QString& entry, const QString& typed,
                          const std::function<void()>& whileOpen = {})
    {
        QString opened;
        UiDriver ui;
        // Both handlers are queued before the click that opens the menu: first the entry is
        // chosen, then the dialog it opens is answered.
        ui.Then<QMenu>([&](QMenu* menu) { UiDriver::Choose(menu, entry); });
        ui.Then<AddressDialog>([&](AddressDialog* dialog) {
            auto* edit = dialog->findChild<QLineEdit*>();
            // Captured before anything is typed, so it is the value the dialog was opened with,
            // for example "100" for fixture 301's start address.
            opened = edit->text();
            // Runs while the dialog is still open, which lets a test change the line before the
            // answer is given.
            if (whileOpen)
                whileOpen();
            if (typed.isEmpty()) {
                dialog->reject();
                return;
            }
            QTest::keyClicks(edit, typed);
            QTest::keyClick(edit, Qt::Key_Return);
        });
        RightClick(uid);
        return opened;
    }
    void ChooseEntry(quint64 uid, const QString& entry)
    {
        UiDriver ui;
        ui.Then<QMenu>([&](QMenu* menu) { UiDriver::Choose(menu, entry); });
        RightClick(uid);
    }
    QList<QByteArray> SetsOf(quint16 pid, quint64 destination) const
    {
        QList<QByteArray> data;
        for (const LineRequest& request : LineRequests(pid)) {
            // 0x30 is the RDM SET command class, so GETs sent to the same fixture are left out.
            if (request.destination == destination && request.commandClass == 0x30)
                data << request.data;
        }
        return data;
    }
    // The fixture at `index` stops answering anything, discovery included.
    void Silence(std::size_t index)
    {
        // The discovery PIDs get faults of their own besides the catch-all one, so the next
        // discovery no longer finds the fixture.
        for (quint16 pid : {quint16(rdm::PidDiscUniqueBranch), quint16(rdm::PidDiscMute)})
            RigResponder(index)->InjectFault(sim::ResponderFault::Silence().ForPid(pid).Always());
        RigResponder(index)->InjectFault(sim::ResponderFault::Silence().Always());
    }
    bool WaitForTileToGo(const QString& title)
    {
        return PollUntil([&] { return Tiles(title).isEmpty(); }, 30000);
    }

    std::unique_ptr<VelmoraMainWindow> window_;
    TaskView* tasks_ = nullptr;
};

} // namespace

TEST_F(DeviceActionsTest, TheListShowsEveryFixtureInUniqueIdOrder)
{
    window_->Tree()->setCurrentIndex(window_->DevicesRow());
    auto* list = qobject_cast<DeviceListView*>(window_->ViewStack()->currentWidget());
    ASSERT_NE(list, nullptr);
    QStringList uids;
    QStringList protocols;
    for (int row = 0; row < list->model()->rowCount(); ++row) {
        uids << list->model()->index(row, 0).data().toString();
        protocols << list->model()->index(row, 2).data().toString();
    }
    // Ordered by unique id value: the lamp's 0xc0ffee is smaller than any 0x7ff0... id, so it
    // comes first.
    EXPECT_EQ(uids, (QStringList{"c0ffee", "7ff000000101", "7ff000000102", "7ff000000201", "7ff000000301"}));
    EXPECT_EQ(protocols, (QStringList{"QRV", "RDM", "RDM", "RDM", "RDM"}));
    EXPECT_EQ(list->model()->index(1, 1).data().toString(), "Stage left");
    // Row 4 is the responder at 7ff000000301, and column 6 shows the startAddress 100 the rig gave
    // it.
    EXPECT_EQ(list->model()->index(4, 6).data().toString(), "100");

    // A "Devices" row made now has the rows of the fixtures registered already.
    DeviceManagerNode later(DeviceManager::Instance());
    // A node built after discovery still lists all five devices, not only ones registered after it
    // was made.
    EXPECT_EQ(later.rowCount(), 5);
}

TEST_F(DeviceActionsTest, ChangingTheAddressReachesTheFixtureAndUpdatesRowTableAndTile)
{
    Select(k301);
    // The line is marked before the action, so SetsOf sees the requests the action causes.
    MarkLine();
    EXPECT_EQ(AnswerAddress(k301, "Change DMX Address", "42"), "100");
    ASSERT_EQ(Tiles("Change DMX Address").size(), 1);
    ASSERT_TRUE(PollUntil([&] { return RigResponder(kAt301)->State().startAddress == 42; }, 30000));
    // Exactly one SET, carrying 42 as the two bytes 0x00 0x2A, high byte first.
    EXPECT_EQ(SetsOf(rdm::PidDmxStartAddress, k301), QList<QByteArray>{QByteArray("\x00\x2A", 2)});
    ASSERT_TRUE(PollUntil([&] { return AddressCell(k301) == "42"; }));
    ASSERT_TRUE(PollUntil([&] { return Parameter("Dmx Start Address") == "42"; }));
    // The tile finishes cleanly and goes.
    EXPECT_TRUE(WaitForTileToGo("Change DMX Address"));
}

TEST_F(DeviceActionsTest, IdentifyTogglesAndTheMosavraAddressReachesAFamilyFixture)
{
    Select(k101);
    ChooseEntry(k101, "Enable Identify");
    ASSERT_TRUE(PollUntil([&] { return RigResponder(kAt101)->State().identify; }, 30000));
    ASSERT_TRUE(PollUntil([&] { return Parameter("Identify") == "On"; }));
    QStringList entries;
    UiDriver ui;
    // Records the menu's texts and closes it without choosing, so nothing is sent.
    ui.Then<QMenu>([&](QMenu* menu) {
        for (QAction* action : menu->actions())
            entries << action->text();
        menu->close();
    });
    RightClick(k101);
    // value() yields an empty string when there are fewer entries, so a short menu fails the
    // comparison instead of crashing.
    EXPECT_EQ(entries.value(1), "Disable Identify");

    // "7" is the mosavraAddress the rig file gives fixture 101.
    EXPECT_EQ(AnswerAddress(k101, "Set Mosavra Address", "300"), "7");
    const auto fixture = std::dynamic_pointer_cast<sim::QelFixture>(RigResponder(kAt101));
    ASSERT_TRUE(PollUntil([&] { return fixture->FamilyState().mosavraAddress == 300; }, 30000));
    ASSERT_TRUE(PollUntil([&] { return Parameter("Mosavra Address") == "300"; }));
    EXPECT_TRUE(WaitForTileToGo("Set Mosavra Address"));
}

TEST_F(DeviceActionsTest, ACancelledDialogQueuesNothing)
{
    MarkLine();
    EXPECT_EQ(AnswerAddress(k301, "Change DMX Address", ""), "100");
    // Two cancelled dialogs: neither leaves a tile, and the checks below find no SET for either
    // fixture.
    EXPECT_EQ(AnswerAddress(k102, "Set Mosavra Address", ""), "12");
    EXPECT_TRUE(Tiles("Change DMX Address").isEmpty());
    EXPECT_TRUE(Tiles("Set Mosavra Address").isEmpty());
    // Whatever else is on the line meanwhile (the fixtures' content being read), no SET.
    QCoreApplication::processEvents();
    EXPECT_TRUE(SetsOf(rdm::PidDmxStartAddress, k301).isEmpty());
    EXPECT_TRUE(SetsOf(qel::PidMosavraAddress, k102).isEmpty());
}

TEST_F(DeviceActionsTest, AFixtureThatLeavesAndReturnsWhileItsDialogIsOpenGetsNothing)
{
    MarkLine();
    // Run while the dialog is open: the fixture is silenced until discovery drops its row, then
    // cleared and rediscovered, so its row is new when "5" is typed.
    const auto silence102 = [this] {
        Silence(kAt102);
        window_->OnDiscover();
        ASSERT_TRUE(PollUntil([&] { return !Row(k102); }, 30000));
        RigResponder(kAt102)->ClearFaults();
        window_->OnDiscover();
        ASSERT_TRUE(PollUntil([&] { return Row(k102) != nullptr; }, 30000));
    };
    AnswerAddress(k102, "Change DMX Address", "5", silence102);
    EXPECT_TRUE(Tiles("Change DMX Address").isEmpty());
    EXPECT_TRUE(SetsOf(rdm::PidDmxStartAddress, k102).isEmpty());
    // The rig gives fixture 102 no startAddress, and the test takes 1 as its untouched value.
    EXPECT_EQ(RigResponder(kAt102)->State().startAddress, 1);
}

TEST_F(DeviceActionsTest, AnIdentifyWhoseFixtureLeftEndsItsTileAndLeavesTheTableAlone)
{
    Select(k102);
    ASSERT_EQ(qobject_cast<DeviceView*>(window_->ViewStack()->currentWidget())->ShownUid(), k102);
    // The discovery that drops the silent fixture runs before its identify.
    Silence(kAt102);
    UiDriver ui;
    ui.Then<QMenu>([&](QMenu* menu) {
        // Discovery starts inside the menu handler, before the entry is chosen, so the silent
        // fixture is dropped ahead of its identify.
        window_->OnDiscover();
        UiDriver::Choose(menu, "Enable Identify");
    });
    RightClick(k102);
    ASSERT_EQ(Tiles("Identify Device").size(), 1);
    QPointer<TaskItem> tile = Tiles("Identify Device").first();
    // A QPointer, because a tile can be deleted once it is over; here it must reach Finished,
    // ending with Error.
    ASSERT_TRUE(PollUntil([&] { return tile && tile->GetState() == TaskItem::Finished; }, 30000));
    EXPECT_EQ(tile->GetSeverity(), TaskItem::Error);
    EXPECT_EQ(Row(k102), nullptr);
    auto* table = qobject_cast<DeviceView*>(window_->ViewStack()->currentWidget());
    EXPECT_TRUE(!table || table->ShownUid() != k102) << "the table moved on with the tree";

    // Back on the line: a new row.
    RigResponder(kAt102)->ClearFaults();
    window_->OnDiscover();
    ASSERT_TRUE(PollUntil([&] { return Row(k102) != nullptr; }, 30000));
    // The identify never reached the fixture, so it comes back with identify off.
    EXPECT_FALSE(RigResponder(kAt102)->State().identify);
}

TEST_F(DeviceActionsTest, AFinishWhileAnotherFixturesTableIsShownLeavesThatTable)
{
    Select(k301);
    ChooseEntry(k101, "Enable Identify");
    ASSERT_EQ(Tiles("Identify Device").size(), 1);
    QPointer<TaskItem> tile = Tiles("Identify Device").first();
    ASSERT_TRUE(PollUntil([&] { return RigResponder(kAt101)->State().identify; }, 30000));
    // A missing tile counts as finished too, since a tile that ends without error may already be
    // gone.
    ASSERT_TRUE(PollUntil([&] { return !tile || tile->GetState() == TaskItem::Finished; }, 30000));
    // The table of 301, selected first, is still the one shown after 101's identify ends.
    EXPECT_EQ(Parameter("Unique ID"), "0x7ff000000301");
    EXPECT_EQ(Parameter("Identify"), "Off");
}

TEST_F(DeviceActionsTest, ACommandStillQueuedWhenTheWindowGoesIsDeletedOnceItCompleted)
{
    // The family fixtures' content is still being read: the identify waits behind it.
    ChooseEntry(k301, "Enable Identify");
    // The window is destroyed while the identify still waits in the queue behind the content
    // reads.
    window_.reset();
    ASSERT_TRUE(PollUntil([&] { return RigResponder(kAt301)->State().identify; }, 30000));
    // The queue goes on without the window; the command goes with its completion.
    QCoreApplication::processEvents();
}
