#pragma once

// How long a thread's event loop stands still at its longest: a timer of that thread fires
// every millisecond while the thread waits in its event loop, and each turn notes the gap
// since the turn before. What a person meets as a window that does not answer.

#include <QElapsedTimer>
#include <QTimer>

#include <functional>

namespace bench {

class EventLoopGap
{
public:
    // `onTurn`, when given, is called at every turn of the timer, told whether the gap that
    // just ended is the largest so far.
    explicit EventLoopGap(std::function<void(bool largest)> onTurn = {}) : onTurn_(std::move(onTurn))
    {
        timer_.setTimerType(Qt::PreciseTimer);
        timer_.setInterval(1);
        QObject::connect(&timer_, &QTimer::timeout, [this] { Turn(); });
    }

    // Starts the clock and the timer; the first gap runs from here.
    void Start()
    {
        clock_.start();
        last_ = 0;
        largest_ = 0;
        turns_ = 0;
        timer_.start();
    }
    // Stops the timer; the time since the last turn counts as a gap too.
    void Stop()
    {
        Note(clock_.nsecsElapsed());
        timer_.stop();
    }

    double LargestSeconds() const { return double(largest_) / 1e9; }
    long Turns() const { return turns_; }

private:
    void Turn()
    {
        ++turns_;
        const bool largest = Note(clock_.nsecsElapsed());
        if (onTurn_)
            onTurn_(largest);
    }
    bool Note(qint64 now)
    {
        const bool largest = now - last_ > largest_;
        if (largest)
            largest_ = now - last_;
        last_ = now;
        return largest;
    }

    std::function<void(bool)> onTurn_;
    QTimer timer_;
    QElapsedTimer clock_;
    qint64 last_ = 0;
    qint64 largest_ = 0;
    long turns_ = 0;
};

} // namespace bench
