// libFuzzer target over the AVI index reader: the input is written to a file and
// opened; indexes are loaded and every lookup and audio read must stay in bounds.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "quicktime/avi_index.h"

using namespace TessarinQuickTime64Atom;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string path = "/dev/shm/kz_avi_fuzz_" + std::to_string(getpid()) + ".avi";
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    AVIFileParser parser;
    if (parseAviRiff(parser, path) == kAviOk) {
        // Every entry of both streams' indexes, and one past them.
        for (AVIStream* s : {static_cast<AVIStream*>(&parser.video), static_cast<AVIStream*>(&parser.audio)}) {
            s->getCodec();
            if (s->ensureIndex(parser.file())) continue;
            const AVIIndexBase& index = s->activeIndex();
            for (uint32_t i = 0; i <= index.count(); ++i) {
                uint64_t offset = 0;
                uint32_t bytes = 0;
                index.lookup(i, &offset, &bytes);
                index.isKeyFrame(i);
            }
        }
        // The whole sound, chunk after chunk, then seeks into it.
        std::vector<uint8_t> buffer(4096);
        uint32_t read = 0;
        parser.audio.seekToStart(parser.file());
        for (int i = 0; i < 4096 && parser.audio.readSamples(buffer.data(), 1024, 4, &read) == 0; ++i) {
        }
        for (uint64_t at : {uint64_t(0), uint64_t(10), uint64_t(1) << 20, ~uint64_t(0) >> 8})
            parser.audio.seekToSample(parser.file(), at, 2);
    }
    return 0;
}
