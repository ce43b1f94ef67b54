#include "engine/export/progress_file_output.h"

#include <cmath>
#include <cstdio>

NormalizedExportProgressFileOutput::NormalizedExportProgressFileOutput(const std::string& path)
    : GlobalCallerCallType_double_Procedure(nullptr, nullptr), m_path(path) {}

int NormalizedExportProgressFileOutput::percentOf(double fraction) {
    const double percent = fraction * 100.0;
    if (std::isnan(percent)) return 0;
    if (percent >= 100.0) return 100;
    if (percent <= -99.0) return -99;  // still three characters
    return static_cast<int>(percent);
}

void NormalizedExportProgressFileOutput::invoke() {
    if (m_path == "null") return;
    FILE* file = std::fopen(m_path.c_str(), "w");
    if (!file) return;
    std::fprintf(file, "%3d\n", percentOf(getArgument()));
    std::fclose(file);
}
