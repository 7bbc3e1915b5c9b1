#pragma once

#include "content/operations/ContentOperation.h"

class Content;
class ContentFolder;

// The collage import: every collage of an opened collage archive (a
// MosavraContentLibraryPackageFile) that holds at least one item becomes a collage of one
// family's Mosavra package, with a name and address made to fit that package (a clash is
// made unique, an address outside its range takes its default). Every image arrives: a copy
// with the archive's key, or of the other family converted to the package's as any copy
// between families is. Its Mosavra number is the one config.xml gives it or, where it gives
// none, the number that ends its file's name ("Stage_7.bvi"): the numbers are the fixtures'
// Mosavra addresses, so none is made up. An image without one, or a second image for one
// number in a collage, stops the import before anything is made, with its name.
//
// The import is whole or not at all: a collage that cannot be made, or a cancel (heard
// between collages), ends it with 1 or 2 after the collages it made are taken back.
//
// The family classes say where the collages go: the packages of
// MosavraContentLibraryRoot::Instance(), which must exist before the run. Made on the GUI
// thread with the opened archive as source, run once on the operation's worker thread;
// source and folder must outlive the run.
class MosavraContentImport : public ContentOperation
{
    Q_OBJECT
public:
    explicit MosavraContentImport(QObject* parent = nullptr);

    // The folder the import was started on (not read by the import); not owned.
    void SetFolder(ContentFolder* folder) { folder_ = folder; }
    ContentFolder* Folder() const { return folder_; }
    // The opened collage archive; not owned.
    void SetSource(ContentFolder* source) { source_ = source; }
    ContentFolder* Source() const { return source_; }

    // A source is set.
    bool IsValid() override;
    int Run(IFeedback* feedback) override;

    // Makes the collage `name` at `address` holding `images` in the family's package;
    // false when it cannot (the images then stay the caller's).
    virtual bool CreateCollage(const QString& name, int address, const QList<Content*>& images,
                               IFeedback* feedback) = 0;
    // The family's package of the Mosavra library.
    virtual ContentFolder* FamilyPackage() = 0;
    // A new image of the family, owned by the caller, for `image`: its clone, or its
    // conversion from the other family; null for anything else.
    virtual Content* FamilyCopy(const Content* image) = 0;

private:
    ContentFolder* folder_ = nullptr;
    ContentFolder* source_ = nullptr;
};

// Into the first family's package: "Importing BREVANT Collage".
class BrevantMosavraContentImport : public MosavraContentImport
{
    Q_OBJECT
public:
    using MosavraContentImport::MosavraContentImport;
    QString Title() override;
    bool CreateCollage(const QString& name, int address, const QList<Content*>& images, IFeedback* feedback) override;
    ContentFolder* FamilyPackage() override;
    Content* FamilyCopy(const Content* image) override;
};

// Into the second family's package: "Importing Cindral Collage".
class CindralMosavraContentImport : public MosavraContentImport
{
    Q_OBJECT
public:
    using MosavraContentImport::MosavraContentImport;
    QString Title() override;
    bool CreateCollage(const QString& name, int address, const QList<Content*>& images, IFeedback* feedback) override;
    ContentFolder* FamilyPackage() override;
    Content* FamilyCopy(const Content* image) override;
};
