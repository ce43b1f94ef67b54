// libFuzzer target over the edit-list reader: each input is a document's
// text, read at a fixed format with a file cache. Probing is answered by a
// fake that never opens files: names ending ".mp4" are 10-second clips with
// sound, ".m4a" a minute of sound, ".JPG" stills; an image sequence exists
// at /seq/IMG_0098.JPG, 0100 and 0101.
#include <cjson/cJSON.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <set>
#include <string>

#include "engine/entries/entry.h"
#include "engine/entries/media_services.h"
#include "engine/playlist/play_list_storyboard.h"
#include "engine/story/edit_list_reader.h"
#include "engine/story/file_cache.h"

namespace {

bool endsWith(const std::string& s, const char* tail) {
    const std::string t(tail);
    // The length test comes first, as the unsigned subtraction would wrap for names shorter than
    // the tail. Case counts: ".jpg" does not match ".JPG".
    return s.size() >= t.size() && s.compare(s.size() - t.size(), t.size(), t) == 0;
}

TRStatus fakeProperties(const std::string& path, VideoFileProperties* p) {
    if (endsWith(path, ".mp4")) {
        *p = VideoFileProperties{};
        // 300 frames of 1001/30000 s make 10.01 seconds.
        p->frameCount = 300;
        p->timeScale = 30000;
        p->frameDuration = 1001;
        p->width = 320;
        p->height = 240;
        p->codec = 0x61766331;  // avc1
        p->channelCount = 1;
        p->hasChannelCount = true;
        return kTROk;
    }
    if (endsWith(path, ".JPG")) {
        *p = VideoFileProperties{};
        // A still has one frame and keeps the zero time scale and frame duration from the reset
        // above.
        p->frameCount = 1;
        p->width = 160;
        p->height = 120;
        p->codec = 0x6A706567;  // jpeg
        return kTROk;
    }
    return kTRCannotOpen;
}

// Accepts exactly the two codecs that fakeProperties gives out.
bool fakeDecodable(uint32_t codec) { return codec == 0x61766331 || codec == 0x6A706567; }

TRStatus fakeDecode(const std::string&, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t,
                    const TRMediaPlayerImporterUserData*, TRMediaPlayerImage*) {
    return kTRBadArgument;
}

TRStatus fakeType(const std::string& path, uint32_t* type) {
    *type = endsWith(path, ".mp4") ? 3 : endsWith(path, ".JPG") ? 8 : 0;
    // 0 stands for an unknown type. An ".m4a" ends up here too, so only the audio probe recognises
    // it.
    return *type ? kTROk : kTRBadArgument;
}

TRStatus fakeAudio(const std::string& path, std::vector<AudioTrackInfo>* tracks) {
    // Cleared first, so a failed probe leaves no tracks from an earlier call.
    tracks->clear();
    // 480480 samples at 48000 Hz are 10.01 seconds, the same length as the clip's picture.
    if (endsWith(path, ".mp4")) tracks->push_back(AudioTrackInfo{48000, 480480, 0x64666c74});
    else if (endsWith(path, ".m4a")) tracks->push_back(AudioTrackInfo{48000, 48000 * 60, 0x64666c74});
    else return kTRCannotOpen;
    return kTROk;
}

// Filled by position, so the order must follow the fields of TRMediaServices.
const TRMediaServices kFakeServices = {fakeProperties, fakeDecodable, fakeDecode, fakeType, fakeAudio};

bool fakeSequenceFile(const std::string& path) {
    // 0099 is left out, which gives the sequence a gap.
    static const std::set<std::string> files = {"/seq/IMG_0098.JPG", "/seq/IMG_0100.JPG", "/seq/IMG_0101.JPG"};
    return files.count(path) != 0;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    trSetMediaServices(&kFakeServices);
    kz::story::setSequenceFileTest(fakeSequenceFile);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The input has no terminating zero, so it is copied into a string before parsing; the parser
    // stops at the first zero byte.
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::unique_ptr<cJSON, decltype(&cJSON_Delete)> doc(cJSON_Parse(text.c_str()), cJSON_Delete);
    if (!doc) return 0;
    const cJSON* method = cJSON_GetObjectItem(doc.get(), "playlist_interpretation_method");
    // New for each input, so a result does not depend on the inputs run before it.
    kz::story::FileCache cache;
    // The second reading meets the cache as the first one left it.
    for (int reading = 0; reading < 2; ++reading) {
        // A missing "playlist" is passed on as null, and a method that is absent or not a string
        // falls back to the default name.
        auto board = kz::story::CreatePlayList(cJSON_GetObjectItem(doc.get(), "playlist"), &cache,
                                               cJSON_IsString(method) ? method->valuestring : "template_edl_user",
                                               640, 360, 1001, 30000, 48000, 1.0, false);
        (void)board;
    }
    return 0;
}
