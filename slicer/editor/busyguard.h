#pragma once
// Marks the main window busy for as long as it lives. Long operations that keep the window alive with
// processEvents (support generation, slicing, chunked G-code loads) hold one, so that the events they let
// through cannot change or replace the project or the G-code underneath them: while the window is busy, the
// keys that would do so are ignored, messages of other processes wait for a later tick and drops are refused.
// Guards nest; the window is busy while any is held.
class BusyGuard
{
public:
    explicit BusyGuard(int &depth) : depth(depth) { ++depth; }
    ~BusyGuard() { --depth; }
    BusyGuard(const BusyGuard &) = delete;
    BusyGuard &operator=(const BusyGuard &) = delete;

private:
    int &depth;
};
