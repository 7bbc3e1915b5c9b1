#pragma once

#include <QList>
#include <QtGlobal>

#include <memory>
#include <vector>

class IFeedback;

// The binary search of E1.20 discovery, apart from the wire it runs on, so that it can be
// tested against a model of a line as well as against packets.
//
// A range [low, high] of UIDs is asked with DISC_UNIQUE_BRANCH (up to kBranchTries times)
// whether anything un-muted lies in it. A range that answers is halved, and both halves
// are searched, the upper one first; a single UID is muted with DISC_MUTE (up to
// kMuteTries times) and counts as found only when the mute is acknowledged. A muted
// responder stays quiet, so no range is asked twice and every found UID is reported once.
//
// Halving ends in pairs of UIDs, so the UID beside every fixture is asked to mute as well,
// and nothing answers there. A single UID's mute that drew no reply keeps its lines back
// until the rest of the range that answered has been searched: when a fixture was found
// there, that fixture was the answer, and the silence gives one normal line. When nothing
// was, a branch of that UID alone (once) tells a responder that answers the search but does
// not acknowledge its mute — its mute's warnings are given, and it is listed in Unmuted() —
// from silence where nothing is. So a line of well-behaved fixtures costs no request more.
//
// The search always ends: besides the finite depth (48 halvings), it stops when the line
// gives more than kMaxPhantomAnswers answers that lead to no fixture (a range that answers
// while nothing in it acknowledges a mute), which is what a noisy line or a stuck responder
// looks like; and when the feedback says the work was cancelled. Cancellation is asked
// before the search and after each fixture found or answer unexplained, not at every range:
// a command's IsCancelled pauses, and a search looks at about a hundred ranges a fixture.
// A stop of the calling thread (platform::Clock::StopRequested) is looked at for every range.
//
// Single-threaded: runs on the command thread inside a discovery.
class RdmDiscoverySearch
{
public:
    // What the search needs of the line. The RDM engine serves it with its
    // DiscoveryUniqueBranch and DiscoveryMute; tests may serve it with a model.
    class ILine
    {
    public:
        virtual ~ILine() = default;
        // One DISC_UNIQUE_BRANCH over [low, high]: true when anything answered.
        virtual bool UniqueBranch(quint64 low, quint64 high) = 0;
        // How one DISC_MUTE ended.
        enum class MuteAnswer {
            Acknowledged,
            Silent,   // no reply came
            Refused,  // a reply came that is no acknowledgement (a NACK, a broken reply)
            NotSent,  // the widget did not take the request
        };
        // One DISC_MUTE to `uid`, writing its lines to `feedback`.
        virtual MuteAnswer Mute(quint64 uid, IFeedback* feedback) = 0;
    };

    // How often a range is asked before it is taken to be empty.
    static constexpr int kBranchTries = 5;
    // How often a single UID is asked to mute before it is given up.
    static constexpr int kMuteTries = 3;
    // Answers that lead to no fixture before the line is taken to be noise. A real line
    // gives one for each responder that never acknowledges its mute, whatever the number
    // of fixtures that behave.
    static constexpr int kMaxPhantomAnswers = 64;

    // `line` and `feedback` (may be null) must outlive the search.
    RdmDiscoverySearch(ILine* line, IFeedback* feedback);

    // Searches [low, high] (low <= high, 48-bit UIDs). Writes " RDM Discovery: Searching
    // range 0x<low> - 0x<high>" for every range it looks at, " RDM Discovery: Device
    // found 0x<uid>" for every fixture found and " RDM Discovery: Nothing answers at
    // 0x<uid>" for a single UID where nothing is; the UIDs found are appended to Found()
    // in the order they were found.
    void Search(quint64 low, quint64 high);

    const QList<quint64>& Found() const { return found_; }
    // The UIDs where a responder answered but never acknowledged its mute, in the order met.
    const QList<quint64>& Unmuted() const { return unmuted_; }
    // True when the search gave up early (noise, or cancelled); Found() holds what it had.
    bool Stopped() const { return stopped_; }
    int PhantomAnswers() const { return phantoms_; }

private:
    // A single UID whose mute drew no reply, and the lines of its mutes, held back.
    struct Silence;
    using Silences = std::vector<std::unique_ptr<Silence>>;

    // Searches [low, high]. A single UID's silence goes to `silences`, for the range that
    // answered to settle once both its halves are searched; settled at once without.
    void SearchRange(quint64 low, quint64 high, Silences* silences = nullptr);
    // Mutes the single UID `uid`; its silence, or null when it was found or its lines told
    // something else (a refusal, a request not sent).
    std::unique_ptr<Silence> MuteSingle(quint64 uid);
    // Says what a silence was: `explained` when the answer of its range came from a fixture
    // found beside it; else a branch of it alone tells.
    void Settle(Silence& silence, bool explained);
    // Whether anything answers a branch over [low, high], asked up to `tries` times.
    bool BranchAnswers(quint64 low, quint64 high, int tries = kBranchTries);
    void NotePhantom();
    // Stops the search when the feedback says so; true once stopped.
    bool CheckCancelled();

    ILine* line_;
    IFeedback* feedback_;
    QList<quint64> found_;
    QList<quint64> unmuted_;
    int phantoms_ = 0;
    bool stopped_ = false;
};
