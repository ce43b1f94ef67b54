#pragma once
// A pixel canvas for drawing tests, PNG output and SVG references rendered by
// rsvg-convert.
#include <cairo.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "telemetry/gauges/graphics/graphics.h"
#include "testsupport/testsupport.h"

namespace gaugetest {

struct Canvas {
    int width;
    int height;
    int stride;
    std::vector<uint8_t> pixels;
    Kinetrax::ImagePtr image;
    Kinetrax::GraphicsPtr graphics;

    Canvas(int w, int h, int rowBytes = 0)
        : width(w), height(h), stride(rowBytes ? rowBytes : w * 4), pixels(size_t(stride) * h, 0) {
        image = Kinetrax::CreateImageFromPixels(w, h, stride, 0, pixels.data());
        graphics = Kinetrax::CreateGraphics(image);
    }
    // B, G, R, A of a pixel.
    const uint8_t* at(int x, int y) const { return &pixels[size_t(y) * stride + size_t(x) * 4]; }
    uint8_t alpha(int x, int y) const { return at(x, y)[3]; }
    bool writePng(const std::string& path) {
        graphics.reset();
        cairo_surface_t* s =
            cairo_image_surface_create_for_data(pixels.data(), CAIRO_FORMAT_ARGB32, width, height, stride);
        const bool ok = cairo_surface_write_to_png(s, path.c_str()) == CAIRO_STATUS_SUCCESS;
        cairo_surface_destroy(s);
        graphics = Kinetrax::CreateGraphics(image);
        return ok;
    }
    // Columns and rows holding any ink (alpha above 0) on a transparent canvas.
    struct Ink {
        int left = -1, top = -1, right = -1, bottom = -1;
    };
    Ink ink() const {
        Ink k;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                if (alpha(x, y) > 0) {
                    if (k.left < 0 || x < k.left) k.left = x;
                    if (x > k.right) k.right = x;
                    if (k.top < 0) k.top = y;
                    k.bottom = y;
                }
        return k;
    }
};

// Renders an SVG body on a white page of the given size with rsvg-convert.
inline bool renderSvg(const std::string& body, int w, int h, const std::string& svgPath,
                      const std::string& pngPath) {
    std::ofstream(svgPath) << "<svg xmlns='http://www.w3.org/2000/svg' width='" << w << "' height='" << h
                           << "'><rect width='100%' height='100%' fill='white'/>" << body << "</svg>";
    return kztest::runCommand({"rsvg-convert", "-w", std::to_string(w), "-h", std::to_string(h), "-b", "white",
                               "-o", pngPath, svgPath})
               .exitCode == 0;
}

}  // namespace gaugetest
