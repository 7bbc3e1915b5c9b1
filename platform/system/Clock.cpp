/*
 * Implements Clock's virtual time over one process-wide TimeBase, guarded by its mutex, and keeps
 * two pieces of per-thread state: the bound stop token and the total asked of SleepMs. Virtual
 * time is steady_clock time since a base, divided by the scale. Sleeps and timeouts turn virtual
 * milliseconds into real ones by multiplying by the scale.
 */
#include "platform/system/Clock.h"

#include <QtGlobal>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <utility>

namespace platform {
namespace {

using RealClock = std::chrono::steady_clock;

// Unset or empty means scale 1. strtod reads a leading number, so "2abc" gives 2, while text with
// no number, a non-finite value, zero or a negative value is warned about and gives 1.
double ScaleFromEnvironment()
{
    const char* text = std::getenv("VELMORA_TIME_SCALE");
    if (!text || !*text)
        return 1.0;
    char* end = nullptr;
    const double value = std::strtod(text, &end);
    if (end == text || !std::isfinite(value) || value <= 0.0) {
        qWarning("VELMORA_TIME_SCALE=\"%s\" is not a positive number; using 1", text);
        return 1.0;
    }
    return value;
}

// Virtual time is virtualBase + (real - realBase) / scale. Changing the scale moves the
// bases to "now", so virtual time stays continuous.
struct TimeBase
{
    std::mutex mutex;
    double scale = ScaleFromEnvironment();
    RealClock::time_point realBase = RealClock::now();
    double virtualBaseMs = 0.0;

    double VirtualNowMs(RealClock::time_point real) const
    {
        const double realMs = std::chrono::duration<double, std::milli>(real - realBase).count();
        return virtualBaseMs + realMs / scale;
    }
};

TimeBase& Base()
{
    // Built on first use and thread-safe to initialise, with realBase taken at that moment, so
    // virtual time starts near 0 and the variable is read once.
    static TimeBase base;
    return base;
}

// The stop token the calling thread's sleeps and waits observe.
thread_local std::stop_token threadStopToken;
// What the calling thread has asked SleepMs for.
thread_local qint64 threadSleptMs = 0;

} // namespace

double Clock::Scale()
{
    TimeBase& base = Base();
    std::lock_guard lock(base.mutex);
    return base.scale;
}

void Clock::SetScale(double scale)
{
    // !(scale > 0.0) also rejects NaN.
    if (!(scale > 0.0) || !std::isfinite(scale))
        return;
    TimeBase& base = Base();
    std::lock_guard lock(base.mutex);
    const auto now = RealClock::now();
    // Rebases at now. For example, at virtual 1000 ms with scale 1, switching to 0.5 keeps 1000 at
    // this instant, and 10 real ms later NowMs gives 1020.
    base.virtualBaseMs = base.VirtualNowMs(now);
    base.realBase = now;
    base.scale = scale;
}

qint64 Clock::NowMs()
{
    TimeBase& base = Base();
    std::lock_guard lock(base.mutex);
    return static_cast<qint64>(base.VirtualNowMs(RealClock::now()));
}

quint32 Clock::TickCount()
{
    return static_cast<quint32>(NowMs());
}

void Clock::SleepMs(qint64 ms)
{
    if (ms <= 0)
        return;
    // Counts the virtual time asked for, before sleeping, even if a stop then cuts the sleep
    // short.
    threadSleptMs += ms;
    // For example, 100 ms at scale 0.1 lasts 10 real ms.
    const auto duration = std::chrono::duration<double, std::milli>(ms * Scale());
    if (!threadStopToken.stop_possible()) {
        std::this_thread::sleep_for(duration);
        return;
    }
    std::mutex mutex;
    std::condition_variable_any stopped;
    std::unique_lock lock(mutex);
    // The predicate is never true, so the wait ends only at the timeout or at a stop request. The
    // local mutex and condition variable exist only to have something to wait on.
    stopped.wait_for(lock, threadStopToken, duration, [] { return false; });
}

qint64 Clock::SleptMs()
{
    return threadSleptMs;
}

bool Clock::StopRequested()
{
    return threadStopToken.stop_requested();
}

std::stop_token Clock::StopToken()
{
    return threadStopToken;
}

// Installs the new token and keeps the old one, so nested scopes restore in reverse order.
ScopedStopToken::ScopedStopToken(std::stop_token token) : previous_(std::exchange(threadStopToken, std::move(token))) {}

ScopedStopToken::~ScopedStopToken()
{
    threadStopToken = std::move(previous_);
}

std::chrono::nanoseconds Clock::TimeoutDuration(qint64 ms)
{
    if (ms <= 0)
        return std::chrono::nanoseconds(0);
    // For example, 200 ms at scale 0.01 is 2 ms scaled, floored to min(200, 50) = 50 ms; 20 ms at
    // that scale is floored to 20 ms; at scale 2, 200 ms gives 400 ms.
    const double scaledMs = ms * Scale();
    const double flooredMs = std::max(scaledMs, double(std::min(ms, kTimeoutFloorMs)));
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
        std::chrono::duration<double, std::milli>(flooredMs));
}

QDeadlineTimer Clock::TimeoutDeadline(qint64 ms)
{
    QDeadlineTimer deadline;
    deadline.setPreciseRemainingTime(0, TimeoutDuration(ms).count());
    return deadline;
}

int Clock::TimerIntervalMs(qint64 ms)
{
    if (ms <= 0)
        return 0;
    const auto real = std::chrono::duration_cast<std::chrono::milliseconds>(TimeoutDuration(ms));
    // Truncating to whole milliseconds could give 0, which would make a Qt timer fire at once, so
    // the result is clamped to 1 .. INT_MAX.
    return int(std::clamp<qint64>(real.count(), 1, std::numeric_limits<int>::max()));
}

} // namespace platform
