#pragma once

#include "library/user/ContentLibraryRoot.h"

#include <QString>

#include <memory>

class ConsoleRunner;
class ContentFolder;

namespace ContentToolCommands {

// `path` as a folder that exists, made with its parents where missing; false, with the
// reason written through `runner`, when that cannot be.
bool MakeFolder(const QString& path, const ConsoleRunner& runner);

// "20 folders, 1000 images": what a package holds.
QString Contents(ContentFolder* package);

// The child folder of `parent` named `name` (a package of a library root, say), or null.
ContentFolder* ChildFolderNamed(ContentFolder* parent, const QString& name);

// The user library in the folder `libraryFolder`, listed, and its package `name`; the
// package null, after an error line through `runner`, when the folder or the package is
// not there.
struct LibraryPackage
{
    std::unique_ptr<ContentLibraryRoot> root;
    ContentFolder* package = nullptr;
};
LibraryPackage OpenLibraryPackage(const QString& libraryFolder, const QString& name, const ConsoleRunner& runner);

} // namespace ContentToolCommands
