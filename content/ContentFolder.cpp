/*
 * Gives folder nodes their default behaviour: walks up to the top of a tree, finding free
 * addresses, making names unique, checking moves, importing files, and refusing changes that a
 * plain folder cannot carry out. Every query takes ContentMutex. Nested queries, such as
 * DefaultAddress calling NextFreeAddress or MakeUnique calling Conflicts, take it again while the
 * caller already holds it. Default change operations go through Refuse, which reports one
 * FeedbackError text and answers false, so Finished is never called for them.
 */
#include "content/ContentFolder.h"

#include "content/ContentMutex.h"
#include "link/feedback/Feedback.h"

#include <QFileInfo>
#include <QPointer>
#include <QSet>

const char* const ContentFolder::kNotModifiableText = "Items in this folder can't be modified";

ContentFolder::ContentFolder(ContentFolder* parent) : ContentBase(parent) {}

namespace {

// The last folder reached from `start` through `up` (GetParent or GetParentFolder).
ContentFolder* Topmost(const ContentFolder* start, ContentFolder* (ContentBase::*up)() const)
{
    // The lock stays held for the whole walk, so no parent can be swapped out between two steps.
    ContentLocker lock(&ContentMutex);
    // The walk hands out the folders it passes, the start included, for the caller to use.
    auto* folder = const_cast<ContentFolder*>(start);
    // Stops at the first folder whose `up` answers null, so a folder with no parent answers
    // itself.
    while (ContentFolder* parent = (folder->*up)())
        folder = parent;
    return folder;
}

} // namespace

ContentFolder* ContentFolder::GetRoot() const
{
    return Topmost(this, &ContentBase::GetParent);
}

ContentFolder* ContentFolder::GetTopFolder() const
{
    return Topmost(this, &ContentBase::GetParentFolder);
}

QIcon ContentFolder::Icon()
{
    QIcon icon;
    icon.addFile(QStringLiteral(":/Resources/content-folder-16.png"));
    icon.addFile(QStringLiteral(":/Resources/content-folder.png"));
    return icon;
}

bool ContentFolder::IsInside(const ContentFolder* other) const
{
    ContentLocker lock(&ContentMutex);
    // The walk starts at this folder, so a folder counts as inside itself; CanMoveFolderHere
    // relies on that to refuse moving a folder into itself.
    for (const ContentFolder* folder = this; folder; folder = folder->GetParentFolder()) {
        if (folder == other)
            return true;
    }
    return false;
}

void ContentFolder::Reload(bool) {}

QString ContentFolder::OwnerName() const
{
    return QString();
}

bool ContentFolder::ChildrenRead() const
{
    return true;
}

bool ContentFolder::ChildrenBeingRead() const
{
    return false;
}

QString ContentFolder::HoldableName(const QString& name)
{
    return name;
}

bool ContentFolder::IsChildrenReadOnly()
{
    return false;
}

bool ContentFolder::IsViewOnly()
{
    return false;
}

int ContentFolder::DefaultAddress()
{
    ContentLocker lock(&ContentMutex);
    return NextFreeAddress(0);
}

int ContentFolder::NextFreeAddress(int start)
{
    ContentLocker lock(&ContentMutex);
    // Example: MinAddress 1, MaxAddress 3 and children at 1 and 2 give 3 for start 0; with 1, 2
    // and 3 used, the candidate reaches 4 and the answer is -1. Children sharing an address count
    // once in the set.
    const int maxAddress = MaxAddress();
    QSet<int> used;
    for (int i = 0, count = ChildCount(); i < count; ++i)
        used.insert(Child(i)->GetAddress());
    // 64 bits, so that a range ending at INT_MAX cannot overflow the search.
    qint64 candidate = qMax(start, MinAddress());
    while (candidate <= maxAddress && used.contains(int(candidate)))
        ++candidate;
    return candidate > maxAddress ? -1 : int(candidate);
}

bool ContentFolder::HasNotLoadedContent()
{
    return false;
}

QStringList ContentFolder::LoadContent()
{
    return {};
}

bool ContentFolder::LoadChild(Content* child, IFeedback* feedback)
{
    // A null child still gets a refusal text, with an empty name in it.
    return Refuse(feedback, QStringLiteral("The data of %1 can't be loaded").arg(child ? child->GetName() : QString()));
}

bool ContentFolder::LoadsChildrenAtOnce() const
{
    return false;
}

void ContentFolder::ReadChildKeys(const std::atomic<bool>*) {}

void ContentFolder::ReadChildKey(Content*) {}

bool ContentFolder::RemovesChildTrees() const
{
    return false;
}

bool ContentFolder::RemoveChildTree(ContentFolder* child, IFeedback* feedback)
{
    return Refuse(feedback, QStringLiteral("%1 can't be deleted whole").arg(child ? child->GetName() : QString()));
}

std::unique_ptr<Content> ContentFolder::CopyChildData(Content* child, QString*, ContentLocker&)
{
    // This default ignores `held`: it never lets go of the lock, because it reads no file.
    if (!child || child->IsNotLoaded())
        return nullptr;
    return std::unique_ptr<Content>(child->Clone());
}

std::unique_ptr<Content> ContentFolder::DataCopyOf(const LiveNode<Content>& live, QString* problem)
{
    ContentLocker lock(&ContentMutex);
    // The item is looked up again under the lock; a node already freed gives null here.
    Content* item = live.Get(lock);
    if (!item) {
        if (problem)
            *problem = QStringLiteral("The image was removed before it was read");
        return nullptr;
    }
    ContentFolder* parent = item->GetParent();
    // The folder may let go of the lock while it reads the file, so the answer is returned as it
    // stands and `item` is not used again.
    if (parent && parent->LoadsChildrenAtOnce())
        return parent->CopyChildData(item, problem, lock);
    // A child whose data has not arrived gives null and leaves `problem` untouched; nothing is
    // fetched.
    if (item->IsNotLoaded())
        return nullptr;
    return std::unique_ptr<Content>(item->Clone());
}

QString ContentFolder::NewChildTypeName(int)
{
    return QString();
}

bool ContentFolder::AcceptsFolder(const ContentFolder*)
{
    return true;
}

bool ContentFolder::Conflicts(const QString& name, int)
{
    ContentLocker lock(&ContentMutex);
    for (int i = 0, count = ChildCount(); i < count; ++i) {
        if (Child(i)->GetName() == name)
            return true;
    }
    return false;
}

void ContentFolder::MakeUnique(QString& name, int& address)
{
    ContentLocker lock(&ContentMutex);
    // Example: with children "Logo" and "Logo (2)", the name "Logo" becomes "Logo (3)".
    if (!Conflicts(name, address))
        return;
    // Among n children at most n candidates can clash with a name-only test; the bound
    // keeps a folder whose Conflicts never lets go from spinning for ever.
    const int lastNumber = ChildCount() + 2;
    QString candidate;
    for (int number = 2; number <= lastNumber; ++number) {
        candidate = QStringLiteral("%1 (%2)").arg(name, QString::number(number));
        if (!Conflicts(candidate, address))
            break;
    }
    name = candidate;
}

bool ContentFolder::CanMoveContentHere(const Content* content)
{
    if (!content)
        return false;
    ContentLocker lock(&ContentMutex);
    // Comparing top folders keeps moves inside one tree; a content already in this folder is
    // refused.
    return content->GetTopFolder() == GetTopFolder() && content->GetParentFolder() != this;
}

bool ContentFolder::CanMoveFolderHere(const ContentFolder* folder)
{
    if (!folder)
        return false;
    ContentLocker lock(&ContentMutex);
    // IsInside(folder) is true when this folder is `folder` or lies below it, which rules out
    // moving a folder into its own subtree.
    return folder->GetTopFolder() == GetTopFolder() && folder->GetParentFolder() != this && !IsInside(folder);
}

bool ContentFolder::CheckModifiable(IFeedback*)
{
    return false;
}

ContentFolderAggregator* ContentFolder::Aggregator()
{
    return nullptr;
}

QList<Content*> ContentFolder::ImportFiles(const QStringList& paths)
{
    QList<Content*> contents;
    for (const QString& path : paths) {
        // Directories and missing paths are skipped silently.
        if (QFileInfo(path).isFile())
            contents += ImportFile(path);
    }
    return contents;
}

QList<Content*> ContentFolder::ImportFile(const QString&)
{
    return {};
}

QList<Content*> ContentFolder::ImportFilesFor(QWidget* parent, const QStringList& paths)
{
    // Each import may run a dialog, during which this folder may go (its fixture leaving
    // the line); the files after that are not imported.
    const QPointer<ContentFolder> self(this);
    QList<Content*> contents;
    for (const QString& path : paths) {
        // Checked before every file, the first one included, because the previous ImportFileFor
        // may have run a dialog.
        if (!self)
            break;
        contents += ImportFileFor(parent, path);
    }
    return contents;
}

QList<Content*> ContentFolder::ImportFileFor(QWidget*, const QString&)
{
    return {};
}

bool ContentFolder::Refuse(IFeedback* feedback, const QString& text)
{
    // Without a feedback the refusal is only the false answer.
    if (feedback)
        feedback->AddString(text, FeedbackError);
    return false;
}
