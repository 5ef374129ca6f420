#include "slicer/model/samplescene.h"

#include "slicer/model/meshgen.h"
#include "slicer/model/project.h"

namespace {

const Faces *cached(Project &project, Faces mesh)
{
    return project.cache.add(mesh);
}

// A new last object with its bottom centre at (x, 0, z), in front of the plate's centre for z > 0.
Obj &addObject(Project &project, const QString &name, const Faces *mesh, float x, float z)
{
    project.objects.append(Obj(&project.cache));
    Obj &o = project.objects.last();
    o.mesh = mesh;
    o.meshChanged();
    o.name = name;
    o.moveBottomTo(V3f(x, 0, z));
    return o;
}

} // namespace

void buildSampleScene(Project &project)
{
    project.clear();
    // Coarse tessellations keep the built-in file small; they still look round from the start view. The tall
    // one stands at the back, so it hides nothing.
    const Faces *ball = cached(project, meshgen::sphere(1000));
    addObject(project, "Torus", cached(project, meshgen::torus(2000)), 0, 0);
    addObject(project, "Ball", ball, -65, 15);
    addObject(project, "Ball", ball, 65, 15);
    addObject(project, "Cube", cached(project, meshgen::cube()), -40, 55);
    Obj &tower = addObject(project, "Tower", cached(project, meshgen::tower()), 0, 0);
    tower.transform = M44f::scaling(0.6f); // 90 mm tall, so that it does not dwarf the rest
    tower.moveBottomTo(V3f(45, 0, -55));
    project.updateNames();
    for (Obj &o : project.objects)
        o.display = o.transform;
}
