#pragma once
// The popup under the panel's Z button that asks for a new Z height.
#include <QDialog>

namespace Ui {
class FrmSetZ;
}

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
    void on_bGo_clicked();

private:
    Ui::FrmSetZ *ui;
};
