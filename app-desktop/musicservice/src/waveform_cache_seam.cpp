/*
 * Holds one waveform in memory for the whole process, saves it to a file and returns it as JSON
 * with as many values as asked for. Each public function holds the same mutex from start to end,
 * so calls from several threads run one after another. The cache also remembers which path its
 * values were loaded for. Setting new values clears that path, so the next JSON request that names
 * a file reads the file.
 */
#include "waveform_cache_seam.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <mutex>
#include <vector>

namespace musicwave {

namespace {

struct SeamCache {
    std::mutex lock;
    std::string sourcePath;
    std::vector<float> values;
};

SeamCache& seamCache() {
    static SeamCache cache;
    return cache;
}

// Shortest text that reads back as the same double, whole numbers as "1.0".
void appendSeamNumber(std::string& out, double v) {
    char text[40];
    // Whole numbers below 1e15 print exactly this way: 3 becomes "3.0".
    if (v == std::floor(v) && std::fabs(v) < 1e15) {
        std::snprintf(text, sizeof text, "%.1f", v);
        out += text;
        return;
    }
    // Seventeen significant digits are enough for any finite double. 0.5 stops at one digit, while
    // the float 0.1 widened to double needs all 17.
    for (int precision = 1; precision <= 17; ++precision) {
        std::snprintf(text, sizeof text, "%.*g", precision, v);
        if (std::strtod(text, nullptr) == v) break;
    }
    out += text;
    // Large whole numbers can come out of "%g" bare: 1234567890123456 gets its ".0" here.
    if (std::strpbrk(text, ".eEn") == nullptr) out += ".0";
}

bool loadSeamFile(const std::string& path, std::vector<float>& values) {
    values.clear();
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    float header[2];
    // The count is checked before the resize, which keeps the buffer within 64 MiB. A NaN count
    // fails both comparisons.
    bool ok = std::fread(header, sizeof(float), 2, f) == 2 && header[1] >= 0.0f && header[1] <= 16777216.0f;
    if (ok) {
        values.resize(static_cast<size_t>(header[1]));
        ok = std::fread(values.data(), sizeof(float), values.size(), f) == values.size();
    }
    std::fclose(f);
    if (!ok) values.clear();
    return ok;
}

}  // namespace

int32_t setWaveformCache(uint32_t count, const float* values) {
    SeamCache& cache = seamCache();
    std::lock_guard<std::mutex> hold(cache.lock);
    cache.sourcePath.clear();
    // Copies the values, so the caller keeps its buffer. A count of 0 empties the cache, and a
    // later save then returns 30.
    cache.values.assign(values, values + count);
    return 0;
}

int32_t writeWaveformCache(const std::string& path) {
    SeamCache& cache = seamCache();
    std::lock_guard<std::mutex> hold(cache.lock);
    if (cache.values.empty()) return 30;
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return 7;
    const float header[2] = {1.0f, static_cast<float>(cache.values.size())};
    bool ok = std::fwrite(header, sizeof(float), 2, f) == 2 &&
              std::fwrite(cache.values.data(), sizeof(float), cache.values.size(), f) == cache.values.size();
    // fclose stands first so that the file is closed even after a failed write. It also reports
    // errors that show up only when buffered data is flushed.
    ok = std::fclose(f) == 0 && ok;
    return ok ? 0 : 7;
}

int32_t waveformJson(const std::string& path, uint32_t count, std::string& out) {
    SeamCache& cache = seamCache();
    std::lock_guard<std::mutex> hold(cache.lock);
    if (path != cache.sourcePath) {
        const bool loaded = loadSeamFile(path, cache.values);
        cache.sourcePath = path;
        if (!loaded) return 7;
    }
    const size_t stored = cache.values.size();
    // Also guarantees a run of at least 1 in the reduction below.
    if (count > stored) return 43;
    std::vector<double> bins(count);
    if (count == stored) {
        for (size_t i = 0; i < stored; ++i) bins[i] = cache.values[i];
    } else if (count > 0) {
        // 10 stored values and a count of 3 give runs of 3: values 0 to 8 are summed and value 9
        // is left out.
        const size_t run = stored / count;
        double maximum = 0.0;
        std::vector<float> reduced(count);
        for (size_t i = 0; i < count; ++i) {
            double sum = 0.0;
            for (size_t k = 0; k < run; ++k) sum += cache.values[i * run + k];
            reduced[i] = static_cast<float>(sum);
            maximum = std::max(maximum, sum);
        }
        // Scales the largest sum to about 1: sums of 2, 4 and 8 become 0.25, 0.5 and 1. A maximum
        // near zero is not divided by, and the sums stay as they are. Values returned at full
        // count are not scaled.
        const float scale = maximum > 1.1920929e-07 ? static_cast<float>(1.0 / maximum) : 1.0f;
        for (size_t i = 0; i < count; ++i) bins[i] = maximum > 1.1920929e-07 ? reduced[i] * scale : reduced[i];
    }
    // out is first touched here, so the error returns leave it unchanged. The size is written as a
    // decimal too: two values give "size":2.0.
    out = "{\"version\":1.0,\"waveform\":{\"version\":1.0,\"size\":";
    appendSeamNumber(out, static_cast<double>(count));
    out += ",\"values\":[";
    for (size_t i = 0; i < bins.size(); ++i) {
        if (i) out += ',';
        appendSeamNumber(out, bins[i]);
    }
    out += "]}}";
    return 0;
}

}  // namespace musicwave
