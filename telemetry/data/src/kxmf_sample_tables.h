#pragma once
// Finds the camera's metadata-track samples in one file: an MP4/MOV file by
// walking its atoms and reading the metadata track's sample tables, or a raw
// metadata-stream file by its top-level entries. Every count is bounded by the
// bytes that hold it, and every move of the walk goes forward inside the file,
// so damaged input ends the scan instead of looping or allocating.
#include <cstdint>
#include <cstdio>
#include <vector>

namespace Kinetrax {
namespace detail {

struct KXMFSampleTables {
    // Sizes of a table, or one common size for every sample when commonSize is set.
    std::vector<uint32_t> sampleSizes;
    uint32_t commonSize = 0;
    uint64_t commonCount = 0;
    std::vector<uint64_t> sampleOffsets;

    // Samples that have both a size and an offset.
    uint32_t Count() const;
    uint32_t SizeAt(uint32_t index) const { return commonSize != 0 ? commonSize : sampleSizes[index]; }
};

// Scans the open file of that size from its start. A movie's metadata track may
// set *sampleDuration (seconds); a raw file never does.
void ScanKXMFFile(std::FILE* file, uint64_t fileSize, KXMFSampleTables* tables, double* sampleDuration);

}  // namespace detail
}  // namespace Kinetrax
