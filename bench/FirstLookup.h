#pragma once

// The image cache's first lookup as the program makes it. A fixture folder that discovered
// images asks the cache to call it back once it is ready (ContentImageCache::WhenReady):
// the keys of the libraries' images are read on the cache's own thread, and the index by
// key is built on the asking thread — the window's — once the reading is done, after which
// every lookup answers at once. Timed from the call to the callback, while the asking
// thread runs its event loop, as the window's does, with the longest it stood still.

#include "bench/EventLoopGap.h"
#include "content/cache/ContentImageCache.h"

#include <QElapsedTimer>
#include <QEventLoop>

namespace bench {

struct FirstLookupFigures
{
    double seconds = 0;           // from the call to the callback
    double longestStandStill = 0; // seconds: the asking thread's event loop at its longest still
    long turns = 0;               // of the timer that measured it
};

// Call on the cache's thread, with a QCoreApplication.
inline FirstLookupFigures WaitForFirstLookup(ContentImageCache& cache)
{
    QEventLoop loop;
    bool ready = false;
    EventLoopGap window;
    QElapsedTimer wall;
    wall.start();
    window.Start();
    cache.WhenReady(&loop, [&] {
        ready = true;
        loop.quit();
    });
    if (!ready)
        loop.exec();
    FirstLookupFigures figures;
    figures.seconds = double(wall.nsecsElapsed()) / 1e9;
    window.Stop();
    figures.longestStandStill = window.LargestSeconds();
    figures.turns = window.Turns();
    return figures;
}

} // namespace bench
