#include "content/operations/ContentCopyOperation.h"

#include "content/ContentFolder.h"
#include "content/ContentMutex.h"
#include "content/operations/ContentSteps.h"
#include "content/operations/FeedbackWrapper.h"
#include "content/operations/ReadWait.h"
#include "content/operations/StepWalk.h"

#include <optional>

namespace {

QString TargetName(const ContentFolder* target)
{
    return target ? target->GetName() : QStringLiteral("(none)");
}

// Whether some folder of `items` passes `folderTest` or some content `contentTest`; items
// that are neither pass nothing.
template <class FolderTest, class ContentTest>
bool AnyItemPasses(const QList<ContentBase*>& items, FolderTest folderTest, ContentTest contentTest)
{
    for (ContentBase* item : items) {
        if (auto* folder = qobject_cast<ContentFolder*>(item)) {
            if (folderTest(folder))
                return true;
        } else if (auto* content = qobject_cast<Content*>(item)) {
            if (contentTest(content))
                return true;
        }
    }
    return false;
}

} // namespace

bool CanCopy(const QList<ContentBase*>& items, ContentFolder* target)
{
    if (!target || target->IsChildrenReadOnly())
        return false;
    if (items.isEmpty())
        return true;
    return AnyItemPasses(
        items, [&](ContentFolder* folder) { return target->AcceptsFolder(folder) && !target->IsInside(folder); },
        [&](Content* content) { return target->AcceptsContent(content); });
}

bool CanMove(const QList<ContentBase*>& items, ContentFolder* target)
{
    if (!target || target->IsChildrenReadOnly() || items.isEmpty())
        return false;
    return AnyItemPasses(
        items, [&](ContentFolder* folder) { return target->CanMoveFolderHere(folder); },
        [&](Content* content) { return target->CanMoveContentHere(content); });
}

bool PlaceCopy(ContentFolder* destination, const ContentBase* item, int flags, const QSet<int>& reserved,
               IFeedback* feedback, QString& name, int& address)
{
    // A fixture's 8-bit names (ContentFolder::HoldableName).
    const QString own = item->GetName();
    name = destination->HoldableName(own);
    if (name != own) {
        feedback->AddString(QStringLiteral("%1 goes to %2 as %3: %2 can't hold its name").arg(own, destination->GetName(), name),
                            FeedbackWarning);
    }
    address = item->GetAddress();
    return FitNameAndAddress(destination, flags, name, address, feedback, reserved);
}

ContentCopyOperation::ContentCopyOperation(QObject* parent) : ContentItemsOperation(parent) {}

QString ContentCopyOperation::Title()
{
    return QStringLiteral("Copying %1 to %2").arg(DescribeItems(items_), TargetName(target_));
}

bool ContentCopyOperation::IsValid()
{
    return CanCopy(items_, target_);
}

int ContentCopyOperation::Run(IFeedback* feedback)
{
    {
        ContentLocker lock(&ContentMutex);
        const QList<ContentBase*> items = NodesNow(liveItems_, lock);
        total_ = CountItems(items, 1, 100);
        images_ = CountItems(items, 0, 1);
        const auto* folder = items.size() == 1 ? qobject_cast<const ContentFolder*>(items.first()) : nullptr;
        copiedFolderName_ = folder ? folder->GetName() : QString();
    }
    feedback->SetTotal(total_);
    count_ = 0;
    copied_ = 0;
    foldersMade_ = 0;
    const QString place = PlaceName(target_);
    const int result = CopyList(liveItems_, target_, feedback);
    if (result != 0 && feedback->IsCancelled())
        ReportCancel(feedback, place);
    return result;
}

void ContentCopyOperation::ReportCancel(IFeedback* feedback, const QString& place) const
{
    const int total = images_;
    // The name of what was copied when it is one folder.
    const QString of = copiedFolderName_.isEmpty() ? QString() : QStringLiteral(" of %1").arg(copiedFolderName_);
    const QString images = total == 1 ? QStringLiteral("image") : QStringLiteral("images");
    const QString folders = foldersMade_ == 1 ? QStringLiteral("the new folder stays")
                                              : QStringLiteral("the %1 new folders stay").arg(foldersMade_);
    QString text;
    if (copied_ > 0) {
        text = QStringLiteral("Cancelled: %1 of %2 %3%4 %5 copied to %6; %7 there")
                   .arg(copied_)
                   .arg(total)
                   .arg(images, of, copied_ == 1 ? QStringLiteral("was") : QStringLiteral("were"), place,
                        copied_ == 1 ? QStringLiteral("it stays") : QStringLiteral("they stay"));
    } else if (foldersMade_ > 0 && total > 0) {
        text = QStringLiteral("Cancelled before any of the %1 %2%3 was copied to %4; %5 there, empty")
                   .arg(total)
                   .arg(images, of, place, folders);
    } else if (foldersMade_ > 0) {
        text = QStringLiteral("Cancelled: %1 in %2").arg(folders, place);
    } else {
        text = QStringLiteral("Cancelled: nothing%1 was copied to %2").arg(of, place);
    }
    feedback->AddString(text, copied_ > 0 || foldersMade_ > 0 ? FeedbackWarning : FeedbackNormal);
}

// The walk reads what it copies under ContentMutex, finding each item again there each time
// it comes back to it: the items' thread may delete them while their copies are made
// (content/LiveNode.h). An item gone before it was copied fails, and the walk goes on.
int ContentCopyOperation::CopyList(const QList<LiveNode<ContentBase>>& list, ContentFolder* destination,
                                   IFeedback* feedback)
{
    std::optional<AddressesAhead> ahead;
    {
        ContentLocker lock(&ContentMutex);
        const QList<ContentBase*> items = NodesNow(list, lock);
        if (!CanCopy(items, destination))
            return 1;
        // An item whose address the destination cannot take gets a free one, but never one
        // that an item after it in the list asks for and may keep.
        ahead.emplace(items, destination);
    }
    // What the destination holds is judged once its listing has come.
    if (const int result = WaitUntilRead(destination, feedback))
        return result;
    StepWalk walk(feedback, flags_ & StopAtFirstFailure);
    for (const LiveNode<ContentBase>& live : list) {
        if (!walk.Proceed())
            break;
        const QSet<int>& reserved = ahead->Next();
        std::optional<LiveNode<ContentFolder>> folder;
        std::optional<LiveNode<Content>> content;
        bool gone = false;
        {
            ContentLocker lock(&ContentMutex);
            ContentBase* item = live.Get(lock);
            gone = item == nullptr;
            if (auto* asFolder = qobject_cast<ContentFolder*>(item))
                folder.emplace(asFolder);
            else if (auto* asContent = qobject_cast<Content*>(item))
                content.emplace(asContent);
        }
        int result = 1;
        if (folder)
            result = CopyFolder(*folder, destination, reserved, feedback);
        else if (content)
            result = CopyContent(*content, destination, reserved, feedback);
        else if (gone)
            result = Removed(feedback, destination);
        if (!walk.Record(result))
            break;
    }
    return walk.Result();
}

int ContentCopyOperation::CopyContent(const LiveNode<Content>& live, ContentFolder* destination,
                                      const QSet<int>& reserved, IFeedback* feedback)
{
    QString name;
    int address = 0;
    {
        ContentLocker lock(&ContentMutex);
        Content* content = live.Get(lock);
        if (!content) {
            lock.unlock();
            return Removed(feedback, destination);
        }
        if (!destination->AcceptsContent(content) ||
            !PlaceCopy(destination, content, flags_, reserved, feedback, name, address))
            return 1;
    }
    {
        FeedbackWrapper share(feedback, count_, count_ + 100);
        const bool nextNameOnClash = !(flags_ & (FailOnClash | IgnoreClash));
        if (const int result = CopyStep(live, destination, name, address, &share, nextNameOnClash))
            return result;
    }
    ++copied_;
    count_ += 100;
    feedback->SetCurrent(count_);
    return 0;
}

int ContentCopyOperation::CopyFolder(const LiveNode<ContentFolder>& live, ContentFolder* destination,
                                     const QSet<int>& reserved, IFeedback* feedback)
{
    {
        ContentLocker lock(&ContentMutex);
        ContentFolder* folder = live.Get(lock);
        // Whatever the other items are, a folder never goes into its own sub-tree: its copy
        // would be copied again for ever.
        if (folder && destination->IsInside(folder))
            return 1;
    }
    // A fixture's folder is listed in the first moments after discovery: its listing ends
    // by itself.
    if (const int result = WaitUntilRead(live, feedback))
        return result;
    QString folderName;
    QString name;
    int address = 0;
    int kind = 0;
    QList<LiveNode<ContentBase>> children;
    {
        ContentLocker lock(&ContentMutex);
        ContentFolder* folder = live.Get(lock);
        if (!folder) {
            lock.unlock();
            return Removed(feedback, destination);
        }
        folderName = name = folder->GetName();
        // What a folder that could not list its children holds is not what it stands for: a
        // copy of it would be short and look whole.
        if (!folder->ChildrenRead()) {
            lock.unlock();
            feedback->AddString(QStringLiteral("Can't copy %1: its contents could not be read").arg(name), FeedbackError);
            return 1;
        }
        if (!PlaceCopy(destination, folder, flags_, reserved, feedback, name, address))
            return 1;
        kind = KindIndex(destination, folder);
        children = LiveNodes(ChildrenOf(folder));
    }
    ContentFolder* created = nullptr;
    {
        FeedbackWrapper share(feedback, count_, count_ + 1);
        if (const int result = CreateFolderStep(destination, name, address, kind, created, &share))
            return result;
    }
    ++foldersMade_;
    count_ += 1;
    feedback->SetCurrent(count_);
    const int result = CopyList(children, created, feedback);
    // A folder into which nothing of what it stands for arrived would look whole: it is
    // taken back, as a failed import is. One that got part of it stays, its failures told.
    if (result == 1 && !children.isEmpty() && ChildrenOf(created).isEmpty()) {
        feedback->AddString(CopyTexts::NothingCopied(folderName, destination->GetName()), FeedbackWarning);
        FeedbackWrapper share(feedback, count_, count_); // no progress of its own
        DeleteStep(created, &share);
    }
    return result;
}

int ContentCopyOperation::Removed(IFeedback* feedback, const ContentFolder* destination)
{
    feedback->AddString(QStringLiteral("An item was removed before it was copied to %1").arg(TargetName(destination)),
                        FeedbackError);
    return 1;
}

ContentMoveOperation::ContentMoveOperation(QObject* parent) : ContentItemsOperation(parent) {}

QString ContentMoveOperation::Title()
{
    return QStringLiteral("Moving %1 to %2").arg(DescribeItems(items_), TargetName(target_));
}

bool ContentMoveOperation::IsValid()
{
    return CanMove(items_, target_);
}

int ContentMoveOperation::Run(IFeedback* feedback)
{
    feedback->SetTotal(int(items_.size()));
    int count = 0;
    if (!CanMove(items_, target_))
        return 1;
    StepWalk walk(feedback, flags_ & StopAtFirstFailure);
    for (ContentBase* item : items_) {
        if (!walk.Proceed())
            break;
        int result;
        {
            FeedbackWrapper share(feedback, count, count + 1);
            result = MoveStep(item, target_, &share);
        }
        if (!walk.Record(result))
            break;
        feedback->SetCurrent(++count);
    }
    return walk.Result();
}
