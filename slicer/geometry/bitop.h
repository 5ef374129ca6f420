#pragma once
// Operation codes of Plane1::bitwiseOp and bitwiseKernel, byte by byte with a the destination. Any other code
// leaves a unchanged.
#include <cstdint>

struct BitOp
{
    enum : int32_t {
        CopyB = 1,     // a = b
        AndB = 2,      // a = a AND b
        XorB = 3,      // a = a XOR b
        BAndC = 4,     // a = b AND c
        CAndNotAB = 5, // a = c AND NOT (a AND b)
        OrB = 6,       // a = a OR b
        OrNotB = 7,    // a = a OR NOT b
    };
};
