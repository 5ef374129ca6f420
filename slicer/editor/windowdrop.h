#pragma once
// The main window as the target of file drags: a G-code file or a project is opened when dropped, models come
// into the project at once as a preview that follows the pointer, become one undo step when dropped and go again
// when the drag leaves. Nothing is taken while a modal box is open or the window is busy.
#include <QString>

#include <functional>

class FileOps;
class GlViewer;
class Project;
class QDragEnterEvent;
class QDragMoveEvent;
class QDropEvent;
class QObject;
class QPoint;
class QWidget;

// What a drop works with in the window.
struct WindowDropParts
{
    Project &project;
    FileOps &fileOps;
    GlViewer *viewer = nullptr;
    QWidget *window = nullptr;        // the drag's coordinates are the window's
    std::function<bool()> isBusy;     // a slice, load or support generation runs
    std::function<void()> showModels; // the objects' page, an open edit of the panels ended
    std::function<void(const QString &path)> loadGCode;
    std::function<void()> showProject; // the objects' page after a dropped project opened
};

class WindowDrop
{
public:
    explicit WindowDrop(const WindowDropParts &parts);

    void enter(QDragEnterEvent *event);
    void move(QDragMoveEvent *event);
    void leave();
    void drop(QDropEvent *event);

    // What the drag over the window carries: one project path, or model paths joined with "|"; "" for nothing.
    const QString &pending() const { return pendingDrop; }

private:
    // The view's mouse at pos of a drag over the window, and the dragged models on the plate under it; with snap
    // they are shown there at once.
    void follow(const QPoint &pos, bool snap);

    WindowDropParts parts;
    QString pendingDrop;
    QString pendingDropWarnings; // said when the previewed models are dropped
};
