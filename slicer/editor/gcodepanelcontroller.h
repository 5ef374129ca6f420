#pragma once
// The G-code panel's widgets driven by what they mean (gcodepanel.h): the layer and line controls kept in step
// with each other and with the shown program, the colouring, the statistics (the line, and the figures that the
// view's statistics box shows as well), and the clip row's ranges, section planes and hover marker. The 3D view reads
// the panel through the getters below; a change of what it draws by is announced by viewChanged.
#include "slicer/geometry/vecmath.h"
#include "slicer/model/workarea.h"
#include "slicer/view/gcodemodel.h"
#include "slicer/view/gcodestats.h"
#include "slicer/view/sectionplanes.h"

#include <QObject>

#include <functional>

class QCheckBox;
class QComboBox;
class QLabel;
class QSlider;
class QSpinBox;

// The panel's widgets that the controller drives, by their names on the form.
struct GCodePanelWidgets
{
    QSpinBox *seGCodeLayer = nullptr;
    QSlider *slGCodeLayer = nullptr;
    QSlider *slGCodeAdditionalLayers = nullptr;
    QSpinBox *seGCodeLine = nullptr;
    QSlider *slGCodeLine = nullptr;
    QComboBox *cbGCodeColoring = nullptr;
    QCheckBox *chShowTravel = nullptr;
    QCheckBox *chShowLegend = nullptr;
    QLabel *lGCodeStats = nullptr;
    QCheckBox *chClipping = nullptr;
    QComboBox *cbClipSideX = nullptr;
    QComboBox *cbClipSideY = nullptr;
    QComboBox *cbClipSideZ = nullptr;
    QSlider *slClipX = nullptr;
    QSlider *slClipY = nullptr;
    QSlider *slClipZ = nullptr;
};

class GCodePanelController : public QObject
{
    Q_OBJECT

public:
    // Connects the widgets' signals. model: the shown program; stats: its figures, which the view's statistics
    // box shows as well; workArea: the build volume in force. lineCursor and clipHoverBox belong to the view,
    // which draws the line cursor and the clip marker by them; the controller sets them.
    GCodePanelController(const GCodePanelWidgets &widgets, GCodeModel &model, ProgramStats &stats,
                         std::function<WorkArea()> workArea, bool &lineCursor, Box3f &clipHoverBox);

    // The panel from the model: its layer controls stand on the last layer, shown completely.
    void initGCodePanel();
    // The line controls span the current layer's lines and stand on its last; off when there is no such layer.
    void updateGCodeLineRange();
    // Takes the model's figures as they are now into stats and shows them in one line, empty without a program.
    // The view's statistics box shows them too: a change asks for a repaint.
    void updateGCodeStats();
    // The clip sliders' ranges follow the build volume.
    void updateClipRanges();
    // The marker of the clip plane whose control is under the mouse, else has the focus while clipping is on
    // and its side is chosen; true when it changed since the last call.
    bool updateClipHoverBox();
    int clipHoverAxis = -1; // scene axis of the marked clip plane; -1 none

    // Once a tick: a line below the layer's last sets the line cursor; only a change of layer clears it.
    void updateLineCursor();
    // Every layer below the current one drawn, as a load starts.
    void showAllLayersBelow();
    // The layer that holds line, standing on that line.
    void goToLine(int line);

    // ---- What the view reads
    int firstVisibleGCodeLayer() const; // may be negative
    int currentGCodeLayer() const;
    int currentGCodeLine() const; // -1 while the line box is off
    bool gcodeLineRange(int &first, int &current) const;
    const SelectedSegment *gcodeHead();
    ColorMode gcodeColoring() const;
    bool showLegend() const;
    bool showTravel() const;
    SectionPlanes sectionPlanes() const;

signals:
    // A value the view draws by changed: the view is to repaint.
    void viewChanged();

private slots:
    void on_seGCodeLayer_valueChanged(int v);
    void on_slGCodeLayer_valueChanged(int v);
    void on_seGCodeLine_valueChanged(int v);
    void on_slGCodeLine_valueChanged(int v);
    void on_cbGCodeColoring_currentIndexChanged(int i);
    // The view reads these controls when it draws.
    void on_slGCodeAdditionalLayers_valueChanged(int);
    void on_chShowTravel_clicked();
    void on_chShowLegend_clicked();
    void on_chClipping_clicked();

private:
    const GCodePanelWidgets ui;
    GCodeModel &gcodeModel;
    ProgramStats &stats;
    const std::function<WorkArea()> workArea;
    bool &lineCursor;
    Box3f &clipHoverBox;
    Box3f previousClipHoverBox; // the marker at the last call
};
