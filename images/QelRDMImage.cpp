/*
 * Converts between the record's byte form and two buffers: the header, and the frames, where every
 * record is FrameSize() bytes. Read checks the header, reads the rest of the device, validates the
 * chain of records, and only then widens any type-1 records and replaces both buffers, so a failed
 * read leaves the record as it was. Write does the reverse and drops the trailing byte of each
 * type-1 record again. The accessors read and write fixed header offsets and per-frame offsets;
 * the frame accessors rely on the caller keeping the index below FrameCount().
 */
#include "images/QelRDMImage.h"

#include <QBuffer>
#include <QDataStream>
#include <QIODevice>
#include <QtEndian>

#include <algorithm>
#include <cstring>

namespace {

// Header field offsets.
constexpr int kVersionAt = 0;
constexpr int kFrameCountAt = 1;
constexpr int kBackgroundAt = 2;
constexpr int kTransparentAt = 3;
constexpr int kKeyAt = 4;
constexpr int kNameAt = 8;
constexpr int kPaletteAt = 24;
// The 24-byte fixed part plus 256 three-byte colours makes the 792-byte header; this assertion
// keeps the offsets and kHeaderSize in step.
static_assert(kPaletteAt + 3 * QelRDMImage::kPaletteSize == QelRDMImage::kHeaderSize);

// Frame record field offsets.
constexpr int kTypeAt = 0;
constexpr int kFlagAt = 1;
constexpr int kDurationAt = 2;
constexpr int kIndicesAt = 8;

} // namespace

// The header starts all zero (key 0, empty name, black palette, indices 0) with only the version
// byte set, so a fresh record already carries the version that Read accepts.
QelRDMImage::QelRDMImage() : header_(kHeaderSize, '\0')
{
    header_[kVersionAt] = char(kFormatVersion);
}

QelRDMImage::~QelRDMImage() = default;

bool QelRDMImage::Read(QDataStream& stream)
{
    QByteArray header(kHeaderSize, '\0');
    if (stream.readRawData(header.data(), kHeaderSize) != kHeaderSize)
        return false;
    if (quint8(header.at(kVersionAt)) != kFormatVersion)
        return false;

    // The records as stored, read in as few calls as the device allows. The header's count
    // is only informational, but it is right in every file written here, so the first call
    // usually takes them all. More than 255 full records' worth is not an image: reading
    // stops there rather than growing the buffer for nothing.
    const int frameSize = FrameSize();
    const qsizetype mostBytes = qsizetype(kMaxFrames) * frameSize;
    QIODevice* device = stream.device();
    QByteArray stored;
    stored.reserve(qsizetype(quint8(header.at(kFrameCountAt))) * frameSize);
    while (!device->atEnd()) {
        // The limit is checked before each read: once the bytes exceed 255 full records' worth
        // (255 × 136 = 34680 for the first family), the read fails instead of going on.
        if (stored.size() > mostBytes)
            return false;
        const qsizetype at = stored.size();
        // Each read fills whatever capacity is left, or one record's worth when the buffer is
        // full.
        const qsizetype room = std::max<qsizetype>(stored.capacity() - at, frameSize);
        stored.resize(at + room);
        const qint64 got = device->read(stored.data() + at, room);
        // A read error, or a device that yields nothing before reporting its end, fails the whole
        // read.
        if (got <= 0)
            return false;
        // Trims the buffer back to the bytes actually read, so the next pass appends right after
        // them.
        stored.resize(at + qsizetype(got));
    }

    // Type-2 records are held as stored; a type-1 record lacks the trailing byte, which is
    // 0 in memory.
    int count = 0;
    bool allFull = true;
    for (qsizetype at = 0; at < stored.size(); ++count) {
        // A 256th record is refused before it is examined.
        if (count == kMaxFrames)
            return false;
        const quint8 type = quint8(stored.at(at + kTypeAt));
        if (type != kFrameType && type != kShortFrameType)
            return false;
        // For the first family, with 136-byte records, a type-1 record takes 135 stored bytes; a
        // remainder shorter than the record's length means a truncated record.
        const int length = type == kFrameType ? frameSize : frameSize - 1;
        if (stored.size() - at < length)
            return false;
        allFull = allFull && type == kFrameType;
        at += length;
    }
    QByteArray frames = stored;
    // Widens type-1 records. For example, types 2 then 1 stored in 136 + 135 = 271 bytes become
    // 272 bytes, with the second record copied to offset 136 and its last byte left 0. When every
    // record is type 2, the stored bytes are used as they are.
    if (!allFull) {
        frames = QByteArray(qsizetype(count) * frameSize, '\0');
        for (qsizetype from = 0, to = 0; from < stored.size(); to += frameSize) {
            const int length = quint8(stored.at(from + kTypeAt)) == kFrameType ? frameSize : frameSize - 1;
            std::memcpy(frames.data() + to, stored.constData() + from, std::size_t(length));
            from += length;
        }
    }
    // Both buffers are replaced only after every check has passed.
    header_ = header;
    frames_ = frames;
    return true;
}

bool QelRDMImage::Write(QDataStream& stream) const
{
    if (stream.writeRawData(header_.constData(), kHeaderSize) != kHeaderSize)
        return false;
    const int frameSize = FrameSize();
    // Type-2 records are written as they are held, so each run of them goes in one write;
    // a type-1 record leaves out its trailing byte.
    for (int frame = 0, count = FrameCount(); frame < count;) {
        int end = frame + 1;
        // A type-2 record starts a run that takes in the type-2 records after it; a type-1 record
        // is written alone.
        if (FrameType(frame) == kFrameType) {
            while (end < count && FrameType(end) == kFrameType)
                ++end;
        }
        // For example, types 2, 2, 1, 2 with 136-byte records give writes of 272, 135 and 136
        // bytes, which is the file form Read accepts.
        const int length = FrameType(frame) == kFrameType ? (end - frame) * frameSize : frameSize - 1;
        if (stream.writeRawData(FrameData(frame), length) != length)
            return false;
        frame = end;
    }
    // A stream error that the byte counts did not show also fails the write.
    return stream.status() == QDataStream::Ok;
}

int QelRDMImage::HeaderSize() const
{
    return kHeaderSize;
}

int QelRDMImage::FrameCount() const
{
    // Taken from the buffer, not from the header's count: 272 bytes of 136-byte records is 2
    // frames.
    return int(frames_.size() / FrameSize());
}

bool QelRDMImage::ReadFrom(QIODevice& device)
{
    QDataStream stream(&device);
    return Read(stream);
}

bool QelRDMImage::WriteTo(QIODevice& device) const
{
    QDataStream stream(&device);
    return Write(stream);
}

QByteArray QelRDMImage::FileBytes() const
{
    QByteArray bytes;
    bytes.reserve(kHeaderSize + frames_.size());
    QBuffer sink(&bytes);
    if (!sink.open(QIODevice::WriteOnly) || !WriteTo(sink))
        return QByteArray();
    return bytes;
}

bool QelRDMImage::PutInWrittenForm(const QString& name)
{
    bool already = true;
    // Writes a byte only when it differs, and then notes that something changed, so the return
    // value says whether the record was already in written form.
    const auto put = [&already](char* at, char value) {
        if (*at != value) {
            *at = value;
            already = false;
        }
    };
    put(header_.data() + kVersionAt, char(kFormatVersion));
    put(header_.data() + kFrameCountAt, char(FrameCount()));
    // Cut to 16 Latin-1 bytes and NUL-padded, as SetName stores it, so a name already stored that
    // way changes nothing.
    const QByteArray field = name.toLatin1().left(kNameSize).leftJustified(kNameSize, '\0');
    for (int i = 0; i < kNameSize; ++i)
        put(header_.data() + kNameAt + i, field.at(i));
    const int frameSize = FrameSize();
    for (int frame = 0, count = FrameCount(); frame < count; ++frame) {
        char* record = frames_.data() + qsizetype(frame) * frameSize;
        put(record + kTypeAt, char(kFrameType));
        // Clears reserved bytes 4 to 7 of each record, then the trailing byte; the flag, duration
        // and indices are left as they are.
        for (int reserved = kDurationAt + 2; reserved < kIndicesAt; ++reserved)
            put(record + reserved, 0);
        put(record + frameSize - 1, 0);
    }
    return already;
}

const char* QelRDMImage::FrameData(int frame) const
{
    return frames_.constData() + qsizetype(frame) * FrameSize();
}

QByteArray QelRDMImage::Flatten() const
{
    return header_ + frames_;
}

quint8 QelRDMImage::FormatVersion() const
{
    return HeaderByte(kVersionAt);
}

void QelRDMImage::SetFormatVersion(quint8 version)
{
    header_[kVersionAt] = char(version);
}

quint8 QelRDMImage::HeaderFrameCount() const
{
    return HeaderByte(kFrameCountAt);
}

void QelRDMImage::SetHeaderFrameCount(quint8 count)
{
    header_[kFrameCountAt] = char(count);
}

quint8 QelRDMImage::BackgroundIndex() const
{
    return HeaderByte(kBackgroundAt);
}

void QelRDMImage::SetBackgroundIndex(quint8 index)
{
    header_[kBackgroundAt] = char(index);
}

quint8 QelRDMImage::TransparentIndex() const
{
    return HeaderByte(kTransparentAt);
}

void QelRDMImage::SetTransparentIndex(quint8 index)
{
    header_[kTransparentAt] = char(index);
}

std::optional<quint32> QelRDMImage::KeyOfHeader(const QByteArray& bytes)
{
    static_assert(kKeyAt + 4 == kKeyHeaderSize);
    // Only the first 8 bytes are needed, so a key can be read without the whole header.
    if (bytes.size() < kKeyHeaderSize || quint8(bytes.at(kVersionAt)) != kFormatVersion)
        return std::nullopt;
    return qFromLittleEndian<quint32>(bytes.constData() + kKeyAt);
}

quint32 QelRDMImage::Key() const
{
    return qFromLittleEndian<quint32>(header_.constData() + kKeyAt);
}

void QelRDMImage::SetKey(quint32 key)
{
    qToLittleEndian(key, header_.data() + kKeyAt);
}

QString QelRDMImage::Name() const
{
    const char* field = header_.constData() + kNameAt;
    // qstrnlen stops at 16, so a name that fills the field without a NUL is read in full.
    return QString::fromLatin1(field, qsizetype(qstrnlen(field, kNameSize)));
}

void QelRDMImage::SetName(const QString& name)
{
    const QByteArray bytes = name.toLatin1().left(kNameSize);
    char* field = header_.data() + kNameAt;
    std::memset(field, 0, kNameSize);
    std::memcpy(field, bytes.constData(), std::size_t(bytes.size()));
}

LEDColor QelRDMImage::PaletteColor(int index) const
{
    // Colour i lives at 24 + 3 × i; index 255 gives bytes 789 to 791, the header's last three. The
    // index must lie in 0 .. 255.
    const int at = kPaletteAt + 3 * index;
    return {HeaderByte(at), HeaderByte(at + 1), HeaderByte(at + 2)};
}

void QelRDMImage::SetPaletteColor(int index, LEDColor color)
{
    const int at = kPaletteAt + 3 * index;
    header_[at] = char(color.red);
    header_[at + 1] = char(color.green);
    header_[at + 2] = char(color.blue);
}

const uchar* QelRDMImage::FrameBytes(int frame) const
{
    return reinterpret_cast<const uchar*>(FrameData(frame));
}

quint8 QelRDMImage::FrameType(int frame) const
{
    return FrameBytes(frame)[kTypeAt];
}

quint8 QelRDMImage::FrameFlag(int frame) const
{
    return FrameBytes(frame)[kFlagAt];
}

quint16 QelRDMImage::FrameDuration(int frame) const
{
    return qFromLittleEndian<quint16>(FrameBytes(frame) + kDurationAt);
}

const quint8* QelRDMImage::FrameIndices(int frame) const
{
    return FrameBytes(frame) + kIndicesAt;
}

void QelRDMImage::ClearFrames(int expected)
{
    frames_.clear();
    // The expected count is clamped: 300 reserves room for 255 records, and a negative count
    // reserves none.
    frames_.reserve(qsizetype(std::clamp(expected, 0, kMaxFrames)) * FrameSize());
}

bool QelRDMImage::AppendFrame(quint8 flag, quint16 duration, const quint8* indices)
{
    if (FrameCount() >= kMaxFrames)
        return false;
    const qsizetype at = frames_.size();
    frames_.resize(at + FrameSize());
    char* record = frames_.data() + at;
    // Reserved bytes and the trailing byte stay 0.
    std::memset(record, 0, std::size_t(FrameSize()));
    record[kTypeAt] = char(kFrameType);
    record[kFlagAt] = char(flag);
    qToLittleEndian(duration, record + kDurationAt);
    // Copies LedCount() bytes, so `indices` must hold at least that many.
    std::memcpy(record + kIndicesAt, indices, std::size_t(LedCount()));
    return true;
}
