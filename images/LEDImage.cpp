/*
 * Holds an LED image of either family: its frames, its palette, its background and transparent
 * indices and its format version, converted to and from a file Record, drawn into QImages and
 * exported as animated GIFs. Frames and palette sit in CopyOnWrite holders, so Assign, Clone and
 * the GIF snapshot share them until one side writes. Members that read or change this state take
 * ContentMutex, and it is taken again by nested calls (FromRDMImage then Clear, TakePictureFrom
 * then MarkChanged). File reads, rendering and writing run outside the lock on copies made under
 * it. blank_ stays true after Clear or DropData until MarkChanged sets it false and emits
 * ContentChanged.
 */
#include "images/LEDImage.h"

#include "content/ContentMutex.h"
#include "images/BrevantImage.h"
#include "images/CindralImage.h"
#include "images/GIFWriter.h"
#include "images/ImageFile.h"
#include "images/Palette.h"
#include "library/archive/FileLayer.h"

#include <QFileInfo>
#include <QBuffer>
#include <QImage>
#include <algorithm>

namespace {

// The record form's duration field is 16 bits wide: a longer frame shows for the longest
// time the field can say rather than wrapping to a short one.
quint16 RecordDuration(qint32 milliseconds)
{
    // For example, 70000 ms becomes 65535 and -5 becomes 0.
    return quint16(std::clamp<qint32>(milliseconds, 0, 0xFFFF));
}

} // namespace

template <class Image, class Traits>
LEDImage<Image, Traits>::LEDImage(ContentFolder* parent) : Content(parent)
{
}

template <class Image, class Traits>
LEDImage<Image, Traits>::~LEDImage() = default;

template <class Image, class Traits>
Content* LEDImage<Image, Traits>::Clone()
{
    // The lock keeps the copy's name, key, frames and palette from one state; Assign takes it
    // again on this thread.
    ContentLocker lock(&ContentMutex);
    auto* copy = new Image();
    copy->Assign(*this);
    return copy;
}

template <class Image, class Traits>
bool LEDImage<Image, Traits>::Load(const QString& path)
{
    // The whole record is read before the image is touched, so a bad file changes
    // nothing; the file is read without holding ContentMutex.
    Record record;
    if (!ReadImageRecordFile(path, record))
        return false;
    // A record with no name takes the file's base name: "Lib/p.qelpkg/f/a.bvi" gives "a", and
    // "a.b.bvi" also gives "a".
    if (record.Name().isEmpty())
        record.SetName(QFileInfo(path).baseName());
    return FromRDMImage(record);
}

template <class Image, class Traits>
bool LEDImage<Image, Traits>::LoadData(const QString& path)
{
    Record record;
    if (!ReadImageRecordFile(path, record))
        return false;
    // Unlike Load, the image keeps its name; only the key and the picture are replaced, and
    // TakePictureFrom's MarkChanged sets blank_ false.
    ContentLocker lock(&ContentMutex);
    SetKey(record.Key());
    return TakePictureFrom(record);
}

template <class Image, class Traits>
ArchiveResult LEDImage<Image, Traits>::Save(const QString& path)
{
    Record record;
    // ToRDMImage refuses only a record of another family.
    if (!ToRDMImage(record))
        return ArchiveResult::Failure(QStringLiteral("%1 could not be put in its file form").arg(GetName()));
    return WriteImageRecordFile(path, record);
}

template <class Image, class Traits>
bool LEDImage<Image, Traits>::IsNotLoaded() const
{
    ContentLocker lock(&ContentMutex);
    return blank_;
}

template <class Image, class Traits>
void LEDImage<Image, Traits>::DropData()
{
    ContentLocker lock(&ContentMutex);
    // The name, the key and the format version are left as they are, so LoadData can fill the
    // image again later; frames and palette still shared stay with the other holders.
    blank_ = true;
    frames_.Clear();
    palette_.Clear();
    background_ = 0;
    transparent_ = 0;
}

template <class Image, class Traits>
qint64 LEDImage<Image, Traits>::DataBytes() const
{
    ContentLocker lock(&ContentMutex);
    if (blank_)
        return 0;
    // The palette is counted once, whether or not this image holds one of its own.
    return qint64(frames_.Read().size() * sizeof(Frame)) + qint64(sizeof(Palette));
}

template <class Image, class Traits>
void LEDImage<Image, Traits>::GetHeader(LEDImageHeader& header) const
{
    ContentLocker lock(&ContentMutex);
    header.formatVersion = formatVersion_;
    // The cast keeps only the low 8 bits of the frame count.
    header.frameCount = quint8(frames_.Read().size());
    header.backgroundIndex = background_;
    header.transparentIndex = transparent_;
    header.palette = palette_.Read();
}

template <class Image, class Traits>
quint8 LEDImage<Image, Traits>::GetFormatVersion() const
{
    ContentLocker lock(&ContentMutex);
    return formatVersion_;
}

template <class Image, class Traits>
bool LEDImage<Image, Traits>::SetFormatVersion(quint8 version)
{
    ContentLocker lock(&ContentMutex);
    formatVersion_ = version;
    return true;
}

template <class Image, class Traits>
bool LEDImage<Image, Traits>::FromRDMImage(const QelRDMImage& record)
{
    // A record of the other family is refused before the lock is taken or anything changes.
    const auto* own = dynamic_cast<const Record*>(&record);
    if (!own)
        return false;
    ContentLocker lock(&ContentMutex);
    // Clear draws a new key and empties the name; the two lines after it replace both with the
    // record's.
    Clear();
    SetKey(own->Key());
    SetName(own->Name());
    return TakePictureFrom(record);
}

template <class Image, class Traits>
bool LEDImage<Image, Traits>::TakePictureFrom(const QelRDMImage& record)
{
    const auto* own = dynamic_cast<const Record*>(&record);
    if (!own)
        return false;
    ContentLocker lock(&ContentMutex);
    formatVersion_ = own->FormatVersion();
    background_ = own->BackgroundIndex();
    transparent_ = own->TransparentIndex();
    // Write first gives this image a palette of its own, so images that share it through Assign
    // keep theirs.
    Palette& palette = palette_.Write();
    for (int i = 0; i < kPaletteSize; ++i)
        palette[std::size_t(i)] = own->PaletteColor(i);
    // Frames beyond kMaxFrames are dropped; FrameIndices must give at least kLedCount indices for
    // each frame kept.
    const int count = std::min(own->FrameCount(), kMaxFrames);
    auto& frames = frames_.Write();
    frames.resize(std::size_t(count));
    for (int f = 0; f < count; ++f) {
        Frame& frame = frames[std::size_t(f)];
        frame.flag = own->FrameFlag(f);
        frame.duration = own->FrameDuration(f);
        std::copy_n(own->FrameIndices(f), kLedCount, frame.indices.begin());
    }
    // This runs even for a record with no frames, so such an image is still no longer blank.
    MarkChanged();
    return true;
}

template <class Image, class Traits>
bool LEDImage<Image, Traits>::ToRDMImage(QelRDMImage& record) const
{
    auto* own = dynamic_cast<Record*>(&record);
    if (!own)
        return false;
    ContentLocker lock(&ContentMutex);
    const auto& frames = frames_.Read();
    own->SetBackgroundIndex(background_);
    own->SetTransparentIndex(transparent_);
    own->SetKey(Key());
    const Palette& palette = palette_.Read();
    for (int i = 0; i < kPaletteSize; ++i)
        own->SetPaletteColor(i, palette[std::size_t(i)]);
    // The record is told the frame count before any frame is appended.
    own->ClearFrames(int(frames.size()));
    for (const Frame& frame : frames)
        own->AppendFrame(frame.flag, RecordDuration(frame.duration), frame.indices.data());
    // This comes after every field is set, with the image's name.
    own->PutInWrittenForm(GetName());
    return true;
}

template <class Image, class Traits>
void LEDImage<Image, Traits>::Assign(const LEDImage& other)
{
    if (&other == this)
        return;
    // Both images are guarded by the same ContentMutex, so other's fields are read in one state.
    ContentLocker lock(&ContentMutex);
    SetName(other.GetName());
    SetAddress(other.GetAddress());
    SetMosavraID(other.GetMosavraID());
    SetKey(other.Key());
    blank_ = other.blank_;
    // Assigning a holder shares the frames and costs no memory; the first Write on either side
    // copies them.
    frames_ = other.frames_;
    formatVersion_ = other.formatVersion_;
    background_ = other.background_;
    transparent_ = other.transparent_;
    palette_ = other.palette_;
}

template <class Image, class Traits>
bool LEDImage<Image, Traits>::ExportGIF(const QString& path, int width, int height, QString* problem) const
{
    const auto fail = [problem](const QString& why) {
        if (problem)
            *problem = why;
        return false;
    };
    // For example, 0 × 100 or a side above kGIFMaxSide fails before the lock is taken or anything
    // is written.
    if (width < 1 || height < 1 || width > kGIFMaxSide || height > kGIFMaxSide)
        return fail(QStringLiteral("a GIF's sides are 1 to %1 pixels, not %2 × %3").arg(kGIFMaxSide).arg(width).arg(height));

    // A snapshot taken under the lock is what gets written, so the file shows one state
    // of the image while rendering and writing run without holding ContentMutex. The
    // snapshot shares the frames: a change meanwhile gives the image a copy of its own.
    CopyOnWrite<Frames> snapshot;
    std::array<LEDColor, kPaletteSize> palette;
    quint8 background = 0;
    quint8 transparent = 0;
    {
        ContentLocker lock(&ContentMutex);
        snapshot = frames_;
        // The palette is an array and is copied whole; only the frames are shared.
        palette = palette_.Read();
        background = background_;
        transparent = transparent_;
    }

    const auto& frames = snapshot.Read();

    std::array<QRgb, kPaletteSize> table;
    std::transform(palette.begin(), palette.end(), table.begin(), [](LEDColor c) { return c.ToRgb(); });

    // The GIF is made in memory (a few megabytes at most) and then written in one go
    // through the file layer, which replaces an old file only once every byte is down and
    // otherwise gives the system's reason (a full disk).
    QByteArray gif;
    QBuffer encoded(&gif);
    encoded.open(QIODevice::WriteOnly);
    bool ok = WriteGIFHeader(encoded, table, width, height, background);
    // One cache for every frame: the frames share most of their colours.
    NearestPaletteCache nearest(table);
    // Both families export with the same LED size and no margin.
    const double ledWidth = qRound(width / 20.0);
    const double ledHeight = qRound(height / 20.0);
    for (std::size_t f = 0; ok && f < frames.size(); ++f) {
        QImage picture;
        const LEDImageRender render =
            RenderParameters(frames[f], width, height, ledWidth, ledHeight, 0, 0, Qt::black);
        // The frame is named from 1, so the first frame's failure says "frame 1".
        if (!render.RenderFrame(palette, picture))
            return fail(QStringLiteral("frame %1 could not be drawn").arg(f + 1));
        GIFFrameControl control;
        control.durationMs = frames[f].duration;
        // A frame's nonzero flag chooses its own transparent index over the image's; 0 means none
        // in both. For example, flag 0 with a transparent index of 3 makes index 3 transparent.
        if (frames[f].flag != 0) {
            control.transparent = true;
            control.transparentIndex = frames[f].flag;
        } else if (transparent != 0) {
            control.transparent = true;
            control.transparentIndex = transparent;
        }
        // A frame that fails to encode ends the loop, and the check below reports it.
        ok = WriteGIFFrame(encoded, control, ToIndexedPicture(picture, nearest));
    }
    if (!ok || !WriteGIFTrailer(encoded))
        return fail(QStringLiteral("the GIF could not be encoded"));

    FileLayer::File file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return fail(file.errorString());
    file.write(gif);
    if (const ArchiveResult written = file.Close(); !written)
        return fail(written.Message());
    return true;
}

template <class Image, class Traits>
bool LEDImage<Image, Traits>::RenderFrame(int frameIndex, int width, int height, double ledWidth,
                                          double ledHeight, const QColor& background, QImage& target) const
{
    // Copied under the lock: the image may be emptied on another thread meanwhile.
    Frame frame;
    std::array<LEDColor, kPaletteSize> palette;
    {
        ContentLocker lock(&ContentMutex);
        const auto& frames = frames_.Read();
        // An index outside the frames, -1 included, gives false and leaves target untouched.
        if (frameIndex < 0 || frameIndex >= int(frames.size()))
            return false;
        frame = frames[std::size_t(frameIndex)];
        palette = palette_.Read();
    }
    const LEDImageRender render =
        RenderParameters(frame, width, height, ledWidth, ledHeight, qRound(double(width) / Image::kRenderMarginDivisor),
                         qRound(double(height) / Image::kRenderMarginDivisor), background);
    return render.RenderFrame(palette, target);
}

template <class Image, class Traits>
bool LEDImage<Image, Traits>::RenderFrameDefault(int frameIndex, int width, int height, QImage& target) const
{
    // The LED sizes come from the family's kRenderLedDivisor, and the background is light grey.
    return RenderFrame(frameIndex, width, height, qRound(double(width) / Image::kRenderLedDivisor),
                       qRound(double(height) / Image::kRenderLedDivisor), QColor(192, 192, 192), target);
}

template <class Image, class Traits>
LEDImageRender LEDImage<Image, Traits>::RenderParameters(const Frame& frame, int width, int height,
                                                         double ledWidth, double ledHeight, double marginX,
                                                         double marginY, const QColor& background)
{
    LEDImageRender render;
    // No lock is taken here: only the arguments and the family's constants are used.
    // render.indices points into `frame`, so the render must not be used after that frame is gone.
    render.ledPosition = &Image::LedPosition;
    render.family = kFamilyId;
    render.indices = frame.indices.data();
    render.ledCount = kLedCount;
    render.width = width;
    render.height = height;
    render.ledWidth = ledWidth;
    render.ledHeight = ledHeight;
    render.marginX = marginX;
    render.marginY = marginY;
    render.faceColour = Qt::black;
    render.backgroundColour = background;
    return render;
}

template <class Image, class Traits>
int LEDImage<Image, Traits>::FrameCount() const
{
    ContentLocker lock(&ContentMutex);
    return int(frames_.Read().size());
}

template <class Image, class Traits>
auto LEDImage<Image, Traits>::GetFrame(int index) const -> const Frame*
{
    ContentLocker lock(&ContentMutex);
    const auto& frames = frames_.Read();
    if (index < 0 || index >= int(frames.size()))
        return nullptr;
    return &frames[std::size_t(index)];
}

template <class Image, class Traits>
bool LEDImage<Image, Traits>::AddFrame(const Frame& frame)
{
    ContentLocker lock(&ContentMutex);
    // A full image refuses the frame unchanged; below the limit, Write copies frames still shared
    // with other images before the append.
    if (int(frames_.Read().size()) >= kMaxFrames)
        return false;
    frames_.Write().push_back(frame);
    MarkChanged();
    return true;
}

template <class Image, class Traits>
void LEDImage<Image, Traits>::Clear()
{
    ContentLocker lock(&ContentMutex);
    blank_ = true;
    frames_.Clear();
    // Clear resets the version to QelRDMImage::kFormatVersion and ends with a freshly drawn key,
    // unlike DropData.
    formatVersion_ = QelRDMImage::kFormatVersion;
    background_ = 0;
    transparent_ = 0;
    palette_.Clear();
    SetName(QString());
    DrawNewKey();
}

template <class Image, class Traits>
LEDColor LEDImage<Image, Traits>::GetPaletteColor(int index) const
{
    ContentLocker lock(&ContentMutex);
    // An index outside the palette gives a default-made colour.
    if (index < 0 || index >= kPaletteSize)
        return {};
    return palette_.Read()[std::size_t(index)];
}

template <class Image, class Traits>
bool LEDImage<Image, Traits>::SetPaletteColor(int index, LEDColor color)
{
    // The index is checked before the lock is taken, so a refused index changes nothing and marks
    // nothing changed.
    if (index < 0 || index >= kPaletteSize)
        return false;
    ContentLocker lock(&ContentMutex);
    palette_.Write()[std::size_t(index)] = color;
    MarkChanged();
    return true;
}

template <class Image, class Traits>
quint8 LEDImage<Image, Traits>::GetBackgroundIndex() const
{
    ContentLocker lock(&ContentMutex);
    return background_;
}

template <class Image, class Traits>
bool LEDImage<Image, Traits>::SetBackgroundIndex(quint8 index)
{
    ContentLocker lock(&ContentMutex);
    // Any 8-bit index is accepted as it is.
    background_ = index;
    MarkChanged();
    return true;
}

template <class Image, class Traits>
quint8 LEDImage<Image, Traits>::GetTransparentIndex() const
{
    ContentLocker lock(&ContentMutex);
    return transparent_;
}

template <class Image, class Traits>
bool LEDImage<Image, Traits>::SetTransparentIndex(quint8 index)
{
    ContentLocker lock(&ContentMutex);
    transparent_ = index;
    MarkChanged();
    return true;
}

template <class Image, class Traits>
std::unique_ptr<Image> LEDImage<Image, Traits>::LoadFile(const QString& path)
{
    Record record;
    if (!ReadImageRecordFile(path, record))
        return nullptr;
    auto image = std::make_unique<Image>();
    // The record is this family's own Record, so FromRDMImage accepts it.
    image->FromRDMImage(record);
    return image;
}

template <class Image, class Traits>
void LEDImage<Image, Traits>::MarkChanged()
{
    ContentLocker lock(&ContentMutex);
    // Callers usually hold ContentMutex here already, so ContentChanged is emitted with it held.
    blank_ = false;
    emit ContentChanged();
}

// The two families; the members above exist for them only.
template class LEDImage<BrevantImage, BrevantImage::FamilyTraits>;
// Only these two instantiations exist, so the members defined here are generated for no other
// family.
template class LEDImage<CindralImage, CindralImage::FamilyTraits>;
