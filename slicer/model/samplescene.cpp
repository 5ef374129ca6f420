#include "slicer/model/samplescene.h"

#include "slicer/model/meshgen.h"
#include "slicer/model/project.h"

#include <initializer_list>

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

void buildPreviewSample(Project &project)
{
    project.clear();
    // Overlapping boxes in one mesh: the slicer fills their union. The preview cameras are placed for exactly
    // these sizes.
    Faces mesh;
    for (const Box3f &b :
         {Box3f(V3f(-10, 0, -10), V3f(10, 6, 10)), Box3f(V3f(-10, 6, -10), V3f(4, 12, 4)),
          Box3f(V3f(-4.6f, 0, 9.5f), V3f(-3.4f, 10, 12.5f)), Box3f(V3f(-4.25f, 0, 12.5f), V3f(-3.75f, 10, 16))})
        mesh.faces += Faces::box(b).faces;
    // Where the mesh has it, not centred: the fin stands off the block's front.
    project.objects.append(Obj(&project.cache));
    Obj &o = project.objects.last();
    o.mesh = cached(project, mesh);
    o.meshChanged();
    o.name = "testobj";
    o.display = o.transform;
}
