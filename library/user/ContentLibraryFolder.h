#pragma once

#include "library/archive/ArchiveResult.h"
#include "library/common/LibraryItemList.h"
#include "library/user/ContentLibraryLocalFolder.h"

// A folder of a user library package: a directory holding one LED image file per item
// ("<name>.bvi" or "<name>.cdli") and a config.xml with the items' addresses.
//
// It answers read-only when its package's children are, and then refuses every change
// (the stock packages' folders); otherwise its change operations work on disk at once.
// Items handed to AddChild are written all or none, each replacing the items of its name.
class ContentLibraryFolder : public ContentLibraryLocalFolder, public LibraryKeys::Source
{
    Q_OBJECT
public:
    // Scans the directory `entry` (empty: `name`) of the parent's directory.
    ContentLibraryFolder(PolicyBase* policy, ContentFolder* parent, const QString& name,
                         const QString& entry = QString());
    ~ContentLibraryFolder() override;

    int ChildCount() const override;
    ContentBase* Child(int index) override;
    const ContentBase* Child(int index) const override;
    // Sorts the items by address.
    void Reload(bool deep) override;
    // The parent's IsChildrenReadOnly; children read-only when the folder is; the parent's
    // IsViewOnly.
    bool IsReadOnly() override;
    bool IsChildrenReadOnly() override;
    bool IsViewOnly() override;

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
    // The lines of config.xml of the files the folder could not list stay with them.
    QList<ContentBase*> ConfigTargets() override;
    void KeepEntries(const QList<LibraryConfig::Entry>& unmatched,
                     const std::function<bool(const ContentBase*)>& configured) override;
    QList<LibraryConfig::Entry> KeptEntries() const override;

    // A folder holds items only.
    bool CreateFolder(const QString& name, int address, int kind, IFeedback* feedback) override;
    bool AddChild(QList<ContentBase*> children, IFeedback* feedback) override;
    bool ModifyChild(ContentBase* child, const QString& name, int address, IFeedback* feedback) override;
    // Moves an item in from another library folder, file and all.
    bool MoveHere(ContentBase* child, IFeedback* feedback) override;
    bool RemoveChild(ContentBase* child, IFeedback* feedback) override;
    // Deletes every item (its package deletes the folder whole).
    ArchiveResult RemoveContents(TreeRemoval& removal);

    static constexpr LibraryConfig::Form kConfigForm = LibraryConfig::Form::Folder;
    virtual bool LoadConfig();
    virtual ArchiveResult SaveConfig();

    // Takes `item` out without deleting it or its file (MoveHere of the folder it goes to).
    bool TakeChild(ContentBase* item);
    // The file of `item` in the folder's directory; empty when it is not one of the items.
    QString FileOf(const ContentBase* item) const;
    QString SourceOf(const ContentBase* child) const override;
    // Takes a new name and address (its package has renamed the directory).
    ArchiveResult Change(const QString& name, int address, const QString& dirPath);

protected:
    // Lists the directory again (another program changed it).
    bool Relist(const ContentBase* keep = nullptr, const QString& arriving = QString()) override;
    // Reads config.xml again.
    void Reconfigure() override;

private:
    friend class LibraryItemList<ContentLibraryFolder>;
    void PrepareItem(Content*) {}
    // Refuses a change when the folder's items may not be changed.
    bool Refuses(IFeedback* feedback);

    LibraryItemList<ContentLibraryFolder> items_;
};
