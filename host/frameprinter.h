#pragma once
// The widgets of one printer panel: the designer form built on this frame, which owns it. The frame only
// shows; the panel's controller (Printer) fills the widgets and takes the buttons' signals.
#include <QFrame>
#include <QString>
#include <memory>

class QLabel;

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
    // Shows the status whole, as text and tool tip: a status wider than its room wraps and the panel grows to
    // hold it. An error, the one status the user must read, also takes the row of the readouts, which the link
    // cannot fill meanwhile. Whether the panel's layout changed: the main window then fits itself to its panels.
    bool showStatus(const QString &text, bool error);

private:
    // How far in from its contents' edge the label draws its text.
    static int textIndent(const QLabel *label);

    const std::unique_ptr<Ui::FramePrinter> ui;
};
