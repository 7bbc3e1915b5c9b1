// How an import's cost grows with the members an archive holds twice (a folder tar appended
// again with -r, every image of it then in the archive twice): the package import of
// archives of n images, each twice, as the import action runs it — images of the
// package's family in folders of 200 ("good": the import writes each, then writes it
// again), and files named as images that no family reads, all in one folder ("damaged":
// nothing is written, and the import then says which file it could not read). Each size is imported a few times; the
// counters give the median CPU time of the process (both of the import's threads) and
// Google Benchmark fits the growth over the sizes (the BigO line: N for a cost that grows
// with the members, N^2 for one that grows with their square). Part of bench_archive,
// whose main runs it.
#include "bench/ProcessFigures.h"
#include "images/CindralImage.h"
#include "library/PackageTransfer.h"
#include "library/archive/ArchiveIndex.h"
#include "library/user/ContentLibraryRoot.h"
#include "tools/content_tool/ConsoleRunner.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <archive.h>
#include <archive_entry.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

namespace {

constexpr int kGoodImagesPerFolder = 200; // within the addresses a folder of images has
constexpr int kRuns = 3;

// The record of a small image of the package's family.
QByteArray ImageRecord(const QString& dir)
{
    CindralImage image;
    image.SetName(QStringLiteral("i"));
    CindralImage::Frame frame;
    frame.duration = 100;
    frame.indices.fill(1);
    image.AddFrame(frame);
    const QString file = dir + QStringLiteral("/record.cdli");
    if (!image.Save(file))
        return QByteArray();
    QFile read(file);
    return read.open(QIODevice::ReadOnly) ? read.readAll() : QByteArray();
}

bool AddMember(archive* handle, const QByteArray& path, const QByteArray& data, bool directory = false)
{
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, path.constData());
    archive_entry_set_filetype(entry, directory ? AE_IFDIR : AE_IFREG);
    archive_entry_set_perm(entry, directory ? 0755 : 0644);
    archive_entry_set_size(entry, directory ? 0 : data.size());
    bool written = archive_write_header(handle, entry) == ARCHIVE_OK;
    if (written && !directory)
        written = archive_write_data(handle, data.constData(), size_t(data.size())) == data.size();
    archive_entry_free(entry);
    return written;
}

// A package archive of `images` images holding `record`, in folders of `perFolder`, every
// image stored a second time after all of them.
bool MakeArchive(const QString& file, int images, int perFolder, const QByteArray& record)
{
    archive* handle = archive_write_new();
    archive_write_add_filter_gzip(handle);
    archive_write_set_format_ustar(handle);
    bool made = archive_write_open_filename(handle, QFile::encodeName(file).constData()) == ARCHIVE_OK &&
                AddMember(handle, "config.xml", R"(<objects policy="CINDRALContentPackagePolicy"/>)");
    for (int folder = 0; made && folder * perFolder < images; ++folder)
        made = AddMember(handle, QByteArray("f") + QByteArray::number(folder), {}, true);
    for (int pass = 0; pass < 2; ++pass) {
        for (int i = 0; made && i < images; ++i) {
            made = AddMember(handle,
                             "f" + QByteArray::number(i / perFolder) + "/i" + QByteArray::number(i) + ".cdli",
                             record);
        }
    }
    archive_write_close(handle);
    archive_write_free(handle);
    return made;
}

void BM_ImportMembersStoredTwice(benchmark::State& state, bool good)
{
    const int images = int(state.range(0));
    QTemporaryDir work;
    const QByteArray record = good ? ImageRecord(work.path()) : QByteArray("no image");
    const QString archive = work.filePath(QStringLiteral("Twice.qelpkg"));
    if (record.isEmpty() || !MakeArchive(archive, images, good ? kGoodImagesPerFolder : images, record)) {
        state.SkipWithError("no archive");
        return;
    }
    const ConsoleRunner run(QStringLiteral("bench_archive"));
    std::vector<double> cpu;
    for (auto _ : state) {
        state.PauseTiming();
        const QString into = work.filePath(QStringLiteral("lib%1").arg(cpu.size()));
        QDir().mkpath(into);
        ArchiveLibInterface::ArchiveIndexCache::Clear();
        state.ResumeTiming();
        const double before = bench::SelfCpuSeconds();
        bool imported = false;
        {
            ContentLibraryRoot root(into);
            imported = PackageTransfer::ImportPackage(archive, &root, run).Ok();
        }
        cpu.push_back(bench::SelfCpuSeconds() - before);
        state.PauseTiming();
        QDir(into).removeRecursively();
        state.ResumeTiming();
        if (imported != good) {
            state.SkipWithError(good ? "the import failed" : "the import of damaged images did not fail");
            return;
        }
    }
    std::sort(cpu.begin(), cpu.end());
    state.counters["members"] = double(2 * images);
    state.counters["cpu_ms"] = cpu[cpu.size() / 2] * 1000;
    state.counters["cpu_us_per_member"] = cpu[cpu.size() / 2] * 1e6 / double(2 * images);
    state.SetComplexityN(images);
}

// Three sizes, each imported kRuns times, and the growth over them fitted.
void OverSizes(benchmark::internal::Benchmark* run)
{
    run->Arg(10000)->Arg(20000)->Arg(40000)->Iterations(kRuns)->Unit(benchmark::kMillisecond);
    run->MeasureProcessCPUTime()->Complexity();
}

} // namespace

BENCHMARK_CAPTURE(BM_ImportMembersStoredTwice, damaged, false)->Apply(OverSizes);
BENCHMARK_CAPTURE(BM_ImportMembersStoredTwice, good, true)->Apply(OverSizes);
