/*
 * Implements the command's own feedback: each progress call emits the matching IFeedback_* signal
 * on the calling thread, then passes the call on to the chained feedback, which is read under
 * stateMutex_ so that it can be set from another thread. Finished and IsCancelled first sleep
 * through platform::Clock, so a stopping queue ends that pause at once. Cancellation is true when
 * the clock reports a stop or the chained feedback reports a cancel.
 */
#include "link/commands/Command.h"

#include "platform/system/Clock.h"

Command::Command(QObject* parent)
    : QObject(parent)
    , id_(QUuid::createUuid())
    , name_(QStringLiteral("Unknown"))
{
}

Command::~Command() = default;

QString Command::GetName() const
{
    QMutexLocker lock(&stateMutex_);
    return name_;
}

void Command::SetName(const QString& name)
{
    QMutexLocker lock(&stateMutex_);
    name_ = name;
}

void Command::SetChainedFeedback(IFeedback* feedback)
{
    QMutexLocker lock(&stateMutex_);
    chained_ = feedback;
}

IFeedback* Command::ChainedFeedback() const
{
    QMutexLocker lock(&stateMutex_);
    return chained_;
}

void Command::AddString(QString text, FeedbackStatus status)
{
    emit IFeedback_AddString(text, status);
    // The pointer is copied under the lock and the call is made after the lock is released, so a
    // chained feedback that calls back into the command cannot block on stateMutex_.
    if (IFeedback* chained = ChainedFeedback())
        chained->AddString(text, status);
}

void Command::SetTotal(int total)
{
    emit IFeedback_SetTotal(total);
    if (IFeedback* chained = ChainedFeedback())
        chained->SetTotal(total);
}

void Command::SetCurrent(int current)
{
    emit IFeedback_SetCurrent(current);
    if (IFeedback* chained = ChainedFeedback())
        chained->SetCurrent(current);
}

void Command::Finished(FeedbackResult result)
{
    platform::Clock::SleepMs(kFeedbackPauseMs);
    emit IFeedback_Finished(result);
    if (IFeedback* chained = ChainedFeedback())
        chained->Finished(result);
}

bool Command::IsCancelled()
{
    platform::Clock::SleepMs(kFeedbackPauseMs);
    return CancelRequested();
}

bool Command::CancelRequested()
{
    // The queue is stopping (the program is closing): nothing is worth carrying on for.
    if (platform::Clock::StopRequested())
        return true;
    IFeedback* chained = ChainedFeedback();
    // Without a chained feedback, only a stopping queue cancels the command.
    return chained ? chained->IsCancelled() : false;
}

void Command::EndUnstarted()
{
    AddString(QStringLiteral("%1 cancelled before it started").arg(GetName()), FeedbackWarning);
    Finished(FeedbackCancelled);
}
