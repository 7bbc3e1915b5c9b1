/*
 * Shared helpers for the library nodes: they derive and check a node's directory, turn refusals
 * and successes into calls on an optional feedback, combine archive results, move nodes or whole
 * subtrees onto an owner's thread, and supply the fixed refusal texts and image filters. Every
 * helper that takes a feedback accepts a null one and then only returns its answer.
 */
#include "library/common/LibraryNode.h"

#include "content/ContentFolder.h"
#include "content/policies/PolicyFolder.h"
#include "library/common/LibraryLocalFolder.h"
#include "content/policies/PolicyBase.h"
#include "link/feedback/Feedback.h"

#include <QThread>

namespace LibraryNode {

QString ChildPath(const QString& parentPath, const QString& name)
{
    // A parent without a directory gives its children none either, so the empty path carries down
    // the tree instead of being joined with `name`.
    if (parentPath.isEmpty())
        return QString();
    return FileLayer::FilePath(parentPath, name);
}

bool FindDir(const QString& path, const ContentBase* node, FileLayer::Dir& dir, IFeedback* feedback)
{
    // On refusal `dir` is left untouched, so the caller must not use it after a false answer.
    if (path.isEmpty() || !FileLayer::IsDir(path))
        return Refuse(feedback, MissingDirText(node));
    dir = FileLayer::Dir(path);
    return true;
}

void ReportError(IFeedback* feedback, const QString& text)
{
    if (feedback)
        feedback->AddString(text, FeedbackError);
}

bool Refuse(IFeedback* feedback, const QString& text)
{
    ReportError(feedback, text);
    return false;
}

bool Succeed(IFeedback* feedback)
{
    if (feedback)
        feedback->Finished(FeedbackSuccess);
    return true;
}

QString WithReason(const QString& text, const QString& reason)
{
    // For example "A could not be read" with reason "x.bvi" becomes "A could not be read: x.bvi";
    // with no reason the text stays as it is.
    return reason.isEmpty() ? text : QStringLiteral("%1: %2").arg(text, reason);
}

ArchiveResult FirstFailure(const ArchiveResult& first, const ArchiveResult& second)
{
    // When both fail, the first one's message is the one kept.
    return first.Ok() ? second : first;
}

void MoveToOwnerThread(QObject* node, const QObject* owner)
{
    QThread* target = owner->thread();
    QThread* current = node->thread();
    // Nothing to do when the node already lives on the owner's thread.
    if (current == target)
        return;
    // Qt lets only the thread an object lives on (or any thread, for an object that lives on
    // none) hand it to another.
    if (current == QThread::currentThread() || current == nullptr)
        node->moveToThread(target);
}

void MoveTreeToOwnerThread(ContentBase* node, const QObject* owner)
{
    // Depth first: every child is moved before the folder that holds it; a node that is not a
    // folder is just moved.
    if (auto* folder = qobject_cast<ContentFolder*>(node)) {
        for (int i = 0, count = folder->ChildCount(); i < count; ++i)
            MoveTreeToOwnerThread(folder->Child(i), owner);
    }
    MoveToOwnerThread(node, owner);
}

QIcon PackageIcon()
{
    QIcon icon;
    // Both sizes go into one icon so that each view can pick the file nearest its size.
    icon.addFile(QStringLiteral(":/Resources/content-package-16.png"));
    icon.addFile(QStringLiteral(":/Resources/content-package.png"));
    return icon;
}

QString ChildTypeName(PolicyBase* policy, ContentFolder* folder, int kind)
{
    // A null policy, or one that offers no child policy for this kind, gives the empty name.
    PolicyBase* child = policy ? policy->NewChildPolicy(folder, kind) : nullptr;
    return child ? QString::fromLatin1(child->DisplayName()) : QString();
}

QString MissingDirText(const ContentBase* node)
{
    return QStringLiteral("The folder of %1 is missing on disk").arg(node->GetName());
}

QString UnreadText(const ContentBase* node, const QString& problem)
{
    return WithReason(QStringLiteral("%1 could not be read, so it is left as it is").arg(node->GetName()), problem);
}

QString ReadProblemOf(const ContentFolder* folder)
{
    // Only these two folder types carry a read problem; any other folder, and a null one, gives
    // the empty text.
    if (const auto* user = dynamic_cast<const LibraryLocalFolderT<ContentPolicyFolder>*>(folder))
        return user->ReadProblem();
    if (const auto* mosavra = dynamic_cast<const LibraryLocalFolderT<MosavraContentPolicyFolder>*>(folder))
        return mosavra->ReadProblem();
    return QString();
}

QString ConflictText()
{
    return QStringLiteral("New name and/or address conflicts with an existing child");
}

QString AddressOutOfRangeText()
{
    return QStringLiteral("Address out of range");
}

QString EscapingText()
{
    return QStringLiteral("its place would be outside the package");
}

QString UndecodableText()
{
    return QStringLiteral("its name on disk is not valid UTF-8, which the library can't open");
}

const QStringList& ImageFilters()
{
    // Built once, on the first call, and shared by every caller after that.
    static const QStringList filters{QStringLiteral("*.bvi"), QStringLiteral("*.cdli")};
    return filters;
}

} // namespace LibraryNode
