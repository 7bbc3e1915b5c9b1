#pragma once

#include "library/archive/ArchiveResult.h"

#include <QDir>
#include <QHash>
#include <QIODevice>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class ArchiveEngine;
class QFileDevice;

// The program's file layer: everything that may lie inside a package archive (library
// folders, config.xml, LED images, firmware packages) is reached through here rather than
// through QFile/QDir, which know nothing of packages.
//
// A path is either plain — served by QFile/QDir — or runs through a package: the archive
// file's path, '/', and the member's path inside it ("Lib/p.qelpkg/f/a.bvi"); see
// CustomFileSystemEngineHandler for which paths those are and which engine serves them.
// "decode#" in front of a content package's path reads its members as encrypted records.
// A search-path prefix ("ContentLibraryRoot:", "StockContent:", "Firmware:", ... as set
// with QDir::setSearchPaths) is resolved as Qt does: the first of its folders in which
// the rest of the path exists, else the last.
//
// Inside a package, folders are the archive itself, its directory members, and paths
// that members lie below; members are read whole and cannot be removed or renamed; a
// package is written only while it is the destination of an ArchiveWriterEnabler.
//
// Every function may be called from any thread.
namespace FileLayer {

// The path with a search-path prefix resolved; other paths unchanged.
QString ResolveSearchPath(const QString& path);
// Resolved, made absolute and cleaned; "decode#" stays in front.
QString AbsolutePath(const QString& path);
// `path` inside folder `dir` ("decode#" of `dir` kept), cleaned (so ".." parts climb out
// of `dir`); `path` itself when absolute. For paths the program builds itself: a name that
// comes from outside goes through ChildPath.
QString FilePath(const QString& dir, const QString& path);

// The one door for a name from outside (a fixture, config.xml, an archive, the user) into a
// path: one component that stays inside its folder. Refused, with the reason: empty, "."
// or "..", absolute or a search-path name, or holding '/', '\' or NUL.
ArchiveResult CheckName(const QString& name);
// `name` inside folder `dir`; an empty path, with CheckName's reason in `error`, when the
// name is refused.
QString ChildPath(const QString& dir, const QString& name, QString* error = nullptr);
// The last part of a path, and that part up to its first '.'.
QString FileName(const QString& path);
QString BaseName(const QString& path);

// Whether the path runs through a package archive (and so is not served by QFile/QDir).
bool IsPackagePath(const QString& path);

// Told how far reading a package has come (bytes of the archive file, of its size);
// answers whether to go on.
using ReadProgress = std::function<bool(qint64 done, qint64 total)>;
// Reads the package that `path` runs through ahead of its listings and files (one walk
// over the archive, which they then share), telling `progress` as it goes. False when
// `progress` stopped it; true otherwise, also for a path that is no package or a file
// that is no archive (the listings then say so).
bool ReadAhead(const QString& path, const ReadProgress& progress);
// The members of the package at `path` (the archive itself) whose names would place them
// outside it ("../x", "/etc/x"), as the archive names them; empty for anything else.
QStringList EscapingMembers(const QString& path);

bool Exists(const QString& path);
bool IsDir(const QString& path);
// Whether the folder at `path` can be listed whole: a directory that can be opened, or a
// package (or a folder in one) that can be read to its end — a damaged archive lists only
// the members before the damage, which is not what it holds. False for what is no folder.
bool IsListable(const QString& path);
bool IsFile(const QString& path);
// In bytes; inside a package the member's stored size (for "decode#" paths the size of
// its records, not of the plain bytes). 0 when it does not exist.
qint64 Size(const QString& path);
// The first `length` bytes of the file at `path` (fewer when it is shorter); empty when it
// cannot be read or is no regular file (a FIFO put in its place is never waited on). For a
// glance at a header: a file of the disk is read without a QFile.
QByteArray ReadHead(const QString& path, qint64 length);

// ReadHead for many files, most of them side by side in a few folders (a library's keys):
// a folder found to be a plain folder of the disk is not looked at again for each of its
// files. One thread's, for one run over the files.
class HeadReader
{
public:
    QByteArray Read(const QString& path, qint64 length);
    // Read, but none when the system would not let the file be read (a permission, an I/O
    // error, no regular file in its place), to tell that from a file that holds less.
    std::optional<QByteArray> TryRead(const QString& path, qint64 length);

private:
    QString plainFolder_;
};

// What identifies one version of a file of the disk: a file replaced (a new inode) or
// written over in place (size, modification or change time) stamps differently.
struct FileStamp
{
    quint64 device = 0;
    quint64 inode = 0;
    qint64 size = 0;
    qint64 modifiedNs = 0;
    qint64 changedNs = 0;

    friend bool operator==(const FileStamp&, const FileStamp&) = default;
};

// The stamp of the file at `path` now; nothing for a path inside a package (an archive is
// read as it was when first opened) or one that cannot be looked at.
std::optional<FileStamp> StampOf(const QString& path);

// A whole file as ReadWhole read it.
struct WholeFile
{
    QByteArray bytes;
    // The version read, for a file of the disk.
    std::optional<FileStamp> stamp;
    // Why the file could not be read: the system's reason ("Permission denied",
    // "Input/output error", "No such file or directory"), or "is not a regular file" for a
    // folder or FIFO in its place; empty when it was read.
    QString failure;
    // The file is larger than the reader asked for at most: what it holds is not what the
    // reader reads (its content is at fault, not the system).
    bool tooLarge = false;

    bool Read() const { return failure.isEmpty() && !tooLarge; }
};
// Reads the whole file at `path`, at most `limit` bytes. A file of the disk is opened only
// when it is a regular file and without blocking, so a FIFO put where a file was is
// refused rather than waited on; the stamp is taken from the open file.
WholeFile ReadWhole(const QString& path, qint64 limit);

// The names in a folder, like QDir::entryList (for the filters the library lists with, a
// name of the disk that is not valid UTF-8 is left out: see ListFolder). Inside a package:
// QDir::Dirs/AllDirs and QDir::Files choose directories and files (no other filter bit
// applies), a name filter is matched against a member's whole path inside the archive
// (fnmatch-style, '*' also crossing '/', without regard to case), and sorting by name (with
// IgnoreCase, Reversed, DirsFirst, DirsLast) is honoured — without a sort flag names come
// in archive order.
QStringList EntryList(const QString& dir, const QStringList& nameFilters, QDir::Filters filters = QDir::NoFilter,
                      QDir::SortFlags sort = QDir::NoSort);

// What one file or folder of the disk is, whatever its name: it stays the same across
// renames and writes in place, and another put in its place differs.
struct Identity
{
    quint64 device = 0;
    quint64 inode = 0;

    friend bool operator==(const Identity&, const Identity&) = default;
};

// One reading of a folder for a library's scan: everything the scan needs from one pass
// over the folder's entries.
struct FolderListing
{
    // Whether the folder could be listed whole (IsListable).
    bool listed = false;
    // The folder's own identity, for a folder of the disk.
    std::optional<Identity> identity;
    // The entries of the kinds asked for that match the name filters and that the library
    // may take in, sorted by name.
    QStringList names;
    // Their identities, by name (folders of the disk only).
    QHash<QString, Identity> identities;
    // The hidden ones (a name starting with '.'): what other programs keep beside a
    // library's content (".thumbnails", ".git", a Mac's "._a.cdli"), which is none of it.
    // None inside packages, whose names are all their content's (names).
    QStringList hidden;
    // The ones whose names on the disk are not valid UTF-8 (no name the program holds
    // opens them), each decoded as far as it goes (a replacement character for what is
    // not); none inside packages.
    QStringList undecodable;
};
// Lists the folder `dir` once for entries of `kinds` (QDir::Files, QDir::Dirs; symbolic
// links followed) whose names match `nameFilters` (as EntryList matches them).
FolderListing ListFolder(const QString& dir, const QStringList& nameFilters, QDir::Filters kinds);

// Makes one folder (its parent must exist on disk; inside a package being written the
// folder becomes a directory member). False when it cannot.
// These four put the reason of a failure in `error`, when given: the system's ("Permission
// denied", "No space left on device") or the layer's.
bool MakeDir(const QString& path, QString* error = nullptr);
// Removes an empty folder / a file / renames (never over something that exists); false
// inside packages.
bool RemoveDir(const QString& path, QString* error = nullptr);
bool Remove(const QString& path, QString* error = nullptr);
bool Rename(const QString& from, const QString& to, QString* error = nullptr);
// Removes files of one folder by name, one after another: a folder of the disk is opened
// once and each name removed in it, rather than each file's path made and looked up anew
// (for a folder of many thousand files deleted whole). Inside a package, as Remove.
class FolderFileRemover
{
public:
    explicit FolderFileRemover(const QString& dir);
    ~FolderFileRemover();
    FolderFileRemover(const FolderFileRemover&) = delete;
    FolderFileRemover& operator=(const FolderFileRemover&) = delete;

    // Removes the file `name` (CheckName's rules) of the folder; a file that is not there
    // counts as removed. False, with the reason in `error` when given, when it cannot.
    bool Remove(const QString& name, QString* error = nullptr) const;

private:
    QString dir_;
    int fd_ = -1; // the folder of the disk, opened; -1 inside a package
};

// Whether a new file can be made in the folder `dir` of the disk: it exists, is a folder and
// takes new files (one is made there and removed again), as a file about to be written
// there needs. False, with the reason in `error` when given.
bool CanCreateFileIn(const QString& dir, QString* error = nullptr);

// A file of the layer: a QIODevice like QFile.
//
// Reading a package member loads it whole at open (within the size cap for its kind,
// ArchiveLimits) and then seeks freely. Writing over a plain file goes to a temporary file
// that replaces the file when closed (or, for ReadWrite and Append, to the file itself); a
// plain file that does not exist yet is made and written under its own name.  Writing
// a package member works only while its archive is a writer destination; the bytes are
// collected with the archive's other members and written with it. Package members cannot
// be opened ReadWrite.
//
// Close() says whether what was written reached its destination; close() and the
// destructor do the same and drop the answer. A write that does not take all its bytes
// (a full disk, a member past its size cap) spoils the whole file: a plain file keeps its
// old contents (a new one is removed again), and a package being written fails to commit. A File is used by one thread
// at a time.
class File : public QIODevice
{
    Q_OBJECT
public:
    explicit File(const QString& path, QObject* parent = nullptr);
    ~File() override;

    QString fileName() const { return path_; }

    bool open(OpenMode mode) override;
    void close() override;
    // Closes and commits. A failure names the file and the cause (also in errorString()).
    // When this was the last user of a package being written, the answer is the outcome of
    // writing the package.
    ArchiveResult Close();

    bool isSequential() const override;
    qint64 size() const override;
    bool seek(qint64 position) override;

protected:
    qint64 readData(char* data, qint64 maximum) override;
    qint64 writeData(const char* data, qint64 length) override;

private:
    bool Fail(const QString& message);
    void NoteWriteFailure(const QString& reason);
    bool OpenMember(ArchiveEngine& engine, OpenMode mode);
    bool OpenPlain(const QString& absolute, OpenMode mode);

    enum class Backend { None, Plain, MemberRead, MemberWrite };

    const QString path_;
    Backend backend_ = Backend::None;
    std::unique_ptr<QFileDevice> plain_;
    std::unique_ptr<ArchiveEngine> engine_;
    QByteArray memberData_;
    bool saving_ = false; // plain_ is a QSaveFile
    bool fresh_ = false;  // plain_ is a new file made by this open
    QString writeFailure_; // why a write did not take all its bytes; empty while all went well
};

// A folder of the layer: the parts of QDir that the program uses, for plain and package
// paths alike. A value; the path is resolved and made absolute when set.
//
// Everything that takes a name takes it through ChildPath: a name that would leave the
// folder (CheckName) gives an empty path and makes the operation fail. Callers that show
// the reason ask CheckName first.
class Dir
{
public:
    // The current folder.
    Dir();
    // An empty path (what a refused name leaves) gives a Dir that is no folder: it does not
    // exist and every operation on it fails.
    explicit Dir(const QString& path);

    QString path() const { return path_; }
    QString absolutePath() const { return path_; }
    QString absoluteFilePath(const QString& name) const { return ChildPath(path_, name); }
    QString filePath(const QString& name) const { return ChildPath(path_, name); }
    QString dirName() const { return FileName(path_); }

    bool exists() const { return !path_.isEmpty() && IsDir(path_); }
    bool exists(const QString& name) const;
    // Enters a sub-folder, or with "..", the parent; false, and no change, when it is not a
    // folder or the name is refused.
    bool cd(const QString& name);
    bool cdUp() { return cd(QStringLiteral("..")); }

    // With the reason of a failure in `error`, when given (as MakeDir and the others).
    bool mkdir(const QString& name, QString* error = nullptr) const;
    bool rmdir(const QString& name, QString* error = nullptr) const;
    bool remove(const QString& name, QString* error = nullptr) const;
    bool rename(const QString& oldName, const QString& newName, QString* error = nullptr) const;

    QStringList entryList(const QStringList& nameFilters, QDir::Filters filters = QDir::NoFilter,
                          QDir::SortFlags sort = QDir::NoSort) const
    {
        return path_.isEmpty() ? QStringList() : EntryList(path_, nameFilters, filters, sort);
    }
    QStringList entryList(QDir::Filters filters = QDir::NoFilter, QDir::SortFlags sort = QDir::NoSort) const
    {
        return entryList(QStringList(), filters, sort);
    }

private:
    QString path_;
};

} // namespace FileLayer
