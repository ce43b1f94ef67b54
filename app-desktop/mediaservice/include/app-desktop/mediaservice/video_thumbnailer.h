#pragma once
// Still pictures of a video for the library: a frame at a share of the
// duration (seek backward to a key frame, decode forward to the time), scaled
// to the output size and written as a JPEG of quality 90. A source narrower
// than 1.35:1 is cut to its middle band first so that it fills a 16:9 picture.
// The service's in-process frame grabber: FFmpeg decodes and TurboJPEG writes,
// the Linux forms of the platform's source reader and image encoder.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class VideoThumbnailer {
public:
    VideoThumbnailer(int width = 480, int height = 270);
    ~VideoThumbnailer();
    VideoThumbnailer(const VideoThumbnailer&) = delete;
    VideoThumbnailer& operator=(const VideoThumbnailer&) = delete;

    // 0, or 7 when the file has no decodable video stream.
    int open(const std::string& path);
    // One JPEG at position 0..1 of the duration: 0; 7 not open or no frame; 8 the JPEG not written.
    int createThumbnailAt(const std::string& jpegPath, double position);

    struct Picture {
        std::string jpegPath;
        double position;
    };
    // The same for several positions, decoded side by side: one reader and
    // decoder per thread, at most one thread per picture and per core this
    // process may use. The result of each picture, in order.
    std::vector<int> createThumbnails(const std::vector<Picture>& pictures);

    // Decoders on several threads allocate and free frame-sized buffers. With
    // the allocator's defaults each is a mapping of its own, and unmapping it
    // stalls the process's other threads (four 4K pictures on two cores took
    // three times as long as on one). Once at program start: such buffers then
    // come from the heap and stay there (up to 128 MiB kept free).
    static void keepFrameBuffersInHeap();

private:
    struct State;
    std::unique_ptr<State> m;
    std::string m_path;
    int m_width, m_height;
};
