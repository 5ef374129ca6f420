#pragma once
// The easy slicer settings dialog: print quality, material and whether supports are generated, then "Slice!".
//
// It slices the window's project with the default parameters changed only by these choices. After a slice the
// window keeps its own parameters with the choices' layer heights and temperatures set on them, so that every
// later slice (the background one too) prints what was chosen last and the expert dialog shows it. On opening it
// shows the quality and the material that the window's parameters hold, where they hold one; else the choices of
// the last run. The window that opens it sets frmMain, runs it and reads switchToExpert once it has ended.
// While a slice runs (on the GUI thread, events going on) the dialog is disabled and refuses to close.
#include "slicer/dialogs/slicingdialog.h"

#include <QList>

class SlicerHost;
class SlicerParams;
namespace Ui {
class FrmSlicerSimple;
}

class FrmSlicerSimple : public SlicingDialog
{
    Q_OBJECT

public:
    // Restores the choices of the last run.
    explicit FrmSlicerSimple(QWidget *parent = nullptr);
    // Stores the choices, however the dialog ended.
    ~FrmSlicerSimple() override;

    SlicerHost *frmMain = nullptr;
    bool switchToExpert = false; // "Switch to Expert mode" ended the dialog

private slots:
    void on_bSwitchToExpert_clicked();
    // Settles the project's support columns, slices with the chosen parameters and ends the dialog. Columns that
    // are there already are neither replaced nor printed unasked: ticked, "Generate support" asks before it
    // replaces them; unticked, the dialog offers to clear them. Generating and clearing are an undo step each;
    // Cancel leaves the dialog open with nothing done. When a step throws, the exception passes on, the window's
    // parameters stay as they were and the dialog stays open for another try.
    void on_bSlice_clicked();

protected:
    void showEvent(QShowEvent *e) override;

private:
    // The chosen layer heights and temperatures set on p.
    SlicerParams withChoices(SlicerParams p) const;
    // Checks the quality and the material whose values p holds.
    void showChoicesOf(const SlicerParams &p);
    // Asks what becomes of the project's columns and acts; false: the person cancelled.
    bool settleSupports();
    QList<QWidget *> persistedWidgets() const;

    Ui::FrmSlicerSimple *ui;
    bool shownChoices = false; // the window's parameters were shown once
};
