/*
 * Holds the segment type names in SegType's value order: index 4 gives "Infill".
 */
#include "common/segtype.h"

const char *const segTypeNames[segTypeCount] = {"Unknown",     "Perimeter", "Loop", "HShell",    "Infill",    "Support",
                                                "SoftSupport", "Skirt",     "Raft", "OuterHair", "InnerHair", "Travel"};
