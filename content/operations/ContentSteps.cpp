/*
 * Carries out the single steps from which content operations are built, plus the name, address and
 * counting helpers they share. Every step routine follows one path: it writes its progress text,
 * checks that the folder's fixture has not been announced removed, hands one asynchronous folder
 * change a lease of a FeedbackWrapper, and waits for that change's outcome. CopyStep may run two
 * changes in one step, a load and then an add, and splits the 0..100 progress between them with
 * Share. Tree reads happen under ContentMutex in short blocks that end before any wait, so the
 * worker thread never waits while holding the lock.
 */
#include "content/operations/ContentSteps.h"

#include "content/ContentFolder.h"
#include "content/ContentMutex.h"
#include "content/operations/FeedbackWrapper.h"
#include "content/policies/ContentPolicy.h"
#include "content/policies/PolicyFolder.h"
#include "link/devices/DeviceManager.h"

#include <QSet>

#include <memory>

namespace {

IFeedback* Usable(IFeedback* feedback)
{
    // A null feedback becomes one static SilentFeedback shared by every call, so the steps can
    // write texts without checking for null.
    static SilentFeedback none;
    return feedback ? feedback : &none;
}

QString NameOrNone(const ContentBase* node)
{
    return node ? node->GetName() : QStringLiteral("(none)");
}

// The part of a step's 0..100 that one of its folder changes reports into.
struct Share
{
    // The defaults cover the whole step, which is what every single-change step uses.
    int low = 0;
    int high = 100;
};

// Runs one asynchronous folder change through a wrapper for `share` of `feedback` (whose
// total becomes 100) and waits for its outcome. `change` gets the feedback to hand to the
// folder and answers whether the folder took the change on; a refusal costs `failure` as
// an error text.
template <class Change>
int RunChange(IFeedback* feedback, const ContentFolder* folder, const QString& failure, Change change,
              Share share = {})
{
    // Its fixture has gone: nothing there would carry the change out.
    if (IsOfRemovedFixture(folder)) {
        feedback->AddString(SkippedFixtureText(folder), FeedbackError);
        return 1;
    }
    // The total is set before the wrapper is built, so a Share such as {0, 50} reads as a
    // percentage of this feedback.
    feedback->SetTotal(100);
    FeedbackWrapper wrapper(feedback, share.low, share.high);
    bool started = false;
    {
        // The lease lives only inside this block: a refusal is marked on it while it still exists,
        // and it is gone before the refusal text is written or the wait begins.
        FeedbackWrapper::Lease lease(wrapper, folder);
        started = change(lease.Feedback());
        if (!started)
            lease.Refused();
    }
    if (!started) {
        feedback->AddString(failure, FeedbackError);
        return 1;
    }
    // The outcome of the wait is the step result itself: 0, 1 or 2.
    return wrapper.WaitForCompletion(folder);
}

// Brings the data of `item` (named `name`, in `parent`) into it through its folder's
// LoadChild, reporting into `share`.
int RunLoad(const LiveNode<Content>& item, const QString& name, ContentFolder* parent, IFeedback* feedback, Share share)
{
    const QString parentName = NameOrNone(parent);
    // A library reads the file in an instant; a fixture's download is worth a line.
    if (!parent || !parent->LoadsChildrenAtOnce())
        feedback->AddString(QStringLiteral("Loading %1 from %2").arg(name, parentName), FeedbackNormal);
    // A null parent reaches RunChange too: IsOfRemovedFixture answers false for it and the lambda
    // answers false, so the result is the "Can't load" text and 1.
    return RunChange(
        feedback, parent, QStringLiteral("Can't load %1 from %2").arg(name, parentName),
        [&](IFeedback* lease) {
            // The item is looked up only at the moment of the call and under the lock; if its
            // folder has deleted it by then, Get gives null and the change is refused.
            ContentLocker lock(&ContentMutex);
            Content* live = item.Get(lock);
            return live && parent && parent->LoadChild(live, lease);
        },
        share);
}

// Of a copy that must first load its item's data, the part the load takes.
constexpr int kLoadShare = 50;

// The item's folder, after the "No parent" text when it has none.
ContentFolder* ParentOrComplain(ContentBase* item, IFeedback* feedback)
{
    ContentFolder* parent = item->GetParent();
    if (!parent)
        feedback->AddString(QStringLiteral("No parent for %1").arg(item->GetName()), FeedbackError);
    return parent;
}

// `address` (a free one of `folder`, or -1), or when another item asks for it, the next free
// address above it that none asks for; `address` itself when every free one is asked for.
int PassingBy(ContentFolder* folder, int address, const QSet<int>& reserved)
{
    // Trace: with reserved {5, 6} and address 5, if NextFreeAddress(6) answers 6 and
    // NextFreeAddress(7) answers 7, the answer is 7. If the search reaches -1, the original
    // address is kept, so a reserved address is taken only when nothing else is free.
    int candidate = address;
    while (candidate != -1 && reserved.contains(candidate))
        candidate = folder->NextFreeAddress(candidate + 1);
    return candidate == -1 ? address : candidate;
}

// Hands everything on to `to` but the texts, which it holds until Release: a refusal that
// a second try makes good says nothing.
class HeldTexts : public IFeedback
{
public:
    explicit HeldTexts(IFeedback* to) : to_(to) {}
    // Texts are only collected here; the progress and cancellation calls pass straight through, so
    // progress is never held back.
    void AddString(QString text, FeedbackStatus status) override { held_.append({text, status}); }
    void SetTotal(int total) override { to_->SetTotal(total); }
    void SetCurrent(int current) override { to_->SetCurrent(current); }
    void Finished(FeedbackResult result) override { to_->Finished(result); }
    bool IsCancelled() override { return to_->IsCancelled(); }
    void Release()
    {
        // std::exchange empties the list before the texts are sent, so a second Release sends
        // nothing. The texts go out in the order they were added.
        for (const auto& [text, status] : std::exchange(held_, {}))
            to_->AddString(text, status);
    }

private:
    IFeedback* to_;
    QList<std::pair<QString, FeedbackStatus>> held_;
};

// The answer is always false, so FitNameAndAddress can return this call directly. The feedback may
// be null here, because FitNameAndAddress has no feedback by default.
bool NoFreeAddress(IFeedback* feedback, const ContentFolder* folder, const QString& name)
{
    if (feedback) {
        feedback->AddString(QStringLiteral("No free address left in %1 for %2").arg(folder->GetName(), name),
                            FeedbackError);
    }
    return false;
}

} // namespace

namespace CopyTexts {

QString CreatingFolder(const QString& name, const QString& in)
{
    return QStringLiteral("Creating folder %1 in %2").arg(name, in);
}

QString CantCreateFolder(const QString& name, const QString& in)
{
    return QStringLiteral("Can't create folder %1 in %2").arg(name, in);
}

QString Copying(const QString& item, const QString& from, const QString& to)
{
    return QStringLiteral("Copying %1 from %2 to %3").arg(item, from, to);
}

QString CantCopy(const QString& item, const QString& to)
{
    return QStringLiteral("Can't copy %1 to %2").arg(item, to);
}

QString NothingCopied(const QString& folder, const QString& to)
{
    return QStringLiteral("Nothing of %1 could be copied to %2: the new folder is taken back").arg(folder, to);
}

} // namespace CopyTexts

bool IsOfRemovedFixture(const ContentFolder* folder)
{
    // A null folder belongs to no fixture, so the check lets it through and the step fails later
    // in its own way.
    if (!folder)
        return false;
    // The root is read under the lock because the tree can be changed by the thread that owns it.
    ContentLocker lock(&ContentMutex);
    return DeviceManager::RemovalHold::IsRemovedContent(folder->GetRoot());
}

// There are three cases: without an owner name, only the folder's name; for the root itself, the
// owner; for anything below the root, "folder on owner".
QString PlaceName(const ContentFolder* folder)
{
    if (!folder)
        return NameOrNone(folder);
    const ContentFolder* root = folder->GetRoot();
    const QString owner = root ? root->OwnerName() : QString();
    if (owner.isEmpty())
        return folder->GetName();
    return folder == root ? owner : QStringLiteral("%1 on %2").arg(folder->GetName(), owner);
}

QString SkippedFixtureText(const ContentFolder* folder)
{
    return QStringLiteral("Skipped %1: its fixture has left the line").arg(NameOrNone(folder));
}

int MoveStep(ContentBase* item, ContentFolder* target, IFeedback* feedback)
{
    feedback = Usable(feedback);
    // The names are taken before the change, because after the move the item's parent is the
    // target.
    const QString name = item->GetName();
    const QString targetName = NameOrNone(target);
    feedback->AddString(QStringLiteral("Moving %1 from %2 to %3").arg(name, NameOrNone(item->GetParent()), targetName),
                        FeedbackNormal);
    const QString failure = QStringLiteral("Can't move %1 to %2").arg(name, targetName);
    // A null target is refused inside the lambda, which yields the "Can't move" text and 1.
    return RunChange(feedback, target, failure,
                     [&](IFeedback* lease) { return target && target->MoveHere(item, lease); });
}

int CreateFolderStep(ContentFolder* folder, const QString& name, int address, int kind, ContentFolder*& created,
                     IFeedback* feedback)
{
    feedback = Usable(feedback);
    const QString folderName = folder->GetName();
    feedback->AddString(CopyTexts::CreatingFolder(name, folderName), FeedbackNormal);
    const int result = RunChange(feedback, folder, CopyTexts::CantCreateFolder(name, folderName),
                                 [&](IFeedback* lease) { return folder->CreateFolder(name, address, kind, lease); });
    // Any failure or cancellation returns here, before `created` is written.
    if (result != 0)
        return result;

    {
        // The new child is found by scanning under the lock. A child matches only when both its
        // address and its name match; a folder renamed by the change would not be found.
        ContentLocker lock(&ContentMutex);
        for (int i = 0, count = folder->ChildCount(); i < count; ++i) {
            auto* child = qobject_cast<ContentFolder*>(folder->Child(i));
            if (child && child->GetAddress() == address && child->GetName() == name) {
                created = child;
                return 0;
            }
        }
    }
    feedback->AddString(QStringLiteral("Newly created folder %1 not available in %2").arg(name, folderName),
                        FeedbackError);
    return 1;
}

int RenameStep(ContentBase* item, const QString& name, IFeedback* feedback)
{
    feedback = Usable(feedback);
    const QString oldName = item->GetName();
    feedback->AddString(QStringLiteral("Renaming %1 in %2 to %3").arg(oldName, NameOrNone(item->GetParent()), name),
                        FeedbackNormal);
    ContentFolder* parent = ParentOrComplain(item, feedback);
    if (!parent)
        return 1;
    // Passing the current address unchanged makes ModifyChild change only the name; RenumberStep
    // does the reverse and passes the current name.
    const int address = item->GetAddress();
    return RunChange(feedback, parent, QStringLiteral("Can't rename %1 to %2").arg(oldName, name),
                     [&](IFeedback* lease) { return parent->ModifyChild(item, name, address, lease); });
}

int RenumberStep(ContentBase* item, int address, IFeedback* feedback)
{
    feedback = Usable(feedback);
    const QString name = item->GetName();
    feedback->AddString(QStringLiteral("Renumbering %1 in %2 from %3 to %4")
                            .arg(name, NameOrNone(item->GetParent()), QString::number(item->GetAddress()),
                                 QString::number(address)),
                        FeedbackNormal);
    ContentFolder* parent = ParentOrComplain(item, feedback);
    if (!parent)
        return 1;
    return RunChange(feedback, parent, QStringLiteral("Can't renumber %1 to %2").arg(name, QString::number(address)),
                     [&](IFeedback* lease) { return parent->ModifyChild(item, name, address, lease); });
}

namespace {

// DeleteStep, the change made by `remove`(parent, lease).
template <class Remove>
int Delete(ContentBase* item, IFeedback* feedback, Remove remove)
{
    feedback = Usable(feedback);
    // The name is read before the change, because the item may already be deleted when RunChange
    // returns.
    const QString name = item->GetName();
    feedback->AddString(QStringLiteral("Deleting %1 in %2").arg(name, NameOrNone(item->GetParent())), FeedbackNormal);
    ContentFolder* parent = ParentOrComplain(item, feedback);
    if (!parent)
        return 1;
    return RunChange(feedback, parent, QStringLiteral("Can't delete %1").arg(name),
                     [&](IFeedback* lease) { return remove(parent, lease); });
}

} // namespace

int DeleteStep(ContentBase* item, IFeedback* feedback)
{
    // The lambda captures only the item; the parent comes from Delete, after its "No parent"
    // check.
    return Delete(item, feedback, [item](ContentFolder* parent, IFeedback* lease) { return parent->RemoveChild(item, lease); });
}

int DeleteTreeStep(ContentFolder* folder, IFeedback* feedback)
{
    return Delete(folder, feedback,
                  [folder](ContentFolder* parent, IFeedback* lease) { return parent->RemoveChildTree(folder, lease); });
}

int CopyStep(const LiveNode<Content>& item, ContentFolder* target, const QString& name, int address,
             IFeedback* feedback, bool nextNameOnClash)
{
    feedback = Usable(feedback);
    const QString removed = QStringLiteral("Can't copy %1: it was removed before it was copied").arg(name);
    QString itemName;
    ContentFolder* parent = nullptr;
    bool readAtOnce = false;
    bool notLoaded = false;
    {
        // The item's name, parent and load state are copied under one short lock, so no later line
        // touches the live item outside the lock.
        ContentLocker lock(&ContentMutex);
        Content* live = item.Get(lock);
        if (!live) {
            feedback->AddString(removed, FeedbackError);
            return 1;
        }
        itemName = live->GetName();
        parent = live->GetParentFolder();
        readAtOnce = parent && parent->LoadsChildrenAtOnce();
        notLoaded = live->IsNotLoaded();
    }
    const QString targetName = NameOrNone(target);
    const QString parentName = NameOrNone(parent);
    feedback->AddString(CopyTexts::Copying(itemName, parentName, targetName), FeedbackNormal);

    // A fixture lists its contents before their data arrives, a library before it reads
    // them. A copy without the data would be a blank image under the real image's key (and
    // a move, a copy then a delete, would lose the image), so the data is brought first.
    Share addShare;
    const QString cantLoad = QStringLiteral("Can't copy %1: its data could not be loaded").arg(itemName);
    std::unique_ptr<Content> data;
    // A folder that reads its children at once is read directly with DataCopyOf. Its problem text
    // comes first, then the load and copy failure texts, matching what a failed RunLoad would
    // report.
    if (readAtOnce) {
        // Read now, as the file holds it: should it hold the other family's image, the copy
        // is of that.
        QString problem;
        data = ContentFolder::DataCopyOf(item, &problem);
        if (!data) {
            feedback->AddString(problem, FeedbackError);
            feedback->AddString(QStringLiteral("Can't load %1 from %2").arg(itemName, parentName), FeedbackError);
            feedback->AddString(cantLoad, FeedbackError);
            return 1;
        }
    } else {
        if (notLoaded) {
            const int loaded = RunLoad(item, itemName, parent, feedback, {0, kLoadShare});
            // A cancelled load passes 2 through unchanged, with no failure text.
            if (loaded == 2)
                return loaded;
            if (loaded != 0) {
                feedback->AddString(cantLoad, FeedbackError);
                return 1;
            }
            // The add now reports only into the second half of the step's progress.
            addShare.low = kLoadShare;
        }
        // The item is checked again after the load: its folder may have deleted it meanwhile, or
        // the load may have finished without bringing its data.
        ContentLocker lock(&ContentMutex);
        Content* live = item.Get(lock);
        if (!live || live->IsNotLoaded()) {
            // The lock is released before the error text is written, so no text is written while
            // the lock is held.
            lock.unlock();
            feedback->AddString(live ? cantLoad : removed, FeedbackError);
            return 1;
        }
        data.reset(live->Clone());
    }

    std::unique_ptr<Content> copy;
    // A policy conversion takes precedence; when it answers null, the plain clone or read data is
    // used instead.
    if (PolicyBase* policy = PolicyOf(target))
        copy.reset(policy->ConvertContent(target, data.get()));
    if (!copy)
        copy = std::move(data);
    if (!copy) {
        feedback->AddString(QStringLiteral("Can't clone %1").arg(itemName), FeedbackError);
        return 1;
    }
    // The name and address are set after the conversion, so the values the caller asked for
    // override whatever the conversion produced.
    copy->SetName(name);
    copy->SetAddress(address);

    return RunChange(
        feedback, target, CopyTexts::CantCopy(itemName, targetName),
        [&](IFeedback* lease) {
            if (!target)
                return false;
            // A folder that reads its children at once (a library's) changes at once too, and
            // keeps no feedback past its answer: its refusal's texts can wait for the retry.
            const bool retry = nextNameOnClash && target->LoadsChildrenAtOnce();
            // The held texts are only used when a retry is possible; otherwise the lease gets the
            // texts directly and Release sends nothing.
            HeldTexts held(lease);
            if (target->AddChild({copy.get()}, retry ? &held : lease)) {
                held.Release();
                copy.release(); // the target owns it now
                return true;
            }
            // A retry happens only when the refusal is explained by a clash at the copy's current
            // name and address, and FitNameAndAddress (flags 0, no feedback) can produce a unique
            // pair.
            QString next = copy->GetName();
            int nextAddress = copy->GetAddress();
            if (!retry || !target->Conflicts(next, nextAddress) ||
                !FitNameAndAddress(target, 0, next, nextAddress)) {
                // Without a retry, the first refusal's texts are sent after all.
                held.Release();
                return false;
            }
            // The old name is read here, before SetName. From this point the first refusal's held
            // texts are never released.
            lease->AddString(QStringLiteral("%1 exists already in %2: it is copied as %3").arg(copy->GetName(), targetName, next),
                             FeedbackWarning);
            copy->SetName(next);
            copy->SetAddress(nextAddress);
            // The second attempt writes to the lease directly. On a refusal, the copy is still
            // owned by `copy` and is destroyed when the step returns.
            if (!target->AddChild({copy.get()}, lease))
                return false;
            copy.release();
            return true;
        },
        addShare);
}

bool FitNameAndAddress(ContentFolder* folder, int flags, QString& name, int& address, IFeedback* feedback,
                       const QSet<int>& reserved)
{
    if (!folder)
        return false;
    // The name is cut first, so every clash check compares the name as the node will store it.
    name = ContentBase::CutName(name);
    const int minAddress = folder->MinAddress();
    const int maxAddress = folder->MaxAddress();
    if (address < minAddress || address > maxAddress) {
        // The replacement starts at DefaultAddress and then steps past reserved addresses; -1
        // there means the folder has nothing to offer.
        address = PassingBy(folder, folder->DefaultAddress(), reserved);
        if (address == -1)
            return NoFreeAddress(feedback, folder, name);
        if (feedback) {
            feedback->AddString(QStringLiteral("%1 has no address that %2 can take: it takes %3")
                                    .arg(name, folder->GetName(), QString::number(address)),
                                FeedbackNormal);
        }
    }
    // FitIgnoreClash answers true without a clash check, even for a pair that is taken.
    if ((flags & FitIgnoreClash) || !folder->Conflicts(name, address))
        return true;
    if (flags & FitFailOnClash)
        return false;

    const int wanted = address;
    folder->MakeUnique(name, address);
    // The result of MakeUnique steps past reserved addresses only when it actually moved the
    // address; a new name alone leaves the address asked for untouched.
    if (address != wanted)
        address = PassingBy(folder, address, reserved);
    // The make-unique rules move an address up without looking at the range: 255 in a full
    // 1-255 folder would become 256, and in the library root, whose packages all stand at its
    // only address 0, any bump leaves the range. Where the new name alone settles the clash,
    // the address asked for stays.
    if (address < minAddress || address > maxAddress) {
        // Trace: with 255 asked for in a full 1..255 folder and MakeUnique giving 256, the answer
        // is 255 if the new name clears the clash, else the lowest free address, or failure.
        address = folder->Conflicts(name, wanted) ? folder->NextFreeAddress(minAddress) : wanted;
        if (address == -1)
            return NoFreeAddress(feedback, folder, name);
    }
    // A final check catches a pair that MakeUnique or the range fallback still leaves in a clash.
    if (folder->Conflicts(name, address)) {
        if (feedback) {
            feedback->AddString(QStringLiteral("%1 can't be given a unique name in %2").arg(name, folder->GetName()),
                                FeedbackError);
        }
        return false;
    }
    return true;
}

bool FitNameAndAddress(ContentFolder* folder, QString& name, int& address)
{
    return FitNameAndAddress(folder, 0, name, address);
}

bool FitAsTheyAre(ContentFolder* folder, const QList<ContentBase*>& items)
{
    // A folder that already has children is never passed, because only clashes among the items
    // themselves are checked.
    if (folder->ChildCount() != 0)
        return false;
    const int minAddress = folder->MinAddress();
    const int maxAddress = folder->MaxAddress();
    QSet<QString> names;
    QSet<int> addresses;
    for (const ContentBase* item : items) {
        const QString name = item->GetName();
        const int address = item->GetAddress();
        // Address 0 is rejected as it stands, like any address outside the range.
        if (address == 0 || address < minAddress || address > maxAddress || ContentBase::CutName(name) != name ||
            names.contains(name) || addresses.contains(address))
            return false;
        names.insert(name);
        addresses.insert(address);
    }
    return true;
}

AddressesAhead::AddressesAhead(const QList<ContentBase*>& items, ContentFolder* destination)
{
    const int minAddress = destination->MinAddress();
    const int maxAddress = destination->MaxAddress();
    for (const ContentBase* item : items) {
        // A null item is treated as address 0, which counts only when 0 is inside the
        // destination's range.
        const int address = item ? item->GetAddress() : 0;
        const bool given = address >= minAddress && address <= maxAddress;
        asked_.append(given ? address : -1);
        // Trace for addresses [3, 5, 3]: counts become 3→2 and 5→1, so the set starts as {3, 5}.
        // The first Next leaves {3, 5}, the second gives {3}, and the third gives {}.
        if (given && counts_[address]++ == 0)
            ahead_.insert(address);
    }
}

const QSet<int>& AddressesAhead::Next()
{
    // Calls past the last item leave the set as it is.
    if (next_ < asked_.size()) {
        const int address = asked_.at(next_++);
        if (address != -1 && --counts_[address] == 0)
            ahead_.remove(address);
    }
    return ahead_;
}

int KindIndex(ContentFolder* folder, const ContentBase* node)
{
    // No policy names more kinds than this; the bound keeps a policy that never answers
    // null from spinning.
    constexpr int kMaxKinds = 16;
    PolicyBase* folderPolicy = PolicyOf(folder);
    // qobject_cast gives null for a node that is not a folder, which leads to the answer 0.
    PolicyBase* nodePolicy = PolicyOf(qobject_cast<const ContentFolder*>(node));
    if (!folderPolicy || !nodePolicy)
        return 0;
    for (int kind = 0; kind < kMaxKinds; ++kind) {
        PolicyBase* childPolicy = folderPolicy->NewChildPolicy(folder, kind);
        if (!childPolicy)
            break;
        // Policies are compared by pointer, so only the very policy object counts as a match. A
        // match at kind 0 and no match at all both answer 0.
        if (childPolicy == nodePolicy)
            return kind;
    }
    return 0;
}

ContentBase* FindChildByName(ContentFolder* folder, const QString& name)
{
    // The lock covers only the scan; the caller uses the returned child after the lock is
    // released.
    ContentLocker lock(&ContentMutex);
    for (int i = 0, count = folder->ChildCount(); i < count; ++i) {
        ContentBase* child = folder->Child(i);
        if (child->GetName() == name)
            return child;
    }
    return nullptr;
}

int MakeRoom(ContentFolder* folder, const QString& name, int address, const ContentBase* skip, IFeedback* feedback)
{
    feedback = Usable(feedback);
    // The loop runs over a snapshot of the children, so renames and renumbers made during the loop
    // do not disturb it.
    for (ContentBase* child : ChildrenOf(folder)) {
        if (child == skip)
            continue;
        if (child->GetName() == name) {
            // Shortened like the unique-name rule: an uncut "name (n)" would be cut to 16
            // characters when stored and could then meet a sibling's name after all.
            QString candidate;
            // Numbering starts at 2 and goes on until a candidate differs from `name` and is not
            // already taken in the folder.
            for (int number = 2;; ++number) {
                candidate = NumberedName(name, number);
                if (candidate != name && !FindChildByName(folder, candidate))
                    break;
            }
            // The first step that does not succeed ends the whole routine with that step's result.
            if (const int result = RenameStep(child, candidate, feedback))
                return result;
        }
        // Address 0 is never treated as taken. A child may be renamed above and renumbered here in
        // the same pass.
        if (address != 0 && child->GetAddress() == address) {
            // The search first tries above the address, then wraps around to the folder's lowest
            // address.
            int free = folder->NextFreeAddress(address + 1);
            if (free == -1)
                free = folder->NextFreeAddress(folder->MinAddress());
            if (free == -1) {
                NoFreeAddress(feedback, folder, name);
                return 1;
            }
            if (const int result = RenumberStep(child, free, feedback))
                return result;
        }
    }
    return 0;
}

ContentPathList ContentPath(const ContentFolder* root, const ContentBase* node)
{
    ContentLocker lock(&ContentMutex);
    ContentPathList path;
    // The walk stops before `root` or at a node that has no parent folder, and prepending puts the
    // root side first.
    while (node && node != root) {
        ContentFolder* parent = node->GetParentFolder();
        // The kind is looked up in the parent, the folder that holds the node.
        path.prepend({node->GetName(), node->GetAddress(), KindIndex(parent, node)});
        node = parent;
    }
    return path;
}

int CountItems(const QList<ContentBase*>& items, int folderWeight, int contentWeight)
{
    ContentLocker lock(&ContentMutex);
    int count = 0;
    for (ContentBase* item : items) {
        // Trace with weights 1 and 1: a folder holding two contents counts 1 + 2 = 3. Null items
        // count nothing.
        if (auto* folder = qobject_cast<ContentFolder*>(item))
            count += folderWeight + CountItems(ChildrenOf(folder), folderWeight, contentWeight);
        else if (item)
            count += contentWeight;
    }
    return count;
}

QString DescribeItems(const QList<ContentBase*>& items)
{
    // One null item, like several items, falls through to the count.
    if (items.size() == 1 && items.first())
        return items.first()->GetName();
    return QStringLiteral("%1 files").arg(CountItems(items, 1, 1));
}

QList<ContentBase*> ChildrenOf(ContentFolder* folder)
{
    // The snapshot ends with the lock, so the caller may use the list while the tree changes, but
    // it may then hold children that have since been deleted.
    ContentLocker lock(&ContentMutex);
    QList<ContentBase*> children;
    for (int i = 0, count = folder->ChildCount(); i < count; ++i)
        children.append(folder->Child(i));
    return children;
}

QList<ContentBase*> TopmostItems(const QList<ContentBase*>& items)
{
    ContentLocker lock(&ContentMutex);
    const QSet<ContentBase*> listed(items.begin(), items.end());
    QSet<ContentBase*> taken;
    QList<ContentBase*> topmost;
    for (ContentBase* item : items) {
        // `taken` drops repeats after the first occurrence, which keeps the order of first
        // appearance.
        if (!item || taken.contains(item))
            continue;
        bool inside = false;
        // Every ancestor is checked, not only the parent, so an item deep inside a listed folder
        // is dropped, as is a listed folder that lies inside another listed folder.
        for (ContentFolder* folder = item->GetParentFolder(); folder && !inside; folder = folder->GetParentFolder())
            inside = listed.contains(folder);
        if (inside)
            continue;
        taken.insert(item);
        topmost.append(item);
    }
    return topmost;
}
