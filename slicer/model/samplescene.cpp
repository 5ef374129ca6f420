#include "slicer/model/samplescene.h"

#include "slicer/model/meshgen.h"
#include "slicer/model/project.h"

namespace {

const Faces *cached(Project &project, Faces mesh)
{
    return project.cache.add(mesh);
}

void addObject(Project &project, const QString &name, const Faces *mesh)
{
    project.objects.append(Obj(&project.cache));
    Obj &o = project.objects.last();
    o.mesh = mesh;
    o.meshChanged();
    o.name = name;
}

} // namespace

void buildSampleScene(Project &project)
{
    project.clear();
    // Coarse tessellations keep the built-in file small; they still look round from the start view.
    const Faces *ball = cached(project, meshgen::sphere(1000));
    addObject(project, "Torus", cached(project, meshgen::torus(2000)));
    addObject(project, "Ball", ball);
    addObject(project, "Cube", cached(project, meshgen::cube()));
    addObject(project, "Table", cached(project, meshgen::overhang()));
    addObject(project, "Ball", ball);
    project.updateNames();
    project.arrangeAll();
    for (Obj &o : project.objects)
        o.display = o.transform;
}
