#pragma once
// A change of the render state for one scope, undone when the scope ends, also when the drawing inside throws:
// the state is never reset between frames, so whatever a failed frame left behind would stay.
#include "slicer/render/glstate.h"

#include <functional>
#include <type_traits>
#include <utility>

class StateScope
{
public:
    // Sets a field (usually one of glState's) to value; its earlier value comes back at the end.
    template<typename T>
    StateScope(T &field, const std::decay_t<T> &value) : restore([&field, saved = field] { field = saved; })
    {
        field = value;
    }

    // Saves the matrix of that id ('m', 'v', 'p' or 't') on its stack, for the caller to change; popped at the end.
    // An invalid id throws as pushMatrix does, and nothing is popped.
    explicit StateScope(char matrixId) : restore([matrixId] { glState.popMatrix(matrixId); })
    {
        glState.pushMatrix(matrixId);
    }

    // Runs restore at the end: for GL state the render state does not hold.
    explicit StateScope(std::function<void()> restore) : restore(std::move(restore)) {}

    ~StateScope() { restore(); }
    StateScope(const StateScope &) = delete;
    StateScope &operator=(const StateScope &) = delete;

private:
    std::function<void()> restore;
};
