/*
 * Builds the read-only "Stock Content" root out of two stock packages, each a library package
 * reading its archive through the decode prefix. The root lives in a function-local static holder:
 * Instance asks the holder for it and DestroyInstance destroys it there. Each query on the root
 * takes ContentMutex. Each change method refuses with the not-modifiable text, the address range
 * is 0 to 0, and no content is accepted, so all reading goes through the packages the root owns.
 */
#include "library/stock/StockContentRoot.h"

#include "content/policies/NamedPolicies.h"
#include "library/archive/ArchivePaths.h"
#include "library/common/LibraryKeys.h"
#include "library/common/LibraryRoots.h"

#include <QDir>

namespace {

LibraryRoots::Holder<StockContentRoot>& Root()
{
    // A function-local static is initialised on the first call, so the holder exists before any
    // Instance or DestroyInstance uses it.
    static LibraryRoots::Holder<StockContentRoot> root;
    return root;
}

// The path a stock package reads: its archive through "decode#", so that every member is
// decrypted; empty without a stock-content directory.
QString DecodedPath(const QString& baseName)
{
    const QString path = StockContentPath(baseName);
    // For a directory D and base name "cindral_stock_content" this gives kDecodePrefix +
    // "D/cindral_stock_content.qelpkg"; an empty path stays empty rather than becoming the bare
    // prefix.
    return path.isEmpty() ? QString() : ArchivePaths::kDecodePrefix + path;
}

QString NotModifiableText()
{
    return QString::fromLatin1(ContentFolder::kNotModifiableText);
}

} // namespace

QString StockContentPath(const QString& baseName)
{
    // Only the first registered directory is used; an archive sitting in a later one is not found.
    const QStringList dirs = QDir::searchPaths(QStringLiteral("StockContent"));
    if (dirs.isEmpty())
        return QString();
    return dirs.first() + QLatin1Char('/') + baseName + QStringLiteral(".qelpkg");
}

// The display name and the archive base name are separate; PackageByModel matches only the display
// name.
StockContentPackage::StockContentPackage(ContentFolder* parent, const QString& name, const QString& baseName)
    : ContentLibraryPackageFile(StandardStockContentPolicy::Instance(), parent, name, DecodedPath(baseName))
{
}

bool StockContentPackage::IsReadOnly()
{
    return true;
}

bool StockContentPackage::IsChildrenReadOnly()
{
    return true;
}

bool StockContentPackage::IsViewOnly()
{
    return true;
}

BrevantStockContent::BrevantStockContent(ContentFolder* parent)
    : StockContentPackage(parent, QStringLiteral("BREVANT"), QStringLiteral("brevant_stock_content"))
{
}

CindralStockContent::CindralStockContent(ContentFolder* parent)
    : StockContentPackage(parent, QStringLiteral("Cindral"), QStringLiteral("cindral_stock_content"))
{
}

StockContentRoot::StockContentRoot()
{
    ContentLocker lock(&ContentMutex);
    SetName(QStringLiteral("Stock Content"));
    // The append order is the child order: index 0 is BREVANT, index 1 is Cindral.
    packages_.append(new BrevantStockContent(this));
    packages_.append(new CindralStockContent(this));
}

StockContentRoot::~StockContentRoot()
{
    // The packages are owned through packages_ and deleted here, although each was built with this
    // root as its parent.
    qDeleteAll(packages_);
}

StockContentRoot* StockContentRoot::Instance()
{
    return Root().Get();
}

void StockContentRoot::DestroyInstance()
{
    Root().Destroy();
}

ContentFolder* StockContentRoot::PackageByModel(const QString& model) const
{
    ContentLocker lock(&ContentMutex);
    for (StockContentPackage* package : packages_) {
        // The comparison ignores case, so "brevant" or "Brevant" finds "BREVANT"; the first match
        // in list order is returned.
        if (package->GetName().compare(model, Qt::CaseInsensitive) == 0)
            return package;
    }
    return nullptr;
}

int StockContentRoot::ChildCount() const
{
    ContentLocker lock(&ContentMutex);
    return int(packages_.size());
}

ContentBase* StockContentRoot::Child(int index)
{
    ContentLocker lock(&ContentMutex);
    // QList::value gives a null pointer for an index out of range, so Child(-1) or Child(2)
    // answers null instead of failing.
    return packages_.value(index);
}

const ContentBase* StockContentRoot::Child(int index) const
{
    ContentLocker lock(&ContentMutex);
    return packages_.value(index);
}

void StockContentRoot::Reload(bool deep)
{
    ContentLocker lock(&ContentMutex);
    // Without deep nothing happens, because the root's own list of two packages never changes.
    if (deep) {
        for (StockContentPackage* package : packages_)
            package->Reload(true);
    }
}

bool StockContentRoot::IsReadOnly()
{
    return true;
}

void StockContentRoot::ReadChildKeys(const std::atomic<bool>* stop)
{
    // Reads keys for the whole subtree below the root in one pass and passes the stop flag
    // through.
    LibraryKeys::ReadBelow(this, stop);
}

bool StockContentRoot::IsChildrenReadOnly()
{
    return true;
}

bool StockContentRoot::IsViewOnly()
{
    return true;
}

int StockContentRoot::MinAddress()
{
    return 0;
}

int StockContentRoot::MaxAddress()
{
    return 0;
}

bool StockContentRoot::AcceptsContent(const Content*)
{
    return false;
}

bool StockContentRoot::CreateFolder(const QString&, int, int, IFeedback* feedback)
{
    // Every change method answers with Refuse and the same text, and returns its result.
    return Refuse(feedback, NotModifiableText());
}

bool StockContentRoot::AddChild(QList<ContentBase*>, IFeedback* feedback)
{
    return Refuse(feedback, NotModifiableText());
}

bool StockContentRoot::ModifyChild(ContentBase*, const QString&, int, IFeedback* feedback)
{
    return Refuse(feedback, NotModifiableText());
}

bool StockContentRoot::MoveHere(ContentBase*, IFeedback* feedback)
{
    return Refuse(feedback, NotModifiableText());
}

bool StockContentRoot::RemoveChild(ContentBase*, IFeedback* feedback)
{
    return Refuse(feedback, NotModifiableText());
}
