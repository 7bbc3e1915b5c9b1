#include "firmware/LampVersionReader.h"

#include "firmware/TarvoDevice.h"
#include "firmware/TarvoProtocol.h"
#include "link/rdm/RdmText.h"
#include "platform/system/Clock.h"

using rdm::Hex;
using rdm::Report;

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
    const qint64 start = platform::Clock::NowMs();
    for (;;) {
        // Taken before the round: however long the round takes, the lamps are asked once
        // more after the limit, so a lamp that restarted in time is never missed.
        const bool lastRound = platform::Clock::NowMs() - start >= kRestartLimitMs;
        for (auto uid = waiting.begin(); uid != waiting.end();) {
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
        if (waiting.isEmpty() || lastRound)
            break;
        platform::Clock::SleepMs(kPollMs);
    }
    for (quint64 uid : std::as_const(waiting))
        Report(feedback,
               QStringLiteral(" Error: Device 0x%1 did not report its software version within %2 seconds")
                   .arg(Hex(uid))
                   .arg(kRestartLimitMs / 1000),
               FeedbackError);
    return read;
}

std::optional<LampVersion> LampVersionReader::ReadOnce(quint64 uid)
{
    TarvoDevice lamp;
    lamp.SetUniqueId(rdm::UidLow(uid), rdm::UidHigh(uid));
    // No feedback: a lamp still restarting does not answer, which is no news until the
    // time is up.
    if (!protocol_->GetAllInfo(&lamp, nullptr) || lamp.GetSoftwareVersion() == TarvoDevice::NoSoftwareVersion())
        return std::nullopt;
    return LampVersion{lamp.GetSoftwareVersion(), lamp.GetBuildStatus()};
}
