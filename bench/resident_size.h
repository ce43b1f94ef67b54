// A process's resident size as the kernel reports it.
#pragma once
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

namespace kzbench {

// Resident size of the process now (key "VmRSS:") or at its peak ("VmHWM:"), in MB; -1 when not readable.
inline double residentMb(int pid, const char* key) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);)
        if (line.compare(0, std::strlen(key), key) == 0) return std::atof(line.c_str() + std::strlen(key) + 1) / 1024.0;
    return -1;
}

}  // namespace kzbench
