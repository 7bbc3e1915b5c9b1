/*
 * Builds and serves the user content library's root folder, whose children are packages kept in a
 * LibraryFolderList. The constructor works under ContentMutex: it names the root, clears import
 * leftovers, scans the packages, reads config.xml and lets the version rule save the whole tree.
 * Child queries, creation, renaming and removal go to that list. Adding content, moving and any
 * address change are refused or answered with fixed values. Instance and DestroyInstance share one
 * static holder.
 */
#include "library/user/ContentLibraryRoot.h"

#include "content/policies/NamedPolicies.h"
#include "library/common/LibraryRoots.h"
#include "library/common/NodeConfig.h"
#include "library/common/StagingFolder.h"

namespace {

// A function-local static, so the holder is created on first use and Instance and DestroyInstance
// always reach the same one.
LibraryRoots::Holder<ContentLibraryRoot>& Root()
{
    static LibraryRoots::Holder<ContentLibraryRoot> root;
    return root;
}

} // namespace

ContentLibraryRoot::ContentLibraryRoot(const QString& path)
    : ContentLibraryContainerFolder(RootContentPolicy::Instance(), nullptr, path), packages_(*this)
{
    // Held for the whole constructor, so other lockers never see a root that is only partly
    // scanned or configured.
    ContentLocker lock(&ContentMutex);
    SetName(QStringLiteral("User Content"));
    // What imports that never ended (a crash) left of the packages they were building.
    if (!Path().isEmpty())
        StagingFolder::ClearLeftovers(Path());
    // Runs after the leftovers are cleared, so half-built package directories from an import that
    // never ended are not scanned as packages.
    packages_.Scan();
    LoadConfig();
    // The callback saves with `recursive` true, so a rewrite triggered by the version covers every
    // package's file and not just the root's.
    LibraryRoots::ApplyVersionRule(version_, [this] { return SaveConfig(true); });
}

ContentLibraryRoot::~ContentLibraryRoot() = default;

ContentLibraryRoot* ContentLibraryRoot::Instance()
{
    return Root().Get();
}

void ContentLibraryRoot::DestroyInstance()
{
    Root().Destroy();
}

QString ContentLibraryRoot::RootPath()
{
    // Resolves the search-path prefix to an absolute directory; the constructor's default argument
    // uses it.
    return FileLayer::AbsolutePath(QStringLiteral("ContentLibraryRoot:."));
}

int ContentLibraryRoot::ChildCount() const
{
    return packages_.Count();
}

ContentBase* ContentLibraryRoot::Child(int index)
{
    return packages_.At(index);
}

const ContentBase* ContentLibraryRoot::Child(int index) const
{
    return packages_.At(index);
}

// Without `deep` nothing happens here; the package list is re-read only through Relist.
void ContentLibraryRoot::Reload(bool deep)
{
    ContentLocker lock(&ContentMutex);
    if (deep) {
        for (ContentLibraryPackage* package : packages_.Children())
            package->Reload(true);
    }
}

bool ContentLibraryRoot::IsReadOnly()
{
    // The root has no address of its own: the range and address queries return 0 and the setters
    // return false.
    return true;
}

int ContentLibraryRoot::MinAddress()
{
    return 0;
}

int ContentLibraryRoot::MaxAddress()
{
    return 0;
}

int ContentLibraryRoot::GetAddress() const
{
    return 0;
}

bool ContentLibraryRoot::SetAddress(int)
{
    return false;
}

bool ContentLibraryRoot::SetMosavraID(quint16)
{
    return false;
}

bool ContentLibraryRoot::AcceptsContent(const Content*)
{
    return false;
}

bool ContentLibraryRoot::CanMoveContentHere(const Content*)
{
    return false;
}

QString ContentLibraryRoot::NewChildTypeName(int kind)
{
    return LibraryNode::ChildTypeName(Policy(), this, kind);
}

// The address argument is dropped and 0 is passed on, since packages have no address.
bool ContentLibraryRoot::CreateFolder(const QString& name, int, int kind, IFeedback* feedback)
{
    return packages_.Create(name, 0, kind, feedback);
}

bool ContentLibraryRoot::AddChild(QList<ContentBase*>, IFeedback* feedback)
{
    return LibraryNode::Refuse(feedback, QStringLiteral("%1 holds packages only").arg(GetName()));
}

bool ContentLibraryRoot::ModifyChild(ContentBase* child, const QString& name, int address, IFeedback* feedback)
{
    return packages_.Modify(child, name, address, feedback);
}

bool ContentLibraryRoot::MoveHere(ContentBase* child, IFeedback* feedback)
{
    // `child` may be null, in which case the message carries an empty name.
    return LibraryNode::Refuse(
        feedback, QStringLiteral("%1 can't be moved to %2").arg(child ? child->GetName() : QString(), GetName()));
}

bool ContentLibraryRoot::RemoveChild(ContentBase* child, IFeedback* feedback)
{
    return packages_.Remove(child, feedback);
}

bool ContentLibraryRoot::RemovesChildTrees() const
{
    return true;
}

bool ContentLibraryRoot::RemoveChildTree(ContentFolder* child, IFeedback* feedback)
{
    return packages_.RemoveWhole(child, feedback);
}

bool ContentLibraryRoot::TakeInPackage(const QString& name, int kind, IFeedback* feedback)
{
    return packages_.Adopt(name, kind, feedback);
}

bool ContentLibraryRoot::LoadConfig()
{
    return NodeConfig::Load(this, &version_);
}

ArchiveResult ContentLibraryRoot::SaveConfig(bool recursive)
{
    // The callback passes true to each package, so a package's own folders are saved along with
    // it.
    return NodeConfig::SaveTree(this, recursive, packages_.Children(),
                                [](ContentLibraryPackage* package) { return package->SaveConfig(true); });
}

int ContentLibraryRoot::Version() const
{
    // Locked because Reconfigure rewrites version_ through LoadConfig under the same mutex.
    ContentLocker lock(&ContentMutex);
    return version_;
}

ContentLibraryPackage* ContentLibraryRoot::MakeChild(const QString& name, PolicyBase* policy, const QString& entry)
{
    // Called by the package list, a friend, for each package it builds; the root is passed as the
    // new package's parent.
    return new ContentLibraryPackage(policy, this, name, QString(), entry);
}

bool ContentLibraryRoot::Relist(const ContentBase* keep, const QString& arriving)
{
    return packages_.Rescan(keep, arriving);
}

void ContentLibraryRoot::Reconfigure()
{
    ContentLocker lock(&ContentMutex);
    // Clears the values taken from the previous file first, so a value the new file no longer sets
    // does not linger.
    ForgetConfiguredValues();
    LoadConfig();
}
