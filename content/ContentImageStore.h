#pragma once

#include <QtGlobal>

#include <functional>
#include <memory>

class Content;
class QObject;

// The process-wide store of images by key, as the fixture folders see it: a folder asks it
// for the images it learns of by discovery (so that it need not download them over the
// line) and gives it every image it has downloaded.
//
// The default instance finds nothing and keeps nothing. The program's image cache
// (content/cache/ContentImageCache.h) installs itself with SetInstance; tests install
// their own.
//
// Threads: Instance and SetInstance any. Find, Store and WhenReady are called by the
// fixture folders on the GUI thread, where the program's cache lives.
class ContentImageStore
{
public:
    virtual ~ContentImageStore();

    // The installed store, or the empty default.
    static ContentImageStore* Instance();
    // Installs `store` (not owned; it must stay until it is replaced); null puts the empty
    // default back.
    static void SetInstance(ContentImageStore* store);

    // A new image with that key, owned by the caller, or null.
    virtual std::unique_ptr<Content> Find(quint32 key);
    // Keeps a copy of `content` under its key; false when it could not.
    virtual bool Store(Content& content);
    // Runs `then` once Find can answer without a long read: at once when it can; else later,
    // on the store's thread, after the store has read what it needs on a thread of its own
    // (the window goes on meanwhile). Not run when `context` is gone by then. Default: at
    // once.
    virtual void WhenReady(QObject* context, std::function<void()> then);
};
