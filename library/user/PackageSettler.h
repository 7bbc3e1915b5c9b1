#pragma once

#include "library/common/LibraryEntries.h"
#include "library/config/ConfigFile.h"
#include "library/user/PackageUnpacker.h"

#include <QList>
#include <QString>

#include <memory>
#include <utility>

class ContentLibraryRoot;
class IFeedback;

namespace PackageStaging {

// Gives a package that PackageUnpacker set down in a staging folder the form in which the
// user library would take it: first read as the library reads a package archive (its
// folders and images listed by name, in name order; the names the library cannot keep
// fitted to it; the archive's config.xml files applied), then copied into the library's
// root as a content copy does it (each name and address made to fit, images of the other
// family converted to the package's, the copy's log lines told), except that nothing goes
// into the library yet: the staging folder takes that form — its directories and files
// renamed where their names change, images converted or renamed inside their records, each
// config.xml written once — ready to be moved into the root whole.
//
// Holds stand-ins of at most one folder's images at a time (and of the package's folders).
// Used by one thread: the import's.
class PackageSettler
{
public:
    // `archiveFile`: the archive's absolute path, which the texts name as a scan of the
    // archive would; `stagingDir`: the staging folder the unpacker filled; `root`: where the
    // package is to go.
    PackageSettler(const UnpackedPackage& unpacked, const QString& archiveFile,
                   const QString& stagingDir, ContentLibraryRoot* root);
    ~PackageSettler();
    PackageSettler(const PackageSettler&) = delete;
    PackageSettler& operator=(const PackageSettler&) = delete;

    // Reads the package, named `name`, as the library reads a package archive. Why it cannot
    // be taken in whole — "<entry>: <why>" or "<node> could not be read: <why>", the first in
    // the library's order — or empty when it can.
    QString Check(const QString& name);
    // After a Check that found it whole: the entries taken in under names fitted to the
    // library, as ("<path of the entry>", "<path of its node>"), in the library's order.
    QList<std::pair<QString, QString>> Fittings() const;

    // After a Check that found it whole: takes the package in as a copy into the root, telling
    // `feedback` what the copy tells, and gives the staging folder that form. A step result:
    // 0 done, 1 failed (its texts told), 2 cancelled.
    int Settle(IFeedback* feedback);
    // Whether Settle told that it makes the package in the root ("Creating folder ...").
    bool Announced() const { return announced_; }
    // After Settle: the package's name and kind (CreateFolder's) in the root.
    QString Name() const { return name_; }
    int Kind() const { return kind_; }

private:
    struct Note;
    struct Item;
    struct Folder;
    class StandInFolder;

    void List();
    QString FirstUnread() const;
    void ReadConfigs();
    QString ApplyConfig(const ArchivedConfig& config, const QString& dir, const QString& entryPath,
                        StandInFolder* node, const QList<LibraryEntries::Fitting>& fittings) const;
    int SettleFolder(Folder& folder, StandInFolder& package, const QSet<int>& reserved, IFeedback* feedback);
    QString Arrange(const Folder& folder, StandInFolder& made, const QList<int>& placed) const;
    QString Rewrite(const QString& dir, const QString& from, int family, const QString& to, const QString& name,
                    StandInFolder& made) const;
    QString WriteConfig(const QString& dir, const StandInFolder& node, LibraryConfig::Form form) const;
    // "<path> could not be written: <reason>", the path where the package goes in the root:
    // the user does not know the staging folder.
    QString Intended(const QString& path, const QString& reason) const;

    const UnpackedPackage& unpacked_;
    const QString archiveFile_;
    const QString stagingDir_;
    ContentLibraryRoot* const root_;

    QString name_;
    int kind_ = 0;
    bool announced_ = false;
    int done_ = 0; // images settled, for the progress
    QList<Note> notes_;                                // the package's entries it can't take in
    QList<LibraryEntries::Fitting> fittings_;          // the package's entries under fitted names
    QList<Folder> folders_;                            // the folders taken in, in the library's order
    std::unique_ptr<StandInFolder> package_;           // the package as read, its folders' stand-ins
    QString problem_;                                  // why its config.xml could not be read
};

} // namespace PackageStaging
