#pragma once
// Run-time binding of the optical-flow retiming kit, the shared library
// "libKronosKavex.so" beside the programs. Nothing links against it: the
// first successful binding fills a process-wide table of its 18 entry points,
// and the kronos:: forwarders call through that table. Without the library,
// rendering goes on without retiming.
//
// Thread-safety: binding is serialised internally; the table is only read
// afterwards. A forwarder must only be called after a successful binding.
#include <cstdint>
#include <string>

extern "C" {
typedef void* KronosImage;
typedef void* KronosCache;
// The kit asks for source frame frameIndex; it owns the returned image (or null: not available).
typedef KronosImage (*KronosFetchFrameFn)(void* context, uint32_t frameIndex);
// The kit asks which source frames exist.
typedef void (*KronosSourceRangeFn)(void* context, int32_t* first, int32_t* count);
}

namespace kronos {

// Binds the library at path: 0 when it loaded and all 18 entry points were
// found; 1 otherwise, with "Failed to open [<path>]" or "Couldn't find Symbols
// <missing names>. DLL cannot be loaded." on standard error. Entries bound by
// an earlier success are kept.
int bindKronosLibrary(const std::string& path);

// The folder of the running program (from /proc/self/exe); empty when unknown.
std::string programFolder();

bool isKronosBound();

// Forwarders, one per entry point, arguments and results passed unchanged.
int RaveduRURRetime8(KronosFetchFrameFn fetch, KronosSourceRangeFn range, void* context, float position,
                     float scale, float strength, float shutterTime, float shutterSamples, int32_t autoShutter,
                     KronosCache cache, KronosImage output);
int RaveduRURRetime16(KronosFetchFrameFn fetch, KronosSourceRangeFn range, void* context, float position,
                      float scale, float strength, float shutterTime, float shutterSamples, int32_t autoShutter,
                      KronosCache cache, KronosImage output);
int RaveduRURRetime32(KronosFetchFrameFn fetch, KronosSourceRangeFn range, void* context, float position,
                      float scale, float strength, float shutterTime, float shutterSamples, int32_t autoShutter,
                      KronosCache cache, KronosImage output);
// Source frames a retime at this position would read: [*first, *first + *count).
int RaveduRURGetFramesNeeded(float position, float scale, int32_t* first, int32_t* count);
KronosImage KronosCreateRGB8(int32_t width, int32_t height);
KronosImage KronosCreateRGB16(int32_t width, int32_t height);
KronosImage KronosCreateRGB32(int32_t width, int32_t height);
void KronosDeleteRGB8(KronosImage image);
void KronosDeleteRGB16(KronosImage image);
void KronosDeleteRGB32(KronosImage image);
// Reads pixel (x, y) into rgb[3]; 0 on success.
int KronosGetRGB8(KronosImage image, int32_t x, int32_t y, uint8_t* rgb);
int KronosGetRGB16(KronosImage image, int32_t x, int32_t y, uint16_t* rgb);
int KronosGetRGB32(KronosImage image, int32_t x, int32_t y, float* rgb);
// Address of pixel (x, y); the pixels are one block, rows top first, R G B per pixel.
void* KronosPixelAddrRGB8ForKavex(KronosImage image, int32_t x, int32_t y);
void* KronosPixelAddrRGB16ForKavex(KronosImage image, int32_t x, int32_t y);
void* KronosPixelAddrRGB32ForKavex(KronosImage image, int32_t x, int32_t y);
KronosCache KronosCreateCache();
void KronosDeleteCache(KronosCache cache);

}  // namespace kronos
