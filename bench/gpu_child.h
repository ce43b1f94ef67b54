#pragma once
// The GPU run mode is fixed per process, so a benchmark measures it in a
// child: this program again with KAVEX_GIL_RUNMODE=gpu, the given variable
// set to 1 and only the cases matching filter (by default its "internal"
// ones), which print "seconds <mean>".
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

// The child's seconds; 0 when it could not run or printed none.
inline double gpuChildSeconds(const char* childFlag, const char* filter = "internal") {
    char path[4096] = {0};
    if (readlink("/proc/self/exe", path, sizeof path - 1) <= 0) return 0;
    // The filter library prints its shaders; the result is the marked line.
    const std::string cmd =
        std::string("KAVEX_GIL_RUNMODE=gpu ") + childFlag + "=1 " + path + " --benchmark_filter='" + filter + "'";
    double seconds = 0;
    if (FILE* p = popen(cmd.c_str(), "r")) {
        char line[512];
        while (std::fgets(line, sizeof line, p))
            if (!std::strncmp(line, "seconds ", 8)) seconds = std::atof(line + 8);
        pclose(p);
    }
    return seconds;
}
