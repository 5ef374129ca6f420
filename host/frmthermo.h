#pragma once
// The popup under the panel's temperature and fan buttons: head and bed targets, fan speed and the link's
// filters that keep the program's own heat or fan commands from the printer. It sends as it is used.
#include <QDialog>

class Printer;
class QLabel;
class QSpinBox;
namespace Ui {
class FrmThermo;
}

// The highest head and bed targets the popup sends (°C), the highest the slicer writes.
constexpr int maxHeadTarget = 300;
constexpr int maxBedTarget = 300;

class FrmThermo : public QDialog
{
    Q_OBJECT

public:
    // The panel outlives the popup.
    FrmThermo(QWidget *parentButton, Printer *panel);
    ~FrmThermo() override;

    // Targets and fan as the printer was last told, and the link's filters.
    void loadFromPrinter();

public slots:
    // The fan button offers "On" while the fan speed is 0, else "Off".
    void onTimer();
    void on_bHeadSet_clicked();
    void on_bHeadOff_clicked();
    void on_bBedSet_clicked();
    void on_bBedOff_clicked();
    void on_bFanSet_clicked();
    void on_bFanOff_clicked();
    void on_chBypassHeatCommands_clicked();
    void on_chBypassFanCommands_clicked();

protected:
    // Return in a number sets it; the popup stays open.
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Sends the target command with the box's value when it is at most `max`; otherwise the caption says the limit
    // and nothing goes out.
    void sendTarget(const char *command, QSpinBox *box, int max, QLabel *caption);

    Ui::FrmThermo *ui;
    Printer *panel;
};

// The fan's percent as the firmware's 0..255, rounded half up; and back.
int fanPercentToValue(int percent);
int fanValueToPercent(int value);
// Whether the key press is the main Return key without modifiers.
bool isPlainReturn(QEvent *event);
