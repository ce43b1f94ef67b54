/*
 * Tests how an image keeps its CPU pixels and its GPU texture in step, using a real EGL context.
 * The transfer and make-current calls pass through __wrap_ functions that count them or make them
 * fail, then forward to the real ones. The fixture creates a context and registers hooks through
 * which GL sections lock and obtain it. Tests then change one copy, ask for a transfer, and check
 * the counters, the bytes and that no context stays current on the thread.
 */
#include <gtest/gtest.h>

#include <EGL/egl.h>
#include <GLES3/gl3.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/gil/gil.h"
#include "engine/render/image/gl_section.h"
#include "engine/render/image/image.h"

// Every transfer the images make goes through these two calls.
namespace {
std::atomic<int> g_uploads{0};
std::atomic<int> g_downloads{0};
// Source pointers of the latest upload, kept so that a test can tell whether planes were passed
// from the image's own block.
const void* g_lastPlanes[3] = {};
}  // namespace

// The __real_ and __wrap_ names follow the linker's --wrap option: calls to the plain name land in
// __wrap_, and __real_ reaches the library. Without that option for each wrapped function the
// __real_ names do not resolve.
extern "C" int __real_gil_opengl_copy_cpu_to_gpu(const void* src, void* dst);
extern "C" int __real_gil_opengl_copy_gpu_to_cpu(const gil_image* gpu, gil_image* cpu);
extern "C" int __wrap_gil_opengl_copy_cpu_to_gpu(const void* src, void* dst) {
    ++g_uploads;
    const auto* s = static_cast<const gil_image*>(src);
    // A packed image has no separate planes, so all three entries then hold its single pixel
    // pointer.
    for (int i = 0; i < 3; ++i) g_lastPlanes[i] = s->planar ? s->planes[i] : s->pixels;
    return __real_gil_opengl_copy_cpu_to_gpu(src, dst);
}
extern "C" int __wrap_gil_opengl_copy_gpu_to_cpu(const gil_image* gpu, gil_image* cpu) {
    ++g_downloads;
    return __real_gil_opengl_copy_gpu_to_cpu(gpu, cpu);
}

// The next n make-currents of a context fail, as they do for a lost context.
namespace {
std::atomic<int> g_failMakeCurrents{0};
}
extern "C" int __real_gil_opengl_context_make_current(gil_context* context);
extern "C" int __wrap_gil_opengl_context_make_current(gil_context* context) {
    // A null context means release. It passes through without using up a planned failure, so a
    // context can still be let go while failures are pending.
    if (context && g_failMakeCurrents.load() > 0) {
        --g_failMakeCurrents;
        return 1;
    }
    return __real_gil_opengl_context_make_current(context);
}

namespace {

// A stand-in for the shared context's holder: its own context and a
// recursive lock, with a count of the threads that asked for it.
struct TestHolder {
    gil_context* context = nullptr;
    std::recursive_mutex lock;
    std::atomic<int> lockCalls{0};
};
TestHolder* g_holder = nullptr;

// The lambdas capture nothing and find the holder through g_holder, which must therefore be set
// for as long as these hooks are registered.
TRGLSectionHooks testHooks() {
    TRGLSectionHooks hooks;
    hooks.lock = [] {
        // Counted before the lock is taken, so a thread that is still waiting already shows in the
        // count.
        ++g_holder->lockCalls;
        g_holder->lock.lock();
    };
    hooks.unlock = [] { g_holder->lock.unlock(); };
    hooks.acquire = []() -> gil_context* { return g_holder->context; };
    return hooks;
}

bool noContextCurrent() { return eglGetCurrentContext() == EGL_NO_CONTEXT; }

class GpuMirror : public ::testing::Test {
protected:
    void SetUp() override {
        g_holder = &m_holder;
        m_holder.context = gil_opengl_create_shared_context(nullptr);
        ASSERT_NE(m_holder.context, nullptr);
        registerGLSectionHooks(testHooks());
        // The counters are file-wide and would otherwise carry over from the previous test;
        // lockCalls starts at zero with each new fixture.
        g_uploads = g_downloads = 0;
    }
    void TearDown() override {
        // Hooks go first, so that no later section can acquire the context deleted on the next
        // line or follow a null g_holder.
        registerGLSectionHooks(TRGLSectionHooks());
        gil_opengl_delete_context(m_holder.context);
        g_holder = nullptr;
    }
    // Reads a texture (or one plane texture) of w x h single bytes or BGRA pixels.
    std::vector<uint8_t> readTexture(unsigned texture, int w, int h, bool single) {
        std::vector<uint8_t> out;
        EXPECT_EQ(gil_opengl_context_make_current(m_holder.context), 0);
        GLuint fbo = 0;
        // OpenGL ES has no call that reads a texture's pixels directly, so the texture is attached
        // to a temporary framebuffer and read from there.
        glGenFramebuffers(1, &fbo);
        glBindFramebuffer(GL_FRAMEBUFFER, fbo);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
        std::vector<uint8_t> rgba(size_t(w) * h * 4);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glDeleteFramebuffers(1, &fbo);
        // Released again because the tests go on to check that no context is current.
        gil_opengl_context_make_current(nullptr);
        if (!single) return rgba;
        // A one-channel texture is read back as RGBA with its value in red, so the first of each
        // four bytes is the plane's byte.
        for (size_t i = 0; i < rgba.size(); i += 4) out.push_back(rgba[i]);
        return out;
    }
    TestHolder m_holder;
};

void fillPattern(TRMediaPlayerImage& image, unsigned seed) {
    void* p = nullptr;
    ASSERT_EQ(kTROk, image.getPixelsForWriting(&p, nullptr));
    auto* b = static_cast<uint8_t*>(p);
    // i * 7 alone repeats every 256 bytes; i >> 9 shifts the pattern by one every 512. With seed
    // 3, bytes 0 and 256 are both 3 but byte 512 is 4, which helps to expose data taken from a
    // wrong offset.
    for (int64_t i = 0; i < image.getPixelDataSize(); ++i) b[i] = uint8_t(i * 7 + seed + (i >> 9));
}

TEST_F(GpuMirror, TransfersHappenOnlyWhenTheOtherCopyIsStale) {
    TRMediaPlayerImage image;
    ASSERT_EQ(kTROk, image.configureSquarePixels(37, 21, 6, 8, 1));
    fillPattern(image, 3);
    EXPECT_EQ(kTRNotValid, image.uploadToGPU()) << "no texture";
    EXPECT_EQ(kTRNotValid, image.downloadFromGPU()) << "no texture";
    ASSERT_EQ(kTROk, image.createGPUTexture());
    ASSERT_NE(image.getGPUTexture(), nullptr);
    EXPECT_TRUE(noContextCurrent());

    EXPECT_EQ(kTROk, image.uploadToGPU());
    EXPECT_EQ(kTROk, image.uploadToGPU());
    EXPECT_EQ(1, g_uploads.load()) << "a current texture is not copied again";
    void* p = nullptr;
    // Asking for the writable pointer is what marks the texture stale; no byte is changed here.
    ASSERT_EQ(kTROk, image.getPixelsForWriting(&p, nullptr));
    EXPECT_EQ(kTROk, image.uploadToGPU());
    EXPECT_EQ(2, g_uploads.load()) << "a CPU write makes the texture stale";
    EXPECT_EQ(kTROk, image.downloadFromGPU());
    EXPECT_EQ(0, g_downloads.load()) << "the CPU pixels are current";
    EXPECT_TRUE(noContextCurrent());

    // A GPU stage rendered into the texture: the CPU copy comes back from it,
    // byte for byte, into memory that was wiped meanwhile.
    std::vector<uint8_t> before(static_cast<uint8_t*>(p), static_cast<uint8_t*>(p) + image.getPixelDataSize());
    // Written through the pointer obtained earlier, so the image does not see a CPU write and the
    // texture keeps its standing. The zeros prove that the bytes compared below came from the
    // texture.
    std::memset(p, 0, before.size());
    // Makes the CPU copy the stale one; without it the download would copy nothing, as shown
    // above.
    image.markGpuChanged();
    EXPECT_EQ(kTROk, image.downloadFromGPU());
    EXPECT_EQ(1, g_downloads.load());
    EXPECT_TRUE(image.isCpuCurrent());
    EXPECT_EQ(0, std::memcmp(before.data(), image.getPixelData(), before.size()));
    EXPECT_EQ(kTROk, image.downloadFromGPU());
    EXPECT_EQ(1, g_downloads.load());
    EXPECT_TRUE(noContextCurrent());

    // The same layout keeps the texture; a new width drops it.
    ASSERT_EQ(kTROk, image.configureSquarePixels(37, 21, 6, 8, 1));
    EXPECT_NE(image.getGPUTexture(), nullptr);
    ASSERT_EQ(kTROk, image.configureSquarePixels(38, 21, 6, 8, 1));
    EXPECT_EQ(image.getGPUTexture(), nullptr);
    EXPECT_EQ(kTRNotValid, image.uploadToGPU());
    EXPECT_TRUE(noContextCurrent());
    // Dropping a texture that is not there changes no flag.
    image.markGpuChanged();
    ASSERT_EQ(kTROk, image.configureSquarePixels(39, 21, 6, 8, 1));
    EXPECT_TRUE(image.isGpuCurrent());
    EXPECT_FALSE(image.isCpuCurrent());
}

TEST_F(GpuMirror, PlanarFourTwoZeroUploadsThreePlanesFromOneBlock) {
    const int w = 64, h = 36;
    TRMediaPlayerImage image;
    ASSERT_EQ(kTROk, image.configureSquarePixels(w, h, 11, 8, 0));
    fillPattern(image, 11);
    ASSERT_EQ(kTROk, image.createGPUTexture());
    gil_image* texture = image.getGPUTexture();
    ASSERT_NE(texture, nullptr);
    ASSERT_EQ(kTROk, image.uploadToGPU());
    const auto* base = static_cast<const uint8_t*>(image.getPixelData());
    // Luma comes first, then the two quarter-size chroma planes: for 64 x 36 the offsets are 0,
    // 2304 and 2880.
    const size_t offsets[3] = {0, size_t(w) * h, size_t(w) * h * 5 / 4};
    const int widths[3] = {w, w / 2, w / 2}, heights[3] = {h, h / 2, h / 2};
    for (int plane = 0; plane < 3; ++plane) {
        SCOPED_TRACE(plane);
        // Equal addresses, not just equal bytes: the upload must point into the image's block
        // rather than at a temporary copy.
        EXPECT_EQ(static_cast<const void*>(base + offsets[plane]), g_lastPlanes[plane]);
        ASSERT_NE(texture->plane_textures[plane], 0u);
        const std::vector<uint8_t> read = readTexture(texture->plane_textures[plane], widths[plane], heights[plane], true);
        EXPECT_EQ(0, std::memcmp(read.data(), base + offsets[plane], read.size()));
    }
    EXPECT_TRUE(noContextCurrent());
}

// A GPU stage rendered into a planar texture: each plane comes back into its
// place in the block, at even and odd sizes.
TEST_F(GpuMirror, PlanarImagesComeBackPlaneByPlane) {
    // 5 x 3 and 1 x 1 cannot be halved evenly in either direction; 6 x 3 is odd only in height.
    const struct {
        uint32_t format, w, h;
    } cases[] = {{11, 64, 36}, {11, 5, 3}, {12, 64, 36}, {12, 6, 3}, {11, 1, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.format << " " << c.w << "x" << c.h);
        TRMediaPlayerImage image;
        ASSERT_EQ(kTROk, image.configureSquarePixels(c.w, c.h, c.format, 8, 0));
        fillPattern(image, c.w);
        ASSERT_EQ(kTROk, image.createGPUTexture());
        ASSERT_NE(image.getGPUTexture(), nullptr);
        ASSERT_EQ(kTROk, image.uploadToGPU());
        // getPixelData, unlike getPixelsForWriting, leaves the texture current, so the wipe below
        // goes unnoticed by the image.
        auto* p = static_cast<uint8_t*>(image.getPixelData());
        const std::vector<uint8_t> before(p, p + image.getPixelDataSize());
        std::memset(p, 0, before.size());
        image.markGpuChanged();
        EXPECT_EQ(kTROk, image.downloadFromGPU());
        EXPECT_TRUE(image.isCpuCurrent());
        EXPECT_TRUE(std::memcmp(before.data(), image.getPixelData(), before.size()) == 0);
        EXPECT_TRUE(noContextCurrent());
    }
}

TEST_F(GpuMirror, DescriptionFollowsTheFilterLibrarysChannelCodes) {
    struct Row {
        uint32_t format, alpha;
        uint8_t channels;
        uint32_t order;
        // widths is the expected chroma plane width: 32 for the planar rows, half of 64, and 0 for
        // packed formats.
        int32_t planar, model, subsampling, widths;
    } rows[] = {
        {2, 0, 3, GIL_ORDER_RGBA, 0, GIL_MODEL_RGB, 0, 0},   {3, 1, 4, GIL_ORDER_RGBA, 0, GIL_MODEL_RGB, 0, 0},
        {4, 1, 4, GIL_ORDER_ARGB, 0, GIL_MODEL_RGB, 0, 0},   {5, 0, 3, GIL_ORDER_BGRA, 0, GIL_MODEL_RGB, 0, 0},
        {6, 1, 4, GIL_ORDER_BGRA, 0, GIL_MODEL_RGB, 0, 0},   {7, 1, 4, GIL_ORDER_ABGR, 0, GIL_MODEL_RGB, 0, 0},
        {11, 0, 3, GIL_ORDER_RGBA, 1, GIL_MODEL_YUV, 2, 32}, {12, 0, 3, GIL_ORDER_RGBA, 1, GIL_MODEL_YUV, 1, 32},
        {13, 0, 3, GIL_ORDER_RGBA, 0, GIL_MODEL_YUV, 1, 0},  {14, 0, 3, GIL_ORDER_BGRA, 0, GIL_MODEL_YUV, 1, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.format);
        TRMediaPlayerImage image;
        ASSERT_EQ(kTROk, image.configureSquarePixels(64, 8, r.format, 8, r.alpha));
        // Left uninitialised, so describeForGPU itself has to set each field checked below.
        gil_intrinsics d;
        image.describeForGPU(&d);
        int32_t rowBytes = 0;
        image.getRowBytes(&rowBytes);
        EXPECT_EQ(64, d.width);
        EXPECT_EQ(8, d.height);
        EXPECT_EQ(GIL_FORMAT_8, d.format);
        EXPECT_EQ(r.channels, d.channels);
        EXPECT_EQ(r.order, d.channel_order);
        EXPECT_EQ(r.planar, d.planar);
        EXPECT_EQ(r.model, d.colormodel);
        EXPECT_EQ(r.subsampling, d.subsampling);
        EXPECT_EQ(rowBytes, d.rowstride);
        EXPECT_EQ(1, d.carried32);
        // A nonzero widths also marks the rows whose first plane must report the full 64; packed
        // formats must report 0.
        EXPECT_EQ(r.widths ? 64 : 0, d.plane_widths[0]);
        EXPECT_EQ(r.widths, d.plane_widths[1]);
    }
    // Through a texture and back a BGRA pixel keeps its bytes: red stays red.
    TRMediaPlayerImage red;
    ASSERT_EQ(kTROk, red.configureSquarePixels(4, 2, 6, 8, 1));
    ASSERT_EQ(kTROk, red.fill(1.0, 0.0, 0.0, 1.0));
    ASSERT_EQ(kTROk, red.createGPUTexture());
    ASSERT_EQ(kTROk, red.uploadToGPU());
    const std::vector<uint8_t> read = readTexture(red.getGPUTexture()->texture, 4, 2, false);
    // The read names its channels RGBA, but the bytes are still blue, green, red, alpha. The
    // texture therefore holds the image's byte order unswapped.
    EXPECT_EQ((std::vector<uint8_t>{0, 0, 255, 255}), std::vector<uint8_t>(read.begin(), read.begin() + 4));
}

// A texture dropped while its context cannot be made current is deleted at
// the next section that can; a layout the image refuses keeps the mirror.
TEST_F(GpuMirror, TexturesDroppedWithoutACurrentContextAreDeletedLater) {
    struct Case {
        const char* name;
        bool viaCreate;  // replaced by createGPUTexture, else destroyGPUTexture
    } cases[] = {{"replaced", true}, {"destroyed", false}};
    for (const Case& c : cases) {
        TRMediaPlayerImage image;
        ASSERT_EQ(kTROk, image.configureSquarePixels(8, 8, 6, 8, 1));
        ASSERT_EQ(kTROk, image.createGPUTexture());
        ASSERT_NE(image.getGPUTexture(), nullptr);
        // The GL name is saved now because the image gives up its gil_image when the texture is
        // dropped.
        const GLuint texture = image.getGPUTexture()->texture;
        // One failure is enough to hit the drop; the section opened below must succeed again.
        g_failMakeCurrents = 1;
        if (c.viaCreate) image.createGPUTexture();
        else image.destroyGPUTexture();
        EXPECT_EQ(image.getGPUTexture(), nullptr) << c.name;
        // Opening this section is what deletes the texture left over from the failed drop. It also
        // keeps a context current, which glIsTexture needs.
        TRGLSection next;
        ASSERT_NE(next.context(), nullptr);
        EXPECT_EQ(GLboolean(GL_FALSE), glIsTexture(texture)) << c.name;
    }

    TRMediaPlayerImage image;
    ASSERT_EQ(kTROk, image.configureSquarePixels(8, 8, 6, 8, 1));
    ASSERT_EQ(kTROk, image.createGPUTexture());
    // Nine bits here and format 15 on the next line are both refused, and a refusal must leave the
    // existing texture in place.
    EXPECT_EQ(kTRBadArgument, image.configureSquarePixels(8, 8, 6, 9, 1));
    EXPECT_EQ(kTRBadArgument, image.configureSquarePixels(8, 8, 15, 8, 0));
    EXPECT_NE(image.getGPUTexture(), nullptr);
}

TEST_F(GpuMirror, WithoutARegisteredHolderNoTextureIsMade) {
    // Replaces the hooks registered by SetUp with empty ones, so a section has no context to
    // offer.
    registerGLSectionHooks(TRGLSectionHooks());
    TRMediaPlayerImage image;
    ASSERT_EQ(kTROk, image.configureSquarePixels(8, 8, 6, 8, 1));
    // Success does not promise a texture: callers have to check getGPUTexture, since the missing
    // one shows up as an error only at the upload.
    EXPECT_EQ(kTROk, image.createGPUTexture());
    EXPECT_EQ(image.getGPUTexture(), nullptr);
    EXPECT_EQ(kTRNotValid, image.uploadToGPU());
}

TEST_F(GpuMirror, ASecondThreadsSectionWaitsForTheFirst) {
    TRMediaPlayerImage image;
    ASSERT_EQ(kTROk, image.configureSquarePixels(16, 16, 6, 8, 1));
    std::atomic<bool> made{false};
    // Declared outside the block so that the join comes after the held section has closed. Joining
    // inside it would wait forever on a thread that is itself waiting for the lock.
    std::thread second;
    {
        TRGLSection held;
        ASSERT_NE(held.context(), nullptr);
        EXPECT_FALSE(noContextCurrent());
        second = std::thread([&] {
            image.createGPUTexture();
            // The current context is a per-thread state, so this check has to run on the second
            // thread itself.
            made = image.getGPUTexture() != nullptr && noContextCurrent();
        });
        // The second thread has asked for the section and is held up.
        while (m_holder.lockCalls.load() < 2) std::this_thread::yield();
        // The held section accounts for the first lock call and the second thread for the next.
        // That thread cannot get past the lock yet, so no texture may exist.
        EXPECT_EQ(image.getGPUTexture(), nullptr);
    }
    EXPECT_TRUE(noContextCurrent());
    second.join();
    EXPECT_TRUE(made.load());
}

}  // namespace
