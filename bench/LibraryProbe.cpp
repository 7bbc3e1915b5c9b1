// library_probe: what using a large user library costs the program, one command a process,
// for bench/compare-library:
//
//   library_probe make-library <documents folder> <images>
//   library_probe export-all <documents folder> <out folder>
//   library_probe first-lookup <documents folder>
//   library_probe plain-read <documents folder> [<threads>]
//
// Each command finds the user library as the program's start does: VELMORA_DOCUMENTS set
// to the documents folder, VELMORA_APPDATA to an empty folder of the process's own (so no
// image cache is carried from one run to the next), the storage roots set up and the
// library root listed from the disk. Only what the program does through its public calls
// is measured, so the figures stay comparable while the library's insides change.
//
// make-library    makes the user library "Velmora Content Library" of the folder with the
//                 program's own writers: the sample package (SamplePackage, 1,000 images
//                 of 255 frames in 20 folders) made once and exported, then imported as
//                 often as <images> ÷ 1,000 asks, as a person imports a package. The
//                 library must hold no package yet.
// export-all      exports every package of the library, one after the other, to a package
//                 archive in the out folder (deleted after each), as the Export action runs
//                 it, posted events and deferred deletions handled between exports as the
//                 window's event loop would.
// first-lookup    the image cache's first lookup over the user library, as a fixture folder
//                 makes it for the images it discovered: it asks the cache to call it back
//                 once ready (ContentImageCache::WhenReady), the cache reads every image's key
//                 on a thread of its own and builds its index on this thread, the window's,
//                 which runs its event loop meanwhile; then a key no image has is looked up.
//                 Timed from the call to the callback, with the longest the event loop stood
//                 still (a timer fires every millisecond). Meanwhile another thread takes
//                 ContentMutex every millisecond, as the program's other threads do, and adds
//                 up how long it waited for it: wait_share is that whole wait ÷ the lookup,
//                 mutex_longest_wait_s its longest single wait.
// plain-read      the least that reading the same keys could take: every "*.bvi" and "*.cdli"
//                 file below the library (its folders walked first, untimed) opened, its
//                 first QelRDMImage::kKeyHeaderSize bytes read and closed, on <threads>
//                 threads (default: one for each core, and the calling thread, as many as
//                 the lookup reads with).
//
// Prints one line of key=value figures on standard output (times in seconds, memory in MiB;
// rss: VmRSS, hwm: VmHWM, anon: RssAnon):
//   make-library  packages images seconds
//   export-all    packages images listed_rss_mib exports_s cpu_s rss_mib anon_mib hwm_mib trimmed_rss_mib
//   first-lookup  lookup_s found longest_stand_still_s turns mutex_wait_s mutex_longest_wait_s mutex_takes
//                 wait_share rss_mib hwm_mib
//   plain-read    read_s files short_reads threads
// Exit status 0 on success, 1 on a failure (said on standard error), 2 on a usage error.
#include "app/shell/StorageRoots.h"
#include "bench/FirstLookup.h"
#include "bench/ProcessFigures.h"
#include "content/ContentFolder.h"
#include "content/ContentImageStore.h"
#include "content/ContentMutex.h"
#include "content/cache/ContentImageCache.h"
#include "content/operations/ContentSteps.h"
#include "images/QelRDMImage.h"
#include "library/PackageTransfer.h"
#include "library/user/ContentLibraryRoot.h"
#include "tools/content_tool/CommandSupport.h"
#include "tools/content_tool/CommandTable.h"
#include "tools/content_tool/Commands.h"
#include "tools/content_tool/ConsoleRunner.h"
#include "tools/content_tool/SamplePackage.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <latch>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace ContentToolCommands;
using bench::StatusMiB;

// The process's peak resident memory so far. The kernel brings VmHWM up to date with VmRSS
// only now and then, so a peak read just after the memory grew can lag behind it.
double PeakResidentMiB()
{
    return std::max(StatusMiB("VmHWM"), StatusMiB("VmRSS"));
}

// A key that no image of the sample package has: the lookup indexes the whole library and
// finds nothing, so that it reads keys only.
constexpr quint32 kKeyNoImageHas = 0xFFFF'FFFEu;

double Seconds(const QElapsedTimer& timer)
{
    return double(timer.nsecsElapsed()) / 1e9;
}

// The program's storage roots over `documents`, as its start sets them up with
// VELMORA_DOCUMENTS and VELMORA_APPDATA set; the data folder an empty one of this process's.
bool UseDocumentsFolder(const QString& documents, const ConsoleRunner& run)
{
    static QTemporaryDir appData;
    if (!appData.isValid()) {
        run.Error(QStringLiteral("cannot make a data folder: %1").arg(appData.errorString()));
        return false;
    }
    qputenv("VELMORA_DOCUMENTS", QFile::encodeName(QFileInfo(documents).absoluteFilePath()));
    qputenv("VELMORA_APPDATA", QFile::encodeName(appData.path()));
    StorageRoots::SetUp();
    return true;
}

// The user library of an existing documents folder, listed as at the program's start; null,
// said through `run`, when the folder holds no package.
ContentLibraryRoot* ListedLibrary(const QString& documents, const ConsoleRunner& run)
{
    if (!QFileInfo(documents).isDir()) {
        run.Error(QStringLiteral("%1: no such folder").arg(documents));
        return nullptr;
    }
    if (!UseDocumentsFolder(documents, run))
        return nullptr;
    ContentLibraryRoot* root = ContentLibraryRoot::Instance();
    if (root->ChildCount() == 0) {
        run.Error(QStringLiteral("%1 holds no package (library_probe make-library makes one)")
                      .arg(ContentLibraryRoot::RootPath()));
        return nullptr;
    }
    return root;
}

QList<ContentFolder*> PackagesOf(ContentLibraryRoot* root)
{
    QList<ContentFolder*> packages;
    for (ContentBase* child : ChildrenOf(root)) {
        if (auto* package = qobject_cast<ContentFolder*>(child))
            packages.append(package);
    }
    return packages;
}

// The images below `folder`, as its listing shows them (none is read for it).
int ImagesBelow(ContentFolder* folder)
{
    int images = 0;
    for (ContentBase* child : ChildrenOf(folder)) {
        if (auto* sub = qobject_cast<ContentFolder*>(child))
            images += ImagesBelow(sub);
        else
            images += qobject_cast<Content*>(child) != nullptr;
    }
    return images;
}

// What the window's event loop does between two actions a person takes.
void RunPostedEvents()
{
    QCoreApplication::sendPostedEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

int MakeLibrary(const QStringList& arguments)
{
    const ConsoleRunner run(QStringLiteral("make-library"));
    bool isNumber = false;
    const int images = arguments.at(1).toInt(&isNumber);
    if (!isNumber || images < SamplePackage::kImages || images % SamplePackage::kImages != 0) {
        run.Error(QStringLiteral("the number of images must be a multiple of %1, not \"%2\"")
                      .arg(SamplePackage::kImages)
                      .arg(arguments.at(1)));
        return kUsage;
    }
    QTemporaryDir work;
    const QString sampleFolder = work.filePath(QStringLiteral("sample"));
    if (!work.isValid() || !MakeFolder(arguments.at(0), run) || !MakeFolder(sampleFolder, run) ||
        !UseDocumentsFolder(arguments.at(0), run))
        return kFailed;
    QElapsedTimer wall;
    wall.start();
    ContentLibraryRoot* root = ContentLibraryRoot::Instance();
    if (root->ChildCount() != 0) {
        run.Error(QStringLiteral("%1 holds packages already").arg(ContentLibraryRoot::RootPath()));
        return kFailed;
    }
    const QString archive = work.filePath(SamplePackage::kName + QStringLiteral(".qelpkg"));
    {
        ContentLibraryRoot sample(sampleFolder);
        ConsoleFeedback feedback(run);
        ContentFolder* package = SamplePackage::Make(&sample, &feedback);
        if (!package || feedback.Failed())
            return kFailed;
        if (const ArchiveResult exported = PackageTransfer::ExportPackage(package, archive, run); !exported) {
            run.Error(exported.Message());
            return kFailed;
        }
    }
    const int packages = images / SamplePackage::kImages;
    for (int copy = 1; copy <= packages; ++copy) {
        if (const ArchiveResult imported = PackageTransfer::ImportPackage(archive, root, run); !imported) {
            run.Error(imported.Message());
            return kFailed;
        }
        RunPostedEvents();
        if (copy % 10 == 0 || copy == packages)
            std::fprintf(stderr, "make-library: %d of %d packages\n", copy, packages);
    }
    std::printf("packages=%d images=%d seconds=%.3f\n", packages, images, Seconds(wall));
    return kSucceeded;
}

int ExportAll(const QStringList& arguments)
{
    const ConsoleRunner run(QStringLiteral("export-all"));
    ContentLibraryRoot* root = ListedLibrary(arguments.at(0), run);
    if (!root || !MakeFolder(arguments.at(1), run))
        return kFailed;
    const QString archive = QDir(arguments.at(1)).absoluteFilePath(QStringLiteral("export.qelpkg"));
    const double listedMiB = StatusMiB("VmRSS");
    const double cpu = bench::SelfCpuSeconds();
    QElapsedTimer wall;
    wall.start();
    const QList<ContentFolder*> packages = PackagesOf(root);
    int images = 0;
    for (ContentFolder* package : packages) {
        if (const ArchiveResult exported = PackageTransfer::ExportPackage(package, archive, run); !exported) {
            run.Error(QStringLiteral("%1: %2").arg(package->GetName(), exported.Message()));
            return kFailed;
        }
        QFile::remove(archive);
        RunPostedEvents();
        images += ImagesBelow(package);
    }
    const double exportsS = Seconds(wall);
    const double cpuS = bench::SelfCpuSeconds() - cpu;
    const double rssMiB = StatusMiB("VmRSS");
    const double anonMiB = StatusMiB("RssAnon");
    const double hwmMiB = PeakResidentMiB();
    // What the allocator keeps free but unreturned is no memory the program holds on to.
    malloc_trim(0);
    std::printf("packages=%lld images=%d listed_rss_mib=%.1f exports_s=%.3f cpu_s=%.2f rss_mib=%.1f anon_mib=%.1f "
                "hwm_mib=%.1f trimmed_rss_mib=%.1f\n",
                static_cast<long long>(packages.size()), images, listedMiB, exportsS, cpuS, rssMiB, anonMiB, hwmMiB,
                StatusMiB("VmRSS"));
    return kSucceeded;
}

// How long another thread waited for ContentMutex, taking it briefly every millisecond, as
// the program's other threads (the command thread, a fixture's link) take it to read or
// change a tree.
struct MutexWaits
{
    double totalS = 0;
    double longestS = 0;
    long takes = 0;
};

class ContentMutexProbe
{
public:
    // Returns once the thread has taken the lock a first time; its waits count from then.
    ContentMutexProbe() : thread_([this] { Run(); }) { started_.wait(); }

    MutexWaits Stop()
    {
        stop_ = true;
        thread_.join();
        return waits_;
    }

private:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::milliseconds kInterval{1};

    void Run()
    {
        Take();
        started_.count_down();
        while (!stop_) {
            std::this_thread::sleep_for(kInterval);
            const double waited = Take();
            waits_.totalS += waited;
            waits_.longestS = std::max(waits_.longestS, waited);
            ++waits_.takes;
        }
    }

    static double Take()
    {
        const Clock::time_point asked = Clock::now();
        ContentLocker lock(&ContentMutex);
        return std::chrono::duration<double>(Clock::now() - asked).count();
    }

    std::latch started_{1};
    std::atomic<bool> stop_{false};
    MutexWaits waits_; // the thread's until it is joined
    std::thread thread_; // last: it starts once the rest is there
};

int FirstLookup(const QStringList& arguments)
{
    const ConsoleRunner run(QStringLiteral("first-lookup"));
    if (!ListedLibrary(arguments.at(0), run))
        return kFailed;
    // The user library alone, so that the plain read reads the same files.
    ContentImageCache::SetRootsProvider([] { return ImageCacheRoots{ContentLibraryRoot::Instance(), nullptr, nullptr}; });
    ContentImageCache* cache = ContentImageCache::Instance();
    ContentMutexProbe otherThread;
    const bench::FirstLookupFigures lookup = bench::WaitForFirstLookup(*cache);
    const MutexWaits waits = otherThread.Stop();
    // Answered from the index now, as the folder that waited asks it.
    const bool found = cache->Find(kKeyNoImageHas) != nullptr;
    std::printf("lookup_s=%.4f found=%d longest_stand_still_s=%.4f turns=%ld mutex_wait_s=%.4f "
                "mutex_longest_wait_s=%.4f mutex_takes=%ld wait_share=%.3f rss_mib=%.1f hwm_mib=%.1f\n",
                lookup.seconds, found ? 1 : 0, lookup.longestStandStill, lookup.turns, waits.totalS, waits.longestS,
                waits.takes, waits.totalS / lookup.seconds, StatusMiB("VmRSS"), PeakResidentMiB());
    ContentImageCache::DestroyInstance();
    return kSucceeded;
}

// The image files below `folder` as the library lists them: "*.bvi" and "*.cdli" in any
// case, hidden entries left out.
std::vector<std::string> ImageFilesBelow(const std::filesystem::path& folder)
{
    namespace fs = std::filesystem;
    std::vector<std::string> files;
    for (auto entry = fs::recursive_directory_iterator(folder); entry != fs::recursive_directory_iterator();
         ++entry) {
        const std::string name = entry->path().filename().string();
        if (name.starts_with('.')) {
            entry.disable_recursion_pending();
            continue;
        }
        std::string suffix = entry->path().extension().string();
        std::transform(suffix.begin(), suffix.end(), suffix.begin(), [](unsigned char c) { return std::tolower(c); });
        if ((suffix == ".bvi" || suffix == ".cdli") && entry->is_regular_file())
            files.push_back(entry->path().string());
    }
    return files;
}

// Whether the first `length` bytes of `path` could be read.
bool ReadHead(const std::string& path, int length)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    char head[64];
    const ssize_t got = ::read(fd, head, std::min<std::size_t>(sizeof head, std::size_t(length)));
    ::close(fd);
    return got == length;
}

int PlainRead(const QStringList& arguments)
{
    const ConsoleRunner run(QStringLiteral("plain-read"));
    int threads = int(std::thread::hardware_concurrency()) + 1;
    if (arguments.size() > 1) {
        bool isNumber = false;
        threads = arguments.at(1).toInt(&isNumber);
        if (!isNumber || threads < 1 || threads > 256) {
            run.Error(QStringLiteral("the number of threads must be from 1 to 256, not \"%1\"").arg(arguments.at(1)));
            return kUsage;
        }
    }
    // Listed as the lookup's run lists it, so that both read their files after the same start.
    if (!ListedLibrary(arguments.at(0), run))
        return kFailed;
    const std::vector<std::string> files = ImageFilesBelow(QFile::encodeName(ContentLibraryRoot::RootPath()).toStdString());
    static_assert(QelRDMImage::kKeyHeaderSize <= 64);
    std::atomic<std::size_t> next{0};
    std::atomic<long> shortReads{0};
    const auto readFiles = [&] {
        for (std::size_t i = next++; i < files.size(); i = next++)
            shortReads += !ReadHead(files[i], QelRDMImage::kKeyHeaderSize);
    };
    QElapsedTimer wall;
    wall.start();
    std::vector<std::thread> helpers;
    for (int t = 1; t < threads; ++t)
        helpers.emplace_back(readFiles);
    readFiles();
    for (std::thread& helper : helpers)
        helper.join();
    const double readS = Seconds(wall);
    std::printf("read_s=%.4f files=%zu short_reads=%ld threads=%d\n", readS, files.size(), shortReads.load(), threads);
    return kSucceeded;
}

const ToolCommand kCommands[] = {
    {"make-library", "<documents folder> <images>", MakeLibrary},
    {"export-all", "<documents folder> <out folder>", ExportAll},
    {"first-lookup", "<documents folder>", FirstLookup},
    {"plain-read", "<documents folder> [<threads>]", PlainRead},
};

} // namespace

int main(int argc, char** argv)
{
    return RunToolCommand(argc, argv, kCommands);
}
