#pragma once
// The easy slicer settings dialog: print quality, material and whether supports are generated, then "Slice!".
//
// It slices the window's project with the default parameters changed only by these choices and leaves the
// window's own parameters as they were, so that the expert dialog later shows the user's values. The window that
// opens it sets frmMain, runs it and reads switchToExpert once it has ended. The choices are kept between runs.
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
    // Generates supports when asked (one undo step), slices with the chosen parameters and ends the dialog. When
    // either step throws, the exception passes on and the dialog stays open for another try.
    void on_bSlice_clicked();

private:
    // The defaults with the chosen layer heights and temperatures.
    SlicerParams chosenParams() const;
    QList<QWidget *> persistedWidgets() const;

    Ui::FrmSlicerSimple *ui;
};
