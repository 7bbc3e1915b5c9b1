#pragma once

#include "library/archive/FileLayer.h"

#include <QByteArray>
#include <QString>

#include <optional>

// The one door for every write of a library to its disk, as FileLayer is the one door for
// its reads. Other programs change a library's folders too — a file manager, a second copy
// of the program, a sync tool, a Mac that leaves "._" files — so no write trusts what was
// listed or read a moment ago: each compares what it is about to write over, remove or
// rename with what the caller planned from, immediately before it does it.
//
// - A file or folder is created only where nothing is: a folder with mkdir, a file written
//   under a hidden staging name and moved into place with renameat2(RENAME_NOREPLACE) (or
//   linkat, where the file system lacks the flag).
// - A file or folder is removed or renamed only while it is still the one listed: its
//   device and inode are compared through a descriptor of its folder just before the
//   unlinkat or renameat2.
// - A small file (config.xml) is replaced or removed only while it still holds what the
//   caller read or wrote last; otherwise the caller is told what it holds now.
//
// Paths inside package archives are not the disk: a package is written whole by its one
// writer, and read-only otherwise, so callers write into packages as before.
//
// Every function may be called from any thread; a Folder is used by one thread at a time.
namespace DiskDoor {

using Identity = FileLayer::Identity;
Identity IdentityOf(const FileLayer::FileStamp& stamp);
// The identity of what `path` names now (a final symbolic link not followed); none when
// nothing is there or the path runs through a package.
std::optional<Identity> IdentityAt(const QString& path);

// The outcome of one operation: done, or why not, in a text that names the file or folder.
class Outcome
{
public:
    enum class Kind {
        Done,
        Exists,  // something is where a new file or folder was to be
        Changed, // another file or folder, or other bytes, stand where the listed one stood
        Gone,    // what was to be removed or renamed is not there
        Failed,  // the system refused, for its reason
    };

    static Outcome Done() { return Outcome(Kind::Done, QString()); }
    static Outcome Refused(Kind kind, const QString& message) { return Outcome(kind, message); }

    bool Ok() const { return kind_ == Kind::Done; }
    explicit operator bool() const { return Ok(); }
    Kind GetKind() const { return kind_; }
    const QString& Message() const { return message_; }

private:
    Outcome(Kind kind, const QString& message) : kind_(kind), message_(message) {}

    Kind kind_;
    QString message_;
};

// What an entry of a folder is now.
struct Entry
{
    enum class Kind { File, Dir, Other };
    Identity identity;
    Kind kind = Kind::Other;
};

// One version of a small file (config.xml): the bytes a reader took, or none when there was
// no file.
struct Version
{
    std::optional<QByteArray> bytes;

    friend bool operator==(const Version&, const Version&) = default;
};
// The file at `path` as it is now; `failure` says why it could not be read when it is there
// but cannot be (a permission, more than `limit` bytes, a folder in its place).
struct Found
{
    Version version;
    QString failure;
};
Found Read(const QString& path, qint64 limit);

// A folder of the disk, opened: everything it does by name acts through its descriptor, so
// that a folder renamed or replaced meanwhile above it cannot send a change elsewhere.
class Folder
{
public:
    // Opens the folder at `path` (a final symbolic link not followed); with `listed` given,
    // only while it is still that folder (Opened then says Changed).
    explicit Folder(const QString& path, const std::optional<Identity>& listed = std::nullopt);
    ~Folder();
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;

    bool IsOpen() const { return fd_ >= 0; }
    // Why it could not be opened; Done when it is open.
    const Outcome& Opened() const { return opened_; }
    const QString& Path() const { return path_; }
    // The folder's own identity (when open).
    const Identity& Self() const { return self_; }
    // The path of `name` in the folder, for messages.
    QString PathOf(const QString& name) const;

    // What `name` is now; none when nothing of that name is there.
    std::optional<Entry> Look(const QString& name) const;
    // Done while `name` is still `listed` (none: whatever it is) and of `kind`; Gone when
    // nothing is there, Changed when something else stands there.
    Outcome Expect(const QString& name, const std::optional<Identity>& listed, Entry::Kind kind) const;

    // Removes the file `name` only while it is `listed` (none: while it is a file at all).
    // Gone when nothing is there; Changed when something else stands there.
    Outcome RemoveFile(const QString& name, const std::optional<Identity>& listed) const;
    // Removes the empty folder `name` only while it is `listed` (none: any folder).
    Outcome RemoveDir(const QString& name, const std::optional<Identity>& listed) const;
    // Removes `name` with everything below it, never following a symbolic link out of it:
    // for what the library does not hold but lies in a folder it deletes (a ".thumbnails"
    // folder another program keeps there). Gone when nothing is there.
    Outcome RemoveTree(const QString& name) const;
    // Renames `from`, only while it is `listed` (none: while it is there) and a regular file
    // (`file`) or a folder, to `to` in `target` (this folder or another on the same disk),
    // never over anything that stands there.
    Outcome Move(const QString& from, const std::optional<Identity>& listed, bool file, const Folder& target,
                 const QString& to) const;
    // Makes the folder `name` where nothing is; its identity in `made`.
    Outcome MakeDir(const QString& name, Identity* made = nullptr) const;

    // A hidden name, free now, for a file to be staged in the folder before it moves into
    // place (PlaceStaged): no listing of the library takes in a hidden name.
    QString StagingName() const;
    // Writes `bytes` as the new file `name` (made exclusively), with `sync` through to the
    // disk; removed again when it cannot be written whole. Its identity in `made`.
    Outcome WriteNew(const QString& name, const QByteArray& bytes, bool sync, Identity* made = nullptr) const;
    // Moves the staged file `staged` into place as `name`, where nothing is.
    Outcome PlaceStaged(const QString& staged, const QString& name) const;
    // The small file `name` as it is now (Found, above).
    Found Read(const QString& name, qint64 limit) const;
    // ReplaceIfUnchanged (below) of the file `name`.
    Outcome ReplaceIfUnchanged(const QString& name, const std::optional<QByteArray>& bytes,
                               const Version& expected, qint64 limit, Found* found = nullptr) const;

private:
    // A failure of the system for the entry `name`: Failed with its reason.
    Outcome SystemFailure(const QString& name, int error) const;
    Outcome ChangedText(const QString& name) const;
    // WriteNew's work: 0, or the system's error.
    int WriteNewFile(const QString& name, const QByteArray& bytes, bool sync, Identity* made) const;

    QString path_;
    int fd_ = -1;
    Identity self_;
    Outcome opened_ = Outcome::Done();
};

// Replaces the file at `path` with `bytes` (none: removes it) only while it is still
// `expected`: written under a staging name, through to the disk, and moved over it just
// after the file was found as expected (or, for a file expected absent, moved in where
// nothing is). Changed, with what the file holds now in `found`, when another program
// wrote or removed it since: nothing is written then.
Outcome ReplaceIfUnchanged(const QString& path, const std::optional<QByteArray>& bytes, const Version& expected,
                           qint64 limit, Found* found = nullptr);

// rename(2) of `from` to `to` that never replaces what is at `to` (rename(2) alone replaces a
// file, or an empty folder): renameat2(RENAME_NOREPLACE), or where the file system lacks the
// flag, a look just before the rename. False with errno set when it cannot.
bool RenameNoReplace(int fromDir, const char* from, int toDir, const char* to);

} // namespace DiskDoor
