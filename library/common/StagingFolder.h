#pragma once

#include <QByteArray>
#include <QString>

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

// A folder inside a library's directory in which a long change builds what it will add,
// out of sight, and which then takes its place whole, with one rename: an import's new
// package. Its name is hidden (".velmora-staging-…"), so no scan of the library lists it,
// and it stays locked (flock) for as long as its change lives, so that whoever clears the
// folders that crashed changes left behind (ClearLeftovers, at every start of the library)
// never takes one that is still being built, in this process or another.
//
// Unless it has been moved into place, the folder goes, with everything in it, when the
// object is destroyed. Used by one thread at a time.
class StagingFolder
{
public:
    // Makes a new staging folder in the plain directory `parentDir`. Null, with the reason in
    // `error`, when it cannot be made.
    static std::unique_ptr<StagingFolder> Make(const QString& parentDir, QString* error);

    ~StagingFolder();
    StagingFolder(const StagingFolder&) = delete;
    StagingFolder& operator=(const StagingFolder&) = delete;

    // Where the folder is now: its staging path, or where MoveTo put it.
    QString Path() const { return moved_ ? target_ : path_; }

    // Writes everything in the folder through to the disk — every file's data and every
    // folder's entries — so that a power cut after it has been moved into place cannot leave
    // files without their data (the file system's sync, which takes the rest of what its
    // disk is owed with it). False, with the system's reason in `error`, when it cannot.
    bool Sync(QString* error);
    // Gives the folder the path `target` (in the same directory; never over anything that is
    // there, a folder empty or not): one rename, written through to the disk with the
    // directory that holds it, after which it is no longer removed when this object goes.
    // False, with the system's reason in `error`, when it cannot (it is then where it was).
    bool MoveTo(const QString& target, QString* error);
    // Takes a MoveTo back (a later step of the change failed): the folder is a staging
    // folder again, removed when this object goes. False when it cannot be moved back; it
    // is then removed where it is.
    bool MoveBack();

    // Removes every staging folder in `parentDir` that no living change holds: what changes
    // left that ended without cleaning up (a crash, a power cut). Answers how many it removed.
    static int ClearLeftovers(const QString& parentDir);
    // Whether `name` is the name of a staging folder.
    static bool IsStagingName(const QString& name);

private:
    StagingFolder(const QString& path, int lock);

    const QString path_;
    QString target_;
    int lock_ = -1; // the folder opened and flock'ed while this object lives
    bool moved_ = false;
};

// Files and folders set down inside a staging folder. None is written through to the disk
// one by one: StagingFolder::Sync does it for all before the folder goes into place. Each
// is made exclusively, never over anything that is there.
namespace StagedFiles {

// Makes the folder `name` in `dir`, or when that name is taken, `provisional` (when given).
// The name made in `made`; false, with the system's reason in `error`, when neither can be.
bool MakeDir(const QString& dir, const QString& name, const QString& provisional, QString* made, QString* error);
// Writes the new file `name` (or, when that name is taken, `provisional`) in `dir` with
// `bytes`, whole: a file that cannot be written whole (a full disk) is removed again.
bool WriteNew(const QString& dir, const QString& name, const QString& provisional, const QByteArray& bytes,
              QString* made, QString* error);
// Reads the whole file at `path` (a file written by WriteNew, small); false when it cannot.
bool ReadWhole(const QString& path, QByteArray* bytes);
// Renames, never over anything that is there; false, with the system's reason in `error`.
bool Rename(const QString& from, const QString& to, QString* error);
// Removes the file at `path`; false, with the system's reason in `error`.
bool Remove(const QString& path, QString* error);

} // namespace StagedFiles

// Writes new files (StagedFiles::WriteNew, without a provisional name) on a thread of its
// own, in the order given, so that setting down what an import reads overlaps its reading.
// At most kMaxWaiting files wait at a time (Write waits for room), so what it holds does not
// grow with the import. The first file that cannot be written stops it: later files are
// dropped, Write answers false and Finish says which failed and why.
//
// One thread calls Write and Finish; destroying the writer drops what still waits.
class StagedFileWriter
{
public:
    static constexpr int kMaxWaiting = 16;

    StagedFileWriter();
    ~StagedFileWriter();
    StagedFileWriter(const StagedFileWriter&) = delete;
    StagedFileWriter& operator=(const StagedFileWriter&) = delete;

    // Queues the new file `path` with `bytes`. `failure` is what a failure to write it says,
    // the system's reason put after it. False once a file could not be written.
    bool Write(const QString& path, QByteArray bytes, const QString& failure);
    // Waits until every queued file is written: the failure's text, empty when all were.
    QString Finish();

private:
    struct File {
        QString path;
        QByteArray bytes;
        QString failure;
    };

    void Work();

    std::mutex mutex_; // guards the members below it
    std::condition_variable changed_;
    std::deque<File> waiting_;
    bool writing_ = false; // a file taken from waiting_ is being written
    bool stopping_ = false;
    QString failure_;
    std::thread thread_;
};
