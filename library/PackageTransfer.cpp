#include "library/PackageTransfer.h"

#include "content/ContentMutex.h"
#include "content/operations/ContentCopyOperation.h"
#include "content/operations/ContentSteps.h"
#include "content/operations/ContentSyncOperation.h"
#include "content/operations/FeedbackWrapper.h"
#include "content/policies/NamedPolicies.h"
#include "library/LibraryNames.h"
#include "library/archive/ArchivePaths.h"
#include "library/archive/CustomFileSystemEngineHandler.h"
#include "library/common/LibraryEntries.h"
#include "library/common/StagingFolder.h"
#include "library/config/ConfigFile.h"
#include "library/config/StoreHold.h"
#include "library/mosavra/MosavraContentImport.h"
#include "library/mosavra/MosavraContentLibraryRoot.h"
#include "library/user/ContentLibraryRoot.h"
#include "library/user/PackageSettler.h"
#include "library/user/PackageUnpacker.h"

#include <QFileInfo>

#include <atomic>
#include <memory>

namespace PackageTransfer {
namespace {

// Of a collage import's progress, the part that reading the archive takes (of 100); the
// rest is taking its collages in.
constexpr int kReadShare = 20;
// Of a package import's progress, the part its walk over the archive takes (reading it,
// checking its images and setting them down): nearly all of the work. The rest is giving
// the staged package its form.
constexpr int kUnpackShare = 90;
// Of an export's progress, the part that copying the package takes; the rest is writing
// the archive.
constexpr int kCopyShare = 90;

// Why `package` does not hold all that its directory holds: the first entry it could not
// take in, or the folder it could not read; empty when it holds it all.
QString NotWhole(ContentFolder* package)
{
    const QString entry = LibraryEntryNotes::FirstUnread(package);
    if (!entry.isEmpty())
        return entry;
    if (const ContentFolder* unread = UnreadFolder(package)) {
        return LibraryNode::WithReason(QStringLiteral("%1 could not be read").arg(unread->GetName()),
                                       LibraryNode::ReadProblemOf(unread));
    }
    return QString();
}

// Why an export of the package `name` stops: `missing`, what it could not read (NotWhole).
QString CantExportWholeText(const QString& name, const QString& missing)
{
    return QStringLiteral("%1 can't be exported whole: %2").arg(name, missing);
}

// A transfer of one archive: one operation, whose outcome keeps the reason of a failure.
class Transfer : public ContentOperation
{
public:
    explicit Transfer(const QString& archivePath) : archivePath_(archivePath) {}

    bool IsValid() override { return true; }
    // A transfer is whole or nothing: a cancel takes all of it back, until the run has
    // passed the point where it could stop (PastReturn).
    CancelLeaves WhatACancelLeaves() const override
    {
        return pastReturn_.load() ? CancelLeaves::Everything : CancelLeaves::Nothing;
    }
    // How the run went: success, or the failure with its reason.
    ArchiveResult Outcome() const { return outcome_; }

protected:
    // Ends a run that failed for `reason`, which goes to the feedback too (the bytes of
    // members' names that are no UTF-8 shown as such).
    int Fail(IFeedback* feedback, const QString& reason)
    {
        const QString shown = ArchivePaths::ShownText(reason);
        feedback->AddString(shown, FeedbackError);
        outcome_ = ArchiveResult::Failure(shown);
        return Failure;
    }
    // Tells `feedback` that an entry of the archive is taken in under a name fitted to the
    // library.
    static void TellFitted(IFeedback* feedback, const QString& entry, const QString& fitted)
    {
        feedback->AddString(QStringLiteral("\"%1\" is imported as \"%2\": the library can't keep its name")
                                .arg(ArchivePaths::ShownText(entry), fitted),
                            FeedbackWarning);
    }
    // Ends a run with the step result `result` (its own texts already written).
    int Conclude(int result, const QString& what)
    {
        outcome_ = result == Success    ? ArchiveResult::Success()
                   : result == Cancelled ? ArchiveResult::Failure(QStringLiteral("%1 was cancelled").arg(what))
                                         : ArchiveResult::Failure(QStringLiteral("%1 did not complete").arg(what));
        return result;
    }

    // From here on the run hears no cancel: what it makes is kept.
    void PastReturn() { pastReturn_.store(true); }

    const QString archivePath_;

private:
    std::atomic<bool> pastReturn_{false};
    ArchiveResult outcome_ = ArchiveResult::Failure(QStringLiteral("The transfer did not run"));
};

// A package archive into the user library's root, as a new package of the archive's family,
// streamed: the archive is read once, front to back, its images checked and set down in a
// staging folder of the library as they come (PackageUnpacker), the staged package given
// the form a copy into the root would give it (PackageSettler), and then moved into the
// root with one rename and taken in by the root — whole or not at all: a cancel or a
// failure at any point before that rename leaves the library as it was, and the staging
// folder goes.
class PackageImport : public Transfer
{
public:
    PackageImport(const QString& archivePath, ContentLibraryRoot* root) : Transfer(archivePath), root_(root) {}

    QString Title() override { return QStringLiteral("Importing %1").arg(QFileInfo(archivePath_).fileName()); }

    int Run(IFeedback* feedback) final
    {
        feedback->SetTotal(100);
        feedback->AddString(QStringLiteral("Reading %1").arg(archivePath_), FeedbackNormal);
        const QString name = LibraryNames::Fitted(BaseName());
        const QString shownName = name.isEmpty() ? BaseName() : name;
        QString reason;
        const std::unique_ptr<StagingFolder> staging = StagingFolder::Make(root_->DirPath(), &reason);
        if (!staging)
            return CantCreate(feedback, shownName, reason);

        const QString archiveFile = FileLayer::AbsolutePath(archivePath_);
        PackageStaging::PackageUnpacker unpacker(archiveFile, staging->Path(),
                                                 FileLayer::FilePath(root_->DirPath(), shownName));
        switch (Unpack(unpacker, feedback)) {
        case PackageStaging::PackageUnpacker::Outcome::Stopped:
            return Conclude(Cancelled, What());
        case PackageStaging::PackageUnpacker::Outcome::WriteFailed:
            feedback->AddString(ArchivePaths::ShownText(unpacker.Failure()), FeedbackError);
            return Conclude(Failure, What());
        case PackageStaging::PackageUnpacker::Outcome::NoArchive:
        case PackageStaging::PackageUnpacker::Outcome::Read:
            break;
        }
        // Every package the libraries write has its config.xml (it names the package's
        // family): a file without one is no package, or a damaged one.
        if (archivePath_.isEmpty() || !unpacker.Package().config.present)
            return Fail(feedback, QStringLiteral("\"%1\" can't be read as a package").arg(archivePath_));
        if (name.isEmpty())
            return Fail(feedback, QStringLiteral("\"%1\" can't be imported: %2")
                                      .arg(archivePath_, LibraryNames::ScanRefusal(BaseName(), true)));
        PackageStaging::PackageSettler settler(unpacker.Package(), archiveFile, staging->Path(), root_);
        // A package of which some part could not be read (a damaged archive, members that no
        // image family loads or that would place themselves outside it) is not taken in part.
        if (const QString missing = settler.Check(name); !missing.isEmpty())
            return Fail(feedback, QStringLiteral("\"%1\" can't be read whole: %2").arg(archivePath_, missing));
        // tar, extracting the archive, would leave the last of them.
        for (const QString& member : unpacker.Package().repeated) {
            feedback->AddString(QStringLiteral("\"%1\" is in the archive more than once: the last one is imported")
                                    .arg(ArchivePaths::ShownText(member)),
                                FeedbackWarning);
        }
        for (const auto& [entry, fitted] : settler.Fittings())
            TellFitted(feedback, entry, fitted);
        int settled = Success;
        {
            FeedbackWrapper share(feedback, kUnpackShare, 100);
            settled = settler.Settle(&share);
        }
        if (settled != Success)
            return GiveUp(settler, settled, feedback);
        // On the disk before it is the library's: a power cut just after the move would
        // otherwise leave images that config.xml names without their data.
        if (!staging->Sync(&reason)) {
            feedback->AddString(QStringLiteral("\"%1\" could not be written to the disk: %2")
                                    .arg(FileLayer::FilePath(root_->DirPath(), settler.Name()), reason),
                                FeedbackError);
            return GiveUp(settler, Failure, feedback);
        }
        return TakeIn(*staging, settler, feedback);
    }

private:
    // The archive's name less its extension: what the package is named after.
    QString BaseName() const { return QFileInfo(archivePath_).completeBaseName(); }
    // "The import of <package>", for the outcome's texts.
    QString What() const { return QStringLiteral("The import of %1").arg(BaseName()); }

    // Walks the archive into the staging folder, in the first kUnpackShare of the progress;
    // a cancel heard as it goes stops it.
    PackageStaging::PackageUnpacker::Outcome Unpack(PackageStaging::PackageUnpacker& unpacker, IFeedback* feedback)
    {
        FeedbackWrapper share(feedback, 0, kUnpackShare);
        constexpr int kSteps = 1000;
        share.SetTotal(kSteps);
        int shown = -1;
        return unpacker.Run([&](qint64 done, qint64 total) {
            const int step = total > 0 ? int(qMin<qint64>(kSteps, done * kSteps / total)) : 0;
            if (step != shown) {
                shown = step;
                share.SetCurrent(step);
            }
            return !feedback->IsCancelled();
        });
    }

    // The staged package into the root, under the name the settling gave it (or, should that
    // have been taken meanwhile, the next free one): one rename, then the root reads it.
    int TakeIn(StagingFolder& staging, const PackageStaging::PackageSettler& settler, IFeedback* feedback)
    {
        // The last moment a cancel is heard: once moved, the package is the library's.
        if (feedback->IsCancelled())
            return GiveUp(settler, Cancelled, feedback);
        PastReturn();
        QString name = settler.Name();
        QString rootDir;
        {
            ContentLocker lock(&ContentMutex);
            int address = 0;
            if (root_->Conflicts(name, address) && !FitNameAndAddress(root_, name, address))
                return CantCreate(feedback, name, LibraryNode::ConflictText());
            rootDir = root_->DirPath();
        }
        // Without the lock: the move waits for the disk to take the library's folder. A
        // folder of that name made meanwhile is never moved over, and the root, which takes
        // the lock again, refuses a package whose name was taken meanwhile.
        QString reason;
        if (!staging.MoveTo(FileLayer::FilePath(rootDir, name), &reason))
            return CantCreate(feedback, name, reason);
        if (!root_->TakeInPackage(name, settler.Kind(), feedback)) {
            staging.MoveBack();
            feedback->AddString(QStringLiteral("Can't create folder %1 in %2").arg(name, root_->GetName()), FeedbackError);
            return Conclude(Failure, What());
        }
        feedback->AddString(QStringLiteral("%1 is imported; it can no longer be cancelled").arg(name), FeedbackNormal);
        if (name != BaseName())
            feedback->AddString(QStringLiteral("\"%1\" is imported as \"%2\"").arg(BaseName(), name), FeedbackNormal);
        feedback->SetCurrent(100);
        return Conclude(Success, What());
    }

    // Ends an import that failed or was cancelled (`result`) before its package was moved in:
    // the package it told it was making goes with the staging folder.
    int GiveUp(const PackageStaging::PackageSettler& settler, int result, IFeedback* feedback)
    {
        if (settler.Announced())
            feedback->AddString(QStringLiteral("Deleting %1 in %2").arg(settler.Name(), root_->GetName()), FeedbackNormal);
        return Conclude(result, What());
    }

    // The package's folder could not be made in the root, for `reason`: said as the root's
    // refusal of a new package is.
    int CantCreate(IFeedback* feedback, const QString& name, const QString& reason)
    {
        feedback->AddString(LibraryNode::WithReason(QStringLiteral("Can't create folder"), reason), FeedbackError);
        feedback->AddString(QStringLiteral("Can't create folder %1 in %2").arg(name, root_->GetName()), FeedbackError);
        return Conclude(Failure, What());
    }

    ContentLibraryRoot* const root_;
};

// A collage archive into one family package of the Mosavra library: the archive read (the
// progress shown, a cancel heard as it reads), its package opened and checked, and its
// collages then added by MosavraContentImport — whole or not at all, so a cancel or a
// failure at any point leaves the library as it was.
class CollageImport : public Transfer
{
public:
    CollageImport(const QString& archivePath, MosavraContentLibraryPackage* package) : Transfer(archivePath)
    {
        if (qobject_cast<CindralMosavraContentLibraryPackage*>(package))
            import_ = std::make_unique<CindralMosavraContentImport>();
        else
            import_ = std::make_unique<BrevantMosavraContentImport>();
        import_->SetFolder(package);
    }

    QString Title() override { return import_->Title(); }

    int Run(IFeedback* feedback) final
    {
        CustomFileSystemEngineHandler::ArchiveReaderEnabler reading(archivePath_);
        feedback->SetTotal(100);
        feedback->AddString(QStringLiteral("Reading %1").arg(archivePath_), FeedbackNormal);
        if (!ReadArchive(feedback))
            return Conclude(Cancelled, What());
        if (archivePath_.isEmpty() || !FileLayer::IsFile(FileLayer::FilePath(archivePath_, LibraryConfig::kFileName)))
            return Fail(feedback, QStringLiteral("\"%1\" can't be read as a package").arg(archivePath_));
        const QString name = LibraryNames::Fitted(BaseName());
        if (name.isEmpty())
            return Fail(feedback, QStringLiteral("\"%1\" can't be imported: %2")
                                      .arg(archivePath_, LibraryNames::ScanRefusal(BaseName(), true)));
        PolicyBase* policy = qobject_cast<CindralMosavraContentImport*>(import_.get())
                                 ? static_cast<PolicyBase*>(CINDRALMOSAVRAContentPackagePolicy::Instance())
                                 : BREVANTMOSAVRAContentPackagePolicy::Instance();
        const auto package = std::make_unique<MosavraContentLibraryPackageFile>(policy, nullptr, name, archivePath_);
        if (const QString missing = NotWhole(package.get()); !missing.isEmpty())
            return Fail(feedback, QStringLiteral("\"%1\" can't be read whole: %2").arg(archivePath_, missing));
        for (const auto& [entry, fitted] : LibraryEntryNotes::Fittings(package.get()))
            TellFitted(feedback, entry, fitted);
        FeedbackWrapper share(feedback, kReadShare, 100);
        import_->SetSource(package.get());
        return Conclude(import_->Run(&share), What());
    }

private:
    QString BaseName() const { return QFileInfo(archivePath_).completeBaseName(); }
    QString What() const { return QStringLiteral("The import of %1").arg(BaseName()); }

    // Reads the whole archive ahead of the scan, into the first kReadShare of the progress.
    // False when the user cancelled meanwhile.
    bool ReadArchive(IFeedback* feedback)
    {
        FeedbackWrapper share(feedback, 0, kReadShare);
        constexpr int kSteps = 1000;
        share.SetTotal(kSteps);
        int shown = -1;
        return FileLayer::ReadAhead(archivePath_, [&](qint64 done, qint64 total) {
            const int step = total > 0 ? int(qMin<qint64>(kSteps, done * kSteps / total)) : 0;
            if (step != shown) {
                shown = step;
                share.SetCurrent(step);
            }
            return !feedback->IsCancelled();
        });
    }

    std::unique_ptr<MosavraContentImport> import_;
};

// A package copied into a new archive, which is then written; the archive on disk is
// replaced only when all of it worked. The package and what it holds are read on the
// operation's thread while the window's may delete them: they are found again under
// ContentMutex each time (content/LiveNode.h), and what went meanwhile fails the export.
class PackageExport : public Transfer
{
public:
    // On the package's thread.
    PackageExport(ContentFolder* package, const QString& archivePath)
        : Transfer(archivePath), package_(package), name_(package->GetName())
    {
    }

    QString Title() override
    {
        return QStringLiteral("Exporting %1 to %2").arg(name_, QFileInfo(archivePath_).fileName());
    }

    int Run(IFeedback* feedback) override
    {
        const QString what = QStringLiteral("The export of %1").arg(name_);
        CustomFileSystemEngineHandler::ArchiveWriterEnabler writing(archivePath_);
        if (writing.ArchiveFile().isEmpty())
            return Fail(feedback, writing.Commit().Message());
        feedback->SetTotal(100);
        int copied = Failure;
        ArchiveResult configsWritten = ArchiveResult::Success();
        {
            ContentCopyOperation copy;
            PolicyBase* policy = nullptr;
            bool collages = false;
            {
                ContentLocker lock(&ContentMutex);
                ContentFolder* package = package_.Get(lock);
                if (!package) {
                    lock.unlock();
                    writing.Discard();
                    return Fail(feedback, QStringLiteral("%1 was removed before it was exported").arg(name_));
                }
                policy = PolicyOf(package);
                collages = qobject_cast<MosavraContentLibraryPackage*>(package) != nullptr;
                copy.SetItems(ChildrenOf(package));
            }
            std::unique_ptr<ContentFolder> destination;
            if (collages)
                destination = std::make_unique<MosavraContentLibraryPackageDestinationFile>(policy, archivePath_);
            else
                destination = std::make_unique<ContentLibraryPackageDestinationFile>(policy, archivePath_);
            // Each folder's config.xml goes into the archive once, at the end, rather than
            // again for every image added to it.
            LibraryConfig::StoreHold configs(archivePath_, LibraryConfig::StoreHold::Top::Included);
            copy.SetTarget(destination.get());
            FeedbackWrapper share(feedback, 0, kCopyShare);
            copied = copy.Run(&share);
            // Writing the archive is not cut short.
            if (copied == Success) {
                PastReturn();
                configsWritten = configs.Write();
            }
        }
        if (copied != Success || !configsWritten) {
            writing.Discard();
            // An image is read as it is copied: one found damaged then stops the export as
            // one found before it would have.
            if (const QString missing = NotWholeNow(); copied == Failure && !missing.isEmpty())
                return Fail(feedback, CantExportWholeText(name_, missing));
            return configsWritten ? Conclude(copied, what) : Fail(feedback, configsWritten.Message());
        }
        feedback->AddString(QStringLiteral("Writing %1").arg(archivePath_), FeedbackNormal);
        if (const ArchiveResult committed = writing.Commit(); !committed)
            return Fail(feedback, committed.Message());
        feedback->SetCurrent(100);
        return Conclude(Success, what);
    }

private:
    // NotWhole of the package, when it is still there.
    QString NotWholeNow() const
    {
        ContentLocker lock(&ContentMutex);
        ContentFolder* package = package_.Get(lock);
        return package ? NotWhole(package) : QString();
    }

    const LiveNode<ContentFolder> package_;
    const QString name_;
};

} // namespace

ArchiveResult ExportPackage(ContentFolder* package, const QString& archivePath, const OperationRunner& run)
{
    if (ChildrenOf(package).isEmpty())
        return ArchiveResult::Failure(QStringLiteral("%1 is empty: there is nothing to export").arg(package->GetName()));
    // What the package could not read would be missing from the archive, which would look
    // whole.
    if (const QString missing = NotWhole(package); !missing.isEmpty())
        return ArchiveResult::Failure(CantExportWholeText(package->GetName(), missing));
    // A folder that cannot take the archive (gone, or not the user's to write) is found
    // before a single image is copied, rather than when the archive is written.
    QString reason;
    if (!FileLayer::CanCreateFileIn(QFileInfo(FileLayer::AbsolutePath(archivePath)).path(), &reason)) {
        return ArchiveResult::Failure(
            QStringLiteral("%1 can't be exported to \"%2\": %3").arg(package->GetName(), archivePath, reason));
    }
    PackageExport transfer(package, archivePath);
    run(transfer);
    return transfer.Outcome();
}

ArchiveResult ImportPackage(const QString& archivePath, ContentLibraryRoot* root, const OperationRunner& run)
{
    PackageImport transfer(archivePath, root);
    run(transfer);
    return transfer.Outcome();
}

ArchiveResult ImportCollages(const QString& archivePath, MosavraContentLibraryPackage* package,
                             const OperationRunner& run)
{
    CollageImport transfer(archivePath, package);
    run(transfer);
    return transfer.Outcome();
}

} // namespace PackageTransfer
