/*
 * Builds the Mosavra library's root over its directory, with its two family packages made in the
 * constructor. One process-wide instance is kept in a function-local holder. After making the
 * packages, the constructor reads the root's config.xml, forces each package back onto its
 * family's policy, and passes a recursive save to the library's version rule. Every change to the
 * root's children is refused with one fixed message. The children are reached by family number
 * through Package.
 */
#include "library/mosavra/MosavraContentLibraryRoot.h"

#include "content/policies/NamedPolicies.h"
#include "library/common/LibraryRoots.h"
#include "library/common/NodeConfig.h"

namespace {

LibraryRoots::Holder<MosavraContentLibraryRoot>& Root()
{
    // A function-local static, built on the first call to Root and shared by Instance and
    // DestroyInstance.
    static LibraryRoots::Holder<MosavraContentLibraryRoot> root;
    return root;
}

QString FixedText()
{
    return QStringLiteral("The Mosavra packages can't be changed");
}

} // namespace

MosavraContentLibraryRoot::MosavraContentLibraryRoot(const QString& path)
    : MosavraContentLibraryContainerFolder(RootMosavraContentPolicy::Instance(), nullptr, path)
{
    ContentLocker lock(&ContentMutex);
    SetName(QStringLiteral("Mosavra Content"));
    PolicyBase* policy = Policy();
    // Both packages get an empty path, so each stands in its own directory under the root's, named
    // after the package.
    brevant_ = std::make_unique<BrevantMosavraContentLibraryPackage>(policy->NewChildPolicy(this, 0), this,
                                                                      QStringLiteral("BREVANT"), QString());
    cindral_ = std::make_unique<CindralMosavraContentLibraryPackage>(policy->NewChildPolicy(this, 1), this,
                                                                      QStringLiteral("Cindral"), QString());
    // Read after the packages exist. KeepFamily runs after it, so the family policies win over
    // whatever the file set.
    LoadConfig();
    KeepFamily(brevant_.get(), 0);
    KeepFamily(cindral_.get(), 1);
    // The callback saves the root and both packages with their collages; version_ was filled by
    // LoadConfig just before.
    LibraryRoots::ApplyVersionRule(version_, [this] { return SaveConfig(true); });
}

MosavraContentLibraryRoot::~MosavraContentLibraryRoot() = default;

void MosavraContentLibraryRoot::KeepFamily(MosavraContentLibraryPackage* package, int kind)
{
    PolicyBase* family = Policy()->NewChildPolicy(this, kind);
    // Pointers are compared: a package already on its family's policy is left untouched, and so
    // are its collages' policies.
    if (package->Policy() == family)
        return;
    package->SetPolicy(family, false);
    package->SetChildrenPolicy(family->NewChildPolicy(package, 0), true);
}

MosavraContentLibraryRoot* MosavraContentLibraryRoot::Instance()
{
    return Root().Get();
}

void MosavraContentLibraryRoot::DestroyInstance()
{
    Root().Destroy();
}

QString MosavraContentLibraryRoot::RootPath()
{
    return FileLayer::AbsolutePath(QStringLiteral("MosavraContentLibraryRoot:."));
}

MosavraContentLibraryPackage* MosavraContentLibraryRoot::PackageByName(const QString& name) const
{
    ContentLocker lock(&ContentMutex);
    // The first family is checked first, so it wins if both names match; for example, "brevant"
    // finds the BREVANT package.
    for (MosavraContentLibraryPackage* package : {Package(0), Package(1)}) {
        if (package->GetName().compare(name, Qt::CaseInsensitive) == 0)
            return package;
    }
    return nullptr;
}

MosavraContentLibraryPackage* MosavraContentLibraryRoot::Package(int family) const
{
    // Family 0 gives the first package and 1 the second. Anything else, such as -1 or 2, gives
    // null, which Child passes on for out-of-range indexes.
    switch (family) {
    case 0: return brevant_.get();
    case 1: return cindral_.get();
    default: return nullptr;
    }
}

int MosavraContentLibraryRoot::ChildCount() const
{
    // Fixed at two, matching Package's indexes 0 and 1.
    return 2;
}

ContentBase* MosavraContentLibraryRoot::Child(int index)
{
    return Package(index);
}

const ContentBase* MosavraContentLibraryRoot::Child(int index) const
{
    return Package(index);
}

void MosavraContentLibraryRoot::Reload(bool deep)
{
    ContentLocker lock(&ContentMutex);
    // Without deep nothing is done: the root has no collage list of its own to sort.
    if (deep) {
        brevant_->Reload(true);
        cindral_->Reload(true);
    }
}

bool MosavraContentLibraryRoot::IsReadOnly()
{
    return true;
}

bool MosavraContentLibraryRoot::IsChildrenReadOnly()
{
    return true;
}

bool MosavraContentLibraryRoot::IsViewOnly()
{
    return true;
}

int MosavraContentLibraryRoot::MinAddress()
{
    return 0;
}

int MosavraContentLibraryRoot::MaxAddress()
{
    // With both bounds at 0, the root offers only address 0.
    return 0;
}

bool MosavraContentLibraryRoot::SetAddress(int)
{
    return false;
}

bool MosavraContentLibraryRoot::AcceptsContent(const Content*)
{
    return false;
}

bool MosavraContentLibraryRoot::CanMoveContentHere(const Content*)
{
    return false;
}

bool MosavraContentLibraryRoot::CreateFolder(const QString&, int, int, IFeedback* feedback)
{
    // All five changing operations refuse with the same FixedText message.
    return LibraryNode::Refuse(feedback, FixedText());
}

bool MosavraContentLibraryRoot::AddChild(QList<ContentBase*>, IFeedback* feedback)
{
    return LibraryNode::Refuse(feedback, FixedText());
}

bool MosavraContentLibraryRoot::ModifyChild(ContentBase*, const QString&, int, IFeedback* feedback)
{
    return LibraryNode::Refuse(feedback, FixedText());
}

bool MosavraContentLibraryRoot::MoveHere(ContentBase*, IFeedback* feedback)
{
    return LibraryNode::Refuse(feedback, FixedText());
}

bool MosavraContentLibraryRoot::RemoveChild(ContentBase*, IFeedback* feedback)
{
    return LibraryNode::Refuse(feedback, FixedText());
}

bool MosavraContentLibraryRoot::LoadConfig()
{
    // Also fills version_ from the file.
    return NodeConfig::Load(this, &version_);
}

ArchiveResult MosavraContentLibraryRoot::SaveConfig(bool recursive)
{
    const QList<MosavraContentLibraryPackage*> packages{brevant_.get(), cindral_.get()};
    // Each package is saved with recursive true, so a package that SaveTree saves always brings
    // its collages along.
    return NodeConfig::SaveTree(this, recursive, packages,
                                [](MosavraContentLibraryPackage* package) { return package->SaveConfig(true); });
}

int MosavraContentLibraryRoot::Version() const
{
    ContentLocker lock(&ContentMutex);
    return version_;
}

bool CreateMosavraPackage(int family, const QString& name, int address, const QList<Content*>& images,
                          IFeedback* feedback)
{
    // Families other than 0 and 1 get no package and are refused before anything is made.
    MosavraContentLibraryPackage* package = MosavraContentLibraryRoot::Instance()->Package(family);
    if (!package)
        return LibraryNode::Refuse(feedback, QStringLiteral("There is no Mosavra package of that family"));
    return package->CreateFolder(name, address, images, feedback);
}

bool MosavraContentLibraryRoot::Relist(const ContentBase*, const QString&)
{
    // Its two packages are its own: nothing of its directory is listed.
    return false;
}

void MosavraContentLibraryRoot::Reconfigure()
{
    ContentLocker lock(&ContentMutex);
    LoadConfig();
}
