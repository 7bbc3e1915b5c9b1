/*
 * Checks for and creates collages in one fixture family's package of the content library. Exists
 * compares names in the form a collage keeps them, holding the content mutex while it scans the
 * package's children. Create lends the images as raw pointers and gives up their ownership only
 * once creation has succeeded.
 */
#include "mosavra/MosavraCollages.h"

#include "content/ContentMutex.h"
#include "library/LibraryNames.h"
#include "library/mosavra/MosavraContentLibraryRoot.h"

namespace MosavraCollages {
namespace {

// The library chooses the collage's address.
constexpr int kAnyAddress = 0;

} // namespace

bool Exists(MosavraTypes::FixtureFamily family, const QString& name)
{
    const MosavraContentLibraryPackage* package = MosavraContentLibraryRoot::Instance()->Package(family);
    if (!package)
        return false;
    // Compared as the collage would keep it.
    const QString kept = LibraryNames::Kept(name);
    ContentLocker lock(&ContentMutex);
    // The whole scan holds the content mutex; a null child is skipped.
    for (int i = 0; i < package->ChildCount(); ++i) {
        const ContentBase* collage = package->Child(i);
        if (collage && collage->GetName() == kept)
            return true;
    }
    return false;
}

bool Create(MosavraTypes::FixtureFamily family, const QString& name, std::vector<std::unique_ptr<Content>>& images,
            QString* error)
{
    QList<Content*> handed;
    for (const auto& image : images)
        handed.append(image.get());
    FirstErrorFeedback feedback;
    // On failure nothing is released: the unique_ptrs in `images` still own every image, and only
    // the first error the feedback caught is reported.
    if (!CreateMosavraPackage(family, name, kAnyAddress, handed, &feedback)) {
        if (error)
            *error = feedback.Error();
        return false;
    }
    // The collage owns them now.
    for (auto& image : images)
        image.release();
    // release() left each entry null; clearing drops these nulls, so the caller ends with an empty
    // vector.
    images.clear();
    return true;
}

} // namespace MosavraCollages
