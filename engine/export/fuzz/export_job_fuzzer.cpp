// libFuzzer target: arbitrary text as an export job document, read as the
// worker reads it (with the format properties of the rendering formats too),
// then its output and media paths listed and its outputs checked.
#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/export/export_job.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    TRExportJob job;
    if (readExportJob(text, false, &job) != kTROk) return 0;
    if (job.rendersPlayList()) readExportFormatProperties(&job);
    (void)job.outputPaths();
    (void)job.mediaPaths();
    (void)exportFormatName(job.format);
    return 0;
}
