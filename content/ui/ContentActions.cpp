/*
 * Context-menu actions on content items and folders. Each is a QAction that calls its execute()
 * when triggered; a static IsApplicable decides whether the action is offered, and execute checks
 * again, usually once more after each modal dialog, because the items are held by QPointer and may
 * have changed or gone while it was open. Changes to one folder go through
 * FolderChange::RunOrWarn, work on several items through a ContentOperation run in an
 * OperationDialog, and package transfers through RunTransfer. AskSaveFileName serves every export.
 */
#include "content/ui/ContentActions.h"

#include "content/ContentFolder.h"
#include "content/ContentSource.h"
#include "content/operations/ContentDeleteOperation.h"
#include "content/ui/ContentDrop.h"
#include "content/ui/FolderChange.h"
#include "images/BrevantImage.h"
#include "images/CindralImage.h"
#include "library/PackageTransfer.h"
#include "library/mosavra/MosavraContentLibraryFolder.h"
#include "library/mosavra/MosavraContentLibraryPackage.h"
#include "library/user/ContentLibraryPackage.h"
#include "library/user/ContentLibraryRoot.h"
#include "link/ui/NameDialog.h"
#include "link/ui/NumberDialog.h"
#include "link/ui/OperationDialog.h"
#include "link/ui/Preferences.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QMimeData>

#include <algorithm>
#include <memory>

namespace {

// Compares the exact meta-object, so a subclass of Folder does not match, unlike qobject_cast;
// null gives false.
template <class Folder>
bool IsExactly(const QObject* object)
{
    return object && object->metaObject() == &Folder::staticMetaObject;
}

// Only these two exact package classes count; a plain MosavraContentLibraryPackage does not.
bool IsMosavraPackage(const ContentFolder* folder)
{
    return IsExactly<BrevantMosavraContentLibraryPackage>(folder) || IsExactly<CindralMosavraContentLibraryPackage>(folder);
}

// The item's folder, when the item may be changed in it.
ContentFolder* WritableParent(ContentBase* item)
{
    // Null when the item itself is read-only, has no parent, or its parent does not allow changes
    // to its children.
    if (!item || item->IsReadOnly())
        return nullptr;
    ContentFolder* parent = item->GetParent();
    return parent && !parent->IsChildrenReadOnly() ? parent : nullptr;
}

bool Addressable(ContentBase* item)
{
    ContentFolder* parent = WritableParent(item);
    // A folder whose MaxAddress is 0 or less gives its children no addresses, so they cannot be
    // renumbered.
    return parent && parent->MaxAddress() > 0;
}

void Warn(QWidget* parent, const QString& title, const QString& text)
{
    QMessageBox::warning(parent, title, text, QMessageBox::Ok);
}

// Answers what the dialog's Run answers; callers that ignore it leave any failure to the dialog to
// show.
bool RunInDialog(QWidget* parent, ContentOperation& operation)
{
    OperationDialog dialog(parent);
    return dialog.Run(&operation);
}

// The filter of the package files a folder is exported to and imported from.
QString PackageFilter(const ContentFolder* folder)
{
    // Chosen by exact class; every other folder gets the generic package filter.
    if (IsExactly<BrevantMosavraContentLibraryPackage>(folder))
        return QStringLiteral("BREVANT Collage Package (*.brevantcollage)");
    if (IsExactly<CindralMosavraContentLibraryPackage>(folder))
        return QStringLiteral("Cindral Collage Package (*.cindralcollage)");
    return QStringLiteral("Packages (*.qelpkg)");
}

// The suffix a filter such as "Packages (*.qelpkg)" names, without its dot.
QString FilterSuffix(const QString& filter)
{
    // "Packages (*.qelpkg)": dot is the index of "(*.", mid(dot + 3) gives "qelpkg)" and
    // chopped(1) drops the closing parenthesis, giving "qelpkg". A filter without "(*." gives an
    // empty suffix.
    const qsizetype dot = filter.indexOf(QLatin1String("(*."));
    return dot < 0 ? QString() : filter.mid(dot + 3).chopped(1);
}

// `path` with the filter's suffix when the user typed none.
QString WithSuffix(const QString& path, const QString& filter)
{
    const QString suffix = FilterSuffix(filter);
    // Case-insensitive, so "Show.QELPKG" is kept as typed and not given a second suffix.
    if (suffix.isEmpty() || path.endsWith(QLatin1Char('.') + suffix, Qt::CaseInsensitive))
        return path;
    return path + QLatin1Char('.') + suffix;
}

// Whether the user agrees to replace the existing file `path`.
bool ConfirmReplace(QWidget* parent, const QString& title, const QString& path)
{
    const QString text = QCoreApplication::translate("SelfExecutingAction", "%1 already exists.\nDo you want to replace it?")
                             .arg(QFileInfo(path).fileName());
    // No is the default button, so pressing Enter does not replace the file.
    return QMessageBox::warning(parent, title, text, QMessageBox::Yes | QMessageBox::No, QMessageBox::No) ==
           QMessageBox::Yes;
}

// A copy of the clipboard's data: a paste may change the clipboard (a moved original
// leaves it) while the drop still reads its own data.
std::unique_ptr<QMimeData> ClipboardCopy()
{
    // Copies the bytes of every format; a clipboard without data gives an empty QMimeData.
    auto copy = std::make_unique<QMimeData>();
    if (const QMimeData* data = QApplication::clipboard()->mimeData()) {
        for (const QString& format : data->formats())
            copy->setData(format, data->data(format));
    }
    return copy;
}

// Function-local static holding the Mosavra creator; empty until SetMosavraCreator installs one.
std::function<void(QWidget*)>& MosavraCreator()
{
    static std::function<void(QWidget*)> creator;
    return creator;
}

// Runs an archive transfer with the operation dialog, and tells the user of a failure the
// dialog did not show (a file that is no package, an archive that could not be written).
void RunTransfer(QWidget* parent, const QString& title,
                 const std::function<ArchiveResult(const PackageTransfer::OperationRunner&)>& transfer)
{
    // Set when the operation the dialog ran did not succeed, which the dialog has already shown.
    // When the transfer fails without running an operation, or before it, the flag stays false and
    // the archive's own message is shown below.
    bool shownFailure = false;
    const ArchiveResult result = transfer([&](ContentOperation& operation) {
        const bool succeeded = RunInDialog(parent, operation);
        shownFailure = !succeeded;
        return succeeded;
    });
    if (!result && !shownFailure)
        Warn(parent, title, result.Message());
}

} // namespace

// ---- base ----------------------------------------------------------------------------------

SelfExecutingAction::SelfExecutingAction(const QString& text, QObject* parent) : QAction(text, parent)
{
    // Subclasses override execute; the base's version does nothing.
    connect(this, &QAction::triggered, this, &SelfExecutingAction::execute);
}

QWidget* SelfExecutingAction::parentWidget() const
{
    // A context menu closes as its entry runs: its own parent carries the dialogs.
    auto* widget = qobject_cast<QWidget*>(parent());
    // Example: an action owned by a popup menu whose parent is the main window gets the main
    // window, which stays open after the menu closes.
    while (widget && widget->windowType() == Qt::Popup)
        widget = widget->parentWidget();
    return widget;
}

void SelfExecutingAction::execute() {}

ContentListAction::ContentListAction(const QString& text, QObject* parent, const QList<ContentBase*>& items)
    : SelfExecutingAction(text, parent)
{
    // Kept as QPointers, so Items() drops any item deleted since the action was made.
    for (ContentBase* item : items)
        items_.append(item);
}

QList<ContentBase*> ContentListAction::Items() const
{
    QList<ContentBase*> items;
    for (const QPointer<ContentBase>& item : items_) {
        if (item)
            items.append(item);
    }
    return items;
}

// ---- rename and renumber -------------------------------------------------------------------

ContentBaseRenameAction::ContentBaseRenameAction(QObject* parent, ContentBase* item)
    : SelfExecutingAction(tr("Rename"), parent), item_(item)
{
}

bool ContentBaseRenameAction::IsApplicable(ContentBase* item)
{
    return WritableParent(item) != nullptr;
}

void ContentBaseRenameAction::execute()
{
    // Checked before the dialog and again after it, since the item or its folder may have changed
    // or gone meanwhile.
    if (!IsApplicable(item_))
        return;
    NameDialog dialog(item_->GetName(), parentWidget(), text());
    if (dialog.exec() != QDialog::Accepted || !IsApplicable(item_))
        return;
    ContentFolder* parent = WritableParent(item_);
    const QString name = dialog.GetName();
    // Renaming keeps the address; renumbering below keeps the name. Both change the item through
    // its parent's ModifyChild.
    const int address = item_->GetAddress();
    FolderChange::RunOrWarn(
        parentWidget(), parent,
        [&](IFeedback* feedback) { return parent->ModifyChild(item_, name, address, feedback); },
        tr("Rename Failed"), tr("The item could not be renamed"));
}

ContentBaseRenumberAction::ContentBaseRenumberAction(QObject* parent, ContentBase* item)
    : SelfExecutingAction(tr("Edit DMX"), parent), item_(item)
{
}

bool ContentBaseRenumberAction::IsApplicable(ContentBase* item)
{
    return Addressable(item);
}

void ContentBaseRenumberAction::execute()
{
    if (!IsApplicable(item_))
        return;
    // The folder enforces its own range; the dialog only keeps to a DMX address.
    AddressDialog dialog(item_->GetAddress(), parentWidget(), 512);
    if (dialog.exec() != QDialog::Accepted || !IsApplicable(item_))
        return;
    ContentFolder* parent = WritableParent(item_);
    const QString name = item_->GetName();
    const int address = dialog.GetNumber();
    FolderChange::RunOrWarn(
        parentWidget(), parent,
        [&](IFeedback* feedback) { return parent->ModifyChild(item_, name, address, feedback); },
        tr("Edit DMX Failed"), tr("The item address could not be changed"));
}

// ---- addresses -----------------------------------------------------------------------------

namespace {

void RunAddressing(ContentListAction* action, int mode)
{
    // The operation stays alive until RunInDialog returns, so the dialog runs it to its end.
    auto operation = std::make_unique<ContentAddressOperation>();
    operation->SetItems(action->Items());
    operation->SetMode(mode);
    RunInDialog(action->parentWidget(), *operation);
}

} // namespace

ContentBaseAutosetAction::ContentBaseAutosetAction(QObject* parent, bool all, const QList<ContentBase*>& items)
    : ContentListAction(all ? tr("Autoset All DMX") : tr("Autoset DMX"), parent, items)
{
}

bool ContentBaseAutosetAction::IsApplicable(const QList<ContentBase*>& items)
{
    // Offered when any item is addressable; the operation is still handed every living item.
    return std::any_of(items.begin(), items.end(), Addressable);
}

void ContentBaseAutosetAction::execute()
{
    if (IsApplicable(Items()))
        RunAddressing(this, ContentAddressOperation::Autoset);
}

ContentBaseResetAction::ContentBaseResetAction(QObject* parent, bool all, const QList<ContentBase*>& items)
    : ContentListAction(all ? tr("Reset All DMX") : tr("Reset DMX"), parent, items)
{
}

bool ContentBaseResetAction::IsApplicable(const QList<ContentBase*>& items)
{
    // Reset is only offered when some addressable item has an address above 0, since there is
    // nothing to clear otherwise.
    return std::any_of(items.begin(), items.end(),
                       [](ContentBase* item) { return Addressable(item) && item->GetAddress() > 0; });
}

void ContentBaseResetAction::execute()
{
    if (IsApplicable(Items()))
        RunAddressing(this, ContentAddressOperation::Reset);
}

// ---- clipboard -----------------------------------------------------------------------------

ContentBaseCopyAction::ContentBaseCopyAction(QObject* parent, const QList<ContentBase*>& items)
    : ContentListAction(tr("Copy"), parent, items)
{
}

bool ContentBaseCopyAction::IsApplicable(const QList<ContentBase*>& items)
{
    // Unlike the other list actions, every item must qualify here: each needs a parent that is not
    // view-only.
    return std::all_of(items.begin(), items.end(), [](ContentBase* item) {
        ContentFolder* parent = item ? item->GetParent() : nullptr;
        return parent && !parent->IsViewOnly();
    });
}

void ContentBaseCopyAction::execute()
{
    const QList<ContentBase*> items = Items();
    if (IsApplicable(items))
        QApplication::clipboard()->setMimeData(ContentMimeSource(ContentSource::CopiedToClipboard, items).MimeData());
}

ContentBaseCutAction::ContentBaseCutAction(QObject* parent, const QList<ContentBase*>& items)
    : ContentListAction(tr("Cut"), parent, items)
{
}

bool ContentBaseCutAction::IsApplicable(const QList<ContentBase*>& items)
{
    return std::any_of(items.begin(), items.end(), [](ContentBase* item) {
        // Exact MosavraContentLibraryFolder items are never cut, even where their parent is
        // writable.
        return WritableParent(item) && !IsExactly<MosavraContentLibraryFolder>(item);
    });
}

void ContentBaseCutAction::execute()
{
    const QList<ContentBase*> items = Items();
    if (IsApplicable(items))
        QApplication::clipboard()->setMimeData(ContentMimeSource(ContentSource::CutToClipboard, items).MimeData());
}

ContentFolderPasteAction::ContentFolderPasteAction(QObject* parent, ContentFolder* folder)
    : SelfExecutingAction(tr("Paste"), parent), folder_(folder)
{
}

bool ContentFolderPasteAction::IsApplicable(ContentFolder* folder)
{
    Qt::DropAction action = Qt::IgnoreAction;
    // CanDrop writes the action it would take into `action`; only its yes or no answer is used
    // here.
    return folder && !folder->IsChildrenReadOnly() &&
           ContentDrop::CanDrop(folder, QApplication::clipboard()->mimeData(), Qt::CopyAction | Qt::MoveAction,
                                Qt::IgnoreAction, &action);
}

void ContentFolderPasteAction::execute()
{
    if (!folder_ || folder_->IsChildrenReadOnly())
        return;
    // CanDrop is asked again about the copy, and the action it chooses then is the one dropped.
    const std::unique_ptr<QMimeData> data = ClipboardCopy();
    Qt::DropAction action = Qt::IgnoreAction;
    if (ContentDrop::CanDrop(folder_, data.get(), Qt::CopyAction | Qt::MoveAction, Qt::IgnoreAction, &action))
        ContentDrop::Drop(parentWidget(), folder_, data.get(), action);
}

// ---- delete --------------------------------------------------------------------------------

ContentBaseRemoveAction::ContentBaseRemoveAction(QObject* parent, const QList<ContentBase*>& items)
    : ContentListAction(tr("Delete"), parent, items)
{
}

bool ContentBaseRemoveAction::IsApplicable(const QList<ContentBase*>& items)
{
    return std::any_of(items.begin(), items.end(), [](ContentBase* item) { return WritableParent(item) != nullptr; });
}

void ContentBaseRemoveAction::execute()
{
    const QList<ContentBase*> items = Items();
    if (!IsApplicable(items))
        return;
    // The singular or plural wording follows the item count before the question.
    const bool one = items.size() == 1;
    const QMessageBox::StandardButton answer = QMessageBox::question(
        parentWidget(), one ? tr("Delete Item") : tr("Delete Items"),
        one ? tr("Are you sure you want to delete this item and ALL items it contains?")
            : tr("Are you sure you want to delete these items and ALL items they contain?"),
        QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Cancel);
    // Read again after the modal question: items deleted while it was open are left out, and when
    // none remain nothing runs.
    const QList<ContentBase*> living = Items();
    if (answer != QMessageBox::Ok || living.isEmpty())
        return;
    ContentDeleteOperation deletion;
    deletion.SetItems(living);
    RunInDialog(parentWidget(), deletion);
}

// ---- new folder ----------------------------------------------------------------------------

ContentFolderNewAction::ContentFolderNewAction(QObject* parent, ContentFolder* folder, int kind)
    : SelfExecutingAction(tr("New %1").arg(folder ? folder->NewChildTypeName(kind) : QString()), parent),
      folder_(folder),
      kind_(kind)
{
}

bool ContentFolderNewAction::IsApplicable(ContentFolder* folder, int kind)
{
    // An empty type name means the folder cannot create a child of this kind.
    if (!folder || folder->IsChildrenReadOnly() || folder->NewChildTypeName(kind).isEmpty())
        return false;
    // Mosavra packages are offered this action only when a creator is installed, since they are
    // created through it alone.
    return !IsMosavraPackage(folder) || bool(MosavraCreator());
}

void ContentFolderNewAction::SetMosavraCreator(std::function<void(QWidget*)> creator)
{
    MosavraCreator() = std::move(creator);
}

std::function<void(QWidget*)> ContentFolderNewAction::InstalledMosavraCreator()
{
    return MosavraCreator();
}

void ContentFolderNewAction::execute()
{
    if (!IsApplicable(folder_, kind_))
        return;
    const QString kindName = folder_->NewChildTypeName(kind_);
    // Mosavra packages skip the name dialog; the creator asks for what it needs.
    if (IsMosavraPackage(folder_)) {
        // The creator stores its own results. Held by value: it may be replaced meanwhile.
        const std::function<void(QWidget*)> creator = InstalledMosavraCreator();
        creator(parentWidget());
        return;
    }
    NameDialog dialog(QString(), parentWidget(), text());
    if (dialog.exec() != QDialog::Accepted || !IsApplicable(folder_, kind_))
        return;
    ContentFolder* folder = folder_;
    const QString name = dialog.GetName();
    // The new folder takes the folder's default address; the user is asked only for its name.
    const int address = folder->DefaultAddress();
    FolderChange::RunOrWarn(
        parentWidget(), folder,
        [&](IFeedback* feedback) { return folder->CreateFolder(name, address, kind_, feedback); },
        tr("New %1 Failed").arg(kindName), tr("The folder could not be created"));
}

// ---- packages ------------------------------------------------------------------------------

ContentFolderExportAction::ContentFolderExportAction(QObject* parent, ContentFolder* folder)
    : SelfExecutingAction(tr("Export"), parent), folder_(folder)
{
}

bool ContentFolderExportAction::IsApplicable(ContentFolder* folder)
{
    // Offered only when all content is loaded, and only for a user package or one of the two exact
    // Mosavra package classes.
    return folder && !folder->HasNotLoadedContent() &&
           (IsExactly<ContentLibraryPackage>(folder) || IsMosavraPackage(folder));
}

void ContentFolderExportAction::execute()
{
    if (!IsApplicable(folder_))
        return;
    const QString filter = PackageFilter(folder_);
    const QString path = AskSaveFileName(parentWidget(), filter, folder_->GetName());
    // An empty folder ends the export silently, after the file has been chosen.
    if (path.isEmpty() || !IsApplicable(folder_) || folder_->ChildCount() == 0)
        return;
    RunTransfer(parentWidget(), tr("Export Failed"), [&](const PackageTransfer::OperationRunner& run) {
        return PackageTransfer::ExportPackage(folder_, path, run);
    });
}

ContentFolderImportAction::ContentFolderImportAction(QObject* parent, ContentFolder* folder)
    : SelfExecutingAction(tr("Import"), parent), folder_(folder)
{
}

bool ContentFolderImportAction::IsApplicable(ContentFolder* folder)
{
    return IsExactly<ContentLibraryRoot>(folder) || IsMosavraPackage(folder);
}

void ContentFolderImportAction::execute()
{
    if (!IsApplicable(folder_))
        return;
    QString chosen;
    {
        // The preferences live only for this block, so they are released before the transfer
        // begins; the directory is stored even when the import does not go ahead.
        ScopedPreferences preferences;
        QString start = preferences->LastPath(QLatin1String(Preferences::kContentFolderImport));
        if (start.isEmpty())
            start = QDir::homePath();
        chosen = QFileDialog::getOpenFileName(parentWidget(), tr("Select package to Import"), start,
                                              PackageFilter(folder_));
        if (chosen.isEmpty())
            return;
        preferences->SetLastDirectory(QLatin1String(Preferences::kContentFolderImport), chosen);
    }
    if (!IsApplicable(folder_))
        return;
    RunTransfer(parentWidget(), tr("Import Failed"), [&](const PackageTransfer::OperationRunner& run) {
        // Otherwise the folder is taken as the ContentLibraryRoot that IsApplicable admitted,
        // checked again just above.
        if (auto* package = qobject_cast<MosavraContentLibraryPackage*>(folder_.data()))
            return PackageTransfer::ImportCollages(chosen, package, run);
        return PackageTransfer::ImportPackage(chosen, static_cast<ContentLibraryRoot*>(folder_.data()), run);
    });
}

// ---- GIF -----------------------------------------------------------------------------------

ExportToGIFAction::ExportToGIFAction(QObject* parent, Content* item)
    : SelfExecutingAction(tr("Export to GIF"), parent), item_(item)
{
}

bool ExportToGIFAction::IsApplicable(Content* item)
{
    // Requires a writable image of one of the two exact family classes whose parent, if it has
    // one, is not view-only.
    if (!item || item->IsReadOnly())
        return false;
    ContentFolder* parent = item->GetParent();
    return (!parent || !parent->IsViewOnly()) && (IsExactly<BrevantImage>(item) || IsExactly<CindralImage>(item));
}

void ExportToGIFAction::execute()
{
    if (!item_)
        return;
    const QString chosen = AskSaveFileName(parentWidget(), QStringLiteral("GIF Images (*.gif)"), item_->GetName());
    // An image gone while the file was chosen is no failure to export.
    if (chosen.isEmpty() || !item_)
        return;
    // A library reads the image's frames when they are first needed.
    QString problem;
    // The export works on a copy of the data, which is read from the library now if it was not
    // yet; on failure `problem` holds the reason shown below.
    const std::unique_ptr<Content> image = ContentFolder::DataCopyOf(item_.data(), &problem);
    if (!image) {
        FolderChange::Warn(parentWidget(), tr("Error"), tr("Unable to export image"), QStringList{problem});
        return;
    }
    bool exported = false;
    if (auto* brevant = qobject_cast<BrevantImage*>(image.get()))
        exported = brevant->ExportGIF(chosen, 256, 256, &problem);
    else if (auto* cindral = qobject_cast<CindralImage*>(image.get()))
        exported = cindral->ExportGIF(chosen, 256, 256, &problem);
    if (exported)
        return;
    FolderChange::Warn(parentWidget(), tr("Error"), tr("Unable to export image"), QStringList{problem});
}

// ---- save file -----------------------------------------------------------------------------

QString AskSaveFileName(QWidget* parent, const QString& filter, const QString& proposedName)
{
    ScopedPreferences preferences;
    // One remembered directory is shared by every save dialog, and the user's home is the
    // first-time default.
    QString directory = preferences->LastPath(QLatin1String(Preferences::kContentExport));
    if (directory.isEmpty())
        directory = QDir::homePath();
    QFileDialog dialog(parent, QCoreApplication::translate("SelfExecutingAction", "Select a location to save"),
                       directory + QLatin1Char('/') + proposedName, filter);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    // A name typed without the suffix gets it inside the dialog, so that the dialog's own
    // question about replacing a file is asked of the file really written.
    dialog.setDefaultSuffix(FilterSuffix(filter));
    // A rejected dialog or one with no selection answers an empty path, which callers take as
    // giving up.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return QString();
    const QString chosen = dialog.selectedFiles().constFirst();
    // The dialog adds no suffix to a name that holds a dot ("My.Show"): that file was not
    // asked about yet.
    const QString path = WithSuffix(chosen, filter);
    // Asked only when this function added the suffix: "My.Show" becomes "My.Show.qelpkg", which
    // the dialog did not check. A refusal answers an empty path.
    if (path != chosen && QFileInfo::exists(path) && !ConfirmReplace(parent, dialog.windowTitle(), path))
        return QString();
    // The chosen path is stored under the export key, the same one read above, so the next save
    // dialog starts where this one ended.
    preferences->SetLastDirectory(QLatin1String(Preferences::kContentExport), path);
    return path;
}
