#pragma once
// A host of fixed answers for the view where there is no main window: the headless renderer and the tests.
// The options start as the options dialog starts without settings; the G-code panel shows every layer.
#include "slicer/view/viewhost.h"

#include <QVector>

#include <algorithm>

class PlainViewOptions : public ViewOptions
{
public:
    WorkArea workArea() const override { return area; }
    bool circularPlatform() const override { return circular; }
    bool editorEnvMap() const override { return editorEnv; }
    bool gcodeEnvMap() const override { return gcodeEnv; }
    bool transparentObjects() const override { return transparent; }
    bool showBackFaces() const override { return backFaces; }
    QString filamentPrices() const override { return prices; }

    WorkArea area = defaultWorkArea();
    bool circular = false;
    bool editorEnv = true;
    bool gcodeEnv = false;
    bool transparent = false;
    bool backFaces = true;
    QString prices = "PLA=0.091; ABS=0.075";
};

class PlainViewHost : public ViewHost
{
public:
    const ViewOptions &options() const override { return plainOptions; }
    void setEditMode(int mode) override { editModeAsked = mode; }

    int firstVisibleGCodeLayer() const override { return firstLayer; }
    // The last layer unless told otherwise.
    int currentGCodeLayer() const override { return currentLayer >= 0 ? currentLayer : gcodeModel.layerCount() - 1; }
    int currentGCodeLine() const override { return lineBoxOn ? line : -1; }
    bool gcodeLineRange(int &first, int &current) override
    {
        first = lineBoxOn ? firstLine : 0;
        current = lineBoxOn ? line : -1;
        return lineBoxOn;
    }
    const SelectedSegment *gcodeHead() override
    {
        gcodeModel.selectRecord(gcodeModel.recordAtLine(line));
        return &gcodeModel.selection();
    }
    ColorMode gcodeColoring() const override { return gcodeModel.colorMode(); }
    bool showLegend() const override { return legend; }
    bool showTravel() const override { return travel; }
    SectionPlanes sectionPlanes() const override { return section; }

    double minSteepness() const override { return steepness; }
    float supportBarThickness() const override { return barThickness; }
    void setMoveValues(const V3f &v) override { moveValues = v; }
    void setRotateValues(const V3f &v) override { rotateValues = v; }
    void setScaleValues(const V3f &v) override { scaleValues = v; }
    void resetTransformPanels() override
    {
        moveValues = rotateValues = V3f();
        scaleValues = V3f(100, 100, 100);
    }

    // The key frames one second apart, the camera gliding straight from eye to eye; every key frame is also a
    // virtual frame.
    bool keyFramePathVisible() const override { return pathVisible; }
    int keyFrameCount() const override { return keyEyes.size(); }
    V3f keyFrameEye(int i) const override { return keyEyes[i]; }
    QVector<V3f> cameraPath() const override { return keyEyes; }
    quint64 keyFramesRevision() const override
    {
        // keyEyes is changed in place by the tests.
        return qHashBits(keyEyes.constData(), size_t(keyEyes.size()) * sizeof(V3f)) + quint64(keyEyes.size()) + 1;
    }
    int virtualFrameCount() const override { return keyEyes.size(); }
    V3f virtualFrameEye(int i) const override { return keyEyes[i]; }
    int currentKeyFrame() const override { return keyEyes.isEmpty() ? -1 : currentKey; }

    PlainViewOptions plainOptions;
    int editModeAsked = -1; // the last setEditMode
    int firstLayer = 0;
    int currentLayer = -1; // -1: the last layer
    bool lineBoxOn = false;
    int firstLine = 0, line = -1;
    bool legend = true;
    bool travel = false;
    SectionPlanes section;
    double steepness = 45;
    float barThickness = 1;
    V3f moveValues, rotateValues, scaleValues = V3f(100, 100, 100);
    bool pathVisible = false;
    QVector<V3f> keyEyes;
    int currentKey = 0;
};
