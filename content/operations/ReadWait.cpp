/*
 * Polls the tree under a live root until no folder in it is still being read. Each round finds the
 * root again through the LiveNode and looks at it under ContentMutex; texts, the cancel check,
 * event processing and a sleep of one poll interval follow outside the lock. A root that has
 * vanished ends the wait with an error naming it by the name seen on the last look.
 */
#include "content/operations/ReadWait.h"

#include "content/ContentFolder.h"
#include "content/ContentMutex.h"
#include "content/operations/FeedbackWrapper.h"
#include "platform/system/Clock.h"

#include <QCoreApplication>
#include <QThread>

namespace {

// `folder` or the first folder below it whose children are still being read; null when none is.
const ContentFolder* BeingRead(const ContentFolder* folder)
{
    // A folder still being read is answered before its children, which may not be listed yet.
    if (folder->ChildrenBeingRead())
        return folder;
    // Depth first in child order, so the answer is the first such folder in that order; children
    // that are not folders are skipped.
    for (int i = 0, count = folder->ChildCount(); i < count; ++i) {
        if (const auto* sub = qobject_cast<const ContentFolder*>(folder->Child(i))) {
            if (const ContentFolder* reading = BeingRead(sub))
                return reading;
        }
    }
    return nullptr;
}

} // namespace

int WaitUntilRead(const LiveNode<ContentFolder>& root, IFeedback* feedback)
{
    // Kept across rounds, so a root that vanishes is named as it was last seen; still empty when
    // it vanished before the first look, which gives "The folder".
    QString rootName;
    bool announced = false;
    for (;;) {
        bool gone = false;
        QString reading;
        {
            // The lock covers only this block: the feedback calls, event processing and sleep
            // below run without it.
            ContentLocker lock(&ContentMutex);
            const ContentFolder* folder = root.Get(lock);
            gone = folder == nullptr;
            if (!gone) {
                rootName = folder->GetName();
                const ContentFolder* being = BeingRead(folder);
                // Nothing being read on the first look answers 0 without any text.
                if (!being)
                    return 0;
                reading = being->GetName();
            }
        }
        if (gone) {
            feedback->AddString(QStringLiteral("%1 was removed before it was listed")
                                    .arg(rootName.isEmpty() ? QStringLiteral("The folder") : rootName),
                                FeedbackError);
            return 1;
        }
        // Names the first folder found being read on the first round only; later rounds say
        // nothing more.
        if (!announced) {
            feedback->AddString(QStringLiteral("Waiting for %1 to be listed").arg(reading), FeedbackNormal);
            announced = true;
        }
        if (feedback->IsCancelled())
            return 2;
        QCoreApplication::processEvents(QEventLoop::AllEvents, FeedbackWrapper::kEventSliceMs);
        // The sleep length comes from the clock's timer interval for kPollMs, not from kPollMs
        // directly.
        QThread::msleep(unsigned(platform::Clock::TimerIntervalMs(FeedbackWrapper::kPollMs)));
    }
}
