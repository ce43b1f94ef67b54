// The process-wide waveform cache: its file read back with python3's struct,
// its JSON read by jq, files that lie about their count, stores and loads
// beside JSON requests, and a song's JSON against numpy over ffmpeg's samples.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/export/waveform/waveform_cache.h"
#include "engine/import/audio_renderer.h"
#include "testsupport/media/media_fixtures.h"
#include "testsupport/testsupport.h"

// The cache's values come from posix_memalign (the link wraps it): the largest
// size asked since the last reset.
std::atomic<size_t> g_largestAlignedRequest{0};
extern "C" int __real_posix_memalign(void** out, size_t alignment, size_t size);
extern "C" int __wrap_posix_memalign(void** out, size_t alignment, size_t size) {
    size_t seen = g_largestAlignedRequest.load();
    while (size > seen && !g_largestAlignedRequest.compare_exchange_weak(seen, size)) {
    }
    return __real_posix_memalign(out, alignment, size);
}

namespace {

// A cache file's bytes as any writer of the format would lay them out.
std::string cacheFileBytes(float count, const std::vector<float>& values) {
    std::string bytes(8 + values.size() * 4, '\0');
    const float header[2] = {1.0f, count};
    std::memcpy(&bytes[0], header, 8);
    if (!values.empty()) std::memcpy(&bytes[8], values.data(), values.size() * 4);
    return bytes;
}

std::string jq(const kztest::TempDir& dir, const std::string& filter, const std::string& json) {
    const std::string file = dir.file("jq-input.json");
    kztest::writeFile(file, json);
    return kztest::runCommand({"jq", "-c", filter, file}).output;
}

class WaveformCache : public ::testing::Test {
protected:
    void SetUp() override {
        clearWaveformCache();
        if (!kztest::haveProgram("jq")) {
            kztest::reportMissingTool("jq");
            GTEST_SKIP() << "jq missing";
        }
    }
    void TearDown() override { clearWaveformCache(); }
    kztest::TempDir dir;
};

TEST_F(WaveformCache, SavedFileIsVersionCountThenValues) {
    const std::string dat = dir.file("w.dat");
    EXPECT_EQ(kTRWaveformCacheEmpty, saveWaveformCache(dat));
    EXPECT_FALSE(std::filesystem::exists(dat));

    // A longer file already there is replaced, not overwritten in part.
    ASSERT_TRUE(kztest::writeFile(dat, std::string(100, 'x')));
    const float values[] = {0.25f, 1.5f, 3.0f};
    ASSERT_EQ(kTROk, storeWaveformCache(3, values));
    ASSERT_EQ(kTROk, saveWaveformCache(dat));
    const kztest::CommandResult r = kztest::runCommand(
        {"/usr/bin/python3", "-c",
         "import struct, sys\n"
         "b = open(sys.argv[1], 'rb').read()\n"
         "print(b[:4].hex(), struct.unpack('<f', b[4:8])[0], list(struct.unpack('<%df' % ((len(b) - 8) // 4), b[8:])))",
         dat});
    EXPECT_EQ("0000803f 3.0 [0.25, 1.5, 3.0]\n", r.output);

    EXPECT_EQ(kTRCannotOpen, saveWaveformCache(dir.file("no-such-folder/w.dat")));
}

TEST_F(WaveformCache, JsonOfBins) {
    // Groups of ten summing to 55 * (g + 1): normalised, bin g is (g + 1) / 100.
    std::vector<float> ramp(1000);
    for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = float(i % 10 + 1) * float(i / 10 + 1);
    std::vector<float> rampAndOneMore = ramp;
    rampAndOneMore.push_back(1e6f);
    const std::string rampBins =
        "[.waveform.size, (.waveform.values | length), (.waveform.values | max), "
        "([range(100) as $g | (.waveform.values[$g] - ($g + 1) / 100 | fabs)] | max < 1e-6)]";
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* name;
        std::vector<float> values;
        uint32_t bins;
        TRStatus status;
        const char* text;    // the whole text, when set
        const char* filter;  // else jq's view of it
        const char* seen;
    } cases[] = {
        {"1000 values to 100 bins", ramp, 100, kTROk, nullptr, rampBins.c_str(), "[100,100,1,true]\n"},
        {"the 1001st value is left out", rampAndOneMore, 100, kTROk, nullptr, rampBins.c_str(), "[100,100,1,true]\n"},
        {"as many bins as values: unscaled", {2.5f, 0.125f, 3.0f}, 3, kTROk,
         R"({"version":1.0,"waveform":{"version":1.0,"size":3.0,"values":[2.5,0.125,3.0]}})", nullptr, nullptr},
        {"all zeros stay zeros", std::vector<float>(40, 0.0f), 4, kTROk,
         R"({"version":1.0,"waveform":{"version":1.0,"size":4.0,"values":[0.0,0.0,0.0,0.0]}})", nullptr, nullptr},
        {"more bins than values", {2.5f, 0.125f, 3.0f}, 4, kTRWaveformTooManyBins, "untouched", nullptr, nullptr},
        {"no bins", {2.5f, 0.125f, 3.0f}, 0, kTRBadArgument, "untouched", nullptr, nullptr},
        {"a value without a JSON form", {1.0f, nan}, 2, kTROutOfMemory, "{}", nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string dat = dir.file("case.dat");
        ASSERT_EQ(kTROk, storeWaveformCache(uint32_t(c.values.size()), c.values.data()));
        ASSERT_EQ(kTROk, saveWaveformCache(dat));
        clearWaveformCache();
        std::string text = "untouched";
        EXPECT_EQ(c.status, waveformJsonFromCache(dat, c.bins, text));
        if (c.text) {
            EXPECT_EQ(c.text, text);
        }
        if (c.filter) {
            EXPECT_NE(std::string::npos, text.find("\"size\":100.0,")) << text.substr(0, 80);
            EXPECT_EQ(c.seen, jq(dir, c.filter, text));
        }
    }
}

TEST_F(WaveformCache, LoadBelievesNoCountTheFileCannotHold) {
    const std::string sparse = dir.file("sparse.dat");
    ASSERT_TRUE(kztest::writeFile(sparse, cacheFileBytes(17000000.0f, {})));
    std::filesystem::resize_file(sparse, 8 + 4ull * 17000000);  // a hole: no disk used
    const struct {
        const char* name;
        std::string bytes;  // no file when empty
    } cases[] = {
        {"missing", ""},
        {"shorter than its header", std::string(5, '\0')},
        {"ten million values in 12 bytes", cacheFileBytes(1e7f, {1.0f})},
        {"three values declared, two there", cacheFileBytes(3.0f, {1.0f, 2.0f})},
        {"a count that is not a number", cacheFileBytes(std::numeric_limits<float>::quiet_NaN(), {1.0f})},
        {"a negative count", cacheFileBytes(-4.0f, {1.0f, 2.0f, 3.0f, 4.0f})},
        {"more values than the cap", "sparse"},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = dir.file("bad" + std::to_string(n++) + ".dat");
        if (c.bytes == "sparse") {
            path = sparse;
        } else if (!c.bytes.empty()) {
            ASSERT_TRUE(kztest::writeFile(path, c.bytes));
        }
        g_largestAlignedRequest = 0;
        EXPECT_EQ(kTRCannotOpen, loadWaveformCache(path));
        EXPECT_LT(g_largestAlignedRequest.load(), size_t(1) << 20);
        // The failed path is remembered with an empty cache: not read again.
        std::string text;
        EXPECT_EQ(kTRWaveformTooManyBins, waveformJsonFromCache(path, 1, text));
    }
    // Read for the JSON at once, a file it cannot load leaves no values: too few for any bin.
    std::string none;
    EXPECT_EQ(kTRWaveformTooManyBins, waveformJsonFromCache(dir.file("never-written.dat"), 1, none));

    // The hook sees the cache's allocations: a true large file is allocated in full.
    const std::vector<float> many(300000, 0.5f);
    const std::string good = dir.file("good.dat");
    ASSERT_TRUE(kztest::writeFile(good, cacheFileBytes(300000.0f, many)));
    g_largestAlignedRequest = 0;
    ASSERT_EQ(kTROk, loadWaveformCache(good));
    EXPECT_GE(g_largestAlignedRequest.load(), 4u * 300000);
    std::string text;
    ASSERT_EQ(kTROk, waveformJsonFromCache(good, 2, text));
    EXPECT_EQ(R"({"version":1.0,"waveform":{"version":1.0,"size":2.0,"values":[1.0,1.0]}})", text);
}

TEST_F(WaveformCache, ReadsAFileAgainOnlyForAnotherPath) {
    const std::string a = dir.file("a.dat"), b = dir.file("b.dat");
    ASSERT_TRUE(kztest::writeFile(a, cacheFileBytes(2.0f, {1.0f, 2.0f})));
    ASSERT_TRUE(kztest::writeFile(b, cacheFileBytes(1.0f, {7.0f})));
    std::string text;
    ASSERT_EQ(kTROk, waveformJsonFromCache(a, 2, text));
    ASSERT_NE(std::string::npos, text.find("[1.0,2.0]")) << text;
    // Rewritten on disk, the file is not read again for the same path...
    ASSERT_TRUE(kztest::writeFile(a, cacheFileBytes(2.0f, {3.0f, 4.0f})));
    ASSERT_EQ(kTROk, waveformJsonFromCache(a, 2, text));
    EXPECT_NE(std::string::npos, text.find("[1.0,2.0]")) << text;
    // ...but after another file, or after a store, it is.
    ASSERT_EQ(kTROk, waveformJsonFromCache(b, 1, text));
    EXPECT_NE(std::string::npos, text.find("[7.0]")) << text;
    ASSERT_EQ(kTROk, waveformJsonFromCache(a, 2, text));
    EXPECT_NE(std::string::npos, text.find("[3.0,4.0]")) << text;
    const float stored[] = {9.0f, 9.0f, 9.0f};
    ASSERT_EQ(kTROk, storeWaveformCache(3, stored));
    ASSERT_TRUE(kztest::writeFile(a, cacheFileBytes(2.0f, {5.0f, 6.0f})));
    ASSERT_EQ(kTROk, waveformJsonFromCache(a, 2, text));
    EXPECT_NE(std::string::npos, text.find("[5.0,6.0]")) << text;
}

// JSON requests beside stores and loads on another thread always see one
// whole waveform (the values are copied while the cache is held).
TEST_F(WaveformCache, JsonBesideStoresAndLoads) {
    const std::string dat = dir.file("ramp.dat");
    std::vector<float> ramp(4000);
    for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = float(i);
    ASSERT_TRUE(kztest::writeFile(dat, cacheFileBytes(float(ramp.size()), ramp)));
    std::string expected;
    ASSERT_EQ(kTROk, waveformJsonFromCache(dat, 4000, expected));

    const std::vector<float> other(6000, 1.0f);
    std::atomic<bool> done{false};
    std::thread churn([&] {
        while (!done) {
            storeWaveformCache(uint32_t(other.size()), other.data());
            loadWaveformCache(dat);
            clearWaveformCache();
        }
    });
    int mismatches = 0;
    for (int i = 0; i < 200; ++i) {
        std::string text;
        if (waveformJsonFromCache(dat, 4000, text) != kTROk || text != expected) ++mismatches;
    }
    done = true;
    churn.join();
    EXPECT_EQ(0, mismatches);
}

TEST_F(WaveformCache, SongJsonEqualsNumpysSums) {
    if (!kztest::haveProgram("ffmpeg")) {
        kztest::reportMissingTool("ffmpeg");
        GTEST_SKIP() << "ffmpeg missing";
    }
    // 30 s at 48 kHz: 1,440,000 frames, whole runs for 1000 values and for 100.
    const std::string song = dir.file("song.flac");
    ASSERT_EQ(0, kztest::runCommand({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                                     "aevalsrc=0.8*sin(2*PI*440*t)*(0.55+0.45*sin(2*PI*t/7))|"
                                     "0.5*sin(2*PI*660*t)*(0.5+0.5*cos(2*PI*t/5)):s=48000:d=30",
                                     "-sample_fmt", "s16", song})
                     .exitCode);
    std::vector<float> values(1000);
    {
        TRMediaPlayerRendererAudible renderer;
        ASSERT_EQ(kTROk, renderer.computeWaveform(song, 1000, values.data()));
    }
    const std::string dat = dir.file("song.dat");
    ASSERT_EQ(kTROk, storeWaveformCache(1000, values.data()));
    ASSERT_EQ(kTROk, saveWaveformCache(dat));
    clearWaveformCache();
    std::string text;
    ASSERT_EQ(kTROk, waveformJsonFromCache(dat, 100, text));

    std::vector<double> written;
    std::istringstream lines(jq(dir, ".waveform.values[]", text));
    for (double v; lines >> v;) written.push_back(v);
    const std::vector<double> expected = kzmedia::numpyWaveform(song, 100);
    ASSERT_EQ(100u, expected.size());
    ASSERT_EQ(100u, written.size());
    for (size_t i = 0; i < expected.size(); ++i) EXPECT_NEAR(expected[i], written[i], 1e-6) << i;
    EXPECT_EQ(1.0, *std::max_element(written.begin(), written.end()));
}

}  // namespace
