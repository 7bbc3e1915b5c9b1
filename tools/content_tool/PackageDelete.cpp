// content_tool package-delete <library folder> <package name>
// Scans the user library in the folder and deletes one of its packages with everything in
// it as the program's Delete does, the content operation on this thread.
#include "content/operations/ContentDeleteOperation.h"
#include "library/user/ContentLibraryRoot.h"
#include "tools/content_tool/CommandSupport.h"
#include "tools/content_tool/Commands.h"
#include "tools/content_tool/ConsoleRunner.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <cstdio>

namespace ContentToolCommands {

int PackageDelete(const QStringList& arguments)
{
    const QString libraryFolder = arguments.at(0);
    const QString name = arguments.at(1);
    const ConsoleRunner run(QStringLiteral("package-delete"));
    const LibraryPackage library = OpenLibraryPackage(libraryFolder, name, run);
    ContentFolder* package = library.package;
    if (!package)
        return kFailed;
    const QString contents = Contents(package);
    ContentDeleteOperation deletion;
    deletion.SetItems({package});
    if (!run(deletion))
        return kFailed;
    // The deleted nodes go as the program's event loop would let them.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    std::printf("deleted \"%s\" (%s) from %s\n", qPrintable(name), qPrintable(contents), qPrintable(libraryFolder));
    return kSucceeded;
}

} // namespace ContentToolCommands
