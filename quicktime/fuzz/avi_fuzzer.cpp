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
        for (AVIStream* s : {static_cast<AVIStream*>(&parser.video), static_cast<AVIStream*>(&parser.audio)}) {
            if (s->ensureIndex(parser.file())) continue;
            const AVIIndexBase& index = s->activeIndex();
            for (uint32_t i = 0; i < 64; ++i) {
                uint64_t offset = 0;
                uint32_t bytes = 0;
                index.lookup(i, &offset, &bytes);
                index.isKeyFrame(i);
            }
        }
        std::vector<uint8_t> buffer(4096);
        uint32_t read = 0;
        parser.audio.seekToStart(parser.file());
        parser.audio.readSamples(parser.file(), buffer.data(), 1024, 4, &read);
        parser.audio.seekToSample(parser.file(), 10, 2);
    }
    return 0;
}
