/*
 * Keeps a list view and the project's objects in step both ways: refresh carries names and
 * selection from the project to the view, on_ObjListViewChanged writes the user's selection back
 * and then calls changed. objListFingerprint holds the project state that the list last matched,
 * so refresh can return early.
 */
#include "slicer/objectlist.h"

#include "slicer/model/project.h"

#include <QItemSelectionModel>
#include <QListView>
#include <QStringListModel>

#include <utility>

ObjectList::ObjectList(QListView *view, Project &project, std::function<void()> changed)
    : view(view), project(project), changed(std::move(changed))
{
    // setModel neither deletes the replaced model nor keeps its selection model, so the old model
    // is deleted here and the connect has to follow setModel.
    QAbstractItemModel *previous = view->model();
    view->setModel(new QStringListModel(view));
    delete previous;
    connect(view->selectionModel(), &QItemSelectionModel::selectionChanged, this, &ObjectList::on_ObjListViewChanged);
}

void ObjectList::refresh()
{
    const quint32 fingerprint = project.fingerprint();
    if (fingerprint == objListFingerprint)
        return;
    objListFingerprint = fingerprint;
    // The select calls below emit selectionChanged row by row; without the flag the first would
    // write a half-restored selection back into the project.
    objListUpdating = true;
    QStringList names;
    for (const Obj &o : project.objects)
        names << o.displayName;
    auto *model = static_cast<QStringListModel *>(view->model());
    model->setStringList(names);
    QItemSelectionModel *selection = view->selectionModel();
    for (int i = 0; i < project.objects.size(); ++i)
        selection->select(model->index(i, 0),
                          project.objects[i].selected ? QItemSelectionModel::Select : QItemSelectionModel::Deselect);
    objListUpdating = false;
}

void ObjectList::on_ObjListViewChanged()
{
    if (objListUpdating)
        return;
    const QItemSelectionModel *selection = view->selectionModel();
    const auto *model = static_cast<const QStringListModel *>(view->model());
    const QStringList shown = model->stringList();
    bool current = shown.size() == project.objects.size();
    for (int i = 0; i < project.objects.size(); ++i) {
        Obj &o = project.objects[i];
        o.selected = i < shown.size() && selection->isSelected(model->index(i, 0));
        // current starts false when the sizes differ, so shown[i] is not read past its end.
        current = current && shown[i] == o.displayName;
    }
    // A list that missed an object or a new name is rebuilt at the next tick all the same.
    if (current)
        objListFingerprint = project.fingerprint();
    changed();
}
