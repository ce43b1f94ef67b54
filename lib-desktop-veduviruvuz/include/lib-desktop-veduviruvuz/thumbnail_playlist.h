#pragma once
// Thumbnail play lists: engine play lists that render single frames into
// images for the thumbnail thread. Every thumbnail play list of the process
// is driven by one render controller, made on first use (full-size decoding,
// still-import option 6); switching between play lists only re-targets it.
//
// Thread-safety: the shared controller has a lock of its own, taken by every
// build, render and release, so thumbnail play lists may be built, rendered
// and released on any thread. One ThumbnailPlaylist is used by one thread at
// a time.
#include <cstdint>
#include <memory>
#include <string>

class QImage;
class TRMediaPlayerImage;
class TRMediaPlayerPlayListStoryboard;

namespace kz::vdv {
struct SharedThumbnailController;
}

class ThumbnailPlaylist {
public:
    // An edit-list document (JSON text) built at width x height, then again
    // at the format its sources suggest when that differs. Null when it cannot
    // be built; document problems are printed on standard output.
    static std::unique_ptr<ThumbnailPlaylist> fromDocument(const std::string& document, uint32_t width,
                                                           uint32_t height);
    // One media file through the single-media document.
    static std::unique_ptr<ThumbnailPlaylist> fromMediaFile(const std::string& path, uint32_t width,
                                                            uint32_t height);

    // Stops the shared controller, detaches the list from it and destroys it.
    virtual ~ThumbnailPlaylist();
    ThumbnailPlaylist(const ThumbnailPlaylist&) = delete;
    ThumbnailPlaylist& operator=(const ThumbnailPlaylist&) = delete;

    // Renders frame n into image, which becomes a 32-bit RGB image of the
    // rendered size. False (image untouched) when the frame cannot be rendered.
    virtual bool renderFrame(int frame, QImage* image);

    // The engine play list (null in test doubles).
    TRMediaPlayerPlayListStoryboard* playList() const { return m_list.get(); }

protected:
    // Test doubles render without an engine play list.
    ThumbnailPlaylist();

private:
    std::shared_ptr<kz::vdv::SharedThumbnailController> m_controller;
    std::unique_ptr<TRMediaPlayerPlayListStoryboard> m_list;
};

// Stops the shared controller and lets it go: it is destroyed at once, or
// when the last thumbnail play list that still uses it is released. The next
// build makes a new one.
void releaseThumbnailRenderController();

// Copies an engine image into a 32-bit RGB image of the same size, row by
// row. 8-bit B, G, R, A rows are copied as they are; the other interleaved
// formats (any bit depth) and the 8-bit YCbCr formats are converted, and
// bottom-up rows are turned the right way up. False (out untouched) for an
// image without pixels or of another format.
bool engineImageToRgb32(const TRMediaPlayerImage& image, QImage* out);
