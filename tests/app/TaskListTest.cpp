/*
 * Tests the task list: TaskView stacks TaskItem tiles in fixed-height rows across its width and
 * sizes itself to them, a tile derives its status word and dial from state and progress and its
 * severity from its worst message, and CommandItem tiles follow real commands on the CommManager
 * queue. The fixture records every CommandCompleted id so a test can wait for a command to end,
 * adds each command's tile before queueing it, and clicks rows by position in the viewport.
 * UiDriver answers the TaskInfoDialog that a click opens. The test body runs outside an event
 * loop, so deferred deletions are flushed by hand.
 */
#include "app/tasks/TaskInfoDialog.h"
#include "app/tasks/TaskItem.h"
#include "app/tasks/TaskView.h"
#include "app/widgets/ProgressDialItem.h"
#include "images/ui/FormattedTextItem.h"
#include "link/commands/CommManager.h"
#include "link/commands/Command.h"
#include "platform/system/Clock.h"
#include "tests/app/UiDriver.h"
#include "tests/link/PollUntil.h"

#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextLayout>
#include <QTextEdit>
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

using app_test::UiDriver;

namespace {

// A command with a name whose work is the test's.
class ScriptCommand : public Command
{
public:
    ScriptCommand(const QString& name, std::function<void(Command&)> work) : work_(std::move(work))
    {
        SetName(name);
    }
    bool Execute() override
    {
        // The work gets the command itself, so a script can write lines and call Finished. An
        // exception from the work leaves Execute uncaught, and
        // ACommandThatBreaksOffEndsItsTileInError expects that to end the tile in error.
        work_(*this);
        return true;
    }

private:
    std::function<void(Command&)> work_;
};

// The task list over the real command queue (no widget needed: the commands here never
// talk to one).
class TaskListTest : public ::testing::Test
{
protected:
    TaskListTest()
    {
        // The view is the context, so the connection goes with it. The destructor destroys the
        // CommManager singleton, so each test connects to a fresh queue.
        QObject::connect(CommManager::Instance(), &CommManager::CommandCompleted, &view_,
                         [this](QUuid id) { completed_ << id; });
    }
    ~TaskListTest() override { CommManager::DestroyInstance(); }

    void SetUp() override
    {
        // The layout checks below rely on this width: the first test asserts the viewport is 400
        // wide and derives every column from it.
        view_.resize(400, 300);
        view_.show();
    }

    // Queues `command` with its tile in the view, as the window does; the tile.
    CommandItem* Queue(Command& command)
    {
        // The tile is added before the command is queued, so it exists before the command can
        // report anything on its own thread.
        view_.AddCommandTask(CommManager::Instance(), &command);
        CommManager::Instance()->QueueCommand(&command);
        // The new tile is the last in Tasks(). qobject_cast gives null if the view added some
        // other kind of item, which callers assert against.
        return qobject_cast<CommandItem*>(view_.Tasks().last());
    }
    bool WaitCompleted(const Command& command)
    {
        return PollUntil([&] { return completed_.contains(command.GetId()); });
    }
    // Clicks the tile at `row`: press and release on it.
    void Click(int pressRow, int releaseRow)
    {
        // The press point is the middle of the row. With the 18-pixel rows asserted below, row 1
        // gives (200, 27): x is half of the 400-wide view.
        const auto centre = [](int row) { return QPoint(200, TaskView::kRowHeight * row + 9); };
        QTest::mousePress(view_.viewport(), Qt::LeftButton, {}, centre(pressRow));
        QTest::mouseRelease(view_.viewport(), Qt::LeftButton, {}, centre(releaseRow));
    }
    // deleteLater only posts a DeferredDelete event, and no loop runs here to deliver it, so it is
    // sent explicitly.
    static void DeleteLeftOvers() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

    TaskView view_;
    QList<QUuid> completed_;
};

} // namespace

TEST_F(TaskListTest, TilesFillTheViewsWidthInRowsAndTheViewGrowsWithThem)
{
    QPointer<TaskItem> first = new TaskItem;
    view_.AddTask(first);
    QCoreApplication::processEvents();
    // One row makes the view exactly one row high.
    EXPECT_EQ(view_.maximumHeight(), 18);
    ASSERT_EQ(view_.viewport()->width(), 400);
    EXPECT_EQ(first->Dial()->Rect(), QRect(0, 0, 18, 18));
    // The columns leave 4-pixel gaps. The dial spans 0 to 18, the title 22 to 128, the text 132 to
    // 345 and the status 349 to 399.
    EXPECT_EQ(first->TitleItem()->Rect(), QRect(22, 0, 106, 18));
    EXPECT_EQ(first->TextItem()->Rect(), QRect(132, 0, 213, 18));
    EXPECT_EQ(first->StatusItem()->Rect(), QRect(349, 0, 50, 18));
    // The bounding rect is one pixel short of the 400 by 18 row in each direction.
    EXPECT_EQ(first->boundingRect(), QRectF(0, 0, 399, 17));

    for (int i = 0; i < 5; ++i)
        view_.AddTask(new TaskItem);
    EXPECT_EQ(view_.maximumHeight(), 108);
    EXPECT_EQ(view_.minimumHeight(), 100);
    for (int row = 0; row < 6; ++row)
        EXPECT_EQ(view_.Tasks()[row]->pos(), QPointF(0, 18 * row)) << row;

    // The first asks to go: the others move up, and it is deleted once control is back.
    first->dismiss();
    // Dismissing removes the tile from the list at once. Five rows give 5 × 18 = 90 for both the
    // maximum and the minimum height.
    EXPECT_EQ(view_.Tasks().size(), 5);
    EXPECT_EQ(view_.maximumHeight(), 90);
    EXPECT_EQ(view_.minimumHeight(), 90);
    EXPECT_EQ(view_.Tasks()[0]->pos(), QPointF(0, 0));
    // The tile object still exists, because its deletion is only posted.
    EXPECT_FALSE(first.isNull());
    DeleteLeftOvers();
    EXPECT_TRUE(first.isNull());
}

TEST_F(TaskListTest, TheDialAndStatusWordFollowStateAndProgressAndTheWorstMessageColoursTheTile)
{
    struct Case {
        TaskItem::State state;
        int goal;
        int current;
        const char* status;
        bool spinning;
        int value;
    };
    // Running with goal 4 and current 1 shows "25%". A goal of 0 or a current of -1 makes the dial
    // spin with "Running". Finished fills the dial to 100 whatever the progress.
    const Case cases[] = {
        {TaskItem::Queued, 4, 1, "Queued", false, 0},   {TaskItem::Running, 4, 1, "25%", false, 25},
        {TaskItem::Running, 0, 0, "Running", true, 0},  {TaskItem::Running, 4, -1, "Running", true, 0},
        {TaskItem::Running, 3, 3, "100%", false, 100},  {TaskItem::Finished, 4, 1, "Finished", false, 100},
    };
    for (const Case& c : cases) {
        TaskItem tile;
        tile.setProgressGoal(c.goal);
        tile.setProgressCurrent(c.current);
        // State is set after progress, so the status checked is the one for both together.
        tile.setState(c.state);
        EXPECT_EQ(tile.Status(), c.status) << c.status;
        EXPECT_EQ(tile.Dial()->IsSpinning(), c.spinning) << c.status;
        if (!c.spinning) {
            EXPECT_EQ(tile.Dial()->Value(), c.value) << c.status;
        }
    }

    TaskItem tile;
    // Severity keeps the worst level seen: a later plain line does not lower it, while the text
    // item shows the latest line.
    tile.addText("Warming up", TaskItem::Warning);
    EXPECT_EQ(tile.GetSeverity(), TaskItem::Warning);
    tile.addText("Broken", TaskItem::Error);
    tile.addText("Carrying on");
    EXPECT_EQ(tile.GetSeverity(), TaskItem::Error);
    EXPECT_EQ(tile.Dial()->GetSeverity(), ProgressDialItem::Error);
    EXPECT_EQ(tile.TextItem()->Text(), "Carrying on");
    EXPECT_EQ(tile.Messages().size(), 3);
}

TEST_F(TaskListTest, ACleanFinishGoesTwoSecondsLaterButNotWhileItsLogIsRead)
{
    ScriptCommand command("Change DMX Address", [](Command& c) {
        c.AddString("Address in use", FeedbackWarning);
        // A warning line with a successful finish gives Warning severity, yet still counts as a
        // clean finish that goes stale.
        c.Finished(FeedbackSuccess);
    });
    QPointer<CommandItem> tile = Queue(command);
    ASSERT_TRUE(tile);
    EXPECT_EQ(tile->Title(), "Change DMX Address");
    EXPECT_EQ(tile->Status(), "Queued");
    ASSERT_TRUE(PollUntil([&] { return tile->GetState() == TaskItem::Finished; }));
    // The clock is read once the tile shows Finished, to measure the stale delay from there.
    const qint64 finishedAt = platform::Clock::NowMs();
    EXPECT_EQ(tile->GetSeverity(), TaskItem::Warning);
    EXPECT_EQ(tile->Status(), "Finished");
    ASSERT_TRUE(WaitCompleted(command));
    bool stale = false;
    QObject::connect(tile, &TaskItem::stale, [&] { stale = true; });

    // The log is opened while the tile waits; its two seconds pass, and both stay until
    // the user closes the log.
    bool keptWhileRead = false;
    UiDriver ui;
    // The step runs while the dialog's exec is inside Click, so Click returns only after OK closes
    // the log.
    ui.Then<TaskInfoDialog>([&](TaskInfoDialog* log) {
        EXPECT_EQ(log->windowTitle(), "Change DMX Address");
        EXPECT_FALSE(log->DismissButton()->isVisible()) << "no error: nothing to dismiss";
        // Waiting for stale inside the dialog checks that the tile outlives its delay while the
        // log is open.
        EXPECT_TRUE(PollUntil([&] { return stale; }));
        QCoreApplication::processEvents();
        keptWhileRead = log->isVisible() && view_.Tasks().size() == 1;
        log->OkButton()->click();
    });
    Click(0, 0);
    EXPECT_TRUE(keptWhileRead);
    EXPECT_GE(platform::Clock::NowMs() - finishedAt, TaskItem::kStaleMs);
    // The tile leaves only when its log closes.
    EXPECT_TRUE(view_.Tasks().isEmpty()) << "the tile goes with its log";
    DeleteLeftOvers();
    EXPECT_TRUE(tile.isNull());
}

TEST_F(TaskListTest, AFailureStaysUntilItsLogDismissesIt)
{
    ScriptCommand failing("Identify Device", [](Command& c) {
        c.AddString("Identifying 42", FeedbackNormal);
        c.AddString("Slow reply", FeedbackWarning);
        c.Finished(FeedbackFailure);
    });
    ScriptCommand clean("Fixture Discovery", [](Command& c) { c.Finished(FeedbackSuccess); });
    QPointer<CommandItem> failed = Queue(failing);
    QPointer<CommandItem> succeeded = Queue(clean);
    ASSERT_TRUE(WaitCompleted(clean));
    // The clean one has gone its two seconds later; the failed one stays.
    ASSERT_TRUE(PollUntil([&] { return view_.Tasks().size() == 1; }));
    ASSERT_TRUE(failed);
    // The failure result alone makes the tile an Error.
    EXPECT_EQ(failed->GetSeverity(), TaskItem::Error) << "a failure without an error line is still one";
    EXPECT_EQ(failed->Status(), "Finished");

    QStringList lines;
    QList<QColor> backgrounds;
    UiDriver ui;
    ui.Then<TaskInfoDialog>([&](TaskInfoDialog* log) {
        EXPECT_EQ(log->windowTitle(), "Identify Device");
        EXPECT_EQ(log->size(), QSize(500, 500));
        for (QTextBlock block = log->Log()->document()->begin(); block.isValid(); block = block.next()) {
            // Empty blocks are skipped. Each kept line's colour is taken from its first fragment.
            if (block.text().isEmpty())
                continue;
            lines << block.text();
            backgrounds << block.begin().fragment().charFormat().background().color();
        }
        EXPECT_TRUE(log->DismissButton()->isVisible());
        log->DismissButton()->click();
    });
    Click(0, 0);
    EXPECT_EQ(lines, (QStringList{"Identifying 42", "Slow reply"}));
    ASSERT_EQ(backgrounds.size(), 2);
    // The warning line gets the pale yellow background. The normal line's colour is collected but
    // not checked.
    EXPECT_EQ(backgrounds[1], QColor(255, 255, 192));
    EXPECT_TRUE(view_.Tasks().isEmpty());
}

TEST_F(TaskListTest, PressingOneTileAndReleasingOnAnotherOpensNothing)
{
    view_.AddTask(new TaskItem);
    view_.AddTask(new TaskItem);
    bool opened = false;
    UiDriver ui;
    ui.Then<TaskInfoDialog>([&](TaskInfoDialog* log) {
        opened = true;
        log->reject();
    });
    // Each click presses on one row and releases on the other, so no click is complete on a single
    // tile.
    Click(0, 1);
    Click(1, 0);
    QCoreApplication::processEvents();
    EXPECT_FALSE(opened);
    // No dialog may open, so the unrun step is dropped, or the driver's destructor would fail the
    // test.
    ui.Drop();
}

TEST_F(TaskListTest, ACommandThatBreaksOffEndsItsTileInError)
{
    ScriptCommand throwing("Upload", [](Command& c) {
        c.AddString("Sending", FeedbackNormal);
        throw std::runtime_error("lost");
    });
    QPointer<CommandItem> tile = Queue(throwing);
    ASSERT_TRUE(WaitCompleted(throwing));
    ASSERT_TRUE(PollUntil([&] { return tile->GetState() == TaskItem::Finished; }));
    EXPECT_EQ(tile->GetSeverity(), TaskItem::Error);
    EXPECT_EQ(tile->Status(), "Finished");
    ASSERT_FALSE(tile->Messages().isEmpty());
    // The queue appends this line when Execute throws, named after the command.
    EXPECT_EQ(tile->Messages().last(), TaskItem::Message("Error: Upload ended unexpectedly", TaskItem::Error));

    // Its log shows the line in the error colour.
    QColor background;
    UiDriver ui;
    ui.Then<TaskInfoDialog>([&](TaskInfoDialog* log) {
        // The error line is expected in the block before the document's last.
        const QTextBlock last = log->Log()->document()->lastBlock().previous();
        EXPECT_EQ(last.text(), "Error: Upload ended unexpectedly");
        background = last.begin().fragment().charFormat().background().color();
        log->OkButton()->click();
    });
    Click(0, 0);
    // Error lines get the pale red background.
    EXPECT_EQ(background, QColor(255, 192, 192));
    // OK leaves an error tile in place, unlike Dismiss in the previous test.
    EXPECT_EQ(view_.Tasks().size(), 1) << "OK leaves the tile";
}

// Lines longer than the log is wide - a fixture a discovery gave up on with its reasons, a
// path without a blank - are read whole: each wraps at the log's width, and nothing is left
// to scroll to sideways.
TEST_F(TaskListTest, TheLogWrapsLongLinesToItsWidth)
{
    auto* tile = new TaskItem;
    view_.AddTask(tile);
    const QStringList lines = {
        "Given up on 0x5a5a20003333 (it did not answer 3 requests in a row; it kept the discovery waiting for 60 "
        "seconds; shown with what it had answered)",
        "/media/shows/" + QString(240, QLatin1Char('x')) + ".cdli"};
    for (const QString& line : lines)
        tile->addText(line, TaskItem::Warning);

    // The dialog is shown without exec, so no UiDriver step is needed to answer it.
    TaskInfoDialog log(&view_, tile);
    log.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&log));
    QTextEdit* text = log.Log();
    // A zero maximum means nothing is left to scroll to sideways.
    EXPECT_EQ(text->horizontalScrollBar()->maximum(), 0);
    QTextBlock block = text->document()->firstBlock();
    for (const QString& line : lines) {
        ASSERT_TRUE(block.isValid());
        EXPECT_EQ(block.text(), line);
        // More than one layout line in a block means the line wrapped.
        EXPECT_GT(block.layout()->lineCount(), 1) << "wrapped: " << line.toStdString();
        block = block.next();
    }
}
