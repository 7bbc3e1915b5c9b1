#include "link/rdm/RdmDiscoverySearch.h"

#include "link/feedback/Feedback.h"
#include "link/rdm/RdmText.h"
#include "platform/system/Clock.h"

#include <utility>

using rdm::Hex;

namespace {

// Keeps the lines written to it until it is known whether they are worth showing; asks the
// feedback it stands for whether the work was cancelled.
class HeldFeedback : public IFeedback
{
public:
    explicit HeldFeedback(IFeedback* parent) : parent_(parent) {}

    void AddString(QString text, FeedbackStatus status) override { lines_.append({std::move(text), status}); }
    void SetTotal(int) override {}
    void SetCurrent(int) override {}
    void Finished(FeedbackResult) override {}
    bool IsCancelled() override { return parent_ && parent_->IsCancelled(); }

    // Passes the lines kept on, in their order.
    void Release()
    {
        for (const Line& line : std::exchange(lines_, {}))
            rdm::Report(parent_, line.text, line.status);
    }

private:
    struct Line
    {
        QString text;
        FeedbackStatus status;
    };
    IFeedback* parent_;
    QList<Line> lines_;
};

} // namespace

RdmDiscoverySearch::RdmDiscoverySearch(ILine* line, IFeedback* feedback) : line_(line), feedback_(feedback) {}

void RdmDiscoverySearch::Search(quint64 low, quint64 high)
{
    if (!line_ || low > high || CheckCancelled())
        return;
    SearchRange(low, high);
}

bool RdmDiscoverySearch::CheckCancelled()
{
    if (!stopped_ && feedback_ && feedback_->IsCancelled())
        stopped_ = true;
    return stopped_;
}

void RdmDiscoverySearch::NotePhantom()
{
    if (++phantoms_ <= kMaxPhantomAnswers) {
        CheckCancelled();
        return;
    }
    stopped_ = true;
    if (feedback_)
        feedback_->AddString(QStringLiteral(" RDM Discovery: The line keeps answering where no device can be found; "
                                            "search stopped after %1 devices.")
                                 .arg(found_.size()),
                             FeedbackError);
}

struct RdmDiscoverySearch::Silence
{
    Silence(quint64 silentUid, IFeedback* parent) : uid(silentUid), lines(parent) {}
    quint64 uid;
    HeldFeedback lines;
};

void RdmDiscoverySearch::SearchRange(quint64 low, quint64 high, Silences* silences)
{
    // The thread's stop costs nothing to ask, unlike a command's IsCancelled: it is looked
    // at for every range, so that a queue that stops ends the search at once.
    if (platform::Clock::StopRequested())
        stopped_ = true;
    if (stopped_)
        return;
    rdm::Report(feedback_, QStringLiteral(" RDM Discovery: Searching range 0x%1 - 0x%2").arg(Hex(low), Hex(high)),
                FeedbackNormal);

    if (low == high) {
        std::unique_ptr<Silence> silence = MuteSingle(low);
        if (silence && silences)
            silences->push_back(std::move(silence));
        else if (silence)
            Settle(*silence, false);  // the whole search: nothing beside it explains anything
        return;
    }
    if (!BranchAnswers(low, high))
        return;

    // Both halves, upper first; exact on 48 bits, so no overflow.
    const quint64 mid = low + (high - low) / 2;
    const qsizetype foundBefore = found_.size();
    const int phantomsBefore = phantoms_;
    Silences upper;
    Silences lower;
    SearchRange(mid + 1, high, &upper);
    const qsizetype foundAbove = found_.size();
    SearchRange(low, mid, &lower);
    // A silence is explained by a fixture found in the other half of the range that answered.
    for (const auto& silence : upper)
        Settle(*silence, found_.size() > foundAbove);
    for (const auto& silence : lower)
        Settle(*silence, foundAbove > foundBefore);
    if (!stopped_ && found_.size() == foundBefore && phantoms_ == phantomsBefore)
        NotePhantom();  // the range answered, yet nothing in it did
}

bool RdmDiscoverySearch::BranchAnswers(quint64 low, quint64 high, int tries)
{
    for (int attempt = 0; attempt < tries; ++attempt) {
        if (line_->UniqueBranch(low, high))
            return true;
    }
    return false;
}

std::unique_ptr<RdmDiscoverySearch::Silence> RdmDiscoverySearch::MuteSingle(quint64 uid)
{
    using MuteAnswer = ILine::MuteAnswer;
    auto silence = std::make_unique<Silence>(uid, feedback_);
    bool silentOnly = true;
    bool replied = false;
    for (int attempt = 0; attempt < kMuteTries; ++attempt) {
        const MuteAnswer answer = line_->Mute(uid, &silence->lines);
        if (answer == MuteAnswer::Acknowledged) {
            silence->lines.Release();
            rdm::Report(feedback_, QStringLiteral(" RDM Discovery: Device found 0x%1").arg(Hex(uid)), FeedbackNormal);
            found_.append(uid);
            CheckCancelled();
            return nullptr;
        }
        silentOnly = silentOnly && answer == MuteAnswer::Silent;
        replied = replied || answer == MuteAnswer::Refused;
    }
    if (silentOnly)
        return silence;
    // A refusal, or a request the widget did not take: told as it came.
    silence->lines.Release();
    if (replied)
        unmuted_.append(uid);
    return nullptr;
}

void RdmDiscoverySearch::Settle(Silence& silence, bool explained)
{
    // A responder that answered the range is in range of a branch of its own UID; one try
    // is enough to tell it from nothing.
    if (!explained && !stopped_ && BranchAnswers(silence.uid, silence.uid, 1)) {
        silence.lines.Release();
        unmuted_.append(silence.uid);
        return;
    }
    rdm::Report(feedback_, QStringLiteral(" RDM Discovery: Nothing answers at 0x%1").arg(Hex(silence.uid)),
                FeedbackNormal);
}
