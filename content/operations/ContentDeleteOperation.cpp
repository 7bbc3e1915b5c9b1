#include "content/operations/ContentDeleteOperation.h"

#include "content/ContentFolder.h"
#include "content/ContentMutex.h"
#include "content/operations/ContentSteps.h"
#include "content/operations/FeedbackWrapper.h"
#include "content/operations/StepWalk.h"

#include <algorithm>

namespace {

// Whether `item` goes in one step with everything below it: a library deletes a folder with
// everything in it at once, as item by item each removal would write its folder's
// config.xml again, a folder of n images costing n².
bool GoesWhole(ContentBase* item)
{
    auto* folder = qobject_cast<ContentFolder*>(item);
    ContentFolder* parent = folder ? folder->GetParent() : nullptr;
    return parent && parent->RemovesChildTrees();
}

// How many of the images and folders of `item` are still there after its step did not
// succeed: all of it while `parent` holds it, none once it has gone (a change that was
// carried out all the same). `item` is not touched unless `parent` still holds it.
int StillThere(ContentFolder* parent, ContentBase* item)
{
    const ContentLocker lock(&ContentMutex);
    if (!parent)
        return CountItems({item}, 1, 1);
    for (int i = 0, children = parent->ChildCount(); i < children; ++i) {
        if (parent->Child(i) == item)
            return CountItems({item}, 1, 1);
    }
    return 0;
}

} // namespace

ContentDeleteOperation::ContentDeleteOperation(QObject* parent) : ContentItemsOperation(parent) {}

QString ContentDeleteOperation::Title()
{
    return QStringLiteral("Deleting %1").arg(DescribeItems(items_));
}

bool ContentDeleteOperation::IsValid()
{
    return true;
}

int ContentDeleteOperation::Run(IFeedback* feedback)
{
    // A folder and something inside it, both selected: deleting the folder takes the inner
    // item with it, so visiting that item afterwards would touch a node that is gone.
    const QList<ContentBase*> items = TopmostItems(items_);
    const int total = CountItems(items, 1, 1);
    feedback->SetTotal(total);
    count_ = 0;
    deleted_ = 0;
    const KeptSummary summary(items, total);
    // One library folder tells what it kept itself (TreeRemoval).
    const bool toldByItsFolder = items.size() == 1 && GoesWhole(items.first());
    StepWalk walk(feedback, flags_ & StopAtFirstFailure);
    DeleteTree(items, feedback, walk);
    // A Cancel heard as the last item went came too late to keep anything.
    if (walk.Result() == Cancelled && deleted_ == total)
        return Success;
    if (walk.Result() != Success && deleted_ < total && !toldByItsFolder)
        summary.Report(feedback, deleted_, walk.Result() == Cancelled);
    return walk.Result();
}

void ContentDeleteOperation::DeleteTree(const QList<ContentBase*>& items, IFeedback* feedback, StepWalk& walk)
{
    for (ContentBase* item : items) {
        if (!walk.Proceed())
            return;
        auto* folder = qobject_cast<ContentFolder*>(item);
        ContentFolder* parent = item->GetParent();
        const bool whole = GoesWhole(item);
        if (folder && !whole) {
            DeleteTree(ChildrenOf(folder), feedback, walk);
            if (walk.Ended())
                return;
        }
        const int weight = whole ? CountItems({folder}, 1, 1) : 1;
        int result;
        {
            FeedbackWrapper share(feedback, count_, count_ + weight);
            result = whole ? DeleteTreeStep(folder, &share) : DeleteStep(item, &share);
        }
        // A folder's own step counts only itself here: what was below it has been counted.
        deleted_ += result == Success ? weight : weight - std::min(weight, StillThere(parent, item));
        if (!walk.Record(result))
            return;
        count_ += weight;
        feedback->SetCurrent(count_);
    }
}

ContentDeleteOperation::KeptSummary::KeptSummary(const QList<ContentBase*>& items, int total) : total_(total)
{
    const ContentLocker lock(&ContentMutex);
    const bool folders = CountItems(items, 1, 0) > 0;
    what_ = folders       ? QStringLiteral("images and folders")
            : total == 1  ? QStringLiteral("image")
                          : QStringLiteral("images");
    if (items.size() == 1 && qobject_cast<ContentFolder*>(items.first())) {
        where_ = QStringLiteral(" of %1").arg(PlaceName(static_cast<ContentFolder*>(items.first())));
        return;
    }
    ContentFolder* parent = items.isEmpty() ? nullptr : items.first()->GetParent();
    for (ContentBase* item : items) {
        if (item->GetParent() != parent)
            parent = nullptr;
    }
    if (parent)
        where_ = QStringLiteral(" in %1").arg(PlaceName(parent));
}

void ContentDeleteOperation::KeptSummary::Report(IFeedback* feedback, int deleted, bool cancelled) const
{
    if (deleted == 0) {
        // Nothing changed: after a Cancel that is what the person asked for, and the dialog
        // may close.
        if (cancelled)
            feedback->AddString(QStringLiteral("Cancelled: nothing%1 was deleted").arg(where_), FeedbackNormal);
        else
            feedback->AddString(QStringLiteral("Nothing%1 was deleted").arg(where_), FeedbackWarning);
        return;
    }
    feedback->AddString(QStringLiteral("%1%2 of the %3 %4%5 %6 deleted; the rest is kept")
                            .arg(cancelled ? QStringLiteral("Cancelled: ") : QString())
                            .arg(deleted)
                            .arg(total_)
                            .arg(what_, where_, deleted == 1 ? QStringLiteral("was") : QStringLiteral("were")),
                        FeedbackWarning);
}

ContentAddressOperation::ContentAddressOperation(QObject* parent) : ContentItemsOperation(parent)
{
    SetFlags(Autoset);
}

QString ContentAddressOperation::Title()
{
    return QStringLiteral("Addressing %1").arg(DescribeItems(items_));
}

bool ContentAddressOperation::IsValid()
{
    return true;
}

int ContentAddressOperation::Run(IFeedback* feedback)
{
    feedback->SetTotal(int(items_.size()));
    int count = 0;
    StepWalk walk(feedback, flags_ & StopAtFirstFailure);
    for (ContentBase* item : items_) {
        if (!walk.Proceed())
            break;
        int result = 0;
        ContentFolder* parent = item->GetParent();
        const int address = item->GetAddress();
        {
            FeedbackWrapper share(feedback, count, count + 1);
            if (parent && (flags_ & Autoset)) {
                const int lowest = parent->NextFreeAddress(1);
                if (lowest != -1 && (address < parent->MinAddress() || lowest < address))
                    result = RenumberStep(item, lowest, &share);
            } else if (parent && (flags_ & Reset)) {
                if (address > 0)
                    result = RenumberStep(item, 0, &share);
            }
        }
        if (!walk.Record(result))
            break;
        feedback->SetCurrent(++count);
    }
    return walk.Result();
}
