/*
 * Checks the runtime binding of a shared library through fake kits, built as separate .so files
 * whose folder comes in through FAKE_KRONOS_DIR. One test feeds paths that must be refused and
 * compares the text on standard error. The other binds the first kit, tries a second one, and then
 * passes distinct numbers through the forwarders so that a swapped or lost argument changes a
 * result. The binding lasts for the process, which is why the second kit must have no effect.
 */
#include "sdk-core/platform/kronos_binding.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>

#include "testsupport/testsupport.h"

namespace {

// Runs fn with standard error captured into a file; returns what it wrote.
std::string captureStderr(const std::function<void()>& fn) {
    kztest::TempDir dir;
    std::string path = dir.file("stderr");
    // Text still buffered from before the call must not end up in the capture file.
    fflush(stderr);
    // The duplicate keeps the real standard error open; without it descriptor 2 could not be put
    // back.
    int saved = dup(2);
    FILE* f = fopen(path.c_str(), "w");
    dup2(fileno(f), 2);
    fn();
    // Flushing has to come before descriptor 2 is restored, or late text would go to the real
    // standard error and be missing from the result.
    fflush(stderr);
    dup2(saved, 2);
    close(saved);
    fclose(f);
    return kztest::readFile(path);
}

TEST(KronosBinding, FailuresSayWhyAndBindNothing) {
    const std::string missingLib = std::string(FAKE_KRONOS_DIR) + "/fake_kronos_missing.so";
    struct Case {
        std::string path;
        std::string message;
    };
    const Case cases[] = {
        {"/nonexistent/libKronosKavex.so", "Failed to open [/nonexistent/libKronosKavex.so]\n"},
        {"", "Failed to open []\n"},
        {missingLib, "Couldn't find Symbols KronosGetRGB16. DLL cannot be loaded.\n"},
    };
    for (const Case& c : cases) {
        int rc = 0;
        EXPECT_EQ(captureStderr([&] { rc = kronos::bindKronosLibrary(c.path); }), c.message);
        EXPECT_EQ(rc, 1);
    }
    // RTLD_NOLOAD gives a handle only for a library that is already loaded, so null proves the
    // refused kit was closed again.
    EXPECT_EQ(dlopen(missingLib.c_str(), RTLD_NOW | RTLD_NOLOAD), nullptr) << "incomplete kit stays loaded";
}

struct Source {
    int frames = 0;
    uint16_t firstSample = 0;
};

// The kit beside the program is bound, and the forwarders hand every
// argument through and every result back; a later binding keeps the first kit.
TEST(KronosBinding, BindsAndForwards) {
    ASSERT_EQ(kronos::programFolder() + "/libKronosKavex.so", FAKE_KRONOS_A);
    ASSERT_EQ(kronos::bindKronosLibrary(FAKE_KRONOS_A), 0);
    ASSERT_TRUE(kronos::isKronosBound());
    // The second bind also reports 0, so the return value alone cannot tell which kit is in use;
    // the number in the cache below does.
    ASSERT_EQ(kronos::bindKronosLibrary(std::string(FAKE_KRONOS_DIR) + "/fake_kronos_b.so"), 0);

    KronosCache cache = kronos::KronosCreateCache();
    ASSERT_NE(cache, nullptr);
    EXPECT_EQ(*static_cast<int*>(cache), 1) << "the first kit's functions must stay bound";

    KronosImage out = kronos::KronosCreateRGB16(4, 2);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(kronos::KronosCreateRGB16(0, 2), nullptr);

    Source src{7, 321};
    // A lambda without captures converts to a plain function pointer, so its state has to travel
    // through ctx.
    auto fetch = [](void* ctx, uint32_t index) -> KronosImage {
        auto* s = static_cast<Source*>(ctx);
        KronosImage im = kronos::KronosCreateRGB16(1, 1);
        static_cast<uint16_t*>(kronos::KronosPixelAddrRGB16ForKavex(im, 0, 0))[0] =
            static_cast<uint16_t>(s->firstSample + index);
        return im;
    };
    auto range = [](void* ctx, int32_t* first, int32_t* count) {
        *first = 0;
        *count = static_cast<Source*>(ctx)->frames;
    };
    // position 0.5 -> 50, plus 1 + 2 + 3 + 4 + flag 5 = 65
    ASSERT_EQ(kronos::RaveduRURRetime16(fetch, range, &src, 0.5f, 1, 2, 3, 4, 5, cache, out), 0);
    uint16_t rgb[3] = {0, 0, 0};
    ASSERT_EQ(kronos::KronosGetRGB16(out, 0, 0, rgb), 0);
    // 7 is src.frames as given by range, and 321 is firstSample plus index 0 as written by fetch.
    EXPECT_EQ(rgb[0], 7);
    EXPECT_EQ(rgb[1], 321);
    EXPECT_EQ(rgb[2], 65);
    EXPECT_EQ(static_cast<uint16_t*>(kronos::KronosPixelAddrRGB16ForKavex(out, 0, 0))[2], 65);
    EXPECT_EQ(kronos::RaveduRURRetime16(fetch, range, &src, 0.5f, 1, 2, 3, 4, 5, nullptr, out), 3)
        << "the kit's own failure code comes back unchanged";

    // Starting at -1 makes an output that was never written fail the checks.
    int32_t first = -1, count = -1;
    EXPECT_EQ(kronos::RaveduRURGetFramesNeeded(3.0f, 1.0f, &first, &count), 0);
    EXPECT_EQ(first, 3);
    EXPECT_EQ(count, 2);
    kronos::KronosDeleteRGB16(out);
    kronos::KronosDeleteCache(cache);
}

}  // namespace
