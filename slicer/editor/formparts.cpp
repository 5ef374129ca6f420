/*
 * Copies widget pointers from the generated form into one plain struct for each controller. The
 * form must have been through setupUi before, as its pointers are not set until then. The structs
 * own nothing, so a controller must not use them once the window's widgets are gone.
 */
#include "slicer/editor/formparts.h"

#include "ui_frmmain.h"

GCodePanelWidgets gcodePanelWidgets(const Ui::FrmMain *ui)
{
    GCodePanelWidgets w;
    w.seGCodeLayer = ui->seGCodeLayer;
    w.slGCodeLayer = ui->slGCodeLayer;
    w.slGCodeAdditionalLayers = ui->slGCodeAdditionalLayers;
    w.seGCodeLine = ui->seGCodeLine;
    w.slGCodeLine = ui->slGCodeLine;
    w.cbGCodeColoring = ui->cbGCodeColoring;
    w.chShowTravel = ui->chShowTravel;
    w.chShowLegend = ui->chShowLegend;
    w.lGCodeStats = ui->lGCodeStats;
    w.chClipping = ui->chClipping;
    w.cbClipSideX = ui->cbClipSideX;
    w.cbClipSideY = ui->cbClipSideY;
    w.cbClipSideZ = ui->cbClipSideZ;
    w.slClipX = ui->slClipX;
    w.slClipY = ui->slClipY;
    w.slClipZ = ui->slClipZ;
    return w;
}

KeyFramePlayerWidgets keyFramePlayerWidgets(const Ui::FrmMain *ui)
{
    KeyFramePlayerWidgets w;
    w.pKeyFrames = ui->pKeyFrames;
    w.lKeyFrame = ui->lKeyFrame;
    w.seKeyDuration = ui->seKeyDuration;
    w.bkfPrev = ui->bkfPrev;
    w.bkfNext = ui->bkfNext;
    w.bkfHome = ui->bkfHome;
    w.bkfEnd = ui->bkfEnd;
    w.bkfPlay = ui->bkfPlay;
    w.bkfRender = ui->bkfRender;
    w.bkfSet = ui->bkfSet;
    w.bkfInsert = ui->bkfInsert;
    w.bkfInsertAfter = ui->bkfInsertAfter;
    w.bkfDelete = ui->bkfDelete;
    w.bkfDeleteAll = ui->bkfDeleteAll;
    // The layer and line sliders and the clipping widgets are also in the G-code panel's struct.
    // Both controllers drive the same widgets, so a value set by one is what the other reads.
    w.slGCodeLayer = ui->slGCodeLayer;
    w.slGCodeLine = ui->slGCodeLine;
    w.slClipX = ui->slClipX;
    w.slClipY = ui->slClipY;
    w.slClipZ = ui->slClipZ;
    w.chClipping = ui->chClipping;
    w.cbClipSideX = ui->cbClipSideX;
    w.cbClipSideY = ui->cbClipSideY;
    w.cbClipSideZ = ui->cbClipSideZ;
    return w;
}
