// What a user library of many images costs once the program lists it and once the image
// cache first looks a key up in it. The library holds N ÷ 1,000 copies of the sample
// package (tools/content_tool/SamplePackage.h: 1,000 second-family images of 255 frames in
// 20 folders), made once in the temporary folder.
//
// BM_ListLibrary/N: the library listed as the program's start lists it (ContentLibraryRoot
// over the folder: every directory and config.xml read, no image file opened); wall time
// and what the listed library adds to the process's resident memory.
// BM_FirstLookup/N/cold: the image cache's first lookup over the library just listed, as a
// fixture folder makes it (ContentImageCache::WhenReady, the event loop running meanwhile):
// the cache reads each image's key from the start of its file on a thread of its own and
// builds its index by key on this thread (warm: the files in the page cache; cold: dropped
// from it first with bench/evict_from_page_cache); wall time to the callback, and the
// longest this thread's event loop stood still meanwhile (stand_still_ms).
//
// Five repetitions each, given as median, min and max.
#include "bench/FirstLookup.h"
#include "bench/ProcessFigures.h"
#include "bench/Spread.h"
#include "content/cache/ContentImageCache.h"
#include "library/user/ContentLibraryRoot.h"
#include "tools/content_tool/ConsoleRunner.h"
#include "tools/content_tool/SamplePackage.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <malloc.h>

namespace {

const ConsoleRunner RunHere(QStringLiteral("bench_library"));

QTemporaryDir& WorkDir()
{
    static QTemporaryDir dir;
    return dir;
}

void DeleteLaterNodes()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// The sample package once, as a folder to copy.
QString SamplePackageDir()
{
    static const QString dir = [] {
        const QString rootPath = WorkDir().filePath(QStringLiteral("sample"));
        QDir().mkpath(rootPath);
        ContentLibraryRoot root(rootPath);
        ConsoleFeedback feedback(RunHere);
        if (!SamplePackage::Make(&root, &feedback))
            return QString();
        return QDir(rootPath).filePath(SamplePackage::kName);
    }();
    return dir;
}

// The folder of a library of `images` images, made on first use.
QString LibraryOf(int images)
{
    const QString path = WorkDir().filePath(QStringLiteral("lib%1").arg(images));
    if (QDir(path).exists())
        return path;
    const QString sample = SamplePackageDir();
    QDir().mkpath(path);
    for (int copy = 1; !sample.isEmpty() && copy <= images / SamplePackage::kImages; ++copy) {
        const QString to = QDir(path).filePath(QStringLiteral("Show %1").arg(copy));
        QProcess::execute(QStringLiteral("cp"), {QStringLiteral("-a"), sample, to});
    }
    return path;
}

void Evict(const QString& folder)
{
    const QString evict = QCoreApplication::applicationDirPath() + QStringLiteral("/evict_from_page_cache");
    QProcess process;
    process.start(evict, {folder});
    process.waitForFinished(-1);
}

void BM_ListLibrary(benchmark::State& state)
{
    const QString path = LibraryOf(int(state.range(0)));
    for (auto _ : state) {
        DeleteLaterNodes();
        malloc_trim(0);
        const double before = bench::StatusMiB("VmRSS");
        QElapsedTimer wall;
        wall.start();
        auto root = std::make_unique<ContentLibraryRoot>(path);
        state.SetIterationTime(double(wall.nsecsElapsed()) / 1e9);
        state.counters["added_MiB"] = bench::StatusMiB("VmRSS") - before;
        state.counters["packages"] = root->ChildCount();
    }
}

void BM_FirstLookup(benchmark::State& state)
{
    const QString path = LibraryOf(int(state.range(0)));
    const bool cold = state.range(1) != 0;
    for (auto _ : state) {
        state.PauseTiming();
        DeleteLaterNodes();
        auto root = std::make_unique<ContentLibraryRoot>(path);
        ContentImageCache cache(WorkDir().filePath(QStringLiteral("cache")),
                                [&root] { return ImageCacheRoots{root.get(), nullptr, nullptr}; });
        if (cold)
            Evict(path);
        state.ResumeTiming();
        const bench::FirstLookupFigures lookup = bench::WaitForFirstLookup(cache);
        state.SetIterationTime(lookup.seconds);
        state.counters["stand_still_ms"] = lookup.longestStandStill * 1e3;
        benchmark::DoNotOptimize(cache.Find(0xFFFF'FFFEu));
    }
}

BENCHMARK(BM_ListLibrary)
    ->Arg(1000)->Arg(5000)->Arg(20000)->Arg(50000)
    ->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime()->Apply(bench::WithSpread<5>);
BENCHMARK(BM_FirstLookup)
    ->ArgsProduct({{1000, 5000, 20000, 50000}, {0, 1}})->ArgNames({"", "cold"})
    ->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime()->Apply(bench::WithSpread<5>);

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    if (!WorkDir().isValid())
        return EXIT_FAILURE;
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    DeleteLaterNodes();
    return EXIT_SUCCESS;
}
