#pragma once
// The lit render list of a mesh that an object or the project owns, made by the first draw. Until then it is an
// empty handle: code that only slices never touches GL, and a program without a window links no GUI library.
#include "slicer/render/gllist.h"

#include <memory>

class PhongList
{
public:
    // The list, made on first use; drawing code only.
    GLList_Phong &get()
    {
        if (!list)
            list = std::make_shared<GLList_Phong>();
        return *list;
    }
    // Gives up this holder's list, so the next draw builds a new one. Copies share one list as copies of a
    // GLList share its buffers: a copy made before keeps drawing what it had.
    void clear() { list.reset(); }

private:
    std::shared_ptr<GLList_Phong> list;
};
