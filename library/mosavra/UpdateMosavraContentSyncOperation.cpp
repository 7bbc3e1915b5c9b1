/*
 * Updates the Mosavra content of fixtures from one package. For each fixture, Prepare builds a
 * device package of that fixture's Mosavra number and a ContentSyncOperation from it to the
 * fixture's Mosavra content group. Run then walks those operations in order. packages_ owns the
 * built device packages and parts_ holds the operations that read them, so parts_ is cleared first
 * whenever both are emptied. Prepare sets prepareFailure_ and returns false when the package or
 * anything read from it is unreadable, or when a fixture cannot take Mosavra content.
 */
#include "library/mosavra/UpdateMosavraContentSyncOperation.h"

#include "content/operations/FeedbackWrapper.h"
#include "content/operations/StepWalk.h"
#include "fixtures/QelRDM.h"
#include "library/common/LibraryNode.h"
#include "library/containers/ContentContainer.h"
#include "library/mosavra/MosavraContentLibraryPackage.h"

UpdateMosavraContentSyncOperation::UpdateMosavraContentSyncOperation(QObject* parent) : ContentSyncOperation(parent)
{
}

UpdateMosavraContentSyncOperation::~UpdateMosavraContentSyncOperation()
{
    // The synchronisations read the packages: they go first.
    parts_.clear();
    packages_.clear();
}

bool UpdateMosavraContentSyncOperation::Prepare(MosavraContentLibraryPackage* package, const QList<Device*>& fixtures)
{
    // Cleared on entry, so a message from an earlier call does not survive a success.
    prepareFailure_.clear();
    if (!package) {
        prepareFailure_ = QStringLiteral("No Mosavra package was chosen");
        return false;
    }
    // The package is checked before any share is built, so an unreadable package builds nothing.
    if (RefusedAsUnread(package))
        return false;
    for (Device* device : fixtures) {
        auto* fixture = qobject_cast<QelRDM*>(device);
        // The name is the device's unique id in hex, so id 255 gives "Device 0xff". A null device
        // gets an empty name and fails the cast.
        const QString name = device ? QStringLiteral("Device 0x%1").arg(device->GetUniqueId(), 0, 16) : QString();
        if (!fixture) {
            prepareFailure_ = QStringLiteral("%1 holds no Mosavra content").arg(name);
            return false;
        }
        ContentFolder* group = fixture->GetMosavraContentGroup();
        if (!group) {
            prepareFailure_ = QStringLiteral("%1 has no Mosavra content group").arg(name);
            return false;
        }
        QString unread;
        // Each fixture gets its own share, built from its Mosavra address; share owns it until it
        // moves into packages_.
        std::unique_ptr<ContentContainerFolder> share(package->BuildDevicePackage(fixture->GetMosavraAddress(), &unread));
        if (!share) {
            // An image that holds no image at all leaves its collage partly read, which names it.
            if (RefusedAsUnread(package)) {
                parts_.clear();
                packages_.clear();
                return false;
            }
            // Otherwise the reason from BuildDevicePackage is attached to a message naming the
            // package, and every share built so far is dropped.
            prepareFailure_ = LibraryNode::WithReason(
                QStringLiteral("%1 could not be read, so no fixture is updated from it").arg(package->GetName()), unread);
            parts_.clear();
            packages_.clear();
            return false;
        }
        packages_.push_back(std::move(share));
        auto part = std::make_unique<ContentSyncOperation>();
        // The part gets a raw pointer into packages_, so packages_ must outlive parts_.
        part->SetSource(packages_.back().get());
        part->SetTargets({group});
        parts_.push_back(std::move(part));
    }
    // Building the shares read the images they take: one found damaged there counts too.
    if (RefusedAsUnread(package)) {
        parts_.clear();
        packages_.clear();
        return false;
    }
    return true;
}

bool UpdateMosavraContentSyncOperation::RefusedAsUnread(MosavraContentLibraryPackage* package)
{
    // The fixtures' shares are built from what the package shows: what it could not read
    // would be taken off the fixtures.
    const ContentFolder* unread = UnreadFolder(package);
    if (!unread)
        return false;
    prepareFailure_ = LibraryNode::WithReason(
        QStringLiteral("%1 could not be read, so no fixture is updated from it").arg(unread->GetName()),
        LibraryNode::ReadProblemOf(unread));
    return true;
}

QString UpdateMosavraContentSyncOperation::Title()
{
    return QStringLiteral("Updating Mosavra Content..");
}

bool UpdateMosavraContentSyncOperation::IsValid()
{
    return !parts_.empty();
}

int UpdateMosavraContentSyncOperation::Run(IFeedback* feedback)
{
    // Reset first so that an early return never leaves an earlier true.
    allUpToDate_ = false;
    // With nothing prepared, Run returns 1 without touching feedback.
    if (!IsValid())
        return 1;
    feedback->SetTotal(100);
    StepWalk walk(feedback, false);
    bool upToDate = true;
    const int n = int(parts_.size());
    for (int i = 0; i < n; ++i) {
        if (!walk.Proceed())
            break;
        int result;
        {
            // Each part reports into its own slice of 0 to 100: with three parts, part 1 covers 33
            // to 66.
            FeedbackWrapper share(feedback, 100 * i / n, 100 * (i + 1) / n);
            result = parts_[size_t(i)]->Run(&share);
        }
        // Stays true only while each part that ran returned 0 and reports success.
        upToDate = upToDate && result == 0 && parts_[size_t(i)]->Succeeded();
        if (!walk.Record(result))
            break;
    }
    // Also needs walk.Result() to be 0, the same value Run returns.
    allUpToDate_ = upToDate && walk.Result() == 0;
    return walk.Result();
}

bool UpdateMosavraContentSyncOperation::Succeeded()
{
    return allUpToDate_;
}
