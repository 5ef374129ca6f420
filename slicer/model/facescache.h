#pragma once
// The meshes of one project, keyed by their hash. Identical meshes are stored once; objects, support columns,
// snapshots and project files refer to them by pointer or by hash.
#include "slicer/model/faces.h"

#include <QHash>

class FacesCache
{
public:
    FacesCache() = default;
    ~FacesCache();
    FacesCache(const FacesCache &) = delete;
    FacesCache &operator=(const FacesCache &) = delete;

    // Sets mesh.hash; stores a copy when the hash is new, which keeps its surface (Faces::keepSurface). Returns the
    // cached mesh of that hash, which for a mesh already present is the earlier one.
    const Faces *add(Faces &mesh);
    // Throws "FacesCache: FATAL error, hash not found." for an unknown hash.
    const Faces *get(quint32 hash) const;
    bool contains(quint32 hash) const { return meshes.contains(hash); }
    int size() const { return meshes.size(); }
    // Deletes every mesh. Objects that still point into the cache are left dangling: empty the object list
    // first.
    void clear();

private:
    QHash<quint32, Faces *> meshes;
};
