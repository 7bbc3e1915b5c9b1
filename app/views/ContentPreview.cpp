/*
 * Presents the shown folder's children as graphic tiles in a QGraphicsScene and routes clicks,
 * drags, drops and context menus to them. items_ holds the tiles in row order, and each tile is
 * also added to scene_. InsertItems and RemoveItems keep the two in step and then call Layout,
 * which places tiles left to right and wraps to a new row before the viewport's width. The notice
 * text item sits above the tiles and pushes them down while shown. highlighted_ names the folder
 * tile marked as drop target and is reset whenever that tile is deleted. Folder content is loaded
 * from setFolder while visible, otherwise on the next showEvent.
 */
#include "app/views/ContentPreview.h"

#include "app/views/ContentCommands.h"
#include "content/ContentFolder.h"
#include "images/BrevantImage.h"
#include "images/CindralImage.h"
#include "images/ui/PreviewItem.h"
#include "library/common/LibraryNode.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDrag>
#include <QDragEnterEvent>
#include <QGraphicsTextItem>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QScrollBar>

#include <algorithm>

namespace {

// The tile for `content`, by its kind.
PreviewItem* NewTile(ContentBase* content)
{
    // Checks run from the specific kinds to the fallback, so any content that is none of the three
    // kinds still gets a tile, an UnknownItem.
    if (auto* brevant = qobject_cast<BrevantImage*>(content))
        return new BrevantImageItem(brevant);
    if (auto* cindral = qobject_cast<CindralImage*>(content))
        return new CindralImageItem(cindral);
    if (auto* folder = qobject_cast<ContentFolder*>(content))
        return new FolderItem(folder);
    return new UnknownItem(content);
}

} // namespace

ContentPreview::ContentPreview(QWidget* parent) : QGraphicsView(parent)
{
    // The view's area and its viewport coincide, so the item view around it can answer in
    // either's coordinates.
    setFrameShape(QFrame::NoFrame);
    // A press on empty space drags a rubber band that selects tiles; a left press on a tile that
    // then moves far enough starts a content drag instead (mouseMoveEvent).
    setDragMode(QGraphicsView::RubberBandDrag);
    setRenderHint(QPainter::Antialiasing);
    setScene(&scene_);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // The notice is made once and lives in the scene for the view's lifetime; it is not in items_,
    // so Clear and RemoveItems never delete it.
    notice_ = scene_.addText(QString());
    notice_->setDefaultTextColor(QColor(160, 40, 0));
    notice_->setPos(kSpacing, kSpacing);
    notice_->hide();
    // The scene's selection change is re-emitted as the view's own signal, which Clear's signal
    // blocker can silence.
    connect(&scene_, &QGraphicsScene::selectionChanged, this, &ContentPreview::selectionChanged);
    setAcceptDrops(true);
    // Cutting or pasting anywhere changes the clipboard, so the grey-outs are recomputed on each
    // change.
    connect(QApplication::clipboard(), &QClipboard::dataChanged, this, &ContentPreview::UpdateGreyouts);
}

ContentPreview::~ContentPreview()
{
    // Tiles are removed and deleted while scene_ still exists; setScene(nullptr) then detaches the
    // view before the member scene_ is destroyed.
    Clear();
    setScene(nullptr);
}

void ContentPreview::SetMode(int mode)
{
    mode_ = mode;
    // At most one of the two flags is true for any mode: 1 gives hover animation, 3 animates all,
    // any other value turns both off.
    for (PreviewItem* item : items_) {
        item->SetHoverAnimates(mode == kAnimateOnHover);
        item->SetAnimated(mode == kAnimateAll);
    }
}

void ContentPreview::InsertItems(int position, const QList<ContentBase*>& contents)
{
    // An out-of-range position is clamped so it never indexes past the vector. Example: with 4
    // tiles, position 9 becomes 4 and the new tiles go at the end.
    position = std::clamp(position, 0, ItemCount());
    for (ContentBase* content : contents) {
        PreviewItem* item = NewTile(content);
        // Activating a folder tile is passed on as navigateTo, so the surrounding view can switch
        // folders.
        if (auto* folderItem = qobject_cast<FolderItem*>(item))
            connect(folderItem, &FolderItem::activated, this, &ContentPreview::navigateTo);
        item->SetHoverAnimates(mode_ == kAnimateOnHover);
        item->SetAnimated(mode_ == kAnimateAll);
        // position++ keeps the contents in their given order: inserting [a, b] at 2 puts a at row
        // 2 and b at row 3.
        items_.insert(items_.begin() + position++, item);
        scene_.addItem(item);
    }
    // New tiles may show content already cut to the clipboard, so grey-outs are recomputed before
    // layout.
    UpdateGreyouts();
    Layout();
}

void ContentPreview::RemoveItems(int first, int last)
{
    // The span is clamped to existing tiles; an empty or fully out-of-range span returns without
    // change. Example: with 3 tiles, RemoveItems(1, 8) removes rows 1 and 2.
    first = std::max(first, 0);
    last = std::min(last, ItemCount() - 1);
    if (first > last)
        return;
    for (int i = first; i <= last; ++i) {
        PreviewItem* item = items_[std::size_t(i)];
        // The drop-target pointer is cleared before its tile is deleted, so Highlight and
        // dropEvent never use a dead tile.
        if (item == highlighted_)
            highlighted_ = nullptr;
        scene_.removeItem(item);
        delete item;
    }
    // The pointers are erased in one step after the loop, so the indexes read inside the loop stay
    // valid.
    items_.erase(items_.begin() + first, items_.begin() + last + 1);
    Layout();
}

void ContentPreview::Clear()
{
    // Clear does not call Layout, so the scene rect keeps its old size until the next Layout.
    const QSignalBlocker blocker(this);
    highlighted_ = nullptr;
    for (PreviewItem* item : items_) {
        scene_.removeItem(item);
        delete item;
    }
    items_.clear();
}

PreviewItem* ContentPreview::Item(int row) const
{
    return row >= 0 && row < ItemCount() ? items_[std::size_t(row)] : nullptr;
}

int ContentPreview::RowOf(const PreviewItem* item) const
{
    // A linear search over the tiles; a null or foreign item gives -1.
    const auto it = std::find(items_.begin(), items_.end(), item);
    return it == items_.end() ? -1 : int(it - items_.begin());
}

int ContentPreview::RowAt(const QPoint& point) const
{
    return RowOf(TileAt(point));
}

PreviewItem* ContentPreview::TileAt(const QPoint& point) const
{
    // itemAt returns the topmost item under the point, which may be a child of a tile;
    // topLevelItem climbs to the tile itself.
    QGraphicsItem* item = itemAt(point);
    if (!item)
        return nullptr;
    auto* tile = dynamic_cast<PreviewItem*>(item->topLevelItem());
    // Top-level items that are not tiles, such as the notice, fail the cast or the row check and
    // count as no tile.
    return RowOf(tile) >= 0 ? tile : nullptr;
}

QList<ContentBase*> ContentPreview::SelectedContent() const
{
    QList<ContentBase*> contents;
    // Selected items that are not tiles, or tiles with no content, are skipped.
    for (QGraphicsItem* item : scene_.selectedItems()) {
        auto* tile = dynamic_cast<PreviewItem*>(item);
        if (tile && tile->GetContent())
            contents.append(tile->GetContent());
    }
    return contents;
}

QPoint ContentPreview::SelectionCentre() const
{
    const QList<QGraphicsItem*> selected = scene_.selectedItems();
    if (selected.isEmpty())
        return rect().center();
    // The rectangle around the selected tiles' centres, in view coordinates; its centre is
    // returned. Example: centres (10,10) and (110,50) give the rectangle (10,10)-(110,50) and the
    // centre (60,30).
    QRect around;
    for (QGraphicsItem* item : selected) {
        const QPoint centre = mapFromScene(item->sceneBoundingRect().center());
        around = around.isNull() ? QRect(centre, centre) : around.united(QRect(centre, centre));
    }
    return around.center();
}

void ContentPreview::setFolder(ContentFolder* folder)
{
    // Setting the same folder again neither reloads it nor changes the notice.
    if (folder_ == folder)
        return;
    folder_ = folder;
    // A hidden view leaves loading to showEvent; clearing the notice meanwhile keeps the previous
    // folder's problems off the new folder.
    if (isVisible())
        LoadFolder();
    else
        SetNotice({});
}

void ContentPreview::LoadFolder()
{
    if (!folder_) {
        SetNotice({});
        return;
    }
    // LoadContent runs on every LoadFolder, which happens on each show as well as on a folder
    // change while visible.
    QStringList problems = folder_->LoadContent();
    // What the folder found unreadable before (an export, a copy) it no longer shows either.
    const QString earlier = LibraryNode::ReadProblemOf(folder_);
    // The earlier problem goes first, and only when the fresh load did not report the same text,
    // so it is not listed twice.
    if (!earlier.isEmpty() && !problems.contains(earlier))
        problems.prepend(earlier);
    SetNotice(problems);
}

void ContentPreview::SetNotice(const QStringList& problems)
{
    if (problems.isEmpty()) {
        notice_->hide();
        notice_->setPlainText(QString());
    } else {
        // The problem count is passed to tr as the plural number, so a translation can choose
        // singular or plural wording.
        notice_->setPlainText(tr("Not shown, as it could not be read:", nullptr, int(problems.size())) + QLatin1Char('\n') +
                              problems.join(QLatin1Char('\n')));
        notice_->show();
    }
    // Showing or hiding the notice moves where the first row of tiles starts, so the layout is
    // redone.
    Layout();
}

QString ContentPreview::Notice() const
{
    return notice_->toPlainText();
}

void ContentPreview::UpdateGreyouts()
{
    // CutContent reads what the clipboard's current data holds as cut; tiles with null content are
    // never greyed.
    const QList<ContentBase*> cut = ContentCommands::CutContent(QApplication::clipboard()->mimeData());
    for (PreviewItem* item : items_)
        item->SetGreyedOut(item->GetContent() && cut.contains(item->GetContent()));
}

void ContentPreview::Layout()
{
    // The visible area's width in scene units, used as the wrap limit.
    const int width = mapToScene(viewport()->rect()).boundingRect().toAlignedRect().width();
    int x = kSpacing;
    int y = kSpacing;
    int rowHeight = 0;
    int maxX = 0;
    if (notice_->isVisible()) {
        // The notice wraps at the view's width less both margins, but never narrower than 200, so
        // on a very narrow view it overflows rather than collapsing.
        notice_->setTextWidth(std::max(width - 2 * kSpacing, 200));
        y += int(notice_->boundingRect().height()) + kSpacing;
        maxX = int(notice_->boundingRect().width()) + kSpacing;
    }
    bool first = true;
    for (PreviewItem* item : items_) {
        // A tile's size includes any child items reaching beyond its own rect, so neighbours never
        // overlap them.
        const QRectF bounds = item->childrenBoundingRect().united(item->rect());
        const int w = int(bounds.width());
        const int h = int(bounds.height());
        // The first tile of a row stays there even when it is wider than the view.
        if (!first && width < x + w + kSpacing) {
            x = kSpacing;
            y += rowHeight + kSpacing;
            rowHeight = 0;
        }
        first = false;
        item->setPos(x, y);
        x += w + kSpacing;
        maxX = std::max(maxX, x);
        rowHeight = std::max(rowHeight, h);
    }
    // The scene rect ends one spacing past the rightmost tile and below the last row, so scroll
    // bars appear only when the tiles exceed the view.
    scene_.setSceneRect(0, 0, maxX, y + rowHeight + kSpacing);
}

void ContentPreview::showEvent(QShowEvent* event)
{
    QGraphicsView::showEvent(event);
    // Every show reloads, so content that changed while hidden is read again.
    LoadFolder();
}

void ContentPreview::resizeEvent(QResizeEvent* event)
{
    QGraphicsView::resizeEvent(event);
    // Wrapping depends on the viewport's width, so each resize lays the tiles out again.
    Layout();
}

void ContentPreview::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::RightButton)
        return; // the context menu selects what it is for
    // Only a left press on a tile arms a drag; a press on empty space leaves dragStart_ unset so
    // the base class can draw a rubber band.
    PreviewItem* tile = event->button() == Qt::LeftButton ? TileAt(event->position().toPoint()) : nullptr;
    if (tile)
        dragStart_ = event->position().toPoint();
    // The base class updates the selection first, so tilePressed is emitted after the pressed
    // tile's selection has changed.
    QGraphicsView::mousePressEvent(event);
    if (tile)
        emit tilePressed(RowOf(tile));
}

void ContentPreview::mouseReleaseEvent(QMouseEvent* event)
{
    // Releasing disarms the drag, so later moves without a press never start one.
    if (event->button() == Qt::LeftButton)
        dragStart_ = QPoint();
    QGraphicsView::mouseReleaseEvent(event);
}

void ContentPreview::mouseMoveEvent(QMouseEvent* event)
{
    // A null dragStart_ means no drag is armed; once armed, a drag starts when the cursor has
    // moved startDragDistance in Manhattan length.
    if ((event->buttons() & Qt::LeftButton) && !dragStart_.isNull()
        && (event->position().toPoint() - dragStart_).manhattanLength() >= QApplication::startDragDistance()) {
        // Disarmed before exec, so one press starts at most one drag.
        dragStart_ = QPoint();
        QMimeData* data = ContentCommands::ItemViewDragData(SelectedContent());
        // With no payload the move is swallowed and no drag starts.
        if (!data)
            return;
        auto* drag = new QDrag(this);
        drag->setMimeData(data);
        // The base class never sees this move, so no rubber band starts alongside the drag.
        drag->exec(Qt::CopyAction | Qt::MoveAction);
        return;
    }
    QGraphicsView::mouseMoveEvent(event);
}

void ContentPreview::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        // The tile may go while its dialog runs (a folder change rebuilds them all).
        if (QPointer<PreviewItem> tile = TileAt(event->position().toPoint()))
            tile->Activate(this);
    }
    QGraphicsView::mouseDoubleClickEvent(event);
}

void ContentPreview::dragEnterEvent(QDragEnterEvent* event)
{
    Qt::DropAction chosen = event->dropAction();
    // Entry is checked against the shown folder only; whether a sub-folder tile takes the drop is
    // decided in dragMoveEvent.
    if (!ContentCommands::AcceptsDrag(folder_, event->mimeData(), event->possibleActions(), &chosen)) {
        event->ignore();
        return;
    }
    event->setDropAction(chosen);
    event->accept();
    // Clears any highlight left over from an earlier drag.
    Highlight(nullptr);
}

void ContentPreview::dragMoveEvent(QDragMoveEvent* event)
{
    auto* folderTile = qobject_cast<FolderItem*>(TileAt(event->position().toPoint()));
    // A folder tile with a live folder under the cursor is the target; anywhere else falls back to
    // the shown folder, which is null once that folder has died, and then the move is refused.
    ContentFolder* target = folderTile && folderTile->Folder() ? folderTile->Folder() : folder_.data();
    Qt::DropAction chosen = Qt::IgnoreAction;
    if (target
        && ContentCommands::CanDrop(target, event->mimeData(), event->possibleActions(), event->proposedAction(),
                                    &chosen)) {
        event->setDropAction(chosen);
        event->accept();
        // A non-folder tile gives null here, so only folder tiles are ever marked.
        Highlight(folderTile);
    } else {
        event->ignore();
        Highlight(nullptr);
    }
}

void ContentPreview::dragLeaveEvent(QDragLeaveEvent* event)
{
    // The drag never reached the scene (its enter was answered here), so it leaves here too.
    Highlight(nullptr);
    event->accept();
}

void ContentPreview::dropEvent(QDropEvent* event)
{
    // The target comes from the tile marked by the last dragMoveEvent, not from the drop point.
    ContentFolder* target = highlighted_ && highlighted_->Folder() ? highlighted_->Folder() : folder_.data();
    Highlight(nullptr);
    // Ignored unless both the check and the drop succeed, so a failed drop reports no action to
    // the source.
    event->ignore();
    Qt::DropAction chosen = Qt::IgnoreAction;
    if (target
        && ContentCommands::CanDrop(target, event->mimeData(), event->possibleActions(), event->proposedAction(),
                                    &chosen)
        && ContentCommands::Drop(this, target, event->mimeData(), chosen)) {
        event->setDropAction(chosen);
        event->accept();
    }
}

void ContentPreview::Highlight(FolderItem* item)
{
    // Repeated calls with the same tile return at once, so each drag move does not re-mark it.
    if (highlighted_ == item)
        return;
    if (highlighted_)
        highlighted_->SetHighlighted(false);
    highlighted_ = item;
    if (highlighted_)
        highlighted_->SetHighlighted(true);
}

void ContentPreview::contextMenuEvent(QContextMenuEvent* event)
{
    QPoint position;
    if (event->reason() == QContextMenuEvent::Mouse) {
        PreviewItem* tile = TileAt(event->pos());
        // Right-clicking an unselected tile makes it the only selection; right-clicking a selected
        // tile keeps the whole selection.
        if (tile && !tile->isSelected()) {
            scene_.clearSelection();
            tile->setSelected(true);
        }
        position = event->pos();
    } else if (event->reason() == QContextMenuEvent::Keyboard) {
        const QRect area = rect();
        // A keyboard menu opens at the selection's centre, clamped into the view, so a selection
        // scrolled out of sight still gets an on-screen menu; other reasons leave the position at
        // (0,0).
        const QPoint centre = SelectionCentre();
        position = QPoint(std::clamp(centre.x(), area.left(), area.right()),
                          std::clamp(centre.y(), area.top(), area.bottom()));
    }
    event->accept();
    DoContextMenu(position);
}

void ContentPreview::DoContextMenu(const QPoint& pos)
{
    QList<PreviewItem*> selected;
    for (QGraphicsItem* item : scene_.selectedItems())
        if (auto* tile = dynamic_cast<PreviewItem*>(item))
            selected.append(tile);
    // One selected tile gets its own menu; otherwise, including no selection, the folder's
    // selection menu is built when a folder is shown.
    if (selected.size() == 1) {
        selected.first()->ContextMenu(this, pos);
        return;
    }
    if (!folder_)
        return;
    QMenu menu(this);
    ContentCommands::AddSelectionEntries(&menu, folder_, SelectedContent());
    // The menu appears only if AddSelectionEntries added any entries.
    if (ContentCommands::HasEntries(menu))
        menu.exec(mapToGlobal(pos));
}
