#pragma once

// Qt is not built with ThreadSanitizer: a hand-over between threads that happens inside Qt
// (the lock and unlock of a QRecursiveMutex, a QSemaphore's release and acquire) is
// invisible to it, so what one thread wrote before the hand-over and another reads after
// it would be taken for a race. These tell ThreadSanitizer of such a hand-over, in the
// build of `make check-threads`; in every other build they are nothing.
//
// Usage: the thread that hands over calls Release(token) just before Qt's release (the
// unlock, the semaphore's release); the thread that takes over calls Acquire(token) just
// after Qt's acquire. `token` is any address both agree on, usually the primitive's own.

#if defined(__SANITIZE_THREAD__)
#define VELMORA_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define VELMORA_TSAN 1
#endif
#endif

#ifdef VELMORA_TSAN
#include <sanitizer/tsan_interface.h>
#endif

namespace SyncAnnotations {

// Everything the calling thread did before this happens before what a thread does after
// its Acquire of the same token.
inline void Release([[maybe_unused]] const void* token)
{
#ifdef VELMORA_TSAN
    __tsan_release(const_cast<void*>(token));
#endif
}

inline void Acquire([[maybe_unused]] const void* token)
{
#ifdef VELMORA_TSAN
    __tsan_acquire(const_cast<void*>(token));
#endif
}

} // namespace SyncAnnotations
