/*
 * Takes the pictures of the device rows and the task list by driving the main window's tree and
 * task view with QTest clicks, grabbing the screen and handing each picture to the SaveScene
 * callback. KeepDiscoveryTile must run right after the window is made: it cuts the discovery
 * tile's stale signal from the task view so the tile outlives its end. TakeDiscoveryEnd waits for
 * that tile to finish, shoots it and its log, then restores the signal and dismisses it.
 * TakeDeviceScenes finds its fixture row by unique id, so the fixtures must be discovered first;
 * TakeTaskScenes leaves its tiles behind.
 */
#include "tools/screenshots/DeviceScenes.h"

#include "app/devices/DeviceNodes.h"
#include "app/shell/VelmoraMainWindow.h"
#include "app/tasks/TaskInfoDialog.h"
#include "app/tasks/TaskItem.h"
#include "app/tasks/TaskView.h"
#include "app/tree/NodeTree.h"
#include "link/devices/Device.h"
#include "tools/screenshots/Shooting.h"

#include <QTest>
#include <QTextCursor>
#include <QTextEdit>
#include <QTimer>

#include <cstdio>

namespace {

// The name cell of the fixture `uid` below the "Devices" row, made visible.
QModelIndex FixtureRow(VelmoraMainWindow& window, quint64 uid)
{
    NodeTree* tree = window.Tree();
    QStandardItem* devices = tree->Model()->itemFromIndex(window.DevicesRow());
    // With no item behind the Devices row the loop never runs, and the search ends in the message
    // below with an invalid index.
    for (int row = 0; devices && row < devices->rowCount(); ++row) {
        // Cells that are not device nodes, or that carry no device, are skipped.
        const auto* cell = DeviceNode::From(devices->child(row, 0));
        if (cell && cell->GetDevice() && cell->GetDevice()->GetUniqueId() == uid) {
            // The Devices row is expanded only once a match is found, so scrollTo and the later
            // click get a row that is laid out.
            tree->expand(window.DevicesRow());
            tree->scrollTo(cell->index());
            // Let the expansion's animation end before the row is clicked.
            QTest::qWait(500);
            return cell->index();
        }
    }
    // Callers test the returned index with isValid before clicking it.
    std::fprintf(stderr, "no row for the fixture %llx\n", static_cast<unsigned long long>(uid));
    return {};
}

// The click goes to the centre of the row's rect in viewport coordinates, and success is judged by
// the current index following it, because a click that misses leaves the selection elsewhere.
bool Click(NodeTree* tree, const QModelIndex& index)
{
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualRect(index).center());
    return tree->currentIndex() == index;
}

// The demo rig's first fixture of the first LED family, "Stage left".
constexpr quint64 kStageLeft = 0x7FF0'0000'0101ull;

} // namespace

TaskItem* KeepDiscoveryTile(VelmoraMainWindow& window)
{
    auto* tasks = dynamic_cast<TaskView*>(window.TaskList());
    // The window must have queued the discovery as its first task; any other first tile means no
    // discovery to keep.
    if (!tasks || tasks->Tasks().isEmpty() || tasks->Tasks().first()->Title() != QStringLiteral("Fixture Discovery")) {
        std::fprintf(stderr, "the window queued no discovery\n");
        return nullptr;
    }
    TaskItem* tile = tasks->Tasks().first();
    // A null slot cuts every connection from the tile's stale signal to the task view, whichever
    // slot it went to.
    QObject::disconnect(tile, &TaskItem::stale, tasks, nullptr);
    return tile;
}

bool TakeDiscoveryEnd(VelmoraMainWindow& window, TaskItem* tile, const SaveScene& save)
{
    auto* tasks = dynamic_cast<TaskView*>(window.TaskList());
    // A null tile fails here without waiting; otherwise WaitFor gives the discovery at most the
    // tool's one-step limit to reach Finished.
    if (!tasks || !tile || !WaitFor([tile] { return tile->GetState() == TaskItem::Finished; })) {
        std::fprintf(stderr, "the discovery did not end\n");
        return false;
    }
    // Once this save fails, the log is still shown, but the && below skips its save and the
    // function answers false.
    bool saved = save(QStringLiteral("discovery-end.png"), Grab(window));
    {
        TaskInfoDialog log(&window, tile);
        log.show();
        if (!QTest::qWaitForWindowExposed(&log)) {
            std::fprintf(stderr, "the log was never shown\n");
            return false;
        }
        // Moving the cursor to the end and making it visible scrolls the log to its last lines,
        // which the picture shows.
        log.Log()->moveCursor(QTextCursor::End);
        log.Log()->ensureCursorVisible();
        saved = saved && save(QStringLiteral("discovery-log.png"), Grab(log));
        log.close();
    }
    // Reconnecting stale to removeTask restores the task view's handling before dismiss, so the
    // tile leaves the list as any other would.
    QObject::connect(tile, &TaskItem::stale, tasks, &TaskView::removeTask);
    tile->dismiss();
    return saved;
}

bool TakeDeviceScenes(VelmoraMainWindow& window, const SaveScene& save)
{
    NodeTree* tree = window.Tree();
    // Clicking the Devices row first makes the window show the list of fixtures for devices.png.
    if (!Click(tree, window.DevicesRow()) || !save(QStringLiteral("devices.png"), Grab(window)))
        return false;
    const QModelIndex stageLeft = FixtureRow(window, kStageLeft);
    if (!stageLeft.isValid() || !Click(tree, stageLeft)) {
        std::fprintf(stderr, "the fixture's row could not be opened\n");
        return false;
    }
    if (!save(QStringLiteral("device.png"), Grab(window)))
        return false;

    // visualRect is in viewport coordinates, which is what GrabContextMenu expects for `at`.
    const QPixmap menu = GrabContextMenu(window, *tree, tree->visualRect(stageLeft).center());
    if (menu.isNull()) {
        std::fprintf(stderr, "the fixture's menu did not open\n");
        return false;
    }
    return save(QStringLiteral("menu.png"), menu);
}

bool TakeTaskScenes(VelmoraMainWindow& window, const SaveScene& save)
{
    auto* tasks = dynamic_cast<TaskView*>(window.TaskList());
    if (!tasks) {
        std::fprintf(stderr, "the window has no task list\n");
        return false;
    }
    // Each tile is added and cut from stale before its state is set, so a Finished state set here
    // or later leaves it in the list.
    const auto tile = [tasks](const QString& title, TaskItem::State state) {
        auto* item = new TaskItem;
        item->setTitle(title);
        tasks->AddTask(item);
        // Kept for the picture: a clean finish would go two seconds later.
        QObject::disconnect(item, &TaskItem::stale, tasks, nullptr);
        item->setState(state);
        return item;
    };
    tile(QStringLiteral("Identify Device"), TaskItem::Queued)->addText(QStringLiteral("Identifying 0x7ff000000101"));
    TaskItem* upgrade = tile(QStringLiteral("BREVANT Firmware Upgrade"), TaskItem::Running);
    // A goal of 4 with 1 done shows the tile at 25 %.
    upgrade->setProgressGoal(4);
    upgrade->setProgressCurrent(1);
    upgrade->addText(QStringLiteral("Writing the graphics board"));
    tile(QStringLiteral("Fixture Discovery"), TaskItem::Running)->addText(QStringLiteral("RDM Discovery: Searching"));
    TaskItem* warned = tile(QStringLiteral("Set Mosavra Address"), TaskItem::Running);
    warned->addText(QStringLiteral("Set Mosavra Address for 140668768878849 to 300"));
    warned->addText(QStringLiteral("Warning: the fixture answered late"), TaskItem::Warning);
    TaskItem* failed = tile(QStringLiteral("Change DMX Address"), TaskItem::Running);
    failed->addText(QStringLiteral("Setting address 42"));
    failed->addText(QStringLiteral("Error: Set Dmx address failed for 0x7ff000000102!"), TaskItem::Error);
    // The failed tile gets its lines while Running and only then becomes Finished, with its Error
    // line in the log.
    failed->setState(TaskItem::Finished);
    TaskItem* done = tile(QStringLiteral("Tarvo Firmware Upgrade"), TaskItem::Running);
    done->addText(QStringLiteral("Upgrade Completed!"));
    done->setState(TaskItem::Finished);
    // The short wait lets the new tiles lay out and paint before the grab.
    QTest::qWait(100);
    if (!save(QStringLiteral("tasks.png"), Grab(window)))
        return false;

    // The log dialog is opened on the failed tile, so task-log.png shows its error line.
    TaskInfoDialog log(&window, failed);
    log.show();
    if (!QTest::qWaitForWindowExposed(&log)) {
        std::fprintf(stderr, "the log was never shown\n");
        return false;
    }
    const bool saved = save(QStringLiteral("task-log.png"), Grab(log));
    log.close();
    return saved;
}
