// import_window_probe: imports a package archive as a person does in the program's window,
// and measures how long the window's event loop stood still at its longest meanwhile.
//
//   import_window_probe [-n] [-c TEXT] ARCHIVE LIBRARY_FOLDER
//
// On the offscreen platform it builds what the window holds while an import runs: the
// navigation tree with the user library's row (LIBRARY_FOLDER, listed as at start), that
// row's folder view shown, and — unless -n — the image cache's index of the library (built
// at the first lookup by key, which the first discovery of a fixture holding content
// makes). It then runs the import through the operation dialog, as the Import action does,
// while a timer on the window's thread fires every millisecond and notes the largest gap
// between two of its ticks: the longest the window could not have answered a click. With
// -c, the dialog's Cancel is clicked at the first tick at which its status line holds TEXT.
//
// Prints one line of key=value figures on standard output:
//   largest_gap_s gap_status gap_progress import_s result ticks
// gap_status and gap_progress: the dialog's status line and bar at the end of that gap.
// Exit status 0 when the import ran (whatever its result); 2 on a usage error.
#include "app/tree/ContentNodes.h"
#include "app/tree/NodeTree.h"
#include "bench/EventLoopGap.h"
#include "content/cache/ContentImageCache.h"
#include "content/operations/ContentOperation.h"
#include "library/PackageTransfer.h"
#include "library/user/ContentLibraryRoot.h"
#include "link/ui/OperationDialog.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>

#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace {

int Usage(const char* program)
{
    std::fprintf(stderr, "usage: %s [-n] [-c TEXT] ARCHIVE LIBRARY_FOLDER\n", program);
    return 2;
}

// The operation dialog on screen, if any.
OperationDialog* ShownDialog()
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* dialog = qobject_cast<OperationDialog*>(widget))
            return dialog;
    }
    return nullptr;
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    bool withIndex = true;
    QString cancelAt;
    int option;
    while ((option = getopt(argc, argv, "nc:")) != -1) {
        if (option == 'n')
            withIndex = false;
        else if (option == 'c')
            cancelAt = QString::fromLocal8Bit(optarg);
        else
            return Usage(argv[0]);
    }
    if (argc - optind != 2)
        return Usage(argv[0]);
    QApplication app(argc, argv);
    const QString archive = QFileInfo(QString::fromLocal8Bit(argv[optind])).absoluteFilePath();
    const QString folder = QFileInfo(QString::fromLocal8Bit(argv[optind + 1])).absoluteFilePath();
    QDir().mkpath(folder);

    ContentLibraryRoot root(folder);
    QStackedWidget views;
    NodeTree tree(nullptr, &views);
    const QModelIndex row = tree.AddNode(new ContentLibraryNode(&root));
    tree.viewNode(row);
    tree.show();
    views.show();
    if (withIndex) {
        ContentImageCache::SetRootsProvider([&root] { return ImageCacheRoots{&root, nullptr, nullptr}; });
        ContentImageCache::Instance()->Find(0); // no image has this key: the index is built
    }
    QCoreApplication::processEvents();

    QString gapStatus;
    int gapProgress = 0;
    bool cancelled = false;
    bench::EventLoopGap window([&](bool largest) {
        OperationDialog* dialog = ShownDialog();
        auto* status = dialog ? dialog->findChild<QLabel*>(QStringLiteral("statusLabel")) : nullptr;
        if (largest) {
            gapStatus = status ? status->text() : QString();
            auto* bar = dialog ? dialog->findChild<QProgressBar*>(QStringLiteral("progressBar")) : nullptr;
            gapProgress = bar && bar->maximum() > 0 ? int(100 * qint64(bar->value()) / bar->maximum()) : 0;
        }
        if (!cancelled && !cancelAt.isEmpty() && status && status->text().contains(cancelAt)) {
            cancelled = true;
            dialog->findChild<QPushButton*>(QStringLiteral("cancelButton"))->click();
        }
        // A dialog that stays open to be read (a failure, a warning) is confirmed.
        if (auto* ok = dialog ? dialog->findChild<QPushButton*>(QStringLiteral("okButton")) : nullptr;
            ok && ok->isVisible())
            ok->click();
    });
    QElapsedTimer clock;
    clock.start();
    window.Start();
    const ArchiveResult result = PackageTransfer::ImportPackage(archive, &root, [&tree](ContentOperation& operation) {
        OperationDialog dialog(&tree);
        return dialog.Run(&operation);
    });
    const double seconds = double(clock.nsecsElapsed()) / 1e9;
    window.Stop();
    std::printf("largest_gap_s=%.3f gap_status=\"%s\" gap_progress=%d import_s=%.3f result=\"%s\" ticks=%ld\n",
                window.LargestSeconds(), qPrintable(gapStatus), gapProgress, seconds,
                qPrintable(result ? QStringLiteral("imported") : result.Message()), window.Turns());
    ContentImageCache::DestroyInstance();
    return 0;
}
