#pragma once
// The popup under the panel's Z button that asks for a new Z height.
#include <QDialog>

namespace Ui {
class FrmSetZ;
}

// The highest Z the popup sends: the build volume's height (mm).
constexpr double maxSetZ = 200;

class FrmSetZ : public QDialog
{
    Q_OBJECT

public:
    // Placed under the button; starts at z (rounded to 3 decimals, clamped to 0..10000 mm).
    FrmSetZ(QWidget *parentButton, float z);
    // Releases the button, which the popup's opening left pressed.
    ~FrmSetZ() override;

    float value() const;

public slots:
    // Accepts a height inside the printer's range; above it, the caption says the limit and the popup stays open.
    void on_bGo_clicked();

private:
    Ui::FrmSetZ *ui;
};
