/*
 * Turns one file into an image of one of two LED families: the family's own files are loaded, the
 * other family's files are loaded and converted, and anything else goes to a picture importer
 * installed at run time and guarded by a mutex. Failures to read are noted with this thread's
 * innermost UnreadableImports; collectors form a thread-local stack that each one pushes when
 * built and pops when destroyed, so they must be destroyed in reverse order of creation.
 */
#include "content/policies/FamilyImport.h"

#include "images/BrevantImage.h"
#include "images/CindralImage.h"

#include <QMutex>

namespace {

QBasicMutex importerMutex;

PictureImporter& InstalledImporter()
{
    static PictureImporter importer;
    return importer;
}

// The importer is copied under the lock and then called without it, so a dialog it opens does not
// hold the mutex and a concurrent SetPictureImporter cannot replace the function mid-call.
PictureImporter CurrentImporter()
{
    QMutexLocker lock(&importerMutex);
    return InstalledImporter();
}

// The unused pointer argument only chooses the overload, and so the direction of the conversion;
// callers pass a null pointer of the target type.
std::unique_ptr<Content> Convert(std::unique_ptr<CindralImage> image, const BrevantImage*)
{
    return BrevantImage::FromCindralImage(*image);
}

std::unique_ptr<Content> Convert(std::unique_ptr<BrevantImage> image, const CindralImage*)
{
    return CindralImage::FromBrevantImage(*image);
}

// The file suffix of a family's images.
template <class Image>
const QString& SuffixOf()
{
    // Worked out once per image type, from a default-constructed image; initialisation of a
    // function-local static is thread-safe.
    static const QString suffix = Image().FileExtension();
    return suffix;
}

// The import into a folder of the family of `Own`; `Other` is the other family.
template <class Own, class Other>
std::unique_ptr<Content> ImportInto(QWidget* parent, const QFileInfo& file, bool probe)
{
    // A probe returns before the file is looked at at all, so even a missing file probes
    // successfully.
    if (probe)
        return std::make_unique<Own>();

    const QString suffix = file.suffix();
    // An exact comparison: "BVI" does not match "bvi" and falls through to the picture importer.
    if (suffix == SuffixOf<Own>()) {
        std::unique_ptr<Own> own = Own::LoadFile(file.filePath());
        if (!own)
            UnreadableImports::Note(file.filePath());
        // A failed load is noted and then returned as null.
        return own;
    }
    if (suffix == SuffixOf<Other>()) {
        std::unique_ptr<Other> other = Other::LoadFile(file.filePath());
        if (!other) {
            UnreadableImports::Note(file.filePath());
            return nullptr;
        }
        return Convert(std::move(other), static_cast<const Own*>(nullptr));
    }

    const PictureImporter importer = CurrentImporter();
    if (!importer)
        return nullptr;
    auto image = std::make_unique<Own>();
    // Only Unreadable is noted; Declined returns null without a note, so a cancel is not reported
    // as a read failure.
    switch (importer(parent, file, *image)) {
    case PictureImportResult::Imported:
        return image;
    case PictureImportResult::Unreadable:
        UnreadableImports::Note(file.filePath());
        break;
    case PictureImportResult::Declined:
        break;
    }
    return nullptr;
}

// The innermost collector of this thread.
thread_local UnreadableImports* currentUnreadable = nullptr;

} // namespace

// Any family id other than BrevantImage::kFamilyId takes the Cindral branch.
QList<Content*> ImportFamilyFile(int family, QWidget* parent, const QFileInfo& file, bool probe)
{
    std::unique_ptr<Content> image = family == BrevantImage::kFamilyId
                                         ? ImportInto<BrevantImage, CindralImage>(parent, file, probe)
                                         : ImportInto<CindralImage, BrevantImage>(parent, file, probe);
    if (!image)
        return {};
    // baseName stops at the first dot: "show.v2.bvi" is named "show".
    image->SetName(file.baseName());
    // Ownership passes to the caller through the returned raw pointer.
    return {image.release()};
}

void SetPictureImporter(PictureImporter importer)
{
    QMutexLocker lock(&importerMutex);
    InstalledImporter() = std::move(importer);
}

UnreadableImports::UnreadableImports() : outer_(currentUnreadable)
{
    currentUnreadable = this;
}

UnreadableImports::~UnreadableImports()
{
    currentUnreadable = outer_;
}

QStringList UnreadableImports::Files() const
{
    QStringList files;
    for (const auto& [path, reason] : files_)
        files.append(path);
    return files;
}

QString UnreadableImports::Reason(const QString& path) const
{
    for (const auto& [noted, reason] : files_) {
        if (noted == path)
            return reason;
    }
    return QString();
}

// With no collector on this thread the note is dropped. A repeated path keeps its first entry, and
// a reason is filled in only while the entry has none: Note(a) then Note(a, "too large") gives
// "too large", but Note(a, "x") then Note(a, "y") keeps "x".
void UnreadableImports::Note(const QString& path, const QString& reason)
{
    if (!currentUnreadable)
        return;
    for (auto& [noted, known] : currentUnreadable->files_) {
        if (noted == path) {
            if (known.isEmpty())
                known = reason;
            return;
        }
    }
    currentUnreadable->files_.append({path, reason});
}
