#include "content/operations/ContentCopyOperation.h"

#include "content/ContentFolder.h"
#include "content/operations/ContentSteps.h"
#include "content/operations/FeedbackWrapper.h"
#include "content/operations/ReadWait.h"
#include "content/operations/StepWalk.h"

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
    feedback->SetTotal(CountItems(items_, 1, 100));
    count_ = 0;
    copied_ = 0;
    foldersMade_ = 0;
    const QString place = PlaceName(target_);
    const int result = CopyList(items_, target_, feedback);
    if (result != 0 && feedback->IsCancelled())
        ReportCancel(feedback, place);
    return result;
}

void ContentCopyOperation::ReportCancel(IFeedback* feedback, const QString& place) const
{
    const int total = CountItems(items_, 0, 1);
    // The name of what was copied when it is one folder.
    QString of;
    if (items_.size() == 1 && qobject_cast<ContentFolder*>(items_.first()))
        of = QStringLiteral(" of %1").arg(items_.first()->GetName());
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

int ContentCopyOperation::CopyList(const QList<ContentBase*>& list, ContentFolder* destination, IFeedback* feedback)
{
    if (!CanCopy(list, destination))
        return 1;
    // What the destination holds is judged once its listing has come.
    if (const int result = WaitUntilRead(destination, feedback))
        return result;
    StepWalk walk(feedback, flags_ & StopAtFirstFailure);
    // An item whose address the destination cannot take gets a free one, but never one that
    // an item after it in the list asks for and may keep.
    AddressesAhead ahead(list, destination);
    for (qsizetype i = 0; i < list.size(); ++i) {
        if (!walk.Proceed())
            break;
        ContentBase* item = list.at(i);
        const QSet<int>& reserved = ahead.Next();
        int result = 1;
        if (auto* folder = qobject_cast<ContentFolder*>(item))
            result = CopyFolder(folder, destination, reserved, feedback);
        else if (auto* content = qobject_cast<Content*>(item))
            result = CopyContent(content, destination, reserved, feedback);
        if (!walk.Record(result))
            break;
    }
    return walk.Result();
}

int ContentCopyOperation::CopyContent(Content* content, ContentFolder* destination, const QSet<int>& reserved,
                                      IFeedback* feedback)
{
    if (!destination->AcceptsContent(content))
        return 1;
    QString name;
    int address = 0;
    if (!PlaceCopy(destination, content, flags_, reserved, feedback, name, address))
        return 1;
    {
        FeedbackWrapper share(feedback, count_, count_ + 100);
        const bool nextNameOnClash = !(flags_ & (FailOnClash | IgnoreClash));
        if (const int result = CopyStep(content, destination, name, address, &share, nextNameOnClash))
            return result;
    }
    ++copied_;
    count_ += 100;
    feedback->SetCurrent(count_);
    return 0;
}

int ContentCopyOperation::CopyFolder(ContentFolder* folder, ContentFolder* destination, const QSet<int>& reserved,
                                     IFeedback* feedback)
{
    // Whatever the other items are, a folder never goes into its own sub-tree: its copy
    // would be copied again for ever.
    if (destination->IsInside(folder))
        return 1;
    // A fixture's folder is listed in the first moments after discovery: its listing ends
    // by itself.
    if (const int result = WaitUntilRead(folder, feedback))
        return result;
    QString name = folder->GetName();
    // What a folder that could not list its children holds is not what it stands for: a
    // copy of it would be short and look whole.
    if (!folder->ChildrenRead()) {
        feedback->AddString(QStringLiteral("Can't copy %1: its contents could not be read").arg(name), FeedbackError);
        return 1;
    }
    int address = 0;
    if (!PlaceCopy(destination, folder, flags_, reserved, feedback, name, address))
        return 1;
    const int kind = KindIndex(destination, folder);
    ContentFolder* created = nullptr;
    {
        FeedbackWrapper share(feedback, count_, count_ + 1);
        if (const int result = CreateFolderStep(destination, name, address, kind, created, &share))
            return result;
    }
    ++foldersMade_;
    count_ += 1;
    feedback->SetCurrent(count_);
    const QList<ContentBase*> children = ChildrenOf(folder);
    const int result = CopyList(children, created, feedback);
    // A folder into which nothing of what it stands for arrived would look whole: it is
    // taken back, as a failed import is. One that got part of it stays, its failures told.
    if (result == 1 && !children.isEmpty() && ChildrenOf(created).isEmpty()) {
        feedback->AddString(CopyTexts::NothingCopied(folder->GetName(), destination->GetName()), FeedbackWarning);
        FeedbackWrapper share(feedback, count_, count_); // no progress of its own
        DeleteStep(created, &share);
    }
    return result;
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
