/*
 * Makes a JPEG thumbnail of an exact size from a JPEG photo. The file is read into memory, decoded
 * at a reduced scale, turned upright by its Exif orientation, cropped to a centred band, and
 * scaled to the requested size before being written. Turning comes before cropping because the
 * band is measured on the upright picture. Pixel buffers are packed RGB, three bytes a pixel with
 * no row padding, and the index arithmetic depends on that.
 */
#include "app-desktop/mediaservice/photo_thumbnailer.h"

extern "C" {
#include <libswscale/swscale.h>
}
#include <turbojpeg.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

#include "jpeg_file.h"
#include "quicktime/jpeg_reader.h"
#include "sdk-core/gcore/logger.h"

namespace {

bool readWhole(const std::string& path, std::vector<unsigned char>* out) {
    std::unique_ptr<FILE, int (*)(FILE*)> f(std::fopen(path.c_str(), "rb"), std::fclose);
    if (!f || std::fseek(f.get(), 0, SEEK_END) != 0) return false;
    const long size = std::ftell(f.get());
    // Rejects empty files and the -1 of a failed ftell, and applies the size limit before any
    // memory is reserved.
    if (size <= 0 || size > PhotoThumbnailer::kMaxFileBytes || std::fseek(f.get(), 0, SEEK_SET) != 0) return false;
    out->resize(size_t(size));
    return std::fread(out->data(), 1, out->size(), f.get()) == out->size();
}

// The picture turned upright as its Exif orientation (1 to 8) asks; w and h
// become the upright dimensions.
std::vector<unsigned char> upright(const std::vector<unsigned char>& rgb, int* w, int* h, int orientation) {
    // Orientation 1 needs no turning, and values outside the Exif range are treated the same way.
    if (orientation < 2 || orientation > 8) return rgb;
    const int sw = *w, sh = *h;
    // Orientations 5 to 8 exchange width and height. With orientation 6 a stored 4x2 picture
    // becomes 2x4, and its upright pixel (0,0) comes from stored (0,1), the bottom left corner.
    const bool swap = orientation >= 5;
    const int dw = swap ? sh : sw, dh = swap ? sw : sh;
    std::vector<unsigned char> out(rgb.size());
    for (int y = 0; y < dh; ++y)
        for (int x = 0; x < dw; ++x) {
            int fx = x, fy = y;  // where the upright pixel lies in the stored picture
            switch (orientation) {
            case 2: fx = sw - 1 - x; break;
            case 3: fx = sw - 1 - x, fy = sh - 1 - y; break;
            case 4: fy = sh - 1 - y; break;
            case 5: fx = y, fy = x; break;
            case 6: fx = y, fy = sh - 1 - x; break;
            case 7: fx = sw - 1 - y, fy = sh - 1 - x; break;
            case 8: fx = sw - 1 - y, fy = x; break;
            }
            const unsigned char* from = &rgb[(size_t(fy) * size_t(sw) + size_t(fx)) * 3];
            unsigned char* to = &out[(size_t(y) * size_t(dw) + size_t(x)) * 3];
            to[0] = from[0], to[1] = from[1], to[2] = from[2];
        }
    *w = dw;
    *h = dh;
    return out;
}

// Frees the decoder on every return path of createThumbnail; h is null when TurboJPEG could not
// create one.
struct TjHandle {
    tjhandle h = tjInitDecompress();
    ~TjHandle() {
        if (h) tjDestroy(h);
    }
};

}  // namespace

// Checks just the start-of-image marker and the first byte of the next marker. A file shorter than
// three bytes or one that can't be opened gives false.
bool PhotoThumbnailer::looksLikeJpeg(const std::string& path) {
    unsigned char head[3] = {};
    std::unique_ptr<FILE, int (*)(FILE*)> f(std::fopen(path.c_str(), "rb"), std::fclose);
    return f && std::fread(head, 1, 3, f.get()) == 3 && head[0] == 0xFF && head[1] == 0xD8 && head[2] == 0xFF;
}

// Returns 8 for a size that isn't positive or a scaler that can't be set up, 7 for a source that
// can't be read or decoded, and otherwise the result of writeJpegFile.
int PhotoThumbnailer::createThumbnail(const std::string& source, const std::string& jpegPath, int width, int height) {
    if (width <= 0 || height <= 0) return 8;
    std::vector<unsigned char> bytes;
    TjHandle tj;
    int w = 0, h = 0, subsampling = 0, colorspace = 0;
    if (!tj.h || !readWhole(source, &bytes) ||
        tjDecompressHeader3(tj.h, bytes.data(), static_cast<unsigned long>(bytes.size()), &w, &h, &subsampling,
                            &colorspace) != 0 ||
        w <= 0 || h <= 0 || int64_t(w) * h > PhotoThumbnailer::kMaxPixels) {
        KX_LOG_ERROR("PhotoThumbnailer::createThumbnail failed: %s is not a readable JPEG\n", source.c_str());
        return 7;
    }
    // A photo taken on its side is pictured upright.
    TessarinQuickTime64Atom::KXMediaFileReaderJPEG exif;
    exif.Open(source);
    const int orientation = exif.orientation;
    const bool turned = orientation >= 5;
    // The smallest decoder scale whose upright picture still covers the output band.
    int factors = 0;
    const tjscalingfactor* sf = tjGetScalingFactors(&factors);
    int dw = w, dh = h;
    for (int i = 0; sf && i < factors; ++i) {
        const int sw = TJSCALED(w, sf[i]), sh = TJSCALED(h, sf[i]);
        const int uw = turned ? sh : sw, uh = turned ? sw : sh;
        const int band = mediaservice_detail::croppedBandHeight(uw, uh);
        // Sizes are compared upright, but areas as stored. A 4000x3000 photo at 1/8 is 500x375,
        // wide enough for a 400 pixel thumbnail; turned by orientation 6 it is only 375 wide, so
        // 1/4 is the smallest that can do. If no scale covers the target, the full size stays and
        // the scaler enlarges it.
        if (uw >= width && band >= height && int64_t(sw) * sh < int64_t(dw) * dh) {
            dw = sw;
            dh = sh;
        }
    }
    std::vector<unsigned char> rgb(size_t(dw) * size_t(dh) * 3);
    // Pitch 0 means rows of exactly dw * 3 bytes, as upright expects.
    if (tjDecompress2(tj.h, bytes.data(), static_cast<unsigned long>(bytes.size()), rgb.data(), dw, 0, dh, TJPF_RGB,
                      TJFLAG_ACCURATEDCT) != 0) {
        KX_LOG_ERROR("PhotoThumbnailer::createThumbnail failed: %s: %s\n", source.c_str(), tjGetErrorStr2(tj.h));
        return 7;
    }
    rgb = upright(rgb, &dw, &dh, orientation);
    const int band = mediaservice_detail::croppedBandHeight(dw, dh);
    // A 500 row picture with a 300 row band starts at row 100, losing 100 rows above and below.
    const int top = (dh - band) / 2;
    SwsContext* sws = sws_getContext(dw, band, AV_PIX_FMT_RGB24, width, height, AV_PIX_FMT_RGB24, SWS_BICUBIC, nullptr,
                                     nullptr, nullptr);
    if (!sws) return 8;
    std::vector<uint8_t> out(size_t(width) * size_t(height) * 3);
    const uint8_t* src[4] = {rgb.data() + size_t(top) * size_t(dw) * 3, nullptr, nullptr, nullptr};
    const int srcStride[4] = {dw * 3, 0, 0, 0};
    uint8_t* dst[4] = {out.data(), nullptr, nullptr, nullptr};
    const int dstStride[4] = {width * 3, 0, 0, 0};
    // The slice starts at 0 because src already points at the band's first row.
    sws_scale(sws, src, srcStride, 0, band, dst, dstStride);
    sws_freeContext(sws);
    const int rc = mediaservice_detail::writeJpegFile(jpegPath, out.data(), width, height);
    if (rc != 0) KX_LOG_ERROR("PhotoThumbnailer::createThumbnail failed: %s not written\n", jpegPath.c_str());
    return rc;
}
