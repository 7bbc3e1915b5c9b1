/*
 * Decides and carries out drops of files and content onto a content folder. DropFiles and CanDrop
 * only test: files are probed by a throwaway import, and dragged or pasted content is read from
 * the mime data, fitted to the folder by AdjustTargets and checked with CanCopy/CanMove to pick an
 * action. Drop then performs it: imported files go in as copies; otherwise content is copied, and
 * for a move the originals still alive are deleted afterwards, each step in an operation dialog.
 */
#include "content/ui/ContentDrop.h"

#include "content/ContentSource.h"
#include "content/operations/ContentCopyOperation.h"
#include "content/operations/ContentDeleteOperation.h"
#include "content/operations/ContentSteps.h"
#include "content/policies/FamilyImport.h"
#include "fixtures/tree/QelRDMContentFolder.h"
#include "fixtures/tree/QelRDMContentGroup.h"
#include "fixtures/tree/QelRDMContentRoot.h"
#include "library/user/ContentLibraryFolder.h"
#include "library/user/ContentLibraryPackage.h"
#include "library/user/ContentLibraryRoot.h"
#include "link/ui/OperationDialog.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QMessageBox>
#include <QMimeData>
#include <QPointer>
#include <QUrl>
#include <QWidget>

#include <algorithm>

namespace {

// The library classes count only as themselves (their archive and stock subclasses
// follow other rules); the fixture classes with every subclass.
template <class Folder>
bool IsExactly(const ContentFolder* folder)
{
    // Comparing meta-objects matches the exact class only; a null folder never matches.
    return folder && folder->metaObject() == &Folder::staticMetaObject;
}

// A package or a fixture group: dropped, it gives its folders.
bool IsPackageLike(const ContentFolder* folder)
{
    return IsExactly<ContentLibraryPackage>(folder) || qobject_cast<const QelRDMContentGroup*>(folder);
}

// A folder of contents.
bool IsFolderLike(const ContentFolder* folder)
{
    return IsExactly<ContentLibraryFolder>(folder) || qobject_cast<const QelRDMContentFolder*>(folder);
}

// Only local-file URLs count. Sorting gives the import the same order however the drag listed the
// files.
QStringList SortedLocalPaths(const QMimeData* data)
{
    QStringList paths;
    for (const QUrl& url : data->urls()) {
        if (url.isLocalFile())
            paths.append(url.toLocalFile());
    }
    std::sort(paths.begin(), paths.end());
    return paths;
}

// The quick import of the files: -1 when the folder recognises none of them, else whether
// it can take a copy of what they hold.
int ProbeFiles(ContentFolder* folder, const QMimeData* data)
{
    // The probe contents exist only to be judged by CanCopy and are deleted right after, so a
    // drag-over leaves nothing allocated.
    const QList<Content*> probe = folder->ImportFiles(SortedLocalPaths(data));
    if (probe.isEmpty())
        return -1;
    const bool fits = CanCopy(QList<ContentBase*>(probe.begin(), probe.end()), folder);
    qDeleteAll(probe);
    return fits ? 1 : 0;
}

// Contents the drop imported: copies of them go into the folder, they themselves are ours.
struct ImportedContents {
    QList<Content*> list;
    // Deleting in the destructor frees the imports on every return path of Drop, after the copy of
    // them has run.
    ~ImportedContents() { qDeleteAll(list); }
};

bool RunInDialog(QWidget* window, ContentOperation& operation)
{
    OperationDialog dialog(window);
    return dialog.Run(&operation);
}

// One warning for the dropped files that could not be imported, naming them (with the
// reason where the import knew it).
void WarnUnreadable(QWidget* window, const UnreadableImports& unreadable)
{
    const QStringList paths = unreadable.Files();
    if (paths.isEmpty())
        return;
    QString text;
    // One file gets a sentence with its reason, or the generic wording when none is known; several
    // files are listed one per line, each with its reason in parentheses when known.
    if (paths.size() == 1 && !unreadable.Reason(paths.first()).isEmpty()) {
        text = QCoreApplication::translate("ContentDrop", "\"%1\" could not be imported: %2.")
                   .arg(QFileInfo(paths.first()).fileName(), unreadable.Reason(paths.first()));
    } else if (paths.size() == 1) {
        text = QCoreApplication::translate("ContentDrop",
                                           "\"%1\" could not be imported: the file is of a kind that can't be read, "
                                           "or it is damaged.")
                   .arg(QFileInfo(paths.first()).fileName());
    } else {
        QStringList names;
        for (const QString& path : paths) {
            const QString reason = unreadable.Reason(path);
            names.append(reason.isEmpty() ? QFileInfo(path).fileName()
                                          : QStringLiteral("%1 (%2)").arg(QFileInfo(path).fileName(), reason));
        }
        text = QCoreApplication::translate("ContentDrop",
                                           "These files could not be imported: they are of a kind that can't be "
                                           "read, or they are damaged.\n\n%1")
                   .arg(names.join(QLatin1Char('\n')));
    }
    QMessageBox::warning(window, QCoreApplication::translate("ContentDrop", "Import Failed"), text, QMessageBox::Ok);
}

bool CopyInto(QWidget* window, const QList<ContentBase*>& items, ContentFolder* target)
{
    ContentCopyOperation copy;
    copy.SetItems(items);
    copy.SetTarget(target);
    return RunInDialog(window, copy);
}

} // namespace

// Data without URLs gives true with *out untouched. Otherwise copying must be allowed; *out
// becomes Copy and the answer is false only when the folder recognises some file but can't take a
// copy (probe 0), so an unrecognised set (-1) still yields true.
bool ContentDrop::DropFiles(ContentFolder* folder, const QMimeData* data, Qt::DropActions allowed, Qt::DropAction* out)
{
    if (!folder || !data)
        return false;
    if (!data->hasUrls())
        return true;
    if (!(allowed & Qt::CopyAction))
        return false;
    *out = Qt::CopyAction;
    return ProbeFiles(folder, data) != 0;
}

bool ContentDrop::CanDrop(ContentFolder* folder, const QMimeData* data, Qt::DropActions allowed,
                          Qt::DropAction proposed, Qt::DropAction* out)
{
    if (!folder || !data)
        return false;
    if (data->hasUrls()) {
        if (!(allowed & Qt::CopyAction))
            return false;
        // When the folder recognises any file the probe decides alone: 1 sets Copy, 0 refuses with
        // *out unset. At -1 the data is tried as content instead.
        const int probe = ProbeFiles(folder, data);
        if (probe >= 0) {
            if (probe)
                *out = Qt::CopyAction;
            return probe == 1;
        }
    }

    ContentMimeSource source;
    if (!source.FromMimeData(data))
        return false;
    // With no proposal, a cut clipboard suggests a move and anything else a copy.
    if (proposed == Qt::IgnoreAction)
        proposed = source.Mode() == ContentSource::CutToClipboard ? Qt::MoveAction : Qt::CopyAction;
    QList<ContentBase*> items = source.Items();
    // Dropping a folder onto itself, or an item onto the folder it already sits in, is refused
    // only for drags from an item view, not for pastes.
    if (source.Mode() == ContentSource::DraggedFromItemView) {
        const bool ownFolder = std::any_of(items.begin(), items.end(), [folder](ContentBase* item) {
            return item == folder || item->GetParent() == folder;
        });
        if (ownFolder)
            return false;
    }
    ContentFolder* target = folder;
    if (!AdjustTargets(items, target))
        return false;

    // The proposal wins when allowed and possible; otherwise a move is preferred over a copy.
    // Example: proposed Copy, copying not allowed, moving possible, gives Move.
    const bool copyOk = (allowed & Qt::CopyAction) && CanCopy(items, target);
    const bool moveOk = (allowed & Qt::MoveAction) && CanMove(items, target);
    Qt::DropAction chosen = Qt::IgnoreAction;
    if (proposed == Qt::CopyAction && copyOk)
        chosen = Qt::CopyAction;
    else if (proposed == Qt::MoveAction && moveOk)
        chosen = Qt::MoveAction;
    else if (moveOk)
        chosen = Qt::MoveAction;
    else if (copyOk)
        chosen = Qt::CopyAction;
    if (chosen == Qt::IgnoreAction)
        return false;
    *out = chosen;
    return true;
}

bool ContentDrop::Drop(QWidget* window, ContentFolder* folder, const QMimeData* data, Qt::DropAction action)
{
    if (!folder || !data)
        return false;
    if (window) {
        // A drop from another top-level window brings this one forward.
        window->window()->raise();
        window->activateWindow();
    }
    // A weak handle, so a folder deleted during the import's dialogs is noticed before anything is
    // copied into it.
    QPointer<ContentFolder> target = folder;

    if (data->hasUrls()) {
        // The import may open dialogs of its own, during which anything may go.
        const UnreadableImports unreadable;
        const ImportedContents imported{folder->ImportFilesFor(window, SortedLocalPaths(data))};
        // The warning follows the import and lists whatever the unreadable list holds then,
        // whether or not anything was imported.
        WarnUnreadable(window, unreadable);
        // Imported files go in as copies and end the drop; with nothing imported and the folder
        // alive, the same data is tried as content.
        if (!imported.list.isEmpty())
            return target && CopyInto(window, QList<ContentBase*>(imported.list.begin(), imported.list.end()), target);
        if (!target)
            return false;
    }

    ContentMimeSource source;
    if (!source.FromMimeData(data))
        return false;
    if (action == Qt::IgnoreAction)
        action = source.Mode() == ContentSource::CutToClipboard ? Qt::MoveAction : Qt::CopyAction;
    QList<ContentBase*> items = source.Items();
    ContentFolder* adjusted = target;
    // Adjustment may swap items for a folder's children and the target for a fixture's user group;
    // copy and move both use the adjusted pair.
    if (!AdjustTargets(items, adjusted))
        return false;

    if (action == Qt::CopyAction)
        return CopyInto(window, items, adjusted);
    if (action != Qt::MoveAction)
        return false;

    // The originals may go while the copy runs (a fixture leaving the line): only the
    // living ones are deleted afterwards.
    QList<QPointer<ContentBase>> originals;
    for (ContentBase* item : items)
        originals.append(item);
    if (!CopyInto(window, items, adjusted))
        return false;
    QList<ContentBase*> living;
    for (const QPointer<ContentBase>& item : originals) {
        if (item)
            living.append(item);
    }
    // If no original outlived the copy, nothing is left to delete and the move counts as done.
    if (living.isEmpty())
        return true;
    ContentDeleteOperation deletion;
    deletion.SetItems(living);
    return RunInDialog(window, deletion);
}

// Needs exactly one non-null item and a non-null target, else false; a non-folder item passes
// unchanged. A library root takes only a plain package; a fixture root redirects to its user
// group; a package-like target takes packages and folders; a folder-like target takes only
// folders; any other target takes anything unchanged.
bool ContentDrop::AdjustTarget(QList<ContentBase*>& items, ContentFolder*& target)
{
    if (items.size() != 1 || !target || !items.first())
        return false;
    auto* folder = qobject_cast<ContentFolder*>(items.first());
    if (!folder)
        return true;

    if (IsExactly<ContentLibraryRoot>(target))
        return IsExactly<ContentLibraryPackage>(folder);
    if (auto* root = qobject_cast<QelRDMContentRoot*>(target)) {
        // A fixture without a user group has nowhere to put folders.
        QelRDMContentGroup* user = root->UserGroup();
        if (!user || !(IsPackageLike(folder) || IsFolderLike(folder)))
            return false;
        // A dropped package gives its folders. Example: a package dropped on a fixture root
        // becomes its folders in the user group, while a folder goes in as itself.
        if (IsPackageLike(folder))
            items = ChildrenOf(folder);
        target = user;
        return true;
    }
    if (IsPackageLike(target)) {
        if (IsPackageLike(folder))
            items = ChildrenOf(folder);
        return IsPackageLike(folder) || IsFolderLike(folder);
    }
    if (IsFolderLike(target)) {
        if (!IsFolderLike(folder))
            return false;
        // A folder dropped into a folder-like target is replaced by its contents.
        items = ChildrenOf(folder);
        return true;
    }
    return true;
}

// Each item is adjusted alone and the results are concatenated; every item must pass and land on
// the same target, or the whole drop is refused. Example: a folder and a package dropped together
// on a fixture root both go to the user group, so they pass. An empty list is refused.
bool ContentDrop::AdjustTargets(QList<ContentBase*>& items, ContentFolder*& target)
{
    QList<ContentBase*> result;
    ContentFolder* common = nullptr;
    for (qsizetype i = 0; i < items.size(); ++i) {
        QList<ContentBase*> one{items[i]};
        ContentFolder* adjusted = target;
        if (!AdjustTarget(one, adjusted))
            return false;
        if (i > 0 && adjusted != common)
            return false;
        common = adjusted;
        result.append(one);
    }
    if (result.isEmpty())
        return false;
    items = result;
    target = common;
    return true;
}
