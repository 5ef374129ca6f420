// The terminal window on a link that stays closed: what it queues, its history keys and its log.
#include "host/frmterminal.h"

#include "host/comthread.h"
#include "tests/host/simprinter.h"

#include <QApplication>
#include <QFontInfo>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QToolButton>
#include <gtest/gtest.h>

namespace test_frmterminal {

// Drives a terminal window through synthetic key events and log chunks, then checks what reaches
// the link's queue, the history and the log. Each test gets its own link and window; SetUp shows
// the window and looks up its two edit widgets by object name, and a failed lookup there stops the
// test before its body runs. Typed text goes through type() and key() into the command line, and
// takeQueued() hands back the bytes queued since its last call, so expectations depend on the
// order of sends and takes.
class Terminal : public ::testing::Test
{
protected:
    void SetUp() override
    {
        term.show();
        cmd = term.findChild<QLineEdit *>("eCmd");
        log = term.findChild<QPlainTextEdit *>("mLog");
        ASSERT_TRUE(cmd && log);
        cmd->setFocus();
    }

    void key(int k, const QString &text = QString())
    {
        // sendEvent delivers synchronously and takes no ownership, so the event can live on the
        // stack and its effect can be checked as soon as key() returns.
        QKeyEvent press(QEvent::KeyPress, k, Qt::NoModifier, text);
        QApplication::sendEvent(cmd, &press);
        QKeyEvent release(QEvent::KeyRelease, k, Qt::NoModifier, text);
        QApplication::sendEvent(cmd, &release);
    }
    void type(const QString &text)
    {
        // Qt's letter key codes are the upper-case characters, while the line edit inserts the
        // event's text: 'g' is sent as key 'G' with text "g" and stays lower case.
        for (QChar c : text)
            key(c.toUpper().unicode(), QString(c));
    }
    void send(const QString &text)
    {
        type(text);
        key(Qt::Key_Return);
    }
    // The command line after each key.
    QStringList shown(std::initializer_list<int> keys)
    {
        QStringList texts;
        for (int k : keys) {
            key(k);
            texts << cmd->text();
        }
        return texts;
    }

    // Declared before the window that holds its address, so it is destroyed after it.
    LinkUnderTest link;
    FrmTerminal term{&link};
    QLineEdit *cmd = nullptr;
    QPlainTextEdit *log = nullptr;
};

TEST_F(Terminal, FormAndFixedWidthFont)
{
    EXPECT_EQ(term.objectName(), "FrmTerminal");
    EXPECT_FALSE(term.windowFlags() & Qt::WindowContextHelpButtonHint);
    EXPECT_TRUE(term.windowFlags() & Qt::WindowMinimizeButtonHint);
    // QFontInfo describes the font really in use, so a fixed-width request that fell back to a
    // proportional font fails here.
    EXPECT_TRUE(QFontInfo(log->font()).fixedPitch());
    EXPECT_TRUE(QFontInfo(cmd->font()).fixedPitch());
    EXPECT_TRUE(log->isReadOnly());
    EXPECT_EQ(term.findChild<QToolButton *>("bSend")->text(), "Send");
}

TEST_F(Terminal, ReturnQueuesTheLineAndRecordsIt)
{
    send("M105");
    EXPECT_EQ(link.takeQueued(), "M105\n");
    EXPECT_EQ(cmd->text(), "");
    EXPECT_EQ(term.history(), QStringList{"M105"});

    send("M105"); // the same line again: still one entry
    EXPECT_EQ(term.history(), QStringList{"M105"});
    send("A");
    send("B");
    send("A");
    // Newest first, and only a repeat of the latest entry is dropped: A is listed twice because B
    // came between.
    EXPECT_EQ(term.history(), (QStringList{"A", "B", "A", "M105"}));
    EXPECT_EQ(link.takeQueued(), "M105\nA\nB\nA\n");

    key(Qt::Key_Return); // an empty line sends nothing, by key or by button
    term.findChild<QToolButton *>("bSend")->click();
    EXPECT_EQ(link.takeQueued(), "");
    EXPECT_EQ(term.history().size(), 4);
}

// A typed line is cut into commands as a line of a file is: the history keeps the line as typed.
TEST_F(Terminal, ATypedLineIsReadAsAFileLineIs)
{
    // Two commands on one line are split, but M1 after the M42 parameters is not; a semicolon
    // inside quotes is no comment. A line that is all comment queues nothing yet still enters the
    // history.
    const std::pair<const char *, QByteArray> cases[] = {
        {"g28 m84", "g28\nm84\n"},
        {"; a comment", ""},
        {"G1 X10 ; to the side", "G1 X10\n"},
        {"M117 \"a;b\" ;c", "M117 \"a;b\"\n"},
        {"M42 P4 S255 M1", "M42 P4 S255 M1\n"},
        {"PRINT_START BED=60", "PRINT_START BED=60\n"},
    };
    for (const auto &[typed, queued] : cases) {
        SCOPED_TRACE(typed);
        send(typed);
        EXPECT_EQ(link.takeQueued(), queued);
        EXPECT_EQ(term.history().value(0), typed);
    }
}

TEST_F(Terminal, UpAndDownWalkTheHistory)
{
    send("A");
    send("B");
    // Both ends hold: the third Up stays on the oldest entry, A, and the second Down stays on B
    // instead of clearing the line.
    EXPECT_EQ(shown({Qt::Key_Up, Qt::Key_Up, Qt::Key_Up, Qt::Key_Down, Qt::Key_Down}),
              (QStringList{"B", "A", "A", "B", "B"}));

    key(Qt::Key_Up);
    key(Qt::Key_Escape);
    EXPECT_EQ(cmd->text(), "");
    EXPECT_TRUE(term.isVisible()) << "Escape in the command line only clears it";
    // Escape also restarts the walk: Up gives the newest entry, B, though A was showing before.
    EXPECT_EQ(shown({Qt::Key_Up}), QStringList{"B"});

    key(Qt::Key_Return); // a line taken from the history is sent like a typed one
    EXPECT_EQ(link.takeQueued(), "A\nB\nB\n");
    EXPECT_EQ(shown({Qt::Key_Down}), QStringList{""});
}

TEST_F(Terminal, LogJoinsChunksAndStopsAtNul)
{
    term.appendLog("ok T:2");
    term.appendLog("15 B:60\n");
    // The explicit length of 9 carries the bytes past the NUL, which a plain C string would lose.
    term.appendLog(QByteArray("G28\n\0junk", 9));
    term.appendLog("");
    term.appendLog("\xc2\xb0");
    EXPECT_EQ(log->toPlainText(), QString("ok T:215 B:60\nG28\n") + QChar(0xB0));
}

TEST_F(Terminal, LogIsCutByHalfPastItsLimit)
{
    QByteArray text;
    for (int i = 0; text.size() < 16000; ++i)
        text += QByteArray::number(i).rightJustified(79, '.') + '\n';
    text.truncate(16000);
    term.appendLog(text);
    ASSERT_EQ(log->toPlainText().size(), 16000);
    const QByteArray more(500, 'x');
    term.appendLog(more);
    // 16000 + 500 characters pass the limit, and the first 8192 go: 16500 - 8192 = 8308. The cut
    // ignores line ends, falling 32 characters into an 80-character line.
    EXPECT_EQ(log->toPlainText(), QString::fromLatin1((text + more).right(8308)));
}

TEST_F(Terminal, ViewFollowsTheEndOnlyWhenItWasThere)
{
    QScrollBar *bar = log->verticalScrollBar();
    for (int i = 0; i < 100; ++i)
        term.appendLog("line " + QByteArray::number(i) + '\n');
    // Without a scroll range, value and maximum would both be 0 and the checks below would prove
    // nothing.
    ASSERT_GT(bar->maximum(), 0);
    EXPECT_EQ(bar->value(), bar->maximum());
    const int before = bar->maximum();
    term.appendLog("more\n");
    EXPECT_GT(bar->maximum(), before);
    EXPECT_EQ(bar->value(), bar->maximum());

    QTextCursor selection(log->document());
    selection.setPosition(3);
    selection.movePosition(QTextCursor::End, QTextCursor::KeepAnchor); // up to the very end
    log->setTextCursor(selection);
    // Set after the cursor, because setTextCursor may scroll the view to it.
    bar->setValue(10);
    const QString selected = log->textCursor().selectedText();
    term.appendLog("and more\n");
    EXPECT_EQ(bar->value(), 10);
    EXPECT_EQ(log->textCursor().selectedText(), selected);
    EXPECT_TRUE(log->toPlainText().endsWith("more\nand more\n"));
}

TEST_F(Terminal, AChunkLargerThanTheLogKeepsItBounded)
{
    term.appendLog(QByteArray(16000, 'a'));
    // Two-byte characters, cut anywhere by the link's reads: the log starts on a whole one.
    QByteArray chunk;
    for (int i = 0; i < 30000; ++i)
        chunk += "\xc3\xa9";
    term.appendLog(chunk + "end\n" + QByteArray("\0tail", 5));
    const QString text = log->toPlainText();
    EXPECT_LE(text.size(), 16384);
    EXPECT_GT(text.size(), 8192);
    EXPECT_TRUE(text.endsWith(QString(100, QChar(0xE9)) + "end\n"));
    // The 4 stands for "end\n"; a replacement character from a split pair would make the size
    // exceed this sum.
    EXPECT_EQ(text.count('a') + text.count(QChar(0xE9)) + 4, text.size()) << "no broken character";
}

} // namespace test_frmterminal
