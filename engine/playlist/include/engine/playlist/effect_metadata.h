#pragma once
// The reader of a clip's "effects" JSON object into an effect chain. The
// story editor fills the one slot at start-up; without it every effect
// metadata call fails as a rejected chain does. Thread-safe.
#include <cstdint>

class TRMetaData2;
struct cJSON;

// Appends the effects named by "fxorder" and reads "camera": 0 on success,
// 1 on failure (what was appended stays). Messages go to stdout when asked.
using MetaData2Parser = uint32_t (*)(TRMetaData2* list, const cJSON* effects, bool messages);

// Null empties the slot.
void registerMetaData2Parser(MetaData2Parser parser);
