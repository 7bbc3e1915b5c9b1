#pragma once

#include <QRecursiveMutex>

// The one lock around every content tree of the process: names, addresses, parents,
// children and image data, whichever thread touches them. It is recursive because the
// tree's operations call one another while holding it (DefaultAddress asks
// NextFreeAddress, which asks MinAddress, ChildCount, Child and GetAddress).
//
// Rules for holders:
// - never wait, sleep or process events while holding it (work that would wait for other
//   threads asks ContentLocker::HeldByThisThread first and does without them when it is
//   held);
// - the tree's signals are emitted while it is held: directly connected slots run under
//   it (and may read the tree again), receivers on other threads get queued calls. Never
//   connect a tree signal with Qt::BlockingQueuedConnection: the emitter would wait for
//   a thread that may itself be waiting for this lock.
//
// It is also the lock that a node's readers on other threads hold: a node is freed only
// while it is held (content/LiveNode.h states the rule).
//
// It is constant-initialised, so it exists before any static constructor runs, and it is
// never destroyed, so nodes released by exit-time destructors can still lock it.
extern QRecursiveMutex& ContentMutex;

// Holds ContentMutex for the life of the object, but between unlock() and relock().
//
// Every hold of ContentMutex goes through it: it counts the calling thread's holds, and in
// the ThreadSanitizer build it tells ThreadSanitizer of each hand-over of the lock, which
// happens inside Qt where ThreadSanitizer does not see it.
class ContentLocker
{
public:
    // `mutex` is ContentMutex.
    explicit ContentLocker(QRecursiveMutex* mutex);
    ~ContentLocker();
    ContentLocker(const ContentLocker&) = delete;
    ContentLocker& operator=(const ContentLocker&) = delete;

    // Lets go of this hold (the thread may still hold the lock through another).
    void unlock();
    // Takes this hold again.
    void relock();

    // Whether the calling thread holds ContentMutex, through any ContentLocker.
    static bool HeldByThisThread();

private:
    QRecursiveMutex* mutex_;
    bool held_ = false;
};
