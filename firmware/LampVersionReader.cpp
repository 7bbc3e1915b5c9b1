#include "firmware/LampVersionReader.h"

#include "firmware/TarvoDevice.h"
#include "firmware/TarvoProtocol.h"
#include "link/rdm/RdmText.h"
#include "platform/system/Clock.h"

#include <QSet>

#include <algorithm>

using platform::Clock;
using rdm::Hex;
using rdm::Report;

namespace {

// Whether the read has been cancelled, asking the feedback no more often than
// LampVersionReader::kCancelCheckMs (each ask may pause); the thread's stop is free to ask.
class CancelLook
{
public:
    explicit CancelLook(IFeedback* feedback) : feedback_(feedback) {}

    bool Cancelled()
    {
        if (cancelled_ || Clock::StopRequested())
            return cancelled_ = true;
        const qint64 now = Clock::NowMs();
        if (feedback_ && (!looked_ || now - lastLookMs_ >= LampVersionReader::kCancelCheckMs)) {
            looked_ = true;
            lastLookMs_ = now;
            cancelled_ = feedback_->IsCancelled();
        }
        return cancelled_;
    }
    // Whether a look so far found the read cancelled.
    bool Seen() const { return cancelled_; }

private:
    IFeedback* feedback_;
    bool looked_ = false;
    qint64 lastLookMs_ = 0;
    bool cancelled_ = false;
};

} // namespace

LampVersionReader::LampVersionReader(TarvoProtocol* protocol) : protocol_(protocol) {}

QMap<quint64, LampVersion> LampVersionReader::Read(const QList<quint64>& uids, IFeedback* feedback)
{
    QMap<quint64, LampVersion> read;
    if (uids.isEmpty() || !protocol_)
        return read;
    Report(feedback, QStringLiteral(" Reading software version of %1 upgraded device(s)").arg(uids.size()),
           FeedbackNormal);
    if (feedback) {
        feedback->SetTotal(int(uids.size()));
        feedback->SetCurrent(0);
    }
    QList<quint64> waiting = uids;
    QSet<quint64> asked;
    CancelLook cancel(feedback);
    // One wait for all the lamps: however many stay silent, the read ends when it does.
    const qint64 deadline = Clock::NowMs() + kWaitMs;
    const auto waitIsOver = [deadline] { return Clock::NowMs() >= deadline; };
    while (!waiting.isEmpty() && !cancel.Cancelled()) {
        for (auto uid = waiting.begin(); uid != waiting.end();) {
            // Every lamp is asked once, even when the first round outlasts the wait.
            if (cancel.Cancelled() || (asked.contains(*uid) && waitIsOver()))
                break;
            asked.insert(*uid);
            const std::optional<LampVersion> version = ReadOnce(*uid);
            if (!version) {
                ++uid;
                continue;
            }
            read.insert(*uid, *version);
            Report(feedback, QStringLiteral(" Device 0x%1 reports software version %2").arg(Hex(*uid), version->text),
                   FeedbackNormal);
            if (feedback)
                feedback->SetCurrent(int(read.size()));
            uid = waiting.erase(uid);
        }
        if (waiting.isEmpty() || waitIsOver())
            break;
        // The pause before the next round ends with the wait, or at a cancel.
        const qint64 pauseEnd = std::min(Clock::NowMs() + kPollMs, deadline);
        while (Clock::NowMs() < pauseEnd && !cancel.Cancelled())
            Clock::SleepMs(std::min(pauseEnd - Clock::NowMs(), kCancelCheckMs));
    }

    if (cancel.Seen() && !waiting.isEmpty()) {
        Report(feedback,
               QStringLiteral(" Warning: Reading software versions cancelled; the next discovery reads the %1 "
                              "device(s) not read")
                   .arg(waiting.size()),
               FeedbackWarning);
        return read;
    }
    for (quint64 uid : std::as_const(waiting))
        Report(feedback,
               QStringLiteral(" Warning: Device 0x%1 did not report its software version within %2 seconds; the next "
                              "discovery reads it")
                   .arg(Hex(uid))
                   .arg(kWaitMs / 1000),
               FeedbackWarning);
    return read;
}

std::optional<LampVersion> LampVersionReader::ReadOnce(quint64 uid)
{
    TarvoDevice lamp;
    lamp.SetUniqueId(rdm::UidLow(uid), rdm::UidHigh(uid));
    // No feedback: a lamp still restarting does not answer, which is no news until the
    // wait is over.
    if (!protocol_->GetAllInfo(&lamp, nullptr) || lamp.GetSoftwareVersion() == TarvoDevice::NoSoftwareVersion())
        return std::nullopt;
    return LampVersion{lamp.GetSoftwareVersion(), lamp.GetBuildStatus()};
}
