#include "content/Content.h"

#include "content/ContentFolder.h"
#include "content/ContentMutex.h"
#include "platform/system/Random.h"

Content::Content(ContentFolder* parent) : ContentBase(parent), key_(GenerateRandom()) {}

ContentFolder* Content::GetRoot() const
{
    ContentLocker lock(&ContentMutex);
    ContentFolder* parent = GetParent();
    return parent ? parent->GetRoot() : nullptr;
}

ContentFolder* Content::GetTopFolder() const
{
    ContentLocker lock(&ContentMutex);
    ContentFolder* parent = GetParentFolder();
    return parent ? parent->GetTopFolder() : nullptr;
}

QIcon Content::Icon()
{
    QIcon icon;
    icon.addFile(QStringLiteral(":/Resources/content-16.png"));
    icon.addFile(QStringLiteral(":/Resources/content-unknown.png"));
    return icon;
}

quint32 Content::Key() const
{
    ContentLocker lock(&ContentMutex);
    if (keyUnread_) {
        // Only this one: the lock is held while the file is read. Whoever wants many keys
        // (an index, a clone) has their folder read them together first, without the lock.
        // A key the system would not let be read stays unread, to be asked again, rather
        // than one made up.
        if (ContentFolder* parent = GetParent())
            parent->ReadChildKey(const_cast<Content*>(this));
        else
            keyUnread_ = false;
    }
    return key_;
}

bool Content::LoadData(const QString&)
{
    return false;
}

bool Content::IsNotLoaded() const
{
    return false;
}

void Content::DropData() {}

qint64 Content::DataBytes() const
{
    return 0;
}

void Content::SetKey(quint32 key)
{
    ContentLocker lock(&ContentMutex);
    key_ = key;
    keyUnread_ = false;
}

void Content::MarkKeyUnread()
{
    ContentLocker lock(&ContentMutex);
    keyUnread_ = true;
}

void Content::KeepKey()
{
    ContentLocker lock(&ContentMutex);
    keyUnread_ = false;
}

bool Content::IsKeyUnread() const
{
    ContentLocker lock(&ContentMutex);
    return keyUnread_;
}

void Content::DrawNewKey()
{
    SetKey(GenerateRandom());
}
