/*
 * Tracks, per UID, how requests to each fixture ended during one discovery, and gives up on a
 * fixture once its waiting, a used-up request or a failure streak crosses a bound. Watches form a
 * per-thread stack: the constructor makes itself current and remembers the previous one, and the
 * destructor restores it, so Current() returns the innermost live watch.
 */
#include "link/rdm/RdmFixtureWatch.h"

#include "link/devices/DiscoveryGiveUps.h"
#include "link/rdm/RdmText.h"

#include <algorithm>

namespace {

thread_local RdmFixtureWatch* currentWatch = nullptr;

} // namespace

RdmFixtureWatch::RdmFixtureWatch(IFeedback* feedback) : feedback_(feedback), previous_(currentWatch)
{
    currentWatch = this;
}

RdmFixtureWatch::~RdmFixtureWatch()
{
    currentWatch = previous_;
}

RdmFixtureWatch* RdmFixtureWatch::Current()
{
    return currentWatch;
}

bool RdmFixtureWatch::IsGivenUp(quint64 uid) const
{
    return records_.value(uid).givenUp;
}

qint64 RdmFixtureWatch::PatienceLeftMs(quint64 uid) const
{
    return std::max<qint64>(0, kPatienceMs - records_.value(uid).waitedMs);
}

void RdmFixtureWatch::Note(quint64 uid, Outcome outcome, qint64 waitedMs)
{
    Record& record = records_[uid];
    // A fixture given up on stays so, and its warning is written only once.
    if (record.givenUp)
        return;
    record.waitedMs += std::max<qint64>(0, waitedMs);
    if (outcome == Outcome::Answered)
        record.failuresInARow = 0;
    else if (outcome == Outcome::Failed)
        ++record.failuresInARow;

    // Patience is tested first: 58000 ms already waited plus a request that waited 3000 gives
    // 61000 and that reason, whatever the outcome.
    if (record.waitedMs >= kPatienceMs)
        GiveUp(uid, record, QStringLiteral("it kept the discovery waiting for %1 seconds").arg(kPatienceMs / 1000));
    else if (outcome == Outcome::RetriesUsedUp)
        GiveUp(uid, record, QStringLiteral("it used up the retries of one request"));
    else if (record.failuresInARow >= kMaxFailuresInARow)
        GiveUp(uid, record, QStringLiteral("it did not answer %1 requests in a row").arg(kMaxFailuresInARow));
}

void RdmFixtureWatch::GiveUp(quint64 uid, Record& record, const QString& why)
{
    record.givenUp = true;
    DiscoveryGiveUps::Note(uid, why);
    rdm::Report(feedback_,
                QStringLiteral(" Warning: Device 0x%1 is asked nothing more in this discovery: %2.").arg(rdm::Hex(uid), why),
                FeedbackWarning);
}
