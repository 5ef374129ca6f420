#pragma once
// The object list of the Select panel: one row per object, by display name, whose selection and the objects'
// selected flags mirror each other. The list is rebuilt only when the project's fingerprint (names and flags)
// changed, so selecting in the 3D view shows in the list at the next tick.
#include <QObject>

#include <functional>

class Project;
class QListView;

class ObjectList : public QObject
{
    Q_OBJECT

public:
    // Gives the view a model of its own (the previous one is deleted); changed: the objects' flags were set
    // from the list.
    ObjectList(QListView *view, Project &project, std::function<void()> changed);

    // Once a tick: the rows and their selection follow the project when its fingerprint changed.
    void refresh();

public slots:
    // The user's selection of rows becomes the objects' selection; rows the list lacks count as unselected.
    void on_ObjListViewChanged();

private:
    QListView *view;
    Project &project;
    std::function<void()> changed;
    quint32 objListFingerprint = 0;
    bool objListUpdating = false; // the refresh writes the selection: the slot ignores what it hears then
};
