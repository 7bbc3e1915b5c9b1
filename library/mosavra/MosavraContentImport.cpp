/*
 * Imports the collages of an opened collage archive into one family's Mosavra package. Plan first
 * checks every image's Mosavra number across the archive, and does so before anything is created.
 * Run then handles one collage at a time: it reads each image's data, converts the images with
 * FamilyCopy, fits the name and address into FamilyPackage and calls CreateCollage. Each collage
 * that is made is remembered, so that a failure or a cancel can delete all of them again. The two
 * subclasses only choose the package index and the conversion policy.
 */
#include "library/mosavra/MosavraContentImport.h"

#include "content/operations/ContentDeleteOperation.h"
#include "content/operations/ContentSteps.h"
#include "content/operations/FeedbackWrapper.h"
#include "content/operations/StepWalk.h"
#include "content/policies/NamedPolicies.h"
#include "library/mosavra/MosavraContentLibraryRoot.h"

#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>

#include <optional>

namespace {

// The Mosavra number the name of an image's file ends in ("Stage_7.bvi": 7), if any.
std::optional<quint16> NumberInName(const QString& file)
{
    // The match runs on completeBaseName, which drops only the last suffix. The number must be one
    // to five digits right after the last underscore.
    static const QRegularExpression pattern(QStringLiteral("_(\\d{1,5})$"));
    const QRegularExpressionMatch match = pattern.match(QFileInfo(file).completeBaseName());
    // 0x10000 lies just above the quint16 range, so "no match" and "too large" fail the same test;
    // for example "A_70000.bvi" gives no number.
    const uint number = match.hasMatch() ? match.captured(1).toUInt() : 0x10000;
    return number <= 0xFFFF ? std::optional<quint16>(quint16(number)) : std::nullopt;
}

// A collage of the archive with the Mosavra number of each of its images.
struct Planned {
    // The archive's collage; not owned.
    MosavraContentLibraryFolder* collage = nullptr;
    // Each archive image paired with the number its copy will carry.
    QList<std::pair<Content*, quint16>> images;
};

// Every collage of `source` that holds an image, each image numbered; false, with the
// reason in `problem`, at the first image that has no number or that shares one.
bool Plan(ContentFolder* source, QList<Planned>& plan, QString& problem)
{
    // Children that are not collages, and collages without items, are left out of the plan.
    for (ContentBase* child : ChildrenOf(source)) {
        auto* collage = qobject_cast<MosavraContentLibraryFolder*>(child);
        if (!collage || collage->ChildCount() == 0)
            continue;
        Planned planned{collage, {}};
        QHash<quint16, QString> files;
        for (ContentBase* item : ChildrenOf(collage)) {
            auto* image = qobject_cast<Content*>(item);
            if (!image)
                continue;
            // This archive-relative path names the image in the error messages.
            const QString file = collage->EntryName() + QLatin1Char('/') + collage->FileOf(image);
            // A configured number wins, and 0 counts as "none configured", so the file name is the
            // fallback.
            const std::optional<quint16> number =
                image->GetMosavraID() != 0 ? image->GetMosavraID() : NumberInName(collage->FileOf(image));
            if (!number) {
                problem = QStringLiteral("%1 has no Mosavra number: neither config.xml nor a name ending in "
                                         "\"_<number>\" gives one")
                              .arg(file);
                return false;
            }
            // Numbers only need to be unique within one collage. For example, "C/a_7.bvi" and
            // "C/b_7.bvi" stop the plan with both paths named.
            if (files.contains(*number)) {
                problem = QStringLiteral("%1 and %2 are both for Mosavra number %3").arg(files.value(*number), file).arg(*number);
                return false;
            }
            files.insert(*number, file);
            planned.images.append({image, *number});
        }
        plan.append(planned);
    }
    return true;
}

} // namespace

MosavraContentImport::MosavraContentImport(QObject* parent) : ContentOperation(parent) {}

bool MosavraContentImport::IsValid()
{
    return source_ != nullptr;
}

int MosavraContentImport::Run(IFeedback* feedback)
{
    if (!source_)
        return 1;
    QList<Planned> plan;
    QString problem;
    if (!Plan(source_, plan, problem)) {
        feedback->AddString(problem, FeedbackError);
        return 1;
    }
    // Progress counts collages, not images.
    feedback->SetTotal(int(plan.size()));
    ContentFolder* package = FamilyPackage();
    StepWalk walk(feedback, true);
    QList<ContentBase*> made;
    int count = 0;
    for (const Planned& planned : plan) {
        // Cancellation is only checked here, between collages, never in the middle of one.
        if (!walk.Proceed())
            break;
        // These are copies, because FitNameAndAddress may change them to fit the package.
        QString name = planned.collage->GetName();
        int address = planned.collage->GetAddress();
        QList<Content*> images;
        for (const auto& [image, number] : planned.images) {
            // The image's data is read from the archive now; one that cannot be read stops
            // the collage, by its file.
            QString problem;
            // A break here leaves images shorter than planned.images, and the size test below
            // turns that into a failed collage.
            const std::unique_ptr<Content> data = ContentFolder::DataCopyOf(image, &problem);
            if (!data) {
                feedback->AddString(problem, FeedbackError);
                break;
            }
            // A null copy is skipped. That also shortens images, so the collage fails in the same
            // way as an unreadable image.
            if (Content* copy = FamilyCopy(data.get())) {
                copy->SetMosavraID(number);
                images.append(copy);
            }
        }
        // A missing family package fails the collage without calling FitNameAndAddress.
        const bool fits = package && FitNameAndAddress(package, 0, name, address, feedback);
        // When the collage is not made, the copies are still this method's, so they are deleted.
        // Record(1) makes the walk's result nonzero, which triggers the rollback below.
        if (!fits || images.size() != planned.images.size() || !CreateCollage(name, address, images, feedback)) {
            qDeleteAll(images);
            feedback->AddString(QStringLiteral("Can't import collage %1").arg(planned.collage->GetName()), FeedbackError);
            walk.Record(1);
            break;
        }
        // The collage is looked up by its fitted name, because that is the name CreateCollage was
        // given.
        if (ContentBase* collage = FindChildByName(package, name))
            made.append(collage);
        feedback->SetCurrent(++count);
    }
    // A nonzero result comes from a failed collage or a cancel. TakeBackFeedback carries the
    // removal's messages to the same feedback.
    if (walk.Result() != 0 && !made.isEmpty()) {
        // Whole or not at all: the collages made so far go again.
        ContentDeleteOperation removal;
        removal.SetItems(made);
        TakeBackFeedback takeBack(feedback);
        removal.Run(&takeBack);
    }
    return walk.Result();
}

QString BrevantMosavraContentImport::Title()
{
    return QStringLiteral("Importing BREVANT Collage");
}

bool BrevantMosavraContentImport::CreateCollage(const QString& name, int address, const QList<Content*>& images,
                                                IFeedback* feedback)
{
    // Index 0 selects the first family's package, matching FamilyPackage.
    return CreateMosavraPackage(0, name, address, images, feedback);
}

ContentFolder* BrevantMosavraContentImport::FamilyPackage()
{
    return qobject_cast<ContentFolder*>(MosavraContentLibraryRoot::Instance()->Child(0));
}

Content* BrevantMosavraContentImport::FamilyCopy(const Content* image)
{
    // The BREVANT policy converts or clones the image; the null first argument is passed as the
    // target.
    return BREVANTContentFolderPolicy::Instance()->ConvertContent(nullptr, image);
}

QString CindralMosavraContentImport::Title()
{
    return QStringLiteral("Importing Cindral Collage");
}

bool CindralMosavraContentImport::CreateCollage(const QString& name, int address, const QList<Content*>& images,
                                                IFeedback* feedback)
{
    // Index 1 selects the second family's package, matching FamilyPackage.
    return CreateMosavraPackage(1, name, address, images, feedback);
}

ContentFolder* CindralMosavraContentImport::FamilyPackage()
{
    return qobject_cast<ContentFolder*>(MosavraContentLibraryRoot::Instance()->Child(1));
}

Content* CindralMosavraContentImport::FamilyCopy(const Content* image)
{
    // The CINDRAL policy converts or clones the image; the null first argument is passed as the
    // target.
    return CINDRALContentFolderPolicy::Instance()->ConvertContent(nullptr, image);
}
