#include "content/operations/StepWalk.h"

#include "link/feedback/Feedback.h"

bool StepWalk::Proceed()
{
    if (!ended_ && feedback_ && feedback_->IsCancelled()) {
        cancelled_ = true;
        ended_ = true;
    }
    return !ended_;
}

bool StepWalk::Record(int result)
{
    // A step that got done although the user cancelled meanwhile counts as done, and the
    // cancel ends the walk after it.
    if (result == 0 && feedback_ && feedback_->IsCancelled())
        result = 2;
    if (result == 2) {
        cancelled_ = true;
        ended_ = true;
    } else if (result != 0) {
        failed_ = true;
        if (stopAtFirstFailure_)
            ended_ = true;
    }
    return !ended_;
}
