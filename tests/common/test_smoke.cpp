/*
 * Checks that roundToInt takes the half 2.5 to 3.
 */
#include "common/utils.h"
#include <gtest/gtest.h>
TEST(Smoke, RoundToInt) { EXPECT_EQ(roundToInt(2.5f), 3); }
