#include "engine/import/decode_runtime.h"

#include <atomic>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include "sdk-core/gcore/logger.h"
#include "sdk-core/gcore/thread.h"
#include "sdk-core/platform/user_settings.h"

namespace {

gcore::Mutex g_runtimeLock;
int32_t g_runtimeUsers = 0;
bool mediaFoundationLoaded = false;  // the decode libraries answered; guarded by g_runtimeLock
std::atomic<int32_t> g_gpuPathMode{2};
std::atomic<bool> g_graphicsPathFlag{true};
bool g_graphicsPathLoaded = false;  // guarded by g_runtimeLock
std::atomic<int32_t> g_decodingMode{0};
std::atomic<int32_t> g_hardwareDecode{0};

// Both libraries answer when their versions are known and the two decoders
// of the video importers are present.
bool decodeLibrariesAnswer() {
    if (avformat_version() == 0 || avcodec_version() == 0) return false;
    return avcodec_find_decoder(AV_CODEC_ID_H264) != nullptr || avcodec_find_decoder(AV_CODEC_ID_HEVC) != nullptr;
}

}  // namespace

void loadMediaFoundation() {
    gcore::AutoLock hold(g_runtimeLock);
    // The first user after the last one's release loads it again: a plug-in
    // reopened in the same process gets working importers. So there is no
    // shut-down state that keeps it from loading once more.
    if (!mediaFoundationLoaded) {
        if (!decodeLibrariesAnswer()) return;
        mediaFoundationLoaded = true;
    }
    ++g_runtimeUsers;
}

void shutdownMediaFoundation() {
    gcore::AutoLock hold(g_runtimeLock);
    if (g_runtimeUsers > 0) --g_runtimeUsers;
    // Only the last user's release shuts the runtime down.
    if (g_runtimeUsers > 0) return;
    mediaFoundationLoaded = false;
}

bool isMediaFoundationLoaded() {
    gcore::AutoLock hold(g_runtimeLock);
    return mediaFoundationLoaded;
}

int32_t mediaFoundationUsers() {
    gcore::AutoLock hold(g_runtimeLock);
    return g_runtimeUsers;
}

int32_t gpuPathMode() { return g_gpuPathMode.load(); }
void setGpuPathMode(int32_t mode) { g_gpuPathMode.store(mode); }

bool graphicsPathFlag() { return g_graphicsPathFlag.load(); }

int32_t startMediaFoundationForGraphicsPath() {
    if (gpuPathMode() == 2) {
        bool load = false;
        {
            gcore::AutoLock hold(g_runtimeLock);
            load = !g_graphicsPathLoaded;
        }
        if (load) {
            loadMediaFoundation();
            gcore::AutoLock hold(g_runtimeLock);
            // One load for the graphics path however often the engine starts.
            if (mediaFoundationLoaded && !g_graphicsPathLoaded) g_graphicsPathLoaded = true;
            else if (mediaFoundationLoaded && g_runtimeUsers > 0) --g_runtimeUsers;
        }
    }
    if (gpuPathMode() == 1) {
        g_graphicsPathFlag.store(false);
        // Not the usual error pair: this line goes at level 3 in category 1.
        if (gcore::Logger* logger = gcore::Logger::getInstance())
            gcore::Logger::print(logger, 1, 3, "  [ERROR]: Gpu Path = false at line %d\n", 476);
    }
    return 0;
}

bool graphicsPathStarted() {
    gcore::AutoLock hold(g_runtimeLock);
    return g_graphicsPathLoaded;
}

void releaseMediaFoundationForGraphicsPath() {
    {
        gcore::AutoLock hold(g_runtimeLock);
        if (!g_graphicsPathLoaded) return;
        g_graphicsPathLoaded = false;
    }
    shutdownMediaFoundation();
}

int32_t decodingMode() { return g_decodingMode.load(); }
void setDecodingMode(int32_t mode) { g_decodingMode.store(mode); }
int32_t hardwareDecodeSwitch() { return g_hardwareDecode.load(); }
void setHardwareDecodeSwitch(int32_t value) { g_hardwareDecode.store(value); }

int32_t decodeThreadCount() {
    const int32_t configured = newUserSettings()->ValueForKeyInt("DecodeThreads");
    if (configured > 0) return configured;
    return gcore::usableCoreCount();
}
