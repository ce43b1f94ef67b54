/*
 * Loads a PNG or JPEG file into an image Cairo can paint, choosing the decoder by the file's first
 * bytes and not by its name. A file that cannot be opened, recognised or decoded gives an image
 * without a surface, not a null pointer, and drawing it does nothing. JPEG pixels go into a buffer
 * that the image then owns, while PNG pixels stay with Cairo's surface.
 */
#include <cairo.h>
#include <turbojpeg.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "cairo_detail.h"

namespace Kinetrax {

namespace {

using cairo_detail::ImageCairo;
using cairo_detail::SurfacePtr;
using OwnedPixels = std::unique_ptr<unsigned char, void (*)(void*)>;

constexpr int kMaxDecodedSide = 16384;

ImagePtr emptyImage() { return std::make_shared<ImageCairo>(nullptr, OwnedPixels(nullptr, &std::free)); }

// JPEG has no alpha: BGRA with opaque alpha is already premultiplied.
ImagePtr decodeJpeg(const std::string& bytes) {
    tjhandle tj = tjInitDecompress();
    if (!tj) return emptyImage();
    int width = 0, height = 0, subsampling = 0, colorspace = 0;
    auto* src = reinterpret_cast<const unsigned char*>(bytes.data());
    ImagePtr result = emptyImage();
    if (tjDecompressHeader3(tj, src, (unsigned long)bytes.size(), &width, &height, &subsampling, &colorspace) == 0 &&
        width > 0 && height > 0 && width <= kMaxDecodedSide && height <= kMaxDecodedSide) {
        const int stride = width * 4;
        auto* data = static_cast<unsigned char*>(std::malloc(size_t(stride) * size_t(height)));
        if (data) {
            // Frees the buffer when decoding fails; only success moves it into the image.
            OwnedPixels owned(data, &std::free);
            if (tjDecompress2(tj, src, (unsigned long)bytes.size(), data, width, stride, height, TJPF_BGRA, 0) == 0) {
                // On a little-endian machine an ARGB32 pixel has blue as its first byte, which
                // matches the BGRA order decoded above.
                SurfacePtr s(cairo_image_surface_create_for_data(data, CAIRO_FORMAT_ARGB32, width, height, stride));
                if (cairo_surface_status(s.get()) == CAIRO_STATUS_SUCCESS)
                    result = std::make_shared<ImageCairo>(std::move(s), std::move(owned));
            }
        }
    }
    tjDestroy(tj);
    return result;
}

ImagePtr decodePng(const std::string& path) {
    SurfacePtr s(cairo_image_surface_create_from_png(path.c_str()));
    if (cairo_surface_status(s.get()) != CAIRO_STATUS_SUCCESS) return emptyImage();
    return std::make_shared<ImageCairo>(std::move(s), OwnedPixels(nullptr, &std::free));
}

}  // namespace

ImagePtr CreateImageFromFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return emptyImage();
    char head[8] = {};
    in.read(head, sizeof head);
    if (in.gcount() == 8 && std::memcmp(head, "\x89PNG\r\n\x1a\n", 8) == 0) return decodePng(path);
    if (in.gcount() >= 3 && std::memcmp(head, "\xff\xd8\xff", 3) == 0) {
        // A file shorter than 8 bytes has set the fail flag, and seekg does nothing until it is
        // cleared.
        in.clear();
        in.seekg(0);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        return decodeJpeg(bytes);
    }
    return emptyImage();
}

}  // namespace Kinetrax
