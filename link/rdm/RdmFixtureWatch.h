#pragma once

#include <QHash>
#include <QString>
#include <QtGlobal>

class IFeedback;

// How each fixture has answered so far in one discovery, so that a fixture that has
// stopped answering, or keeps the line waiting, cannot keep every other fixture out of
// sight. A fixture is given up on - asked nothing more in that discovery - once
//  - one request to it has used up its retries (no reply to any of its sends, or busy or
//    ACK_TIMER answers until the request's bound), or
//  - kMaxFailuresInARow requests in a row have failed (no reply, or replies that fail their
//    checks: a broken checksum, addressed to another controller, a malformed NACK), or
//  - the busy and ACK_TIMER answers it gave have made the discovery wait kPatienceMs in all.
// Giving up writes one warning line that names the fixture and why, and notes it with the
// same reason in the discovery's DiscoveryGiveUps. What was read of the fixture before
// stays with it, and the discovery goes on.
//
// A watch binds itself to the thread that makes it (the command thread, for the length of
// a discovery); the RDM engines on that thread - the standard one and the families' own -
// find it with Current() and report every request to a fixture. Single-threaded: only that
// thread uses it.
class RdmFixtureWatch
{
public:
    // How one request to a fixture ended.
    enum class Outcome {
        Answered,       // a reply that passed its checks: ACK, ACK_OVERFLOW or NACK
        Failed,         // no reply, or a reply that failed its checks
        RetriesUsedUp,  // the request stopped on one of its bounds, having resent all it may
        NotSent,        // the widget did not take the request: no fault of the fixture's
    };

    // Three failures in a row are no longer bad luck on the line.
    static constexpr int kMaxFailuresInARow = 3;
    // What one fixture may make a discovery wait with busy and ACK_TIMER answers.
    static constexpr qint64 kPatienceMs = 60000;

    // `feedback` (may be null) gets the give-up lines; it must outlive the watch.
    explicit RdmFixtureWatch(IFeedback* feedback);
    ~RdmFixtureWatch();
    RdmFixtureWatch(const RdmFixtureWatch&) = delete;
    RdmFixtureWatch& operator=(const RdmFixtureWatch&) = delete;

    // The calling thread's watch, or null when no discovery runs on it.
    static RdmFixtureWatch* Current();

    bool IsGivenUp(quint64 uid) const;
    // How much longer the fixture may still make the discovery wait for its answers.
    qint64 PatienceLeftMs(quint64 uid) const;
    // One request to `uid` has ended with `outcome`, after waiting `waitedMs` for the
    // fixture's busy and ACK_TIMER answers.
    void Note(quint64 uid, Outcome outcome, qint64 waitedMs);

private:
    struct Record
    {
        int failuresInARow = 0;
        qint64 waitedMs = 0;
        bool givenUp = false;
    };
    void GiveUp(quint64 uid, Record& record, const QString& why);

    IFeedback* const feedback_;
    RdmFixtureWatch* const previous_;
    QHash<quint64, Record> records_;
};
