/*
 * Holds one image file's read state: its node, how far its key has been read, whether its frames
 * are held and from which file stamp, and the nodes it has replaced, each mutating step under
 * ContentMutex. TakeKey and DataRead move the key state, and DataRead registers the node's bytes
 * with LoadedFrames. DropData, Replace, Forget and TakeNode let go of frames before the node
 * changes. Replaced and forgotten nodes go into formers_, so StandsFor still matches them.
 */
#include "library/common/LibraryImageEntry.h"

#include "content/Content.h"
#include "content/ContentMutex.h"
#include "library/common/LoadedFrames.h"

#include <utility>

LibraryImageEntry::LibraryImageEntry(const QString& file, Content* node, bool keyUnread)
    : file_(file), node_(node), key_(keyUnread ? Key::Unread : Key::Read)
{
    // Only then is the node marked, so that an item just written keeps its own key.
    if (keyUnread)
        node_->MarkKeyUnread();
}

LibraryImageEntry::LibraryImageEntry(const QString& file, const QString& problem)
    : file_(file), key_(Key::Failed), problem_(problem)
{
}

LibraryImageEntry::~LibraryImageEntry()
{
    LoadedFrames::Instance().Forget(this);
}

bool LibraryImageEntry::StandsFor(const ContentBase* node) const
{
    return node && (node == node_ || formers_.contains(node));
}

bool LibraryImageEntry::KeyUnread() const
{
    // Unreadable still counts as unread, so the next ask reads the header again; with no node,
    // nothing is unread.
    return node_ && (key_ == Key::Unread || key_ == Key::Unreadable);
}

void LibraryImageEntry::TakeKey(std::optional<quint32> key, bool unreadable)
{
    ContentLocker lock(&ContentMutex);
    // A key already Read or Failed, for instance set by DataRead meanwhile, is not overwritten.
    if (!KeyUnread())
        return;
    if (key) {
        key_ = Key::Read;
        node_->SetKey(*key);
    } else if (unreadable) {
        key_ = Key::Unreadable;
    } else {
        key_ = Key::Failed;
        node_->KeepKey();
    }
}

bool LibraryImageEntry::HoldsCurrentData(const std::optional<FileLayer::FileStamp>& now) const
{
    ContentLocker lock(&ContentMutex);
    // Two unset stamps compare equal, so a package member's data stays current.
    return node_ && dataHeld_ && !node_->IsNotLoaded() && dataStamp_ == now;
}

void LibraryImageEntry::DataRead(const std::optional<FileLayer::FileStamp>& stamp)
{
    ContentLocker lock(&ContentMutex);
    // The frames came with the key of the same bytes.
    key_ = Key::Read;
    dataHeld_ = true;
    dataStamp_ = stamp;
    problem_.clear();
    // With no node, the loaded size counted is zero.
    LoadedFrames::Instance().Loaded(this, node_ ? node_->DataBytes() : 0);
}

void LibraryImageEntry::DataUsed()
{
    LoadedFrames::Instance().Used(this);
}

void LibraryImageEntry::DropData()
{
    ContentLocker lock(&ContentMutex);
    LoadedFrames::Instance().Forget(this);
    dataHeld_ = false;
    dataStamp_.reset();
    if (node_)
        node_->DropData();
}

Content* LibraryImageEntry::Replace(Content* node)
{
    ContentLocker lock(&ContentMutex);
    // The frames are dropped while the old node is still the entry's node, so its bytes leave
    // LoadedFrames' count.
    DropData();
    Content* old = node_;
    formers_.append(old);
    node_ = node;
    return old;
}

Content* LibraryImageEntry::Forget(const QString& problem, const LibraryConfig::Entry& line)
{
    ContentLocker lock(&ContentMutex);
    Content* node = TakeNode();
    if (node)
        formers_.append(node);
    key_ = Key::Failed;
    problem_ = problem;
    KeepLine(line);
    return node;
}

Content* LibraryImageEntry::TakeNode()
{
    ContentLocker lock(&ContentMutex);
    DropData();
    return std::exchange(node_, nullptr);
}

QList<Content*> LibraryImageEntry::TakeFormerNodes()
{
    return std::exchange(formers_, {});
}

void LibraryImageEntry::KeepLine(const LibraryConfig::Entry& line)
{
    keptLine_ = line;
    keptLine_->source = file_;
}
