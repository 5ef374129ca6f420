#include "slicer/editor/objectlist.h"

#include "slicer/model/project.h"

#include <QItemSelectionModel>
#include <QListView>
#include <QStringListModel>

#include <algorithm>
#include <utility>
#include <vector>

ObjectList::ObjectList(QListView *view, Project &project, std::function<void()> changed)
    : view(view), project(project), changed(std::move(changed))
{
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
    objListUpdating = true;
    QStringList names;
    for (const Obj &o : project.objects)
        names << o.displayName;
    auto *model = static_cast<QStringListModel *>(view->model());
    model->setStringList(names);
    // One selection of runs of rows, given at once: the model compares each change with the whole selection
    // before, so row by row a project of many selected objects would take the square of their number.
    QItemSelection rows;
    const int count = project.objects.size();
    for (int first = 0; first < count; ++first) {
        if (!project.objects[first].selected)
            continue;
        int last = first;
        while (last + 1 < count && project.objects[last + 1].selected)
            ++last;
        rows.select(model->index(first, 0), model->index(last, 0));
        first = last;
    }
    view->selectionModel()->select(rows, QItemSelectionModel::ClearAndSelect);
    objListUpdating = false;
}

void ObjectList::on_ObjListViewChanged()
{
    if (objListUpdating)
        return;
    const auto *model = static_cast<const QStringListModel *>(view->model());
    const QStringList shown = model->stringList();
    // The selection's runs once, not a search of them for every row.
    std::vector<bool> rowSelected(size_t(shown.size()), false);
    for (const QItemSelectionRange &range : view->selectionModel()->selection())
        for (int row = std::max(range.top(), 0); row <= range.bottom() && row < shown.size(); ++row)
            rowSelected[size_t(row)] = true;
    bool current = shown.size() == project.objects.size();
    for (int i = 0; i < project.objects.size(); ++i) {
        Obj &o = project.objects[i];
        o.selected = i < shown.size() && rowSelected[size_t(i)];
        current = current && shown[i] == o.displayName;
    }
    // A list that missed an object or a new name is rebuilt at the next tick all the same.
    if (current)
        objListFingerprint = project.fingerprint();
    changed();
}
