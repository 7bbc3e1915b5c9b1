/*
 * Serves the process-wide image store through an atomic pointer, falling back to a function-local
 * default whose Find finds nothing, whose Store keeps nothing and whose WhenReady runs the
 * callback at once.
 */
#include "content/ContentImageStore.h"

#include "content/Content.h"

#include <atomic>

namespace {

ContentImageStore& EmptyStore()
{
    static ContentImageStore empty;
    return empty;
}

std::atomic<ContentImageStore*> installed{nullptr};

} // namespace

ContentImageStore::~ContentImageStore() = default;

ContentImageStore* ContentImageStore::Instance()
{
    ContentImageStore* store = installed.load();
    // Null, whether never installed or reset by SetInstance(nullptr), gives the empty default.
    return store ? store : &EmptyStore();
}

void ContentImageStore::SetInstance(ContentImageStore* store)
{
    installed.store(store);
}

std::unique_ptr<Content> ContentImageStore::Find(quint32)
{
    return nullptr;
}

bool ContentImageStore::Store(Content&)
{
    return false;
}

void ContentImageStore::WhenReady(QObject*, std::function<void()> then)
{
    then();
}
