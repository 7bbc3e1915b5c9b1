/*
 * Builds the benchmark package under a library root: the package folder first, then its numbered
 * folders, then each folder's images. Every palette and frame is drawn in a fixed order from one
 * generator, so the same image count gives the same package. Any step the library refuses ends
 * with null, leaving what was already made.
 */
#include "tools/content_tool/SamplePackage.h"

#include "images/CindralImage.h"
#include "library/user/ContentLibraryRoot.h"
#include "tools/content_tool/CommandSupport.h"

#include <QRandomGenerator>

#include <algorithm>
#include <memory>

namespace SamplePackage {
namespace {

using ContentToolCommands::ChildFolderNamed;

constexpr int kSecondFamily = 1;
constexpr int kFirstFolderAddress = 41;
constexpr int kFrameMilliseconds = 40;
constexpr quint32 kSeed = 5;

std::unique_ptr<CindralImage> RandomImage(int number, QRandomGenerator& random)
{
    auto image = std::make_unique<CindralImage>();
    image->SetName(QStringLiteral("image %1").arg(number));
    image->SetAddress(number);
    // Palette index 0 keeps its value; colours from 1 up are random.
    for (int c = 1; c < CindralImage::kPaletteSize; ++c)
        image->SetPaletteColor(c, LEDColor::FromRgb(random.generate()));
    for (int n = 0; n < kFrames; ++n) {
        CindralImage::Frame frame;
        frame.duration = kFrameMilliseconds;
        for (auto& index : frame.indices)
            index = quint8(random.bounded(256));
        image->AddFrame(frame);
    }
    return image;
}

} // namespace

ContentFolder* Make(ContentLibraryRoot* root, IFeedback* feedback, int images)
{
    Q_ASSERT(images >= 1 && images <= kMaxImages);
    if (!root->CreateFolder(kName, 0, kSecondFamily, feedback))
        return nullptr;
    ContentFolder* package = ChildFolderNamed(root, kName);
    if (!package)
        return nullptr;
    QRandomGenerator random(kSeed);
    // The ceiling of images over 250, but never below 20: 1000 images give 20 folders, 6000 give
    // 24.
    const int folders = std::max(kFolders, (images + kImagesPerFolder - 1) / kImagesPerFolder);
    for (int f = 0; f < folders; ++f) {
        // Two digits up to 99 folders, three past that: F01 to F20, or F001 to F120.
        const QString name = QStringLiteral("F%1").arg(f + 1, folders > 99 ? 3 : 2, 10, QLatin1Char('0'));
        // Folder addresses start at 41, so the largest count, 210 folders, ends at 250.
        if (!package->CreateFolder(name, kFirstFolderAddress + f, 0, feedback))
            return nullptr;
        ContentFolder* folder = ChildFolderNamed(package, name);
        if (!folder)
            return nullptr;
        // Each folder gets images / folders, and the first images % folders get one more: 1010
        // over 20 gives ten folders of 51 and ten of 50.
        const int inThisFolder = images / folders + (f < images % folders ? 1 : 0);
        for (int i = 0; i < inThisFolder; ++i) {
            // Image numbers, and with them names and addresses, restart at 1 in each folder.
            std::unique_ptr<CindralImage> image = RandomImage(i + 1, random);
            if (!folder->AddChild({image.get()}, feedback))
                return nullptr;
            // The image is let go of only once the folder has taken it; after a refusal the
            // unique_ptr still deletes it.
            image.release();
        }
    }
    return package;
}

} // namespace SamplePackage
