#pragma once
// What the two slicer settings dialogs share: slicing the host's project on the GUI thread while the dialog stays
// open and shows the progress. Meanwhile the application goes on handling events (repaints, timers), and the
// dialog is disabled and refuses to close, so that nothing changes the parameters or ends it under the slice.
#include <QDialog>

class QCloseEvent;
class QProgressBar;
class SlicerHost;

class SlicingDialog : public QDialog
{
    Q_OBJECT

public:
    using QDialog::QDialog;

public slots:
    // Refused while a slice runs.
    void reject() override;

protected:
    // Refused while a slice runs.
    void closeEvent(QCloseEvent *e) override;

    // Slices the host's project with the host's parameters, keeping the G-code for the host to show once the
    // dialogs have closed; then the dialog ends accepted and the host learns that it sliced. When the slice throws,
    // the exception passes on and the dialog is open and usable again.
    void sliceAndClose(SlicerHost *host, QProgressBar *progressBar);

private:
    bool busy = false; // a slice started here runs
};
