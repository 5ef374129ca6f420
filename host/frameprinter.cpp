#include "host/frameprinter.h"

#include "ui_frameprinter.h"

#include <QLabel>
#include <QStyle>
#include <QToolButton>
#include <algorithm>

FramePrinter::FramePrinter(QWidget *parent) : QFrame(parent), ui(new Ui::FramePrinter)
{
    ui->setupUi(this);
    // The form's widths suit a smaller system font than many desktops have; a readout narrower than its widest
    // reading shows the temperatures as "2…0". Each is kept at least as wide as that reading needs.
    const std::pair<QToolButton *, const char *> readouts[] = {
        {ui->bSetZ, "Z: 888.888"}, {ui->bThermo, "888/888"}, {ui->bFan, "MAX"}};
    for (const auto &[button, widest] : readouts) {
        // The button draws its text beside the icon, within its frame, and elides what does not fit there.
        const int icon = button->icon().isNull() ? 0 : button->icon().actualSize(button->iconSize()).width() + 4;
        // The frame on either side, and a pixel or two of room so that the text does not touch it.
        const int frame = 2 * button->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, button) + 4;
        const int needed = button->fontMetrics().horizontalAdvance(widest) + icon + frame;
        button->setMinimumWidth(std::max(button->minimumWidth(), needed));
    }
    // The wider readouts must not squeeze the status out: it keeps room for the usual one, and the window grows.
    QLabel *status = ui->lState;
    // The panel elides the status 4 pixels short of the label's inside.
    status->setMinimumWidth(status->fontMetrics().horizontalAdvance("Online, busy") + 2 * status->frameWidth() +
                            2 * status->margin() + 6);
}

FramePrinter::~FramePrinter() = default;

Ui::FramePrinter *FramePrinter::form() const
{
    return ui.get();
}
