// The banded scale to BT.709 planes against one scaler call doing the same.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include "sliced_scale.h"

namespace {

struct FrameDeleter {
    // av_frame_free wants the address of the pointer so that it can null it; here that is the
    // by-value parameter, which is fine to overwrite.
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
using Frame = std::unique_ptr<AVFrame, FrameDeleter>;

Frame makeFrame(int w, int h, AVPixelFormat format) {
    Frame f(av_frame_alloc());
    // Size and format must be set before av_frame_get_buffer, which works out the planes from
    // them. Its alignment of 0 lets the library choose, so rows may be padded and have to be
    // stepped by linesize, not by width.
    f->width = w;
    f->height = h;
    f->format = format;
    EXPECT_GE(av_frame_get_buffer(f.get(), 0), 0);
    return f;
}

// Noise over gradients, so that every filter tap and every band edge shows.
Frame noisyFrame(int w, int h, AVPixelFormat format) {
    Frame f = makeFrame(w, h, format);
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(format);
    const bool wide = d->comp[0].depth > 8;
    // Seeded from size and format, so a case gets the same picture on every run and a failure can
    // be repeated.
    std::mt19937 random(uint32_t(w * 31 + h + format));
    for (int p = 0; p < 3; ++p) {
        const int pw = p ? AV_CEIL_RSHIFT(w, d->log2_chroma_w) : w;
        const int ph = p ? AV_CEIL_RSHIFT(h, d->log2_chroma_h) : h;
        for (int y = 0; y < ph; ++y)
            for (int x = 0; x < pw; ++x) {
                const int value = (x * 7 + y * 13 + int(random() % 48)) & 255;
                // linesize counts bytes for wide formats too, so the row is found in bytes first
                // and cast afterwards. A 10-bit sample is value * 4 plus 0 to 3, at most 255 * 4 +
                // 3 = 1023.
                uint8_t* row = f->data[p] + size_t(y) * size_t(f->linesize[p]);
                if (wide)
                    reinterpret_cast<uint16_t*>(row)[x] = uint16_t(value * 4 + int(random() % 4));
                else
                    row[x] = uint8_t(value);
            }
    }
    return f;
}

// One call from the matrix and range to BT.709 limited range, packed as the engine keeps planes.
std::vector<uint8_t> oneCall(const AVFrame* src, int matrix, bool fullRange, int w, int h) {
    SwsContext* c = sws_getContext(src->width, src->height, AVPixelFormat(src->format), w, h, AV_PIX_FMT_YUV420P,
                                   SWS_BICUBIC, nullptr, nullptr, nullptr);
    EXPECT_NE(nullptr, c);
    // The 0 after the BT.709 coefficients asks for limited range output. The last three values
    // leave the picture unadjusted: brightness 0, and contrast and saturation of 1.0 in 16.16
    // fixed point.
    sws_setColorspaceDetails(c, sws_getCoefficients(matrix), fullRange, sws_getCoefficients(SWS_CS_ITU709), 0, 0,
                             1 << 16, 1 << 16);
    Frame out = makeFrame(w, h, AV_PIX_FMT_YUV420P);
    // sws_scale returns the number of rows it wrote, so anything but h means an incomplete
    // picture.
    EXPECT_EQ(h, sws_scale(c, src->data, src->linesize, 0, src->height, out->data, out->linesize));
    sws_freeContext(c);
    std::vector<uint8_t> packed;
    // Drops the row padding and puts the three planes one after another: 1280x720 gives 921600
    // luma bytes and two chroma planes of 230400, 1382400 in all. The halves are exact because the
    // sizes used here are even.
    for (int p = 0; p < 3; ++p)
        for (int y = 0; y < (p ? h / 2 : h); ++y) {
            const uint8_t* row = out->data[p] + size_t(y) * size_t(out->linesize[p]);
            packed.insert(packed.end(), row, row + (p ? w / 2 : w));
        }
    return packed;
}

// Requires byte equality rather than closeness, so a band that filtered its edge rows without the
// neighbouring source rows would fail.
TEST(SlicedBt709ScalerTest, BandsGiveTheBytesOfOneCall) {
    const struct {
        AVPixelFormat format;
        int matrix;
        bool fullRange;
        int srcW, srcH, w, h, bands;
    } cases[] = {
        {AV_PIX_FMT_YUV420P, SWS_CS_DEFAULT, false, 1920, 1080, 1280, 720, 4},
        {AV_PIX_FMT_YUV420P, SWS_CS_DEFAULT, false, 1920, 1080, 1280, 720, 3},
        {AV_PIX_FMT_YUV420P, SWS_CS_BT2020, false, 1280, 720, 960, 540, 4},  // bands not of whole 16-row groups
        {AV_PIX_FMT_YUVJ420P, SWS_CS_DEFAULT, true, 1920, 1080, 1280, 720, 2},
        {AV_PIX_FMT_YUV420P, SWS_CS_DEFAULT, true, 640, 360, 426, 240, 2},  // odd chroma width
        {AV_PIX_FMT_YUV422P, SWS_CS_DEFAULT, false, 1920, 1080, 1280, 720, 4},
        {AV_PIX_FMT_YUV444P, SWS_CS_DEFAULT, false, 1280, 720, 1280, 360, 4},  // rows reduced only
        {AV_PIX_FMT_YUV420P10LE, SWS_CS_BT2020, false, 1920, 1080, 1280, 720, 4},
    };
    for (const auto& c : cases) {
        const std::string what = std::string(av_get_pix_fmt_name(c.format)) + " " + std::to_string(c.srcW) + "x" +
                                 std::to_string(c.srcH) + " to " + std::to_string(c.w) + "x" + std::to_string(c.h) +
                                 " in " + std::to_string(c.bands);
        const Frame src = noisyFrame(c.srcW, c.srcH, c.format);
        SlicedBt709Scaler scaler(c.bands);
        ASSERT_EQ(c.bands, scaler.bands()) << what;
        ASSERT_TRUE(scaler.covers(src.get(), c.matrix, c.w, c.h)) << what;
        const std::vector<uint8_t> want = oneCall(src.get(), c.matrix, c.fullRange, c.w, c.h);
        // Twice: the second picture reuses the contexts the first made.
        for (int pass = 0; pass < 2; ++pass) {
            // Filled with 0xEE so that bytes the scaler leaves unwritten are likely to show up as
            // a difference.
            std::vector<uint8_t> got(want.size(), 0xEE);
            ASSERT_TRUE(scaler.scale(src.get(), c.matrix, c.fullRange, c.w, c.h, got.data())) << what;
            size_t firstDiff = 0;
            while (firstDiff < got.size() && got[firstDiff] == want[firstDiff]) ++firstDiff;
            // Equal to the full size when no byte differs; otherwise the offset tells the place.
            // At 1280x720, an offset of 921600 or more lies in chroma.
            EXPECT_EQ(want.size(), firstDiff) << what << ", pass " << pass << ": first differing byte";
        }
    }
}

// What one call would scale without going through RGB, or what has no room for bands, is left to it.
TEST(SlicedBt709ScalerTest, LeavesWhatOneCallDoesOtherwise) {
    // This frame scaled to 1280x720 with SWS_CS_DEFAULT in 4 bands is accepted in the test above,
    // so each refusal below comes from the one thing that was changed.
    const Frame yuv = noisyFrame(1920, 1080, AV_PIX_FMT_YUV420P);
    // Its pixels are left unfilled, as the frame is used just to ask covers about its format.
    const Frame rgb = makeFrame(1920, 1080, AV_PIX_FMT_BGRA);
    SlicedBt709Scaler scaler(4);
    EXPECT_FALSE(scaler.covers(yuv.get(), SWS_CS_ITU709, 1280, 720));   // no matrix change
    EXPECT_FALSE(scaler.covers(yuv.get(), SWS_CS_DEFAULT, 1920, 1080));  // not scaled
    EXPECT_FALSE(scaler.covers(yuv.get(), SWS_CS_DEFAULT, 1281, 720));   // odd width
    EXPECT_FALSE(scaler.covers(yuv.get(), SWS_CS_DEFAULT, 2560, 1440));  // enlarged
    EXPECT_FALSE(scaler.covers(yuv.get(), SWS_CS_DEFAULT, 160, 90));     // too few rows to share
    EXPECT_FALSE(scaler.covers(rgb.get(), SWS_CS_DEFAULT, 1280, 720));
    // With a single band there is nothing to share out, so even the accepted case is refused.
    SlicedBt709Scaler alone(1);
    EXPECT_FALSE(alone.covers(yuv.get(), SWS_CS_DEFAULT, 1280, 720));
    std::vector<uint8_t> out(1280 * 720 * 3 / 2);
    // scale itself also returns false for a case that covers refuses, so a caller can tell from
    // the result that it must make the one call instead.
    EXPECT_FALSE(scaler.scale(yuv.get(), SWS_CS_ITU709, false, 1280, 720, out.data()));
}

}  // namespace
