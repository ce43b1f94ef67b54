#include "sdk-core/platform/kronos_binding.h"

#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <mutex>

namespace kronos {
namespace {

// Lookup order of the entry points; the table index is the position here.
enum Entry : int {
    kRetime8, kRetime16, kRetime32, kGetFramesNeeded,
    kCreate8, kCreate16, kCreate32,
    kDelete8, kDelete16, kDelete32,
    kGet8, kGet16, kGet32,
    kAddr8, kAddr16, kAddr32,
    kCreateCache, kDeleteCache,
    kEntryCount
};

constexpr const char* kEntryNames[kEntryCount] = {
    "RaveduRURRetime8", "RaveduRURRetime16", "RaveduRURRetime32", "RaveduRURGetFramesNeeded",
    "KronosCreateRGB8", "KronosCreateRGB16", "KronosCreateRGB32",
    "KronosDeleteRGB8", "KronosDeleteRGB16", "KronosDeleteRGB32",
    "KronosGetRGB8", "KronosGetRGB16", "KronosGetRGB32",
    "KronosPixelAddrRGB8ForKavex", "KronosPixelAddrRGB16ForKavex", "KronosPixelAddrRGB32ForKavex",
    "KronosCreateCache", "KronosDeleteCache",
};

// The process-wide table: empty at start, each entry filled once by the first
// binding that finds every entry point, never emptied.
struct KronosEntryTable {
    std::atomic<void*> entries[kEntryCount];
};
KronosEntryTable g_table;
std::mutex g_bindMutex;

template <typename Fn>
Fn entry(Entry e) {
    return reinterpret_cast<Fn>(g_table.entries[e].load(std::memory_order_acquire));
}

using RetimeFn = int (*)(KronosFetchFrameFn, KronosSourceRangeFn, void*, float, float, float, float, float, int32_t,
                         KronosCache, KronosImage);

}  // namespace

int bindKronosLibrary(const std::string& path) {
    std::lock_guard<std::mutex> lock(g_bindMutex);
    void* lib = path.empty() ? nullptr : dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!lib) {
        std::fprintf(stderr, "Failed to open [%s]\n", path.c_str());
        return 1;
    }
    void* found[kEntryCount];
    std::string missing;
    for (int i = 0; i < kEntryCount; ++i) {
        found[i] = dlsym(lib, kEntryNames[i]);
        if (!found[i]) missing += std::string(" ") + kEntryNames[i];
    }
    if (!missing.empty()) {
        dlclose(lib);
        std::fprintf(stderr, "%s\n", ("Couldn't find Symbols" + missing + ". DLL cannot be loaded.").c_str());
        return 1;
    }
    // First binding wins; the library stays loaded for the rest of the process.
    for (int i = 0; i < kEntryCount; ++i) {
        void* expected = nullptr;
        g_table.entries[i].compare_exchange_strong(expected, found[i], std::memory_order_acq_rel);
    }
    return 0;
}

std::string programFolder() {
    char buf[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return {};
    std::string exe(buf, static_cast<size_t>(n));
    size_t slash = exe.find_last_of('/');
    return slash == std::string::npos ? std::string() : exe.substr(0, slash);
}

bool isKronosBound() { return g_table.entries[kDeleteCache].load(std::memory_order_acquire) != nullptr; }

int RaveduRURRetime8(KronosFetchFrameFn fetch, KronosSourceRangeFn range, void* context, float position, float scale,
                     float strength, float shutterTime, float shutterSamples, int32_t autoShutter, KronosCache cache,
                     KronosImage output) {
    return entry<RetimeFn>(kRetime8)(fetch, range, context, position, scale, strength, shutterTime, shutterSamples,
                                     autoShutter, cache, output);
}
int RaveduRURRetime16(KronosFetchFrameFn fetch, KronosSourceRangeFn range, void* context, float position,
                      float scale, float strength, float shutterTime, float shutterSamples, int32_t autoShutter,
                      KronosCache cache, KronosImage output) {
    return entry<RetimeFn>(kRetime16)(fetch, range, context, position, scale, strength, shutterTime, shutterSamples,
                                      autoShutter, cache, output);
}
int RaveduRURRetime32(KronosFetchFrameFn fetch, KronosSourceRangeFn range, void* context, float position,
                      float scale, float strength, float shutterTime, float shutterSamples, int32_t autoShutter,
                      KronosCache cache, KronosImage output) {
    return entry<RetimeFn>(kRetime32)(fetch, range, context, position, scale, strength, shutterTime, shutterSamples,
                                      autoShutter, cache, output);
}
int RaveduRURGetFramesNeeded(float position, float scale, int32_t* first, int32_t* count) {
    return entry<int (*)(float, float, int32_t*, int32_t*)>(kGetFramesNeeded)(position, scale, first, count);
}
KronosImage KronosCreateRGB8(int32_t width, int32_t height) {
    return entry<KronosImage (*)(int32_t, int32_t)>(kCreate8)(width, height);
}
KronosImage KronosCreateRGB16(int32_t width, int32_t height) {
    return entry<KronosImage (*)(int32_t, int32_t)>(kCreate16)(width, height);
}
KronosImage KronosCreateRGB32(int32_t width, int32_t height) {
    return entry<KronosImage (*)(int32_t, int32_t)>(kCreate32)(width, height);
}
void KronosDeleteRGB8(KronosImage image) { entry<void (*)(KronosImage)>(kDelete8)(image); }
void KronosDeleteRGB16(KronosImage image) { entry<void (*)(KronosImage)>(kDelete16)(image); }
void KronosDeleteRGB32(KronosImage image) { entry<void (*)(KronosImage)>(kDelete32)(image); }
int KronosGetRGB8(KronosImage image, int32_t x, int32_t y, uint8_t* rgb) {
    return entry<int (*)(KronosImage, int32_t, int32_t, uint8_t*)>(kGet8)(image, x, y, rgb);
}
int KronosGetRGB16(KronosImage image, int32_t x, int32_t y, uint16_t* rgb) {
    return entry<int (*)(KronosImage, int32_t, int32_t, uint16_t*)>(kGet16)(image, x, y, rgb);
}
int KronosGetRGB32(KronosImage image, int32_t x, int32_t y, float* rgb) {
    return entry<int (*)(KronosImage, int32_t, int32_t, float*)>(kGet32)(image, x, y, rgb);
}
void* KronosPixelAddrRGB8ForKavex(KronosImage image, int32_t x, int32_t y) {
    return entry<void* (*)(KronosImage, int32_t, int32_t)>(kAddr8)(image, x, y);
}
void* KronosPixelAddrRGB16ForKavex(KronosImage image, int32_t x, int32_t y) {
    return entry<void* (*)(KronosImage, int32_t, int32_t)>(kAddr16)(image, x, y);
}
void* KronosPixelAddrRGB32ForKavex(KronosImage image, int32_t x, int32_t y) {
    return entry<void* (*)(KronosImage, int32_t, int32_t)>(kAddr32)(image, x, y);
}
KronosCache KronosCreateCache() { return entry<KronosCache (*)()>(kCreateCache)(); }
void KronosDeleteCache(KronosCache cache) { entry<void (*)(KronosCache)>(kDeleteCache)(cache); }

}  // namespace kronos
