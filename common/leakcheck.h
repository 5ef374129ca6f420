#pragma once
// The sanitizer build's leak check at a moment the program chooses rather than at exit.

// Runs the leak check when it goes, in place of the one at exit; does nothing in other builds. A program that
// draws with OpenGL declares one right after its application object, so the check runs while the display is still
// open: closing the display unloads the GL driver, and the memory its globals held until then would show as
// leaked at exit, in frames of a library no longer there to name.
class LeakCheckBeforeExit
{
public:
    LeakCheckBeforeExit() = default;
    LeakCheckBeforeExit(const LeakCheckBeforeExit &) = delete;
    LeakCheckBeforeExit &operator=(const LeakCheckBeforeExit &) = delete;
    ~LeakCheckBeforeExit();
};
