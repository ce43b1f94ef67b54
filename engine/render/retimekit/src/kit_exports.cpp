// The kit's C entry points, the only symbols the library exports.
#include <cstring>

#include "kit_image.h"
#include "kit_retime.h"

// C linkage keeps the names unmangled, so they can be looked up as plain strings. The visibility
// attribute exports them even when the library is built with hidden symbols by default.
#define KIT_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// Only gathers the arguments. Range and null checks are left to retime, and context goes back
// untouched to both callbacks.
retimekit::RetimeRequest makeRequest(retimekit::FetchFrameFn fetch, retimekit::SourceRangeFn range, void* context,
                                     float position, float scale, float strength, float shutterTime,
                                     float shutterSamples) {
    retimekit::RetimeRequest r;
    r.fetch = fetch;
    r.range = range;
    r.context = context;
    r.position = position;
    r.scale = scale;
    r.strength = strength;
    r.shutterTime = shutterTime;
    r.shutterSamples = shutterSamples;
    return r;
}

// The type of the caller's pointer selects the image kind: sizeof gives 1 for uint8_t, 2 for
// uint16_t and 4 for float, the same numbers KitImage uses as depth. Returns 0 when a pixel was
// copied and 1 when refused.
template <typename Sample>
int readPixel(void* handle, int32_t x, int32_t y, Sample* rgb) {
    retimekit::KitImage* image = retimekit::findImage(handle, int(sizeof(Sample)));
    // Valid coordinates stop at width - 1 and height - 1. On refusal rgb is left unwritten.
    if (!image || !rgb || x < 0 || y < 0 || x >= image->width || y >= image->height) return 1;
    // The image stores plain bytes, so the three samples are copied as bytes, 6 of them for a
    // 16-bit pixel.
    std::memcpy(rgb, image->pixel(x, y), 3 * sizeof(Sample));
    return 0;
}

// Returns a pointer into the image's own storage, not a copy, so it dies with the image. Rows
// follow each other without padding, so the address of pixel 0,0 reaches the whole picture.
void* pixelAddress(void* handle, int depth, int32_t x, int32_t y) {
    retimekit::KitImage* image = retimekit::findImage(handle, depth);
    if (!image || x < 0 || y < 0 || x >= image->width || y >= image->height) return nullptr;
    return image->pixel(x, y);
}

}  // namespace

// autoShutter is accepted and ignored: the shutter is what the caller asks for.
KIT_EXPORT int RaveduRURRetime8(retimekit::FetchFrameFn fetch, retimekit::SourceRangeFn range, void* context,
                                float position, float scale, float strength, float shutterTime, float shutterSamples,
                                int32_t, void* cache, void* output) {
    // The depth given here binds the output and the fetched frames alike: a callback that returns
    // a 16-bit image to the 8-bit entry ends in kRetimeNoFrame.
    return retimekit::retime(makeRequest(fetch, range, context, position, scale, strength, shutterTime, shutterSamples),
                             1, cache, output);
}
KIT_EXPORT int RaveduRURRetime16(retimekit::FetchFrameFn fetch, retimekit::SourceRangeFn range, void* context,
                                 float position, float scale, float strength, float shutterTime, float shutterSamples,
                                 int32_t, void* cache, void* output) {
    return retimekit::retime(makeRequest(fetch, range, context, position, scale, strength, shutterTime, shutterSamples),
                             2, cache, output);
}
KIT_EXPORT int RaveduRURRetime32(retimekit::FetchFrameFn fetch, retimekit::SourceRangeFn range, void* context,
                                 float position, float scale, float strength, float shutterTime, float shutterSamples,
                                 int32_t, void* cache, void* output) {
    return retimekit::retime(makeRequest(fetch, range, context, position, scale, strength, shutterTime, shutterSamples),
                             4, cache, output);
}
KIT_EXPORT int RaveduRURGetFramesNeeded(float position, float scale, int32_t* first, int32_t* count) {
    return retimekit::framesNeeded(position, scale, first, count);
}

// New images start with all samples at zero.
KIT_EXPORT void* KronosCreateRGB8(int32_t width, int32_t height) { return retimekit::createImage(1, width, height); }
KIT_EXPORT void* KronosCreateRGB16(int32_t width, int32_t height) { return retimekit::createImage(2, width, height); }
KIT_EXPORT void* KronosCreateRGB32(int32_t width, int32_t height) { return retimekit::createImage(4, width, height); }
// The depth must match the one used at creation. A handle of another depth stays alive, and the
// caller is not told.
KIT_EXPORT void KronosDeleteRGB8(void* image) { retimekit::deleteImage(image, 1); }
KIT_EXPORT void KronosDeleteRGB16(void* image) { retimekit::deleteImage(image, 2); }
KIT_EXPORT void KronosDeleteRGB32(void* image) { retimekit::deleteImage(image, 4); }

KIT_EXPORT int KronosGetRGB8(void* image, int32_t x, int32_t y, uint8_t* rgb) { return readPixel(image, x, y, rgb); }
// A copy of the kit without this entry checks the binding's refusal of incomplete kits.
#ifndef KIT_WITHOUT_GET16
KIT_EXPORT int KronosGetRGB16(void* image, int32_t x, int32_t y, uint16_t* rgb) { return readPixel(image, x, y, rgb); }
#endif
// Float samples come back as stored, with no clamping to 0..1.
KIT_EXPORT int KronosGetRGB32(void* image, int32_t x, int32_t y, float* rgb) { return readPixel(image, x, y, rgb); }

KIT_EXPORT void* KronosPixelAddrRGB8ForKavex(void* image, int32_t x, int32_t y) { return pixelAddress(image, 1, x, y); }
KIT_EXPORT void* KronosPixelAddrRGB16ForKavex(void* image, int32_t x, int32_t y) {
    return pixelAddress(image, 2, x, y);
}
KIT_EXPORT void* KronosPixelAddrRGB32ForKavex(void* image, int32_t x, int32_t y) {
    return pixelAddress(image, 4, x, y);
}

KIT_EXPORT void* KronosCreateCache() { return retimekit::createCache(); }
// A null or unknown handle is ignored.
KIT_EXPORT void KronosDeleteCache(void* cache) { retimekit::deleteCache(cache); }
