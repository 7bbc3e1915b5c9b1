#pragma once

#include "library/archive/ArchiveResult.h"
#include "link/feedback/Feedback.h"

#include <QString>

class ContentFolder;
class IFeedback;

// One library folder deleted with everything below it (ContentFolder::RemoveChildTree):
// its images and folders go one after the other, a share at a time, and this keeps count
// of them, tells the progress, hears the user's Cancel between shares, and ends the change
// as the change contract wants it.
//
// Whatever stops it — a file that cannot be deleted, a Cancel — what is gone is gone and
// what is left stays whole, each config.xml matching its directory; the end says how much
// was deleted, and which item stopped it.
//
// Used on the thread that carries out the change, for one change.
class TreeRemoval
{
public:
    // `folder`: the folder being deleted (counted now: its images and folders, itself
    // included); `feedback`: the change's, none allowed.
    TreeRemoval(ContentFolder* folder, IFeedback* feedback);

    // Before the next share: false once the user has cancelled.
    bool Proceed();
    // `count` more images or folders are gone.
    void Removed(int count);
    // A line for the log of the change (a file found already gone, what other programs kept
    // in a folder that went with it).
    void Note(const QString& text, FeedbackStatus status = FeedbackWarning);
    bool Cancelled() const { return cancelled_; }

    // The end of the change, its outcome `result` (a failure names the item that stopped
    // it): Finished(success) when all went; else the failure's text, how much was deleted
    // and Finished(failure), or for a cancel how much was deleted and Finished(cancelled).
    // True: the change was carried out as far as it went.
    bool Conclude(const ArchiveResult& result);

private:
    IFeedback* feedback_;
    QString name_;
    int total_ = 0;
    int removed_ = 0;
    bool cancelled_ = false;
};
