#pragma once

#include "content/LiveNode.h"

#include <QList>
#include <QString>

#include <atomic>
#include <optional>

class Content;
class ContentFolder;

// The keys of a library's images, read from their files' headers many at once: the files
// to read are gathered under ContentMutex, read side by side without it, and the keys
// handed back under it to the images still there. A lookup that asks for every key of a
// library (the image cache's first) costs what reading the headers costs, and a window
// that wants the tree meanwhile waits for no more than a folder's gathering. The folders
// and images are held across the reading as content/LiveNode.h says: another thread may
// delete them meanwhile.
namespace LibraryKeys {

// One image whose key is to be read from its file `file` in the folder `dir`. The path is
// put together by the reader, so that gathering under the lock copies shared strings only.
struct Request
{
    LiveNode<Content> node;
    QString dir;
    QString file;
    std::optional<quint32> key;
    // The system would not let the file be read (no key: to be read again).
    bool unreadable = false;

    QString Path() const { return dir + QLatin1Char('/') + file; }
};

// What a folder of images (a library folder, a collage) gives a key read.
class Source
{
public:
    virtual ~Source() = default;
    // The images whose keys are unread, with their files. Called under ContentMutex.
    virtual void GatherUnreadKeys(QList<Request>& requests) = 0;
    // The keys read for requests it gathered; an image gone or renamed meanwhile is left
    // alone. Called under ContentMutex.
    virtual void TakeKeys(const QList<Request>& requests) = 0;
};

// Reads the unread keys of every folder of images at or below `root` (which may be such a
// folder itself; it must outlive the call). Any thread. Called without holding ContentMutex,
// it reads the files side by side on threads of its own; called under it, on the calling
// thread alone, folder by folder (a holder never waits for other threads). With `stop`
// given, a read that sees it set ends early: the files being read are waited for and their
// keys applied, and nothing more is read.
void ReadBelow(ContentFolder* root, const std::atomic<bool>* stop = nullptr);

} // namespace LibraryKeys
