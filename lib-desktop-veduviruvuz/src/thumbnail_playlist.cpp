/*
 * Renders single frames of a play list document into QImages through one render controller that
 * all thumbnail play lists share. fromDocument parses the JSON, builds the list, builds it again
 * if the engine suggests another format, and loads it into the controller. renderFrame loads its
 * own list again when another one has taken its place, renders, and passes the engine's image to
 * engineImageToRgb32. Two locks are in play: one guards the slot that holds the shared controller,
 * the other guards the engine and its current list. They are not held together, so they need no
 * order between them.
 */
#include "lib-desktop-veduviruvuz/thumbnail_playlist.h"

#include <cjson/cJSON.h>

#include <QImage>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "engine/entries/entry.h"
#include "engine/entries/entry_visual.h"
#include "engine/playlist/format_suggestion.h"
#include "engine/playlist/play_list_storyboard.h"
#include "engine/render/image/image.h"
#include "engine/render/player_controller.h"
#include "engine/render/stage/image_async_pipeline.h"
#include "engine/story/edit_list_reader.h"
#include "engine/story/single_media_document.h"
#include "sdk-core/gcore/logger.h"
#include "sdk-core/msgbus/json.h"

namespace kz::vdv {

// The render controller of every thumbnail play list, and the list it was
// given last (null once that list is released).
struct SharedThumbnailController {
    // Held for every use of engine and current once the controller has been handed out.
    std::mutex lock;
    TRMediaPlayerController engine;
    // Not owned: the list belongs to a ThumbnailPlaylist, which has to clear this pointer before
    // it frees the list.
    TRMediaPlayerPlayList* current = nullptr;
};

}  // namespace kz::vdv

using kz::vdv::SharedThumbnailController;

namespace {

// Used for the first build; when the engine suggests a changed format, the second build takes its
// rate, scale and sample rate from the suggestion.
constexpr uint32_t kBuildRate = 1001, kBuildScale = 30000, kBuildSampleRate = 48000;

// Never destroyed: a controller still held at exit would otherwise be torn
// down after the engine statics it uses.
std::mutex& sharedLock() {
    static auto* lock = new std::mutex;
    return *lock;
}
std::shared_ptr<SharedThumbnailController>& sharedSlot() {
    static auto* slot = new std::shared_ptr<SharedThumbnailController>;
    return *slot;
}

// Creates the controller on first use. The lock is kept during construction, so two threads asking
// at once get the same one.
std::shared_ptr<SharedThumbnailController> acquireShared() {
    std::lock_guard<std::mutex> hold(sharedLock());
    std::shared_ptr<SharedThumbnailController>& slot = sharedSlot();
    if (!slot) {
        auto made = std::make_shared<SharedThumbnailController>();
        // The slot is still empty here, so a failed start is not remembered and the next call
        // tries again.
        if (!made->engine.isInitialized()) return nullptr;
        made->engine.setResolution(1);
        made->engine.setJPEGImportResolution(6);
        slot = made;
    }
    return slot;
}

using Json = std::unique_ptr<cJSON, decltype(&cJSON_Delete)>;

// The aspect of the first entry of the first track when it is a video, else
// 16:9, or 4:3 for a nearly square size.
void chooseAspect(TRMediaPlayerPlayListStoryboard* list, uint32_t width, uint32_t height, uint32_t* aspectWidth,
                  uint32_t* aspectHeight) {
    uint32_t w = 0, h = 0;
    list->LockVisualTracks();
    const TRMediaPlayerPlayListEntryVisual* first = list->GetPlayListEntryVisual(0, 0);
    // A failed size query may have written one of the two values, so both go back to 0 and the
    // fallback below decides.
    if (first && first->getEntryType() == TRMediaPlayerPlayListEntry::kVideo && first->getFrameSize(&w, &h) != kTROk)
        w = h = 0;
    list->UnlockVisualTracks();
    if (w && h) {
        *aspectWidth = w;
        *aspectHeight = h;
    } else if (height && width / height == 1) {
        *aspectWidth = 4;
        *aspectHeight = 3;
    } else {
        *aspectWidth = 16;
        *aspectHeight = 9;
    }
}

// Bytes of one sample and the positions of red, green and blue in a pixel of
// the interleaved formats.
struct Interleaved {
    uint32_t format;
    // Counted in samples, not bytes; sampleAt doubles them for depths above 8. In each row of the
    // table green lies between red and blue.
    int red, green, blue;
};
constexpr Interleaved kInterleaved[] = {
    {2, 0, 1, 2}, {3, 0, 1, 2}, {4, 1, 2, 3}, {5, 2, 1, 0}, {6, 2, 1, 0}, {7, 3, 2, 1},
};

// Deeper samples are two bytes, low byte first, with the value in the low bits. They are scaled to
// 0..255 with rounding: at depth 10, 512 becomes (512 * 255 + 511) / 1023 = 128. A word above the
// top value is clamped first, since its result would pass 255 and wrap in the cast.
uint8_t sampleAt(const uint8_t* pixel, int index, int32_t depth) {
    if (depth == 8) return pixel[index];
    const uint32_t word = uint32_t(pixel[2 * index]) | uint32_t(pixel[2 * index + 1]) << 8;
    const uint32_t top = (1u << depth) - 1;
    return uint8_t(((word > top ? top : word) * 255 + top / 2) / top);
}

}  // namespace

// Returns false for a layout it can't read. The output is assigned at the very end, so a failure
// leaves the caller's image as it was.
bool engineImageToRgb32(const TRMediaPlayerImage& image, QImage* out) {
    int32_t width = 0, height = 0, format = 0, depth = 0, rowBytes = 0, alpha = 0, order = 1;
    void* pixels = nullptr;
    if (!out || image.getDimensions(&width, &height) != kTROk || width <= 0 || height <= 0 ||
        image.getFormat(&format) != kTROk || image.getBitDepth(&depth) != kTROk ||
        image.getRowBytes(&rowBytes) != kTROk || image.getAlphaChannels(&alpha) != kTROk ||
        image.getPixels(&pixels, nullptr) != kTROk || !pixels)
        return false;
    // The result isn't checked: order starts at 1, which reads as top down.
    image.getRowOrder(&order);
    const bool bottomUp = order == 2;

    if (format >= 11 && format <= 14) {
        // YCbCr goes through the engine's own row converters into 8-bit B, G, R, A.
        TRMediaPlayerImage bgra;
        void* target = nullptr;
        if (depth != 8 || bgra.configureSquarePixels(uint32_t(width), uint32_t(height), 6, 8, 1) != kTROk ||
            bgra.getPixelsForWriting(&target, nullptr) != kTROk ||
            convertImageRows(&image, &bgra, 0, height) != kTROk)
            return false;
        // The copy takes over the source's row order, so the nested call does the flip. Its format
        // is 6, outside 11 to 14, so the nesting stops there.
        bgra.setRowOrder(order);
        return engineImageToRgb32(bgra, out);
    }

    const Interleaved* layout = nullptr;
    for (const Interleaved& l : kInterleaved)
        if (uint32_t(format) == l.format) layout = &l;
    if (!layout || (depth != 8 && depth != 10 && depth != 12 && depth != 13 && depth != 16)) return false;
    uint32_t components = 0;
    componentsPerPixel(uint32_t(format), &components);
    const size_t sampleBytes = depth == 8 ? 1 : 2;
    const size_t pixelBytes = (components + uint32_t(alpha)) * sampleBytes;
    // The farther of red and blue must lie inside the pixel, and a row must hold all its pixels.
    // Format 4 at depth 8 has blue at 3 and so needs at least 4 bytes a pixel.
    if (pixelBytes < size_t(layout->red > layout->blue ? layout->red : layout->blue) * sampleBytes + sampleBytes ||
        size_t(rowBytes) < pixelBytes * size_t(width))
        return false;

    QImage result(width, height, QImage::Format_RGB32);
    if (result.isNull()) return false;
    const auto* base = static_cast<const uint8_t*>(pixels);
    // This layout already matches Qt's 32-bit pixel in memory, so whole rows are copied.
    const bool direct = format == 6 && depth == 8 && pixelBytes == 4;
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* row = base + size_t(bottomUp ? height - 1 - y : y) * size_t(rowBytes);
        uchar* line = result.scanLine(y);
        if (direct) {
            std::memcpy(line, row, size_t(width) * 4);
            continue;
        }
        auto* rgb = reinterpret_cast<QRgb*>(line);
        for (int32_t x = 0; x < width; ++x) {
            const uint8_t* p = row + size_t(x) * pixelBytes;
            rgb[x] = qRgb(sampleAt(p, layout->red, depth), sampleAt(p, layout->green, depth),
                          sampleAt(p, layout->blue, depth));
        }
    }
    *out = result;
    return true;
}

ThumbnailPlaylist::ThumbnailPlaylist() = default;

// The engine must let go of the list before it is freed, and both happen under the lock. The lock
// is released at the end of the body, before the members go, so the mutex still exists even if
// this was the last holder of the controller.
ThumbnailPlaylist::~ThumbnailPlaylist() {
    if (!m_controller) return;
    std::lock_guard<std::mutex> hold(m_controller->lock);
    m_controller->engine.sendCommandAndWait(0);
    // Another play list may be loaded by now; that one stays.
    if (m_controller->current == m_list.get()) {
        m_controller->engine.setPlayList(nullptr);
        m_controller->current = nullptr;
    }
    m_list.reset();
}

std::unique_ptr<ThumbnailPlaylist> ThumbnailPlaylist::fromMediaFile(const std::string& path, uint32_t width,
                                                                    uint32_t height) {
    return fromDocument(kz::story::singleMediaDocument(path), width, height);
}

// Returns null on any failure. The list and the parsed document are declared after the lock and so
// are freed while it is still held.
std::unique_ptr<ThumbnailPlaylist> ThumbnailPlaylist::fromDocument(const std::string& document, uint32_t width,
                                                                   uint32_t height) {
    std::shared_ptr<SharedThumbnailController> shared = acquireShared();
    if (!shared) return nullptr;
    std::lock_guard<std::mutex> hold(shared->lock);
    TRMediaPlayerController& engine = shared->engine;
    if (engine.sendCommandAndWait(0) != kTROk) return nullptr;

    // These messages are printed whatever the verbosity: a page that asks for
    // a thumbnail has no other way to learn why none came.
    // Files named as the bus carries them (see the player's loader).
    Json doc(cJSON_Parse(KXMessageBus::jsonWireBytes(document).c_str()), cJSON_Delete);
    if (!doc) {
        std::printf("Error parsing json dump:\n\n%s\n", document.c_str());
        return nullptr;
    }
    for (const char* key : {"version", "playlist_interpretation_method", "playlist"}) {
        // A key whose value is null counts as present here; a null version is then reported below
        // as version 0.
        if (!cJSON_GetObjectItem(doc.get(), key)) {
            std::printf("Error finding top level JSON object - key:%s\n", key);
            return nullptr;
        }
    }
    const cJSON* version = cJSON_GetObjectItem(doc.get(), "version");
    const int versionNumber = cJSON_IsNumber(version) ? version->valueint : 0;
    if (versionNumber != 1) {
        std::printf("Error - invalid version in top level object - version:%d\n", versionNumber);
        return nullptr;
    }
    const cJSON* methodItem = cJSON_GetObjectItem(doc.get(), "playlist_interpretation_method");
    const std::string method = cJSON_IsString(methodItem) ? methodItem->valuestring : "";
    // Borrowed from doc, which has to live until the second build below is finished.
    const cJSON* playList = cJSON_GetObjectItem(doc.get(), "playlist");

    std::unique_ptr<TRMediaPlayerPlayListStoryboard> list = kz::story::CreatePlayList(
        playList, nullptr, method, width, height, kBuildRate, kBuildScale, kBuildSampleRate, 1.0, true);
    if (!list) return nullptr;

    uint32_t aspectWidth = 0, aspectHeight = 0;
    chooseAspect(list.get(), width, height, &aspectWidth, &aspectHeight);
    PlayListFormat suggested;
    PlayListFormatOptions options;
    options.resolutionDivisor = 1;
    options.stillImportMode = 6;
    if (list->SuggestConstrainedPlayListFormat(aspectWidth, aspectHeight, 0, 0, 0, 0, 0, 0, 0, 0, &suggested,
                                               options) != kPlayListOk) {
        KX_LOG_WARNING("SuggestOptimalProperties FAILED\n");
        return nullptr;
    }
    if (suggested.changed) {
        // The first list was never given to the engine, so replacing it needs no detaching.
        list = kz::story::CreatePlayList(playList, nullptr, method, suggested.width, suggested.height, suggested.rate,
                                         suggested.scale, suggested.audioSampleRate, 1.0, true);
        if (!list) {
            KX_LOG_WARNING("Error - playlist parsing\n");
            return nullptr;
        }
    }
    if (engine.setPlayList(list.get()) != kTROk) {
        // The list is freed on return, so the engine and current must not keep pointing at it.
        engine.setPlayList(nullptr);
        shared->current = nullptr;
        return nullptr;
    }
    shared->current = list.get();
    std::unique_ptr<ThumbnailPlaylist> made(new ThumbnailPlaylist);
    // The mutex in hold lives inside the controller; the new object now keeps it alive until the
    // unlock on return.
    made->m_controller = std::move(shared);
    made->m_list = std::move(list);
    return made;
}

bool ThumbnailPlaylist::renderFrame(int frame, QImage* image) {
    // A negative frame would become a huge number in the unsigned cast below.
    if (!m_controller || !m_list || !image || frame < 0) return false;
    std::lock_guard<std::mutex> hold(m_controller->lock);
    TRMediaPlayerController& engine = m_controller->engine;
    // Frames taken in a row from one list load it once; switching between two lists loads again at
    // each switch.
    if (m_controller->current != m_list.get()) {
        if (engine.setPlayList(m_list.get()) != kTROk) return false;
        m_controller->current = m_list.get();
    }
    TRMediaPlayerRendererVisual& renderer = engine.getRenderer();
    TRMediaPlayerImageSetAsyncPipeline set;
    if (renderer.renderFrame(uint32_t(frame), &set) != kTROk) return false;
    bool done = false;
    auto found = set.images.find(8);
    if (found != set.images.end() && found->second) {
        TRMediaPlayerImage* rendered = found->second;
        // The conversion reads CPU memory, so a frame that is current only on the GPU is fetched
        // first.
        if (!rendered->isCpuCurrent() && rendered->getGPUTexture()) rendered->downloadFromGPU();
        done = engineImageToRgb32(*rendered, image);
    }
    // Comes after the conversion, which still reads the set's image, and also runs when no image
    // was found or converted.
    renderer.releaseImageSet(&set);
    return done;
}

// Empties the slot, so the next play list gets a new controller. Play lists that still exist share
// ownership of the old one and go on using it.
void releaseThumbnailRenderController() {
    std::shared_ptr<SharedThumbnailController> released;
    {
        std::lock_guard<std::mutex> hold(sharedLock());
        released = std::move(sharedSlot());
        sharedSlot().reset();
    }
    if (!released) return;
    // Declared after released, so the unlock comes before the controller can be destroyed.
    std::lock_guard<std::mutex> hold(released->lock);
    released->engine.sendCommandAndWait(0);
}
