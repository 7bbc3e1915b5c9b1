// content_tool make-sample-package <library folder> [<images>]
// Makes the package benchmarks' sample package (SamplePackage) in the user library in the
// folder (made if missing), which must not hold a package of that name yet, with the number
// of images asked for (SamplePackage::kImages if none).
#include "library/user/ContentLibraryRoot.h"
#include "tools/content_tool/CommandSupport.h"
#include "tools/content_tool/Commands.h"
#include "tools/content_tool/ConsoleRunner.h"
#include "tools/content_tool/SamplePackage.h"

#include <QFileInfo>

#include <cstdio>

namespace ContentToolCommands {

int MakeSamplePackage(const QStringList& arguments)
{
    const QString libraryFolder = arguments.at(0);
    const ConsoleRunner run(QStringLiteral("make-sample-package"));
    int images = SamplePackage::kImages;
    if (arguments.size() > 1) {
        bool isNumber = false;
        images = arguments.at(1).toInt(&isNumber);
        if (!isNumber || images < 1 || images > SamplePackage::kMaxImages) {
            run.Error(QStringLiteral("the number of images must be from 1 to %1, not \"%2\"")
                          .arg(SamplePackage::kMaxImages)
                          .arg(arguments.at(1)));
            return kFailed;
        }
    }
    if (!MakeFolder(libraryFolder, run))
        return kFailed;
    ContentLibraryRoot root(QFileInfo(libraryFolder).absoluteFilePath());
    if (ChildFolderNamed(&root, SamplePackage::kName)) {
        run.Error(QStringLiteral("%1 already has a package \"%2\"").arg(libraryFolder, SamplePackage::kName));
        return kFailed;
    }
    ConsoleFeedback feedback(run);
    ContentFolder* package = SamplePackage::Make(&root, &feedback, images);
    if (!package || feedback.Failed()) {
        if (!feedback.Failed())
            run.Error(QStringLiteral("the library in %1 did not take the package").arg(libraryFolder));
        return kFailed;
    }
    std::printf("made \"%s\" in %s: %s of %d frames\n", qPrintable(SamplePackage::kName), qPrintable(libraryFolder),
                qPrintable(Contents(package)), SamplePackage::kFrames);
    return kSucceeded;
}

} // namespace ContentToolCommands
