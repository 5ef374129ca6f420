// stratel-slice: the headless slicing command (usage in tools/slicerun.cpp). It starts stratel-slicerun from its
// own folder with the same arguments, with passive waiting asked of the parallel runtime unless the
// environment already names a wait policy.
//
// A slice runs many short parallel loops; OpenMP threads that spin between them take the cores from each other
// and from every other program as soon as the machine has other work. The runtime reads its wait policy once,
// when it is loaded, so the choice must be in the environment before the slicing program starts. This small
// program loads nothing else, so the hand-over costs about a millisecond.
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

int main(int, char **argv)
{
    char self[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) {
        std::fprintf(stderr, "stratel-slice: cannot find its own folder: %s\n", std::strerror(errno));
        return 1;
    }
    self[n] = '\0';
    std::string program(self);
    program = program.substr(0, program.rfind('/') + 1) + "stratel-slicerun";
    setenv("OMP_WAIT_POLICY", "passive", 0);
    execv(program.c_str(), argv);
    std::fprintf(stderr, "stratel-slice: cannot start %s: %s\n", program.c_str(), std::strerror(errno));
    return 1;
}
