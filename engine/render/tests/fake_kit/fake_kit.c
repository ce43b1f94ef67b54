/* A stand-in retiming kit for the generator tests: it records its calls and
 * fills the output with the first source frame it fetched. */
#include <math.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#define EXPORT __attribute__((visibility("default")))

/* The frame a fetch returns belongs to the kit from then on: retime destroys each one it receives. */
typedef void* (*FetchFn)(void*, uint32_t);
typedef void (*RangeFn)(void*, int32_t*, int32_t*);

/* Pixels are three interleaved channels without row padding, and depth is the bytes per channel:
   16 x 10 at depth 2 takes 16 * 10 * 3 * 2 = 960 bytes. */
typedef struct {
    int32_t w, h, depth;
    uint8_t* px;
} FakeImage;

/* Counters add up over the life of the library, as nothing here resets them. A test reads them
   through fakeKitLog and steers retime by writing extraCall, extraFrame and failRetime there. */
typedef struct {
    int cachesCreated, cachesDeleted, imagesLive, retimeCalls;
    void* lastCache;
    float lastPosition;
    int32_t rangeFirst, rangeCount;
    int fetchedCount;
    /* Holds the first 64 indices asked for; fetchedCount stops at 64 while nullFetches goes on
       counting. */
    uint32_t fetched[64];
    int nullFetches;
    /* On retime call number extraCall (from 0), also ask for frame extraFrame. */
    int extraCall;
    uint32_t extraFrame;
    /* Stays -1 until the extra frame has been asked for, then 1 if the fetch gave null and 0 if it
       gave a frame. */
    int extraWasNull;
    int failRetime;
} FakeKitLog;

/* Calls are numbered from 0, so an extraCall of -1 matches none and no extra frame is fetched. */
static FakeKitLog g_log = {0, 0, 0, 0, 0, 0.f, 0, 0, 0, {0}, 0, -1, 0, -1, 0};

EXPORT FakeKitLog* fakeKitLog(void) { return &g_log; }

/* A size of zero or less gives null and leaves imagesLive alone. Pixels start at zero, so an
   output that was not filled reads as black. */
static void* create(int32_t w, int32_t h, int depth) {
    if (w <= 0 || h <= 0) return NULL;
    FakeImage* i = (FakeImage*)calloc(1, sizeof(FakeImage));
    i->w = w;
    i->h = h;
    i->depth = depth;
    i->px = (uint8_t*)calloc((size_t)w * (size_t)h * 3, (size_t)depth);
    ++g_log.imagesLive;
    return i;
}

/* Null is accepted and not counted, which lets retime pass on the result of a fetch that gave no
   frame. */
static void destroy(void* p) {
    if (!p) return;
    FakeImage* i = (FakeImage*)p;
    free(i->px);
    free(i);
    --g_log.imagesLive;
}

static void* fetchRecorded(FetchFn fetch, void* context, uint32_t index) {
    void* frame = fetch(context, index);
    if (g_log.fetchedCount < 64) g_log.fetched[g_log.fetchedCount++] = index;
    if (!frame) ++g_log.nullFetches;
    return frame;
}

/* Position 2.5 fetches frames 2 and 3; with a range of 0 to 2 the test 3 < 0 + 3 fails and only
   frame 2 is fetched. Call number, cache and position are recorded before the failure exit, so a
   failed call still shows in the log. */
static int retime(FetchFn fetch, RangeFn range, void* context, float position, void* cache, void* output) {
    int call = g_log.retimeCalls++;
    g_log.lastCache = cache;
    g_log.lastPosition = position;
    if (g_log.failRetime || !output) return 1;
    range(context, &g_log.rangeFirst, &g_log.rangeCount);
    uint32_t a = position < 0 ? 0u : (uint32_t)floorf(position);
    FakeImage* out = (FakeImage*)output;
    void* first = fetchRecorded(fetch, context, a);
    /* The second frame is fetched for the log only and destroyed at once; its pixels do not reach
       the output. */
    if ((int32_t)(a + 1) < g_log.rangeFirst + g_log.rangeCount) destroy(fetchRecorded(fetch, context, a + 1));
    if (call == g_log.extraCall) {
        void* extra = fetchRecorded(fetch, context, g_log.extraFrame);
        g_log.extraWasNull = extra == NULL;
        destroy(extra);
    }
    if (first) {
        FakeImage* f = (FakeImage*)first;
        /* A frame of another size or depth is not copied, since the length is computed from the
           source. The output then keeps its content and the call still answers 0. */
        if (f->w == out->w && f->h == out->h && f->depth == out->depth)
            memcpy(out->px, f->px, (size_t)f->w * (size_t)f->h * 3 * (size_t)f->depth);
        destroy(first);
    }
    return 0;
}

/* The three depths share one body, because the depth is stored in the images themselves. */
EXPORT int RaveduRURRetime8(FetchFn f, RangeFn r, void* c, float p, float s, float st, float t, float n, int32_t a,
                            void* cache, void* out) {
    return retime(f, r, c, p, cache, out);
}
EXPORT int RaveduRURRetime16(FetchFn f, RangeFn r, void* c, float p, float s, float st, float t, float n, int32_t a,
                             void* cache, void* out) {
    return retime(f, r, c, p, cache, out);
}
EXPORT int RaveduRURRetime32(FetchFn f, RangeFn r, void* c, float p, float s, float st, float t, float n, int32_t a,
                             void* cache, void* out) {
    return retime(f, r, c, p, cache, out);
}
EXPORT int RaveduRURGetFramesNeeded(float p, float s, int32_t* first, int32_t* count) {
    *first = (int32_t)floorf(p);
    *count = 2;
    return 0;
}
EXPORT void* KronosCreateRGB8(int32_t w, int32_t h) { return create(w, h, 1); }
EXPORT void* KronosCreateRGB16(int32_t w, int32_t h) { return create(w, h, 2); }
EXPORT void* KronosCreateRGB32(int32_t w, int32_t h) { return create(w, h, 4); }
EXPORT void KronosDeleteRGB8(void* i) { destroy(i); }
EXPORT void KronosDeleteRGB16(void* i) { destroy(i); }
EXPORT void KronosDeleteRGB32(void* i) { destroy(i); }
EXPORT int KronosGetRGB8(void* i, int32_t x, int32_t y, uint8_t* rgb) { return 1; }
EXPORT int KronosGetRGB16(void* i, int32_t x, int32_t y, uint16_t* rgb) { return 1; }
EXPORT int KronosGetRGB32(void* i, int32_t x, int32_t y, float* rgb) { return 1; }
EXPORT void* KronosPixelAddrRGB8ForKavex(void* i, int32_t x, int32_t y) { return i ? ((FakeImage*)i)->px : NULL; }
EXPORT void* KronosPixelAddrRGB16ForKavex(void* i, int32_t x, int32_t y) { return i ? ((FakeImage*)i)->px : NULL; }
EXPORT void* KronosPixelAddrRGB32ForKavex(void* i, int32_t x, int32_t y) { return i ? ((FakeImage*)i)->px : NULL; }
/* One byte is enough: the contents are not used, only the address, which lastCache can be compared
   with. */
EXPORT void* KronosCreateCache(void) {
    ++g_log.cachesCreated;
    return malloc(1);
}
EXPORT void KronosDeleteCache(void* c) {
    if (!c) return;
    ++g_log.cachesDeleted;
    free(c);
}
