/*
 * Counts a folder tree when the removal starts, then keeps a running total of what is gone and
 * passes it to the optional feedback; the caller asks Proceed before each share, reports each
 * share through Removed, and ends with Conclude.
 */
#include "library/common/TreeRemoval.h"

#include "content/ContentFolder.h"
#include "content/ContentMutex.h"
#include "link/feedback/Feedback.h"

namespace {

// The images and folders below `folder`, and the folder itself.
int Count(ContentFolder* folder)
{
    // Starts at 1 for the folder itself; a non-folder child counts 1, a subfolder its whole count:
    // two images plus a subfolder with one image gives 1+1+1+(1+1)=5.
    int count = 1;
    for (int i = 0, children = folder->ChildCount(); i < children; ++i) {
        auto* sub = qobject_cast<ContentFolder*>(folder->Child(i));
        count += sub ? Count(sub) : 1;
    }
    return count;
}

} // namespace

TreeRemoval::TreeRemoval(ContentFolder* folder, IFeedback* feedback) : feedback_(feedback)
{
    ContentLocker lock(&ContentMutex);
    name_ = folder->GetName();
    total_ = Count(folder);
    if (feedback_)
        feedback_->SetTotal(total_);
}

bool TreeRemoval::Proceed()
{
    // A cancel is latched: once seen, it stays set.
    cancelled_ = cancelled_ || (feedback_ && feedback_->IsCancelled());
    return !cancelled_;
}

void TreeRemoval::Removed(int count)
{
    if (count <= 0)
        return;
    removed_ += count;
    if (feedback_)
        feedback_->SetCurrent(removed_);
}

void TreeRemoval::Note(const QString& text, FeedbackStatus status)
{
    if (feedback_)
        feedback_->AddString(text, status);
}

bool TreeRemoval::Conclude(const ArchiveResult& result)
{
    if (!feedback_)
        return true;
    if (result && !cancelled_) {
        feedback_->Finished(FeedbackSuccess);
        return true;
    }
    if (!result)
        feedback_->AddString(result.Message(), FeedbackError);
    feedback_->AddString(QStringLiteral("%1 of the %2 images and folders of %3 were deleted; the rest is kept")
                             .arg(removed_)
                             .arg(total_)
                             .arg(name_),
                         FeedbackWarning);
    // Reached with a good result only after a cancel, so that case finishes as cancelled.
    feedback_->Finished(result ? FeedbackCancelled : FeedbackFailure);
    return true;
}
