// Arbitrary blocks through the walker and both parsers.
#include <cstddef>
#include <cstdint>

#include "app-desktop/mediaservice/zemi/metadata_block.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    KXMFLumitagParser lumitags(true);
    lumitags.Parse(data, size);
    // Starts at zero so that the record loop does nothing if no count is written.
    uint32_t count = 0;
    lumitags.GetRecordCount(&count);
    LumitagRecord record;
    for (uint32_t i = 0; i < count; ++i) lumitags.GetRecord(i, &record);
    KXMFMediaTypeParser kind;
    kind.Parse(data, size);
    KXMFWalker walker(data, size);
    uint8_t buffer[256];
    // The cap ends the loop even if steps keep succeeding.
    for (int i = 0; i < 10000 && walker.Step(true) == 0; ++i) walker.CopySamples(buffer, sizeof buffer, 0, 1);
    // The searches get a fresh walker, since the loop has already moved the first one.
    KXMFWalker other(data, size);
    other.Find(0x54595045);
    other.FindTypeDescriptor();
    return 0;
}
