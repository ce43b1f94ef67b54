/*
 * Parses an edit-list document and builds the main play list and the frame-extraction list from
 * it. Keys, version and an optional preset are checked first; without a preset, a first build at a
 * default format is asked for a better one and may be replaced. The parsed tree is shared working
 * state: telemetry overlays are switched off in it before the first build and restored before a
 * rebuild, so the order of those steps matters. The results are handed over only when both lists
 * exist.
 */
#include "kavex_edit_qt_player_loader.h"

#include <cjson/cJSON.h>

#include <QDebug>

#include <cstdio>
#include <vector>

#include "engine/entries/entry_video.h"
#include "engine/playlist/format_suggestion.h"
#include "engine/playlist/play_list_storyboard.h"
#include "engine/story/edit_list_json.h"
#include "engine/story/edit_list_reader.h"
#include "sdk-core/msgbus/json.h"
#include "engine/story/file_cache.h"
#include "sdk-core/gcore/logger.h"

namespace kz::vdv {
// Named rather than anonymous: the folder builds as one unity source.
namespace player_loader {

using kz::story::integerMember;
using kz::story::member;

// Deleting the root frees the whole tree, so the other cJSON pointers here are borrowed and end
// with it.
struct JsonDeleter {
    void operator()(cJSON* j) const { cJSON_Delete(j); }
};
using JsonPtr = std::unique_ptr<cJSON, JsonDeleter>;

// The defaults are the format of the first build when there is no preset. Field order matters,
// because loadPlayerDocument fills the struct by position from the recommendation.
struct BuildFormat {
    uint32_t width = 1440, height = 720, rate = 1001, scale = 30000, sampleRate = 48000;
};

using gcore::printIfVerbose;

// The "enabled" texts of the telemetry overlays, each switched off for the
// probing build and remembered so the final build can have them back.
struct OverlaySwitches {
    // Points at nodes inside the parsed document, so it must not be used after the root is freed.
    // The flag holds whether the text was exactly "true".
    std::vector<std::pair<cJSON*, bool>> items;

    void restore() {
        for (auto& [item, on] : items) cJSON_SetValuestring(item, on ? "true" : "false");
    }
    bool anyOn() const {
        for (const auto& item : items)
            if (item.second) return true;
        return false;
    }
};

// Edits the tree that the builds read, so it has to run before the first one. A play list without
// a video_tracks object is fine and gives 0; a track that is not an object gives 2, and one
// without an entries array gives 1. On an error some overlays may already be off, and the caller
// then abandons the document.
uint32_t switchOverlaysOff(const cJSON* playList, OverlaySwitches* switches) {
    const cJSON* tracks = cJSON_IsObject(playList) ? member(playList, "video_tracks") : nullptr;
    if (!cJSON_IsObject(tracks)) return 0;
    for (const cJSON* track = tracks->child; track; track = track->next) {
        if (!cJSON_IsObject(track)) return 2;
        const cJSON* entries = member(track, "entries");
        if (!cJSON_IsArray(entries)) return 1;
        for (const cJSON* entry = entries->child; entry; entry = entry->next) {
            const cJSON* telemetry = cJSON_IsObject(entry) ? member(entry, "telemetry_entry") : nullptr;
            cJSON* enabled = cJSON_IsObject(telemetry) ? const_cast<cJSON*>(member(telemetry, "enabled")) : nullptr;
            // Entries without telemetry, or whose "enabled" is not a string, are left as they are
            // and not remembered.
            if (!cJSON_IsString(enabled)) continue;
            // The old text must be read before the next line overwrites it.
            switches->items.emplace_back(enabled, std::string(enabled->valuestring) == "true");
            cJSON_SetValuestring(enabled, "false");
        }
    }
    return 0;
}

// The preset's integers; 5 or 1 with the message printed.
uint32_t readPreset(const cJSON* preset, bool verbose, BuildFormat* format) {
    int found = 0;
    switch (kz::story::checkVersion(preset, &found)) {
    case kz::story::VersionCheck::Missing:
        printIfVerbose(verbose, "Error finding top level JSON object - key:%s\n", "version");
        return 5;
    case kz::story::VersionCheck::Wrong:
        printIfVerbose(verbose, "Error - invalid version in top level object - version:%d\n", found);
        return 1;
    default: break;
    }
    const struct {
        const char* key;
        uint32_t* value;
    } keys[] = {{"width", &format->width},
                {"height", &format->height},
                {"frame_rate", &format->rate},
                {"frame_scale", &format->scale},
                {"audio_sample_rate", &format->sampleRate}};
    // All five keys are required, and the first one that is missing or not a number ends the load.
    // Fractions are cut off and values not above zero become 0: 1280.9 gives 1280 and -5 gives 0,
    // which avoids converting a negative double to unsigned.
    for (const auto& k : keys) {
        const cJSON* item = member(preset, k.key);
        if (!cJSON_IsNumber(item)) {
            printIfVerbose(verbose, "Error finding key:%s in playback_preset\n", k.key);
            return 5;
        }
        *k.value = item->valuedouble > 0 ? uint32_t(item->valuedouble) : 0u;
    }
    return 0;
}

std::unique_ptr<TRMediaPlayerPlayList> build(const cJSON* playList, kz::story::FileCache* cache,
                                             const std::string& method, const BuildFormat& f, bool verbose) {
    std::unique_ptr<TRMediaPlayerPlayList> list =
        kz::story::CreatePlayList(playList, cache, method, f.width, f.height, f.rate, f.scale, f.sampleRate, 1.0,
                                  verbose);
    if (!list) printIfVerbose(verbose, "Error - playlist parsing\n");
    return list;
}

// The only entry of a one-clip list when it is a video.
const TRMediaPlayerPlayListEntryVisualVideo* soleVideo(TRMediaPlayerPlayList* list,
                                                       uint32_t* width, uint32_t* height, uint32_t* rate,
                                                       uint32_t* scale) {
    int32_t tracks = 0;
    if (list->GetNumVisualTracks(&tracks) != 0) return nullptr;
    uint32_t withEntries = 0, count = 0;
    for (int32_t t = 0; t < tracks; ++t) {
        uint32_t n = 0;
        // A track whose count cannot be read is treated as empty.
        if (list->GetVisualTrackNumEntries(uint32_t(t), &n) == 0 && n > 0) ++withEntries;
    }
    // The one track with entries must be track 0 and hold exactly one. An empty track 0 beside a
    // single clip on track 1 gives null.
    if (withEntries != 1 || list->GetVisualTrackNumEntries(0, &count) != 0 || count != 1) return nullptr;
    list->LockVisualTracks();
    auto* video = dynamic_cast<TRMediaPlayerPlayListEntryVisualVideo*>(list->GetPlayListEntryVisual(0, 0));
    if (video) {
        // Width and height are replaced as a pair, so one zero side never mixes with a default for
        // the other. The frame rate below is handled the same way.
        if (video->getFrameSize(width, height) != kTROk || !*width || !*height) {
            *width = 1920;
            *height = 1080;
        }
        if (video->getFrameRate(rate, scale) != kTROk || !*rate || !*scale) {
            *rate = 1001;
            *scale = 30000;
        }
    }
    // The out values are filled only when a video is returned; the caller uses the pointer just as
    // a yes or no.
    list->UnlockVisualTracks();
    return video;
}

}  // namespace player_loader

using namespace player_loader;

// For example 4 stays 4, while 5 and -1 become 0.
int32_t loaderResolution(int32_t option) { return option >= 1 && option <= 4 ? option : 0; }

int32_t loaderStillImport(int32_t option) { return option == 1 || option == 6 || option == 7 ? option : 0; }

uint32_t loadPlayerDocument(const std::string& text, const PlayerLoadSettings& settings, PlayerLists* out) {
    const bool verbose = settings.verbose;
    qDebug().noquote() << "Playlist" << QString::fromStdString(text);
    // The page names files as the bus carries them: those that are not UTF-8 open by their own bytes.
    JsonPtr root(cJSON_Parse(KXMessageBus::jsonWireBytes(text).c_str()));
    if (!root) {
        printIfVerbose(verbose, "Error parsing json dump:\n\n%s\n", text.c_str());
        return 5;
    }
    // Tests only that the keys are present. Their types are dealt with later: a method that is not
    // a string, for instance, becomes an empty one.
    for (const char* key : {"version", "playlist_interpretation_method", "playlist"}) {
        if (!member(root.get(), key)) {
            printIfVerbose(verbose, "Error finding top level JSON object - key:%s\n", key);
            return 5;
        }
    }
    int found = 0;
    if (kz::story::checkVersion(root.get(), &found) != kz::story::VersionCheck::Ok) {
        printIfVerbose(verbose, "Error - invalid version in top level object - version:%d\n", found);
        return 1;
    }
    const cJSON* methodItem = member(root.get(), "playlist_interpretation_method");
    const std::string method = cJSON_IsString(methodItem) ? methodItem->valuestring : "";
    const cJSON* playList = member(root.get(), "playlist");

    BuildFormat format;
    const cJSON* preset = member(root.get(), "playback_preset");
    // A preset fixes the format, so the recommendation further down is skipped.
    if (preset) {
        if (uint32_t s = readPreset(preset, verbose, &format)) return s;
    }
    OverlaySwitches overlays;
    if (uint32_t s = switchOverlaysOff(playList, &overlays)) return s;

    // One cache serves each build of this document, including the one for frame extraction.
    kz::story::FileCache cache;
    std::unique_ptr<TRMediaPlayerPlayList> list = build(playList, &cache, method, format, verbose);
    if (!list) return 1;
    if (!preset) {
        uint32_t aw = settings.aspectWidth, ah = settings.aspectHeight;
        // Turns 16 by 9 into 9 by 16 before the engine is asked.
        if (settings.swapAspect) std::swap(aw, ah);
        PlayListFormatOptions options;
        options.resolutionDivisor = uint32_t(loaderResolution(settings.resolution));
        options.stillImportMode = uint32_t(loaderStillImport(settings.stillImport));
        PlayListFormat recommended;
        if (uint32_t s = list->SuggestPlayListFormat(aw, ah, &recommended, options)) return s;
        // Integer division: 1920 x 1080 becomes 240 x 135. It has to come before the comparison
        // below, which decides on the reduced size.
        if (settings.eighthSize) {
            recommended.width /= 8;
            recommended.height /= 8;
        }
        // Kept because the next statement overwrites format. The comparison needs the old size,
        // and the old sample rate stands in when the recommendation gives 0.
        const BuildFormat probed = format;
        format = BuildFormat{recommended.width, recommended.height, recommended.rate, recommended.scale,
                             recommended.audioSampleRate ? recommended.audioSampleRate : probed.sampleRate};
        // The size is compared as well because the division by eight happens after the engine set
        // its changed flag: a recommended 1440 x 720 cut to 180 x 90 still needs a rebuild.
        const bool differs = recommended.changed || format.width != probed.width || format.height != probed.height;
        // The probing build has its overlays off: a list that is to play them is
        // built again, also when the recommendation equals the build format. This
        // departs on purpose from building again only for another format, so that
        // overlays play.
        if (differs || overlays.anyOn()) {
            // Must precede the build, which reads the switches from the tree. The frame-extraction
            // build further down then sees the restored texts too.
            overlays.restore();
            list = build(playList, &cache, method, format, verbose);
            if (!list) return 1;
        }
    }

    uint32_t width = 0, height = 0, rate = 0, scale = 0;
    std::unique_ptr<TRMediaPlayerPlayList> frames;
    // A single clip gets a frame-extraction list at its own size and rate instead of the playback
    // format. Failing to build it is not fatal, since the fallback below still applies.
    if (soleVideo(list.get(), &width, &height, &rate, &scale)) {
        frames = kz::story::CreatePlayList(playList, &cache, method, width, height, rate, scale, 48000, 1.0, verbose);
        if (!frames)
            printIfVerbose(verbose,
                "Error - attempted to create frame extraction playlist using properties of video at index 0,0 and "
                "failed to do so\n");
    }
    // Reached both for documents that are not a single video and after a failed build above. It
    // derives from the main list, so it must run before that list is moved out.
    if (!frames) frames = TRMediaPlayerPlayListStoryboard::createFrameExtraction(list.get());
    if (!frames) return 1;
    // Assigned last and together, so an earlier return leaves the caller's struct untouched.
    out->main = std::move(list);
    out->frameExtraction = std::move(frames);
    return 0;
}

}  // namespace kz::vdv
