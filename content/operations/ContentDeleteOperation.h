#pragma once

#include "content/operations/ContentOperation.h"

class StepWalk;

// Deletes a selection of contents and folders, each folder with everything below it: the
// contents and sub-folders of a folder go first, then the folder itself (asked even when
// some of its contents could not be deleted: its folder decides) — or, where the folder's
// parent deletes folders whole (ContentFolder::RemovesChildTrees, a library), the folder
// with everything below it in one step. An item that lies inside another selected folder
// goes with that folder and is not visited on its own. One progress unit per content and
// folder at any depth.
//
// A run that does not delete everything — cancelled, or an item that could not be deleted
// — ends with a line that says how much went and that the rest is kept (a warning; after a
// Cancel that deleted nothing, a plain line), unless the one item was a folder deleted whole,
// which says it itself. A Cancel heard as the last item went comes too late: the run
// succeeds.
class ContentDeleteOperation : public ContentItemsOperation
{
    Q_OBJECT
public:
    enum Flag {
        // The run ends at the first failed item.
        StopAtFirstFailure = 1,
    };

    // Items: what to delete; flags: a Flag mask; no target.
    explicit ContentDeleteOperation(QObject* parent = nullptr);

    // "Deleting %1": DescribeItems.
    QString Title() override;
    bool IsValid() override;
    int Run(IFeedback* feedback) override;

private:
    // The closing line of a run that kept something, planned before the run, while the
    // names are there to read.
    class KeptSummary
    {
    public:
        // `items`: the topmost items; `total`: their images and folders.
        KeptSummary(const QList<ContentBase*>& items, int total);
        // "[Cancelled: ]<deleted> of the <total> images[ and folders][ of <folder>| in
        // <folder>] were deleted; the rest is kept".
        void Report(IFeedback* feedback, int deleted, bool cancelled) const;

    private:
        int total_;
        QString what_;   // "images and folders", "images" or "image"
        QString where_;  // " of <folder>" for one folder, " in <folder>" for items of one folder
    };

    void DeleteTree(const QList<ContentBase*>& items, IFeedback* feedback, StepWalk& walk);

    int count_ = 0;    // images and folders visited
    int deleted_ = 0;  // of them, those that went
};

// Gives a selection new addresses inside their folders: autoset moves each item down to the
// lowest free address of its folder when one lies below it (and any item below the folder's
// minimum up to it), in selection order; reset takes every item's address away (0). One
// progress unit per item, also for an item left alone.
class ContentAddressOperation : public ContentItemsOperation
{
    Q_OBJECT
public:
    enum Mode {
        Autoset = 1,
        Reset = 2,
        // The run ends at the first failed item.
        StopAtFirstFailure = 4,
    };

    // Items: what to address; the mode (the flags) Autoset unless set; no target.
    explicit ContentAddressOperation(QObject* parent = nullptr);

    void SetMode(int mode) { SetFlags(mode); }
    int Mode() const { return Flags(); }

    // "Addressing %1": DescribeItems.
    QString Title() override;
    bool IsValid() override;
    int Run(IFeedback* feedback) override;
};
