/*
 * Carries out the window's commands and answers whether they are available. handleKey matches a
 * key text against the key table and passes each fitting row to run, which drops what is refused
 * while the window is busy and forwards the rest to the window, its viewer, project or program.
 * enabled answers the toolbar's tests from the current state of the same objects. The class holds
 * only a reference to the window, so it must not be used after the window is gone.
 */
#include "slicer/editor/windowcommands.h"

#include "slicer/editor/frmmain.h"
#include "slicer/editor/frmoptions.h"
#include "slicer/editor/keyfilter.h"
#include "slicer/editor/keyframeplayer.h"
#include "slicer/editor/toolbar.h"
#include "slicer/editor/windowprogram.h"
#include "slicer/view/btnsys.h"
#include "slicer/view/glviewer.h"
#include "ui_frmmain.h"

#include <QDebug>

WindowCommands::WindowCommands(FrmMain &window) : w(window) {}

bool WindowCommands::handleKey(const QString &keyText)
{
    GlViewer *viewer = w.ui->viewer;
    bool handled = false;
    // The loop does not stop at the first match: one key may have several rows, and each one whose
    // command runs on the current page is run.
    for (const KeyRow &row : keyRows()) {
        // The mode is read again for each row: an earlier row may have changed it.
        if (keyText != QLatin1String(row.key) || !runsOnPage(row.command, pageOfMode(viewer->mode)))
            continue;
        // A matching row makes the key handled even when run then refuses the command because the
        // window is busy.
        handled = true;
        run(row.command);
    }
    // One repaint after all rows. Cases such as ToggleFrameRate only change a value and ask for
    // none themselves.
    if (handled)
        viewer->update();
    return handled;
}

void WindowCommands::run(Command c)
{
    // Checked here rather than by the callers, so a busy window refuses the same commands
    // whichever way they arrive.
    if (w.isBusy() && commandInfo(c).refusedWhileBusy)
        return;
    GlViewer *viewer = w.ui->viewer;
    // There is no default, so a compiler can warn about a command without a case; such a command
    // would do nothing.
    switch (c) {
    case Command::NewProject:
        w.fileOps.clickNew();
        viewer->leaveGCodeMode();
        break;
    case Command::Open:
        w.fileOps.clickOpen();
        viewer->leaveGCodeMode();
        break;
    case Command::Save:
        w.fileOps.clickSave();
        break;
    case Command::SaveAs:
        w.fileOps.clickSaveAs();
        break;
    case Command::Export:
        w.exportModel();
        break;
    case Command::Undo:
        w.undo();
        break;
    case Command::Redo:
        w.redo();
        break;
    case Command::Add:
        w.addObj();
        break;
    case Command::Remove:
        w.removeObj();
        break;
    case Command::SelectAll:
        w.project.selectAll();
        break;
    case Command::SelectNone:
        w.project.selectNone();
        break;
    case Command::SelectMode:
        w.setEditMode(EmSelect);
        break;
    case Command::MoveMode:
        w.setEditMode(EmMove);
        break;
    case Command::RotateMode:
        w.setEditMode(EmRotate);
        break;
    case Command::ScaleMode:
        w.setEditMode(EmScale);
        break;
    case Command::DropPlaneMode:
        w.setEditMode(EmDropPlane);
        break;
    case Command::ToggleAutoDrop:
        // Only the switch changes. Objects already placed stay where they are; TransformPanels
        // reads it when it next applies a transform.
        w.autoDrop = !w.autoDrop;
        break;
    case Command::SupportMode:
        w.setEditMode(EmSupport);
        break;
    case Command::ObjectsMode:
        // Returns to the mode that the viewer remembers instead of a fixed one.
        w.setEditMode(viewer->lastObjectMode);
        break;
    case Command::GCodeMode:
        w.setEditMode(EmGCode);
        break;
    case Command::PreviousWorkspace:
        w.setWorkspace(workspace - 1);
        break;
    case Command::NextWorkspace:
        w.setWorkspace(workspace + 1);
        break;
    case Command::SupportScaleUp:
        // Stepping the box itself keeps the number shown and the value used the same, and setValue
        // holds it within the box's range.
        w.ui->seSupportBarScale->setValue(w.ui->seSupportBarScale->value() + 1);
        break;
    case Command::SupportScaleDown:
        w.ui->seSupportBarScale->setValue(w.ui->seSupportBarScale->value() - 1);
        break;
    case Command::ShowSlicer:
        w.showFrmSlicer();
        break;
    case Command::SliceBackground:
        w.sliceBackground();
        break;
    case Command::Options:
        // exec returns only after the dialog is closed, so the repaint in handleKey comes after
        // the options were edited.
        w.frmOptions->exec();
        break;
    case Command::ToggleViewGCode:
        w.viewGCode = !w.viewGCode;
        // A click on the toolbar does not pass through handleKey, so the repaint is asked for
        // here.
        viewer->update();
        break;
    case Command::ToggleViewStats:
        w.viewStats = !w.viewStats;
        viewer->update();
        break;
    case Command::ClearGCode:
        w.program->clear();
        break;
    case Command::LoadGCode:
        w.program->chooseAndLoad();
        break;
    case Command::SaveGCode:
        w.program->chooseAndSave();
        break;
    case Command::Print:
        w.program->print();
        break;
    case Command::ClickPrintButton:
        // Goes through the button instead of calling print directly; when none is found, nothing
        // happens.
        if (Btn *b = btnSys.find("Print"))
            b->click();
        break;
    case Command::CloseWindow:
        w.close();
        // close sends a close event that a window can refuse, so it may still be open afterwards.
        break;
    case Command::CameraHome:
        viewer->camera.reset(false);
        break;
    case Command::ViewSnapshot:
        // Writes a label, the first object's name, the camera and the section planes to the debug
        // output. Base64 keeps each JSON text on one line, and noquote leaves out the quotes
        // qDebug would add.
        qDebug() << "snapshot";
        qDebug().noquote() << (w.project.objects.isEmpty() ? QString("(no object)") : w.project.objects.first().name);
        qDebug().noquote() << viewer->camera.toJson().toBase64();
        qDebug().noquote() << w.sectionPlanes().toJson().toBase64();
        break;
    case Command::ToggleFrameRate:
        viewer->showFPS = !viewer->showFPS;
        break;
    case Command::NextOverlayLevel:
        // Steps through 0, 1, 2 and back to 0.
        viewer->overlayLevel = (viewer->overlayLevel + 1) % 3;
        break;
    case Command::ToggleKeyFramePanel:
        w.keyFramePlayer->togglePanel();
        break;
    }
}

bool WindowCommands::enabled(EnabledTest t) const
{
    switch (t) {
    case EnabledTest::Always:
        return true;
    case EnabledTest::NewProjectAllowed:
        // This and the next test differ only in isNew. An unchanged new document allows Save but
        // not New, an unchanged one that is not new allows New but not Save, and a savedCnt other
        // than 0 allows both.
        return !w.fileOps.isNew || w.fileOps.savedCnt != 0;
    case EnabledTest::ProjectCanBeSaved:
        return w.fileOps.savedCnt != 0 || w.fileOps.isNew;
    case EnabledTest::HasObjects:
        return !w.project.objects.isEmpty();
    case EnabledTest::CanUndo:
        return !w.fileOps.undoList.isEmpty();
    case EnabledTest::CanRedo:
        return !w.fileOps.redoList.isEmpty();
    case EnabledTest::HasSelection:
        return w.project.hasSelection();
    case EnabledTest::HasGCode:
        return !w.program->text().isEmpty();
    }
    // Reached only by a value outside the enumerators, which counts as disabled.
    return false;
}
