#pragma once
// The life of one document: new, open, save, save as, the question whether to save changes, and undo and redo
// by whole-document snapshots. FileOps never looks inside the document: it asks its owner for the bytes, or
// hands it bytes to rebuild from, through the signal fileOp and the shared buffer.
#include <QByteArray>
#include <QList>
#include <QMessageBox>
#include <QObject>
#include <QString>
#include <functional>

// The request of fileOp; the buffer travels in (load, restore) or out (save, snapshot).
enum FileOpEnum {
    LoadDocument = 0,    // in: file bytes; empty means a new, empty document
    SaveDocument = 1,    // out: file bytes
    RestoreSnapshot = 2, // in: snapshot bytes
    TakeSnapshot = 3,    // out: snapshot bytes
};

struct UndoEntry
{
    QByteArray snapshot;
    QString description; // the caller's name for the change; kept for diagnostics
};

// The owner's handler is connected directly and runs inside fileOp. When it refuses bytes for LoadDocument or
// RestoreSnapshot it throws (a C string or a QString) and leaves the document as it was: FileOps then keeps its
// own state too and reports the error, so a refused file never replaces the open document.
class FileOps : public QObject
{
    Q_OBJECT
public:
    FileOps(const QString &typeName, const QString &extension, QObject *parent = nullptr);

    // True when the document is unchanged or the user saved it or discarded the changes.
    bool askToSave();
    // Hand the owner bytes to load (fromFile) or restore; false when it refused them (reported).
    bool setData(const QByteArray &data, bool fromFile);
    // The document in the file form (forFile) or the undo form; ok false when the owner failed (reported).
    QByteArray getData(bool forFile, bool *ok = nullptr);

    // What the user is asked and how errors reach the user. They start as the file dialogs of the widget state,
    // a Save/Discard/Cancel box and handleException; tests replace them.
    // (caption, start folder, filter, dialog key) -> chosen path, empty when cancelled.
    std::function<QString(const QString &, const QString &, const QString &, const QString &)> openDialog;
    // (caption, proposed path, filter, dialog key) -> chosen path, empty when cancelled.
    std::function<QString(const QString &, const QString &, const QString &, const QString &)> saveDialog;
    // (text, informative text) -> Save, Discard or Cancel.
    std::function<QMessageBox::StandardButton(const QString &, const QString &)> askSaveChanges;
    std::function<void(const QString &)> reportError;
    // (text) -> whether to save over a file that changed on disk since this document was opened or saved: another
    // window or user saved it meanwhile, and saving would drop their changes unsaid.
    std::function<bool(const QString &)> askOverwriteChanged;

    QString fileName;  // empty while the document was never opened or saved
    QByteArray buffer; // exchanged with the owner during fileOp
    bool isNew = true; // after new_, until the document is opened or saved
    QString extension; // with its dot
    QString typeName;
    QByteArray snapshot;                 // undo form of the current state
    QList<UndoEntry> undoList, redoList; // the last entry is the top
    // Changes since the last save, open or new; negative after undoing past the save point.
    int savedCnt = 0;
    // The digest of fileName's bytes as this document last read or wrote them; empty while it has no file.
    QByteArray fileDigest;

signals:
    void fileOp(FileOpEnum op);

public slots:
    bool new_(bool ask = true);
    // An empty path asks with the open dialog. A missing file throws readFile's message. Bytes the owner refuses
    // are reported with the file's name and the owner's reason as a person reads it; refusal, when given, gets
    // the owner's own words.
    bool open(const QString &path, bool ask = true, QString *refusal = nullptr);
    // An empty path asks with the save dialog. A failed write is reported and the document stays modified.
    bool save(const QString &path);
    // Writes the document to path and leaves it as it was: its name, its changes and its history. False when the
    // owner or the write failed (reported).
    bool saveCopy(const QString &path);
    bool canCloseApp();
    bool clickNew();
    void clickOpen();
    void clickSave();
    void clickSaveAs();
    // Records a change the editor has just made.
    void chg(const QString &description = QString());
    void undo();
    void redo();
    // Forgets undo and redo; the document as it is counts as unchanged.
    void clearHistory();
    int undoSize() const;
    QString stats() const;

private:
    QString filter() const;
    void report(const QString &text);
    // Emits the request; whatever the owner throws gives false and is reported, or with failure given put there.
    bool emitGuarded(FileOpEnum op, QString *failure = nullptr);
    QString askSavePath(const QString &proposal);
    // False when path is this document's file, someone changed it since, and the user keeps their version.
    bool mayOverwrite(const QString &path);
    bool writeTo(const QString &path, const QByteArray &data); // reports a failure
    // Moves the top of `from` to `snapshot`, the current one onto `to`, and restores it.
    bool step(QList<UndoEntry> &from, QList<UndoEntry> &to);
};
