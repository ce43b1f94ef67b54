// A media answer with 10,000 fully populated media records (about 20 MB of
// wire text): serialise and deserialise time and peak heap, beside cJSON
// parsing and printing the same text; reading answers of 1,000 to 100,000
// items beside the fair anchor, cJSON parsing plus extraction into the same
// records.
#include <benchmark/benchmark.h>
#include <cjson/cJSON.h>
#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>
#include <unordered_map>
#include <vector>

#include "sdk-core/messages/media_service.h"

// operator new below is malloc, so free in operator delete matches it.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace {

// Bytes live on the heap right now, counted by usable block size. The replaced operator new and
// delete and the cJSON hooks both feed this counter, so the records and the cJSON trees are
// measured on one scale. It is atomic because allocations can come from more than one thread.
std::atomic<size_t> g_current{0};
std::atomic<size_t> g_peak{0};

// Adds a fresh block to the live count and raises the high-water mark if the new total passes it.
// A null block, from a failed malloc, is ignored.
void noteAlloc(void* p) {
    if (!p) return;
    // fetch_add returns the total before the addition, so the size is added once more to get the
    // total that includes this block.
    size_t now = g_current.fetch_add(malloc_usable_size(p)) + malloc_usable_size(p);
    size_t peak = g_peak.load();
    // A failed exchange reloads peak with the value now stored, so the loop ends either when this
    // total is stored or when another thread has already stored one at least as high.
    while (now > peak && !g_peak.compare_exchange_weak(peak, now)) {
    }
}
void noteFree(void* p) {
    if (p) g_current.fetch_sub(malloc_usable_size(p));
}

void* countingMalloc(size_t n) {
    void* p = std::malloc(n);
    noteAlloc(p);
    return p;
}
void countingFree(void* p) {
    // The block's size has to be read while it is still allocated, so the count is lowered before
    // free.
    noteFree(p);
    std::free(p);
}

// Peak heap above what was in use when the measurement started.
class PeakHeap {
public:
    // Restarts the shared high-water mark at the current level. Since g_peak is global,
    // measurements must not overlap: a second PeakHeap would reset the mark of the first.
    PeakHeap() : m_base(g_current.load()) { g_peak = m_base; }
    // The mark starts at m_base and only rises until the next PeakHeap, so the unsigned difference
    // does not wrap. With 50 MiB in use at the start and a mark of 90 MiB, the result is 40.
    double megabytes() const { return static_cast<double>(g_peak.load() - m_base) / (1024.0 * 1024.0); }

private:
    size_t m_base;
};

}  // namespace

void* operator new(size_t n) {
    // malloc may return null for zero bytes, while operator new must return a real pointer or
    // throw, so a request for 0 becomes 1.
    void* p = countingMalloc(n ? n : 1);
    if (!p) throw std::bad_alloc();
    return p;
}
// Goes through the single-object form, so an array is counted once and gets the same zero-size and
// failure handling.
void* operator new[](size_t n) { return operator new(n); }
void operator delete(void* p) noexcept { countingFree(p); }
void operator delete[](void* p) noexcept { countingFree(p); }
// The size passed in is ignored: the count was raised by the usable size, which can be larger than
// the requested one, and must be lowered by the same figure.
void operator delete(void* p, size_t) noexcept { countingFree(p); }
void operator delete[](void* p, size_t) noexcept { countingFree(p); }

namespace {

using namespace KXMessageBus;
using namespace KXMessageBus::MediaService;

// Fills one record with values that depend only on i, so each run works on the same text. Most
// strings carry the index, which makes neighbouring records differ.
KXSerializableMedia sampleMedia(int i) {
    const std::string n = std::to_string(i);
    // The day stays a single digit from 1 to 9, so the leading zero in the text is right: i = 17
    // gives 17 % 9 + 1 = 9, hence 2024-06-09.
    const std::string folder = "/home/user/Videos/Kavex/2024-06-0" + std::to_string(i % 9 + 1);
    // Adding 100000 keeps the middle part at six digits for i up to 99,999, the last index of the
    // largest answer, so the identifiers all have the same length.
    const std::string zemi = "6f1c2e9ab3d84c07" + std::to_string(100000 + i) + "e2a1";
    KXSerializableMedia m;
    KXSerializableThumbnail cover;
    cover.setWidth(320);
    cover.setHeight(180);
    cover.setUrl(folder + "/.thumbs/KX" + n + "_0.jpg");
    cover.setCreationDate("2024-06-01T10:00:00Z");
    cover.setZemi(zemi);
    cover.setPosition(0.5);
    m.setThumbnail(cover);
    // Two copies of the cover with their own address and position: t = 0 gives 0.0 and t = 1 gives
    // 0.5.
    for (int t = 0; t < 2; ++t) {
        KXSerializableThumbnail th = cover;
        th.setUrl(folder + "/.thumbs/KX" + n + "_" + std::to_string(t) + ".jpg");
        th.setPosition(t * 0.5);
        m.addThumbnail(th);
    }
    // Shifts the three marks by the index, so i = 5 gives 1205, 5405 and 93005. setLumitagCount(3)
    // below has to agree with the length of this list.
    for (int tag : {1200, 5400, 93000}) m.addLumitag(tag + i);
    m.addAlternateURL("/media/backup/KX" + n + ".MP4");
    m.setWidth(3840);
    m.setHeight(2160);
    m.setLocalID(i);
    m.setUrl(folder + "/KX" + n + ".MP4");
    m.setMediaType("video");
    m.setSubtype("video");
    m.setCreationDate("2024-06-01T10:00:00Z");
    m.setImportDate("2024-06-02T08:30:00Z");
    m.setZemi(zemi);
    m.setDurationNumber(123456789ull + i);
    m.setFolder(folder);
    m.setLumitagCount(3);
    // This size and the total below are beyond the range of a signed 32-bit integer, so the 64-bit
    // path is exercised.
    m.setSizeNumber(4000000000ull + i);
    m.setTotalSizeNumber(8000000000ull + i);
    m.setCameraModel("Kavex Cam 11 Black");
    m.setParentZemi("");
    m.setState(0);
    m.setActivity("Surfing");
    m.setTitle("Morning session " + n);
    m.setLocation("North beach");
    m.setEquipment("Board mount");
    m.setRotation("0");
    m.setChildCount(0);
    // Integer division puts 100 consecutive items in one batch: items 200 to 299 all get the
    // suffix 2.
    m.setBatchId("batch-2024-06-02-" + std::to_string(i / 100));
    m.setCreatedAt("2024-06-02T08:30:00Z");
    m.setUpdatedAt("2024-06-03T12:00:00Z");
    m.setSyncStatus(2);
    m.setRevisionNumber(3);
    m.setCameraFirmwareVersion("H22.01.02.10.00");
    m.setCameraLensModel("Wide");
    m.setFrameScale(1001);
    m.setFrameRate(60000);
    m.setBitRateNumber(100000000);
    // The list holds pointers to member functions, which compiles only while these setters share
    // one signature. Each receives the same small value from 0 to 6, for example 3 when i = 10.
    for (auto set : {&KXSerializableMedia::setPhotoType, &KXSerializableMedia::setPhotoInterval,
                     &KXSerializableMedia::setExposureSeconds, &KXSerializableMedia::setMeteringMode,
                     &KXSerializableMedia::setMode3D, &KXSerializableMedia::setClarisk,
                     &KXSerializableMedia::setCameraRAW, &KXSerializableMedia::setBroadcastRange,
                     &KXSerializableMedia::setFieldOfView, &KXSerializableMedia::setLowLight,
                     &KXSerializableMedia::setBroadlens, &KXSerializableMedia::setClariskSharpness,
                     &KXSerializableMedia::setClariskNeutralColor, &KXSerializableMedia::setClariskISOLimit,
                     &KXSerializableMedia::setClariskEVCompensation, &KXSerializableMedia::setClariskWhiteBalance})
        (m.*set)(i % 7);
    m.setHideMedia(false);
    m.setLatMin("33.6189");
    m.setLatMax("33.6201");
    m.setLonMin("-117.9298");
    m.setLonMax("-117.9270");
    m.setTelemetryMetadata("{\"gps\":true,\"accl\":true,\"gyro\":true}");
    m.setCodec("hvc1");
    return m;
}

// Builds the whole answer in memory. The request id must not be empty, because the cJSON reader
// further down treats an empty one as a failed read.
KXMsgMediaInfo answerOf(int count) {
    KXMsgMediaInfo m;
    m.setRequestid("page-request-17");
    m.setKavexUserID("user-0001");
    for (int i = 0; i < count; ++i) m.addMedia(sampleMedia(i));
    m.fieldReturnCode().setCode(0);
    return m;
}

// Built on first use and kept until the program ends, so the benchmarks share one copy and its
// cost is paid once.
const KXMsgMediaInfo& bigAnswer() {
    static const KXMsgMediaInfo msg = answerOf(10000);
    return msg;
}

const std::string& bigText() {
    static const std::string text = bigAnswer().serialize();
    return text;
}

// The wire text of an answer with 1,000, 10,000 or 100,000 items, made once each.
const std::string& textOf(int count) {
    if (count == 10000) return bigText();
    static std::string texts[2];
    // Slot 0 belongs to 1,000 items and slot 1 to the other remaining count, 100,000. The slot
    // does not record which count filled it, so the callers must keep to the three sizes
    // registered below.
    std::string& t = texts[count == 1000 ? 0 : 1];
    if (t.empty()) t = answerOf(count).serialize();
    return t;
}

// ---- the fair anchor: cJSON parse plus extraction into the same records

template <class V>
struct FromCJson;
// The primary template is declared without a body, so a field whose value type has no reader here
// is a compile error. The scalar readers turn a missing item or one of another type into 0, false
// or an empty string, as the cJSON type checks accept null.
template <>
struct FromCJson<int> {
    static int get(const cJSON* v) { return cJSON_IsNumber(v) ? v->valueint : 0; }
};
template <>
struct FromCJson<bool> {
    static bool get(const cJSON* v) { return cJSON_IsTrue(v); }
};
template <>
struct FromCJson<double> {
    static double get(const cJSON* v) { return cJSON_IsNumber(v) ? v->valuedouble : 0.0; }
};
template <>
struct FromCJson<std::string> {
    static std::string get(const cJSON* v) { return cJSON_IsString(v) ? std::string(v->valuestring) : std::string(); }
};
template <class E>
struct FromCJson<std::vector<E>> {
    static std::vector<E> get(const cJSON* v) {
        std::vector<E> out;
        // Reserving up front avoids regrowth, which would briefly hold the old and new arrays
        // together and raise the measured peak. cJSON gives size 0 for a null item, so a missing
        // array ends up as an empty vector.
        out.reserve(size_t(cJSON_GetArraySize(v)));
        for (const cJSON* e = v ? v->child : nullptr; e; e = e->next) out.push_back(FromCJson<E>::get(e));
        return out;
    }
};

// Key -> setter, built from the records' own field lists.
template <class R>
using CJsonSetters = std::unordered_map<std::string, void (*)(R&, const cJSON*)>;

// Makes one map entry per field. The lambda captures nothing, so it converts to the plain function
// pointer the map stores, and Record is looked up where the macro is expanded, which is why the
// specialisations below define that alias.
#define KZB_CJSON_SETTER(Name, Kind, Key, Pos, Def, Flags) \
    {Key, [](Record& r, const cJSON* item) { r.set##Name(FromCJson<Kind::Value>::get(item)); }},

// A record read from a cJSON object through the setters of its field list.
template <class R>
R recordFromCJson(const cJSON* object, const CJsonSetters<R>& setters) {
    R r;
    // The children must be members of a JSON object, since array elements in cJSON have no name to
    // look up. A null object gives a default record, an unknown key is passed over, and a repeated
    // key calls its setter again.
    for (const cJSON* item = object ? object->child : nullptr; item; item = item->next) {
        auto it = setters.find(item->string);
        if (it != setters.end()) it->second(r, item);
    }
    return r;
}

// A specialisation must be declared before its first use, so this one stands ahead of the media
// reader, whose records carry thumbnails. The setter map is static and thus built once, not for
// each record.
template <>
struct FromCJson<KXSerializableThumbnail> {
    using Record = KXSerializableThumbnail;
    static Record get(const cJSON* v) {
        static const CJsonSetters<Record> setters{KX_THUMBNAIL_FIELDS(KZB_CJSON_SETTER)};
        return recordFromCJson(v, setters);
    }
};

template <>
struct FromCJson<KXSerializableMedia> {
    using Record = KXSerializableMedia;
    static Record get(const cJSON* v) {
        static const CJsonSetters<Record> setters{KX_MEDIA_FIELDS(KZB_CJSON_SETTER)};
        return recordFromCJson(v, setters);
    }
};

void BM_Serialize(benchmark::State& state) {
    const KXMsgMediaInfo& msg = bigAnswer();
    double peak = 0;
    for (auto _ : state) {
        PeakHeap heap;
        // The text is still alive when the peak is read, but that is not required: the mark keeps
        // its highest value after memory is freed. The counter reports the last iteration.
        std::string text = msg.serialize();
        benchmark::DoNotOptimize(text.data());
        peak = heap.megabytes();
    }
    state.counters["text_MB"] = bigText().size() / (1024.0 * 1024.0);
    state.counters["peak_heap_MB"] = peak;
    state.SetBytesProcessed(state.iterations() * bigText().size());
}

// Reads the answer of range(0) items per iteration; read(text) gives the items read.
template <class Read>
void readAnswer(benchmark::State& state, Read read) {
    const int count = int(state.range(0));
    const std::string& text = textOf(count);
    double peak = 0;
    for (auto _ : state) {
        PeakHeap heap;
        // The count check catches both a refused text and a partial read. The readers below return
        // 0 on failure, which cannot match since the registered counts start at 1,000.
        if (read(text) != size_t(count)) state.SkipWithError("not every item read");
        peak = heap.megabytes();
    }
    state.counters["peak_heap_MB"] = peak;
    // The wire size: the bus's message size limit is set above the largest of these.
    state.counters["text_MB"] = double(text.size()) / (1024.0 * 1024.0);
    // The rate is millions of records per second, and inverting it gives microseconds per record.
    // With 10,000 items in 0.05 s, 0.01 / 0.05 = 0.2, inverted to 5.
    state.counters["us_per_record"] =
        benchmark::Counter(double(count) / 1e6, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.SetBytesProcessed(state.iterations() * text.size());
}

void BM_Deserialize(benchmark::State& state) {
    readAnswer(state, [](const std::string& text) {
        KXMsgMediaInfo msg;
        return msg.deserialize(text) ? msg.fieldMedia().size() : size_t(0);
    });
}

// The same text parsed by cJSON and every item read into the same records.
void BM_CJsonParseIntoRecords(benchmark::State& state) {
    readAnswer(state, [](const std::string& text) {
        cJSON* root = cJSON_Parse(text.c_str());
        const cJSON* media = cJSON_GetObjectItemCaseSensitive(root, "Media");
        // The records copy their strings out of the tree, so the tree can be deleted before they
        // are used. At this point both are alive, and the peak includes both. If parsing failed,
        // root is null, the lookups give null, and the empty request id turns the result into 0.
        std::vector<KXSerializableMedia> records = FromCJson<std::vector<KXSerializableMedia>>::get(media);
        std::string requestId = FromCJson<std::string>::get(cJSON_GetObjectItemCaseSensitive(root, "requestid"));
        cJSON_Delete(root);
        benchmark::DoNotOptimize(records.data());
        return requestId.empty() ? size_t(0) : records.size();
    });
}

void BM_CJsonParse(benchmark::State& state) {
    const std::string& text = bigText();
    double peak = 0;
    for (auto _ : state) {
        PeakHeap heap;
        cJSON* root = cJSON_Parse(text.c_str());
        if (!root) state.SkipWithError("cJSON_Parse failed");
        cJSON_Delete(root);
        peak = heap.megabytes();
    }
    state.counters["peak_heap_MB"] = peak;
    state.SetBytesProcessed(state.iterations() * text.size());
}

void BM_CJsonPrint(benchmark::State& state) {
    // Parsed outside the loop, so neither the time nor the peak of printing includes building the
    // tree.
    cJSON* root = cJSON_Parse(bigText().c_str());
    double peak = 0;
    for (auto _ : state) {
        PeakHeap heap;
        char* out = cJSON_Print(root);
        benchmark::DoNotOptimize(out);
        // The text was allocated through the installed hooks, so it goes back through cJSON_free,
        // which keeps the live count balanced.
        cJSON_free(out);
        peak = heap.megabytes();
    }
    cJSON_Delete(root);
    state.counters["peak_heap_MB"] = peak;
    // Counted in bytes of the wire text, not of cJSON's indented output, so the rate compares
    // directly with the other benchmarks here.
    state.SetBytesProcessed(state.iterations() * bigText().size());
}

// The bus's own JSON tree alone, to show how much of the above is the table layer.
void BM_WireTreeParse(benchmark::State& state) {
    const std::string& text = bigText();
    for (auto _ : state) {
        auto root = KXMessageBus::jsonParse(text);
        if (!root) state.SkipWithError("jsonParse failed");
    }
    state.SetBytesProcessed(state.iterations() * text.size());
}

void BM_WireTreePrint(benchmark::State& state) {
    auto root = KXMessageBus::jsonParse(bigText());
    for (auto _ : state) {
        std::string out = KXMessageBus::jsonPrint(*root);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(state.iterations() * bigText().size());
}

// The constructor of this global runs before main, so the hooks are in place before the first
// cJSON call and no block is freed by a different pair than the one that allocated it. With custom
// hooks cJSON grows its print buffer by allocating, copying and freeing, not by realloc, and the
// peak shows that.
struct CJsonHooks {
    CJsonHooks() {
        cJSON_Hooks hooks{countingMalloc, countingFree};
        cJSON_InitHooks(&hooks);
    }
} g_hooks;

}  // namespace

BENCHMARK(BM_Serialize)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Deserialize)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CJsonParseIntoRecords)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CJsonParse)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CJsonPrint)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WireTreeParse)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WireTreePrint)->Unit(benchmark::kMillisecond);
