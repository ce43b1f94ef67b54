// A 10,000-record media answer turned into the page's signal JSON, beside
// jq -c . on the same payload.
#include <benchmark/benchmark.h>

#include "plugin/media_page_json.h"
#include "sdk-core/messages/media_service.h"
#include "testsupport/testsupport.h"

namespace {

// Builds one large media answer and times three ways of handling it: parse plus conversion,
// conversion alone, and an external jq run. The serialised text is made on the first call and kept
// in a function-local static, so every benchmark works on identical bytes. Each one fetches it
// before its timed loop, which keeps the building cost out of the figures.
std::string payload() {
    static const std::string text = [] {
        KXMessageBus::MediaService::KXMsgMediaInfo info;
        info.setRequestid("bench");
        for (int i = 0; i < 10000; ++i) {
            KXMessageBus::KXSerializableMedia m;
            m.setZemi("Z" + std::to_string(i));
            m.setUrl("/home/u/Videos/2026/clip" + std::to_string(i) + ".mp4");
            KXMessageBus::KXSerializableThumbnail t;
            t.setUrl("/home/u/.cache/thumbs/" + std::to_string(i) + ".jpg");
            m.setThumbnail(t);
            m.setMediaType("video");
            m.setSubtype("clip");
            m.setCreationDate("2026:03:04 05:06:07");
            m.setDurationNumber(123456);
            m.setWidth(3840);
            m.setHeight(2160);
            // Sizes run from 1000000000 to 1000009999, so each record carries a ten-digit number.
            m.setSizeNumber(1000000000ull + i);
            m.setTitle("Run " + std::to_string(i));
            m.addLumitag(1500);
            info.addMedia(m);
        }
        return info.serialize();
    }();
    return text;
}

void BM_MediaAnswerToPageJson(benchmark::State& state) {
    const std::string text = payload();
    for (auto _ : state) {
        // A fresh message per pass, so no records from the previous parse carry over into this
        // one.
        KXMessageBus::MediaService::KXMsgMediaInfo info;
        info.deserialize(text);
        std::string json = kxpage::mediaAnswerJson(info.getMedia(), info.getRequestid());
        benchmark::DoNotOptimize(json);
    }
    // Counts input bytes, not the length of the JSON produced; the jq benchmark counts the same
    // text, so the two rates compare directly.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_MediaAnswerToPageJson)->Unit(benchmark::kMillisecond);

// The conversion alone, from records already read.
void BM_RecordsToPageJson(benchmark::State& state) {
    KXMessageBus::MediaService::KXMsgMediaInfo info;
    info.deserialize(payload());
    // Taken once before the loop, which leaves parsing and record access out of the timing.
    const auto media = info.getMedia();
    for (auto _ : state) {
        std::string json = kxpage::mediaAnswerJson(media, "bench");
        benchmark::DoNotOptimize(json);
    }
}
BENCHMARK(BM_RecordsToPageJson)->Unit(benchmark::kMillisecond);

void BM_JqCompactSamePayload(benchmark::State& state) {
    if (!kztest::haveProgram("jq")) {
        state.SkipWithError("jq missing");
        return;
    }
    kztest::TempDir dir;
    const std::string path = dir.path() + "/media.json";
    kztest::writeFile(path, payload());
    for (auto _ : state) {
        // Each pass starts a new process, so its start and the file read are part of the time.
        auto r = kztest::runCommand({"jq", "-c", ".", path});
        benchmark::DoNotOptimize(r);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * payload().size()));
}
BENCHMARK(BM_JqCompactSamePayload)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
