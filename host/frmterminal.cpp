#include "host/frmterminal.h"

#include "host/comthread.h"
#include "host/linkprotocol.h"
#include "ui_frmterminal.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QKeyEvent>
#include <QScrollBar>
#include <QShowEvent>
#include <QTextCursor>
#include <QTextDocument>
#include <cstring>

namespace {

// The log is cut by cutChars at once when it passes maxLogChars, so the text is rewritten only now and then.
constexpr int maxLogChars = 16384;
constexpr int cutChars = 8192;

int logLength(const QPlainTextEdit *log)
{
    return log->document()->characterCount() - 1; // without the closing paragraph separator
}

// The received bytes up to their first NUL, decoded; of a chunk longer than the log holds only the end that
// could stay is decoded, so a flood costs no more than a full log.
QString keptTail(const QByteArray &text)
{
    const char *const begin = text.constData();
    const char *end = static_cast<const char *>(std::memchr(begin, '\0', size_t(text.size())));
    if (!end)
        end = begin + text.size();
    // The log keeps at most maxLogChars characters and no UTF-8 byte gives more than one, so the bytes before
    // the last maxLogChars of a long chunk are left undecoded.
    const char *from = end - begin > maxLogChars ? end - maxLogChars : begin;
    while (from > begin && from < end && (uchar(*from) & 0xC0) == 0x80) // not in the middle of a character
        ++from;
    QString tail = QString::fromUtf8(from, int(end - from));
    if (tail.size() > maxLogChars)
        tail = tail.right(maxLogChars);
    return tail;
}

} // namespace

FrmTerminal::FrmTerminal(ComThread *link, QWidget *parent) : QDialog(parent), link(link), ui(new Ui::FrmTerminal)
{
    ui->setupUi(this);
    setWindowFlags((windowFlags() & ~Qt::WindowContextHelpButtonHint) | Qt::WindowMinimizeButtonHint);
    // Where the form's font is missing, columns of printer output only line up in a fixed-width face.
    if (!QFontInfo(ui->mLog->font()).fixedPitch()) {
        const QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        ui->mLog->setFont(fixed);
        ui->eCmd->setFont(fixed);
    }
    ui->eCmd->installEventFilter(this);
}

FrmTerminal::~FrmTerminal()
{
    delete ui;
}

void FrmTerminal::appendLog(const QByteArray &text)
{
    const QString added = keptTail(text);
    if (added.isEmpty())
        return;
    QPlainTextEdit *log = ui->mLog;
    QScrollBar *bar = log->verticalScrollBar();
    const bool showedEnd = bar->value() == bar->maximum();
    const int scrolledTo = bar->value();
    // The user's cursor and selection stay as they are; one that ends at the end would otherwise grow.
    const int userAnchor = log->textCursor().anchor(), userPosition = log->textCursor().position();

    const int length = logLength(log);
    const int over = length + added.size() - maxLogChars;
    if (over > 0) {
        // Whole cuts, so the text is rewritten only now and then; a chunk that fills the log by itself leaves
        // nothing of the old text.
        const int cut = (over + cutChars - 1) / cutChars * cutChars;
        const QString kept = cut < length ? log->toPlainText().mid(cut) + added : added.mid(cut - length);
        log->setPlainText(kept);
        log->moveCursor(QTextCursor::End);
    } else {
        QTextCursor end(log->document());
        end.movePosition(QTextCursor::End);
        end.insertText(added);
        if (log->textCursor().anchor() != userAnchor || log->textCursor().position() != userPosition) {
            QTextCursor kept(log->document());
            kept.setPosition(userAnchor);
            kept.setPosition(userPosition, QTextCursor::KeepAnchor);
            log->setTextCursor(kept);
        }
        bar->setValue(scrolledTo); // a view scrolled up stays where the user put it
    }
    if (showedEnd)
        bar->setValue(bar->maximum());
}

void FrmTerminal::on_bSend_clicked()
{
    const QString command = ui->eCmd->text();
    if (command.isEmpty())
        return;
    // A typed line is read as a line of a file is: "G28 M84" goes as two commands, a comment goes nowhere.
    const QByteArray typed = command.toUtf8();
    const char *cursor = typed.constData();
    QList<QByteArray> commands;
    for (QByteArray one; !(one = tokenizeCommand(cursor, typed.constEnd(), nullptr)).isEmpty();)
        commands << one.chopped(1);
    // The reason goes into the log, where the person watches the line go out; the line stays, to be sent once paused.
    const QString refused = link->sendTyped(commands);
    if (!refused.isEmpty()) {
        const bool atLineStart = ui->mLog->document()->isEmpty() || ui->mLog->toPlainText().endsWith('\n');
        appendLog((atLineStart ? "" : "\n") + refused.toUtf8() + '\n');
    } else {
        ui->eCmd->clear();
    }
    if (commandHistory.isEmpty() || commandHistory.first() != command)
        commandHistory.prepend(command);
    historyIndex = -1;
}

void FrmTerminal::showEvent(QShowEvent *event)
{
    // A window restored from its icon comes back as the user left it.
    if (!event->spontaneous())
        ui->eCmd->setFocus();
    QDialog::showEvent(event);
}

void FrmTerminal::showHistoryEntry(int index)
{
    historyIndex = index;
    ui->eCmd->setText(commandHistory.at(index));
}

bool FrmTerminal::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != ui->eCmd || event->type() != QEvent::KeyPress)
        return QDialog::eventFilter(watched, event);
    switch (static_cast<QKeyEvent *>(event)->key()) {
    case Qt::Key_Return:
        on_bSend_clicked();
        return true;
    case Qt::Key_Escape:
        ui->eCmd->clear();
        historyIndex = -1;
        return true;
    case Qt::Key_Up:
        if (historyIndex < commandHistory.size() - 1)
            showHistoryEntry(historyIndex + 1);
        return true;
    case Qt::Key_Down:
        if (historyIndex > 0)
            showHistoryEntry(historyIndex - 1);
        return true;
    default:
        return false;
    }
}
