// libFuzzer target: the metadata search over arbitrary sample bytes. The
// input is copied into a buffer of exactly its size so that ASan sees any
// read past the sample.
#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/import/engine_utilities.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4) return 0;
    const char key[4] = {char(data[0]), char(data[1]), char(data[2]), char(data[3])};
    std::vector<uint8_t> sample(data + 4, data + size);
    uint32_t valueSize = 0, type = 0;
    const uint8_t* value = findSampleMetadataTuple(sample.data(), sample.size(), key, &valueSize, &type);
    if (value) {
        volatile uint8_t sink = 0;
        for (uint32_t i = 0; i < valueSize; ++i) sink = sink ^ value[i];
    }
    return 0;
}
