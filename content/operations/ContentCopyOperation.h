#pragma once

#include "content/operations/ContentOperation.h"

#include <QSet>

class Content;

// Whether a copy of `items` into `target` can do anything: false when target's children are
// read-only; true for no items; otherwise true as soon as one item is acceptable: a folder
// that target accepts and that target does not lie in (a folder is never copied into itself
// or its own sub-tree), or a content that target accepts.
bool CanCopy(const QList<ContentBase*>& items, ContentFolder* target);
// Whether a move of `items` into `target` can do anything: false when target's children are
// read-only or there are no items; otherwise true as soon as one folder passes
// target->CanMoveFolderHere or one content target->CanMoveContentHere.
bool CanMove(const QList<ContentBase*>& items, ContentFolder* target);
// Where a copy of `item` goes in `destination`: the name `destination` can hold (said as a
// warning when it is not the item's), then name and address made to fit
// (FitNameAndAddress with `flags` and `reserved`), into `name` and `address`. False when
// the copy has no place there.
bool PlaceCopy(ContentFolder* destination, const ContentBase* item, int flags, const QSet<int>& reserved,
               IFeedback* feedback, QString& name, int& address);

// Copies contents and folders (with everything below them) into one folder of any tree:
// library to fixture, fixture to library, fixture to fixture, dropped files to either. Each
// content becomes what the target can hold (its policy's conversion, or a clone), gets a name
// and address that fit the target and is added through the target's AddChild; each folder is
// created in the target (of the kind the target makes for a folder like it) and filled by
// the same walk. What was copied before a failure stays copied; but a folder into which
// none of its contents arrived is taken back out of the target.
//
// A run the user cancelled ends with a line that says what the cancel left, for instance
// "Cancelled: 30 of 250 images of F01 were copied to User Content on BREVANT (Stage left);
// they stay there" — a warning when anything was copied or made, which keeps the
// operation dialog open on it.
//
// Progress: a content weighs 100 units, a folder 1.
class ContentCopyOperation : public ContentItemsOperation
{
    Q_OBJECT
public:
    enum Flag {
        // A name or address clash fails the item instead of being made unique.
        FailOnClash = 1,
        // Clashes are not looked for.
        IgnoreClash = 2,
        // The run ends at the first failed item.
        StopAtFirstFailure = 8,
    };

    // Items: what to copy; target: where to; flags: a Flag mask.
    explicit ContentCopyOperation(QObject* parent = nullptr);

    // "Copying %1 to %2": DescribeItems, target name.
    QString Title() override;
    // CanCopy(items, target).
    bool IsValid() override;
    int Run(IFeedback* feedback) override;

private:
    int CopyList(const QList<LiveNode<ContentBase>>& list, ContentFolder* destination, IFeedback* feedback);
    // `reserved`: the addresses the items after this one ask for (FitNameAndAddress).
    int CopyContent(const LiveNode<Content>& content, ContentFolder* destination, const QSet<int>& reserved,
                    IFeedback* feedback);
    int CopyFolder(const LiveNode<ContentFolder>& folder, ContentFolder* destination, const QSet<int>& reserved,
                   IFeedback* feedback);
    // An item was deleted before it was copied: says so; a failure.
    static int Removed(IFeedback* feedback, const ContentFolder* destination);

    // Writes what a cancel left: the contents copied of all, and the folders made.
    void ReportCancel(IFeedback* feedback, const QString& place) const;

    // What the run was given, counted as it began: the progress units, the images below
    // it, and the name of the one folder it copies (empty when it copies anything else).
    int total_ = 0;
    int images_ = 0;
    QString copiedFolderName_;
    // Progress units done so far in the run.
    int count_ = 0;
    // Contents copied and folders made so far in the run.
    int copied_ = 0;
    int foldersMade_ = 0;
};

// Moves contents and folders inside one tree into one folder through its MoveHere. One
// progress unit per item.
class ContentMoveOperation : public ContentItemsOperation
{
    Q_OBJECT
public:
    enum Flag {
        // The run ends at the first failed item.
        StopAtFirstFailure = 1,
    };

    // Items: what to move; target: where to; flags: a Flag mask.
    explicit ContentMoveOperation(QObject* parent = nullptr);

    // "Moving %1 to %2": DescribeItems, target name.
    QString Title() override;
    // CanMove(items, target).
    bool IsValid() override;
    int Run(IFeedback* feedback) override;
};
