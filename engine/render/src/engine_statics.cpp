/*
 * Sets up and releases the process-wide services the engine relies on: run mode, decoding,
 * graphics context, retiming library and telemetry. startEngineStatics runs the steps in a fixed
 * order, and releaseEngineStatics gives back the graphics context and Media Foundation.
 */
#include "engine/render/engine_statics.h"

#include <atomic>
#include <cstdio>

#include "engine/gil/gil_runmode.h"
#include "engine/import/decode_runtime.h"
#include "engine/import/gl_context.h"
#include "engine/import/trhd_null_codec_effect.h"
#include "engine/render/pixel_generator.h"
#include "sdk-core/platform/kronos_binding.h"
#include "telemetry/gauges/kinetrax_api.h"

namespace {

constexpr int32_t kDecodingEnabled = 2;
std::atomic<TRTelemetryInitializer> g_telemetryInitializer{nullptr};

}  // namespace

TRStatus setPipelineMode(int32_t mode) {
    // Mode 3 alone touches the filter library's run mode; decoding is set to the same value for
    // every mode.
    if (mode == 3) gil_select_runmode(nullptr);
    setDecodingMode(kDecodingEnabled);
    return kTROk;
}

TRStatus bindRetimingKit() {
    if (TRMediaPlayerPixelGeneratorOpticalFlowSync::loadKronos(kronos::programFolder()) == kTROk) return kTROk;
    std::fprintf(stderr, "Failure to InitializeKronosLibrary\n");
    return kTRFailed;
}

bool initializeTelemetry(const std::string& programFolder) {
    const std::string dataFolder = programFolder + "/telemetrydata";
    TRTelemetryInitializer initialize = g_telemetryInitializer.load();
    // An initializer stored through the test setter replaces the real call; either way a non-zero
    // result means success.
    const int result = initialize ? initialize(dataFolder.c_str()) : KinetraxApi::Initialize(dataFolder.c_str());
    return result != 0;
}

TRStatus startEngineStatics(int32_t pipelineMode) {
    setPipelineMode(pipelineMode);
    // Clips of other codecs that carry the intermediate codec's settings are
    // developed through the effect stage.
    installNullCodecEffectFactory();
    // Only this status reaches the caller. The later steps run even if it is a failure, and a
    // missing retiming library or failed telemetry doesn't fail the start.
    const TRStatus status = TRStatus(TRMediaPlayerGLContext::acquireForPlugin());
    setGpuPathMode(2);
    startMediaFoundationForGraphicsPath();
    bindRetimingKit();
    initializeTelemetry(kronos::programFolder());
    return status;
}

TRStatus releaseEngineStatics() {
    TRMediaPlayerGLContext::releaseForPlugin();
    releaseMediaFoundationForGraphicsPath();
    return kTROk;
}

void setTelemetryInitializerForTests(TRTelemetryInitializer initializer) { g_telemetryInitializer.store(initializer); }
