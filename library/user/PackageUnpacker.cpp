#include "library/user/PackageUnpacker.h"

#include "images/BrevantImage.h"
#include "images/CindralImage.h"
#include "library/LibraryNames.h"
#include "library/archive/ArchiveLimits.h"
#include "library/archive/ArchivePaths.h"
#include "library/archive/ArchiveWalk.h"
#include "library/common/LibraryNode.h"
#include "library/common/StagingFolder.h"
#include "library/config/ConfigFile.h"

#include <QBuffer>
#include <QHash>
#include <QSet>

#include <variant>

namespace PackageStaging {

using ArchiveLibInterface::ArchiveMember;
using ArchiveLibInterface::ArchiveWalk;

QString ProvisionalFolderName(int number)
{
    return QStringLiteral(".velmora-staged-folder-%1").arg(number);
}

QString ProvisionalItemName(int number)
{
    return QStringLiteral(".velmora-staged-image-%1").arg(number);
}

QString FamilyExtension(int family)
{
    return family == CindralImage::kFamilyId ? QStringLiteral("cdli") : QStringLiteral("bvi");
}

QString ExpectedName(const QString& file)
{
    const QString base = file.left(file.lastIndexOf(u'.')); // QFileInfo's completeBaseName
    const QString fitted = LibraryNames::Fitted(base);
    return fitted.isEmpty() ? base : fitted;
}

QString StagedName(const QString& expectedName, int family)
{
    return expectedName + QLatin1Char('.') + FamilyExtension(family);
}

namespace {

// "CVS" folders are never listed (a package made from a checked-out tree carries them).
bool IsListedFolder(const QString& name)
{
    return name != QLatin1StringView("CVS");
}

// Whether the library takes a folder's name whole: then its staging directory bears it, as
// the library's folder will.
bool KeepsWhole(const QString& name)
{
    return LibraryNames::KeptWhole(name) && LibraryNames::Fitted(name) == name;
}

// `bytes` read as a record of `Record`'s family and put in the form the library writes an
// image it loaded and saved under `name` (QelRDMImage::PutInWrittenForm): the bytes
// themselves when they are in that form already (nearly every package's images, which the
// library wrote); empty when the bytes are no record of that family.
template <class Record>
QByteArray AsWritten(QByteArray& bytes, const QString& name)
{
    Record record;
    QBuffer source(&bytes);
    if (!source.open(QIODevice::ReadOnly) || !record.ReadFrom(source))
        return QByteArray();
    return record.PutInWrittenForm(name) ? bytes : record.FileBytes();
}

} // namespace

// One walk: the members taken in as they come.
class PackageUnpacker::Walker
{
public:
    explicit Walker(PackageUnpacker& owner) : owner_(owner), package_(owner.package_) {}

    Outcome Run(const ArchiveLibInterface::WalkProgress& progress)
    {
        ArchiveWalk walk(owner_.archiveFile_, progress);
        if (!walk.IsOpen())
            return Outcome::NoArchive;
        const Outcome outcome = Walk(walk);
        if (outcome == Outcome::Stopped || outcome == Outcome::WriteFailed)
            return outcome;
        // What is read is written once every file waiting for the writer is down.
        if (const QString failure = writer_.Finish(); !failure.isEmpty())
            return Failed(failure);
        return outcome;
    }

private:
    // A file member taken in (an image or a config.xml): the file its data went to in the
    // staging folder (empty when nothing was written) and, for an image, its family.
    struct Taken
    {
        QString file;
        int family = -1;
    };

    Outcome Walk(ArchiveWalk& walk)
    {
        ArchiveWalk::Header header;
        int members = 0;
        while (true) {
            switch (walk.Next(&header)) {
            case ArchiveWalk::Step::End: return Outcome::Read;
            case ArchiveWalk::Step::Stopped: return Outcome::Stopped;
            case ArchiveWalk::Step::Damaged: return Damaged();
            case ArchiveWalk::Step::Member: break;
            }
            if (header.escapes)
                Refuse(package_.escaping, header.rawPath);
            if (header.placeless)
                continue;
            // More members than any package holds: taken for damage, as the index does.
            if (++members > ArchiveLimits::kMaxArchiveMembers)
                return Damaged();
            if (const std::optional<Outcome> end = Take(walk, header))
                return *end;
        }
    }

    // Takes in one member; an outcome when the walk ends here (a damaged member, a file
    // that cannot be written).
    std::optional<Outcome> Take(ArchiveWalk& walk, const ArchiveWalk::Header& header)
    {
        const ArchiveMember& member = header.member;
        // A hard link to its own path after the file of that path: tar, linking the file to
        // itself, leaves it as it was, and so does the walk.
        if (!header.rawLinkTarget.isEmpty() && header.linkTarget == member.path && taken_.contains(member.path))
            return std::nullopt;
        const QStringList parts = member.path.split(u'/');
        const bool directory = member.type == ArchiveMember::Type::Directory;
        if (parts.size() == 1) {
            if (directory)
                return IsListedFolder(parts[0]) ? FolderOrFailure(parts[0]).second : std::nullopt;
            if (!header.otherKind.isEmpty()) {
                Refuse(package_.refused, {member.path, NoFileText(header.otherKind)});
                return std::nullopt;
            }
            if (member.path == LibraryConfig::kFileName)
                return Config(walk, header, package_.config, owner_.stagingDir_, member.path);
            if (images_.Matches(member.path))
                Refuse(package_.looseImages, member.path);
            return std::nullopt;
        }
        // Whatever lies deeper is in a folder at the top, a member of its own or not.
        if (!IsListedFolder(parts[0]))
            return std::nullopt;
        const auto [folder, failed] = FolderOrFailure(parts[0]);
        if (!folder)
            return failed;
        const QString& name = parts[1];
        if (parts.size() > 2 || directory) {
            const QString subfolder = parts[0] + QLatin1Char('/') + name;
            if (IsListedFolder(name) && !subfolders_.contains(subfolder)) {
                subfolders_.insert(subfolder);
                Refuse(folder->subfolders, name);
            }
            return std::nullopt;
        }
        if (!header.otherKind.isEmpty()) {
            Refuse(folder->refused, {name, NoFileText(header.otherKind)});
            return std::nullopt;
        }
        const QString dir = DirOf(*folder);
        if (name == LibraryConfig::kFileName)
            return Config(walk, header, folder->config, dir, folder->entry + QLatin1Char('/') + name);
        if (!images_.Matches(member.path))
            return std::nullopt;
        if (taken_.contains(member.path)) {
            // The earlier one's item gives way to this one (Image), its staged name free.
            if (!taken_.value(member.path).file.isEmpty())
                stagedNames_[folder->entry].remove(StagedFileOf(folder->items.at(itemAt_.value(member.path))));
            if (const std::optional<Outcome> end = Forget(member.path))
                return end;
        }
        return Image(walk, header, *folder, name, dir);
    }

    // What makes the package one the library cannot take: noted, and nothing more is written.
    template <class Note>
    void Refuse(QList<Note>& notes, const Note& note)
    {
        notes.append(note);
        failing_ = true;
    }

    static QString NoFileText(const QString& kind)
    {
        return QStringLiteral("%1, which a package can't hold").arg(kind);
    }

    // A file member of this path came before: tar keeps the later one, and so does the
    // walk. The earlier one's staged file goes (once everything queued before it is down).
    std::optional<Outcome> Forget(const QString& path)
    {
        if (!repeated_.contains(path)) {
            repeated_.insert(path);
            package_.repeated.append(path);
        }
        const Taken earlier = taken_.take(path);
        if (earlier.file.isEmpty())
            return std::nullopt;
        if (const QString failure = writer_.Finish(); !failure.isEmpty())
            return Failed(failure);
        QString reason;
        if (!StagedFiles::Remove(earlier.file, &reason))
            return Failed(QStringLiteral("Can't replace %1: %2").arg(path, Intended(path, reason)));
        return std::nullopt;
    }

    // What reading a member's data came to.
    enum class Read {
        Data,    // in data_: its own, or for a hard link that of the member it names
        Refused, // a hard link that names no file taken before it: refused (LinkRefusal)
        NotKept, // a hard link to a member of which nothing was set down: the package was
                 // known to fail, or that member could not be read (too large, no image)
    };

    // Reads the member's data into data_. A link that names no file taken before it is
    // refused in `refused` by `entry`; the outcome of a damaged member or a staged file that
    // cannot be read ends the walk. `family`: for a link, the family of the member it names.
    std::variant<Read, Outcome> ReadData(ArchiveWalk& walk, const ArchiveWalk::Header& header,
                                         QList<RefusedMember>& refused, const QString& entry, int* family = nullptr)
    {
        if (header.rawLinkTarget.isEmpty())
            return walk.ReadData(&data_) ? std::variant<Read, Outcome>(Read::Data) : Damaged();
        const auto linked = taken_.constFind(header.linkTarget);
        if (header.linkTarget.isEmpty() || linked == taken_.cend()) {
            Refuse(refused, {entry, LinkRefusal(header)});
            return Read::Refused;
        }
        if (family)
            *family = linked->family;
        data_.clear();
        if (linked->file.isEmpty())
            return Read::NotKept;
        if (const QString failure = writer_.Finish(); !failure.isEmpty())
            return Failed(failure);
        if (!StagedFiles::ReadWhole(linked->file, &data_)) {
            return Failed(QStringLiteral("Can't read %1: \"%2\" could not be read back")
                              .arg(header.member.path, linked->file));
        }
        return Read::Data;
    }

    // Why a hard link is refused that names no file taken before it.
    static QString LinkRefusal(const ArchiveWalk::Header& header)
    {
        const QString& target = header.rawLinkTarget;
        // As a member's own path: one through ".." is not followed, wherever it leads.
        if (ArchivePaths::PathParts(target).contains(QStringLiteral("..")))
            return QStringLiteral("a hard link to \"%1\", a path through \"..\", which a package doesn't follow").arg(target);
        if (header.linkTarget.isEmpty())
            return QStringLiteral("a hard link to \"%1\", which names no file").arg(target);
        if (header.linkTarget == header.member.path)
            return QStringLiteral("a hard link to itself, with no file of its name before it in the archive");
        return QStringLiteral("a hard link to \"%1\", which is no image or config.xml before it in the archive").arg(target);
    }

    // The folder `entry` of the package, its staging directory made when it first comes; or
    // the outcome of a directory that cannot be made.
    std::pair<StagedFolder*, std::optional<Outcome>> FolderOrFailure(const QString& entry)
    {
        if (const auto known = folders_.constFind(entry); known != folders_.constEnd())
            return {&package_.folders[*known], std::nullopt};
        StagedFolder folder;
        folder.entry = entry;
        const QString provisional = ProvisionalFolderName(int(package_.folders.size()));
        QString reason;
        if (!failing_ && !StagedFiles::MakeDir(owner_.stagingDir_, KeepsWhole(entry) ? entry : provisional,
                                               provisional, &folder.staged, &reason)) {
            return {nullptr, Failed(QStringLiteral("Can't create folder %1: %2").arg(entry, Intended(entry, reason)))};
        }
        folders_.insert(entry, int(package_.folders.size()));
        package_.folders.append(folder);
        return {&package_.folders.last(), std::nullopt};
    }

    QString DirOf(const StagedFolder& folder) const
    {
        return folder.staged.isEmpty() ? QString() : owner_.stagingDir_ + QLatin1Char('/') + folder.staged;
    }

    // The staged file of an image of a folder, by its name in the folder's directory.
    static QString StagedFileOf(const StagedItem& item)
    {
        return item.staged.isEmpty() ? StagedName(ExpectedName(item.file), item.family) : item.staged;
    }

    // A config.xml (`shown` its path in the package), set down in `dir`. A later one of the
    // same folder takes its place.
    std::optional<Outcome> Config(ArchiveWalk& walk, const ArchiveWalk::Header& header, ArchivedConfig& config,
                                  const QString& dir, const QString& shown)
    {
        const ArchiveMember& member = header.member;
        if (taken_.contains(member.path)) {
            if (const std::optional<Outcome> end = Forget(member.path))
                return end;
            config = ArchivedConfig();
        }
        config.present = true;
        // As reading it from the archive would fail.
        const QString path = owner_.archiveFile_ + QLatin1Char('/') + member.path;
        if (member.size > ArchiveLimits::MemberSizeCap(member.path)) {
            config.problem = QStringLiteral("\"%1\" is larger than a member of its kind may be").arg(path);
            taken_.insert(member.path, Taken());
            return std::nullopt;
        }
        QList<RefusedMember> refused;
        const std::variant<Read, Outcome> read = ReadData(walk, header, refused, member.path);
        if (const Outcome* end = std::get_if<Outcome>(&read))
            return *end;
        // Taken only now: a link to its own path must not find it, with nothing in it yet.
        Taken& taken = taken_[member.path];
        switch (std::get<Read>(read)) {
        case Read::Refused:
            config.problem = QStringLiteral("\"%1\" is %2").arg(path, refused.first().reason);
            return std::nullopt;
        case Read::NotKept:
            config.problem = QStringLiteral("\"%1\" is a hard link to \"%2\", which could not be read")
                                 .arg(path, header.rawLinkTarget);
            return std::nullopt;
        case Read::Data:
            break;
        }
        if (failing_ || dir.isEmpty())
            return std::nullopt;
        taken.file = dir + QLatin1Char('/') + kArchivedConfigName;
        return Written(taken.file, data_, Intended(shown, QString()));
    }

    // An image file of `folder`: checked whole, its record staged.
    std::optional<Outcome> Image(ArchiveWalk& walk, const ArchiveWalk::Header& header, StagedFolder& folder,
                                 const QString& file, const QString& dir)
    {
        const ArchiveMember& member = header.member;
        StagedItem item;
        item.file = file;
        const QString name = ExpectedName(file);
        int linkedFamily = -1;
        if (member.size <= ArchiveLimits::MemberSizeCap(member.path)) {
            const std::variant<Read, Outcome> read = ReadData(walk, header, folder.refused, file, &linkedFamily);
            if (const Outcome* end = std::get_if<Outcome>(&read))
                return *end;
            switch (std::get<Read>(read)) {
            case Read::Refused:
                return std::nullopt;
            case Read::NotKept:
                // What the named image is: no image, or one the failing package did not set down.
                item.family = linkedFamily;
                break;
            case Read::Data: {
                // The family its extension names first, then the other, as the library's scan.
                const bool secondFirst =
                    file.section(u'.', -1).compare(QLatin1StringView("cdli"), Qt::CaseInsensitive) == 0;
                for (int attempt = 0; attempt < 2 && item.family < 0 && !data_.isEmpty(); ++attempt) {
                    const bool second = (attempt == 0) == secondFirst;
                    record_ = second ? AsWritten<CindralRDMImage>(data_, name) : AsWritten<BrevantRDMImage>(data_, name);
                    if (!record_.isEmpty())
                        item.family = second ? CindralImage::kFamilyId : BrevantImage::kFamilyId;
                }
                break;
            }
            }
        }
        Taken& taken = taken_[member.path];
        taken.family = item.family;
        // An image no family reads fails the package only if no later one of its name takes
        // its place (PackageSettler::Check): nothing read after it is left unwritten.
        std::optional<Outcome> end;
        if (!failing_ && item.family >= 0) {
            // Two files of the folder may come to one name in the library's form ("a.BVI"
            // beside "a.bvi"): the later one lies under a name of the staging's own.
            QString preferred = StagedName(name, item.family);
            if (preferred == file)
                preferred = file; // most files keep their name: it then shares the file's text
            QSet<QString>& staged = stagedNames_[folder.entry];
            const QString stagedName = staged.contains(preferred) ? ProvisionalItemName(++provisional_) : preferred;
            staged.insert(stagedName);
            if (stagedName != preferred)
                item.staged = stagedName;
            taken.file = dir + QLatin1Char('/') + stagedName;
            end = Written(taken.file, record_,
                          QStringLiteral("Can't save %1: %2")
                              .arg(name, Intended(folder.entry + QLatin1Char('/') + preferred, QString())));
        }
        // A later one of the name takes the earlier one's place.
        if (const auto earlier = itemAt_.constFind(member.path); earlier != itemAt_.cend()) {
            folder.items[*earlier] = item;
        } else {
            itemAt_.insert(member.path, folder.items.size());
            folder.items.append(item);
        }
        return end;
    }

    // Hands the new file `path` to the writer; the outcome of a write that failed: `failure`
    // with the system's reason after it, or the failure that stopped the writer before.
    std::optional<Outcome> Written(const QString& path, const QByteArray& bytes, const QString& failure)
    {
        if (writer_.Write(path, bytes, failure))
            return std::nullopt;
        return Failed(writer_.Finish());
    }

    // "<the file meant> could not be written: <reason>" (the reason may follow later): the
    // user knows where the package goes, not the staging folder.
    QString Intended(const QString& path, const QString& reason) const
    {
        return QStringLiteral("\"%1\" could not be written: %2").arg(owner_.intendedDir_ + QLatin1Char('/') + path, reason);
    }

    Outcome Failed(const QString& failure)
    {
        owner_.failure_ = failure;
        return Outcome::WriteFailed;
    }

    Outcome Damaged()
    {
        package_.complete = false;
        return Outcome::Read;
    }

    PackageUnpacker& owner_;
    UnpackedPackage& package_;
    const ArchivePaths::WildcardMatcher images_{LibraryNode::ImageFilters()};
    QHash<QString, int> folders_;               // entry -> index in package_.folders
    QHash<QString, Taken> taken_;               // member path -> the image or config.xml taken for it
    QHash<QString, qsizetype> itemAt_;          // image member path -> its index in its folder's items
    QSet<QString> repeated_;                    // package_.repeated, to look up
    QSet<QString> subfolders_;                  // "<folder>/<subfolder>" of every subfolder refused
    QHash<QString, QSet<QString>> stagedNames_; // entry -> the names its staging directory holds
    StagedFileWriter writer_;
    QByteArray data_;                     // the member being read
    QByteArray record_;                   // its record as the library writes it
    bool failing_ = false;                // the package can't be taken in: nothing more is written
    int provisional_ = 0;
};

PackageUnpacker::PackageUnpacker(const QString& archiveFile, const QString& stagingDir, const QString& intendedDir)
    : archiveFile_(archiveFile), stagingDir_(stagingDir), intendedDir_(intendedDir)
{
}

PackageUnpacker::Outcome PackageUnpacker::Run(const ArchiveLibInterface::WalkProgress& progress)
{
    package_ = UnpackedPackage();
    failure_.clear();
    Walker walker(*this);
    return walker.Run(progress);
}

} // namespace PackageStaging
