#pragma once

#include "library/archive/ArchiveResult.h"

#include <QString>

#include <functional>

class ContentFolder;
class ContentLibraryRoot;
class ContentOperation;
class MosavraContentLibraryPackage;

// Package archives in and out of the libraries, as the export and import actions run them.
//
// Each transfer is one content operation handed to `run`, which does all of it on the
// operation's thread: an import reads the archive (its progress shown, Cancel heard while
// it reads), checks the package and takes it in; an export copies the package into the
// archive and writes it. Called on the GUI thread; `run` decides where the operation runs.
// The answer says how the transfer went, with the reason when it failed (the operation
// has also written it to its feedback).
namespace PackageTransfer {

// How the caller runs a content operation: OperationDialog::Run in the program, the
// operation's own Run in tests. Answers whether the operation succeeded.
using OperationRunner = std::function<bool(ContentOperation& operation)>;

// Writes `package` — a user library package to a package archive (".qelpkg"), a Mosavra
// family package to a collage archive (".brevantcollage", ".cindralcollage") — by copying
// its folders into a new package on the archive. The archive on disk is replaced only when
// the whole copy worked and the archive was written; otherwise it stays as it was and the
// answer says why. A package that is empty, or that does not hold all its directory holds
// (an entry it could not read), is not exported, nor one whose archive's folder cannot
// take a new file (missing, read-only: the system's reason is in the answer); run is not
// called then.
ArchiveResult ExportPackage(ContentFolder* package, const QString& archivePath, const OperationRunner& run);

// Takes the package in the package archive `archivePath` into `root` as a new package of
// the archive's family, named after the archive (made unique), as a copy of it would come
// in: its names and addresses made to fit, images of the other family converted, the copy's
// lines in the log. Folders and images whose names the library cannot keep are taken in
// under names fitted to it, each said in the operation's log. The archive is read once, its
// members in whatever order they come; its images are checked and set down one at a time
// in a staging folder of the library (StagingFolder), which the package leaves for the root
// with one rename. Fails, changing nothing and leaving no staging folder, for a file that
// is no package archive, one that cannot be read whole (a damaged part, a member that would
// place itself outside the package, an entry of which no name is left for the library),
// when a file cannot be written, and when it is cancelled.
ArchiveResult ImportPackage(const QString& archivePath, ContentLibraryRoot* root, const OperationRunner& run);

// Adds every collage of the collage archive `archivePath` to `package`, one of the two
// packages of MosavraContentLibraryRoot::Instance() (MosavraContentImport). Fails,
// changing nothing, for a file that is no collage archive or cannot be read whole, and
// when the import fails or is cancelled.
ArchiveResult ImportCollages(const QString& archivePath, MosavraContentLibraryPackage* package,
                             const OperationRunner& run);

} // namespace PackageTransfer
