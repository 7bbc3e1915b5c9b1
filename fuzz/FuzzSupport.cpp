/*
 * Holds libFuzzer's two entry points and the helpers that every target calls. LLVMFuzzerInitialize
 * runs once: it prepares Qt and the clock and calls fuzz_target::Setup. In seed mode it then
 * writes the corpus and exits; otherwise each input goes to fuzz_target::Run. A scratch folder and
 * the trace flag are made on first use and kept for the whole process. Input and InputWriter share
 * one byte format: big-endian U16 and one-byte-length chunks, so a seed written by one is read
 * back the same way by the other.
 */
#include "fuzz/FuzzSupport.h"

#include "platform/system/Clock.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <ftw.h>
#include <stdio.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace fuzz {

namespace {

// Empty until LLVMFuzzerInitialize sets it from VELMORA_FUZZ_SEEDS; Seed takes empty to mean the
// process is not writing seeds.
QString& SeedFolder()
{
    static QString folder;
    return folder;
}

QTemporaryDir& ScratchDir()
{
    // tmpfs keeps the targets that go through files fast.
    static QTemporaryDir dir(QDir(QStringLiteral("/dev/shm")).exists() ? QStringLiteral("/dev/shm/velmora-fuzz-XXXXXX")
                                                                         : QDir::tempPath() + QStringLiteral("/velmora-fuzz-XXXXXX"));
    return dir;
}

} // namespace

QString Scratch()
{
    // A scratch folder that could not be made is a finding, unless VELMORA_FUZZ_KNOWN lists "a
    // scratch folder".
    Require(ScratchDir().isValid(), "a scratch folder");
    return ScratchDir().path();
}

QString ScratchPath(const QString& name)
{
    return Scratch() + QLatin1Char('/') + name;
}

void WriteFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    Require(file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size(),
            "the input written to a file");
}

void RemoveBelow(const QString& dir)
{
    // nftw names entries by their bytes: a name that is not UTF-8 goes too.
    const QByteArray path = QFile::encodeName(dir);
    // FTW_DEPTH visits a folder's entries before the folder, so each folder is already empty when
    // removed. Level 0 is `dir` itself, which stays. FTW_PHYS removes a symlink rather than
    // following it. Returning 0 keeps the walk going past a failed remove.
    nftw(path.constData(), [](const char* entry, const struct stat*, int, FTW* at) {
        if (at->level > 0)
            ::remove(entry);
        return 0;
    }, 16, FTW_DEPTH | FTW_PHYS);
}

void ClearScratch()
{
    RemoveBelow(Scratch());
}

bool Tracing()
{
    static const bool tracing = qEnvironmentVariableIsSet("VELMORA_FUZZ_TRACE");
    return tracing;
}

void Trace(const QString& text)
{
    if (Tracing())
        std::fprintf(stderr, "%s\n", qUtf8Printable(text));
}

void Seed(const QString& name, const QByteArray& bytes)
{
    Require(!SeedFolder().isEmpty(), "seeds written only in seed mode");
    WriteFile(SeedFolder() + QLatin1Char('/') + name, bytes);
}

namespace {

// The promises VELMORA_FUZZ_KNOWN names ('|' between them): broken, they are told once and
// the input goes on, so that a run can look past a finding not yet mended. Never set by
// make fuzz.
bool SetAside(const char* what)
{
    // Both lists are static: `told` lasts across inputs, so each known promise is printed only
    // once per process.
    static const QStringList known = qEnvironmentVariable("VELMORA_FUZZ_KNOWN").split(QLatin1Char('|'), Qt::SkipEmptyParts);
    static QStringList told;
    const QString promise = QString::fromUtf8(what);
    if (!known.contains(promise))
        return false;
    if (!told.contains(promise)) {
        told.append(promise);
        std::fprintf(stderr, "velmora fuzz: known, set aside: %s\n", what);
    }
    return true;
}

} // namespace

void Require(bool holds, const char* what)
{
    if (holds || SetAside(what))
        return;
    std::fprintf(stderr, "velmora fuzz: broken promise: %s\n", what);
    std::abort();
}

void Require(bool holds, const char* what, const QString& detail)
{
    // The detail of a set-aside promise stays quiet unless tracing. Require below then makes the
    // final choice between abort and going on.
    if (!holds && (Tracing() || !SetAside(what)))
        std::fprintf(stderr, "velmora fuzz: %s\n", qUtf8Printable(detail));
    Require(holds, what);
}

std::uint8_t Input::Byte()
{
    // Past the end this gives 0 and does not move, so a short input reads as zeros.
    return Empty() ? 0 : data_[position_++];
}

std::uint16_t Input::U16()
{
    // Read in its own statement because the evaluation order of two Byte() calls in one expression
    // is unspecified. Bytes 0x12 0x34 give 0x1234.
    const std::uint16_t high = Byte();
    return std::uint16_t(high << 8 | Byte());
}

QByteArray Input::Bytes(std::size_t count)
{
    // With 10 asked and 3 left, 3 bytes are returned and the input is then empty.
    const std::size_t n = std::min(count, Left());
    QByteArray bytes(reinterpret_cast<const char*>(data_ + position_), qsizetype(n));
    position_ += n;
    return bytes;
}

QByteArray Input::Chunk()
{
    // A chunk is therefore at most 255 bytes, and it is empty when the length byte lies past the
    // end.
    return Bytes(Byte());
}

QByteArray Input::Rest()
{
    return Bytes(Left());
}

InputWriter& InputWriter::Byte(std::uint8_t value)
{
    data_.append(char(value));
    return *this;
}

InputWriter& InputWriter::U16(std::uint16_t value)
{
    return Byte(std::uint8_t(value >> 8)).Byte(std::uint8_t(value));
}

InputWriter& InputWriter::Bytes(const QByteArray& bytes)
{
    data_.append(bytes);
    return *this;
}

InputWriter& InputWriter::Chunk(const QByteArray& bytes)
{
    // The length must fit the single length byte that Input::Chunk reads.
    Require(bytes.size() < 256, "a chunk of at most 255 bytes");
    return Byte(std::uint8_t(bytes.size())).Bytes(bytes);
}

} // namespace fuzz

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Every wait of the system is a virtual one: the simulated far ends answer at once.
    platform::Clock::SetScale(1e-6);
    // QCoreApplication keeps a reference to argc, so libFuzzer's own storage is passed; the object
    // is never deleted.
    static auto* application = new QCoreApplication(*argc, *argv);
    Q_UNUSED(application);
    // The engines' warnings would drown libFuzzer's own report.
    qSetMessagePattern(QString());
    // Every message is dropped except a fatal one, which is printed and aborts so that it counts
    // as a finding.
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& message) {
        if (type == QtFatalMsg) {
            std::fprintf(stderr, "%s\n", qPrintable(message));
            std::abort();
        }
    });
    fuzz_target::Setup();
    const QByteArray seeds = qgetenv("VELMORA_FUZZ_SEEDS");
    if (!seeds.isEmpty()) {
        fuzz::SeedFolder() = QString::fromLocal8Bit(seeds);
        // Old seeds are removed first, so the folder holds only what WriteSeeds writes now.
        QDir(fuzz::SeedFolder()).removeRecursively();
        QDir().mkpath(fuzz::SeedFolder());
        fuzz_target::WriteSeeds();
        std::exit(0);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz_target::Run(data, size);
    return 0;
}
