#pragma once
// One chain effect's contribution at a frame, as the codec colour effect's
// three phases use it: the filters it needs (none while its values leave the
// picture unchanged) and their parameters. One handler per effect type, in a
// table.
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>

#include "engine/entries/metadata2.h"
#include "engine/import/trhd_null_codec_effect.h"

class TRMediaPlayerGLContext;
class TRMediaPlayerPlayListRenderInfoTimeMapper;
struct TRColourMatrix;
struct gil_image;
struct gil_pipeline;

struct TREffectStep {
    struct Param {
        const char* key;
        float values[9];
        void* pointer;  // values, or a table, lattice or map slot
    };
    int32_t ids[2] = {-1, -1};
    int32_t idCount = 0;
    Param params[3] = {};
    int32_t paramCount = 0;
    const TRMetaData2::ShaderFx* shader = nullptr;
    bool failed = false;  // refused: the frame fails

    void add(int32_t id) { ids[idCount++] = id; }
    void floats(const char* key, const float* values, size_t n);
    void floats(const char* key, std::initializer_list<float> values) { floats(key, values.begin(), values.size()); }
    void pointer(const char* key, void* value);
    void matrix(const TRColourMatrix& m);
};

// What a handler reads, and the state it leaves for the handlers after it.
struct TREffectStepContext {
    bool configure;  // tables and maps are fetched only to configure
    uint32_t frame;
    TRMediaPlayerPlayListRenderInfoTimeMapper& mapper;
    const TRMetaData2& chain;
    bool gpu;
    int32_t effectWidth, effectHeight;
    int32_t destinationWidth, destinationHeight;
    TRMediaPlayerGLContext* holder;
    gil_pipeline* caller;  // made current again after an upload; null while planning
    TRMediaPlayerEffectTRHDNullCodec::ColourState& colour;
    // CPU lens maps in use by chain index: the filters read the slots, and
    // holding the maps keeps an eviction from freeing them.
    std::map<int32_t, std::shared_ptr<gil_image>>& maps;
    std::map<int32_t, gil_image*>& mapSlots;
    std::function<void(int32_t index, const char* what)> logOnce;
};

// Fills step for the chain's effect at index: 0, or 1 for an effect type
// without a handler (above 16, or an object of another class than its type's).
int evaluateEffectStep(TREffectStepContext& ctx, int32_t index, TREffectStep* step);
