// libFuzzer target: a mutated MP4 through the H.264 and H.265 importers'
// open and first frames, in the planar, packed, BGRA and 16-bit layouts.
// The input is written to a file in the fuzz scratch folder, which is also
// the home the settings go to; decoding runs on one thread so each input
// stays cheap.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include <unistd.h>

extern "C" {
#include <libavutil/log.h>
}

#include "engine/import/decode_runtime.h"
#include "engine/import/h26x_importer.h"
#include "engine/import/importer.h"
#include "engine/import/sample_buffer_pipeline.h"
#include "engine/render/renderinfo/render_info_visual_node.h"
#include "engine/render/stage/image_async_pipeline.h"
#include "engine/render/stage/image_manager.h"
#include "sdk-core/platform/user_settings.h"
#include "testsupport/fuzz_scratch.h"

namespace {

template <typename Importer>
void importFrames(TRMediaPlayerImageManager* images, TRMediaPlayerSampleBufferManager* buffers) {
    Importer importer(images, buffers, "fuzz", kztest::fuzzScratchFolder() + "/clip.mp4", 2, 1);
    if (!importer.isReady()) return;
    const struct {
        uint32_t format, bits;
    } layouts[] = {{11, 8}, {13, 8}, {6, 8}, {2, 16}};
    uint32_t frame = 0;
    for (const auto& layout : layouts) {
        TRMediaPlayerPlayListRenderInfoVisualNodeVideoSync node;
        node.sourceFrameIndex = frame++ % 2;
        if (importer.requestFrame(&node, layout.format, 0, layout.bits, 1, false) != kTROk) continue;
        importer.waitForFrame();
        if (node.leftEyeImage)
            images->releaseImage(static_cast<TRMediaPlayerImageAsyncPipeline*>(node.leftEyeImage.release()));
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // A private home: the decoder thread setting is written there, never
    // into the user's.
    const std::string& folder = kztest::fuzzScratchFolder();
    for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME"})
        setenv(name, folder.c_str(), 1);
    newUserSettings()->SetValueForKey("DecodeThreads", int32_t(1));
    av_log_set_level(AV_LOG_QUIET);
    loadMediaFoundation();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kztest::writeFuzzInput("clip.mp4", data, size);
    TRMediaPlayerImageManager images(nullptr);
    TRMediaPlayerSampleBufferManager buffers;
    importFrames<TRMediaPlayerImporterH264MediaFoundationPseudoSync>(&images, &buffers);
    importFrames<TRMediaPlayerImporterH265MediaFoundationPseudoSync>(&images, &buffers);
    return 0;
}
