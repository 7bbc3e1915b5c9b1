#pragma once

#include "library/archive/ArchiveResult.h"
#include "library/common/LibraryItemList.h"
#include "library/mosavra/MosavraContentLibraryLocalFolder.h"

// A collage: the folder of one Mosavra creation, holding one LED image per fixture of the
// layout, each stamped with its fixture's Mosavra number. Every item has the collage's
// address and is named "<collage>_<number>"; the collage's config.xml lists each item's
// name, Mosavra number and address.
//
// Items enter only through AddChild and leave through RemoveChild; they are never renamed,
// readdressed or moved one by one: renaming or readdressing the collage does it for all of
// them (and rewrites the collage's file).
class MosavraContentLibraryFolder : public MosavraContentLibraryLocalFolder, public LibraryKeys::Source
{
    Q_OBJECT
public:
    // Scans the directory `entry` (empty: `name`) of the parent's directory (making it when
    // missing).
    MosavraContentLibraryFolder(PolicyBase* policy, ContentFolder* parent, const QString& name,
                                const QString& entry = QString());
    ~MosavraContentLibraryFolder() override;

    // The name of the item of Mosavra number `id` in the collage `collage`:
    // "<collage cut to 15 - digits>_<id>", at most 16 characters.
    static QString ItemName(const QString& collage, quint16 id);

    int ChildCount() const override;
    ContentBase* Child(int index) override;
    const ContentBase* Child(int index) const override;
    // Sorts the items by address.
    void Reload(bool deep) override;
    bool IsReadOnly() override;
    bool IsChildrenReadOnly() override;
    // The parent's IsViewOnly.
    bool IsViewOnly() override;

    // The ContentBase rule, then every item renamed after the new name (Change), in the
    // directory of the new name.
    bool SetName(const QString& name) override;
    // The ContentBase rule, then every item takes the address; the file is rewritten when an
    // item changed.
    bool SetAddress(int address) override;

    // An item's data is read from its file when first asked for: at once, on the caller's
    // thread.
    bool LoadChild(Content* child, IFeedback* feedback) override;
    bool LoadsChildrenAtOnce() const override;
    std::unique_ptr<Content> CopyChildData(Content* child, QString* problem, ContentLocker& held) override;
    void ReadChildKeys(const std::atomic<bool>* stop = nullptr) override;
    void ReadChildKey(Content* child) override;
    void GatherUnreadKeys(QList<LibraryKeys::Request>& requests) override;
    void TakeKeys(const QList<LibraryKeys::Request>& requests) override;
    // Reads the data of every item (a preview shows them all).
    QStringList LoadContent() override;
    // The lines of config.xml of the files the collage could not list stay with them.
    QList<ContentBase*> ConfigTargets() override;
    void KeepEntries(const QList<LibraryConfig::Entry>& unmatched,
                     const std::function<bool(const ContentBase*)>& configured) override;
    QList<LibraryConfig::Entry> KeptEntries() const override;

    bool CreateFolder(const QString& name, int address, int kind, IFeedback* feedback) override;
    // Each item takes the collage's address before its file is written.
    bool AddChild(QList<ContentBase*> children, IFeedback* feedback) override;
    bool ModifyChild(ContentBase* child, const QString& name, int address, IFeedback* feedback) override;
    bool MoveHere(ContentBase* child, IFeedback* feedback) override;
    bool RemoveChild(ContentBase* child, IFeedback* feedback) override;
    // Deletes every item (its package deletes the collage whole).
    ArchiveResult RemoveContents(TreeRemoval& removal);

    static constexpr LibraryConfig::Form kConfigForm = LibraryConfig::Form::Collage;
    virtual bool LoadConfig();
    virtual ArchiveResult SaveConfig();
    // The file of `item` in the collage's directory; empty when it is not one of the items.
    QString FileOf(const ContentBase* item) const;
    QString SourceOf(const ContentBase* child) const override;

    // Gives the collage a new name and address once its package has renamed the directory
    // to `dirPath`: every item is named after the new name and takes the address, its file
    // renamed, and the collage's file is rewritten. Whole or not at all: on a failure the
    // collage, its items and their files stay as they were.
    ArchiveResult Change(const QString& name, int address, const QString& dirPath);

protected:
    // Lists the directory again (another program changed it).
    bool Relist(const ContentBase* keep = nullptr, const QString& arriving = QString()) override;
    // Reads config.xml again.
    void Reconfigure() override;

private:
    friend class LibraryItemList<MosavraContentLibraryFolder>;
    void PrepareItem(Content* item);

    LibraryItemList<MosavraContentLibraryFolder> items_;
};

// A collage inside a collage archive being written: its items may be added by a copy.
class MosavraContentLibraryPackageFolder : public MosavraContentLibraryFolder
{
    Q_OBJECT
public:
    MosavraContentLibraryPackageFolder(PolicyBase* policy, ContentFolder* parent, const QString& name,
                                       const QString& entry = QString());

    bool IsChildrenReadOnly() override;
};
