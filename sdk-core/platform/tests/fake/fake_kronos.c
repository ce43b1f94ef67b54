/* A stand-in retiming kit for the binding tests. FAKE_MARKER tells builds
   apart; FAKE_WITHOUT_GET16 leaves KronosGetRGB16 out. */
#include <stdint.h>
#include <stdlib.h>

#define EXPORT __attribute__((visibility("default")))

typedef struct {
    int32_t width, height;
    uint16_t* pixels;
} Image;

typedef void* (*FetchFn)(void*, uint32_t);
typedef void (*RangeFn)(void*, int32_t*, int32_t*);

static int marker = FAKE_MARKER;

static void* create(int32_t w, int32_t h) {
    if (w <= 0 || h <= 0) return NULL;
    Image* im = calloc(1, sizeof *im);
    im->width = w;
    im->height = h;
    im->pixels = calloc((size_t)w * (size_t)h * 3, sizeof(uint16_t));
    return im;
}
static void destroy(void* p) {
    Image* im = p;
    if (im) free(im->pixels);
    free(im);
}
static void* addr(void* p, int32_t x, int32_t y) {
    Image* im = p;
    return im ? im->pixels + ((size_t)y * (size_t)im->width + (size_t)x) * 3 : NULL;
}

/* Writes what it was given into the first pixel so the caller can check the
   forwarding: range count, fetched frame's first sample, position*100, flag. */
static int retime(FetchFn fetch, RangeFn range, void* ctx, float position, float a, float b, float c, float d,
                  int32_t flag, void* cache, void* out) {
    int32_t first = -1, count = -1;
    Image* o = out;
    if (!o || cache != &marker) return 3;
    range(ctx, &first, &count);
    Image* src = fetch(ctx, (uint32_t)first);
    o->pixels[0] = (uint16_t)count;
    o->pixels[1] = src ? src->pixels[0] : 0xffff;
    o->pixels[2] = (uint16_t)(position * 100.0f + a + b + c + d + (float)flag);
    destroy(src);
    return 0;
}

EXPORT int RaveduRURRetime8(FetchFn f, RangeFn r, void* x, float p, float a, float b, float c, float d, int32_t g,
                            void* k, void* o) { return retime(f, r, x, p, a, b, c, d, g, k, o); }
EXPORT int RaveduRURRetime16(FetchFn f, RangeFn r, void* x, float p, float a, float b, float c, float d, int32_t g,
                             void* k, void* o) { return retime(f, r, x, p, a, b, c, d, g, k, o); }
EXPORT int RaveduRURRetime32(FetchFn f, RangeFn r, void* x, float p, float a, float b, float c, float d, int32_t g,
                             void* k, void* o) { return retime(f, r, x, p, a, b, c, d, g, k, o); }
EXPORT int RaveduRURGetFramesNeeded(float p, float s, int32_t* first, int32_t* count) {
    *first = (int32_t)p;
    *count = 2;
    return 0;
}
EXPORT void* KronosCreateRGB8(int32_t w, int32_t h) { return create(w, h); }
EXPORT void* KronosCreateRGB16(int32_t w, int32_t h) { return create(w, h); }
EXPORT void* KronosCreateRGB32(int32_t w, int32_t h) { return create(w, h); }
EXPORT void KronosDeleteRGB8(void* p) { destroy(p); }
EXPORT void KronosDeleteRGB16(void* p) { destroy(p); }
EXPORT void KronosDeleteRGB32(void* p) { destroy(p); }
EXPORT int KronosGetRGB8(void* p, int32_t x, int32_t y, uint8_t* rgb) { return 1; }
#ifndef FAKE_WITHOUT_GET16
EXPORT int KronosGetRGB16(void* p, int32_t x, int32_t y, uint16_t* rgb) {
    uint16_t* px = addr(p, x, y);
    if (!px) return 1;
    rgb[0] = px[0];
    rgb[1] = px[1];
    rgb[2] = px[2];
    return 0;
}
#endif
EXPORT int KronosGetRGB32(void* p, int32_t x, int32_t y, float* rgb) { return 1; }
EXPORT void* KronosPixelAddrRGB8ForKavex(void* p, int32_t x, int32_t y) { return addr(p, x, y); }
EXPORT void* KronosPixelAddrRGB16ForKavex(void* p, int32_t x, int32_t y) { return addr(p, x, y); }
EXPORT void* KronosPixelAddrRGB32ForKavex(void* p, int32_t x, int32_t y) { return addr(p, x, y); }
/* The cache handle identifies the build: the address of its marker. */
EXPORT void* KronosCreateCache(void) { return &marker; }
EXPORT void KronosDeleteCache(void* c) {}
EXPORT int fakeKronosMarker(void) { return marker; }
