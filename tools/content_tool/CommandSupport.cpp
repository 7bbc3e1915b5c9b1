/*
 * Helpers shared by the content_tool commands: making a folder, summing up a package, finding a
 * child folder by name, and opening a user library with one of its packages. Each failure writes
 * its reason through the runner and answers false or null, so a command only checks the result and
 * returns its failure status.
 */
#include "tools/content_tool/CommandSupport.h"

#include "content/ContentFolder.h"
#include "content/operations/ContentSteps.h"
#include "tools/content_tool/ConsoleRunner.h"

#include <QDir>
#include <QFileInfo>

namespace ContentToolCommands {

bool MakeFolder(const QString& path, const ConsoleRunner& runner)
{
    const QFileInfo info(path);
    // A path that exists as a file gets its own message instead of the mkpath one.
    if (info.exists() && !info.isDir()) {
        runner.Error(QStringLiteral("%1 is not a folder").arg(path));
        return false;
    }
    if (!QDir().mkpath(path)) {
        runner.Error(QStringLiteral("cannot make the folder %1").arg(path));
        return false;
    }
    return true;
}

QString Contents(ContentFolder* package)
{
    int folders = 0;
    int images = 0;
    // Only the direct children that are folders count, and each folder's child count is added as
    // its images: 20 folders of 50 children give "20 folders, 1000 images".
    for (ContentBase* child : ChildrenOf(package)) {
        if (auto* folder = qobject_cast<ContentFolder*>(child)) {
            ++folders;
            images += folder->ChildCount();
        }
    }
    return QStringLiteral("%1 folders, %2 images").arg(folders).arg(images);
}

ContentFolder* ChildFolderNamed(ContentFolder* parent, const QString& name)
{
    for (ContentBase* child : ChildrenOf(parent)) {
        // The first child of that name decides: if it is not a folder the answer is null, and no
        // later child is looked at.
        if (child->GetName() == name)
            return qobject_cast<ContentFolder*>(child);
    }
    return nullptr;
}

LibraryPackage OpenLibraryPackage(const QString& libraryFolder, const QString& name, const ConsoleRunner& runner)
{
    LibraryPackage opened;
    if (!QFileInfo(libraryFolder).isDir()) {
        runner.Error(QStringLiteral("%1: no such folder").arg(libraryFolder));
        return opened;
    }
    opened.root = std::make_unique<ContentLibraryRoot>(QFileInfo(libraryFolder).absoluteFilePath());
    // The package pointer comes from this root, so callers keep the whole LibraryPackage and not
    // just the pointer.
    opened.package = ChildFolderNamed(opened.root.get(), name);
    if (!opened.package)
        runner.Error(QStringLiteral("%1 has no package \"%2\"").arg(libraryFolder, name));
    return opened;
}

} // namespace ContentToolCommands
