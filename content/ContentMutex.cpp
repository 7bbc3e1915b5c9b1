#include "content/ContentMutex.h"

#include "platform/system/SyncAnnotations.h"

namespace {

// Storage whose destructor does not destroy the mutex: exit-time destructors of other
// translation units may still lock it.
union NeverDestroyed {
    constexpr NeverDestroyed() : mutex() {}
    ~NeverDestroyed() {}
    QRecursiveMutex mutex;
};

constinit NeverDestroyed storage;

// The calling thread's holds of ContentMutex.
thread_local int holds = 0;

} // namespace

constinit QRecursiveMutex& ContentMutex = storage.mutex;

ContentLocker::ContentLocker(QRecursiveMutex* mutex) : mutex_(mutex)
{
    relock();
}

ContentLocker::~ContentLocker()
{
    if (held_)
        unlock();
}

void ContentLocker::unlock()
{
    if (!held_)
        return;
    held_ = false;
    --holds;
    SyncAnnotations::Release(mutex_);
    mutex_->unlock();
}

void ContentLocker::relock()
{
    if (held_)
        return;
    mutex_->lock();
    SyncAnnotations::Acquire(mutex_);
    ++holds;
    held_ = true;
}

bool ContentLocker::HeldByThisThread()
{
    return holds > 0;
}
