#include "common/leakcheck.h"

// Present only in the sanitizer build.
extern "C" void __lsan_do_leak_check() __attribute__((weak));

LeakCheckBeforeExit::~LeakCheckBeforeExit()
{
    if (__lsan_do_leak_check)
        __lsan_do_leak_check();
}
