/*
 * Checks an unpacked package archive as the library's scan would read it, then rehearses copying
 * it into the root and brings the staging directory into the form the library would write. Check
 * lists the entries (List), rejects the first entry that cannot be read (FirstUnread) and applies
 * each config.xml to in-memory StandInFolder nodes (ReadConfigs). Settle must follow a successful
 * Check, because it works on package_ and folders_ built there. Settle places the package and each
 * folder through SettleFolder under the copy operation's rules. Arrange then renames or rewrites
 * the staged files, and WriteConfig writes the new config.xml files.
 */
#include "library/user/PackageSettler.h"

#include "content/operations/ContentCopyOperation.h"
#include "content/operations/ContentSteps.h"
#include "content/operations/StepWalk.h"
#include "content/policies/NamedPolicies.h"
#include "content/policies/PolicyFolder.h"
#include "images/BrevantImage.h"
#include "images/CindralImage.h"
#include "library/LibraryNames.h"
#include "library/common/LibraryNode.h"
#include "library/common/NodeConfig.h"
#include "library/common/StagingFolder.h"
#include "library/config/ConfigFile.h"
#include "library/config/ConfigHandler.h"
#include "library/user/ContentLibraryRoot.h"
#include "link/feedback/Feedback.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

namespace PackageStaging {
namespace {

// What the rules of names and addresses look at of a node: its name and address alone.
class StandInNode : public ContentBase
{
public:
    // Only the name and address are set; the rule checks read nothing else from a node.
    StandInNode(const QString& name, int address)
    {
        SetName(name);
        SetAddress(address);
    }
    // A node of this kind sits nowhere in the library, so it has no root and no top folder.
    ContentFolder* GetRoot() const override { return nullptr; }
    ContentFolder* GetTopFolder() const override { return nullptr; }
    QIcon Icon() override { return QIcon(); }
};

QString StagedFile(const StagedItem& item, const QString& expectedName)
{
    // An empty `staged` means the file lies under the name derived from the expected name and
    // family; otherwise it lies under the recorded name.
    return item.staged.isEmpty() ? StagedName(expectedName, item.family) : item.staged;
}

int FamilyOf(const PolicyBase* policy)
{
    // Every other policy, null included, counts as the Brevant family.
    return policy == CINDRALContentFolderPolicy::Instance() ? CindralImage::kFamilyId : BrevantImage::kFamilyId;
}

// Whether `folder` takes an image of `family`, as it takes a content of that type.
bool AcceptsImage(ContentFolder* folder, int family)
{
    PolicyBase* policy = PolicyOf(folder);
    const std::type_info& type = family == CindralImage::kFamilyId ? typeid(CindralImage) : typeid(BrevantImage);
    // A folder without a policy takes every image; otherwise its policy decides, exactly as it
    // would for a real image of that type.
    return !policy || policy->Accepts(folder, type);
}

// The file form of an LED image; empty for any other content.
QByteArray RecordBytes(const Content& image)
{
    // Builds the record type that is passed in; if the conversion fails the bytes are empty, and
    // Rewrite treats that as a write failure.
    const auto bytes = [](const auto& typed, auto record) { return typed.ToRDMImage(record) ? record.FileBytes() : QByteArray(); };
    if (const auto* brevant = qobject_cast<const BrevantImage*>(&image))
        return bytes(*brevant, BrevantRDMImage());
    if (const auto* cindral = qobject_cast<const CindralImage*>(&image))
        return bytes(*cindral, CindralRDMImage());
    return QByteArray();
}

// The members the walk refused, in name order, as notes.
template <class Note>
void AppendRefused(QList<RefusedMember> refused, QList<Note>& notes)
{
    // `refused` is taken by value, so sorting does not change the caller's list; the stable sort
    // keeps equal entries in their unpacked order.
    std::stable_sort(refused.begin(), refused.end(),
                     [](const RefusedMember& a, const RefusedMember& b) { return a.entry < b.entry; });
    for (const RefusedMember& member : std::as_const(refused))
        notes.append({member.entry, member.reason});
}

// A name of the settling's own in a folder's staging directory: none of the package's.
QString SettlingName(int number)
{
    // Numbered by a change's index in Arrange, so each file moved aside gets a name of its own.
    return QStringLiteral(".velmora-settling-%1").arg(number);
}

} // namespace

// An in-memory policy folder of stand-ins, which it owns: the library's rules of names,
// addresses, families and config.xml applied to a node not yet in the library. With
// `packageRule` it takes folders as a package does (ContentLibraryPackage::AcceptsFolder).
class PackageSettler::StandInFolder : public ContentPolicyFolder
{
public:
    // With `packageRule` set, AcceptsFolder uses the package test below instead of the base
    // policy's test.
    StandInFolder(PolicyBase* policy, const QString& name, int address = 0, bool packageRule = false)
        : ContentPolicyFolder(policy), packageRule_(packageRule)
    {
        SetName(name);
        SetAddress(address);
    }
    // The folder owns every child passed to Add and deletes them here.
    ~StandInFolder() override { Clear(); }

    void Add(ContentBase* child)
    {
        // Takes ownership of `child` and makes this folder its parent, so rule checks on the child
        // see the folder's policy.
        child->SetParent(this);
        children_.append(child);
    }
    void Clear()
    {
        qDeleteAll(children_);
        children_.clear();
    }
    QList<ContentBase*> Children() const { return children_; }

    int ChildCount() const override { return int(children_.size()); }
    // QList::value returns null for an index out of range.
    ContentBase* Child(int index) override { return children_.value(index); }
    const ContentBase* Child(int index) const override { return children_.value(index); }
    bool AcceptsFolder(const ContentFolder* folder) override
    {
        if (!packageRule_ || !folder)
            return ContentPolicyFolder::AcceptsFolder(folder);
        PolicyBase* folderPolicy = PolicyOf(folder);
        // With the package rule, a folder is accepted only if its policy is the kind-0 child
        // policy of this folder's policy; a missing policy on either side rejects it.
        return Policy() && folderPolicy && folderPolicy == Policy()->NewChildPolicy(this, 0);
    }
    // Edits through the folder interface are always refused; the settler fills these folders only
    // through Add.
    bool CreateFolder(const QString&, int, int, IFeedback*) override { return false; }
    bool AddChild(QList<ContentBase*>, IFeedback*) override { return false; }
    bool ModifyChild(ContentBase*, const QString&, int, IFeedback*) override { return false; }
    bool MoveHere(ContentBase*, IFeedback*) override { return false; }
    bool RemoveChild(ContentBase*, IFeedback*) override { return false; }

private:
    const bool packageRule_;
    // Owned pointers, in the order they were added; PackageSettler pairs indexes in this list with
    // its own lists.
    QList<ContentBase*> children_;
};

// An entry of a directory the library's scan cannot take in, and why.
struct PackageSettler::Note
{
    QString entry;
    // The reason shown after the entry in FirstUnread's message.
    QString reason;
};

struct PackageSettler::Item
{
    // Points into the unpacked package's item list.
    const StagedItem* staged = nullptr;
    QString name; // as the scan names it
    // Set from the folder's config.xml by ReadConfigs; 0 before that or when the file gives none.
    int address = 0;
};

struct PackageSettler::Folder
{
    const StagedFolder* staged = nullptr;
    QString name; // as the scan names it
    QList<Note> notes;
    QList<Item> items; // in the scan's order
    QList<LibraryEntries::Fitting> fittings;
    // Owned by package_, so it is freed along with it.
    StandInFolder* standIn = nullptr; // owned by package_
    // Empty when the file was absent or read cleanly.
    QString problem;                  // why its config.xml could not be read
};

// Only stores its arguments; nothing is read until Check.
PackageSettler::PackageSettler(const UnpackedPackage& unpacked, const QString& archiveFile,
                               const QString& stagingDir, ContentLibraryRoot* root)
    : unpacked_(unpacked), archiveFile_(archiveFile), stagingDir_(stagingDir), root_(root)
{
}

PackageSettler::~PackageSettler() = default;

// ---- reading, as the library's scan of the archive ------------------------------------

QString PackageSettler::Check(const QString& name)
{
    name_ = name;
    // A damaged archive cannot be listed: nothing of it is read.
    if (!unpacked_.complete) {
        // Nothing is listed from an incomplete archive, so package_ stays empty and Settle cannot
        // follow this result.
        return LibraryNode::WithReason(QStringLiteral("%1 could not be read").arg(name),
                                       QStringLiteral("\"%1\" could not be listed whole").arg(archiveFile_));
    }
    List();
    // Every entry the scan would refuse makes the whole check fail, and this happens before any
    // config.xml is read.
    if (const QString unread = FirstUnread(); !unread.isEmpty())
        return unread;
    ReadConfigs();
    // The package's own file is reported before any folder's, and only the first folder problem in
    // folders_ order is shown.
    if (!problem_.isEmpty())
        return LibraryNode::WithReason(QStringLiteral("%1 could not be read").arg(name), problem_);
    for (const Folder& folder : std::as_const(folders_)) {
        if (!folder.problem.isEmpty())
            return LibraryNode::WithReason(QStringLiteral("%1 could not be read").arg(folder.name), folder.problem);
    }
    // An empty result means the package reads as the library would read it.
    return QString();
}

void PackageSettler::List()
{
    // The package's entries as its scan meets them: members placed outside it, images in no
    // folder, then its folders in name order.
    for (const QString& member : unpacked_.escaping)
        notes_.append({member, LibraryNode::EscapingText()});
    // Sorted copies keep the notes in name order, whatever order the unpacker used.
    QStringList loose = unpacked_.looseImages;
    std::stable_sort(loose.begin(), loose.end());
    for (const QString& file : std::as_const(loose))
        notes_.append({file, QStringLiteral("an image must lie in a folder of the package")});
    AppendRefused(unpacked_.refused, notes_);

    QList<const StagedFolder*> staged;
    for (const StagedFolder& folder : unpacked_.folders)
        staged.append(&folder);
    std::stable_sort(staged.begin(), staged.end(),
                     [](const StagedFolder* a, const StagedFolder* b) { return a->entry < b->entry; });
    QStringList entries;
    for (const StagedFolder* folder : std::as_const(staged))
        entries.append(folder->entry);
    // The loop relies on one name per entry at the same index; an empty name means the scan
    // refuses that entry, so it becomes a note and no Folder is made.
    const QStringList names = LibraryNames::ScanNames(entries, true);
    for (int i = 0; i < staged.size(); ++i) {
        if (names.at(i).isEmpty()) {
            notes_.append({entries.at(i), LibraryNames::ScanRefusal(entries.at(i), true)});
            continue;
        }
        // A name the scan changes is kept as a fitting (entry, original, fitted name), so config
        // entries written under the original name still find the folder.
        if (names.at(i) != entries.at(i))
            fittings_.append({entries.at(i), entries.at(i), names.at(i)});
        Folder folder;
        folder.staged = staged.at(i);
        folder.name = names.at(i);
        folders_.append(folder);
    }

    // Each folder's: the folders in it, then its images in name order.
    for (Folder& folder : folders_) {
        QStringList subfolders = folder.staged->subfolders;
        std::stable_sort(subfolders.begin(), subfolders.end());
        for (const QString& subfolder : std::as_const(subfolders))
            folder.notes.append({subfolder, QStringLiteral("a folder of a package can't hold folders")});
        AppendRefused(folder.staged->refused, folder.notes);
        QList<const StagedItem*> items;
        for (const StagedItem& item : folder.staged->items)
            items.append(&item);
        std::stable_sort(items.begin(), items.end(),
                         [](const StagedItem* a, const StagedItem* b) { return a->file < b->file; });
        QStringList bases;
        // The name comes from the file name without its last suffix: "a.b.img" gives "a.b".
        for (const StagedItem* item : std::as_const(items))
            bases.append(QFileInfo(item->file).completeBaseName());
        const QStringList itemNames = LibraryNames::ScanNames(bases, true);
        for (int i = 0; i < items.size(); ++i) {
            const QString& file = items.at(i)->file;
            if (itemNames.at(i).isEmpty()) {
                folder.notes.append({file, LibraryNames::ScanRefusal(bases.at(i), true)});
                continue;
            }
            // Checked after the name, so an entry whose name is refused is reported for its name
            // even if no family reads it.
            if (items.at(i)->family < 0) {
                folder.notes.append({file, QStringLiteral("no image family can read it")});
                continue;
            }
            if (itemNames.at(i) != bases.at(i))
                folder.fittings.append({file, bases.at(i), itemNames.at(i)});
            // The address stays 0 here; ReadConfigs fills it in.
            folder.items.append({items.at(i), itemNames.at(i), 0});
        }
    }
}

QString PackageSettler::FirstUnread() const
{
    // Package-level notes come first, then each folder's in folders_ order; only the first note is
    // reported.
    if (!notes_.isEmpty())
        return QStringLiteral("\"%1\": %2").arg(notes_.first().entry, notes_.first().reason);
    for (const Folder& folder : folders_) {
        if (!folder.notes.isEmpty()) {
            return QStringLiteral("\"%1/%2\": %3")
                .arg(folder.staged->entry, folder.notes.first().entry, folder.notes.first().reason);
        }
    }
    return QString();
}

void PackageSettler::ReadConfigs()
{
    // As a package archive is read: the package built as a first-family one, each folder's
    // own file applied, then the package's (whose family then holds for its folders).
    PolicyBase* packagePolicy = BREVANTContentPackagePolicy::Instance();
    // The package is always read as a first-family one, and every folder gets that policy's kind-0
    // child policy, as the header comment describes.
    package_ = std::make_unique<StandInFolder>(packagePolicy, name_);
    PolicyBase* folderPolicy = packagePolicy->NewChildPolicy(package_.get(), 0);
    for (Folder& folder : folders_) {
        folder.standIn = new StandInFolder(folderPolicy, folder.name);
        package_->Add(folder.standIn);
        for (const Item& item : std::as_const(folder.items))
            folder.standIn->Add(new StandInNode(item.name, 0));
        folder.problem = ApplyConfig(folder.staged->config, folder.staged->staged, folder.staged->entry + QLatin1Char('/'),
                                     folder.standIn, folder.fittings);
        for (int i = 0; i < folder.items.size(); ++i)
            folder.items[i].address = folder.standIn->Child(i)->GetAddress();
        folder.standIn->Clear(); // its images' stand-ins are made again, one folder at a time
    }
    // The package's file is applied last, at the staging root, with the package-level fittings for
    // renamed folders.
    problem_ = ApplyConfig(unpacked_.config, QString(), QString(), package_.get(), fittings_);
}

QString PackageSettler::ApplyConfig(const ArchivedConfig& config, const QString& dir, const QString& entryPath,
                                    StandInFolder* node, const QList<LibraryEntries::Fitting>& fittings) const
{
    // A missing file is no problem; a problem already recorded while unpacking is returned as it
    // is.
    if (!config.present)
        return QString();
    if (!config.problem.isEmpty())
        return config.problem;
    const QString staged = QDir(stagingDir_).filePath(dir.isEmpty() ? QString(kArchivedConfigName)
                                                                    : dir + QLatin1Char('/') + kArchivedConfigName);
    QByteArray bytes;
    // Used only in messages, so errors name the file inside the archive rather than the staging
    // copy.
    const QString shown = archiveFile_ + QLatin1Char('/') + entryPath + LibraryConfig::kFileName;
    if (!StagedFiles::ReadWhole(staged, &bytes))
        return QStringLiteral("\"%1\" cannot be read").arg(shown);
    LibraryConfig::ConfigElementRules<ContentPolicyFolder> rules(node, nullptr);
    const ArchiveResult read = NodeConfig::ParseFitted(bytes, shown, rules, fittings);
    return read ? QString() : read.Message();
}

// Item pairs are prefixed with their folder: a folder entry "X" named "Y" holding "a.img" named
// "b" gives ("X/a.img", "Y/b").
QList<std::pair<QString, QString>> PackageSettler::Fittings() const
{
    QList<std::pair<QString, QString>> fittings;
    for (const LibraryEntries::Fitting& fitting : fittings_)
        fittings.append({fitting.entry, fitting.name});
    for (const Folder& folder : folders_) {
        for (const LibraryEntries::Fitting& fitting : folder.fittings) {
            fittings.append({folder.staged->entry + QLatin1Char('/') + fitting.entry,
                             folder.name + QLatin1Char('/') + fitting.name});
        }
    }
    return fittings;
}

// ---- the copy into the root ------------------------------------------------------------

int PackageSettler::Settle(IFeedback* feedback)
{
    // As ContentCopyOperation copies the package into the root: CopyFolder, then CopyList
    // of its folders.
    if (!CanCopy({package_.get()}, root_))
        return 1;
    QString name;
    int address = 0; // a package has none
    // Places the package among the root's children; `address` stays 0, since a package has none.
    if (!PlaceCopy(root_, package_.get(), 0, {}, feedback, name, address))
        return 1;
    // Kept in kind_ for later use and also used here to choose the new package's policy.
    kind_ = KindIndex(root_, package_.get());
    feedback->AddString(CopyTexts::CreatingFolder(name, root_->GetName()), FeedbackNormal);
    // Records that the creating message went out.
    announced_ = true;
    name_ = LibraryNames::Kept(name);
    PolicyBase* rootPolicy = PolicyOf(root_);
    PolicyBase* policy = rootPolicy ? rootPolicy->NewChildPolicy(root_, kind_) : nullptr;
    if (!policy) {
        feedback->AddString(QStringLiteral("Can't create folder"), FeedbackError);
        feedback->AddString(CopyTexts::CantCreateFolder(name, root_->GetName()), FeedbackError);
        return 1;
    }
    StandInFolder made(policy, name_, 0, true);
    const QList<ContentBase*> folders = package_->Children();
    if (!CanCopy(folders, &made))
        return 1;
    int items = 0;
    for (const Folder& folder : std::as_const(folders_))
        items += int(folder.items.size());
    // At least 1, so a package without images still has a nonzero total; SettleFolder advances
    // done_ against it.
    feedback->SetTotal(qMax(1, items));
    StepWalk walk(feedback, false);
    // Next() is called once per folder, in folders_ order, and passed as that folder's reserved
    // addresses.
    AddressesAhead ahead(folders, &made);
    for (int i = 0; i < folders_.size(); ++i) {
        if (!walk.Proceed())
            break;
        // StepWalk decides from each result whether the loop goes on.
        if (!walk.Record(SettleFolder(folders_[i], made, ahead.Next(), feedback)))
            break;
    }
    // A failed or stopped walk returns before the package's config.xml is written.
    if (walk.Result() != 0)
        return walk.Result();
    if (const QString failure = WriteConfig(QString(), made, LibraryConfig::Form::Package); !failure.isEmpty()) {
        feedback->AddString(failure, FeedbackError);
        return 1;
    }
    return 0;
}

int PackageSettler::SettleFolder(Folder& folder, StandInFolder& package, const QSet<int>& reserved,
                                 IFeedback* feedback)
{
    // ContentCopyOperation::CopyFolder of one folder into the new package.
    QString name;
    int address = 0;
    // Placed among the folders already in the new package, avoiding the addresses reserved for the
    // ones after it.
    if (!PlaceCopy(&package, folder.standIn, 0, reserved, feedback, name, address))
        return 1;
    const int kind = KindIndex(&package, folder.standIn);
    feedback->AddString(CopyTexts::CreatingFolder(name, package.GetName()), FeedbackNormal);
    name = LibraryNames::Kept(name);
    PolicyBase* policy = package.Policy() ? package.Policy()->NewChildPolicy(&package, kind) : nullptr;
    // A missing child policy is reported as "Can't create folder"; otherwise the kept name is
    // checked against the library's name rules.
    const QString problem = policy ? LibraryNames::Problem(name) : QStringLiteral("Can't create folder");
    if (!problem.isEmpty()) {
        feedback->AddString(problem, FeedbackError);
        feedback->AddString(CopyTexts::CantCreateFolder(name, package.GetName()), FeedbackError);
        return 1;
    }
    package.Add(new StandInNode(name, address));
    StandInFolder made(policy, name, address);

    // CopyList of its images into the new folder, each a CopyContent.
    StandInFolder sources(folder.standIn->Policy(), folder.name);
    for (const Item& item : std::as_const(folder.items))
        sources.Add(new StandInNode(item.name, item.address));
    const QList<ContentBase*> items = sources.Children();
    const bool accepted = std::any_of(folder.items.begin(), folder.items.end(),
                                      [&](const Item& item) { return AcceptsImage(&made, item.staged->family); });
    // A folder that takes no image of this package at all, or whose children are read-only, fails
    // with no text of its own.
    if (made.IsChildrenReadOnly() || (!items.isEmpty() && !accepted))
        return 1;
    // Where every image has a name and an address of its own in the folder's range (as a
    // package the library wrote has them), each one fits as it is: the walk need not ask.
    const bool allFit = FitAsTheyAre(&made, items);
    AddressesAhead ahead(items, &made);
    QList<int> placed; // index in folder.items of each image the new folder takes, in its order
    StepWalk walk(feedback, false);
    for (int i = 0; i < items.size(); ++i) {
        if (!walk.Proceed())
            break;
        const Item& item = folder.items.at(i);
        // Called for every image, even one that is refused, so the reservations stay in step with
        // the items.
        const QSet<int>& itemsAhead = ahead.Next();
        QString itemName = item.name;
        int itemAddress = item.address;
        int result = 1;
        // With allFit, the name and address read from config.xml are kept as they are; otherwise
        // PlaceCopy may change them.
        if (AcceptsImage(&made, item.staged->family) &&
            (allFit || PlaceCopy(&made, items.at(i), 0, itemsAhead, feedback, itemName, itemAddress))) {
            feedback->AddString(CopyTexts::Copying(item.name, folder.name, made.GetName()), FeedbackNormal);
            // The name is cut before the name check, so the check sees the name that will be
            // stored.
            itemName = ContentBase::CutName(itemName);
            if (const QString refused = LibraryNames::Problem(itemName); !refused.isEmpty()) {
                feedback->AddString(refused, FeedbackError);
                feedback->AddString(CopyTexts::CantCopy(item.name, made.GetName()), FeedbackError);
            } else {
                made.Add(new StandInNode(itemName, itemAddress));
                // Appended together with the child added to `made`, so made.Child(n) always pairs
                // with folder.items[placed[n]] in Arrange.
                placed.append(i);
                result = 0;
            }
        }
        // done_ counts images across every folder, matching the total set in Settle.
        feedback->SetCurrent(++done_);
        if (!walk.Record(result))
            break;
    }
    if (walk.Result() == 1 && !items.isEmpty() && made.ChildCount() == 0)
        feedback->AddString(CopyTexts::NothingCopied(folder.name, package.GetName()), FeedbackWarning);
    if (walk.Result() != 0)
        return walk.Result();
    // The staging files are touched only after every image of the folder was placed.
    if (const QString failure = Arrange(folder, made, placed); !failure.isEmpty()) {
        feedback->AddString(failure, FeedbackError);
        return 1;
    }
    return 0;
}

// ---- the staging folder brought into that form ---------------------------------------

QString PackageSettler::Arrange(const Folder& folder, StandInFolder& made, const QList<int>& placed) const
{
    const QDir staging(stagingDir_);
    QString reason;
    const QString name = made.GetName();
    // Only a folder whose name the library fits lies under a name of the staging's own.
    if (folder.staged->staged != name && !StagedFiles::Rename(staging.filePath(folder.staged->staged),
                                                              staging.filePath(name), &reason)) {
        return LibraryNode::WithReason(QStringLiteral("Can't rename folder %1").arg(folder.staged->entry), reason);
    }
    const QDir dir(staging.filePath(name));
    // The family of the new folder's policy, which sets the extension and whether a record must be
    // converted.
    const int family = FamilyOf(made.Policy());

    // Each image that does not lie as the new folder keeps it yet: under another name, of
    // the other family, or carrying another name in its record.
    struct Change {
        const StagedItem* item;
        QString from;
        QString to;
        QString name;
        bool rewrite;
    };
    QList<Change> changes;
    for (int i = 0; i < placed.size(); ++i) {
        const StagedItem* item = folder.items.at(placed.at(i)).staged;
        const QString itemName = made.Child(i)->GetName();
        // The file name the image's record would hold as it lies; when the final name differs, the
        // record is rewritten.
        const QString expected = ExpectedName(item->file);
        const QString from = StagedFile(*item, expected);
        const QString to = itemName + QLatin1Char('.') + FamilyExtension(family);
        // A differing family or name needs a new record; a differing file name alone needs only a
        // rename.
        const bool rewrite = item->family != family || itemName != expected;
        if (from != to || rewrite)
            changes.append({item, from, to, itemName, rewrite});
    }
    // Out of each other's way first: one may take the file another leaves.
    for (int i = 0; i < changes.size(); ++i) {
        Change& change = changes[i];
        const QString aside = SettlingName(i);
        if (!StagedFiles::Rename(dir.filePath(change.from), dir.filePath(aside), &reason))
            return LibraryNode::WithReason(QStringLiteral("Can't rename file %1").arg(change.item->file), reason);
        change.from = aside;
    }
    for (const Change& change : std::as_const(changes)) {
        if (change.rewrite) {
            if (const QString failure = Rewrite(dir.path(), change.from, change.item->family, change.to, change.name, made);
                !failure.isEmpty())
                return failure;
        } else if (!StagedFiles::Rename(dir.filePath(change.from), dir.filePath(change.to), &reason)) {
            return LibraryNode::WithReason(QStringLiteral("Can't rename file %1").arg(change.item->file), reason);
        }
    }
    // The archived file is dropped before WriteConfig writes the folder's file in the library's
    // form.
    QFile::remove(dir.filePath(kArchivedConfigName));
    return WriteConfig(name, made, LibraryConfig::Form::Folder);
}

QString PackageSettler::Rewrite(const QString& dir, const QString& from, int family, const QString& to,
                                const QString& name, StandInFolder& made) const
{
    // As the copy takes an image into a folder: the folder's conversion (a clone of an
    // image of its own family), named, written.
    const QString source = dir + QLatin1Char('/') + from;
    std::unique_ptr<Content> image;
    // Loaded by the family the image came in, not the new folder's family.
    if (family == CindralImage::kFamilyId)
        image = CindralImage::LoadFile(source);
    else
        image = BrevantImage::LoadFile(source);
    if (!image)
        return QStringLiteral("Can't copy %1: its staged record could not be read").arg(name);
    // The folder's policy converts the image; with no conversion, a plain clone of the loaded
    // image is written.
    std::unique_ptr<Content> copy(made.Policy()->ConvertContent(&made, image.get()));
    if (!copy)
        copy.reset(image->Clone());
    copy->SetName(name);
    const QByteArray bytes = RecordBytes(*copy);
    QString written;
    QString reason;
    // Empty bytes, which RecordBytes gives for any content other than an LED image, count as a
    // failed write.
    if (bytes.isEmpty() || !StagedFiles::WriteNew(dir, to, QString(), bytes, &written, &reason)) {
        return QStringLiteral("Can't save %1: %2")
            .arg(name, Intended(made.GetName() + QLatin1Char('/') + to, reason));
    }
    // The source is removed only after the new file is written, so a failure leaves it in place.
    QFile::remove(source);
    return QString();
}

QString PackageSettler::WriteConfig(const QString& dir, const StandInFolder& node, LibraryConfig::Form form) const
{
    LibraryConfig::Document document;
    document.form = form;
    document.policy = QString::fromLatin1(node.Policy()->ClassName());
    const int family = FamilyOf(node.Policy());
    for (const ContentBase* child : node.Children()) {
        // A folder's entries point to image files with the family's extension; a package's point
        // to folder names.
        const QString source = document.form == LibraryConfig::Form::Folder
                                   ? child->GetName() + QLatin1Char('.') + FamilyExtension(family)
                                   : child->GetName();
        document.entries.append({child->GetName(), child->GetAddress(), 0, source});
    }
    const QDir target(dir.isEmpty() ? stagingDir_ : QDir(stagingDir_).filePath(dir));
    // The archived file is removed first, even when no new file is written below.
    QFile::remove(target.filePath(kArchivedConfigName));
    // A folder without images has no file (as LibraryConfig::Store); a package's names its
    // family.
    if (document.entries.isEmpty() && document.form != LibraryConfig::Form::Package)
        return QString();
    QByteArray bytes;
    if (const ArchiveResult encoded = LibraryConfig::ToXml(document, &bytes); !encoded)
        return encoded.Message();
    QString written;
    QString reason;
    if (StagedFiles::WriteNew(target.path(), LibraryConfig::kFileName, QString(), bytes, &written, &reason))
        return QString();
    // Shown relative to the package and turned by Intended into the path it will have in the
    // library.
    const QString file = dir.isEmpty() ? QString(LibraryConfig::kFileName) : dir + QLatin1Char('/') + LibraryConfig::kFileName;
    return Intended(file, reason);
}

QString PackageSettler::Intended(const QString& path, const QString& reason) const
{
    // The path shown is where the file will lie once the package is in the root: the root's
    // directory, the package name, then `path`.
    return QStringLiteral("\"%1\" could not be written: %2")
        .arg(FileLayer::FilePath(root_->DirPath(), name_ + QLatin1Char('/') + path), reason);
}

} // namespace PackageStaging
