/*
 * Runs a slice on the GUI thread from inside a dialog. The busy flag turns away Escape and the
 * window's close button until the slice returns or throws, while the progress callback pumps
 * events to keep the bar moving.
 */
#include "slicer/dialogs/slicingdialog.h"

#include "slicer/dialogs/slicerhost.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QProgressBar>

void SlicingDialog::reject()
{
    if (!busy)
        QDialog::reject();
}

void SlicingDialog::closeEvent(QCloseEvent *e)
{
    if (busy)
        e->ignore();
    else
        QDialog::closeEvent(e);
}

void SlicingDialog::sliceAndClose(SlicerHost *host, QProgressBar *progressBar)
{
    setEnabled(false);
    busy = true;
    try {
        host->sliceNow(
            [progressBar](int percent, const QByteArray &) {
                progressBar->setValue(percent);
                QCoreApplication::processEvents();
            },
            true);
    } catch (...) {
        // The refusal reaches the user through the application's report; the dialog stays for another try.
        busy = false;
        // Both ways out clear the flag and enable the dialog again, since one left busy could not
        // be closed.
        setEnabled(true);
        throw;
    }
    busy = false;
    setEnabled(true);
    accept();
    host->markSlicedInDialog();
}
