#pragma once
// The "effects" of a video or still-image-set entry of an edit list: effect
// chains ("kavex_metadata_2") parsed into the intermediate codec's user data,
// ready metadata blocks, blocks made from named settings, and optical-flow
// retiming. Problems are printed on stdout, one line each, when verbose.
#include <cstdint>

#include "engine/entries/metadata2.h"

struct cJSON;
class TRMediaPlayerPlayListEntryVisualEffectsInterface;

namespace kz::story {

// The effect chain is the metadata record itself (TRMetaData2, which holds the
// effects and the camera) and a keyframed parameter is its AnimatedValue: the
// names the record's own definition gives them.

// Fills the chain from a "kavex_metadata_2" effect object: 0, or 1 on
// failure (what was appended stays).
uint32_t parseMetaData2Effect(TRMetaData2* chain, const cJSON* effect, bool verbose);
// A "shader" node into a new shader effect of the chain: 0 or 1.
uint32_t parseShaderFxMetaData2(TRMetaData2* chain, const cJSON* node, const char* name, bool verbose);
// The "camera" object; on any error the camera keeps its defaults: 0 or 1.
uint32_t parseCameraMetaData2(TRMetaData2* chain, const cJSON* camera, bool verbose);
// Member `key` of `node` as a keyframed value; on failure `error` is set and
// the value is left as it was.
void readKeyframedValue(const cJSON* node, const char* key, bool verbose, bool* error,
                        TRMetaData2::AnimatedValue* value);

// Fills the play list's metadata-parser slot, so a preview's metadata
// change of one entry parses through this reader (always printing).
void installEffectReader();

// Where an entry stands, for the messages.
struct EntrySite {
    const char* context;  // "VideoTracks::Track::"
    int32_t track;
    int32_t entry;
};

// Switches the entry's optical flow off, then applies each effect of the
// array in order (null: none). False at the first failed effect.
bool readEntryEffects(TRMediaPlayerPlayListEntryVisualEffectsInterface* entry, const cJSON* effects,
                      const EntrySite& site, bool verbose);

}  // namespace kz::story
