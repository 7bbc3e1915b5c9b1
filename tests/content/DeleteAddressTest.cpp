/*
 * Tests ContentDeleteOperation and ContentAddressOperation on in-memory trees under both answer
 * modes. The delete tests check that children go before their folders, that duplicates and items
 * inside a selected folder are counted once, and that a refusal fails only its own item unless
 * StopAtFirstFailure is set. They also check the closing line that says how much went when
 * something was kept. The address tests check that Autoset fills the lowest free addresses in
 * selection order and that Reset clears addresses while counting every item.
 */
#include "content/operations/ContentDeleteOperation.h"
#include "content/operations/ContentSteps.h"
#include "content/policies/NamedPolicies.h"
#include "tests/content/MemoryFolders.h"

#include <gtest/gtest.h>

namespace {

using Answer = MemoryFolder::Answer;

// A single root folder; each test builds its own children under it.
class DeleteAndAddress : public testing::TestWithParam<Answer>
{
protected:
    DeleteAndAddress() : root(UniqueNamesAndChannels::Instance(), QStringLiteral("Root"))
    {
        root.SetAnswer(GetParam());
    }

    MemoryFolder root;
    FeedbackRecorder feedback;
};

} // namespace

TEST_P(DeleteAndAddress, DeletesChildrenFirst)
{
    MemoryFolder* folder = root.AddFolder(QStringLiteral("Outer"), 1);
    MemoryFolder* sub = folder->AddFolder(QStringLiteral("Sub"), 1);
    sub->AddContent(QStringLiteral("a"), 1);
    sub->AddContent(QStringLiteral("b"), 2);

    ContentDeleteOperation operation;
    operation.SetItems({folder});
    EXPECT_EQ(operation.Title(), QStringLiteral("Deleting Outer"));
    EXPECT_TRUE(operation.IsValid());
    EXPECT_EQ(operation.Run(&feedback), 0);
    // Contents go first, then Sub, then Outer. Every removal weighs 1 here, whether it is a folder
    // or a content, so the total is 4.
    EXPECT_EQ(root.Log().Lines(), QStringList({"remove Sub/a", "remove Sub/b", "remove Outer/Sub", "remove Root/Outer"}));
    EXPECT_EQ(feedback.Totals().first(), 4);
    EXPECT_EQ(feedback.Currents().last(), 4);
    EXPECT_EQ(root.ChildCount(), 0);
}

TEST_P(DeleteAndAddress, AnItemInsideASelectedFolderGoesWithIt)
{
    MemoryFolder* folder = root.AddFolder(QStringLiteral("F"), 1);
    MemoryContent* inner = folder->AddContent(QStringLiteral("inner"), 1);
    MemoryContent* other = root.AddContent(QStringLiteral("other"), 2);

    ContentDeleteOperation operation;
    // Inner goes with F and the second "other" is dropped, which leaves three removals and a total
    // of 3.
    operation.SetItems({folder, inner, other, other});
    EXPECT_EQ(operation.Run(&feedback), 0);
    EXPECT_EQ(root.Log().Lines(), QStringList({"remove F/inner", "remove Root/F", "remove Root/other"}));
    EXPECT_EQ(feedback.Totals().first(), 3);
}

TEST_P(DeleteAndAddress, ARefusedItemFailsAndTheOthersAreStillDeleted)
{
    MemoryFolder* locked = root.AddFolder(QStringLiteral("Locked"), 1);
    MemoryContent* kept = locked->AddContent(QStringLiteral("kept"), 1);
    locked->SetRefused(MemoryFolder::Remove);
    MemoryContent* gone = root.AddContent(QStringLiteral("gone"), 2);

    ContentDeleteOperation operation;
    operation.SetItems({kept, gone});
    // Locked refuses the removal of kept, which yields two error lines and a return of 1. The
    // removal of gone still happens.
    EXPECT_EQ(operation.Run(&feedback), 1);
    EXPECT_EQ(feedback.Texts(FeedbackError), QStringList({"Locked refuses the change", "Can't delete kept"}));
    EXPECT_EQ(root.Log().Lines(), QStringList{"remove Root/gone"});

    // With the stop flag the walk ends at the first failure.
    MemoryContent* last = root.AddContent(QStringLiteral("last"), 3);
    ContentDeleteOperation stopping;
    stopping.SetItems({kept, last});
    stopping.SetFlags(ContentDeleteOperation::StopAtFirstFailure);
    // Kept fails first, and the stop flag keeps "last" from being tried at all.
    EXPECT_EQ(stopping.Run(&feedback), 1);
    EXPECT_TRUE(root.HasChild(last));

    // A cancel during a step that fails at once still keeps the rest from starting.
    FeedbackRecorder cancelling;
    cancelling.CancelOnText(QStringLiteral("Can't delete kept"));
    ContentDeleteOperation cancelled;
    cancelled.SetItems({kept, last});
    // The cancel is heard on kept's failure text. The earlier failure sets the return to 1 rather
    // than the cancel's 2.
    EXPECT_EQ(cancelled.Run(&cancelling), 1) << "a failure before the cancel makes the answer 1";
    EXPECT_TRUE(root.HasChild(last));
}

// What a delete that did not delete everything ends with: how much went, where, and that the
// rest is kept — a warning that keeps the dialog open; a Cancel that deleted nothing says so
// in a plain line (the dialog may close); a Cancel heard as the last item went came too
// late and the run succeeds, with no such line.
TEST_P(DeleteAndAddress, ARunThatKeptSomethingSaysHowMuchWentAndWhatIsKept)
{
    // Root holds F (a, b, c), G (h, whose remove is held: it never answers) and L (k, whose
    // remove is refused).
    struct Case {
        const char* name;
        QStringList selected;
        QString cancelOn;       // the text on which the person cancels; "-" before the run; empty: never
        int result;
        QString last;           // the run's last line
        FeedbackStatus status;  // and its kind
        QStringList left;       // what is still there afterwards
    };
    // Worked cases: when the cancel is heard on b, b still goes and c is kept (2 of 3). When it is
    // heard on c, all three go and the run counts as a success with no summary. Selecting F counts
    // a, b, c and F as 4, of which 2 went. A held h is kept after the cancel ends its wait. A
    // refusal with no cancel ends in a warning and a return of 1.
    const Case cases[] = {
        {"CancelledAsTheSecondOfThreeWent", {"F/a", "F/b", "F/c"}, "Deleting b in F", 2,
         "Cancelled: 2 of the 3 images in F were deleted; the rest is kept", FeedbackWarning,
         {"F", "F/c", "G", "G/h", "L", "L/k"}},
        {"CancelledAsTheLastWentIsDone", {"F/a", "F/b", "F/c"}, "Deleting c in F", 0, "Deleting c in F",
         FeedbackNormal, {"F", "G", "G/h", "L", "L/k"}},
        {"CancelledBeforeAnything", {"F/a", "F/b"}, "-", 2, "Cancelled: nothing in F was deleted", FeedbackNormal,
         {"F", "F/a", "F/b", "F/c", "G", "G/h", "L", "L/k"}},
        {"AFolderCancelledInside", {"F"}, "Deleting b in F", 2,
         "Cancelled: 2 of the 4 images and folders of F were deleted; the rest is kept", FeedbackWarning,
         {"F", "F/c", "G", "G/h", "L", "L/k"}},
        {"AStepThatNeverAnsweredIsKept", {"F/a", "G/h"}, "Deleting h in G", 2,
         "Cancelled: 1 of the 2 images was deleted; the rest is kept", FeedbackWarning,
         {"F", "F/b", "F/c", "G", "G/h", "L", "L/k"}},
        {"ARefusalKeepsItsItem", {"L/k", "F/a"}, "", 1, "1 of the 2 images was deleted; the rest is kept",
         FeedbackWarning, {"F", "F/b", "F/c", "G", "G/h", "L", "L/k"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh tree for each case keeps the cases from affecting one another.
        MemoryFolder top(UniqueNamesAndChannels::Instance(), QStringLiteral("Root"));
        top.SetAnswer(GetParam());
        MemoryFolder* f = top.AddFolder(QStringLiteral("F"), 1);
        for (const char* name : {"a", "b", "c"})
            f->AddContent(QString::fromLatin1(name), f->ChildCount() + 1);
        MemoryFolder* g = top.AddFolder(QStringLiteral("G"), 2);
        g->AddContent(QStringLiteral("h"), 1);
        g->SetHeld(MemoryFolder::Remove);
        MemoryFolder* l = top.AddFolder(QStringLiteral("L"), 3);
        l->AddContent(QStringLiteral("k"), 1);
        l->SetRefused(MemoryFolder::Remove);
        // Resolves a path of the form "F" or "F/a" and returns null when the item is gone. The
        // check for what is left relies on that.
        const auto node = [&](const QString& path) -> ContentBase* {
            const QStringList parts = path.split('/');
            ContentBase* found = FindChildByName(&top, parts[0]);
            if (parts.size() == 1 || !found)
                return found;
            return FindChildByName(static_cast<ContentFolder*>(found), parts[1]);
        };
        QList<ContentBase*> items;
        for (const QString& path : c.selected)
            items.append(node(path));

        FeedbackRecorder recorder;
        // "-" cancels before the run starts, so nothing is deleted.
        if (c.cancelOn == "-")
            recorder.Cancel();
        else if (!c.cancelOn.isEmpty())
            recorder.CancelOnText(c.cancelOn);
        ContentDeleteOperation operation;
        operation.SetItems(items);
        EXPECT_EQ(operation.Run(&recorder), c.result);
        // Guards the last() call below against an empty list of texts.
        ASSERT_FALSE(recorder.Texts().isEmpty());
        EXPECT_EQ(recorder.Texts().last(), c.last);
        const QStringList ofItsKind = recorder.Texts(c.status);
        // value() answers an empty string for index -1, so a kind with no texts fails the
        // comparison instead of crashing.
        EXPECT_EQ(ofItsKind.value(ofItsKind.size() - 1), c.last);
        QStringList left;
        for (const char* path : {"F", "F/a", "F/b", "F/c", "G", "G/h", "L", "L/k"}) {
            if (node(path))
                left.append(path);
        }
        EXPECT_EQ(left, c.left);
        // Delivers any pending answers while this case's tree still exists.
        MemoryLink::Instance().Drain();
    }
}

TEST_P(DeleteAndAddress, AutosetFillsTheLowestFreeAddressesInSelectionOrder)
{
    MemoryContent* three = root.AddContent(QStringLiteral("three"), 3);
    MemoryContent* five = root.AddContent(QStringLiteral("five"), 5);
    MemoryContent* zero = root.AddContent(QStringLiteral("zero"), 0);

    ContentAddressOperation autoset;
    // Worked example: three gets 1 and five gets 2. Three's old address 3 is now free, so zero
    // gets 3.
    autoset.SetItems({three, five, zero});
    autoset.SetMode(ContentAddressOperation::Autoset);
    EXPECT_EQ(autoset.Title(), QStringLiteral("Addressing 3 files"));
    EXPECT_EQ(autoset.Run(&feedback), 0);
    EXPECT_EQ(three->GetAddress(), 1);
    EXPECT_EQ(five->GetAddress(), 2);
    EXPECT_EQ(zero->GetAddress(), 3) << "below the minimum: moved up to the lowest free";

    // At 2 with 1 taken: the lowest free is 4 (2 is its own), which is not below 2.
    MemoryFolder other(UniqueNamesAndChannels::Instance(), QStringLiteral("Other"));
    other.AddContent(QStringLiteral("one"), 1);
    MemoryContent* two = other.AddContent(QStringLiteral("two"), 2);
    other.AddContent(QStringLiteral("three"), 3);
    ContentAddressOperation stays;
    stays.SetItems({two});
    stays.SetMode(ContentAddressOperation::Autoset);
    EXPECT_EQ(stays.Run(&feedback), 0);
    EXPECT_EQ(two->GetAddress(), 2);
    // An address that does not change produces no renumber entry in the log.
    EXPECT_TRUE(other.Log().Lines().isEmpty());
}

TEST_P(DeleteAndAddress, ResetTakesAddressesAwayAndCountsEveryItem)
{
    MemoryContent* seven = root.AddContent(QStringLiteral("seven"), 7);
    MemoryContent* zero = root.AddContent(QStringLiteral("zero"), 0);
    MemoryContent orphan(QStringLiteral("orphan"), 4);

    ContentAddressOperation reset;
    reset.SetItems({seven, zero, &orphan});
    reset.SetMode(ContentAddressOperation::Reset);
    // Zero is already 0 and the orphan has no folder, so only seven is logged. All three items
    // still count, giving currents of 1, 2 and 3.
    EXPECT_EQ(reset.Run(&feedback), 0);
    EXPECT_EQ(seven->GetAddress(), 0);
    EXPECT_EQ(orphan.GetAddress(), 4) << "an item without a folder is left alone";
    EXPECT_EQ(root.Log().Lines(), QStringList{"renumber Root/seven 7 -> 0"});
    EXPECT_EQ(feedback.Totals().first(), 3);
    EXPECT_EQ(feedback.Currents(), QList<int>({1, 2, 3}));
}

INSTANTIATE_TEST_SUITE_P(AtOnceAndLater, DeleteAndAddress, testing::Values(Answer::AtOnce, Answer::Later));
