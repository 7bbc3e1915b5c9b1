#pragma once

#include "content/ContentBase.h"
#include "library/archive/ArchiveResult.h"

// A leaf of a content tree: one still image or animation (the LED images derive from it).
//
// Every content carries a random 32-bit key, drawn from the system's cryptographic
// generator at construction. A copy carries the same key, so the key identifies one image
// across trees and on the fixtures; the image cache and the folder indexes use it.
//
// A content may exist before its data (a fixture folder lists it by name and address
// first; a library lists its images from their files' names): IsNotLoaded answers true
// until the data is there, and whoever needs the data asks the content's folder
// (ContentFolder::LoadChild, or ContentFolder::DataCopyOf for a copy of it read at once). A
// content listed before even its key is known (a library's image, whose key lies in its
// file) reads the key from its folder when first asked (MarkKeyUnread,
// ContentFolder::ReadChildKey); whoever wants many has the folder read them together first
// (ContentFolder::ReadChildKeys).
//
// Threads: as ContentBase; ContentChanged is emitted while ContentMutex is held.
class Content : public ContentBase
{
    Q_OBJECT
public:
    explicit Content(ContentFolder* parent = nullptr);

    // The parent's GetRoot; null without a parent.
    ContentFolder* GetRoot() const override;
    // The parent folder's GetTopFolder; null without a parent.
    ContentFolder* GetTopFolder() const override;
    QIcon Icon() override;

    // A new, independent copy with the same key, without parent, owned by the caller.
    virtual Content* Clone() = 0;
    // The key; a content marked by MarkKeyUnread asks its folder for it once, first
    // (ContentFolder::ReadChildKey: its own file alone, under ContentMutex).
    virtual quint32 Key() const;
    // Reads the content from a file; false (and the content unchanged) when it cannot.
    virtual bool Load(const QString& path) = 0;
    // Reads the data and the key from a file of this content's kind into a content listed
    // before its data, keeping its own name, address and Mosavra id; false, and the content
    // unchanged, when the file does not hold such a record. Default: false (a kind that
    // keeps no file).
    virtual bool LoadData(const QString& path);
    // Writes the content to a file; a failure (the file could not be written whole) says
    // why.
    virtual ArchiveResult Save(const QString& path) = 0;
    // Suffix of the content's file form, without the dot.
    virtual QString FileExtension() const = 0;
    // True while only the name and address are known, not the data.
    virtual bool IsNotLoaded() const;
    // Lets go of the data of a content whose data can be read again from where it lies (a
    // library's image, when the library keeps no more than its bound of frames): it is then
    // as listed before its data (IsNotLoaded), with its key, name, address and Mosavra id.
    // Clones keep what they share. No ContentChanged: what the content stands for is the
    // same. Default: nothing (a kind that keeps no data apart).
    virtual void DropData();
    // About how many bytes of memory the data takes (0 while none is held).
    virtual qint64 DataBytes() const;

    // Gives the content the key of the image it stands for: a copy, a record read back, or
    // an item a fixture listed by key before its data has arrived. Folder indexes keyed by
    // the old key are not told; set it before the content enters a folder.
    void SetKey(quint32 key);
    // The key is still to be read from where the content's data lies: Key() asks the parent
    // folder's ReadChildKeys until the folder gives a key (SetKey) or finds its file holds
    // none (KeepKey: the content keeps the key it has); while the system would not let the
    // file be read, the key stays unread and is asked again, never made up.
    void MarkKeyUnread();
    bool IsKeyUnread() const;
    // The stored key could not be read: the content keeps the key it has and asks no more.
    void KeepKey();

signals:
    // The content's data (frames, palette, settings) changed.
    void ContentChanged();

protected:
    // Draws a fresh key from the system's generator.
    void DrawNewKey();

private:
    mutable quint32 key_;
    mutable bool keyUnread_ = false;
};
