#pragma once

#include "library/archive/ArchiveIndex.h"
#include "library/archive/LibArchive.h"

#include <QByteArray>
#include <QString>

namespace ArchiveLibInterface {

// One pass over the members of an archive file, in archive order, reading each member's
// data at most once: what the archive index and a streamed package import share. Each
// header is taken apart as the layer names members (ArchivePaths::NormalizeMemberPath);
// the caller reads a member's data whole, or leaves it, and the walk passes over what is
// left when it moves on.
//
// `progress` is asked before every header and, within a large member of a compressed
// archive that the caller leaves, after every block of it; when it answers false the walk
// stops (Step::Stopped).
//
// Not thread-safe: one walk, one thread.
class ArchiveWalk
{
public:
    // A member's header as the walk found it.
    struct Header
    {
        ArchiveMember member; // path normalised; size as stated (0 when not stated)
        QString rawPath;      // as the archive spells it
        // The path climbs out ("..") or names the archive itself: no member of a package.
        bool placeless = false;
        // It would be placed outside a package: a ".." part, or absolute in any form but
        // the top folders a package's directory members take ("/f").
        bool escapes = false;
        // A hard link, which carries no data of its own (member.type Other): the earlier
        // member whose data it stands for, as the archive spells it (`rawLinkTarget`) and
        // normalised (`linkTarget`, empty when that names no place in a package). Both
        // empty for every other member.
        QString rawLinkTarget;
        QString linkTarget;
        // What a member that is neither a folder, a file nor a hard link is, as the texts
        // that refuse it say it: "a symbolic link", "a FIFO", "a device", …; empty for the
        // others.
        QString otherKind;
    };
    enum class Step {
        Member,  // a header was read
        End,     // the end of the archive
        Damaged, // a header that could not be read: the walk ends early
        Stopped, // `progress` stopped the walk
    };

    ArchiveWalk(const QString& archiveFile, const WalkProgress& progress = {});

    // Whether the file could be opened as an archive (a gzip-compressed or plain tar).
    bool IsOpen() const { return handle_ != nullptr; }
    // The next member's header.
    Step Next(Header* header);
    // Reads the current member's data whole (as many bytes as its header states) into
    // `data`, reusing its capacity; false when the archive ends before them.
    bool ReadData(QByteArray* data);

private:
    bool Report();
    // Passes over the rest of the current member block by block; false when `progress`
    // stopped it.
    bool SkipReporting();

    ReadHandle handle_;
    WalkProgress progress_;
    qint64 fileSize_ = 0;
    bool compressed_ = false;
    qint64 size_ = 0; // of the current member
    // The current member is large and has not been read: passed over block by block.
    bool skipReported_ = false;
};

} // namespace ArchiveLibInterface
