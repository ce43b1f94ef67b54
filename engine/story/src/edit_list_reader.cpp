/*
 * Reads a JSON play list into a storyboard. CreatePlayList() picks the reading by method name; the
 * work then goes from the document's format down to its tracks and their entries, with one Reading
 * carrying the formats, the current track and the message context between the steps. An entry is
 * opened from the cache or from disk, given its keys, and inserted last. The first failure is
 * reported and ends the reading with a null result. The storyboard is built in the document's own
 * format and copied to the requested one only if they differ.
 */
#include "engine/story/edit_list_reader.h"

#include <sys/stat.h>

#include <cjson/cJSON.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "engine/entries/entry_audio_file.h"
#include "engine/entries/entry_silence.h"
#include "engine/entries/entry_solid_color.h"
#include "engine/entries/entry_still_image_set.h"
#include "engine/entries/entry_title.h"
#include "engine/entries/entry_video.h"
#include "engine/entries/media_services.h"
#include "engine/entries/numeric.h"
#include "engine/entries/string_attribute.h"
#include "engine/entries/title_fonts.h"
#include "engine/entries/transition.h"
#include "engine/playlist/play_list_storyboard.h"
#include "engine/story/edit_list_json.h"
#include "engine/story/edit_list_keys.h"
#include "engine/story/effect_reader.h"
#include "engine/story/file_cache.h"
#include "engine/story/numbered_path.h"
#include "reading.h"

namespace kz::story {

namespace {

using Storyboard = TRMediaPlayerPlayListStoryboard;
using Visual = TRMediaPlayerPlayListEntryVisual;
using Audible = TRMediaPlayerPlayListEntryAudible;
using Video = TRMediaPlayerPlayListEntryVisualVideo;
using StillImageSet = TRMediaPlayerPlayListEntryVisualStillImageSet;
using Title = TRMediaPlayerPlayListEntryVisualTitle;
using SolidColor = TRMediaPlayerPlayListEntryVisualSolidColor;
using Silence = TRMediaPlayerPlayListEntryAudibleSilence;
using ClipAudio = TRMediaPlayerPlayListEntryAudibleClipAudio;
using StandaloneAudio = TRMediaPlayerPlayListEntryAudibleStandaloneAudio;

// Passed as both sample count and rate it makes one second: 48000 samples at 48000 per second.
constexpr uint32_t kSilenceRate = 48000;
// More missing names in a row than any numbering leaves; a larger gap from a
// document would have the search stat files for hours.
constexpr int64_t kMaxSequenceGap = 10000;
// Fades shorter than this count as absent, so rounding noise in a document does not lead to a call
// of the fade setter.
constexpr double kFadeEpsilon = 1e-9;
const char kVideoTracksContext[] = "VideoTracks::Track::";
const char kAudioTracksContext[] = "AudioTracks::Track::";

// stat() follows symbolic links, so a link to a regular file counts, while a directory of that
// name does not.
bool regularFileExists(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// Shared by all readings in the process and atomic, so it can be replaced while a reading runs.
// Null means that the disk is asked.
std::atomic<SequenceFileTest> g_sequenceFileTest{nullptr};

// The pointer is loaded once, so the test that was checked for null is the one that gets called,
// even if another thread replaces it in between.
bool sequenceFileExists(const std::string& path) {
    SequenceFileTest test = g_sequenceFileTest.load();
    return test ? test(path) : regularFileExists(path);
}

// A required member's absence, in the entry form of the message.
bool missingKey(const Reading& r, int32_t j, const char* key) {
    // Reporting and returning false in one call lets a reader stop with a single return statement;
    // handlingInfo() below works the same way for members that are present but can't be used.
    r.say("Error finding JSON object contained in %s%d entryIndex:%d with key:%s\n", r.context, r.track, j, key);
    return false;
}

bool handlingInfo(const Reading& r, int32_t j, const char* key) {
    r.say("Error handling info for %s%d entryIndex:%d with key:%s\n", r.context, r.track, j, key);
    return false;
}

// Also used for the telemetry object inside an entry, whose messages then name the entry that
// holds it.
bool entryVersion(const Reading& r, const cJSON* node, int32_t j) {
    int version = 0;
    switch (checkVersion(node, &version)) {
    case VersionCheck::Missing: return missingKey(r, j, "version");
    case VersionCheck::Wrong:
        r.say("Error - invalid version in %s%d entryIndex:%d - version:%d\n", r.context, r.track, j, version);
        return false;
    case VersionCheck::Ok: break;
    }
    return true;
}

// The template restriction of an entry ("none" when absent).
bool readRestriction(const Reading& r, const cJSON* node, int32_t j, int32_t* value) {
    *value = 0;
    std::string text;
    // An absent key, or one whose value is no string, leaves the 0 set above, because enumMember()
    // writes on a match only. An unknown word is the one outcome that fails.
    if (enumMember(node, "template_restriction", kTemplateRestrictions, value, &text) == EnumState::Invalid) {
        r.say("Error in %s%d entryIndex:%d - Invalid template restriction:%s\n", r.context, r.track, j, text.c_str());
        return false;
    }
    return true;
}

// A string flag that must be "true" or "false" when present.
bool readFlag(const Reading& r, const cJSON* node, int32_t j, const char* key, std::optional<bool>* flag) {
    // Absent leaves the caller's optional as it was, so an empty one afterwards means that the
    // document said nothing. An optional that is used for a second key must be reset first.
    switch (flagMember(node, key)) {
    case FlagState::Absent: break;
    case FlagState::True: *flag = true; break;
    case FlagState::False: *flag = false; break;
    case FlagState::Invalid: return handlingInfo(r, j, key);
    }
    return true;
}

// Reads a required positive 32-bit integer member of the serialization helpers.
bool helperValue(const Reading& r, const cJSON* helpers, const char* key, uint32_t* value) {
    // Zero passes here. integerMember() has already refused fractions and values above 4294967295,
    // so the cast below keeps the number unchanged.
    std::optional<int64_t> v = integerMember(helpers, key);
    if (!v || *v < 0) {
        r.say("Error finding JSON object contained in serialization_helpers key:%s\n", key);
        return false;
    }
    *value = static_cast<uint32_t>(*v);
    return true;
}

// Converting a double that an int32_t can't hold is undefined in C++, so the ends are clamped and
// NaN becomes 0 before the cast. Otherwise the fraction is dropped towards zero: 12.9 gives 12 and
// -12.9 gives -12.
int32_t truncatedPixels(double v) {
    if (std::isnan(v)) return 0;
    if (v >= 2147483647.0) return std::numeric_limits<int32_t>::max();
    if (v <= -2147483648.0) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(v);
}

// The per-channel gain ramps; node positions are seconds divided by `whole`.
bool readChannelGains(const Reading& r, const cJSON* node, int32_t j, Audible* audio, double whole) {
    // The gains are optional, but once present they must be complete: a version, a channels
    // object, and in each node a version, a position and a gain. Nodes set before a bad one stay
    // on the sound, which is harmless because the failure ends the whole reading.
    const cJSON* gains = member(node, "channel_mapped_ramped_audio_gain");
    if (!gains) return true;
    const cJSON* versionItem = member(gains, "version");
    if (!versionItem) return missingKey(r, j, "version");
    if (!cJSON_IsNumber(versionItem) || versionItem->valuedouble != 1.0) {
        // The number is only for the message. Values too large for a long long print as 0, because
        // that conversion would be undefined.
        const double v = cJSON_IsNumber(versionItem) ? versionItem->valuedouble : 0.0;
        r.say("Error - invalid version in %s%d entryIndex:%d - version:%lld\n", r.context, r.track, j,
              std::fabs(v) < 9e18 ? static_cast<long long>(v) : 0LL);
        return false;
    }
    const cJSON* channels = member(gains, "channels");
    if (!channels || !cJSON_IsObject(channels)) {
        r.say("Error - no \"channels\" in track index %d entryIndex:%d. A \"channel_mapped_ramped_audio_gain\" must "
              "have \"channels\"\n",
              r.track, j);
        return false;
    }
    // Counts the channels in document order for the access message, where the channel's own number
    // may be unreadable.
    int32_t iter = 0;
    for (const cJSON* channel = channels->child; channel; channel = channel->next, ++iter) {
        // A channel's number is its member name, so "1" addresses channel 1 wherever it stands in
        // the object. A name without digits reads as channel 0.
        std::optional<int32_t> number = trackNumberOf(channel->string);
        if (!number || !cJSON_IsArray(channel)) {
            // A stand-alone sound's channel has no message of its own: it says its audio track.
            if (r.context == kVideoTracksContext)
                r.say("Error accessing channelIter%d in \"channel_mapped_ramped_audio_gain\" of video track index %d "
                      "entryIndex:%d\n",
                      iter, r.track, j);
            else
                r.say("Error accessing channelIter%d in \"channel_mapped_ramped_audio_gain\" of audio track index %d "
                      "entryIndex:%d\n",
                      iter, r.track, j);
            return false;
        }
        int32_t i = 0;
        for (const cJSON* n = channel->child; n; n = n->next, ++i) {
            if (!cJSON_IsObject(n)) {
                r.say("Error in %s%d entryIndex:%d - Could not access Channel Mapped Audio Gain Channel:%d Node:%d\n",
                      r.context, r.track, j, *number, i);
                return false;
            }
            const cJSON* nv = member(n, "version");
            if (!nv) {
                r.say("Error finding JSON object contained in %s%d entryIndex:%d Channel Mapped Audio Gain "
                      "Channel:%d Node:%d with key:%s\n",
                      r.context, r.track, j, *number, i, "version");
                return false;
            }
            if (!cJSON_IsNumber(nv) || nv->valuedouble != 1.0) {
                const double v = cJSON_IsNumber(nv) ? nv->valuedouble : 0.0;
                r.say("Error - invalid version in %s%d entryIndex:%d Channel Mapped Audio Gain Channel:%d Node:%d - "
                      "version:%lld\n",
                      r.context, r.track, j, *number, i, std::fabs(v) < 9e18 ? static_cast<long long>(v) : 0LL);
                return false;
            }
            std::optional<double> position = numberMember(n, "node_position_seconds");
            if (!position) {
                r.say("Error in %s%d entryIndex:%d - Could not access 'NodePosition_Seconds' of Channel Mapped Audio "
                      "Gain Channel:%d Node:%d\n",
                      r.context, r.track, j, *number, i);
                return false;
            }
            std::optional<double> gain = numberMember(n, "node_gain_factor");
            if (!gain) {
                r.say("Error in %s%d entryIndex:%d - Could not access 'Gain' of Channel Mapped Audio Gain Channel:%d "
                      "Node:%d\n",
                      r.context, r.track, j, *number, i);
                return false;
            }
            // With a whole of 10 seconds a node at 2.5 lands at 0.25 and one at 12 is held at 1.0.
            // A whole of 0 puts the nodes at 0 instead of dividing by it.
            double at = whole > 0.0 ? *position / whole : 0.0;
            at = at < 0.0 ? 0.0 : at > 1.0 ? 1.0 : at;
            if (audio->setChannelGainNode(*number, at, *gain) != kTROk) {
                r.say("Error - could not add a new node at index:%d in %s%d entryIndex:%d Channel Mapped Audio Gain "
                      "Channel:%d Node:%d\n",
                      i, r.context, r.track, j, *number, i);
                return false;
            }
        }
    }
    return true;
}

// Picture fades of titles, videos and still image sets.
bool readPictureFades(const Reading& r, const cJSON* node, int32_t j, Visual* picture) {
    // An absent fade reads as 0. If both are practically 0 the picture is left alone; if one is
    // given, both are set, the other as 0.
    const double in = numberMember(node, "fade_in_duration_seconds").value_or(0.0);
    const double out = numberMember(node, "fade_out_duration_seconds").value_or(0.0);
    if (std::fabs(in) < kFadeEpsilon && std::fabs(out) < kFadeEpsilon) return true;
    if (picture->setFadeDurations(in, out) != kTROk) {
        r.say("Error - could not set fadeIn:%f, fadeOut:%f in %s%d video entryIndex:%d\n", in, out, r.context,
              r.track, j);
        return false;
    }
    return true;
}

// The picture and audio keys of videos and still image sets.
bool readPictureAndAudio(const Reading& r, const cJSON* node, int32_t j, Visual* picture, Audible* audio,
                         double whole) {
    // The sound may be null. Its gain, channel gains and fades are then skipped unread, but
    // mute_audio must still be spelled correctly.
    if (!readPictureFades(r, node, j, picture)) return false;
    if (audio) {
        if (std::optional<double> gain = numberMember(node, "audio_gain_factor")) {
            if (audio->setNormalizedMasterGain(*gain) != kTROk) {
                r.say("Error - could not set audio gain:%f in %s%d audio entryIndex:%d\n", *gain, r.context, r.track,
                      j);
                return false;
            }
        }
        // The length handed down from the timing step turns the nodes' seconds into positions
        // between 0 and 1, so the timing has to be read before this.
        if (!readChannelGains(r, node, j, audio, whole)) return false;
        const double in = numberMember(node, "audio_fade_in_duration_seconds").value_or(0.0);
        const double out = numberMember(node, "audio_fade_out_duration_seconds").value_or(0.0);
        // One fade of real length is enough for the call, which then sets both ends.
        if ((std::fabs(in) >= kFadeEpsilon || std::fabs(out) >= kFadeEpsilon) &&
            audio->setFadeDurations(in, out) != kTROk) {
            r.say("Error - could not set fadeIn:%f, fadeOut:%f in %s%d clip audio entryIndex:%d\n", in, out,
                  r.context, r.track, j);
            return false;
        }
    }
    std::string text;
    switch (flagMember(node, "mute_audio", &text)) {
    case FlagState::Absent: break;
    case FlagState::Invalid:
        r.say("Error in %s%d entryIndex:%d - mute_audio value invalid:%s\n", r.context, r.track, j, text.c_str());
        return false;
    default:
        // Only "true" and "false" reach this case, so comparing the text gives the flag. Without a
        // sound the valid flag has no effect.
        if (audio && audio->setMuted(text == "true") != kTROk) {
            r.say("Error - could not set mute_audio on %s%d clip audio entryIndex:%d\n", r.context, r.track, j);
            return false;
        }
    }
    // Only a clip's own sound has pitch correction. For a silence or a null sound the cast gives
    // null, and the key is passed over without a check of its spelling.
    if (auto* clip = dynamic_cast<ClipAudio*>(audio)) {
        switch (flagMember(node, "pitch_correct_retimed_audio", &text)) {
        case FlagState::Absent: break;
        case FlagState::Invalid:
            r.say("Error in %s%d entryIndex:%d - %s value invalid:%s\n", r.context, r.track, j,
                  "pitch_correct_retimed_audio", text.c_str());
            return false;
        default:
            if (clip->setPitchCorrectRetimedAudio(text == "true") != kTROk) {
                r.say("Error - could not set pitch_correct_retimed_audio on %s%d clip audio entryIndex:%d\n",
                      r.context, r.track, j);
                return false;
            }
        }
    }
    if (std::optional<double> parallax = numberMember(node, "parallax")) {
        if (picture->setParallax(*parallax) != kTROk) {
            r.say("Error - could not set parallax:%f in %s%d video entryIndex:%d\n", *parallax, r.context, r.track,
                  j);
            return false;
        }
    }
    int32_t value = 0;
    // The word is kept in text for the message, and value is written only when the table knows the
    // word, so the Found case can rely on it.
    switch (enumMember(node, "auto_fit", kAutoFits, &value, &text)) {
    case EnumState::Absent: break;
    case EnumState::Invalid:
        r.say("Error in %s%d entryIndex:%d - Invalid auto fit value:%s\n", r.context, r.track, j, text.c_str());
        return false;
    case EnumState::Found:
        if (picture->setAutoFit(value) != kTROk) {
            r.say("Error - could not set auto fit value into %s%d at entryIndex:%d\n", r.context, r.track, j);
            return false;
        }
    }
    switch (enumMember(node, "cardinal_rotation", kCardinalRotations, &value, &text)) {
    case EnumState::Absent: break;
    case EnumState::Invalid:
        r.say("Error in %s%d entryIndex:%d - Invalid cardinal rotation value:%s\n", r.context, r.track, j,
              text.c_str());
        return false;
    case EnumState::Found:
        if (picture->setCardinalRotation(value) != kTROk) {
            r.say("Error - could not set cardinal rotation value into %s%d at entryIndex:%d\n", r.context, r.track, j);
            return false;
        }
    }
    if (const cJSON* origin = member(node, "origin")) {
        // Both halves are required once an origin is given; half an origin is an error rather than
        // a default.
        std::optional<double> x = numberMember(origin, "x_normalized"), y = numberMember(origin, "y_normalized");
        if (!x || !y) {
            r.say("Error in %s%d entryIndex:%d - could not find both 'x_normalized' and 'y_normalized' in Origin\n",
                  r.context, r.track, j);
            return false;
        }
        // Positions are fractions of the document's frame, not of the requested one, because the
        // storyboard is first built in the document's format. On a frame 1920 wide, 0.25 becomes
        // 480.
        if (picture->setOrigin(*x * r.docWidth, *y * r.docHeight) != kTROk) {
            r.say("Error - could not set given origin values (%f, %f) into %s%d at entryIndex:%d\n", *x, *y,
                  r.context, r.track, j);
            return false;
        }
    }
    if (const cJSON* factors = member(node, "scaling_factors")) {
        // The two factors are taken as written, without scaling by a frame size, and neither has a
        // default.
        std::optional<double> h = numberMember(factors, "h"), v = numberMember(factors, "v");
        if (!h || !v) {
            r.say("Error in %s%d entryIndex:%d - could not find both 'h' and 'v' in ScalingFactors\n", r.context,
                  r.track, j);
            return false;
        }
        if (picture->setScalingFactors(*h, *v) != kTROk) {
            r.say("Error - could not set given scaling factor values (%f, %f) into %s%d at entryIndex:%d\n", *h, *v,
                  r.context, r.track, j);
            return false;
        }
    }
    std::optional<bool> implicitAlpha;
    // The optional starts empty and the setter runs only if the document gives the flag, so the
    // picture otherwise keeps its own setting.
    if (!readFlag(r, node, j, "use_implicit_alpha_for_compositing", &implicitAlpha)) return false;
    if (implicitAlpha) picture->setUseImplicitAlphaForCompositing(*implicitAlpha);
    if (std::optional<double> opacity = numberMember(node, "opacity")) {
        if (picture->setOpacity(*opacity) != kTROk) {
            r.say("Error - could not set opacity:%f in %s%d video entryIndex:%d\n", *opacity, r.context, r.track, j);
            return false;
        }
    }
    return true;
}

// Only a dissolve is accepted. One duration serves two transition objects, one for the picture and
// one for the sound, so that both parts of the entry change over the same time.
bool readTransition(const Reading& r, const cJSON* node, int32_t j, Visual* picture, Audible* audio) {
    const cJSON* transition = member(node, "transition");
    if (!transition) return true;
    auto missing = [&](const char* key) {
        r.say("Error finding JSON transition object contained in %s%d entryIndex:%d with key:%s\n", r.context,
              r.track, j, key);
        return false;
    };
    int version = 0;
    switch (checkVersion(transition, &version)) {
    case VersionCheck::Missing: return missing("version");
    case VersionCheck::Wrong:
        r.say("Error - invalid version in %s%d entryIndex:%d - version:%d\n", r.context, r.track, j, version);
        return false;
    case VersionCheck::Ok: break;
    }
    // Looked up without stringMember(), so that a missing type and a type that is no string get
    // different messages.
    const cJSON* type = member(transition, "type");
    if (!type) return missing("type");
    if (!cJSON_IsString(type)) {
        r.say("Error - JSON object contained in %s%d entryIndex:%d with key:%s must have a string as a value\n",
              r.context, r.track, j, "type");
        return false;
    }
    if (std::string(type->valuestring) != "dissolve") {
        r.say("Error - invalid transition type in %s%d entryIndex:%d - transition type:%s\n", r.context, r.track, j,
              type->valuestring);
        return false;
    }
    // There is no default length: a transition without one is reported as a missing key.
    std::optional<double> seconds = numberMember(transition, "duration_seconds");
    if (!seconds) return missing("duration_seconds");
    // Both dissolves get their duration before either is attached, so a refused length leaves
    // picture and sound untouched.
    TRMediaPlayerPlayListEntryTransitionVisualDissolve visual;
    if (visual.setDurationSeconds(*seconds) != kTROk) {
        r.say("Error - could not set video dissolve transition duration:%f %s%d video entryIndex:%d\n", *seconds,
              r.context, r.track, j);
        return false;
    }
    TRMediaPlayerPlayListEntryTransitionAudibleDissolve audible;
    if (audible.setDurationSeconds(*seconds) != kTROk) {
        r.say("Error - could not set audio dissolve transition duration:%f %s%d audio entryIndex:%d\n", *seconds,
              r.context, r.track, j);
        return false;
    }
    if (picture->setTransition(&visual) != kTROk) {
        r.say("Error - could not set visual transition on %s%d video entryIndex:%d\n", r.context, r.track, j);
        return false;
    }
    // The picture already has its transition at this point; a track without sound simply skips the
    // second half.
    if (audio && audio->setTransition(&audible) != kTROk) {
        r.say("Error - could not set audible transition on %s%d clip audio entryIndex:%d\n", r.context, r.track, j);
        return false;
    }
    return true;
}

// True only when the file plainly has no sound: a file whose sound exists but
// cannot be read is an error, not a silent clip.
bool hasNoAudioStream(const std::string& path) {
    const TRMediaServices* services = trMediaServices();
    // Without a probe the answer is false, so readVideo() reports an error instead of quietly
    // putting silence in place of a sound nobody looked for.
    if (!services || !services->probeAudioTracks) return false;
    std::vector<AudioTrackInfo> tracks;
    const TRStatus s = services->probeAudioTracks(path, &tracks);
    // Two answers mean no sound: a successful probe that lists no track, and kTRNotAllowed. Other
    // failures leave the question open and count as false.
    return (s == kTROk && tracks.empty()) || s == kTRNotAllowed;
}

// A silence of one second, fitted to the picture.
std::unique_ptr<Silence> fittedSilence(Visual* picture) {
    // Null stands for both a silence that could not be made and one that could not take the
    // picture's timing; the callers use one message for the two.
    std::unique_ptr<Silence> silence = Silence::create(kSilenceRate, kSilenceRate);
    if (silence && picture->copyTimingTo(silence.get()) != kTROk) return nullptr;
    return silence;
}

// The one second of silence a colour card or title carries on a track with
// sound, fitted to it; none on a track without.
bool cardSilence(const Reading& r, int32_t j, Visual* card, const char* createMessage, const char* fitMessage,
                 std::unique_ptr<Silence>* silence) {
    // Success with the silence left null is the normal result on a track without sound;
    // insertPicture() then inserts the card alone.
    if (!r.attachedAudio) return true;
    *silence = Silence::create(kSilenceRate, kSilenceRate);
    if (!*silence) {
        // Both messages are printf formats supplied by the caller, so each must take a string and
        // two integers in this order: context, track, entry index.
        r.say(createMessage, r.context, r.track, j);
        return false;
    }
    if (card->copyTimingTo(silence->get()) != kTROk) {
        r.say(fitMessage, r.context, r.track, j);
        return false;
    }
    return true;
}

// Whether a sound is present decides between the paired and the single insertion, and with it the
// message used on failure. The sound goes on the audible track that has the picture's track
// number.
bool insertPicture(Reading& r, int32_t j, Visual* picture, Audible* audio, const char* pairMessage,
                   const char* aloneMessage) {
    // readPlayList() stores a storyboard in r.playList before the first track is read, which makes
    // this downcast valid.
    auto* board = static_cast<Storyboard*>(r.playList);
    const uint32_t track = static_cast<uint32_t>(r.track);
    if (audio) {
        if (board->InsertAttachedEntries(picture, audio, track, static_cast<uint32_t>(j), track, nullptr, nullptr) !=
            kPlayListOk) {
            r.say(pairMessage, r.context, r.track, j);
            return false;
        }
    } else if (board->InsertVisualEntry(picture, track, static_cast<uint32_t>(j), true, nullptr) != kPlayListOk) {
        r.say(aloneMessage, r.context, r.track, j);
        return false;
    }
    return true;
}

// ---- telemetry

bool readTelemetry(Reading& r, const cJSON* node, int32_t j, Video* video, uint32_t entryWidth,
                   uint32_t entryHeight) {
    // An absent telemetry object is fine, and one that is switched off ends the reading of it
    // before its version or files are looked at. If enabled is absent, the overlay is made.
    const cJSON* telemetry = member(node, "telemetry_entry");
    if (!telemetry) return true;
    std::string text;
    switch (flagMember(telemetry, "enabled", &text)) {
    case FlagState::False: return true;
    case FlagState::Invalid:
        r.say("Error accessing telemetry entry %s on %s%d entryIndex:%d\n", text.c_str(), r.context, r.track, j);
        return false;
    default: break;
    }
    if (!entryVersion(r, telemetry, j)) return false;
    // The files are optional, and a value that is no array is passed over like an absent one.
    if (const cJSON* files = member(telemetry, "files"); files && cJSON_IsArray(files)) {
        int32_t i = 0;
        for (const cJSON* file = files->child; file; file = file->next, ++i) {
            if (!cJSON_IsObject(file)) {
                r.say("Error finding JSON \"file\" field contained in %s%d entryIndex:%d with key:%s at index:%d\n",
                      r.context, r.track, j, "files", i);
                return false;
            }
            std::optional<std::string> name = stringMember(file, "file_name");
            if (!name) {
                r.say("Error finding JSON \"file_name\" field contained in %s%d entryIndex:%d with key:%s at "
                      "index:%d\n",
                      r.context, r.track, j, "file_name", i);
                return false;
            }
            // attachTelemetry() fills in the index under which the file is addressed by the offset
            // and sync calls that follow.
            int32_t k = -1;
            if (video->attachTelemetry(*name, &k) != kTROk) {
                r.say("Error - could not add file to telemetry entry in %s%d videoentryIndex:%d filename:%s\n",
                      r.context, r.track, j, name->c_str());
                return false;
            }
            // Without an offset the file starts together with the clip's data at 0 seconds.
            const double offset = numberMember(file, "file_offset_seconds").value_or(0.0);
            if (video->setTelemetryDataFileOffset(k, offset) != kTROk) {
                r.say("Error - could not set telemetry entry file offset in %s%d videoentryIndex:%d filename:%s\n",
                      r.context, r.track, j, name->c_str());
                return false;
            }
            if (video->setTelemetryDataFileSync(k, true) != kTROk) {
                r.say("Error - could not set telemetryEntrySync of telemetry entry in %s%d videoentryIndex:%d "
                      "telemetryEntryIndex:%d\n",
                      r.context, r.track, j, k);
                return false;
            }
            if (video->setTelemetryRenderingEnabled(true) != kTROk) {
                r.say("Error - could not set enabled-ness of telemetry entry in %s%d videoentryIndex:%d\n", r.context,
                      r.track, j);
                return false;
            }
        }
    }
    // Without data files the overlay is made here, its first use: its gauges show no data yet. This step and
    // the language have no line of their own elsewhere; each says what failed rather than end the reading
    // without a word.
    if (video->createTelemetry() != kTROk) {
        r.say("Error - could not create the telemetry entry in %s%d videoentryIndex:%d\n", r.context, r.track, j);
        return false;
    }
    const std::string language = stringMember(telemetry, "language").value_or("en");
    if (video->setTelemetryLanguage(language) != kTROk) {
        r.say("Error - could not set telemetry language %s in %s%d videoentryIndex:%d\n", language.c_str(), r.context,
              r.track, j);
        return false;
    }
    // The overlay is sized for the requested output, not for the document's frame, and the gauge
    // positions below are converted to the same size.
    if (video->setTelemetryResolution(static_cast<int32_t>(r.width), static_cast<int32_t>(r.height)) != kTROk) {
        r.say("Error - could not apply set telemetry resolution in %s%d videoentryIndex:%d\n", r.context, r.track, j);
        return false;
    }
    // The template is required even if the document lists its own gauges. It is applied ahead of
    // the gauge loop, so a gauge's position, scale and visibility are set on top of it.
    std::optional<std::string> templateName = stringMember(telemetry, "template_name");
    if (!templateName) return missingKey(r, j, "template_name");
    std::optional<std::string> units = stringMember(telemetry, "units");
    // The units key only selects which of the two template calls is made; without it the template
    // is applied by name alone.
    if ((units ? video->applyGaugeTemplateForUnits(*templateName, *units) : video->applyGaugeTemplate(*templateName)) !=
        kTROk) {
        r.say("Error - could not apply telemetry entry template in %s%d videoentryIndex:%d\n", r.context, r.track, j);
        return false;
    }
    if (const cJSON* gauges = member(telemetry, "gauges"); gauges && cJSON_IsArray(gauges)) {
        int32_t i = 0;
        for (const cJSON* gauge = gauges->child; gauge; gauge = gauge->next, ++i) {
            std::optional<std::string> name = stringMember(gauge, "gauge_name");
            if (!name) {
                r.say("Error finding JSON \"gauge_name\" field contained in %s%d entryIndex:%d with key:%s at "
                      "index:%d\n",
                      r.context, r.track, j, "gauge_name", i);
                return false;
            }
            // Gauges are written by name but set by index, so a name that findGauge() does not
            // know ends the reading.
            int32_t index = -1;
            if (video->findGauge(*name, &index) != kTROk) {
                r.say("Error - could find gaugeIndex in %s%d videoentryIndex:%d filename:%s\n", r.context, r.track, j,
                      name->c_str());
                return false;
            }
            // A position needs both coordinates; if only one is given it is ignored, and the gauge
            // stays where the template put it.
            std::optional<double> x = numberMember(gauge, "pos_x"), y = numberMember(gauge, "pos_y");
            if (x && y) {
                // Written in pixels of the clip's own frame; drawn at the requested size.
                const int32_t px = truncatedPixels(*x * r.width / entryWidth);
                // A gauge at y = 540 on a clip 1080 high, drawn at a height of 720, lands at 540 *
                // 720 / 1080 = 360. readEntryProperties() has refused a clip size of 0, so the
                // division holds.
                const int32_t py = truncatedPixels(*y * r.height / entryHeight);
                if (video->setGaugePosition(index, static_cast<float>(px), static_cast<float>(py)) != kTROk) {
                    r.say("Error - could not set telemetry entry gauge position in %s%d videoentryIndex:%d "
                          "filename:%s\n",
                          r.context, r.track, j, name->c_str());
                    return false;
                }
            }
            if (std::optional<double> scale = numberMember(gauge, "scale")) {
                // A scale beyond a float's range cannot be narrowed: such a gauge keeps its own size.
                const float s = std::fabs(*scale) < 3e38 ? static_cast<float>(*scale) : 1.0f;
                if (video->setGaugeScale(index, s, true) != kTROk) {
                    r.say("Error - could not set telemetry entry gauge scale in %s%d videoentryIndex:%d "
                          "filename:%s\n",
                          r.context, r.track, j, name->c_str());
                    return false;
                }
            }
            const cJSON* visible = member(gauge, "visible");
            // Unlike position and scale, visibility has to be given for each listed gauge.
            if (!visible || !(cJSON_IsNumber(visible) || cJSON_IsBool(visible))) {
                r.say("Error finding JSON \"visible\" field contained in %s%d entryIndex:%d with key:%s at index:%d\n",
                      r.context, r.track, j, "visible", i);
                return false;
            }
            // Both JSON booleans and numbers are understood: true and 1 show the gauge, false and
            // 0 hide it.
            const bool shown = cJSON_IsBool(visible) ? cJSON_IsTrue(visible) != 0 : visible->valuedouble != 0.0;
            if (video->setGaugeVisible(index, shown) != kTROk) {
                r.say("Error - could not set telemetry entry gauge visible in %s%d videoentryIndex:%d filename:%s\n",
                      r.context, r.track, j, name->c_str());
                return false;
            }
        }
    }
    // Enabled as the last step, once files, template and gauges have been accepted.
    if (video->SetTelemetryEntryEnabled(true) != kTROk) {
        r.say("Error - video->SetTelemetryEntryEnabled() %s%d videoentryIndex:%d\n", r.context, r.track, j);
        return false;
    }
    return true;
}

// ---- entries of video tracks

// The timing, picture, audio, transition and effect keys shared by videos
// and still image sets, then the insertion.
template <typename Picture>
bool finishMediaEntry(Reading& r, const cJSON* node, int32_t j, Picture* picture, Audible* audio) {
    // Tells an injected silence from a real sound. A real sound is timed together with the
    // picture, while a silence is kept out of the timing call and fitted afterwards.
    auto* silence = dynamic_cast<Silence*>(audio);
    // Filled by timeVisualEntry() and passed on to readPictureAndAudio(), which divides the
    // channel gain positions by it.
    double whole = 0.0;
    if (!timeVisualEntry(r, node, j, picture, silence ? nullptr : audio, &whole)) return false;
    // The silence follows the picture's final timing: fitted once to the points, ramps and template flags the
    // picture ended with, it holds what each timing step would have given it.
    if (silence && picture->copyTimingTo(silence) != kTROk) {
        r.say("Error in %s%d entryIndex:%d - initializing silence.\n", r.context, r.track, j);
        return false;
    }
    if (!readPictureAndAudio(r, node, j, picture, audio, whole)) return false;
    if (!readTransition(r, node, j, picture, audio)) return false;
    if (!readEntryEffects(picture, member(node, "effects"), EntrySite{r.context, r.track, j}, r.verbose))
        return false;
    // The insertion comes last, so an entry reaches the storyboard only after its timing, picture,
    // transition and effect keys have been accepted.
    return insertPicture(r, j, picture, audio, "Error - could not set into %s%d Video/Audio entries at entryIndex:%d\n",
                         "Error - could not set into %s%d Video entry at entryIndex:%d\n");
}

// A rate, length or size of 0 counts as not read: the timing and the gauge positions divide by them.
bool readEntryProperties(Reading& r, int32_t j, Visual* picture, uint32_t* width, uint32_t* height) {
    uint32_t rate = 0, scale = 0, frames = 0;
    // isValid() is asked first, and the chain stops at the first failure. Both sizes are written
    // by getFrameSize() before they are compared with 0, because the operands run from left to
    // right.
    if (!picture->isValid() || picture->getFrameRate(&rate, &scale) != kTROk || picture->getNumFrames(&frames) != kTROk ||
        picture->getFrameSize(width, height) != kTROk || rate == 0 || scale == 0 || frames == 0 || *width == 0 ||
        *height == 0) {
        r.say("Error in %s%d entryIndex:%d - Could not access necessary file properties\n", r.context, r.track, j);
        return false;
    }
    return true;
}

// The restriction and the template flags on the picture, then on its sound.
bool readTemplateState(Reading& r, const cJSON* node, int32_t j, Visual* picture, Audible* audio) {
    // Picture and sound get the same restriction and flags, so that the two halves of a clip are
    // treated alike in a template. The sound may be null.
    int32_t restriction = 0;
    if (!readRestriction(r, node, j, &restriction)) return false;
    if (picture->setTemplateRestriction(restriction) != kTROk) {
        r.say("Error - could not set template restriction in %s%d video entryIndex:%d\n", r.context, r.track, j);
        return false;
    }
    if (audio && audio->setTemplateRestriction(restriction) != kTROk) {
        r.say("Error - could not set template restriction in %s%d audio entryIndex:%d\n", r.context, r.track, j);
        return false;
    }
    std::optional<bool> flag;
    if (!readFlag(r, node, j, "template_source_ignores_speed", &flag)) return false;
    if (flag) {
        if (picture->setTemplateSourceIgnoresSpeed(*flag) != kTROk) {
            r.say("Error - could not set template source ignores speed in %s%d videoentryIndex:%d\n", r.context,
                  r.track, j);
            return false;
        }
        if (audio && audio->setTemplateSourceIgnoresSpeed(*flag) != kTROk) {
            r.say("Error - could not set template source ignores speed in %s%d audibleentryIndex:%d\n", r.context,
                  r.track, j);
            return false;
        }
    }
    // readFlag() leaves the optional alone when a key is absent, so without this reset the speed
    // flag read above would be applied again under the second key.
    flag.reset();
    if (!readFlag(r, node, j, "template_entry_optional_replace_ignores_speed_ramp", &flag)) return false;
    if (flag) {
        uint32_t rate = 0, scale = 0;
        // The status is not needed: readVideo() calls readEntryProperties() first, and that has
        // already obtained a rate from this picture.
        picture->getFrameRate(&rate, &scale);
        if (picture->setTemplateEntryOptionalReplaceIgnoresSpeedRamp(rate, scale, *flag) != kTROk) {
            r.say("Error - could not set TemplateEntryOptionalReplaceIgnoresSpeedRamp in %s%d videoentryIndex:%d\n",
                  r.context, r.track, j);
            return false;
        }
        // The sound is given the picture's rate and scale too, not its own sample rate.
        if (audio && audio->setTemplateEntryOptionalReplaceIgnoresSpeedRamp(rate, scale, *flag) != kTROk) {
            r.say("Error - could not set TemplateEntryOptionalReplaceIgnoresSpeedRamp in %s%d "
                  "audibleentryIndex:%d\n",
                  r.context, r.track, j);
            return false;
        }
    }
    return true;
}

// Opens the clip and its sound, offers them to the cache, and then applies the document's keys.
// The two pointers own the entries until the function returns; the insertion works through plain
// pointers.
bool readVideo(Reading& r, const cJSON* node, int32_t j) {
    std::optional<std::string> path = stringMember(node, "file_path");
    if (!path) return missingKey(r, j, "file_path");
    std::unique_ptr<Video> video;
    bool fromCache = false;
    if (r.cache) {
        std::unique_ptr<Visual> copy = r.cache->lookupVisual(*path);
        // The cache may hold another kind of picture under the same path. The type is checked
        // before the static cast, and anything else is dropped and the file opened as a video.
        if (copy && copy->getEntryType() == TRMediaPlayerPlayListEntry::kVideo) {
            video.reset(static_cast<Video*>(copy.release()));
            fromCache = true;
        }
    }
    if (!video) video = Video::create(*path);
    if (!video) {
        r.say("Error in %s%d entryIndex:%d - file_path does NOT resolve to valid video file:%s\n", r.context, r.track,
              j, path->c_str());
        return false;
    }
    std::unique_ptr<Audible> audio;
    if (r.attachedAudio) {
        // The cached sound is used only if the picture came from the cache as well. A cached
        // picture without a cached sound falls through to opening the file's sound.
        if (fromCache) audio = r.cache->lookupAudible(*path);
        if (!audio) audio = ClipAudio::create(*path, 0);
        if (!audio) {
            // A sound that could not be opened is replaced by silence only if the file plainly has
            // none; otherwise a damaged or unreadable sound would turn into a silent clip without
            // a word.
            if (!hasNoAudioStream(*path)) {
                r.say("Error in %s%d entryIndex:%d - total failure in dealing with audio component of file.\n",
                      r.context, r.track, j);
                return false;
            }
            audio = fittedSilence(video.get());
            if (!audio) {
                r.say("Error in %s%d entryIndex:%d - initializing silence.\n", r.context, r.track, j);
                return false;
            }
        }
    }
    // Offered to the cache before the template, timing and picture keys are applied, so what is
    // added is the media as opened and not this entry's edits. An entry that came from the cache
    // is not added again.
    if (r.cache && !fromCache && r.cache->add(*path, video.get(), audio.get()) != 0) {
        r.say("Error in %s%d entryIndex:%d - Could not add video / audio to the supplied FileCache\n", r.context,
              r.track, j);
        return false;
    }
    // The size is read here once and used by the telemetry for its gauge positions, so this check
    // must come before readTelemetry().
    uint32_t width = 0, height = 0;
    if (!readEntryProperties(r, j, video.get(), &width, &height)) return false;
    if (!readTemplateState(r, node, j, video.get(), audio.get())) return false;
    std::optional<bool> swap;
    if (!readFlag(r, node, j, "swap_channels", &swap)) return false;
    if (swap && video->setSwapChannels(*swap) != kTROk) {
        r.say("Error - could not set channel swap value in %s%d videoentryIndex:%d\n", r.context, r.track, j);
        return false;
    }
    if (!readTelemetry(r, node, j, video.get(), width, height)) return false;
    return finishMediaEntry(r, node, j, video.get(), audio.get());
}

// The files of an implicit sequence, found on disk.
bool findImplicitSequence(const Reading& r, const cJSON* implicit, int32_t j, std::vector<std::string>* files) {
    int version = 0;
    switch (checkVersion(implicit, &version)) {
    case VersionCheck::Missing:
        r.say("Error finding JSON object contained in %s%d entryIndex:%d file_path_sequence_implicit with key:%s\n",
              r.context, r.track, j, "version");
        return false;
    case VersionCheck::Wrong:
        r.say("Error - invalid version in %s%d entryIndex:%d file_path_sequence_implicit - version:%d\n", r.context,
              r.track, j, version);
        return false;
    case VersionCheck::Ok: break;
    }
    std::optional<std::string> first = stringMember(implicit, "initial_file_path");
    if (!first) {
        r.say("Error in %s%d entryIndex:%d - Could not access initial_file_path\n", r.context, r.track, j);
        return false;
    }
    // The count has no default. With a count of 1 or less the search loop below isn't entered, and
    // the first file makes up the sequence alone.
    std::optional<int64_t> wanted = integerMember(implicit, "number_of_files_in_sequence");
    if (!wanted) {
        r.say("Error in %s%d entryIndex:%d - Could not access number_of_files_in_sequence\n", r.context, r.track, j);
        return false;
    }
    // Ten missing names in a row are allowed unless the document says otherwise, and whatever it
    // asks for is capped at kMaxSequenceGap.
    const int64_t gapAllowed =
        std::min(integerMember(implicit, "largest_numerical_gap_allowed").value_or(10), kMaxSequenceGap);
    // The first file has to exist; gaps are tolerated only after it.
    if (!sequenceFileExists(*first)) {
        r.say("Error in %s%d entryIndex:%d - initial_file_path:%s not found\n", r.context, r.track, j, first->c_str());
        return false;
    }
    files->push_back(*first);
    std::string current = *first;
    int64_t missing = 0;
    // Counts names missing in a row, starting again at each file found. With files 1, 2 and 5 and
    // a gap of 2, the names 3 and 4 use up the allowance and file 5 is not reached; a gap of 3
    // finds it.
    while (static_cast<int64_t>(files->size()) < *wanted && missing < gapAllowed) {
        std::string next;
        if (nextNumberedPath(current, &next) != 0) {
            r.say("Error in %s%d entryIndex:%d - could not get next file path of currentFilePath:%s Stopping with num "
                  "files found:%d\n",
                  r.context, r.track, j, current.c_str(), static_cast<int>(files->size()));
            return false;
        }
        // The search moves on from the name just tried, whether it exists or not; staying on the
        // last file found would try the same missing name again.
        current = next;
        if (sequenceFileExists(current)) {
            files->push_back(current);
            missing = 0;
        } else {
            ++missing;
        }
    }
    // Running out of the allowed gap ends the loop without a message, so the shortfall is detected
    // here. A sequence that is too short fails as a whole rather than being used in part.
    if (static_cast<int64_t>(files->size()) < *wanted) {
        r.say("Error - error accessing %d still images in file_path_sequence_implicit of videoTrackIndex%d "
              "videoEntryIndex:%d\n",
              static_cast<int>(*wanted), r.track, j);
        return false;
    }
    return true;
}

bool readStillImageSet(Reading& r, const cJSON* node, int32_t j) {
    const cJSON* explicitList = member(node, "file_path_sequence_explicit");
    const cJSON* implicit = member(node, "file_path_sequence_implicit");
    // Exactly one of the two ways to name the files must be used; both together and neither each
    // have their own message.
    if (explicitList && implicit) {
        r.say("Error - supplied both file_path_sequence_explicit and file_path_sequence_implicit in %s%d "
              "videoEntryIndex:%d\n",
              r.context, r.track, j);
        return false;
    }
    if (!explicitList && !implicit) {
        r.say("Error - supplied neither file_path_sequence_explicit nor file_path_sequence_implicit in %s%d "
              "videoEntryIndex:%d\n",
              r.context, r.track, j);
        return false;
    }
    std::vector<std::string> files;
    // An explicit list is taken as written, without asking whether the files exist; the disk
    // search applies to the implicit form.
    if (explicitList) {
        int32_t i = 0;
        for (const cJSON* e = cJSON_IsArray(explicitList) ? explicitList->child : nullptr; e; e = e->next, ++i) {
            if (!cJSON_IsString(e)) {
                r.say("Error - error accessing file path:%d in %s%d videoEntryIndex:%d\n", i, r.context, r.track, j);
                return false;
            }
            files.push_back(e->valuestring);
        }
    } else if (!findImplicitSequence(r, implicit, j, &files)) {
        return false;
    }

    // Tests for presence, not for a usable number, so a malformed rate beside a frame duration is
    // still reported as giving both forms.
    const bool hasRate = member(node, "frame_rate_precise") || member(node, "frame_scale_precise");
    std::optional<int64_t> rate = integerMember(node, "frame_rate_precise");
    std::optional<int64_t> scale = integerMember(node, "frame_scale_precise");
    std::optional<double> frameSeconds = numberMember(node, "frame_duration_seconds");
    if (hasRate && frameSeconds) {
        r.say("Error - supplied frame_rate_precise and/or frame_scale_precise AND frame_duration_seconds in still "
              "image set of %s%d videoEntryIndex:%d\n",
              r.context, r.track, j);
        return false;
    }
    uint32_t entryRate = 0, entryScale = 0;
    if (frameSeconds) {
        // The entry needs its rate as a pair of integers, so a frame length in seconds is turned
        // into one, and a length that can't be expressed that way is an error.
        if (rationalizeDouble(*frameSeconds, &entryRate, &entryScale) != kTROk) {
            r.say("Error - cannot rationalize double:%f from frame_duration_seconds in still image set of %s%d "
                  "videoEntryIndex:%d\n",
                  *frameSeconds, r.context, r.track, j);
            return false;
        }
    } else if (rate && scale && *rate >= 0 && *scale >= 0) {
        // The pair is used as given. Negative values were refused by the condition, so the casts
        // keep the numbers.
        entryRate = static_cast<uint32_t>(*rate);
        entryScale = static_cast<uint32_t>(*scale);
    } else {
        r.say("Error - must supply either frame_rate_precise and frame_scale_precise OR frame_duration_seconds in "
              "still image set of %s%d videoEntryIndex:%d\n",
              r.context, r.track, j);
        return false;
    }
    // Anything but the exact text "true" means no silence; unlike the flags read by readFlag(), a
    // misspelled value is not reported.
    const bool injectSilence = stringMember(node, "inject_silence").value_or("") == "true";

    std::unique_ptr<StillImageSet> set;
    bool fromCache = false;
    if (r.cache) {
        set = r.cache->lookupStillImageSet(files);
        uint32_t cachedRate = 0, cachedScale = 0;
        // A cached set is reused only if rate and scale both match the entry. They are compared
        // part by part, so 60/2 is not taken for 30/1.
        if (set && set->getFrameRate(&cachedRate, &cachedScale) == kTROk && cachedRate == entryRate &&
            cachedScale == entryScale) {
            fromCache = true;
        } else {
            // A set cached at another rate is removed before the new one is made, so that the one
            // added below takes its place.
            if (set) r.cache->eraseStillImageSet(files);
            set.reset();
        }
    }
    if (!set) set = StillImageSet::createFromFiles(files, entryRate, entryScale);
    if (!set) {
        r.say("Error in %s%d entryIndex:%d - filePathSet and or entryFrameRate / entryFrameScale does NOT resolve to "
              "valid stillImageSet\n",
              r.context, r.track, j);
        return false;
    }
    std::unique_ptr<Audible> audio;
    if (injectSilence) {
        // A still image set gets its silence by its own key, whatever the track says about
        // attached audio.
        audio = fittedSilence(set.get());
        if (!audio) {
            r.say("Error in %s%d entryIndex:%d - initializing silence.\n", r.context, r.track, j);
            return false;
        }
    }
    if (r.cache && !fromCache && r.cache->add(files.front(), set.get(), nullptr) != 0) {
        r.say("Error in %s%d entryIndex:%d - Could not add still image set to the supplied FileCache\n", r.context,
              r.track, j);
        return false;
    }
    uint32_t width = 0, height = 0;
    if (!readEntryProperties(r, j, set.get(), &width, &height)) return false;
    // A still image set has no template keys: they are a clip's.
    return finishMediaEntry(r, node, j, set.get(), audio.get());
}

bool readSolidColor(Reading& r, const cJSON* node, int32_t j) {
    std::optional<double> seconds = numberMember(node, "playback_duration_seconds");
    if (!seconds) return missingKey(r, j, "playback_duration_seconds");
    // The duration is required and is turned into whole frames, because a card has no media of its
    // own to take a length from.
    const uint32_t frames = cardFrameCount(r, *seconds);
    const std::array<double, 4> c = colourMember(node, "color_normalized").value_or(std::array<double, 4>{0, 0, 0, 1});
    // The first and third colour elements change places on the way in, as they do for titles.
    // Without a colour the elements are 0, 0, 0, 1. The card runs at the requested rate and scale,
    // not at the document's.
    std::unique_ptr<SolidColor> card = SolidColor::create(c[2], c[1], c[0], c[3], frames, r.rate, r.scale);
    if (!card) {
        r.say("Error creating solid color for %s%d entryIndex:%d with key:%s\n", r.context, r.track, j,
              "color_normalized");
        return false;
    }
    int32_t restriction = 0;
    if (!readRestriction(r, node, j, &restriction)) return false;
    if (card->setTemplateRestriction(restriction) != kTROk) {
        r.say("Error - could not set template restriction in %s%d video entryIndex:%d\n", r.context, r.track, j);
        return false;
    }
    std::string text;
    // A card counts as a placeholder unless the document says "false"; leaving the key out is the
    // same as "true".
    bool placeholder = true;
    switch (flagMember(node, "is_system_owned_placeholder", &text)) {
    case FlagState::Invalid:
        r.say("Error in %s%d entryIndex:%d - is_system_owned_placeholder value invalid:%s\n", r.context, r.track, j,
              text.c_str());
        return false;
    case FlagState::False: placeholder = false; break;
    default: break;
    }
    card->setSystemOwnedPlaceholder(placeholder);
    // A placeholder is made fully transparent, so it keeps its time on the track without covering
    // what lies beneath.
    if (placeholder && card->setOpacity(0.0) != kTROk) {
        r.say("Error in %s%d entryIndex:%d - could not set opacity\n", r.context, r.track, j);
        return false;
    }
    std::unique_ptr<Silence> silence;
    // The silence takes its timing from the card, so it is made after the card has its length.
    if (!cardSilence(r, j, card.get(), "Error - could not create Silence entry for %s%d video entryIndex:%d\n",
                     "Error - could not properly set duration of Silence for %s%d video entryIndex:%d\n", &silence))
        return false;
    return insertPicture(r, j, card.get(), silence.get(),
                         "Error - could not properly set solidColor and silence at %s%d video entryIndex:%d\n",
                         "Error - could not properly set solidColor at %s%d video entryIndex:%d\n");
}

// The text style of a title from its "string_attribute".
bool readTitleStyle(const Reading& r, const cJSON* attribute, int32_t j, TRMediaPlayerStringAttribute* style) {
    // A string_attribute must hold a full_string object with a version; its other keys are
    // optional and leave the style's own defaults, apart from font and height, which get defaults
    // here.
    const cJSON* full = member(attribute, "full_string");
    if (!full) return missingKey(r, j, "full_string");
    int version = 0;
    switch (checkVersion(full, &version)) {
    case VersionCheck::Missing: return missingKey(r, j, "version");
    case VersionCheck::Wrong:
        r.say("Error - invalid version in title trackIndex:%d entryIndex:%d - version:%d\n", r.track, j, version);
        return false;
    case VersionCheck::Ok: break;
    }
    // Without a height the text is a quarter of the document's frame height: 270 on a frame 1080
    // high.
    float height = static_cast<float>(0.25 * r.docHeight);
    const std::string font = stringMember(full, "font_name").value_or("Arial-Black");
    std::string file;
    if (lookupTitleFontFile(font, &file)) {
        // For a known font the style gets the file that was looked up, and the name as written is
        // kept beside it as the token.
        style->setFontName(file);
        style->setOSSpecificFontToken(font);
    } else {
        // Any other name is a font file; the title opens only files of the font folders.
        style->setFontName(font);
    }
    if (std::optional<double> h = numberMember(full, "height_normalized")) height = static_cast<float>(*h * r.docHeight);
    // The height has to be settled before the keys below, since outline width, kerning and
    // baseline offset are fractions of it and not of the frame. A height of 108 with an outline of
    // 0.05 gives 5.4.
    style->setHeight(height);
    // Element 2 of the document's colour is passed as red, 1 as green, 0 as blue and 3 as alpha,
    // so [0, 0, 1, 1] is opaque red.
    auto colour = [](const std::array<double, 4>& c, auto set) {
        set(static_cast<float>(c[2]), static_cast<float>(c[1]), static_cast<float>(c[0]), static_cast<float>(c[3]));
    };
    if (auto c = colourMember(full, "color_normalized"))
        colour(*c, [&](float red, float green, float blue, float alpha) { style->setColor(red, green, blue, alpha); });
    if (auto c = colourMember(full, "outline_color_normalized"))
        colour(*c, [&](float red, float green, float blue, float alpha) {
            style->setOutlineColor(red, green, blue, alpha);
        });
    if (std::optional<double> w = numberMember(full, "outline_width_normalized"))
        style->setOutlineWidth(static_cast<float>(*w * height));
    std::optional<bool> outlined;
    if (!readFlag(r, full, j, "individually_outlined", &outlined)) return false;
    if (outlined) style->setIndividuallyOutlined(*outlined);
    if (std::optional<double> k = numberMember(full, "kerning_normalized"))
        style->setKerning(static_cast<float>(*k * height));
    if (std::optional<double> b = numberMember(full, "baseline_offset_normalized"))
        style->setBaselineOffset(static_cast<float>(*b * height));
    return true;
}

// The style, restriction and text are read before the title is created, and the remaining keys are
// then set on the finished object. Unlike clips and still images, a title reads no transition or
// effects.
bool readTitle(Reading& r, const cJSON* node, int32_t j) {
    std::optional<double> seconds = numberMember(node, "playback_duration_seconds");
    if (!seconds) return missingKey(r, j, "playback_duration_seconds");
    std::optional<std::string> text = stringMember(node, "title_string");
    if (!text) return missingKey(r, j, "title_string");
    TRMediaPlayerStringAttribute style;
    if (const cJSON* attribute = member(node, "string_attribute")) {
        if (!readTitleStyle(r, attribute, j, &style)) return false;
    }
    int32_t restriction = 0;
    if (!readRestriction(r, node, j, &restriction)) return false;
    // A style is passed even if the document has no string_attribute; it then holds its default
    // values.
    std::unique_ptr<Title> title = Title::create(*text, &style);
    if (!title) {
        r.say("Error creating Title for %s%d entryIndex:%d\n", r.context, r.track, j);
        return false;
    }
    if (title->setTemplateRestriction(restriction) != kTROk) {
        r.say("Error - could not set template restriction in %s%d video entryIndex:%d\n", r.context, r.track, j);
        return false;
    }
    // As with a colour card, the length in seconds becomes a frame count, and it is set together
    // with the requested rate, which gives the frames their duration.
    const uint32_t frames = cardFrameCount(r, *seconds);
    if (title->setFrameRate(r.rate, r.scale) != kTROk || title->setNumFrames(frames) != kTROk) {
        r.say("Error setting Rate:%d Scale:%d and OrgFrames:%d for %s%d entryIndex:%d\n", r.rate, r.scale, frames,
              r.context, r.track, j);
        return false;
    }
    // An empty name is treated like an absent one and not passed on.
    if (std::optional<std::string> name = stringMember(node, "title_name"); name && !name->empty()) {
        if (title->setTitleName(*name) != kTROk) return handlingInfo(r, j, "title_name");
    }
    if (auto c = colourMember(node, "explicit_color_backplate_normalized")) {
        if (title->setBackplateColor((*c)[2], (*c)[1], (*c)[0], (*c)[3]) != kTROk)
            return handlingInfo(r, j, "explicit_color_backplate_normalized");
    }
    std::optional<bool> flag;
    if (!readFlag(r, node, j, "render_explicit_color_backplate", &flag)) return false;
    if (flag && title->setRenderBackplate(*flag) != kTROk) return handlingInfo(r, j, "render_explicit_color_backplate");
    if (const cJSON* origin = member(node, "origin")) {
        std::optional<double> x = numberMember(origin, "x_normalized"), y = numberMember(origin, "y_normalized");
        // The checks run from left to right, so the coordinates are read only when both exist. An
        // incomplete origin and a refused one share a message.
        if (!x || !y || title->setOrigin(*x * r.docWidth, *y * r.docHeight) != kTROk) return handlingInfo(r, j, "origin");
    }
    if (std::optional<double> parallax = numberMember(node, "parallax")) {
        if (title->setParallax(*parallax) != kTROk) return handlingInfo(r, j, "parallax");
    }
    // The optional still holds the backplate flag; without the reset an absent alpha key would
    // take over that value.
    flag.reset();
    if (!readFlag(r, node, j, "use_implicit_alpha_for_compositing", &flag)) return false;
    if (flag) title->setUseImplicitAlphaForCompositing(*flag);
    if (std::optional<double> opacity = numberMember(node, "opacity")) {
        if (title->setOpacity(*opacity) != kTROk) return handlingInfo(r, j, "opacity");
    }
    // The fades are checked against the title after its frame count has been set above.
    if (!readPictureFades(r, node, j, title.get())) return false;
    std::unique_ptr<Silence> silence;
    // Fitted last, when the title's rate and length no longer change.
    if (!cardSilence(r, j, title.get(), "Error - could not create silence entry for %s%d video entryIndex:%d\n",
                     "Error - could not properly set duration of silence for %s%d video entryIndex:%d\n", &silence))
        return false;
    return insertPicture(r, j, title.get(), silence.get(),
                         "Error - could not properly set title and silence at %s%d video entryIndex:%d\n",
                         "Error - could not properly set title at %s%d video entryIndex:%d\n");
}

// The "type" of an entry; the string messages differ by track kind.
bool entryType(const Reading& r, const cJSON* node, int32_t j, bool videoTrack, EntryType* type) {
    const cJSON* item = member(node, "type");
    if (!item) return missingKey(r, j, "type");
    if (!cJSON_IsString(item)) {
        r.say(videoTrack ? "Error - JSON object contained in %s%d entryIndex:%d with key:%s must have a value that is a "
                           "string\n"
                         : "Error - JSON object contained in %s%d entryIndex:%d with key:%s must have a string as the "
                           "value\n",
              r.context, r.track, j, "type");
        return false;
    }
    std::optional<int32_t> found = kEntryTypes.find(item->valuestring);
    // Sorts the known types into those for audio tracks and those for video tracks.
    const bool audioType = found && (*found == int32_t(EntryType::StandaloneAudio) || *found == int32_t(EntryType::Silence));
    // Equal flags mean the wrong kind of track. A title on an audio track has audioType false and
    // videoTrack false, so it is refused; a silence on a video track has both true and is refused
    // too.
    if (!found || audioType == videoTrack) {
        r.say("Error - invalid entry type in %s%d entryIndex:%d - entryType:%s\n", r.context, r.track, j,
              item->valuestring);
        return false;
    }
    *type = static_cast<EntryType>(*found);
    return true;
}

// ---- entries of audio tracks

bool insertAudible(Reading& r, int32_t j, Audible* audio) {
    // r.track already includes the offset past the video tracks that readAudioTracks() adds, so it
    // is used here as it is.
    if (r.playList->InsertAudibleEntry(audio, static_cast<uint32_t>(r.track), static_cast<uint32_t>(j), true,
                                       nullptr) != kPlayListOk) {
        r.say("Error - could not set into %s%d standalone audio entry at entryIndex:%d\n", r.context, r.track, j);
        return false;
    }
    return true;
}

bool readSilence(Reading& r, const cJSON* node, int32_t j) {
    std::optional<double> seconds = numberMember(node, "playback_duration_seconds");
    if (!seconds) return missingKey(r, j, "playback_duration_seconds");
    // A silence on an audio track is measured in samples at kSilenceRate, not in frames of the
    // play list's rate.
    const uint32_t samples = framesOfSeconds(*seconds, 1, kSilenceRate);
    std::unique_ptr<Silence> silence = Silence::create(samples, kSilenceRate);
    if (!silence) {
        r.say("Error creating silence for %s%d entryIndex:%d\n", r.context, r.track, j);
        return false;
    }
    std::string text;
    // As with a colour card, an absent key makes the silence a placeholder; only "false" makes it
    // an ordinary one.
    bool placeholder = true;
    switch (flagMember(node, "is_system_owned_placeholder", &text)) {
    case FlagState::Invalid:
        r.say("Error in %s%d entryIndex:%d - IsSystemOwnedPlaceHolder value invalid:%s\n", r.context, r.track, j,
              text.c_str());
        return false;
    case FlagState::False: placeholder = false; break;
    default: break;
    }
    silence->setSystemOwnedPlaceHolder(placeholder);
    int32_t restriction = 0;
    if (!readRestriction(r, node, j, &restriction)) return false;
    if (silence->setTemplateRestriction(restriction) != kTROk) {
        r.say("Error - could not set template restriction in %s%d audio entryIndex:%d\n", r.context, r.track, j);
        return false;
    }
    return insertAudible(r, j, silence.get());
}

bool readStandaloneAudio(Reading& r, const cJSON* node, int32_t j) {
    std::optional<std::string> path = stringMember(node, "file_path");
    if (!path) return missingKey(r, j, "file_path");
    std::unique_ptr<Audible> audio;
    bool fromCache = false;
    if (r.cache) {
        audio = r.cache->lookupAudible(*path);
        // The path may be cached as a clip's sound: that is made anew.
        if (audio && audio->getEntryType() == TRMediaPlayerPlayListEntry::kStandaloneAudio) {
            fromCache = true;
        } else {
            audio.reset();
        }
    }
    if (!audio) audio = StandaloneAudio::create(*path, 0);
    if (!audio) {
        r.say("Error in %s%d entryIndex:%d - FileName does NOT resolve to valid audio file:%s\n", r.context, r.track,
              j, path->c_str());
        return false;
    }
    // Added with a null picture and before the timing, fades and gain are set, so this entry's
    // edits are not part of what is offered to the cache.
    if (r.cache && !fromCache && r.cache->add(*path, nullptr, audio.get()) != 0) {
        r.say("Error in %s%d entryIndex:%d - Could not add standalone audio to the supplied FileCache\n", r.context,
              r.track, j);
        return false;
    }
    uint32_t sampleRate = 0, samples = 0;
    // If either call fails its value may stay 0, which the next step allows for.
    audio->getAudioSampleRate(&sampleRate);
    audio->getSampleCount(&samples);
    // The full length of the file, for example 96000 samples at 48000 give 2.0 seconds. An unknown
    // rate gives 0 instead of a division by zero.
    const double sourceSeconds = sampleRate ? static_cast<double>(samples) / sampleRate : 0.0;
    // The timing is applied before the fades and gains, the same order as for clips.
    if (!timeStandaloneAudio(r, node, j, audio.get(), sourceSeconds)) return false;
    const double in = numberMember(node, "fade_in_duration_seconds").value_or(0.0);
    const double out = numberMember(node, "fade_out_duration_seconds").value_or(0.0);
    if ((std::fabs(in) >= kFadeEpsilon || std::fabs(out) >= kFadeEpsilon) && audio->setFadeDurations(in, out) != kTROk) {
        r.say("Error - could not set fadeIn:%f, fadeOut:%f in %s%d standalone audio entryIndex:%d\n", in, out,
              r.context, r.track, j);
        return false;
    }
    if (std::optional<double> gain = numberMember(node, "audio_gain_factor")) {
        if (audio->setNormalizedMasterGain(*gain) != kTROk) {
            r.say("Error - could not set audio gain:%f in %s%d standalone entryIndex:%d\n", *gain, r.context, r.track,
                  j);
            return false;
        }
    }
    // The gain nodes are placed relative to the length of the whole file, where a clip uses the
    // length its timing step returned.
    if (!readChannelGains(r, node, j, audio.get(), sourceSeconds)) return false;
    int32_t restriction = 0;
    if (!readRestriction(r, node, j, &restriction)) return false;
    if (audio->setTemplateRestriction(restriction) != kTROk) {
        r.say("Error - could not set template restriction in %s%d audio entryIndex:%d\n", r.context, r.track, j);
        return false;
    }
    return insertAudible(r, j, audio.get());
}

// ---- tracks

bool readEntries(Reading& r, const cJSON* entries, bool videoTrack) {
    // The position in the array is also the position at which the entry is inserted, so entries
    // are added in document order and a skipped entry would shift the ones after it.
    int32_t j = 0;
    for (const cJSON* node = entries->child; node; node = node->next, ++j) {
        if (!cJSON_IsObject(node)) {
            r.say("Error - malformed entry in %s%d with index:%d\n", r.context, r.track, j);
            return false;
        }
        // The version is checked before the type, so an entry of another version is refused
        // without interpreting its other keys.
        if (!entryVersion(r, node, j)) return false;
        EntryType type{};
        if (!entryType(r, node, j, videoTrack, &type)) return false;
        bool ok = false;
        // entryType() has already matched the type to the kind of track, so a video track doesn't
        // reach the audio cases, nor an audio track the visual ones.
        switch (type) {
        case EntryType::Video: ok = readVideo(r, node, j); break;
        case EntryType::StillImageSet: ok = readStillImageSet(r, node, j); break;
        case EntryType::Title: ok = readTitle(r, node, j); break;
        case EntryType::SolidColor: ok = readSolidColor(r, node, j); break;
        case EntryType::StandaloneAudio: ok = readStandaloneAudio(r, node, j); break;
        case EntryType::Silence: ok = readSilence(r, node, j); break;
        }
        // One bad entry ends the whole reading; the reader that failed has already said why.
        if (!ok) return false;
    }
    return true;
}

bool trackHeader(const Reading& r, const cJSON* track, const char* accessMessage) {
    if (!cJSON_IsObject(track)) {
        // The message is printed as plain text. The track's number isn't part of it, unlike in the
        // messages that follow.
        r.say("%s", accessMessage);
        return false;
    }
    int version = 0;
    switch (checkVersion(track, &version)) {
    case VersionCheck::Missing:
        r.say("Error finding JSON object contained in %s%d with key:%s\n", r.context, r.track, "version");
        return false;
    case VersionCheck::Wrong:
        r.say("Error - invalid version in %s - version:%d\n", r.context, version);
        return false;
    case VersionCheck::Ok: break;
    }
    return true;
}

const char kVideoTrackAccess[] = "CreatePlayList_templateEDLUser_CJSON::Error accessing video track.\n";
const char kAudioTrackAccess[] = "CreatePlayList_templateEDLUser_CJSON::Error accessing audio track.\n";

bool readVideoTracks(Reading& r, const cJSON* tracks) {
    // Tracks are members of an object, named by their number, and not elements of an array.
    if (!cJSON_IsObject(tracks)) {
        r.say("%s", kVideoTrackAccess);
        return false;
    }
    for (const cJSON* track = tracks->child; track; track = track->next) {
        std::optional<int32_t> number = trackNumberOf(track->string);
        if (!number) {
            r.say("%s", kVideoTrackAccess);
            return false;
        }
        // Follows the highest number and not how many tracks there are: tracks "0" and "2" give a
        // count of 3. The audio tracks are numbered from this value on.
        r.videoTrackCount = std::max(r.videoTrackCount, *number + 1);
        // Context and number are set before the header is checked, because its messages print
        // them.
        r.context = kVideoTracksContext;
        r.track = *number;
        if (!trackHeader(r, track, kVideoTrackAccess)) return false;
        const cJSON* attached = member(track, "has_attached_audio_track");
        if (!attached) {
            r.say("Error finding JSON object contained in %s%d with key:%s\n", r.context, r.track,
                  "has_attached_audio_track");
            return false;
        }
        if (!cJSON_IsString(attached)) {
            r.say("Error JSON object contained in %s%d with key:%s must have a string as the value\n", r.context,
                  r.track, "has_attached_audio_track");
            return false;
        }
        // This flag is required and must be one of the two words; there is no default, since it
        // decides whether cards and clips on the track carry sound.
        std::optional<bool> flag = parseFlag(attached->valuestring);
        if (!flag) {
            r.say("Error invalid value for HasAttachedAudio of %s%d. Expected 'true' or 'false', found %s\n", r.context,
                  r.track, attached->valuestring);
            return false;
        }
        const cJSON* entries = member(track, "entries");
        if (!entries || !cJSON_IsArray(entries)) {
            r.say("Error finding JSON object contained in %s%d with key:%s\n", r.context, r.track, "entries");
            return false;
        }
        r.attachedAudio = *flag;
        // Starts again for each video track, so that nothing is carried over from the track read
        // before.
        r.writtenSeconds = 0.0;
        if (!readEntries(r, entries, true)) return false;
    }
    return true;
}

bool readAudioTracks(Reading& r, const cJSON* tracks) {
    if (!cJSON_IsObject(tracks)) {
        r.say("%s", kAudioTrackAccess);
        return false;
    }
    for (const cJSON* track = tracks->child; track; track = track->next) {
        std::optional<int32_t> number = trackNumberOf(track->string);
        if (!number) {
            r.say("%s", kAudioTrackAccess);
            return false;
        }
        r.context = kAudioTracksContext;
        // Audio tracks come after the tracks that hold the video tracks' attached sound: with two
        // video tracks, audio track "0" becomes track 2. The video tracks must therefore be read
        // first.
        r.track = *number + r.videoTrackCount;
        // Clears what the last video track left behind, since entries here are sounds themselves.
        r.attachedAudio = false;
        if (!trackHeader(r, track, kAudioTrackAccess)) return false;
        const cJSON* entries = member(track, "entries");
        if (!entries || !cJSON_IsArray(entries)) {
            r.say("Error finding JSON object contained in %s%d with key:%s\n", r.context, r.track, "entries");
            return false;
        }
        if (!readEntries(r, entries, false)) return false;
    }
    return true;
}

bool readDocumentFormat(Reading& r, const cJSON* playList) {
    const cJSON* helpers = member(playList, "serialization_helpers");
    // The document's format starts out as the requested one. Without serialization_helpers it
    // stays so, and no copy in another format is needed at the end.
    r.docWidth = r.width;
    r.docHeight = r.height;
    r.docRate = r.rate;
    r.docScale = r.scale;
    r.docSampleRate = r.sampleRate;
    r.docAspect = r.aspect;
    if (!helpers) return true;
    int version = 0;
    switch (checkVersion(helpers, &version)) {
    case VersionCheck::Missing:
        r.say("Error finding JSON object contained in serialization_helpers key:%s\n", "version");
        return false;
    case VersionCheck::Wrong:
        r.say("Error - invalid version in serialization_helpers - version:%d\n", version);
        return false;
    case VersionCheck::Ok: break;
    }
    // Once the helpers are present their values are all required; the chain stops at the first one
    // that is missing, and helperValue() names it.
    if (!helperValue(r, helpers, "target_rate", &r.docRate) || !helperValue(r, helpers, "target_scale", &r.docScale) ||
        !helperValue(r, helpers, "target_width", &r.docWidth) ||
        !helperValue(r, helpers, "target_height", &r.docHeight) ||
        !helperValue(r, helpers, "target_audio_sample_rate", &r.docSampleRate))
        return false;
    std::optional<double> aspect = numberMember(helpers, "target_picture_aspect_ratio");
    if (!aspect) {
        r.say("Error finding JSON object contained in serialization_helpers key:%s\n", "target_picture_aspect_ratio");
        return false;
    }
    r.docAspect = *aspect;
    // Set only after the complete format has been read, so it stays unset when the requested
    // format was merely assumed.
    r.helpers = true;
    return true;
}

bool differentFormat(const Reading& r) {
    // Integers must match exactly, so 60/2 and 30/1 count as different formats although their
    // ratio is the same. The aspect ratio is a computed number and gets a small tolerance.
    return r.width != r.docWidth || r.height != r.docHeight || r.rate != r.docRate || r.scale != r.docScale ||
           r.sampleRate != r.docSampleRate || std::fabs(r.aspect - r.docAspect) > 1e-9;
}

std::unique_ptr<Storyboard> readPlayList(Reading& r, const cJSON* playList) {
    int version = 0;
    switch (checkVersion(playList, &version)) {
    case VersionCheck::Missing:
        r.say("Error finding JSON object contained in %s with key:%s\n", "playlist", "version");
        return nullptr;
    case VersionCheck::Wrong:
        r.say("Error - invalid version in %s - version:%d\n", "playlist", version);
        return nullptr;
    case VersionCheck::Ok: break;
    }
    // The format has to be known before the storyboard is made and before origins and text heights
    // are converted, since both use the document's size.
    if (!readDocumentFormat(r, playList)) return nullptr;
    std::unique_ptr<Storyboard> board =
        Storyboard::create(r.docWidth, r.docHeight, r.docRate, r.docScale, r.docSampleRate, r.docAspect);
    if (!board) {
        r.say("CreatePlayList_templateEDLUser_CJSON::Error could not create storyboard using given args.\n");
        return nullptr;
    }
    // A plain pointer for the entry readers to insert through; board stays the owner, so the
    // pointer must be replaced whenever board is.
    r.playList = board.get();
    std::string text;
    int32_t lock = 0;
    switch (enumMember(playList, "template_lock_state", kTemplateLockStates, &lock, &text)) {
    case EnumState::Absent: break;
    case EnumState::Invalid:
        r.say("Error invalid value for template_lock_state of playlist. Expected 'on' or 'off', found %s\n",
              text.c_str());
        return nullptr;
    case EnumState::Found:
        if (board->SetTemplateLockState(static_cast<uint32_t>(lock)) != kPlayListOk) {
            r.say("Error in setting template_lock_state of playlist.\n");
            return nullptr;
        }
    }
    if (auto c = colourMember(playList, "background_color_normalized")) {
        // The background's elements are passed on in the order written, without the exchange made
        // for card and title colours.
        if (board->SetNormalizedBackgroundColor((*c)[0], (*c)[1], (*c)[2], (*c)[3]) != kPlayListOk) {
            r.say("Error setting playlist background colors (%f,%f,%f,%f)\n", (*c)[0], (*c)[1], (*c)[2], (*c)[3]);
            return nullptr;
        }
    }
    // Video tracks come first because readAudioTracks() needs their count. If either kind is
    // missing there is only a warning, and the storyboard may end up without tracks.
    if (const cJSON* tracks = member(playList, "video_tracks")) {
        if (!readVideoTracks(r, tracks)) return nullptr;
    } else {
        r.say("Warning - Did not find any VideoTracks in PlayList\n");
    }
    if (const cJSON* tracks = member(playList, "audio_tracks")) {
        if (!readAudioTracks(r, tracks)) return nullptr;
    } else {
        r.say("Warning - Did not find any explicit AudioTracks in PlayList\n");
    }
    // Entries were placed using the document's frame size, so the conversion is made once for the
    // finished storyboard instead of entry by entry.
    if (differentFormat(r)) {
        std::unique_ptr<Storyboard> copy =
            Storyboard::createFromPlayList(board.get(), r.width, r.height, r.rate, r.scale, r.sampleRate, r.aspect);
        if (!copy) {
            r.say("Error - copying playlist to requested formats failed\n");
            return nullptr;
        }
        // The assignment destroys the storyboard that was read, so r.playList has to be pointed at
        // the copy straight after it.
        board = std::move(copy);
        r.playList = board.get();
    }
    // Set on the final storyboard, after a possible copy, so it doesn't depend on the copy
    // carrying the playhead over.
    if (std::optional<double> playhead = numberMember(playList, "playhead_location_normalized")) {
        if (board->SetNormalizedPlayheadLocation(*playhead, false) != kPlayListOk) {
            r.say("Error - could not set playlist playhead location to given normalized value:%f\n", *playhead);
            return nullptr;
        }
    }
    return board;
}

}  // namespace

// Applies to the whole process, including readings already under way, from their next file check
// on. Passing null brings back the check on disk.
void setSequenceFileTest(SequenceFileTest test) { g_sequenceFileTest = test; }

std::unique_ptr<TRMediaPlayerPlayListStoryboard> CreatePlayList_templateEDLUser_CJSON(
    const cJSON* playList, FileCache* cache, uint32_t width, uint32_t height, uint32_t rate, uint32_t scale,
    uint32_t audioSampleRate, double aspectRatio, bool verbose) {
    Reading r;
    r.verbose = verbose;
    if (!playList) {
        r.say("CreatePlayList_templateEDLUser_CJSON::Error - no playListObject argument supplied\n");
        return nullptr;
    }
    // Refused before anything is opened; the document's own format defaults to these values, so a
    // zero here would reach the storyboard's creation.
    if (width == 0 || height == 0 || rate == 0 || scale == 0 || audioSampleRate == 0) {
        r.say("CreatePlayList_templateEDLUser_CJSON::Error - invalid playList propery argument\n");
        return nullptr;
    }
    // Called before the entries are read, as their effects are read along with them.
    installEffectReader();
    r.cache = cache;
    r.width = width;
    r.height = height;
    r.rate = rate;
    r.scale = scale;
    r.sampleRate = audioSampleRate;
    r.aspect = aspectRatio;
    // The state of one reading lives in this local object, apart from the cache, which belongs to
    // the caller and may be null.
    std::unique_ptr<Storyboard> board = readPlayList(r, playList);
    // By now the unfinished storyboard is already gone: readPlayList() owned it and gave back
    // null.
    if (!board) r.say("CreatePlayList_templateEDLUser_CJSON returning with error. PlayList being deleted\n");
    return board;
}

std::unique_ptr<TRMediaPlayerPlayListStoryboard> CreatePlayList(const cJSON* playList, FileCache* cache,
                                                                const std::string& method, uint32_t width,
                                                                uint32_t height, uint32_t rate, uint32_t scale,
                                                                uint32_t audioSampleRate, double aspectRatio,
                                                                bool verbose) {
    // Unlike the function above, a null document or an unknown method name gives null without a
    // message.
    if (!playList) return nullptr;
    std::optional<int32_t> kind = kInterpretationMethods.find(method);
    if (!kind) return nullptr;
    switch (static_cast<InterpretationMethod>(*kind)) {
    // Both names lead to the same reading.
    case InterpretationMethod::TemplateEdlUser:
    case InterpretationMethod::Reinterpret:
        return CreatePlayList_templateEDLUser_CJSON(playList, cache, width, height, rate, scale, audioSampleRate,
                                                    aspectRatio, verbose);
    case InterpretationMethod::Deserialize:
        if (verbose) printf("Error - playListInterpretationMethod_deserialize unimplemented\n");
        return nullptr;
    case InterpretationMethod::TemplateEdlSource:
        if (verbose) printf("Error - playListInterpretationMethod_templateEDLSource unimplemented\n");
        return nullptr;
    }
    // The cases above all return, so this is reached only by a table value outside them.
    return nullptr;
}

}  // namespace kz::story
