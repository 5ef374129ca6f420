#pragma once
// The widgets of one printer panel: the designer form built on this frame, which owns it. The frame only
// shows; the panel's controller (Printer) fills the widgets and takes the buttons' signals.
#include <QFrame>
#include <memory>

namespace Ui {
class FramePrinter;
}

class FramePrinter : public QFrame
{
    Q_OBJECT

public:
    explicit FramePrinter(QWidget *parent = nullptr);
    ~FramePrinter() override;

    Ui::FramePrinter *form() const;

private:
    const std::unique_ptr<Ui::FramePrinter> ui;
};
