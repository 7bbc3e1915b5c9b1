/*
 * Draws the Mosavra creator's canvas and turns mouse input on it into signals and host calls. Each
 * paint stacks a black frame, the media image, an optional grid, the media rectangle's outline and
 * then the current template's fixtures, asking the host for the media rectangle, display options,
 * sample pixmaps and masks. A left press emits onFixtureSelected and then reads current_: with a
 * fixture current, moves report a fixture drag in canvas units; without one, a press on a media
 * handle starts a media drag that the widget applies itself through the host. Apart from Renumber,
 * the widget never changes fixtures; it only reports what the mouse did.
 */
#include "mosavra/MosavraWidget.h"

#include "link/ui/NumberDialog.h"

#include <QApplication>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>

#include <cmath>

using MosavraTypes::Fixture;
using namespace CanvasGeometry;

namespace {

// Each fixture is drawn as concentric rings: 4 for the kCindral family, 6 for the other.
int RingCount(MosavraTypes::FixtureFamily family)
{
    return family == MosavraTypes::kCindral ? 4 : 6;
}

} // namespace

MosavraWidget::MosavraWidget(MosavraCanvasHost* host, QWidget* parent) : QWidget(parent), host_(host)
{
    // Without mouse tracking, moves with no button held would not arrive, and the hover cursor
    // could not follow the media handles.
    setMouseTracking(true);
    setObjectName(QStringLiteral("mosavraCanvas"));
    setFixedSize(kCanvasSide, kCanvasSide);
}

MosavraWidget::~MosavraWidget()
{
    // An override cursor is application-wide, so one set here is popped here rather than left
    // behind once the canvas is gone.
    ClearHoverCursor();
}

// A null image puts the canvas back to a square of kCanvasSide; any other image sets the canvas to
// the given size. When the size already matches, the image is stored and nothing else is done:
// only a resize calls updateGeometry, and neither branch schedules a repaint.
void MosavraWidget::SetImage(const QImage& image, int width, int height, int frameIndex)
{
    frameIndex_ = frameIndex;
    image_ = image;
    if (image.isNull()) {
        setFixedSize(kCanvasSide, kCanvasSide);
    } else if (size() != QSize(width, height)) {
        setFixedSize(width, height);
    } else {
        return;
    }
    updateGeometry();
}

// The fixture's pixel rectangle around its centre, scaled from canvas units by the widget's
// current size, so it follows any resize made by SetImage.
EdgeRect MosavraWidget::FixtureRect(const Fixture& fixture) const
{
    return ScaleRectAboutCentre(fixture.pos, fixture.scale, width(), height());
}

// The first fixture in template order whose rectangle holds the point, among only those whose
// selected flag matches; null without a template.
Fixture* MosavraWidget::FixtureAt(double x, double y, bool selected) const
{
    if (!template_)
        return nullptr;
    for (const auto& fixture : template_->fixtures) {
        if (fixture->selected == selected && FixtureRect(*fixture).Contains(QPointF(x, y)))
            return fixture.get();
    }
    return nullptr;
}

// Selected fixtures are tried first, so a press on fixtures that overlap lands on the selected
// one.
Fixture* MosavraWidget::FixtureUnder(QPointF p) const
{
    Fixture* f = FixtureAt(p.x(), p.y(), true);
    return f ? f : FixtureAt(p.x(), p.y(), false);
}

MediaHandle MosavraWidget::MediaHandleAt(QPointF p) const
{
    return CanvasGeometry::MediaHandleAt(ToPixels(host_->MediaRect(), size()), p);
}

void MosavraWidget::MoveMediaRect(QPointF p, MediaHandle handle)
{
    // The result carries both the new rectangle, snapped to snapDivisions, and a press point that
    // is kept for the next move, so each move continues from what the last one left.
    const MediaDrag moved = CanvasGeometry::MoveMediaRect({host_->MediaRect(), mediaPress_}, p, handle, size(),
                                                          host_->CanvasOptions().snapDivisions);
    host_->SetMediaRect(moved.rect);
    mediaPress_ = moved.press;
    repaint();
}

void MosavraWidget::ClearHoverCursor()
{
    // Qt stacks override cursors, so this flag keeps each setOverrideCursor paired with exactly
    // one restoreOverrideCursor.
    if (!hoverCursorSet_)
        return;
    hoverCursorSet_ = false;
    QApplication::restoreOverrideCursor();
}

void MosavraWidget::UpdateHoverCursor(QPointF p)
{
    // A handle cursor is shown only with a template, with the media shown, and with no fixture
    // under the pointer; in every other case the arrow is used and any override is dropped.
    const Qt::CursorShape shape =
        template_ && host_->CanvasOptions().showMediaChecked && !FixtureUnder(p) ? HandleCursor(MediaHandleAt(p))
                                                                                 : Qt::ArrowCursor;
    if (shape == Qt::ArrowCursor) {
        ClearHoverCursor();
    } else if (hoverCursorSet_) {
        // Replaces the top of the cursor stack instead of pushing a second entry.
        QApplication::changeOverrideCursor(shape);
    } else {
        hoverCursorSet_ = true;
        QApplication::setOverrideCursor(shape);
    }
}

void MosavraWidget::mousePressEvent(QMouseEvent* event)
{
    const QPointF p = event->position();
    if (template_ && event->button() == Qt::LeftButton) {
        // Reset on each press so that the first real move of this press emits onFixtureDragBegin
        // exactly once.
        dragBegun_ = false;
        Fixture* f = FixtureUnder(p);
        lastMouse_ = p;
        // Emitted even when f is null, so a press on empty canvas also reaches the selection
        // logic.
        emit onFixtureSelected(f, event->buttons(), event->modifiers());
        // current_ is read after the emit, so whatever the selection left current decides between
        // a fixture drag and a media drag.
        if (!current_) {
            const MediaHandle handle = MediaHandleAt(p);
            if (handle != kOutside) {
                mediaDrag_ = true;
                mediaHandle_ = handle;
                mediaPress_ = p;
                // The rectangle at press is compared at release to tell a drag from a click.
                mediaRectAtPress_ = host_->MediaRect();
            }
        }
    } else if (template_ && !template_->locked && event->button() == Qt::RightButton) {
        if (Fixture* f = FixtureUnder(p))
            ShowFixtureMenu(f, event->globalPosition().toPoint());
    }
    QWidget::mousePressEvent(event);
}

void MosavraWidget::ShowFixtureMenu(Fixture* f, QPoint globalPos)
{
    QMenu menu(this);
    QAction* remove = menu.addAction(tr("Delete"));
    // Renumbering applies to the fixture under the pointer, but is offered only while it
    // cannot be mistaken for an action on a group.
    QAction* renumber = host_->SelectedFixtureCount() == 1 ? menu.addAction(tr("Renumber")) : nullptr;
    QAction* chosen = menu.exec(globalPos);
    if (!chosen)
        return;
    if (chosen == remove) {
        emit onFixtureDeleted(f);
    } else if (chosen == renumber) {
        Renumber(f);
    }
}

void MosavraWidget::Renumber(Fixture* f)
{
    // The dialog's range is 1 .. 512, passed as maximum first and minimum second.
    NumberDialog dialog(f->num, tr("Mosavra Address:"), this, MosavraTypes::Template::kMaxFixtureNumber,
                        MosavraTypes::Template::kMinFixtureNumber);
    // The dialog's event loop may have taken the fixture away.
    if (dialog.exec() != QDialog::Accepted || !template_ || !template_->Holds(f))
        return;
    const int number = dialog.GetNumber();
    // The export names each image after its fixture's number: two fixtures of one number
    // would leave one image.
    if (template_->NumberTakenByOther(f, number)) {
        QMessageBox::warning(this, tr("Renumber"),
                             tr("Another fixture of this template already has the Mosavra address %1.").arg(number),
                             QMessageBox::Ok);
        return;
    }
    // The number is written only after the duplicate check, so a refused number leaves the fixture
    // untouched.
    f->num = number;
    emit onFixtureRenumbered(f);
}

void MosavraWidget::mouseMoveEvent(QMouseEvent* event)
{
    const QPointF p = event->position();
    if (event->buttons() & Qt::LeftButton) {
        if (mediaDrag_) {
            MoveMediaRect(p, mediaHandle_);
        } else if (template_ && !template_->locked && !(event->modifiers() & Qt::ControlModifier) && current_ &&
                   p != lastMouse_) {
            if (!dragBegun_) {
                dragBegun_ = true;
                emit onFixtureDragBegin(current_);
            }
            const double w = width(), h = height();
            // Sends the pointer in canvas units and the step since the last event. For example, on
            // a 500 px canvas a move from x 100 to x 110 gives x 0.22 and dx 0.02.
            emit onFixtureDrag(current_, p.x() / w, p.y() / h, (p.x() - lastMouse_.x()) / w,
                               (p.y() - lastMouse_.y()) / h);
            lastMouse_ = p;
        }
    } else {
        // With no left button held, a move only updates the hover cursor.
        UpdateHoverCursor(p);
    }
    QWidget::mouseMoveEvent(event);
}

void MosavraWidget::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        // Taken before the reset so onFixtureReleased can tell a drag from a click.
        const bool moved = dragBegun_;
        if (dragBegun_) {
            dragBegun_ = false;
            emit onFixtureDragEnd(current_);
        }
        if (current_)
            emit onFixtureReleased(current_, moved, event->buttons(), event->modifiers());
        if (mediaDrag_) {
            mediaDrag_ = false;
            // A click that moved nothing changes nothing: no resampling, no save.
            if (host_->MediaRect() != mediaRectAtPress_)
                host_->MediaDragEnded(mediaHandle_);
        }
    }
    QWidget::mouseReleaseEvent(event);
}

void MosavraWidget::leaveEvent(QEvent* event)
{
    ClearHoverCursor();
    QWidget::leaveEvent(event);
}

void MosavraWidget::PaintGrid(QPainter& painter, int divisions) const
{
    const int w = width(), h = height();
    QPen dashed(Qt::gray, 0, Qt::DashLine);
    for (const QPen& pen : {QPen(Qt::black), dashed}) {
        painter.setPen(pen);
        // Lines fall at i·w/divisions while they stay below w; for w 500 and 4 divisions, at x
        // 125, 250 and 375. The outer loop draws the same lines twice, solid black and then gray
        // dashes, so the grid shows on both light and dark media.
        for (int i = 1; int(double(i) * w / divisions) < w; ++i) {
            const int x = int(double(i) * w / divisions);
            painter.drawLine(x, 1, x, h - 1);
        }
        for (int i = 1; int(double(i) * h / divisions) < h; ++i) {
            const int y = int(double(i) * h / divisions);
            painter.drawLine(1, y, w - 1, y);
        }
    }
}

void MosavraWidget::PaintFixture(QPainter& painter, Fixture& fixture, const MosavraCanvasHost::Options& options)
{
    const EdgeRect r = FixtureRect(fixture);
    const double w = r.Width(), h = r.Height();
    const QPointF centre((r.left + r.right) / 2.0, (r.top + r.bottom) / 2.0);
    // Selected fixtures use red and dark green, others black and white. Each ring is drawn in both
    // pens, one pixel apart, so it stays visible over any media.
    const QPen penA(fixture.selected ? Qt::red : Qt::black);
    const QPen penB(fixture.selected ? Qt::darkGreen : Qt::white);
    const int rings = RingCount(fixture.type);
    for (int k = rings; k >= 1; --k) {
        // Ring k has radii k/rings of the half size; a 60 px wide Brevant fixture gets radii 30,
        // 25, 20, 15, 10 and 5.
        const double rx = k * w / (2 * rings), ry = k * h / (2 * rings);
        painter.setPen(penA);
        painter.drawEllipse(centre, rx, ry);
        painter.setPen(penB);
        painter.drawEllipse(centre, rx + 1, ry + 1);
    }
    painter.setPen(penB);
    painter.drawLine(centre - QPointF(0, 2), centre + QPointF(0, 2));
    painter.drawLine(centre - QPointF(2, 0), centre + QPointF(2, 0));

    // Samples and masks are drawn only while there is an image to have been sampled.
    if (!image_.isNull() && options.showSamples) {
        if (const QPixmap* samples = host_->FixtureSamples(fixture))
            painter.drawPixmap(r.left, r.top, *samples);
    }
    if (!image_.isNull() && options.showMask) {
        // Centred on the fixture's centre, whatever the mask's size.
        if (const QPixmap* mask = host_->FixtureMask(fixture); mask && !mask->isNull())
            painter.drawPixmap(QPointF(centre.x() - mask->width() / 2.0, centre.y() - mask->height() / 2.0), *mask);
    }
    if (options.showNumbers) {
        const QString text = QString::number(fixture.num);
        const QSize textSize = painter.fontMetrics().size(Qt::TextSingleLine, text);
        // A round badge, its side the larger text dimension plus 4, centred 2 px up and left of
        // the fixture's top-left corner.
        const int side = std::max(textSize.width(), textSize.height()) + 4;
        const QRect badge(r.left - side / 2 - 2, r.top - side / 2 - 2, side, side);
        painter.setPen(Qt::black);
        painter.setBrush(Qt::black);
        painter.drawEllipse(badge);
        painter.setPen(Qt::white);
        painter.drawText(badge.translated(1, 0), Qt::AlignCenter, text);
        painter.setBrush(Qt::NoBrush);
    }
}

void MosavraWidget::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const MosavraCanvasHost::Options options = host_->CanvasOptions();
    painter.setPen(Qt::black);
    painter.setBrush(Qt::black);
    painter.drawRect(0, 0, width() - 1, height() - 1);
    painter.setBrush(Qt::NoBrush);

    // The image is drawn while the Show Media box is checked, or whenever that box is disabled.
    if (!image_.isNull() && (options.showMediaChecked || !options.showMediaEnabled))
        painter.drawImage(ToPixels(host_->MediaPosition(), size()), image_);
    if (options.showGrid)
        PaintGrid(painter, options.gridDivisions);
    // The outline is drawn in cyan under green dashes, so that it reads on any background.
    if (template_ && (image_.isNull() || options.showMediaChecked)) {
        const QRect media = ToPixels(host_->MediaRect(), size());
        // One pixel is taken off so the right and bottom edges fall inside the media rectangle.
        const QRect outline(media.x(), media.y(), media.width() - 1, media.height() - 1);
        painter.setPen(QPen(Qt::cyan));
        painter.drawRect(outline);
        painter.setPen(QPen(Qt::green, 0, Qt::DashLine));
        painter.drawRect(outline);
    }
    if (!template_)
        return;
    // Unselected fixtures are painted first, so selected ones end up on top.
    for (bool selectedPass : {false, true}) {
        for (const auto& fixture : template_->fixtures) {
            if (fixture->selected == selectedPass)
                PaintFixture(painter, *fixture, options);
        }
    }
}
