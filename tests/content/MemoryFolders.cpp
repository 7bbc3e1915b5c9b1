/*
 * Keeps in-memory content trees that answer the asynchronous folder contract for tests. A
 * MemoryFolder owns its children, checks each change request on the calling thread, and turns an
 * accepted change into a job. The job runs at once, is posted to the single MemoryLink worker
 * thread, or is parked until ReleaseHeld. Every job goes through RunAccepted, which takes
 * ContentMutex and looks the folder up in the LiveFolders registry before applying the change and
 * calling Finished. Applied changes append lines to a ChangeLog shared down a tree.
 * MemoryAggregator groups its folders into a MemoryAggregateFolder that clones added contents into
 * each member, and FeedbackRecorder captures feedback calls under its own mutex.
 */
#include "tests/content/MemoryFolders.h"

#include "content/ContentMutex.h"
#include "content/policies/PolicyBase.h"
#include "platform/system/Clock.h"

#include <QSet>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace {

// How long the link thread takes before it answers: long enough that the asking thread is
// waiting by then.
constexpr int kLinkLatencyMs = 5;

// Registry of the folders not yet destroyed, created on first use. In this file it is read and
// written only while ContentMutex is held: in the constructor, the destructor and IsAlive.
QSet<const MemoryFolder*>& LiveFolders()
{
    static QSet<const MemoryFolder*> folders;
    return folders;
}

// Gives refusal texts a word for a null child, so they can still be built when no node was passed.
QString Describe(const ContentBase* node)
{
    return node ? node->GetName() : QStringLiteral("(none)");
}

// Makes an accepted change: `apply` under ContentMutex while `folder` lives, then Finished.
void RunAccepted(const MemoryFolder* folder, bool fail, IFeedback* feedback, const std::function<bool()>& apply)
{
    // Under the lock throughout: the folder cannot die between the look and Finished, and a
    // folder that has died never calls its changes' feedback again.
    ContentLocker lock(&ContentMutex);
    // The job holds a raw pointer, and this lookup only compares addresses. A destroyed folder
    // makes the job end here with no Finished at all, not even a Failure.
    if (!MemoryFolder::IsAlive(folder))
        return;
    // An injected failure short-circuits, so `apply` never runs: the tree and the change log stay
    // as they were and the feedback gets Failure.
    const bool done = !fail && apply();
    // The feedback may be null, and then the change is made without any report.
    if (feedback)
        feedback->Finished(done ? FeedbackSuccess : FeedbackFailure);
}

using PendingChildren = std::shared_ptr<std::vector<std::unique_ptr<ContentBase>>>;

// The children of an accepted AddChild: the folder's from then on, deleted with the job when
// the change is never made.
PendingChildren TakeOver(const QList<ContentBase*>& children)
{
    // std::function needs a copyable callable, and a vector of unique_ptr is not copyable, so the
    // owning vector is shared. Any child still in it when the last job copy goes away is deleted
    // with it.
    auto pending = std::make_shared<std::vector<std::unique_ptr<ContentBase>>>();
    for (ContentBase* child : children)
        pending->emplace_back(child);
    return pending;
}

} // namespace

// ---- MemoryContent ----

MemoryContent::MemoryContent(const QString& name, int address, ContentFolder* parent) : Content(parent)
{
    // Name and address are set after the base has taken the parent pointer, so the parent is known
    // while they are set.
    SetName(name);
    SetAddress(address);
}

Content* MemoryContent::Clone()
{
    // The fields are read under the lock because jobs on the link thread may be renaming or
    // loading this content. The copy has no parent, keeps the key and MosavraID, and carries the
    // not-loaded flag.
    ContentLocker lock(&ContentMutex);
    auto* copy = new MemoryContent(GetName(), GetAddress());
    copy->SetKey(Key());
    copy->SetMosavraID(GetMosavraID());
    copy->notLoaded_ = notLoaded_;
    return copy;
}

bool MemoryContent::IsNotLoaded() const
{
    // Locked because LoadChild's job clears this flag from the link thread.
    ContentLocker lock(&ContentMutex);
    return notLoaded_;
}

void MemoryContent::SetNotLoaded(bool notLoaded)
{
    ContentLocker lock(&ContentMutex);
    notLoaded_ = notLoaded;
}

// ---- MemoryLink ----

struct MemoryLink::State {
    // Guards jobs, running and stopping; Loop drops it while a job sleeps and runs.
    std::mutex mutex;
    // One condition for two waits: Loop waits for work or stopping, and Drain waits for idleness.
    // Every change is therefore signalled with notify_all.
    std::condition_variable changed;
    std::deque<std::function<void()>> jobs;
    bool running = false;
    bool stopping = false;
    std::thread thread;

    // Runs jobs one at a time in posting order. Each job is preceded by the latency sleep, taken
    // outside the lock so that Post and Drain are not blocked during it.
    void Loop()
    {
        std::unique_lock lock(mutex);
        for (;;) {
            changed.wait(lock, [&] { return stopping || !jobs.empty(); });
            // Returns only on an empty queue. Once stopping is set, the jobs already queued still
            // run before the thread ends.
            if (jobs.empty())
                return;
            std::function<void()> job = std::move(jobs.front());
            jobs.pop_front();
            // Set before unlocking, so Drain cannot see an empty queue and return while this job
            // is still running.
            running = true;
            lock.unlock();
            platform::Clock::SleepMs(kLinkLatencyMs);
            job();
            lock.lock();
            // A job that posts another job pushes it before this flag is cleared, so Drain also
            // waits for work that jobs add.
            running = false;
            changed.notify_all();
        }
    }
};

// The thread holds a raw State pointer. The destructor joins it before state_ is destroyed, which
// keeps that pointer valid for the thread's whole life.
MemoryLink::MemoryLink() : state_(std::make_unique<State>())
{
    state_->thread = std::thread([state = state_.get()] { state->Loop(); });
}

// The flag is set under the mutex so Loop cannot miss it between its check and its wait. Queued
// jobs still run before join returns.
MemoryLink::~MemoryLink()
{
    {
        std::lock_guard lock(state_->mutex);
        state_->stopping = true;
    }
    state_->changed.notify_all();
    state_->thread.join();
}

// A function-local static, so the worker thread starts on first use and is joined during static
// destruction.
MemoryLink& MemoryLink::Instance()
{
    static MemoryLink link;
    return link;
}

void MemoryLink::Post(std::function<void()> job)
{
    {
        std::lock_guard lock(state_->mutex);
        state_->jobs.push_back(std::move(job));
    }
    state_->changed.notify_all();
}

// Waits for the queue to be empty and no job to be running. Called from inside a job it would
// never return, because running stays true there.
void MemoryLink::Drain()
{
    std::unique_lock lock(state_->mutex);
    state_->changed.wait(lock, [&] { return state_->jobs.empty() && !state_->running; });
}

// ---- ChangeLog ----

void ChangeLog::Append(const QString& line)
{
    QMutexLocker lock(&mutex_);
    lines_.append(line);
}

QStringList ChangeLog::Lines() const
{
    QMutexLocker lock(&mutex_);
    return lines_;
}

// The verb must be followed by a space. Lines("add") returns both "add Sub/Copy@9" and aggregate
// lines such as "add aggregate/Sky@5 x2", but no "address…" line.
QStringList ChangeLog::Lines(const QString& verb) const
{
    QMutexLocker lock(&mutex_);
    QStringList lines;
    for (const QString& line : lines_) {
        if (line.startsWith(verb + QLatin1Char(' ')))
            lines.append(line);
    }
    return lines;
}

void ChangeLog::Clear()
{
    QMutexLocker lock(&mutex_);
    lines_.clear();
}

// ---- MemoryFolder ----

MemoryFolder::MemoryFolder(PolicyBase* policy, const QString& name, int address, MemoryFolder* parent)
    : ContentPolicyFolder(policy, parent),
      log_(parent ? parent->log_ : std::make_shared<ChangeLog>()),
      answer_(parent ? parent->answer_ : Answer::AtOnce),
      aggregator_(parent ? parent->aggregator_ : nullptr)
{
    // The answer mode and aggregator were copied from the parent in the initializer list, so later
    // changes to the parent do not reach this folder. The log, by contrast, is the same shared
    // object.
    SetName(name);
    SetAddress(address);
    // Registered under the same lock RunAccepted holds, so a job never sees a half-made folder as
    // alive.
    ContentLocker lock(&ContentMutex);
    LiveFolders().insert(this);
}

MemoryFolder::~MemoryFolder()
{
    // Deregistering under ContentMutex orders this with RunAccepted. A job either finishes its
    // change and Finished before the destructor goes on, or finds the folder gone. The owned
    // children are deleted here, under the lock.
    ContentLocker lock(&ContentMutex);
    LiveFolders().remove(this);
    children_.clear();
}

bool MemoryFolder::IsAlive(const MemoryFolder* folder)
{
    ContentLocker lock(&ContentMutex);
    return LiveFolders().contains(folder);
}

// Set-up only: no checks and no log line. The Added signal is still emitted through Adopt.
MemoryContent* MemoryFolder::AddContent(const QString& name, int address)
{
    auto* content = new MemoryContent(name, address, this);
    Adopt(content);
    return content;
}

// Policy choice, in order: the one passed in, then this folder's NewChildPolicy for kind 0, then
// this folder's own policy, which may be null.
MemoryFolder* MemoryFolder::AddFolder(const QString& name, int address, PolicyBase* policy)
{
    if (!policy && Policy())
        policy = Policy()->NewChildPolicy(this, 0);
    if (!policy)
        policy = Policy();
    auto* folder = new MemoryFolder(policy, name, address, this);
    Adopt(folder);
    return folder;
}

// Slots connected directly run while ContentMutex is held. Any child that is not a ContentFolder
// is treated as a Content.
void MemoryFolder::Adopt(ContentBase* child)
{
    ContentLocker lock(&ContentMutex);
    child->SetParent(this);
    children_.emplace_back(child);
    if (auto* folder = qobject_cast<ContentFolder*>(child))
        emit FolderAdded(this, folder);
    else
        emit ContentAdded(this, static_cast<Content*>(child));
}

ContentBase* MemoryFolder::Take(ContentBase* child)
{
    ContentLocker lock(&ContentMutex);
    for (auto it = children_.begin(); it != children_.end(); ++it) {
        if (it->get() != child)
            continue;
        // Ownership is released before erase, so removing the slot does not delete the child; the
        // caller owns it from here.
        it->release();
        children_.erase(it);
        if (auto* folder = qobject_cast<ContentFolder*>(child))
            emit FolderRemoved(this, folder);
        else
            emit ContentRemoved(this, static_cast<Content*>(child));
        return child;
    }
    // A child that is not found emits no signal.
    return nullptr;
}

bool MemoryFolder::HasChild(const ContentBase* child) const
{
    ContentLocker lock(&ContentMutex);
    for (const auto& owned : children_) {
        if (owned.get() == child)
            return true;
    }
    return false;
}

// The list is swapped out under the lock and posted outside it. Held jobs always go to the link
// thread, even in AtOnce mode. Changes held after the swap wait for the next call.
void MemoryFolder::ReleaseHeld()
{
    QList<std::function<void()>> jobs;
    {
        ContentLocker lock(&ContentMutex);
        jobs.swap(heldJobs_);
    }
    for (auto& job : jobs)
        MemoryLink::Instance().Post(std::move(job));
}

int MemoryFolder::ChildCount() const
{
    ContentLocker lock(&ContentMutex);
    return int(children_.size());
}

ContentBase* MemoryFolder::Child(int index)
{
    ContentLocker lock(&ContentMutex);
    // at() throws std::out_of_range for a bad index; a negative index becomes a huge size_t and
    // throws as well.
    return children_.at(std::size_t(index)).get();
}

const ContentBase* MemoryFolder::Child(int index) const
{
    ContentLocker lock(&ContentMutex);
    return children_.at(std::size_t(index)).get();
}

// The clash check comes before the range check. Address 0 skips the range check, while 300 in
// folder F with a 1–255 range gives "Address 300 is outside F".
QString MemoryFolder::CheckPlace(const ContentBase* node, const QString& name, int address)
{
    ContentLocker lock(&ContentMutex);
    if (ConflictsFor(node, name, address))
        return QStringLiteral("%1@%2 clashes in %3").arg(name).arg(address).arg(GetName());
    if (address != 0 && (address < MinAddress() || address > MaxAddress()))
        return QStringLiteral("Address %1 is outside %2").arg(address).arg(GetName());
    return {};
}

// Callers return false when this answers true. The injected refusal is checked first, so a refused
// read-only folder sends its own text rather than the read-only text.
bool MemoryFolder::RefusesAtOnce(Change change, IFeedback* feedback)
{
    if (refused_ & change)
        return !Refuse(feedback, QStringLiteral("%1 refuses the change").arg(GetName()));
    if (IsChildrenReadOnly())
        return !Refuse(feedback, QString::fromLatin1(kNotModifiableText));
    return false;
}

// Every accepted change counts toward Accepted, and this always answers true. The routing order is
// held, then Later, then immediate.
bool MemoryFolder::Accept(Change change, IFeedback* feedback, std::function<bool()> apply)
{
    std::function<void()> now;
    {
        ContentLocker lock(&ContentMutex);
        ++accepted_;
        // Fixed at accept time: a SetFailing call made while the job waits does not change its
        // outcome.
        const bool fail = failing_ & change;
        auto job = [folder = this, fail, feedback, apply = std::move(apply)] {
            RunAccepted(folder, fail, feedback, apply);
        };
        if (held_ & change)
            heldJobs_.append(std::move(job));
        else if (answer_ == Answer::Later)
            MemoryLink::Instance().Post(std::move(job));
        else
            now = std::move(job);
    }
    // Outside the lock: the caller's feedback may take locks of its own.
    if (now)
        now();
    return true;
}

bool MemoryFolder::CreateFolder(const QString& name, int address, int kind, IFeedback* feedback)
{
    if (RefusesAtOnce(Create, feedback))
        return false;
    // A kind is checked only when this folder has a policy. Without one, childPolicy is null and
    // AddFolder falls back to the folder's own policy.
    PolicyBase* childPolicy = Policy() ? Policy()->NewChildPolicy(this, kind) : nullptr;
    if (Policy() && !childPolicy)
        return Refuse(feedback, QStringLiteral("%1 makes no folder of kind %2").arg(GetName()).arg(kind));
    if (const QString problem = CheckPlace(nullptr, name, address); !problem.isEmpty())
        return Refuse(feedback, problem);
    // Name, address and policy are captured by value. In the tests, creating "Sub" at 3 in B logs
    // "create B/Sub@3".
    return Accept(Create, feedback, [=, this] {
        AddFolder(name, address, childPolicy);
        log_->Append(QStringLiteral("create %1/%2@%3").arg(GetName(), name).arg(address));
        return true;
    });
}

bool MemoryFolder::AddChild(QList<ContentBase*> children, IFeedback* feedback)
{
    if (RefusesAtOnce(Add, feedback))
        return false;
    // Each child is checked against this folder's present children. A folder child goes through
    // AcceptsFolder, and any other child must be a Content that AcceptsContent takes.
    for (ContentBase* child : children) {
        auto* folder = qobject_cast<ContentFolder*>(child);
        auto* content = qobject_cast<Content*>(child);
        if (folder ? !AcceptsFolder(folder) : !(content && AcceptsContent(content)))
            return Refuse(feedback, QStringLiteral("%1 does not take %2").arg(GetName(), Describe(child)));
        if (const QString problem = CheckPlace(nullptr, child->GetName(), child->GetAddress()); !problem.isEmpty())
            return Refuse(feedback, problem);
    }
    // From here on the children belong to the job. On refusal they stay with the caller.
    return Accept(Add, feedback, [pending = TakeOver(children), this] {
        for (auto& child : *pending) {
            log_->Append(QStringLiteral("add %1/%2@%3").arg(GetName(), child->GetName()).arg(child->GetAddress()));
            // The log line is written before Adopt, while the name and address are read from the
            // still-pending child.
            Adopt(child.release());
        }
        pending->clear();
        return true;
    });
}

bool MemoryFolder::ModifyChild(ContentBase* child, const QString& name, int address, IFeedback* feedback)
{
    if (RefusesAtOnce(Modify, feedback))
        return false;
    if (!HasChild(child))
        return Refuse(feedback, QStringLiteral("%1 is not in %2").arg(Describe(child), GetName()));
    if (const QString problem = CheckPlace(child, name, address); !problem.isEmpty())
        return Refuse(feedback, problem);
    return Accept(Modify, feedback, [=, this] {
        // Checked again when the job runs, because the child may have been removed while the
        // change was queued or held. Failure then reaches Finished.
        if (!HasChild(child))
            return false;
        const QString oldName = child->GetName();
        const int oldAddress = child->GetAddress();
        if (oldName != name)
            log_->Append(QStringLiteral("rename %1/%2 -> %3").arg(GetName(), oldName, name));
        if (oldAddress != address)
            log_->Append(QStringLiteral("renumber %1/%2 %3 -> %4").arg(GetName(), name).arg(oldAddress).arg(address));
        child->SetName(name);
        child->SetAddress(address);
        return true;
    });
}

bool MemoryFolder::MoveHere(ContentBase* child, IFeedback* feedback)
{
    if (RefusesAtOnce(Move, feedback))
        return false;
    // Only a child of another MemoryFolder can be moved here; a null child, an unparented one, or
    // one already here is refused.
    auto* from = child ? qobject_cast<MemoryFolder*>(child->GetParent()) : nullptr;
    if (!from || from == this)
        return Refuse(feedback, QStringLiteral("%1 can't be moved to %2").arg(Describe(child), GetName()));
    if (auto* folder = qobject_cast<ContentFolder*>(child); folder && IsInside(folder))
        return Refuse(feedback, QStringLiteral("%1 can't be moved into itself").arg(Describe(child)));
    if (const QString problem = CheckPlace(child, child->GetName(), child->GetAddress()); !problem.isEmpty())
        return Refuse(feedback, problem);
    return Accept(Move, feedback, [=, this] {
        // The source's liveness is checked before it is dereferenced, since the source can be
        // destroyed while the move waits.
        if (!IsAlive(from) || !from->HasChild(child))
            return false;
        log_->Append(QStringLiteral("move %1 %2 -> %3").arg(child->GetName(), from->GetName(), GetName()));
        // Take emits the source's Removed signal, then Adopt emits this folder's Added signal.
        Adopt(from->Take(child));
        return true;
    });
}

bool MemoryFolder::RemoveChild(ContentBase* child, IFeedback* feedback)
{
    if (RefusesAtOnce(Remove, feedback))
        return false;
    if (!HasChild(child))
        return Refuse(feedback, QStringLiteral("%1 is not in %2").arg(Describe(child), GetName()));
    return Accept(Remove, feedback, [=, this] {
        if (!HasChild(child))
            return false;
        log_->Append(QStringLiteral("remove %1/%2").arg(GetName(), child->GetName()));
        delete Take(child);
        return true;
    });
}

// RefusesAtOnce is not used, so read-only folders still load. Only an injected Load refusal stops
// the request, and only MemoryContent children are accepted.
bool MemoryFolder::LoadChild(Content* child, IFeedback* feedback)
{
    if (refused_ & Load)
        return Refuse(feedback, QStringLiteral("%1 refuses the change").arg(GetName()));
    auto* placeholder = qobject_cast<MemoryContent*>(child);
    if (!placeholder || !HasChild(child))
        return Refuse(feedback, QStringLiteral("%1 is not in %2").arg(Describe(child), GetName()));
    return Accept(Load, feedback, [=, this] {
        if (!HasChild(placeholder))
            return false;
        log_->Append(QStringLiteral("load %1/%2").arg(GetName(), placeholder->GetName()));
        placeholder->SetNotLoaded(false);
        return true;
    });
}

// ---- aggregation ----

MemoryAggregateFolder::MemoryAggregateFolder(const QList<MemoryFolder*>& members)
    : MemoryFolder(members.first()->Policy(), QStringLiteral("aggregate")), members_(members)
{
    // The aggregate's own new log is replaced by the first member's. Its writes then land in that
    // member's tree log.
    UseLog(members.first()->SharedLog());
}

// The list must not be empty. Aggregate only builds one from two or more folders.
bool MemoryAggregateFolder::AcceptsContent(const Content* content)
{
    return members_.first()->AcceptsContent(content);
}

bool MemoryAggregateFolder::AddChild(QList<ContentBase*> children, IFeedback* feedback)
{
    if (RefusesAtOnce(Add, feedback))
        return false;
    // Every child must fit every member. Folders are refused because only Content children pass.
    for (MemoryFolder* member : members_) {
        for (ContentBase* child : children) {
            auto* content = qobject_cast<Content*>(child);
            if (!content || !member->AcceptsContent(content))
                return Refuse(feedback, QStringLiteral("%1 does not take %2").arg(member->GetName(), Describe(child)));
            if (const QString problem = member->CheckPlace(nullptr, child->GetName(), child->GetAddress());
                !problem.isEmpty())
                return Refuse(feedback, problem);
        }
    }
    return Accept(Add, feedback, [pending = TakeOver(children), this] {
        for (auto& child : *pending) {
            auto* content = static_cast<Content*>(child.get());
            // One line per child, whatever the number of live members: two members give "add
            // aggregate/Sky@5 x2".
            Log().Append(QStringLiteral("add %1/%2@%3 x%4")
                             .arg(GetName(), content->GetName())
                             .arg(content->GetAddress())
                             .arg(members_.size()));
            for (MemoryFolder* member : members_) {
                if (IsAlive(member))
                    member->Adopt(content->Clone());
            }
        }
        // The originals were never released, so clearing deletes them. The members keep only
        // clones.
        pending->clear();
        return true;
    });
}

MemoryAggregator::~MemoryAggregator() = default;

bool MemoryAggregator::Aggregate(const QList<ContentFolder*>& destinations, QList<ContentFolder*>& result)
{
    ++aggregateCalls_;
    QList<MemoryFolder*> mine;
    QList<ContentFolder*> others;
    for (ContentFolder* destination : destinations) {
        auto* folder = qobject_cast<MemoryFolder*>(destination);
        // Only MemoryFolders whose aggregator is this object are grouped, and they keep the order
        // they had in the destinations.
        if (folder && folder->Aggregator() == this)
            mine.append(folder);
        else
            others.append(destination);
    }
    if (mine.size() < 2) {
        // With fewer than two of its own folders, the destinations pass through unchanged.
        result = destinations;
        return false;
    }
    auto aggregate = std::make_unique<MemoryAggregateFolder>(mine);
    aggregate->SetAnswer(mine.first()->GetAnswer());
    // For destinations [m1, x, m2] this gives [aggregate(m1, m2), x].
    result = QList<ContentFolder*>{aggregate.get()} + others;
    made_.push_back(std::move(aggregate));
    return true;
}

// Each aggregate found in `folders` is dropped from that list and destroyed. A change it has
// accepted but not yet run then ends without Finished.
void MemoryAggregator::Release(QList<ContentFolder*>& folders)
{
    for (auto it = made_.begin(); it != made_.end();) {
        if (folders.removeAll(it->get()) > 0) {
            it = made_.erase(it);
            ++released_;
        } else {
            ++it;
        }
    }
}

// ---- FeedbackRecorder ----

void FeedbackRecorder::AddString(QString text, FeedbackStatus status)
{
    QList<std::function<void()>> due;
    {
        QMutexLocker lock(&mutex_);
        lines_.append({text, status});
        // Matching happens on substrings. An empty cancel text never cancels.
        if (!cancelText_.isEmpty() && text.contains(cancelText_))
            cancelled_ = true;
        // A trigger fires each time a matching text arrives, not only the first time.
        for (const auto& [trigger, action] : actions_) {
            if (text.contains(trigger))
                due.append(action);
        }
    }
    // Actions run after the mutex is released. An action may therefore call Cancel or another
    // recorder method without blocking on this non-recursive QMutex.
    for (const auto& action : due)
        action();
}

void FeedbackRecorder::SetTotal(int total)
{
    QMutexLocker lock(&mutex_);
    totals_.append(total);
}

void FeedbackRecorder::SetCurrent(int current)
{
    QMutexLocker lock(&mutex_);
    currents_.append(current);
}

void FeedbackRecorder::Finished(FeedbackResult result)
{
    QMutexLocker lock(&mutex_);
    results_.append(result);
}

// Nothing in this file clears the flag once it is set.
bool FeedbackRecorder::IsCancelled()
{
    QMutexLocker lock(&mutex_);
    return cancelled_;
}

void FeedbackRecorder::Cancel()
{
    QMutexLocker lock(&mutex_);
    cancelled_ = true;
}

void FeedbackRecorder::CancelOnText(const QString& text)
{
    QMutexLocker lock(&mutex_);
    cancelText_ = text;
}

void FeedbackRecorder::OnText(const QString& text, std::function<void()> action)
{
    QMutexLocker lock(&mutex_);
    actions_.append({text, std::move(action)});
}

QStringList FeedbackRecorder::Texts() const
{
    QMutexLocker lock(&mutex_);
    QStringList texts;
    for (const Line& line : lines_)
        texts.append(line.text);
    return texts;
}

QStringList FeedbackRecorder::Texts(FeedbackStatus status) const
{
    QMutexLocker lock(&mutex_);
    QStringList texts;
    for (const Line& line : lines_) {
        if (line.status == status)
            texts.append(line.text);
    }
    return texts;
}

QList<int> FeedbackRecorder::Totals() const
{
    QMutexLocker lock(&mutex_);
    return totals_;
}

QList<int> FeedbackRecorder::Currents() const
{
    QMutexLocker lock(&mutex_);
    return currents_;
}

QList<FeedbackResult> FeedbackRecorder::Results() const
{
    QMutexLocker lock(&mutex_);
    return results_;
}
