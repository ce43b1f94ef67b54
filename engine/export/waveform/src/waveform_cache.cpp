#include "engine/export/waveform/waveform_cache.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "engine/import/audio_renderer.h"
#include "engine/render/image/generic_buffer.h"
#include "sdk-core/gcore/thread.h"

namespace {

// lock guards the other three fields.
struct WaveformCache {
    gcore::Mutex lock;
    std::string sourcePath;             // the file the values were loaded from; empty after a store
    TRMediaPlayerGenericBuffer values;  // 16-byte aligned floats
    uint32_t count = 0;
};

WaveformCache& cache() {
    static WaveformCache instance;
    return instance;
}

struct FileCloser {
    void operator()(FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<FILE, FileCloser>;

void clearLocked(WaveformCache& c) {
    c.values.freeMemory();
    c.sourcePath.clear();
    c.count = 0;
}

TRStatus fillLocked(WaveformCache& c, uint32_t count) {
    if (count == 0) return kTROk;
    const TRStatus s = c.values.allocate(int64_t(count) * int64_t(sizeof(float)), 16);
    if (s != kTROk) c.values.freeMemory();
    return s;
}

TRStatus readFileLocked(WaveformCache& c, const std::string& path) {
    File f(std::fopen(path.c_str(), "rb"));
    if (!f) return kTRCannotOpen;
    struct stat st;
    float header[2];
    if (::fstat(fileno(f.get()), &st) != 0 || std::fread(header, sizeof(float), 2, f.get()) != 2)
        return kTRCannotOpen;
    // The stored count sizes an allocation: believe it only as far as the file
    // can hold that many values (NaN and negative counts fail the first test).
    const float stored = header[1];
    const int64_t room = (int64_t(st.st_size) - 8) / int64_t(sizeof(float));
    if (!(stored >= 0.0f) || stored > float(kWaveformCacheMaxValues) || int64_t(stored) > room)
        return kTRCannotOpen;
    const uint32_t count = uint32_t(stored);
    if (TRStatus s = fillLocked(c, count); s != kTROk) return s;
    if (count && std::fread(c.values.getData(), sizeof(float), count, f.get()) != count) {
        c.values.freeMemory();
        return kTRCannotOpen;
    }
    c.count = count;
    return kTROk;
}

TRStatus loadLocked(WaveformCache& c, const std::string& path) {
    clearLocked(c);
    const TRStatus s = readFileLocked(c, path);
    c.sourcePath = path;
    return s;
}

bool writeJson(rapidjson::Writer<rapidjson::StringBuffer>& w, const float* values, uint32_t count) {
    bool ok = w.StartObject() && w.Key("version") && w.Double(1.0) && w.Key("waveform") && w.StartObject() &&
              w.Key("version") && w.Double(1.0) && w.Key("size") && w.Double(double(count)) && w.Key("values") &&
              w.StartArray();
    // NaN and infinities have no JSON form: the writer refuses them.
    for (uint32_t i = 0; ok && i < count; ++i) ok = w.Double(double(values[i]));
    return ok && w.EndArray() && w.EndObject() && w.EndObject();
}

}  // namespace

TRStatus storeWaveformCache(uint32_t count, const float* values) {
    if (count && !values) return kTRBadArgument;
    WaveformCache& c = cache();
    gcore::AutoLock hold(c.lock);
    clearLocked(c);
    if (TRStatus s = fillLocked(c, count); s != kTROk) return s;
    if (count) std::memcpy(c.values.getData(), values, size_t(count) * sizeof(float));
    c.count = count;
    return kTROk;
}

TRStatus saveWaveformCache(const std::string& path) {
    {
        WaveformCache& c = cache();
        gcore::AutoLock hold(c.lock);
        if (c.count == 0 || !c.values.getData()) return kTRWaveformCacheEmpty;
    }
    return saveWaveformCache(std::fopen(path.c_str(), "wb"));
}

TRStatus saveWaveformCache(std::FILE* file) {
    File f(file);
    WaveformCache& c = cache();
    gcore::AutoLock hold(c.lock);
    if (c.count == 0 || !c.values.getData()) return kTRWaveformCacheEmpty;
    if (!f) return kTRCannotOpen;
    const float header[2] = {1.0f, float(c.count)};
    const bool written = std::fwrite(header, sizeof(float), 2, f.get()) == 2 &&
                         std::fwrite(c.values.getData(), sizeof(float), c.count, f.get()) == c.count;
    // The last bytes reach the disk only at close: a full disk shows there.
    return std::fclose(f.release()) == 0 && written ? kTROk : kTRCannotOpen;
}

TRStatus loadWaveformCache(const std::string& path) {
    WaveformCache& c = cache();
    gcore::AutoLock hold(c.lock);
    return loadLocked(c, path);
}

void clearWaveformCache() {
    WaveformCache& c = cache();
    gcore::AutoLock hold(c.lock);
    clearLocked(c);
}

TRStatus waveformJsonFromCache(const std::string& path, uint32_t bins, std::string& text) {
    std::vector<float> work;
    uint32_t count = 0;
    {
        WaveformCache& c = cache();
        gcore::AutoLock hold(c.lock);
        // A load that fails leaves no values: any bin count is then too many.
        if (path != c.sourcePath) loadLocked(c, path);
        count = c.count;
        if (bins > count) return kTRWaveformTooManyBins;
        // Copied under the lock: a store or load on another thread frees the values.
        const float* values = static_cast<const float*>(c.values.getData());
        work.assign(values, values + count);
    }
    if (bins < count) {
        float maximum = 0.0f;
        if (TRStatus s = reduceToBins(count, bins, work.data(), &maximum); s != kTROk) return s;
        normalizeByMaximum(bins, work.data(), maximum);
    }
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    if (!writeJson(writer, work.data(), bins)) {
        text = "{}";
        return kTROutOfMemory;
    }
    text.assign(buffer.GetString(), buffer.GetSize());
    return kTROk;
}
