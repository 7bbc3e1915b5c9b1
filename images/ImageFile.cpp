#include "images/ImageFile.h"

#include "images/QelRDMImage.h"
#include "library/archive/FileLayer.h"

#include <algorithm>
#include <atomic>
#include <thread>

bool ReadImageRecordFile(const QString& path, QelRDMImage& record)
{
    // The record reads its frames in one call, so no buffer between it and the file.
    FileLayer::File file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return false;
    return record.ReadFrom(file);
}

std::optional<quint32> ReadImageKeyFile(const QString& path)
{
    FileLayer::File file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return std::nullopt;
    return QelRDMImage::KeyOfHeader(file.read(QelRDMImage::kKeyHeaderSize));
}

std::vector<std::optional<quint32>> ReadImageKeyFiles(const QStringList& paths)
{
    // A few files are read here; more are shared out over threads that each take the next
    // file not yet taken.
    constexpr int kFilesPerThread = 16;
    const int threads = int(std::min<qsizetype>(std::max(1u, std::thread::hardware_concurrency()),
                                                (paths.size() + kFilesPerThread - 1) / kFilesPerThread));
    std::vector<std::optional<quint32>> keys(std::size_t(paths.size()));
    std::atomic<qsizetype> next{0};
    const auto readFiles = [&] {
        for (qsizetype i = next++; i < paths.size(); i = next++)
            keys[std::size_t(i)] = ReadImageKeyFile(paths.at(i));
    };
    std::vector<std::thread> helpers;
    for (int t = 1; t < threads; ++t)
        helpers.emplace_back(readFiles);
    readFiles();
    for (std::thread& helper : helpers)
        helper.join();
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
