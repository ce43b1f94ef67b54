#include "lib-desktop-veduviruvuz/kavex_edit_qt_global_statics.h"

#include "engine/import/decode_runtime.h"
#include "engine/import/gl_context.h"
#include "engine/import/media_probe.h"
#include "engine/import/trhd_null_codec_effect.h"
#include "engine/render/engine_statics.h"
#include "sdk-core/platform/kronos_binding.h"

namespace {
constexpr int32_t kDecodeThroughRuntime = 2;
}

KavexEditQtGlobalStatics::KavexEditQtGlobalStatics(QWebFrame* frame)
    : KavexJSInteropQt(frame, "KavexEditGlobalStatics") {}

KavexEditQtGlobalStatics::~KavexEditQtGlobalStatics() {
    // The runtime counts its users: a bridge gives back only the load it took,
    // so one that never acquired cannot end another user's decoding.
    if (m_loadedRuntime && decodingMode() == kDecodeThroughRuntime) shutdownMediaFoundation();
}

bool KavexEditQtGlobalStatics::StaticsAcquired() { return m_acquired; }

bool KavexEditQtGlobalStatics::AcquireStatics(int pipeline) {
    if (m_acquired) return false;
    setPipelineMode(pipeline);
    // Play-list entries probe media through the importers from now on.
    installEntryMediaServices();
    // Clips of other codecs that carry the intermediate codec's settings are
    // developed through the effect stage.
    installNullCodecEffectFactory();
    if (TRMediaPlayerGLContext::acquireForPlugin() != 0) return false;
    loadMediaFoundation();
    m_loadedRuntime = true;
    // The graphics path's own load, once per process; it stays until exit.
    setGpuPathMode(2);
    startMediaFoundationForGraphicsPath();
    bindRetimingKit();  // prints its failure; playback goes on without retiming
    initializeTelemetry(kronos::programFolder());
    m_acquired = true;
    return true;
}
