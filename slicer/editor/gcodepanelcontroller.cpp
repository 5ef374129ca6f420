/*
 * Ties the panel's widgets to the shown program and hands the view its settings. The widgets hold
 * the state: a change in a slider or spin box is copied to its partner, and the getters read the
 * controls when the view draws. The spin box of each pair does the real work in its handler, while
 * the slider's handler only passes the value on to it. A new program needs initGCodePanel, and a
 * new build volume needs updateClipRanges, before the controls fit them.
 */
#include "slicer/editor/gcodepanelcontroller.h"

#include "slicer/editor/gcodepanel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCursor>
#include <QLabel>
#include <QSlider>
#include <QSpinBox>
#include <QTime>

#include <utility>

namespace {

// Range first, then the value, so that the value is never clamped to the old range.
template<class Control> void setRange(Control *c, const ControlRange &r)
{
    // A bound moved past the old value already changes the value and sends valueChanged, so the
    // handlers can run before setValue is reached.
    c->setMinimum(r.minimum);
    c->setMaximum(r.maximum);
    c->setValue(r.value);
}

// Whether a clip control pair is pointed at: pass 0 shown under the pointer (at pointer, global), pass 1 with
// the keyboard focus. The window system's under-mouse mark is not asked: a box whose popup closed over it
// keeps the mark after the pointer has gone. The focus stays on a box long after the user has turned to the
// view, so it marks only a plane that cuts.
bool clipControlValue(int pass, QComboBox *combo, QAbstractSlider *slider, bool clipping, const QPoint &pointer,
                      float &value)
{
    const auto pointed = [pass, &pointer](QWidget *w) {
        return pass == 0 ? w->isVisible() && w->rect().contains(w->mapFromGlobal(pointer)) : pass == 1 && w->hasFocus();
    };
    if (!pointed(combo) && !pointed(slider))
        return false;
    // Index 0 is the side that is off. Pass 0 has no such test, so pointing at a control previews
    // its plane even while clipping is off.
    if (pass == 1 && (!clipping || combo->currentIndex() <= 0))
        return false;
    value = float(slider->value());
    return true;
}

} // namespace

GCodePanelController::GCodePanelController(const GCodePanelWidgets &widgets, GCodeModel &model, ProgramStats &stats,
                                           std::function<WorkArea()> workArea, bool &lineCursor, Box3f &clipHoverBox)
    : ui(widgets), gcodeModel(model), stats(stats), workArea(std::move(workArea)), lineCursor(lineCursor),
      clipHoverBox(clipHoverBox)
{
    using Self = GCodePanelController;
    const auto spinChanged = QOverload<int>::of(&QSpinBox::valueChanged);
    connect(ui.seGCodeLayer, spinChanged, this, &Self::on_seGCodeLayer_valueChanged);
    connect(ui.slGCodeLayer, &QSlider::valueChanged, this, &Self::on_slGCodeLayer_valueChanged);
    connect(ui.slGCodeAdditionalLayers, &QSlider::valueChanged, this, &Self::on_slGCodeAdditionalLayers_valueChanged);
    connect(ui.seGCodeLine, spinChanged, this, &Self::on_seGCodeLine_valueChanged);
    connect(ui.slGCodeLine, &QSlider::valueChanged, this, &Self::on_slGCodeLine_valueChanged);
    connect(ui.cbGCodeColoring, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &Self::on_cbGCodeColoring_currentIndexChanged);
    // clicked comes from the user's action only; setChecked from code does not lead to
    // viewChanged.
    connect(ui.chShowTravel, &QCheckBox::clicked, this, &Self::on_chShowTravel_clicked);
    connect(ui.chShowLegend, &QCheckBox::clicked, this, &Self::on_chShowLegend_clicked);
    connect(ui.chClipping, &QCheckBox::clicked, this, &Self::on_chClipping_clicked);
}

void GCodePanelController::initGCodePanel()
{
    const ControlRange r = layerControlRange(gcodeModel.layerCount());
    ui.seGCodeLayer->setMinimum(r.minimum);
    ui.slGCodeLayer->setMinimum(r.minimum);
    ui.seGCodeLayer->setMaximum(r.maximum);
    ui.slGCodeLayer->setMaximum(r.maximum);
    // Both controls must have the new maximum by now. With the slider at 5 and still limited to
    // 10, a spin box set to 20 would send it 20, the slider would stop at 10, and its handler
    // would pull the spin box back to 10.
    ui.seGCodeLayer->setValue(r.value);
    ui.slGCodeLayer->setValue(r.value);
    ui.seGCodeLayer->setEnabled(r.enabled);
    ui.slGCodeLayer->setEnabled(r.enabled);
    updateGCodeStats();
    // Called even though the layer handler does it too: a new program with as many layers as the
    // old one may leave the layer value unchanged, and then no signal comes.
    updateGCodeLineRange();
}

void GCodePanelController::updateGCodeLineRange()
{
    const ControlRange r = lineControlRange(gcodeModel, ui.slGCodeLayer->value());
    setRange(ui.seGCodeLine, r);
    // Setting the slider second brings both to the same value. From 0..99, standing on 99, to
    // 100..250, the slider first jumps to 100 and takes the spin box with it, then both go to 250.
    setRange(ui.slGCodeLine, r);
    ui.seGCodeLine->setEnabled(r.enabled);
    ui.slGCodeLine->setEnabled(r.enabled);
}

void GCodePanelController::updateGCodeStats()
{
    const bool changed = stats.take(gcodeModel, QTime::currentTime());
    const QString text = stats.text(true, QString());
    if (ui.lGCodeStats->text() != text)
        ui.lGCodeStats->setText(text);
    if (changed)
        emit viewChanged();
}

void GCodePanelController::updateClipRanges()
{
    ControlRange r[3];
    clipRanges(workArea(), r);
    QSlider *sliders[3] = {ui.slClipX, ui.slClipY, ui.slClipZ};
    // A slider left outside the new range is moved to its edge: when the width shrinks from 300 to
    // 200, a value of 120 becomes 100.
    for (int i = 0; i < 3; ++i)
        sliders[i]->setRange(r[i].minimum, r[i].maximum);
}

bool GCodePanelController::updateClipHoverBox()
{
    QComboBox *combos[3] = {ui.cbClipSideX, ui.cbClipSideY, ui.cbClipSideZ};
    QSlider *sliders[3] = {ui.slClipX, ui.slClipY, ui.slClipZ};
    clipHoverAxis = -1;
    clipHoverBox = Box3f();
    float value = 0;
    const QPoint pointer = QCursor::pos();
    // The pointer is tried on all three pairs before the focus is, so pointing at Z wins over a
    // focus left on X.
    for (int pass = 0; pass < 2 && clipHoverAxis < 0; ++pass) {
        for (int i = 0; i < 3; ++i) {
            if (clipControlValue(pass, combos[i], sliders[i], ui.chClipping->isChecked(), pointer, value)) {
                clipHoverAxis = clipSceneAxis(i);
                clipHoverBox = clipHoverMarker(workArea(), clipHoverAxis, value);
                break;
            }
        }
    }
    // The empty box takes part in the comparison, so a marker that disappears counts as a change
    // as well.
    if (clipHoverBox == previousClipHoverBox)
        return false;
    previousClipHoverBox = clipHoverBox;
    return true;
}

void GCodePanelController::updateLineCursor()
{
    if (ui.seGCodeLine->value() != ui.seGCodeLine->maximum())
        lineCursor = true;
}

void GCodePanelController::showAllLayersBelow()
{
    ui.slGCodeAdditionalLayers->setValue(ui.slGCodeAdditionalLayers->maximum());
}

void GCodePanelController::goToLine(int line)
{
    // The layer goes first because its change resets the line range; a line set before it would be
    // clamped to the old layer's lines. A change of layer also clears the line cursor, which
    // updateLineCursor sets again unless line is the layer's last.
    ui.seGCodeLayer->setValue(gcodeModel.layerAtLine(line));
    ui.seGCodeLine->setValue(line);
}

void GCodePanelController::on_seGCodeLayer_valueChanged(int v)
{
    // The slider goes first because updateGCodeLineRange reads the layer from it. Its handler sets
    // this spin box to the value it already has, which sends no signal and ends the loop.
    ui.slGCodeLayer->setValue(v);
    lineCursor = false;
    updateGCodeLineRange();
    emit viewChanged();
}

void GCodePanelController::on_slGCodeLayer_valueChanged(int v)
{
    ui.seGCodeLayer->setValue(v);
}

void GCodePanelController::on_seGCodeLine_valueChanged(int v)
{
    ui.slGCodeLine->setValue(v);
    emit viewChanged();
}

void GCodePanelController::on_slGCodeLine_valueChanged(int v)
{
    ui.seGCodeLine->setValue(v);
}

void GCodePanelController::on_cbGCodeColoring_currentIndexChanged(int i)
{
    // The combo's items are the colour modes in their order.
    gcodeModel.setColorMode(ColorMode(i + 1));
    emit viewChanged();
}

void GCodePanelController::on_slGCodeAdditionalLayers_valueChanged(int)
{
    emit viewChanged();
}

void GCodePanelController::on_chShowTravel_clicked()
{
    emit viewChanged();
}

void GCodePanelController::on_chShowLegend_clicked()
{
    emit viewChanged();
}

void GCodePanelController::on_chClipping_clicked()
{
    emit viewChanged();
}

// ---- What the view reads

int GCodePanelController::firstVisibleGCodeLayer() const
{
    const QSlider *layer = ui.slGCodeLayer;
    return firstVisibleLayer(layer->value(), layer->maximum(), ui.slGCodeAdditionalLayers->value());
}

int GCodePanelController::currentGCodeLayer() const
{
    return ui.slGCodeLayer->value();
}

int GCodePanelController::currentGCodeLine() const
{
    return ui.seGCodeLine->isEnabled() ? ui.seGCodeLine->value() : -1;
}

bool GCodePanelController::gcodeLineRange(int &first, int &current) const
{
    const QSpinBox *line = ui.seGCodeLine;
    // Without a layer the range is 0 to -1, an empty span, so a caller that ignores the result
    // still finds no line in it.
    first = line->isEnabled() ? line->minimum() : 0;
    current = line->isEnabled() ? line->value() : -1;
    return line->isEnabled();
}

const SelectedSegment *GCodePanelController::gcodeHead()
{
    // Moves the model's own selection to the line box's record, so each call replaces what was
    // selected before.
    gcodeModel.selectRecord(gcodeModel.recordAtLine(ui.seGCodeLine->value()));
    return &gcodeModel.selection();
}

ColorMode GCodePanelController::gcodeColoring() const
{
    // The combo's items are the colour modes in their order.
    return ColorMode(ui.cbGCodeColoring->currentIndex() + 1);
}

bool GCodePanelController::showLegend() const
{
    return ui.chShowLegend->isChecked();
}

bool GCodePanelController::showTravel() const
{
    return ui.chShowTravel->isChecked();
}

SectionPlanes GCodePanelController::sectionPlanes() const
{
    const QComboBox *sides[3] = {ui.cbClipSideX, ui.cbClipSideY, ui.cbClipSideZ};
    const QSlider *sliders[3] = {ui.slClipX, ui.slClipY, ui.slClipZ};
    ClipControl controls[3];
    // The value counts only in relation to its slider's range, while the sizes come from the build
    // volume in force now, so updateClipRanges must have run since that volume last changed.
    for (int i = 0; i < 3; ++i)
        controls[i] = {sides[i]->currentIndex(), sliders[i]->value(), sliders[i]->minimum(), sliders[i]->maximum()};
    return sectionPlanesFrom(ui.chClipping->isChecked(), controls, workArea());
}
