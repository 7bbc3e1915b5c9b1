// Linked into every program and test of the ThreadSanitizer build (make check-threads), and
// into nothing else.
//
// Qt is not built with ThreadSanitizer, so the hand-overs between threads that happen
// inside Qt's own functions are invisible to it: a thread that takes a QMutex after another
// let it go (when the two met, so that Qt's slow path ran), a QSemaphore acquired after a
// release, a QWaitCondition that lets go of its mutex and takes it again. Without them,
// everything such a primitive guards would be reported as a race. These definitions stand
// in front of Qt's exported functions (the dynamic linker takes a program's own definition
// first), tell ThreadSanitizer of the hand-over, and call Qt's. Calls that Qt makes to them
// from inside its own library are bound there and are not seen: what Qt does among its own
// threads is left to tools/sanitizers/tsan.supp.
#include <QDeadlineTimer>
#include <QMutex>
#include <QRecursiveMutex>
#include <QSemaphore>
#include <QWaitCondition>

#include <dlfcn.h>
#include <sanitizer/tsan_interface.h>

#include <cstdio>
#include <cstdlib>

namespace {

// Qt's own definition of the function of mangled name `name`.
template <class Function>
Function QtsOwn(const char* name)
{
    void* found = dlsym(RTLD_NEXT, name);
    if (!found) {
        std::fprintf(stderr, "ThreadSanitizer annotations: Qt has no %s\n", name);
        std::abort();
    }
    return reinterpret_cast<Function>(found);
}

void Released(const void* token)
{
    __tsan_release(const_cast<void*>(token));
}

void Acquired(const void* token)
{
    __tsan_acquire(const_cast<void*>(token));
}

} // namespace

// The slow paths of QMutex's inline lock and unlock, taken when two threads meet. The fast
// paths are atomics on the mutex's first word, compiled into the caller and so seen already:
// the same address is the token here.
void QBasicMutex::lockInternal() QT_MUTEX_LOCK_NOEXCEPT
{
    static const auto own = QtsOwn<void (*)(QBasicMutex*)>("_ZN11QBasicMutex12lockInternalEv");
    own(this);
    Acquired(this);
}

bool QBasicMutex::lockInternal(int timeout) QT_MUTEX_LOCK_NOEXCEPT
{
    static const auto own = QtsOwn<bool (*)(QBasicMutex*, int)>("_ZN11QBasicMutex12lockInternalEi");
    const bool locked = own(this, timeout);
    if (locked)
        Acquired(this);
    return locked;
}

void QBasicMutex::unlockInternal() noexcept
{
    static const auto own = QtsOwn<void (*)(QBasicMutex*)>("_ZN11QBasicMutex14unlockInternalEv");
    Released(this);
    own(this);
}

bool QRecursiveMutex::tryLock(int timeout) QT_MUTEX_LOCK_NOEXCEPT
{
    static const auto own = QtsOwn<bool (*)(QRecursiveMutex*, int)>("_ZN15QRecursiveMutex7tryLockEi");
    const bool locked = own(this, timeout);
    if (locked)
        Acquired(this);
    return locked;
}

void QRecursiveMutex::unlock() noexcept
{
    static const auto own = QtsOwn<void (*)(QRecursiveMutex*)>("_ZN15QRecursiveMutex6unlockEv");
    Released(this);
    own(this);
}

void QSemaphore::acquire(int n)
{
    static const auto own = QtsOwn<void (*)(QSemaphore*, int)>("_ZN10QSemaphore7acquireEi");
    own(this, n);
    Acquired(this);
}

bool QSemaphore::tryAcquire(int n)
{
    static const auto own = QtsOwn<bool (*)(QSemaphore*, int)>("_ZN10QSemaphore10tryAcquireEi");
    const bool acquired = own(this, n);
    if (acquired)
        Acquired(this);
    return acquired;
}

bool QSemaphore::tryAcquire(int n, int timeout)
{
    static const auto own = QtsOwn<bool (*)(QSemaphore*, int, int)>("_ZN10QSemaphore10tryAcquireEii");
    const bool acquired = own(this, n, timeout);
    if (acquired)
        Acquired(this);
    return acquired;
}

void QSemaphore::release(int n)
{
    static const auto own = QtsOwn<void (*)(QSemaphore*, int)>("_ZN10QSemaphore7releaseEi");
    Released(this);
    own(this, n);
}

// The wait lets go of the caller's mutex and takes it again inside Qt.
bool QWaitCondition::wait(QMutex* lockedMutex, QDeadlineTimer deadline)
{
    static const auto own =
        QtsOwn<bool (*)(QWaitCondition*, QMutex*, QDeadlineTimer)>("_ZN14QWaitCondition4waitEP6QMutex14QDeadlineTimer");
    Released(lockedMutex);
    const bool woken = own(this, lockedMutex, deadline);
    Acquired(lockedMutex);
    return woken;
}

bool QWaitCondition::wait(QMutex* lockedMutex, unsigned long time)
{
    static const auto own =
        QtsOwn<bool (*)(QWaitCondition*, QMutex*, unsigned long)>("_ZN14QWaitCondition4waitEP6QMutexm");
    Released(lockedMutex);
    const bool woken = own(this, lockedMutex, time);
    Acquired(lockedMutex);
    return woken;
}
