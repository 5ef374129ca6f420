#pragma once
// The raw console of one printer: shows everything that passes over its link (replies and the echo of
// every line sent) and sends typed commands onto the link's command queue, cut as a line of a file is.
#include <QDialog>
#include <QStringList>

class ComThread;
namespace Ui {
class FrmTerminal;
}

class FrmTerminal : public QDialog
{
    Q_OBJECT

public:
    // The link is the panel's and outlives the terminal.
    FrmTerminal(ComThread *link, QWidget *parent = nullptr);
    ~FrmTerminal() override;

    // Adds received text, up to its first NUL, at the end of the log, whatever the user selected; keeps the
    // view at the end when it was there. The log is cut by half once it passes its limit, as often as it takes:
    // it stays bounded whatever the size of the chunk.
    void appendLog(const QByteArray &text);

    // Sent lines, newest first; one entry for repeats in a row.
    const QStringList &history() const { return commandHistory; }

public slots:
    void on_bSend_clicked();

protected:
    // Each opening puts the keyboard in the command line, so that a command can be typed at once.
    void showEvent(QShowEvent *event) override;
    // Return sends, Escape clears the line, Up and Down walk the history while the command line has focus.
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void showHistoryEntry(int index);

    ComThread *link;
    Ui::FrmTerminal *ui;
    QStringList commandHistory;
    int historyIndex = -1; // entry shown in the command line; -1 when none
};
