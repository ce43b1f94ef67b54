#pragma once
// Small fixtures shared by the gil tests.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <string>

#include "engine/gil/gil.h"
#include "pipeline_impl.h"

namespace giltest {

struct ImageDeleter {
    void operator()(gil_image* img) const { gil_image_destroy(img); }
};
using ImagePtr = std::unique_ptr<gil_image, ImageDeleter>;

struct FilterDeleter {
    void operator()(gil_filter* f) const { gil_filter_destroy(f); }
};
using FilterPtr = std::unique_ptr<gil_filter, FilterDeleter>;

// An interleaved image with its own memory; rowstride 0 means tight.
inline ImagePtr makeImage(int width, int height, uint32_t format = GIL_FORMAT_8, int channels = 4,
                          int rowstride = 0)
{
    gil_intrinsics in;
    gil_intrinsics_default(&in, width, height);
    in.format = format;
    in.channels = uint8_t(channels);
    in.rowstride = rowstride;
    ImagePtr img(gil_image_create_empty(&in));
    if (img) {
        EXPECT_EQ(gil_image_alloc(img.get()), 0);
    }
    return img;
}

// Fills every byte (or every float sample with a value in 0..1) from a seed.
inline void fillRandom(gil_image* img, unsigned seed)
{
    std::mt19937 rng(seed);
    uint8_t* base = static_cast<uint8_t*>(img->pixels);
    if (img->bits == 32) {
        std::uniform_real_distribution<float> d(0.0f, 1.0f);
        for (int r = 0; r < img->height; ++r)
            for (int i = 0; i < img->rowstride / 4; ++i) {
                float v = d(rng);
                std::memcpy(base + size_t(r) * img->rowstride + size_t(i) * 4, &v, 4);
            }
        return;
    }
    for (size_t i = 0; i < size_t(img->rowstride) * img->height; ++i)
        base[i] = uint8_t(rng());
}

template <class T>
inline T sample(const gil_image* img, int row, int col, int channel)
{
    T v;
    std::memcpy(&v,
                static_cast<const uint8_t*>(img->pixels) + size_t(row) * img->rowstride +
                    size_t(col) * img->pixelstride + size_t(channel) * sizeof(T),
                sizeof(T));
    return v;
}

// A sample of 1, 2 or 4 bytes (8-bit, 16-bit, float) as a double.
inline double sampleValue(const uint8_t* p, int bytes)
{
    if (bytes == 1)
        return *p;
    if (bytes == 2) {
        uint16_t v;
        std::memcpy(&v, p, 2);
        return v;
    }
    float f;
    std::memcpy(&f, p, 4);
    return f;
}

// Runs a filter over the whole image on the calling thread.
inline int runWhole(gil_filter* f, gil_image* in, gil_image* out)
{
    int cpu = GIL_RUNMODE_CPU;
    gil_filter_configure(f, "runmode", &cpu);
    gil_filter_configure(f, "input", in);
    gil_filter_configure(f, "output", out);
    return gil_filter_run_ex(f, 0, in->height, 0, in->width);
}

struct PipelineDeleter {
    void operator()(gil_pipeline* p) const { gil_pipeline_destroy(p); }
};
using PipelinePtr = std::unique_ptr<gil_pipeline, PipelineDeleter>;

inline PipelinePtr makePipeline(int mode, const gil_intrinsics* in = nullptr, const gil_intrinsics* out = nullptr)
{
    return PipelinePtr(gil_pipeline_initialize(mode, in, out, nullptr));
}

inline GilPipelineImpl* impl(gil_pipeline* p)
{
    return p->impl;
}

inline void push(gil_pipeline* p, int type)
{
    ASSERT_EQ(gil_pipeline_filter_push_back(p, type, nullptr), 0) << type;
}

inline void pushConfigured(gil_pipeline* p, int type, const char* key, void* value)
{
    int index = -1;
    ASSERT_EQ(gil_pipeline_filter_push_back(p, type, &index), 0) << type;
    ASSERT_EQ(gil_pipeline_filter_configure(p, index, key, value), 0) << type;
}

// Renders on either path; a planar input is given its plane textures first
// on a GPU pipeline, which never uploads planes itself.
inline int renderWith(gil_pipeline* p, gil_image* input, gil_image* output)
{
    if (!input || !input->planar || gil_pipeline_runmode(p) != GIL_RUNMODE_GPU || !impl(p)->context())
        return gil_pipeline_render(p, input, output);
    gil_intrinsics in;
    gil_image_get_intrinsics(input, &in);
    if (gil_pipeline_context_set(p) != 0)
        return 1;
    gil_image* planes = gil_opengl_image_create(&in);
    int result = planes ? gil_opengl_copy_cpu_to_gpu(input, planes) : 1;
    gil_pipeline_context_clear(p);
    if (result == 0)
        result = gil_pipeline_render(p, planes, output);
    gil_pipeline_context_set(p);
    if (planes)
        gil_opengl_image_destroy(planes);
    gil_pipeline_context_clear(p);
    return result;
}

// Four letters packed into a pointer value, as the "swizzle" key takes them.
inline void* letters(const char* s)
{
    uint32_t code = (uint32_t(uint8_t(s[0])) << 24) | (uint32_t(uint8_t(s[1])) << 16) |
                    (uint32_t(uint8_t(s[2])) << 8) | uint32_t(uint8_t(s[3]));
    return reinterpret_cast<void*>(uintptr_t(code));
}

// An off-screen context made current for the test's lifetime.
class GlTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_context = gil_opengl_create_shared_context(nullptr);
        ASSERT_NE(m_context, nullptr) << "no EGL/GLES context (Mesa llvmpipe expected)";
        ASSERT_EQ(gil_opengl_context_make_current(m_context), 0);
    }
    void TearDown() override
    {
        if (m_context)
            gil_opengl_delete_context(m_context);
    }
    gil_context* m_context = nullptr;
};

} // namespace giltest
