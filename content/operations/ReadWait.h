#pragma once

#include "content/LiveNode.h"

class ContentFolder;
class IFeedback;

// Waits while `root` or a folder below it is still being read (ContentFolder::
// ChildrenBeingRead: a fixture's listing in the first moments after discovery), which
// ends by itself: an operation then judges what the folders hold, not what they held
// before their listing came. Says "Waiting for <name> to be listed" once; meanwhile the
// calling thread's events are processed. Answers 0 once nothing is being read, 2 when the
// user cancels first, 1 when `root` goes first (after "<name> was removed before it was
// listed").
//
// Threads: the operation's worker thread; the folders are read under ContentMutex, `root`
// found again each time (content/LiveNode.h).
int WaitUntilRead(const LiveNode<ContentFolder>& root, IFeedback* feedback);
