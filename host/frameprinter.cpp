#include "host/frameprinter.h"

#include "ui_frameprinter.h"

FramePrinter::FramePrinter(QWidget *parent) : QFrame(parent), ui(new Ui::FramePrinter)
{
    ui->setupUi(this);
}

FramePrinter::~FramePrinter() = default;

Ui::FramePrinter *FramePrinter::form() const
{
    return ui.get();
}
