#include "error.h"

#include <cstdio>

namespace {
// Per thread rather than one pair for the process: a pipeline reads the pair
// right after its own calls to judge them, and with one shared pair a worker
// thread's success could clear a failure before it is read (a failed call
// would then pass for a good one).
thread_local gil_error t_error = {0, ""};
} // namespace

extern "C" const gil_error* gil_last_error(void)
{
    return &t_error;
}

extern "C" void gil_set_last_error(int flag, const char* message)
{
    t_error.flag = flag;
    t_error.message = message ? message : "";
    if (flag) {
        std::printf("%s\n", t_error.message);
        std::fflush(stdout);
    }
}

namespace gil {
int fail(const char* message)
{
    gil_set_last_error(1, message);
    return 1;
}

int ok()
{
    gil_set_last_error(0, "");
    return 0;
}
} // namespace gil
