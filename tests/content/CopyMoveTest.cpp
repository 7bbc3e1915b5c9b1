/*
 * Tests copying and moving content between in-memory folder trees with ContentCopyOperation and
 * ContentMoveOperation. Each parameterized case runs twice, once with folders that answer at once
 * and once with folders that answer later. The fixture builds a library holding Package (with Sky,
 * and Inner with Rain) and Sun, plus an empty Target. Each test sets the items and a target,
 * checks IsValid and Title, runs with a FeedbackRecorder, and compares the folders' change logs.
 * Run is expected to return 0 on success, 1 when an item failed and 2 when cancelled. The last
 * test drives a copy through OperationDialog, so the operation runs on a worker thread while the
 * folders answer from the link thread.
 */
#include "content/ContentMutex.h"
#include "content/operations/ContentCopyOperation.h"
#include "content/policies/NamedPolicies.h"
#include "images/BrevantImage.h"
#include "images/CindralImage.h"
#include "link/ui/OperationDialog.h"
#include "platform/system/Clock.h"
#include "tests/content/MemoryFolders.h"

#include <QThread>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

using Answer = MemoryFolder::Answer;

// Two trees: a library with a package and a fixture-like target, answering at once or later.
class CopyMove : public testing::TestWithParam<Answer>
{
protected:
    // Both trees use the same naming policy, and GetParam picks the answer mode. The number given
    // to each AddFolder or AddContent is the item's address, which shows in the logs as "@3" and
    // the like.
    CopyMove()
        : library(UniqueNamesAndChannels::Instance(), QStringLiteral("Library")),
          target(UniqueNamesAndChannels::Instance(), QStringLiteral("Target"))
    {
        library.SetAnswer(GetParam());
        target.SetAnswer(GetParam());
        package = library.AddFolder(QStringLiteral("Package"), 3);
        sky = package->AddContent(QStringLiteral("Sky"), 1);
        inner = package->AddFolder(QStringLiteral("Inner"), 2);
        rain = inner->AddContent(QStringLiteral("Rain"), 4);
        sun = library.AddContent(QStringLiteral("Sun"), 7);
    }

    // Builds a fresh operation on each call but reports into the fixture's one recorder, so texts
    // and totals pile up across calls within a test. With flags 0, a name clash is settled by a
    // unique name rather than a failure.
    int Copy(const QList<ContentBase*>& items, ContentFolder* to, int flags = 0)
    {
        ContentCopyOperation operation;
        operation.SetItems(items);
        operation.SetTarget(to);
        operation.SetFlags(flags);
        return operation.Run(&feedback);
    }

    MemoryFolder library;
    MemoryFolder target;
    MemoryFolder* package;
    MemoryFolder* inner;
    MemoryContent* sky;
    MemoryContent* rain;
    MemoryContent* sun;
    FeedbackRecorder feedback;
};

} // namespace

TEST_P(CopyMove, CopiesFoldersWithEverythingBelowThem)
{
    ContentCopyOperation operation;
    operation.SetItems({package, sun});
    operation.SetTarget(&target);
    // Five files are Package, Sky, Inner, Rain and Sun: the selected folder counts together with
    // everything below it.
    EXPECT_EQ(operation.Title(), QStringLiteral("Copying 5 files to Target"));
    EXPECT_TRUE(operation.IsValid());
    EXPECT_EQ(operation.Run(&feedback), 0);

    // The walk is depth-first, and each folder is created before its children are added into it.
    EXPECT_EQ(target.Log().Lines(), QStringList({"create Target/Package@3", "add Package/Sky@1", "create Package/Inner@2",
                                                  "add Inner/Rain@4", "add Target/Sun@7"}));
    ASSERT_EQ(target.ChildCount(), 2);
    auto* copiedPackage = qobject_cast<ContentFolder*>(target.Child(0));
    ASSERT_NE(copiedPackage, nullptr);
    EXPECT_EQ(static_cast<Content*>(copiedPackage->Child(0))->Key(), sky->Key());
    // Package and Inner weigh 1 each and Sky, Rain and Sun weigh 100 each, so the total is 2 + 300
    // = 302, and the last current reaches that same value.
    EXPECT_EQ(feedback.Totals().first(), 2 + 300) << "folders weigh 1, contents 100";
    EXPECT_EQ(feedback.Currents().last(), 302);
    EXPECT_TRUE(library.Log().Lines().isEmpty()) << "the source is only read";
}

TEST_P(CopyMove, AFolderThatCouldNotListItsChildrenIsNotCopied)
{
    // Short of what it stands for, its copy would look whole.
    inner->SetChildrenRead(false);
    // Inner and Rain are left out and the run returns 1, yet Package and Sky are still copied.
    EXPECT_EQ(Copy({package}, &target), 1);
    EXPECT_EQ(feedback.Texts(FeedbackError), QStringList{"Can't copy Inner: its contents could not be read"});
    EXPECT_EQ(target.Log().Lines(), QStringList({"create Target/Package@3", "add Package/Sky@1"}));
}

TEST_P(CopyMove, AFolderIsNeverCopiedIntoItsOwnSubTree)
{
    // Alone, the only item would land inside itself, so the operation is invalid as a whole.
    ContentCopyOperation alone;
    alone.SetItems({package});
    alone.SetTarget(inner);
    EXPECT_FALSE(alone.IsValid());

    // Mixed with a valid item, the run still goes ahead: Package is skipped without an error text,
    // Sun is copied, and the return of 1 marks the skipped item. Inner belongs to the library, so
    // the add appears in the library's log.
    EXPECT_EQ(Copy({package, sun}, inner), 1);
    EXPECT_EQ(library.Log().Lines(), QStringList{"add Inner/Sun@7"}) << "the other item is still copied";
    EXPECT_TRUE(feedback.Texts(FeedbackError).isEmpty());

    // Unlike a move, a copy with no items is valid; it reports a total of 0 once and succeeds.
    ContentCopyOperation empty;
    empty.SetTarget(&target);
    EXPECT_TRUE(empty.IsValid());
    FeedbackRecorder quiet;
    EXPECT_EQ(empty.Run(&quiet), 0);
    EXPECT_EQ(quiet.Totals(), QList<int>{0});
}

TEST_P(CopyMove, ClashesAreMadeUniqueOrFailSilently)
{
    // The existing Sun sits at address 9. The copy is renamed "Sun (2)" but keeps its source
    // address 7.
    target.AddContent(QStringLiteral("Sun"), 9);
    EXPECT_EQ(Copy({sun}, &target), 0);
    EXPECT_EQ(target.Log().Lines(), QStringList{"add Target/Sun (2)@7"});
    EXPECT_EQ(target.Child(0)->GetName(), QStringLiteral("Sun")) << "the item already there keeps its name";

    // With FailOnClash the run returns 1 and adds no error text. The target still holds only the
    // original Sun and "Sun (2)".
    EXPECT_EQ(Copy({sun}, &target, ContentCopyOperation::FailOnClash), 1);
    EXPECT_TRUE(feedback.Texts(FeedbackError).isEmpty());
    EXPECT_EQ(target.ChildCount(), 2);
}

TEST_P(CopyMove, OutOfRangeAddressesTakeTheDefaultAndAFullTargetFails)
{
    // The fixture folder uses the package policy, and the image is adopted by the library so that
    // it has a source tree.
    MemoryFolder* fixture = target.AddFolder(QStringLiteral("Fixture"), 1, BREVANTContentPackagePolicy::Instance());
    auto* image = new BrevantImage;
    image->AddFrame({});
    image->SetName(QStringLiteral("Img"));
    image->SetAddress(7);
    library.Adopt(image);
    MemoryFolder* family = fixture->AddFolder(QStringLiteral("Family"), 41);
    // Family takes the image and keeps its address of 7, while the package itself refuses it.
    EXPECT_EQ(Copy({image}, fixture), 1) << "a package takes no images";
    EXPECT_EQ(Copy({image}, family), 0);
    EXPECT_EQ(family->Child(0)->GetAddress(), 7);

    // Folders copied into the package land at its default address, 41 and up.
    EXPECT_EQ(Copy({inner}, fixture), 1) << "the package takes no plain folders";
    // BF's own address of 2 is not kept. Family already holds 41, so the copy is expected at 42,
    // as the second child after Family.
    MemoryFolder* brevantFolder = library.AddFolder(QStringLiteral("BF"), 2, BREVANTContentFolderPolicy::Instance());
    EXPECT_EQ(Copy({brevantFolder}, fixture), 0);
    EXPECT_EQ(fixture->Child(1)->GetAddress(), 42);
}

TEST_P(CopyMove, ImagesOfTheOtherFamilyAreConverted)
{
    auto* cindral = new CindralImage;
    cindral->AddFrame({});
    cindral->SetName(QStringLiteral("Wave"));
    cindral->SetAddress(3);
    library.Adopt(cindral);
    MemoryFolder brevant(BREVANTContentFolderPolicy::Instance(), QStringLiteral("Brevant"));
    brevant.SetAnswer(GetParam());
    // A Cindral image copied into a folder under the Brevant policy is expected to arrive as a
    // BrevantImage.
    EXPECT_EQ(Copy({cindral}, &brevant), 0);
    ASSERT_EQ(brevant.ChildCount(), 1);
    EXPECT_EQ(typeid(*brevant.Child(0)), typeid(BrevantImage));
}

TEST_P(CopyMove, PlaceholdersAreLoadedFirstAndCancelStopsTheRest)
{
    // A placeholder is copied once its folder has brought its data; one that cannot be
    // loaded is left out, and the rest go on.
    sky->SetNotLoaded(true);
    package->SetFailing(MemoryFolder::Load);
    // Sky fails to load, so it is reported and left out with a return of 1, while Sun is still
    // copied.
    EXPECT_EQ(Copy({sky, sun}, &target), 1);
    EXPECT_EQ(feedback.Texts(FeedbackError), QStringList{"Can't copy Sky: its data could not be loaded"});
    EXPECT_EQ(target.Log().Lines(), QStringList{"add Target/Sun@7"});
    package->SetFailing(0);
    // Once loading works, the library logs only the load. The target log keeps the earlier Sun
    // line because the fixture's logs are never cleared.
    EXPECT_EQ(Copy({sky}, &target), 0);
    EXPECT_EQ(library.Log().Lines(), QStringList{"load Package/Sky"});
    EXPECT_EQ(target.Log().Lines(), QStringList({"add Target/Sun@7", "add Target/Sky@1"}));
    EXPECT_FALSE(sky->IsNotLoaded());

    MemoryFolder second(UniqueNamesAndChannels::Instance(), QStringLiteral("Second"));
    second.SetAnswer(GetParam());
    FeedbackRecorder cancelling;
    // Cancelling on Rain's progress text still lets Rain's add finish. The run returns 2, and Sun
    // is never started or mentioned.
    cancelling.CancelOnText(QStringLiteral("Copying Rain"));
    ContentCopyOperation operation;
    operation.SetItems({rain, sun});
    operation.SetTarget(&second);
    EXPECT_EQ(operation.Run(&cancelling), 2);
    // In the Later mode the add arrives through the link, so Drain is needed before the log can
    // show it.
    MemoryLink::Instance().Drain();
    EXPECT_EQ(second.Log().Lines(), QStringList{"add Second/Rain@4"})
        << "the step in flight finishes, nothing after it starts";
    EXPECT_FALSE(cancelling.Texts().join('|').contains(QStringLiteral("Sun")));
}

TEST_P(CopyMove, MovesInsideOneTree)
{
    // A move with no items is invalid, unlike an empty copy.
    ContentMoveOperation empty;
    empty.SetTarget(inner);
    EXPECT_FALSE(empty.IsValid());

    ContentMoveOperation operation;
    operation.SetItems({sky, sun});
    operation.SetTarget(inner);
    EXPECT_EQ(operation.Title(), QStringLiteral("Moving 2 files to Inner"));
    EXPECT_TRUE(operation.IsValid());
    EXPECT_EQ(operation.Run(&feedback), 0);
    // Both moves stay within the library tree, so they are logged there. Each moved item weighs 1,
    // which gives a total of 2.
    EXPECT_EQ(library.Log().Lines(), QStringList({"move Sky Package -> Inner", "move Sun Library -> Inner"}));
    EXPECT_EQ(feedback.Totals().first(), 2);
    EXPECT_EQ(feedback.Currents().last(), 2);

    ContentMoveOperation intoOtherTree;
    intoOtherTree.SetItems({rain});
    intoOtherTree.SetTarget(&target);
    // Moving into a different tree is invalid, and running it anyway returns 1.
    EXPECT_FALSE(intoOtherTree.IsValid());
    EXPECT_EQ(intoOtherTree.Run(&feedback), 1);

    inner->SetRefused(MemoryFolder::Move);
    MemoryContent* moon = library.AddContent(QStringLiteral("Moon"), 9);
    MemoryContent* star = package->AddContent(QStringLiteral("Star"), 8);
    ContentMoveOperation refused;
    refused.SetItems({moon, star});
    refused.SetTarget(inner);
    FeedbackRecorder partly;
    // When Inner refuses both moves, each item gets its own two error lines and the run goes on
    // past the first failure. Moon stays in the library.
    EXPECT_EQ(refused.Run(&partly), 1);
    EXPECT_EQ(partly.Texts(FeedbackError), QStringList({"Inner refuses the change", "Can't move Moon to Inner",
                                                        "Inner refuses the change", "Can't move Star to Inner"}))
        << "a failed item does not end the run";
    EXPECT_EQ(moon->GetParent(), &library);

    MemoryFolder readOnly(StandardStockContentPolicy::Instance());
    // Both the free checks refuse a folder under the stock policy.
    EXPECT_FALSE(CanMove({star}, &readOnly));
    EXPECT_FALSE(CanCopy({star}, &readOnly));
}

// Every TEST_P in this suite runs once per answer mode.
INSTANTIATE_TEST_SUITE_P(AtOnceAndLater, CopyMove, testing::Values(Answer::AtOnce, Answer::Later));

// The way the program runs an operation: on the operation dialog's worker thread, with the
// folders answering from the link thread.
TEST(CopyThroughOperationDialog, RunsOnTheWorkerThreadAndCancelEndsAWaitThatWouldNeverEnd)
{
    MemoryFolder library(UniqueNamesAndChannels::Instance(), QStringLiteral("Library"));
    MemoryContent* sky = library.AddContent(QStringLiteral("Sky"), 1);
    MemoryFolder fixture(UniqueNamesAndChannels::Instance(), QStringLiteral("Fixture"));
    // Only the fixture answers later. The library answers at once because its mode is never set.
    fixture.SetAnswer(Answer::Later);

    ContentCopyOperation copy;
    copy.SetItems({sky});
    copy.SetTarget(&fixture);
    {
        OperationDialog dialog;
        EXPECT_TRUE(dialog.Run(&copy));
    }
    // After the dialog's run, the operation is expected to be back on the test thread.
    EXPECT_EQ(copy.thread(), QThread::currentThread()) << "handed back after the run";
    EXPECT_EQ(fixture.Log().Lines(), QStringList{"add Fixture/Sky@1"});

    // The fixture never answers: only the user's cancel ends the run. The user cancels once
    // the fixture has taken the add on (and holds it).
    fixture.SetHeld(MemoryFolder::Add);
    // The count of adds the fixture has taken on is read before the run, so that the timer can
    // spot the new one.
    const int acceptedBefore = fixture.Accepted();
    ContentCopyOperation stuck;
    stuck.SetItems({sky});
    stuck.SetTarget(&fixture);
    {
        OperationDialog dialog;
        QTimer user;
        QObject::connect(&user, &QTimer::timeout, &dialog, [&] {
            // The count is read under ContentMutex while the worker and link threads are active.
            // The timer ticks every millisecond and cancels only once the held add has been taken
            // on.
            ContentLocker lock(&ContentMutex);
            if (fixture.Accepted() > acceptedBefore) {
                user.stop();
                dialog.cancel();
            }
        });
        user.start(1);
        // A cancelled run makes the dialog return false.
        EXPECT_FALSE(dialog.Run(&stuck));
    }
    // Its late answer, after the dialog and its feedback are gone, reaches nothing.
    fixture.ReleaseHeld();
    MemoryLink::Instance().Drain();
    // The released add still lands in the folder, which leaves two children: the first copy of Sky
    // and the held one.
    EXPECT_EQ(fixture.ChildCount(), 2);
}
