// libFuzzer target: arbitrary bytes as a look file, read through the look
// reader from a private folder as a pipeline would name it.
#include <cstddef>
#include <cstdint>

#include "engine/gil/gil_table.h"
#include "engine/import/colour_tables.h"
#include "testsupport/fuzz_scratch.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kztest::writeFuzzInput("fuzz.look", data, size);
    uint64_t opened = 0;
    if (gil_lut3d* lut = readLookFile(kztest::fuzzScratchFolder(), "fuzz", &opened)) gil_lut3d_destroy(lut);
    return 0;
}
