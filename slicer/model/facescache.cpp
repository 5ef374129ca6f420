/*
 * Owns one heap copy of a mesh per corner hash; the pointers handed out last until clear or
 * destruction.
 */
#include "slicer/model/facescache.h"

FacesCache::~FacesCache()
{
    clear();
}

const Faces *FacesCache::add(Faces &mesh)
{
    perfBegin("MeshHash");
    mesh.hash = mesh.computeHash();
    perfEnd("MeshHash");
    auto it = meshes.find(mesh.hash);
    if (it == meshes.end()) {
        it = meshes.insert(mesh.hash, new Faces(mesh));
        // Called on the stored copy, since copying a Faces drops the kept flags.
        it.value()->keepSurface();
    }
    return it.value();
}

const Faces *FacesCache::get(quint32 hash) const
{
    const auto it = meshes.find(hash);
    if (it == meshes.end())
        throw "FacesCache: FATAL error, hash not found.";
    return it.value();
}

void FacesCache::clear()
{
    qDeleteAll(meshes);
    meshes.clear();
}
