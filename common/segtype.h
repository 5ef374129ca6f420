#pragma once
// The kind of a tool path. The slicer writes the name after ";segType:" and both programs read it back;
// the values index per-type tables (speed and extrusion factors), so they never change.
#include <cstdint>

enum SegType : int32_t {
    Unknown = 0,
    Perimeter = 1,
    Loop = 2,
    HShell = 3,
    Infill = 4,
    Support = 5,
    SoftSupport = 6,
    Skirt = 7,
    Raft = 8,
    OuterHair = 9,
    InnerHair = 10,
    Travel = 11,
};

constexpr int segTypeCount = 12;

// The names by value: "Unknown", "Perimeter", ... "Travel".
extern const char *const segTypeNames[segTypeCount];

// The name of a type; an empty text for a value outside 0..11.
inline const char *segTypeName(int type)
{
    return type >= 0 && type < segTypeCount ? segTypeNames[type] : "";
}
