/*
 * Runs new, open, save and undo as exchanges with the document's owner: a method fills or empties
 * the shared buffer, emits fileOp, and judges the result by whether the handler threw. Names,
 * digest, history and the change counter move only after the owner has taken or given its bytes
 * and any file write has succeeded. The present state sits in snapshot and its neighbours in the
 * two lists, so an edit must already be made when chg is called. The counter savedCnt decides
 * whether the user is asked before the document is dropped.
 */
#include "slicer/model/fileops.h"

#include "common/exceptiontext.h"
#include "common/files.h"
#include "common/qmyapp.h"
#include "common/widgetstate.h"

#include <QCryptographicHash>
#include <QFile>
#include <QPushButton>

namespace {

QMessageBox::StandardButton askWithBox(const QString &text, const QString &informativeText)
{
    QMessageBox box;
    box.setText(text);
    box.setInformativeText(informativeText);
    box.setStandardButtons(QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel);
    box.setDefaultButton(QMessageBox::Save);
    // Closing the box counts as Cancel, its escape button.
    return QMessageBox::StandardButton(box.exec());
}

bool askOverwriteWithBox(const QString &text)
{
    QMessageBox box;
    box.setIcon(QMessageBox::Warning);
    box.setText(text);
    box.setInformativeText("Do you want to overwrite it with your version?");
    QPushButton *overwrite = box.addButton("&Overwrite", QMessageBox::DestructiveRole);
    // Cancel is the default, so a hasty Enter leaves the file on disk alone.
    box.setDefaultButton(box.addButton(QMessageBox::Cancel));
    box.exec();
    // The result of exec says nothing useful for a custom button, so the clicked button itself is
    // compared; Escape ends on Cancel and gives false.
    return box.clickedButton() == overwrite;
}

// Serves only to tell whether a file's bytes changed, which saves keeping the whole file in memory
// for comparison.
QByteArray digestOf(const QByteArray &bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha1);
}

} // namespace

FileOps::FileOps(const QString &typeName, const QString &extension, QObject *parent)
    : QObject(parent), extension(extension), typeName(typeName)
{
    openDialog = [](const QString &caption, const QString &folder, const QString &filter, const QString &key) {
        return openFileDialog(nullptr, caption, folder, filter, key);
    };
    saveDialog = [](const QString &caption, const QString &proposal, const QString &filter, const QString &key) {
        return saveFileDialog(nullptr, caption, proposal, filter, key);
    };
    askSaveChanges = askWithBox;
    reportError = handleException;
    askOverwriteChanged = askOverwriteWithBox;
}

QString FileOps::filter() const
{
    // For example, "Stratel project" and ".stprj" give "Stratel project (*.stprj)".
    return typeName + " (*" + extension + ")";
}

void FileOps::report(const QString &text)
{
    if (reportError)
        reportError(text);
}

bool FileOps::emitGuarded(FileOpEnum op, QString *failure)
{
    // The handler runs inside emit, so its exception arrives here and goes no further; callers see
    // a plain false.
    try {
        emit fileOp(op);
        return true;
    } catch (...) {
        if (failure)
            *failure = exceptionText();
        else
            report(exceptionText());
    }
    return false;
}

bool FileOps::setData(const QByteArray &data, bool fromFile)
{
    buffer = data;
    return emitGuarded(fromFile ? LoadDocument : RestoreSnapshot);
}

QByteArray FileOps::getData(bool forFile, bool *ok)
{
    // Emptied first, so that bytes left from an earlier exchange cannot pass for the owner's
    // answer. After a failure the buffer may hold anything the owner had put there, and only ok
    // tells.
    buffer.clear();
    const bool done = emitGuarded(forFile ? SaveDocument : TakeSnapshot);
    if (ok)
        *ok = done;
    return buffer;
}

bool FileOps::askToSave()
{
    if (savedCnt == 0)
        return true;
    switch (askSaveChanges("The " + typeName + " has been modified.", "Do you want to save your changes?")) {
    case QMessageBox::Save:
        // With no file name yet this opens the save dialog; cancelling it, or a failed write,
        // gives false and so stops the close, new or open that asked.
        return save(fileName);
    case QMessageBox::Discard:
        return true;
    default:
        return false;
    }
}

bool FileOps::new_(bool ask)
{
    if (ask && !askToSave())
        return false;
    if (!setData(QByteArray(), true))
        return false;
    fileName.clear();
    fileDigest.clear();
    isNew = true;
    // An empty snapshot stands for the new document: undoing the first change hands the owner
    // empty bytes to restore.
    snapshot.clear();
    undoList.clear();
    redoList.clear();
    savedCnt = 0;
    return true;
}

bool FileOps::open(const QString &path, bool ask, QString *refusal)
{
    if (ask && !askToSave())
        return false;
    QString target = path;
    if (target.isEmpty()) {
        target = openDialog("Open " + typeName, QString(), filter(), typeName);
        if (target.isEmpty())
            return false;
    }
    const QByteArray data = readDocument(target, {typeName, "opened", "open"});
    // Empty bytes would ask the owner for a new document: an unreadable or emptied file must not pass for one
    // under its own name, where the next save would overwrite it.
    if (data.isEmpty()) {
        report(QStringLiteral("Cannot read \"%1\"").arg(target));
        return false;
    }
    // Emitted directly rather than through setData, which would report the bare reason without the
    // file's name.
    buffer = data;
    QString failure;
    if (!emitGuarded(LoadDocument, &failure)) {
        if (refusal)
            *refusal = failure;
        report(QStringLiteral("Cannot open \"%1\": %2").arg(target, readableReason(failure)));
        return false;
    }
    fileName = target;
    fileDigest = digestOf(data);
    isNew = false;
    // The undo form may differ from the file form, so it is asked from the owner once the file is
    // loaded.
    snapshot = getData(false);
    undoList.clear();
    redoList.clear();
    savedCnt = 0;
    return true;
}

QString FileOps::askSavePath(const QString &proposal)
{
    return saveDialog("Save " + typeName, proposal, filter(), typeName);
}

bool FileOps::save(const QString &path)
{
    const QString target = path.isEmpty() ? askSavePath(QString()) : path;
    // Asked before the owner builds its bytes, so a refusal leaves everything untouched.
    if (target.isEmpty() || !mayOverwrite(target))
        return false;
    bool ok = false;
    const QByteArray data = getData(true, &ok);
    if (!ok || !writeTo(target, data))
        return false;
    fileName = target;
    fileDigest = digestOf(data);
    isNew = false;
    // The undo list survives a save. One undo afterwards makes the counter -1, which counts as
    // changed.
    savedCnt = 0;
    return true;
}

bool FileOps::mayOverwrite(const QString &path)
{
    // Only the document's own file is compared with the digest; a path that differs from fileName
    // passes without this question.
    if (path != fileName || fileDigest.isEmpty())
        return true;
    QFile file(path);
    // A file that is gone or unreadable holds nobody's changes; the write says why it fails, if it does.
    if (!file.open(QIODevice::ReadOnly) || digestOf(file.readAll()) == fileDigest)
        return true;
    // With no question installed the answer is no, and the save stops.
    return askOverwriteChanged &&
           askOverwriteChanged(
               QStringLiteral("\"%1\" was changed on disk since it was opened or saved here.").arg(path));
}

bool FileOps::writeTo(const QString &path, const QByteArray &data)
{
    QString reason;
    if (writeFile(path, data, &reason))
        return true;
    report(QStringLiteral("Cannot write \"%1\": %2").arg(path, reason));
    return false;
}

bool FileOps::saveCopy(const QString &path)
{
    bool ok = false;
    const QByteArray data = getData(true, &ok);
    return ok && writeTo(path, data);
}

bool FileOps::canCloseApp()
{
    return askToSave();
}

bool FileOps::clickNew()
{
    // An untouched new document is kept as it is, with no question and no request to the owner.
    if (isNew && savedCnt == 0)
        return true;
    return new_(true);
}

void FileOps::clickOpen()
{
    open(QString(), true);
}

void FileOps::clickSave()
{
    if (fileName.isEmpty()) {
        clickSaveAs();
        return;
    }
    // An unchanged document is not written again.
    if (savedCnt == 0 && !isNew)
        return;
    save(fileName);
}

void FileOps::clickSaveAs()
{
    const QString target = askSavePath(fileName);
    if (!target.isEmpty())
        save(target);
}

void FileOps::chg(const QString &description)
{
    redoList.clear();
    bool ok = false;
    const QByteArray current = getData(false, &ok);
    // Without a snapshot the history keeps its last good state; the change still counts, so that closing asks.
    if (ok) {
        // The edit is already made, so the old snapshot is the state before it and goes onto the
        // undo list.
        undoList.append(UndoEntry{snapshot, description});
        snapshot = current;
    }
    // A negative counter stays put: the saved state lay in the redo list just cleared. Save, undo
    // (-1), then a change leaves -1, so later undo and redo cannot bring it to 0 and make the
    // document look saved.
    if (savedCnt >= 0)
        ++savedCnt;
}

// The caller makes sure that from is not empty. With states A, B and C, C being current, undo
// restores B, puts C on the redo list and leaves A on the undo list.
bool FileOps::step(QList<UndoEntry> &from, QList<UndoEntry> &to)
{
    // A snapshot the owner refuses leaves its document as it was, so the history stays where it was too.
    if (!setData(from.last().snapshot, false))
        return false;
    to.append(UndoEntry{snapshot, QString()});
    snapshot = from.takeLast().snapshot;
    return true;
}

void FileOps::undo()
{
    // The counter moves only when the owner took the snapshot, so it keeps pace with the lists.
    if (!undoList.isEmpty() && step(undoList, redoList))
        --savedCnt;
}

void FileOps::redo()
{
    if (!redoList.isEmpty() && step(redoList, undoList))
        ++savedCnt;
}

// The current snapshot stays, so the next change can still be undone to this state.
void FileOps::clearHistory()
{
    undoList.clear();
    redoList.clear();
    savedCnt = 0;
}

// Counts the undo list alone, without the redo list or the current snapshot.
int FileOps::undoSize() const
{
    int size = 0;
    for (const UndoEntry &e : undoList)
        size += e.snapshot.size();
    return size;
}

QString FileOps::stats() const
{
    return QString::asprintf("undoCnt:%d redoCnt:%d isChanged:%d isNew:%d undoSize:%d savedCnt:%d fileName:%s",
                             int(undoList.size()), int(redoList.size()), savedCnt != 0 ? 1 : 0,
                             isNew && savedCnt == 0 ? 1 : 0, undoSize(), savedCnt, fileName.toUtf8().constData());
}
