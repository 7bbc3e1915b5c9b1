// Linked into every program and test of the ThreadSanitizer build (make check-threads), and
// into nothing else.
//
// Qt is not built with ThreadSanitizer, so the hand-overs between threads that happen
// inside Qt's own functions are invisible to it: a QRecursiveMutex taken after another
// thread let it go, a QSemaphore acquired after a release, a QWaitCondition that lets go of
// its mutex and takes it again (ThreadSanitizer would take the mutex for still held, and
// the next thread's lock for a double lock), a QMutex of Qt's other libraries taken when
// two threads met. Without them, everything such a primitive guards would be reported as a
// race. These definitions stand in front of Qt's exported functions (the dynamic linker
// takes a program's own definition first), tell ThreadSanitizer of the hand-over, and call
// Qt's. Likewise a queued call or a posted event: the program's signals and posts release
// their sender and receiver, and Qt's notification of each event about to be delivered
// acquires them on the receiving thread. QtCore's calls to these from inside itself are
// bound there and are not seen: what Qt does among its own threads is left to
// tools/sanitizers/tsan.supp.
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEvent>
#include <QMutex>
#include <QRecursiveMutex>
#include <QSemaphore>
#include <QWaitCondition>

#include <dlfcn.h>
#include <sanitizer/tsan_interface.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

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

// Whether `address` lies in the program itself, whose code is built with ThreadSanitizer:
// there Qt's own headers tell it of every QMutex lock and unlock (qtsan_impl.h); Qt's
// libraries lock theirs unseen.
bool InProgram(const void* address)
{
    static const void* const program = [] {
        Dl_info info{};
        return dladdr(reinterpret_cast<const void*>(&InProgram), &info) ? info.dli_fbase : nullptr;
    }();
    Dl_info info{};
    return program && dladdr(address, &info) && info.dli_fbase == program;
}

// A wait lets go of the locked `mutex` inside Qt, and takes it again there: told as the
// caller's unlock and lock when the caller's lock was told, else as a hand-over.
void WaitLetsGo(QMutex* mutex, bool told)
{
    if (told) {
        __tsan_mutex_pre_unlock(mutex, 0);
        __tsan_mutex_post_unlock(mutex, 0);
    } else {
        Released(mutex);
    }
}

void WaitTakesBack(QMutex* mutex, bool told)
{
    if (told) {
        __tsan_mutex_pre_lock(mutex, 0);
        __tsan_mutex_post_lock(mutex, 0, 0);
    } else {
        Acquired(mutex);
    }
}

// An event is about to be delivered (Qt's notification of every event, on the receiver's
// thread): what was done before it was posted to the receiver, or before its sender emitted
// the signal a queued call carries, happens before the delivery.
bool EventDelivered(void** data)
{
    const auto* receiver = static_cast<const QObject*>(data[0]);
    const auto* event = static_cast<const QEvent*>(data[1]);
    if (receiver)
        Acquired(receiver);
    if (event && event->type() == QEvent::MetaCall) {
        // Qt 6.4's QAbstractMetaCallEvent: its QEvent part, the signal's index, the sender.
        const QObject* sender = nullptr;
        std::memcpy(&sender, reinterpret_cast<const char*>(event) + sizeof(QEvent) + sizeof(void*), sizeof sender);
        if (sender)
            Acquired(sender);
    }
    return false; // delivered as ever
}

[[maybe_unused]] const bool eventsFollowed = QInternal::registerCallback(QInternal::EventNotifyCallback, &EventDelivered);

} // namespace

// What posts an event or a queued call from the program's own code. (Qt's own signals and
// posts are made inside QtCore and are not seen here.)
void QMetaObject::activate(QObject* sender, const QMetaObject* m, int localSignalIndex, void** argv)
{
    static const auto own =
        QtsOwn<void (*)(QObject*, const QMetaObject*, int, void**)>("_ZN11QMetaObject8activateEP7QObjectPKS_iPPv");
    Released(sender);
    own(sender, m, localSignalIndex, argv);
}

void QMetaObject::activate(QObject* sender, int signalOffset, int localSignalIndex, void** argv)
{
    static const auto own = QtsOwn<void (*)(QObject*, int, int, void**)>("_ZN11QMetaObject8activateEP7QObjectiiPPv");
    Released(sender);
    own(sender, signalOffset, localSignalIndex, argv);
}

bool QMetaObject::invokeMethodImpl(QObject* object, QtPrivate::QSlotObjectBase* slot, Qt::ConnectionType type,
                                   void* ret)
{
    static const auto own = QtsOwn<bool (*)(QObject*, QtPrivate::QSlotObjectBase*, Qt::ConnectionType, void*)>(
        "_ZN11QMetaObject16invokeMethodImplEP7QObjectPN9QtPrivate15QSlotObjectBaseEN2Qt14ConnectionTypeEPv");
    Released(object);
    return own(object, slot, type, ret);
}

void QCoreApplication::postEvent(QObject* receiver, QEvent* event, int priority)
{
    static const auto own = QtsOwn<void (*)(QObject*, QEvent*, int)>("_ZN16QCoreApplication9postEventEP7QObjectP6QEventi");
    Released(receiver);
    own(receiver, event, priority);
}

// The slow paths of QMutex's inline lock and unlock, taken when two threads meet. In the
// program's own code Qt's headers tell ThreadSanitizer of the lock and unlock already; these
// are for Qt's other libraries, whose inline locks call them.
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

bool QWaitCondition::wait(QMutex* lockedMutex, QDeadlineTimer deadline)
{
    static const auto own =
        QtsOwn<bool (*)(QWaitCondition*, QMutex*, QDeadlineTimer)>("_ZN14QWaitCondition4waitEP6QMutex14QDeadlineTimer");
    const bool told = InProgram(__builtin_return_address(0));
    WaitLetsGo(lockedMutex, told);
    const bool woken = own(this, lockedMutex, deadline);
    WaitTakesBack(lockedMutex, told);
    return woken;
}

bool QWaitCondition::wait(QMutex* lockedMutex, unsigned long time)
{
    static const auto own =
        QtsOwn<bool (*)(QWaitCondition*, QMutex*, unsigned long)>("_ZN14QWaitCondition4waitEP6QMutexm");
    const bool told = InProgram(__builtin_return_address(0));
    WaitLetsGo(lockedMutex, told);
    const bool woken = own(this, lockedMutex, time);
    WaitTakesBack(lockedMutex, told);
    return woken;
}

// QProcess starts its child with clone(CLONE_VM | CLONE_VFORK): the child runs in the
// parent's memory on the parent's thread-local storage, ThreadSanitizer's state of the
// starting thread included, and its calls (dup2, close, execve) change that state under the
// parent, which then takes its own locks for no locks at all. Such a child is started with
// fork here, which ThreadSanitizer knows, in a memory of its own; the parent gets the pidfd
// it asked for. Any other clone goes through unchanged.
extern "C" int clone(int (*fn)(void*), void* stack, int flags, void* arg, ...)
{
    va_list rest;
    va_start(rest, arg);
    auto* parentTid = va_arg(rest, int*);
    void* tls = va_arg(rest, void*);
    auto* childTid = va_arg(rest, int*);
    va_end(rest);
    if ((flags & CLONE_VM) && (flags & CLONE_VFORK)) {
        const pid_t pid = fork();
        if (pid == 0)
            _exit(fn(arg));
        if (pid > 0 && (flags & CLONE_PIDFD))
            *parentTid = int(syscall(SYS_pidfd_open, pid, 0));
        return pid;
    }
    static const auto own = QtsOwn<int (*)(int (*)(void*), void*, int, void*, ...)>("clone");
    return own(fn, stack, flags, arg, parentTid, tls, childTid);
}
