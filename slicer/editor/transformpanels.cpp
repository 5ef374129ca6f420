#include "slicer/editor/transformpanels.h"

#include "common/widgets.h"
#include "slicer/editor/paneltransform.h"
#include "slicer/model/fileops.h"
#include "slicer/model/placement.h"
#include "slicer/model/project.h"
#include "slicer/view/glviewer.h"
#include "ui_frmmain.h"

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>

#include <algorithm>
#include <utility>

namespace {

V3f valuesOf(const QDoubleSpinBox *x, const QDoubleSpinBox *y, const QDoubleSpinBox *z)
{
    return V3f(float(x->value()), float(y->value()), float(z->value()));
}

void setValues(QDoubleSpinBox *x, QDoubleSpinBox *y, QDoubleSpinBox *z, const V3f &v)
{
    x->setValue(v.x);
    y->setValue(v.y);
    z->setValue(v.z);
}

// The box being typed into gives its value to the other two.
void copyFocusedValue(QDoubleSpinBox *a, QDoubleSpinBox *b, QDoubleSpinBox *c, const QWidget *editing)
{
    for (QDoubleSpinBox *from : {a, b, c})
        if (from == editing)
            for (QDoubleSpinBox *to : {a, b, c})
                to->setValue(from->value());
}

// The millimetre box being typed into gives the percentage it set to the other two axes.
void copyFocusedPartnerValue(QDoubleSpinBox *fa, QDoubleSpinBox *fb, QDoubleSpinBox *fc, QDoubleSpinBox *va,
                             QDoubleSpinBox *vb, QDoubleSpinBox *vc, const QWidget *editing)
{
    const QDoubleSpinBox *sizes[] = {fa, fb, fc};
    QDoubleSpinBox *percents[] = {va, vb, vc};
    for (int i = 0; i < 3; ++i)
        if (sizes[i] == editing)
            for (QDoubleSpinBox *to : percents)
                to->setValue(percents[i]->value());
}

} // namespace

TransformPanels::TransformPanels(Ui::FrmMain *ui, Project &project, FileOps &fileOps, GlViewer *viewer,
                                 const bool &autoDrop)
    : transformSpinBoxes{ui->seMoveX,  ui->seMoveY,  ui->seMoveZ,  ui->seRotX,     ui->seRotY,     ui->seRotZ,
                         ui->seScaleX, ui->seScaleY, ui->seScaleZ, ui->seScaleXmm, ui->seScaleYmm, ui->seScaleZmm},
      ui(ui), project(project), fileOps(fileOps), viewer(viewer), autoDrop(autoDrop)
{
    const std::pair<QAbstractButton *, std::function<void()>> buttons[] = {
        {ui->bDrop, [this] { dropSelected(); }},      {ui->bRealign, [this] { realign(); }},
        {ui->bRotReset, [this] { resetRotation(); }}, {ui->bScaleReset, [this] { resetScale(); }},
        {ui->bMirrorX, [this] { mirror(0); }},        {ui->bMirrorY, [this] { mirror(1); }},
        {ui->bMirrorZ, [this] { mirror(2); }},
    };
    for (const auto &b : buttons)
        QObject::connect(b.first, &QAbstractButton::clicked, viewer, b.second);
}

bool TransformPanels::isTransformBox(const QWidget *w) const
{
    return std::find(transformSpinBoxes.begin(), transformSpinBoxes.end(), w) != transformSpinBoxes.end();
}

void TransformPanels::reset()
{
    setMoveValues(V3f());
    setRotateValues(V3f());
    setScaleValues(V3f(100, 100, 100));
}

void TransformPanels::setMoveValues(const V3f &v)
{
    setValues(ui->seMoveX, ui->seMoveY, ui->seMoveZ, v);
}

void TransformPanels::setRotateValues(const V3f &v)
{
    setValues(ui->seRotX, ui->seRotY, ui->seRotZ, v);
}

void TransformPanels::setScaleValues(const V3f &v)
{
    setValues(ui->seScaleX, ui->seScaleY, ui->seScaleZ, v);
}

void TransformPanels::handleEvent(QDoubleSpinBox *box, const QEvent *event)
{
    const QEvent::Type type = event->type();
    const int key = type == QEvent::KeyPress ? static_cast<const QKeyEvent *>(event)->key() : 0;
    if (type == QEvent::FocusIn && !panelEditOwner)
        open();
    else if ((type == QEvent::FocusOut || key == Qt::Key_Return) && panelEditOwner)
        commit(box);
    else if (key == Qt::Key_Escape && panelEditOwner)
        cancel();
}

void TransformPanels::open()
{
    reset();
    project.storeDragStart();
    viewer->dragMatrix = M44f::identity();
    viewer->dragStartBox = project.selectedBoundingBox();
    panelEditOwner = qobject_cast<QDoubleSpinBox *>(QApplication::focusWidget());
}

void TransformPanels::commit(QDoubleSpinBox *box)
{
    // The focus may leave before a tick has applied what was just typed.
    if (project.hasSelection()) {
        followSelection(box);
        copyUniform(box);
        apply();
    }
    if (project.dragMoved()) {
        // The committed transforms are where the rest of the edit starts from: none of it is applied yet, or a
        // tick would apply the neutral panels anew and drop a committed vertical move with auto drop.
        project.storeDragStart();
        viewer->dragMatrix = M44f::identity();
        fileOps.chg(box->objectName());
    }
    reset();
    // After Return the typed size is the selection's size: it becomes the reference that further typing scales
    // from, or the next tick would scale the committed objects once more.
    followSelection(nullptr);
    viewer->update();
    if (QApplication::focusWidget() != panelEditOwner)
        panelEditOwner = nullptr;
}

void TransformPanels::cancel()
{
    project.restoreDragStart();
    reset();
    viewer->dragMatrix = M44f::identity();
    viewer->update();
    // Closed before the focus moves, so that leaving the box commits nothing of what was typed.
    panelEditOwner = nullptr;
    viewer->setFocus(Qt::OtherFocusReason);
}

void TransformPanels::endEdit()
{
    if (!panelEditOwner)
        return;
    panelEditOwner = nullptr;
    if (isTransformBox(QApplication::focusWidget()))
        open();
    else
        reset();
}

void TransformPanels::sync()
{
    const QWidget *focus = QApplication::focusWidget();
    followSelection(focus);
    if (!project.hasSelection() || !panelEditOwner)
        return;
    copyUniform(focus);
    if (isTransformBox(focus))
        apply();
}

void TransformPanels::followSelection(const QWidget *editing)
{
    const Box3f box = project.selectedBoundingBox();
    const V3f size = box.max - box.min;
    QDoubleSpinBox *const sizes[] = {ui->seScaleXmm, ui->seScaleYmm, ui->seScaleZmm};
    QDoubleSpinBox *const percents[] = {ui->seScaleX, ui->seScaleY, ui->seScaleZ};
    for (int i = 0; i < 3; ++i) {
        if (sizes[i] != editing) {
            sizes[i]->setValue(size[i]);
            scaleReference[i] = size[i];
        } else {
            // A flat selection has no size to take a percentage of.
            percents[i]->setValue(sizes[i]->value() * 100 / std::max(double(scaleReference[i]), 0.01));
        }
    }
    const bool selection = project.hasSelection();
    for (QDoubleSpinBox *b : transformSpinBoxes)
        if (b->isEnabled() != selection)
            b->setEnabled(selection);
}

void TransformPanels::copyUniform(const QWidget *editing)
{
    if (!ui->chUniformScale->isChecked())
        return;
    copyFocusedValue(ui->seScaleX, ui->seScaleY, ui->seScaleZ, editing);
    copyFocusedPartnerValue(ui->seScaleXmm, ui->seScaleYmm, ui->seScaleZmm, ui->seScaleX, ui->seScaleY, ui->seScaleZ,
                            editing);
}

void TransformPanels::apply()
{
    PanelValues v;
    v.move = valuesOf(ui->seMoveX, ui->seMoveY, ui->seMoveZ);
    v.rotate = valuesOf(ui->seRotX, ui->seRotY, ui->seRotZ);
    v.scale = valuesOf(ui->seScaleX, ui->seScaleY, ui->seScaleZ);
    const M44f m = panelTransform(v, viewer->dragStartBox);
    if (m == viewer->dragMatrix)
        return;
    viewer->dragMatrix = m;
    project.applyDragTransform(m);
    const float minY = project.selectedBoundingBox().min.y;
    if (autoDrop && ui->seMoveY->value() == 0 && minY != 0) {
        viewer->dragMatrix = droppedOnBed(m, minY);
        project.applyDragTransform(viewer->dragMatrix);
    }
    viewer->update();
}

void TransformPanels::changeSelected(const QString &description, const std::function<M44f(Obj &)> &f)
{
    bool changed = false;
    for (Obj *o : project.selectedObjects()) {
        const M44f m = f(*o);
        if (m != o->transform) {
            o->transform = m;
            changed = true;
        }
    }
    if (!changed)
        return;
    fileOps.chg(description);
    viewer->update();
}

void TransformPanels::dropSelected()
{
    changeSelected("drop", [](Obj &o) {
        M44f m = o.transform;
        m.e[13] -= o.boundingBox().min.y;
        return m;
    });
}

void TransformPanels::realign()
{
    const QString said = realignInVolume(project, viewer->frmMain->workArea());
    fileOps.chg("realignAll");
    viewer->update();
    if (!said.isEmpty())
        messageBox(said);
}

void TransformPanels::resetRotation()
{
    // The orientation goes back about the part's bottom centre, so a part that stood on the plate stands there
    // again (the translation alone would swing it around the mesh's origin, into or above the plate).
    changeSelected("rotReset", [](Obj &o) {
        M44f m = o.transform;
        m.setOrientation(M44f::identity());
        return keepingBottomCentre(m, o.boundingBox(), o.mesh->boundingBox(m));
    });
}

void TransformPanels::resetScale()
{
    changeSelected("scaleReset", [](Obj &o) {
        M44f m = o.transform;
        m.setScale(V3f(1, 1, 1));
        return keepingBottomCentre(m, o.boundingBox(), o.mesh->boundingBox(m));
    });
}

void TransformPanels::mirror(int axisId)
{
    if (!project.hasSelection())
        return;
    const Box3f box = project.selectedBoundingBox();
    const M44f m = mirrorAbout(unsigned(axisId), (box.min + box.max) * 0.5f);
    project.storeDragStart();
    project.applyDragTransform(m);
    fileOps.chg("mirror");
    viewer->update();
}
