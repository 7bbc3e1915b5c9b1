#include "images/ImageFile.h"

#include "images/QelRDMImage.h"
#include "library/archive/FileLayer.h"
#include "platform/system/SyncAnnotations.h"

#include <QBuffer>
#include <QSemaphore>
#include <QThreadPool>

#include <algorithm>
#include <atomic>

bool ReadImageRecordFile(const QString& path, QelRDMImage& record)
{
    // The record reads its frames in one call, so no buffer between it and the file.
    FileLayer::File file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return false;
    return record.ReadFrom(file);
}

namespace {

// Whether `bytes` are a whole record of `record`'s family; `record` holds them then.
bool ReadsAs(const QByteArray& bytes, QelRDMImage& record)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    return record.ReadFrom(buffer);
}

std::unique_ptr<QelRDMImage> NewRecord(int family)
{
    if (family == 1)
        return std::make_unique<CindralRDMImage>();
    return std::make_unique<BrevantRDMImage>();
}

} // namespace

ImageRecordFile ReadEitherFamilyFile(const QString& path, int firstFamily)
{
    // The largest record either family writes: its header and 255 full frames of the
    // family with the most LEDs.
    constexpr qint64 kLargest = QelRDMImage::kHeaderSize + qint64(QelRDMImage::kMaxFrames) * BrevantRDMImage::kFrameSize;
    static_assert(BrevantRDMImage::kFrameSize >= CindralRDMImage::kFrameSize);
    ImageRecordFile read;
    const FileLayer::WholeFile whole = FileLayer::ReadWhole(path, kLargest);
    read.stamp = whole.stamp;
    if (!whole.failure.isEmpty()) {
        read.failure = whole.failure;
        return read;
    }
    read.badContent = true;
    if (whole.tooLarge) {
        read.failure = QStringLiteral("it is larger than any image");
        return read;
    }
    for (const int family : {firstFamily, 1 - firstFamily}) {
        std::unique_ptr<QelRDMImage> record = NewRecord(family);
        if (ReadsAs(whole.bytes, *record)) {
            read.record = std::move(record);
            read.badContent = false;
            return read;
        }
    }
    read.failure = QStringLiteral("no image family can read it");
    return read;
}

std::vector<ImageKeyRead> ReadImageKeyFiles(const QStringList& paths, KeyReading reading)
{
    // A few files are read here; more are shared out over the threads of a pool of our own
    // (so that folder after folder reuses them), each thread taking the next file not yet
    // taken, and the calling thread with them.
    constexpr int kFilesPerThread = 4;
    static QThreadPool pool;
    const int helpers = reading == KeyReading::OnThisThread
                            ? 0
                            : int(std::min<qsizetype>(pool.maxThreadCount(), (paths.size() - 1) / kFilesPerThread));
    std::vector<ImageKeyRead> keys(std::size_t(paths.size()));
    std::atomic<qsizetype> next{0};
    QSemaphore done;
    const auto readFiles = [&] {
        FileLayer::HeadReader reader;
        for (qsizetype i = next++; i < paths.size(); i = next++) {
            const std::optional<QByteArray> head = reader.TryRead(paths.at(i), QelRDMImage::kKeyHeaderSize);
            keys[std::size_t(i)] = head ? ImageKeyRead{QelRDMImage::KeyOfHeader(*head), false} : ImageKeyRead{std::nullopt, true};
        }
    };
    for (int h = 0; h < helpers; ++h) {
        pool.start([&] {
            readFiles();
            // The keys it wrote are the caller's once the semaphore says so.
            SyncAnnotations::Release(&done);
            done.release();
        });
    }
    readFiles();
    done.acquire(helpers);
    SyncAnnotations::Acquire(&done);
    return keys;
}

ArchiveResult WriteImageRecordFile(const QString& path, const QelRDMImage& record)
{
    // The record writes its header and its frames in a call each: no buffer is needed.
    FileLayer::File file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return ArchiveResult::Failure(file.errorString());
    // A write that does not take all its bytes spoils the file, so Close() then keeps the
    // previous file (or fails the package being written) and says why.
    const bool written = record.WriteTo(file);
    const ArchiveResult closed = file.Close();
    if (!closed || written)
        return closed;
    return ArchiveResult::Failure(QStringLiteral("\"%1\" could not be written whole").arg(path));
}
