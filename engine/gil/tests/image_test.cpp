/*
 * Checks how an image record gets its strides, memory and errors. The tests share one path:
 * gil_intrinsics_default() fills a layout for a size, the test overrides fields,
 * gil_image_create_empty() makes an image without pixels, and gil_image_alloc() or a pointer
 * setter supplies memory. The owns_memory field then tells whether gil_image_destroy() has pixels
 * to release. Failures are read from gil_last_error() straight after the failing call.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "engine/gil/gil_image.h"

namespace {

// One layout with the values creation must derive from it. A rowstride of 0 asks for a computed
// one, while a nonzero value has to come back unchanged.
struct StrideCase {
    const char* name;
    int width, height, channels;
    uint32_t format;
    int planar, subsampling, rowstride;
    int wantRowstride, wantPixelstride, wantBits;
};

class ImageStride : public ::testing::TestWithParam<StrideCase> {};

TEST_P(ImageStride, DerivesStridesAndSize)
{
    const StrideCase& c = GetParam();
    gil_intrinsics in;
    // The defaults go in first because the lines below adjust the record they fill.
    gil_intrinsics_default(&in, c.width, c.height);
    in.channels = uint8_t(c.channels);
    in.format = c.format;
    in.planar = c.planar;
    in.subsampling = c.subsampling;
    in.rowstride = c.rowstride;
    gil_image* img = gil_image_create_empty(&in);
    ASSERT_NE(img, nullptr);
    // Strides and bits are checked before any memory exists, so creation alone has to settle them.
    EXPECT_EQ(img->rowstride, c.wantRowstride);
    EXPECT_EQ(img->pixelstride, c.wantPixelstride);
    EXPECT_EQ(img->bits, c.wantBits);
    ASSERT_EQ(gil_image_alloc(img), 0);
    // The size is one rowstride times the height, with no factor for planes: planar420 expects
    // 1920 * 1080 = 2073600 bytes.
    EXPECT_EQ(img->size, uint32_t(c.wantRowstride) * uint32_t(c.height));
    EXPECT_EQ(img->owns_memory, 1);
    // The planar flag is part of the loop condition, so interleaved layouts check no plane
    // pointers.
    for (int i = 0; c.planar && i < c.channels; ++i) {
        ASSERT_NE(img->planes[i], nullptr);
    }
    EXPECT_EQ(gil_image_destroy(img), 0);
}

// givenRowstride keeps 1984 * 4 = 7936 bytes although 1920 pixels need only 7680. unknownFormat
// still gets 16 * 4 = 64 bytes per row but reports 0 bits.
INSTANTIATE_TEST_SUITE_P(
    Layouts, ImageStride,
    ::testing::Values(StrideCase{"rgba8", 1920, 1080, 4, 0x1, 0, 0, 0, 1920 * 4, 4, 8},
                      StrideCase{"rgbaFloat", 1920, 1080, 4, 0x2000000, 0, 0, 0, 1920 * 16, 16, 32},
                      StrideCase{"rgba16", 1920, 1080, 4, 0x20, 0, 0, 0, 1920 * 8, 8, 16},
                      StrideCase{"planar420", 1920, 1080, 3, 0x1, 1, 2, 0, 1920, 1, 8},
                      StrideCase{"packed422", 1920, 1080, 3, 0x1, 0, 1, 0, 1920 * 3, 2, 8},
                      StrideCase{"givenRowstride", 1920, 1080, 4, 0x1, 0, 0, 1984 * 4, 1984 * 4, 4, 8},
                      StrideCase{"unknownFormat", 16, 4, 4, 0x80, 0, 0, 0, 16 * 4, 4, 0}),
    [](const ::testing::TestParamInfo<StrideCase>& i) { return std::string(i.param.name); });

TEST(Image, CallerMemoryIsNeverFreed)
{
    gil_intrinsics in;
    gil_intrinsics_default(&in, 8, 2);
    gil_image* img = gil_image_create_empty(&in);
    ASSERT_NE(img, nullptr);
    // Room for 2 rows of 8 pixels at 4 bytes each.
    void* mine = std::malloc(8 * 4 * 2);
    ASSERT_EQ(gil_image_set_interleaved_ptr(img, mine), 0);
    EXPECT_EQ(img->owns_memory, 0);
    EXPECT_EQ(gil_image_destroy(img), 0);
    // Still ours: writing and freeing it must be fine (ASan would flag a double free).
    static_cast<char*>(mine)[0] = 1;
    std::free(mine);
}

TEST(Image, BadArgumentsFailWithTheirMessages)
{
    gil_intrinsics in;
    gil_intrinsics_default(&in, 8, 2);
    in.channels = 3;
    in.planar = 1;
    gil_image* img = gil_image_create_empty(&in);
    ASSERT_NE(img, nullptr);
    // This plane lives on the stack, so destroying the image must leave it alone.
    char plane[16];
    // A 3-channel image has planes 0 to 2, so 3 is the first index out of bounds.
    EXPECT_EQ(gil_image_set_planar_ptr(img, 3, plane), 1);
    EXPECT_STREQ(gil_last_error()->message, "channel out of bounds in gil_image_set_planar_ptr()");
    EXPECT_EQ(img->planes[0], nullptr);
    EXPECT_EQ(gil_image_set_planar_ptr(img, 2, plane), 0);
    // A successful call clears the flag left by the failure before it.
    EXPECT_EQ(gil_last_error()->flag, 0);
    gil_image_destroy(img);

    EXPECT_EQ(gil_image_create_empty(nullptr), nullptr);
    EXPECT_STREQ(gil_last_error()->message, "NULL intrinsics in gil_image_create_empty()");
    EXPECT_EQ(gil_image_destroy(nullptr), 1);
    EXPECT_STREQ(gil_last_error()->message, "NULL object in gil_image_destroy");
    EXPECT_EQ(gil_image_copy_pixels(nullptr, nullptr), 1);
}

// Sizes past what the size and stride fields hold fail to allocate instead of
// getting a token block that the first row would overrun.
TEST(Image, TooLargeToDescribeIsNotAllocated)
{
    // 65536 * 4 * 32768 is 2^33 bytes and 70000 * 70000 is 4.9 billion, both beyond a 32-bit size.
    // 600000000 * 4 = 2.4 billion would fit an unsigned size, but not a signed 32-bit rowstride.
    struct Case {
        int width, height, channels, planar;
        const char* message;
    } cases[] = {
        {65536, 32768, 4, 0, "error allocating interleaved image memory in gil_image_alloc()"},
        {70000, 70000, 3, 1, "error allocating planar image memory in gil_image_alloc()"},
        {600000000, 1, 4, 0, "error allocating interleaved image memory in gil_image_alloc()"},
    };
    for (const Case& c : cases) {
        gil_intrinsics in;
        gil_intrinsics_default(&in, c.width, c.height);
        in.channels = uint8_t(c.channels);
        in.planar = c.planar;
        gil_image* img = gil_image_create_empty(&in);
        // Creation accepts these sizes; the refusal comes from the allocation.
        ASSERT_NE(img, nullptr);
        EXPECT_EQ(gil_image_alloc(img), 1) << c.width;
        EXPECT_STREQ(gil_last_error()->message, c.message);
        EXPECT_EQ(img->owns_memory, 0);
        EXPECT_EQ(img->pixels, nullptr);
        EXPECT_EQ(img->planes[0], nullptr);
        gil_image_destroy(img);
    }
}

TEST(Image, GetIntrinsicsRoundTripsTheLayout)
{
    gil_intrinsics in;
    gil_intrinsics_default(&in, 640, 360);
    in.channel_order = GIL_ORDER_BGRA;
    in.format = 0x2000000;
    in.plane_widths[0] = 640;
    gil_image* img = gil_image_create_empty(&in);
    gil_intrinsics out;
    // Starting from 0 by 0 shows that the 640 read below comes from the call, and the 77 marks a
    // field it must not write.
    gil_intrinsics_default(&out, 0, 0);
    out.reserved[0] = 77;
    ASSERT_EQ(gil_image_get_intrinsics(img, &out), 0);
    EXPECT_EQ(out.width, 640);
    EXPECT_EQ(out.channel_order, GIL_ORDER_BGRA);
    EXPECT_EQ(out.rowstride, 640 * 16);
    EXPECT_EQ(out.pixelstride, 16);
    EXPECT_EQ(out.plane_widths[0], 640);
    EXPECT_EQ(out.reserved[0], 77); // not reported back
    gil_image_destroy(img);
}

TEST(Image, ChannelLayout)
{
    // The numbers give each colour's position in a stored pixel, and the swizzle reads it back as
    // rgba. For ARGB red sits at 1, which a shader calls g, so the swizzle starts with g and ends
    // with r for alpha at 0.
    struct Case {
        uint32_t order;
        const char* swizzle;
        int r, g, b, a;
    } cases[] = {
        {GIL_ORDER_RGBA, "rgba", 0, 1, 2, 3},
        {GIL_ORDER_BGRA, "bgra", 2, 1, 0, 3},
        {GIL_ORDER_ARGB, "gbar", 1, 2, 3, 0},
        {0x79757976u /* yuyv */, "\0\0\0\0", -1, -1, -1, -1},
    };
    for (const Case& c : cases) {
        int r, g, b, a;
        char swz[4];
        gil_channel_layout(c.order, &r, &g, &b, &a, swz);
        // swz has no terminating zero and one expected value consists of zero bytes, so both
        // strings get an explicit length of 4.
        EXPECT_EQ(std::string(swz, 4), std::string(c.swizzle, 4)) << std::hex << c.order;
        EXPECT_EQ(r, c.r);
        EXPECT_EQ(g, c.g);
        EXPECT_EQ(b, c.b);
        EXPECT_EQ(a, c.a);
    }
    EXPECT_EQ(gil_channel_index('v'), 2);
    EXPECT_EQ(gil_channel_index('x'), -1);
}

} // namespace
