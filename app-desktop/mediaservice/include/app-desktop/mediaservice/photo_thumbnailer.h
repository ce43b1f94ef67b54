#pragma once
// Small pictures of a JPEG photo: decoded with libjpeg-turbo (at the smallest
// built-in scale that still covers the output), turned upright as its Exif
// orientation says, a source narrower than
// 1.35:1 cut to its middle band, scaled to the output size and written as a
// JPEG of quality 90.
#include <string>

class PhotoThumbnailer {
public:
    // Photos larger than this many bytes, or whose header claims more than
    // this many pixels, are refused before anything is allocated for them.
    static constexpr long kMaxFileBytes = 256L << 20;
    static constexpr long long kMaxPixels = 400LL * 1000 * 1000;

    // 0 written; 7 not a readable JPEG; 8 the picture not written.
    static int createThumbnail(const std::string& source, const std::string& jpegPath, int width = 480,
                               int height = 270);
    // The file starts like a JPEG.
    static bool looksLikeJpeg(const std::string& path);
};
