#pragma once
// The options dialog: build volume and machine origin, filament prices, update check, editor panels, graphics
// switches and the slicer's CPU use. Its widgets are the storage: every accessor reads them when called, and
// a change takes effect at once, so the view shows it while the dialog is open; Cancel, Escape and the close button
// put back what the widgets held when the dialog opened. The persisted widgets are restored from the
// settings when the dialog is built and saved when it goes.
#include "slicer/view/viewhost.h"

#include <QDialog>
#include <QList>
#include <QThread>
#include <QVariant>

namespace Ui {
class FrmOptions;
}

// The build number of this program, shown in the window title and sent with the update check.
constexpr int buildNumber()
{
    return 10237;
}

class FrmOptions : public QDialog, public ViewOptions
{
    Q_OBJECT

public:
    explicit FrmOptions(QWidget *parent = nullptr);
    ~FrmOptions() override;

    // ---- What the 3D view draws by
    // Width, height and depth as set; the machine origin from the left and the back edge at 0, half or all the size.
    WorkArea workArea() const override;
    bool circularPlatform() const override;
    bool editorEnvMap() const override;
    bool gcodeEnvMap() const override;
    bool transparentObjects() const override;
    bool showBackFaces() const override;
    QString filamentPrices() const override; // "name1=price1; name2=price2;..." per metre

    // ---- The editor panels and the start-up
    int editorPanelAlignment() const; // 0 left, 1 centre, 2 right
    bool editorPanelAutoHide() const;
    bool checkForUpdatesOnStartup() const;
    void setCheckForUpdatesOnStartup(bool on);

    // ---- The slicer's threads
    int maxCores() const;
    QThread::Priority threadPriority() const; // normal or high

signals:
    // A value that the accessors answer changed.
    void optionsChanged();
    // "Check for updates now" closed the dialog; the owner starts an interactive check.
    void updateCheckRequested();

public slots:
    void reject() override;

protected:
    void showEvent(QShowEvent *e) override;

private slots:
    void on_bOk_clicked();
    void on_bCancel_clicked();
    void on_bCheckForUpdates_clicked();
    void on_bOriginFrontLeft_clicked();
    void on_bOriginCenter_clicked();

private:
    // The widgets kept in the settings, in a fixed order.
    QList<QWidget *> persistedWidgets() const;
    // Sets the direction and origin combos: width direction, width origin, depth direction, depth origin.
    void setOriginCombos(int widthDirection, int widthOrigin, int depthDirection, int depthOrigin);
    // A preset button is checked exactly while the combos stand at its setting.
    void showPreset();

    // The widgets whose values the accessors answer.
    QList<QWidget *> valueWidgets() const;

    Ui::FrmOptions *ui;
    QList<QVariant> openedWith; // the values of valueWidgets when the dialog showed
};
