// The creator's templates, fixtures and settings: what the template list, the canvas's
// fixture gestures and the Settings group change.
#include "mosavra/MosavraDialog.h"

#include "images/LEDImageImporter.h"
#include "link/ui/OverrideCursorHelper.h"
#include "mosavra/FixtureSampling.h"
#include "mosavra/MosavraTemplateListModel.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>

#include <algorithm>
#include <cmath>

using MosavraTypes::Fixture;
using MosavraTypes::Template;

namespace {

// A fixture whose size differs from the zoom's by this much or more takes the zoom's.
constexpr double kZoomTolerance = 1e-11;

// Zoom slider value 128 gives a fixture side of 0.5; 256 gives 1.0.
double ZoomSide(int zoom)
{
    return zoom / 256.0;
}

// A slider shows a template's value as near as its range allows (before media the Sample
// Size range is 10 only); the template takes the slider's value only once the user has
// moved it elsewhere, so a value the range cannot show yet is kept, not cut.
void TakeMovedValue(const QSlider* slider, int& kept)
{
    // Example: range 1 to 10, kept 40. The slider shows 10, which equals clamp(40), so 40 stays;
    // once the user moves the slider to 7, kept becomes 7.
    if (slider->value() != std::clamp(kept, slider->minimum(), slider->maximum()))
        kept = slider->value();
}

} // namespace

void MosavraDialog::addFixture()
{
    Template* t = currentTemplate_;
    if (!t)
        return;
    const int number = t->NextFixtureNumber();
    // NextFixtureNumber answers 0 only when every address in the range is taken.
    if (number == 0) {
        QMessageBox::warning(this, addFixtureButton_->text(),
                             tr("Every Mosavra address from %1 to %2 is in use in this template.")
                                 .arg(Template::kMinFixtureNumber)
                                 .arg(Template::kMaxFixtureNumber),
                             QMessageBox::Ok);
        return;
    }
    // The new fixture sits at the canvas centre (0.5, 0.5), as large as the zoom slider says, with
    // the template's fixture type.
    auto fixture = std::make_unique<Fixture>();
    const double side = ZoomSide(sampleZoomSlider_->value());
    fixture->pos = QPointF(0.5, 0.5);
    fixture->scale = QSizeF(side, side);
    fixture->num = number;
    fixture->type = t->fixtureType;
    // The pointer stays valid after the move, since the unique_ptr's object does not move.
    Fixture* added = fixture.get();
    t->fixtures.push_back(std::move(fixture));
    UpdateFixtureImage(*added);
    onFixtureAdded(added);
    // Passing no modifier makes the new fixture the only selected one and the current one.
    onFixtureSelected(added, Qt::LeftButton, Qt::NoModifier);
    emit repaintPreview();
    SaveTemplates();
}

void MosavraDialog::onFixtureAdded(Fixture*)
{
    onUpdateCreateButtonState();
}

// Both the fixtures' own selected flags and selection_ are cleared, which keeps the two in step.
void MosavraDialog::ClearSelection()
{
    for (Fixture* f : selection_)
        f->selected = false;
    selection_.clear();
}

void MosavraDialog::UpdateAddressLabel()
{
    if (selection_.empty())
        addressLabel_->setText(tr("Selected Mosavra Address: N/A"));
    else if (selection_.size() == 1)
        addressLabel_->setText(tr("Selected Mosavra Address: ") + QString::number(selection_.front()->num));
    else
        addressLabel_->setText(tr("Multiple Fixtures Selected"));
}

// Gives the canvas the dialog's current template and fixture; called after either changes.
void MosavraDialog::HandCanvasTemplate()
{
    canvas_->SetTemplate(currentTemplate_);
    canvas_->SetCurrentFixture(currentFixture_);
}

void MosavraDialog::onFixtureSelected(Fixture* f, Qt::MouseButtons, Qt::KeyboardModifiers modifiers)
{
    if (!currentTemplate_) {
        addressLabel_->setText(tr("Selected Mosavra Address: N/A"));
        return;
    }
    const bool ctrl = modifiers & Qt::ControlModifier;
    // An unselected fixture joins the selection with Ctrl held, or replaces the selection without
    // it, and becomes current.
    if (f && !f->selected) {
        if (!ctrl)
            ClearSelection();
        f->selected = true;
        selection_.push_back(f);
        currentFixture_ = f;
    } else if (f && ctrl) {
        f->selected = false;
        selection_.erase(std::remove(selection_.begin(), selection_.end(), f), selection_.end());
        currentFixture_ = nullptr;
    } else if (f) {
        // A press on a member of the selection keeps the group, so that it can be dragged.
        currentFixture_ = f;
    } else {
        // A press with no fixture (empty canvas) drops the whole selection.
        ClearSelection();
        currentFixture_ = nullptr;
    }
    UpdateAddressLabel();
    HandCanvasTemplate();
    emit repaintPreview();
}

void MosavraDialog::onFixtureReleased(Fixture* f, bool moved, Qt::MouseButtons, Qt::KeyboardModifiers modifiers)
{
    if (!currentTemplate_)
        return;
    // A plain click that did not drag narrows a group selection down to the clicked fixture; the
    // press kept the group in case it became a drag.
    if (f && !(modifiers & Qt::ControlModifier) && !moved) {
        ClearSelection();
        f->selected = true;
        selection_.push_back(f);
        UpdateAddressLabel();
    }
    // The canvas takes the released fixture as current, or none when it is null.
    canvas_->SetTemplate(currentTemplate_);
    canvas_->SetCurrentFixture(f);
    emit repaintPreview();
}

void MosavraDialog::onFixtureDeleted(Fixture*)
{
    if (!currentTemplate_)
        return;
    // The selection goes, whichever fixture the menu was opened on.
    for (Fixture* f : selection_)
        currentTemplate_->DeleteFixture(f);
    selection_.clear();
    currentFixture_ = nullptr;
    canvas_->SetCurrentFixture(nullptr);
    UpdateAddressLabel();
    onUpdateCreateButtonState();
    emit repaintPreview();
}

void MosavraDialog::onFixtureRenumbered(Fixture*)
{
    UpdateAddressLabel();
    emit repaintPreview();
}

void MosavraDialog::onFixtureNumberChanged(int index)
{
    if (!currentFixture_)
        return;
    // Combo rows count addresses from 1: index 0 sets num 1.
    currentFixture_->num = index + 1;
    emit repaintPreview();
}

void MosavraDialog::onFixtureDragBegin(Fixture*)
{
    // The next drag's first motion snaps the selection to the grid again.
    snapDragStarted_ = false;
    lastSnapped_ = QPointF();
}

void MosavraDialog::onFixtureDragEnd(Fixture*)
{
    // Fixture images are rebuilt once when the drag ends, not on each motion.
    RebuildSelectedFixtureImages();
    emit repaintPreview();
}

void MosavraDialog::onFixtureDrag(Fixture*, double mx, double my, double dx, double dy)
{
    if (selection_.empty())
        return;
    // Without snapping the selection simply follows the pointer's motion (dx, dy).
    QPointF step(dx, dy);
    if (snapToGridBox_->isChecked()) {
        const double w = canvas_->width(), h = canvas_->height();
        const int divisions = CanvasGeometry::GridDivisions(gridCombo_->currentIndex());
        const int gx = CanvasGeometry::GridStep(canvas_->width(), divisions);
        const int gy = CanvasGeometry::GridStep(canvas_->height(), divisions);
        const auto snapped = [&](double x, double y) {
            // Normalised positions become whole canvas pixels before snapping: x 0.26 on a
            // 400-pixel canvas gives floor(104.5) = 104.
            return QPointF(CanvasGeometry::Snap(std::floor(x * w + 0.5), gx),
                           CanvasGeometry::Snap(std::floor(y * h + 0.5), gy));
        };
        // Later motions move the selection by the distance between the pointer's snapped positions
        // now and at the last motion, turned back into canvas fractions; a motion that keeps the
        // same snapped position gives a null step.
        if (snapDragStarted_) {
            const QPointF pointer = snapped(mx, my);
            step = QPointF((pointer.x() - lastSnapped_.x()) / w, (pointer.y() - lastSnapped_.y()) / h);
            lastSnapped_ = pointer;
        } else if (dx != 0 || dy != 0) {
            // The first motion only puts the first selected fixture's centre on the grid.
            lastSnapped_ = snapped(mx, my);
            const Fixture* first = selection_.front();
            const QPointF gridPoint = snapped(first->pos.x(), first->pos.y());
            // The step brings the first selected fixture's position onto its snapped point; every
            // other selected fixture moves by the same step and keeps its offset from it.
            step = QPointF(gridPoint.x() / w - first->pos.x(), gridPoint.y() / h - first->pos.y());
            snapDragStarted_ = true;
        } else {
            // A motion of zero before snapping has started moves nothing.
            step = QPointF();
        }
    }
    // A null step neither moves nor saves anything.
    if (step.isNull())
        return;
    for (Fixture* f : selection_)
        f->pos += step;
    // Templates are saved on every motion that moves the selection.
    SaveTemplates();
    emit repaintPreview();
}

void MosavraDialog::onUpdateCreateButtonState()
{
    const Template* t = currentTemplate_;
    // Create needs a template that has fixtures, and a media preview with at least one frame.
    createButton_->setEnabled(t && !t->fixtures.empty() && media_.Preview().FrameCount() > 0);
    if (!t)
        createButton_->setText(tr("Create Mosavra..."));
    else if (t->fixtureType == MosavraTypes::kCindral)
        createButton_->setText(tr("Create Cindral Mosavra..."));
    else
        createButton_->setText(tr("Create BREVANT Mosavra..."));
}

void MosavraDialog::onUpdateDeleteTemplateButtonState()
{
    removeTemplateButton_->setEnabled(templateView_->selectionModel()->hasSelection());
}

void MosavraDialog::onUpdateAddFixtureButtonState()
{
    addFixtureButton_->setEnabled(currentTemplate_ != nullptr);
    addFixtureButton_->setText(currentTemplate_ && currentTemplate_->fixtureType == MosavraTypes::kCindral
                                   ? tr("Add Cindral")
                                   : tr("Add BREVANT"));
}

void MosavraDialog::onUpdateShowSamplesState()
{
    // Samples and mask can only be shown when there is both a template and media.
    const bool enabled = currentTemplate_ && HasMedia();
    showSamplesBox_->setEnabled(enabled);
    showMaskBox_->setEnabled(enabled);
}

void MosavraDialog::onUpdateShowNumbersState()
{
    showNumbersBox_->setEnabled(currentTemplate_ != nullptr);
}

void MosavraDialog::onUpdateShowMediaState()
{
    showMediaBox_->setEnabled(currentTemplate_ && HasMedia());
}

void MosavraDialog::onLoadTemplateList()
{
    // A reset of the model clears the view's selection without a selectionChanged.
    templateModel_->Refill();
    onUpdateDeleteTemplateButtonState();
}

void MosavraDialog::onCreateNewBrevantTemplate()
{
    CreateNewTemplate(MosavraTypes::kBrevant);
}

void MosavraDialog::onCreateNewCindralTemplate()
{
    CreateNewTemplate(MosavraTypes::kCindral);
}

void MosavraDialog::CreateNewTemplate(MosavraTypes::FixtureFamily family)
{
    auto created = std::make_unique<Template>();
    // The name is the first "New Template N" not yet in use.
    created->name = MosavraTypes::NewTemplateName(templates_);
    created->fixtureType = family;
    Template* t = created.get();
    templates_.push_back(std::move(created));
    // A copy is offered only when the current template has the same family; it takes the zoom, the
    // sample size and copies of the fixtures.
    if (currentTemplate_ && currentTemplate_->fixtureType == family &&
        QMessageBox::question(this, tr("Copy"),
                              tr("Do you want to copy the current template into the new one you are creating?"),
                              QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes) {
        t->zoom = currentTemplate_->zoom;
        t->sample = currentTemplate_->sample;
        t->CopyFixturesFrom(*currentTemplate_);
    }
    onLoadTemplateList();
    // Selects and makes current the last row, the place of the template just appended to
    // templates_.
    const QModelIndex last = templateModel_->index(templateModel_->rowCount() - 1);
    templateView_->selectionModel()->select(last, QItemSelectionModel::ClearAndSelect);
    templateView_->setCurrentIndex(last);
    SaveTemplates();
}

void MosavraDialog::onDeleteTemplate()
{
    if (currentTemplate_)
        DeleteTemplate(currentTemplate_);
}

void MosavraDialog::DeleteTemplate(Template* t)
{
    ClearSelection();
    currentFixture_ = nullptr;
    // The canvas lets go first: it must never paint or hit-test a destroyed template.
    currentTemplate_ = nullptr;
    HandCanvasTemplate();
    MosavraTypes::DeleteTemplate(templates_, t);
    onLoadTemplateList();
    SaveTemplates();
    // The refill clears the view's selection without a selectionChanged, so no onTemplateSelected
    // runs; ApplyTemplate(nullptr) brings the widgets to the no-template state itself.
    ApplyTemplate(nullptr);
}

void MosavraDialog::onTemplateSelectionChanged(const QItemSelection& selected, const QItemSelection&)
{
    const QModelIndexList indexes = selected.indexes();
    // An empty selection means no template.
    onTemplateSelected(indexes.isEmpty() ? nullptr : templateModel_->TemplateAt(indexes.first().row()));
}

void MosavraDialog::onTemplateSelected(Template* t)
{
    // Reselecting the current template does nothing, so its fixture selection survives.
    if (t == currentTemplate_)
        return;
    ApplyTemplate(t);
}

void MosavraDialog::ApplyTemplate(Template* t)
{
    currentTemplate_ = t;
    // No selection or current fixture outlives the template it belongs to.
    ClearSelection();
    currentFixture_ = nullptr;
    HandCanvasTemplate();
    UpdateAddressLabel();

    onUpdateShowSamplesState();
    onUpdateShowNumbersState();
    onUpdateShowMediaState();
    onUpdateAddFixtureButtonState();
    onUpdateDeleteTemplateButtonState();
    onUpdateCreateButtonState();

    sampleZoomSlider_->setEnabled(t != nullptr);
    lockBox_->setEnabled(t != nullptr);
    {
        // The blocker keeps the check change from emitting lockBox_'s signals while the box only
        // shows the new template's lock.
        const QSignalBlocker quiet(lockBox_);
        lockBox_->setChecked(t && t->locked);
    }
    if (t) {
        SetQuietly(sampleZoomSlider_, t->zoom);
        SetQuietly(sampleSizeSlider_, t->sample);
        familyLabel_->setText(t->fixtureType == MosavraTypes::kCindral ? tr("Cindral Mosavra")
                                                                       : tr("BREVANT Mosavra"));
        // With no template, mediaRect_ keeps what it held before.
        mediaRect_ = t->scale;
    } else {
        familyLabel_->clear();
    }
    mediaPosition_ = mediaRect_.topLeft();
    // The sliders now show the template's values, clamped to their ranges, so TakeMovedValue in
    // onSettingsChange leaves the template's zoom and sample as they are.
    onSettingsChange();
    ApplyZoom();
    RefreshFixtureImages();
    emit repaintPreview();
}

void MosavraDialog::templateContextMenuEvent(QContextMenuEvent* event)
{
    // The event's global position is mapped into the view's viewport to find the row under the
    // pointer; no menu opens away from a row.
    const QModelIndex index = templateView_->indexAt(templateView_->viewport()->mapFromGlobal(event->globalPos()));
    if (!index.isValid())
        return;
    QMenu menu(this);
    QAction* rename = menu.addAction(tr("Rename"));
    QAction* remove = menu.addAction(tr("Delete"));
    QAction* chosen = menu.exec(event->globalPos());
    if (chosen == rename) {
        templateView_->edit(index);
    } else if (chosen == remove) {
        if (Template* t = templateModel_->TemplateAt(index.row())) {
            templateView_->selectionModel()->select(index, QItemSelectionModel::ClearAndSelect);
            DeleteTemplate(t);
        }
    }
}

void MosavraDialog::onChangeTemplateLock()
{
    if (currentTemplate_)
        currentTemplate_->locked = lockBox_->isChecked();
}

FixtureSampling::Settings MosavraDialog::SamplingSettings() const
{
    FixtureSampling::Settings settings;
    settings.brightness = BrightnessFromSlider(brightnessSlider_->value());
    settings.contrast = ContrastFromSlider(contrastSlider_->value());
    settings.luminanceWeight = WeightFromSlider(luminanceWeightSlider_->value());
    if (luminanceGroup_->checkedId() == 1)
        settings.luminanceWeight = -settings.luminanceWeight;
    settings.distanceWeight = WeightFromSlider(distanceWeightSlider_->value());
    settings.luminanceCutoff = WeightFromSlider(luminanceCutoffSlider_->value());
    settings.cutoffGreater = cutoffModeGroup_->checkedId() == 1;
    // checkedId is -1 when no button is checked; that case maps to colour mode 0.
    settings.colourMode = std::max(0, colourModeGroup_->checkedId());
    settings.sampleSlider = sampleSizeSlider_->value();
    return settings;
}

void MosavraDialog::onSettingsChange()
{
    if (currentTemplate_) {
        // Sliders the user has moved write their values back into the template.
        TakeMovedValue(sampleZoomSlider_, currentTemplate_->zoom);
        TakeMovedValue(sampleSizeSlider_, currentTemplate_->sample);
    }
    if (HasMedia()) {
        // The helper lasts until the end of this branch, across the rebuilds and refreshes.
        const OverrideCursorHelper wait;
        // Each settings change that has media counts up settingsCounter_, which ApplyZoom uses to
        // stamp resized fixtures.
        ++settingsCounter_;
        RebuildMediaPreviews();
        ApplyZoom();
        RefreshFixtureImages();
        RefreshCanvas();
    } else {
        ApplyZoom();
        emit repaintPreview();
    }
}

void MosavraDialog::ApplyZoom()
{
    if (!currentTemplate_)
        return;
    // Slider value 64 gives a side of 0.25 for every fixture.
    const double side = ZoomSide(sampleZoomSlider_->value());
    for (const auto& f : currentTemplate_->fixtures) {
        // A fixture already at the zoom's side keeps its stamp; a resized one gets a stamp one
        // below settingsCounter_, so its stamp no longer matches the current count.
        if (std::abs(f->scale.width() - side) >= kZoomTolerance || std::abs(f->scale.height() - side) >= kZoomTolerance) {
            f->scale = QSizeF(side, side);
            f->stamp = settingsCounter_ - 1;
        }
    }
}

void MosavraDialog::onResetToDefaults()
{
    SetQuietly(contrastSlider_, 128);
    SetQuietly(brightnessSlider_, 128);
    SetQuietly(luminanceWeightSlider_, 0);
    SetQuietly(distanceWeightSlider_, 0);
    SetQuietly(luminanceCutoffSlider_, 0);
    // Checks the button with id 0 in each group: per SamplingSettings, cutoffGreater turns false,
    // the luminance weight keeps its sign and colour mode 0 is chosen.
    for (QButtonGroup* group : {cutoffModeGroup_, luminanceGroup_, colourModeGroup_})
        group->button(0)->setChecked(true);
    // One rebuild follows all the quiet changes, not one per slider.
    onSettingsChange();
}
