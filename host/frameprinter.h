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
    // Shows the panel's title: "<b>kind</b> on port", then the notice (rich text) when there is one. A port wider
    // than the room the title leaves it (names under /dev/serial/by-id are) loses its middle, so that its start
    // and the end that tells one port from the next both show, and again whenever the title's room changes; the
    // whole title is the tool tip. A title not laid out yet shows whole.
    void showTitle(const QString &kind, const QString &port, const QString &notice);
    // The whole title as plain text, as its tool tip reads.
    QString title() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // How far in from its contents' edge the label draws its text.
    static int textIndent(const QLabel *label);
    void fitTitle();

    const std::unique_ptr<Ui::FramePrinter> ui;
    struct Title
    {
        QString kind, port, notice;
    } titleParts;
};
