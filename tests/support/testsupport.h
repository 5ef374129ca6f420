#pragma once
// Helpers shared by all test binaries.
#include <QByteArray>
#include <QDialogButtonBox>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>
#include <string>

class QFileDialog;
class QProcess;

namespace testsupport {

// The private folder that the test main made for this process (also HOME and every XDG folder).
QString tempRoot();

// Folder of the small checked-in test files (tests/data), ending with "/".
QString dataDir();

// Answers the next modal dialog that opens (within timeoutMs) by pressing the button with the given role
// or standard button, and hands its text to `seen` when given. Call before the code that opens it. Deleting
// the returned watcher withdraws the answer; it goes by itself once it has answered or timed out.
QPointer<QObject> answerNextModal(int standardButton, std::function<void(const QString &text)> seen = {},
                                  int timeoutMs = 5000);

// Hands the next file dialog that opens to `act`, which closes it. The dialog may refuse to close while its file
// list is still loading in the background; then `act` runs again on the next tick.
void onNextFileDialog(std::function<void(QFileDialog *)> act);

// Writes bytes to a file below tempRoot() and returns its path.
QString writeTempFile(const QString &name, const QByteArray &data);

// A FIFO below tempRoot() with a writer that waits for a reader to hand it bytes: code that opens the FIFO and
// waits for a writer gets them (and goes on as if it had read a file); code that refuses the FIFO leaves the
// writer waiting until the object ends it.
class WaitingFifo
{
public:
    WaitingFifo(const QString &name, const QByteArray &bytes);
    ~WaitingFifo();
    const QString path;

private:
    std::unique_ptr<QProcess> writer;
};

// Runs fn while no file of this process may grow beyond the given size: a write that passes it stops part
// way and then fails with "File too large", as on a full disk.
void withFileSizeLimit(long bytes, const std::function<void()> &fn);

// The text of what fn throws (a C string or a QString), or `nothing` when it throws neither.
template<class F> std::string thrownText(F &&fn, const char *nothing = "no exception")
{
    try {
        fn();
    } catch (const char *e) {
        return e;
    } catch (const QString &e) {
        return e.toStdString();
    }
    return nothing;
}

} // namespace testsupport
