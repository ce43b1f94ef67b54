/*
 * Tries to fulfil an export by cutting the source MP4 instead of rendering it, all in the calling
 * thread. The single picture entry and its optional sound entry are first compared with the
 * export's settings, and a mismatch answers NotPossible before a listener or the driver is told
 * anything, which leaves the job free for a full render. When they match, the path and the in and
 * out points are read under the track locks, turned into seconds as text, and passed to the
 * trimmer after the locks are released. The result then goes to the listeners, the status pointer
 * and the driver, in that order.
 */
#include "engine/export/optimized_trim.h"

#include <cmath>
#include <cstdio>
#include <new>

#include "engine/entries/entry_audio_file.h"
#include "engine/entries/entry_video.h"
#include "engine/entries/importer_user_data.h"
#include "engine/export/exporter.h"
#include "engine/export/mp4_trimmer.h"
#include "engine/playlist/play_list.h"
#include "sdk-core/gcore/logger.h"
#include "tell_listener.h"

namespace {

using Outcome = TRMediaPlayerOptimizedTrimOutcome;
using Video = TRMediaPlayerPlayListEntryVisualVideo;
using ClipAudio = TRMediaPlayerPlayListEntryAudibleClipAudio;
using exportdetail::tell;

constexpr double kTolerance = 1e-9;

// The difference is absolute, not relative. As frame durations, 1001/30000 and 2002/60000 match,
// while 1/30 and 1001/30000 lie about 0.000033 apart and do not.
bool near(double a, double b) { return std::fabs(a - b) <= kTolerance; }

// The clip's visual effects: the effects of the chain its intermediate-codec
// user data holds. Metadata items of its own (a flip, a look) count too: the
// rendered export draws them, and the trim would lose them.
bool hasVisualEffects(Video* video) {
    // The chain pointer belongs to the user data, so everything read through it is reduced to one
    // bool before the unlock.
    video->lockImporterUserData();
    // The cast gives null for absent user data as well as for data of another type; both count as
    // having no effects.
    const auto* data = dynamic_cast<const TRMediaPlayerImporterUserDataTRHD*>(video->peekImporterUserData());
    const TRMetaData2* chain = data ? data->getChain() : nullptr;
    const bool effects = (chain && !chain->effects().empty()) || (data && data->getSize() > 0);
    video->unlockImporterUserData();
    return effects;
}

// Returning the outcome lets a check refuse and explain itself in one return statement. The reason
// is printed only in verbose mode, but the refusal is the same either way.
class Reasons {
public:
    explicit Reasons(bool verbose) : m_verbose(verbose) {}
    // Prints the fall-back line; answers NotPossible for the caller to return.
    Outcome notPossible(const char* reason) {
        if (m_verbose)
            std::printf("Optimized Trim Requested - action not possible, falling back to full rendered export. %s\n",
                        reason);
        return Outcome::NotPossible;
    }

private:
    bool m_verbose;
};

// Holds both track locks while entry pointers are in use.
class TrackLocks {
public:
    // The visual lock is taken before the audible one and the destructor releases them in reverse.
    // Code that takes both elsewhere should keep this order, since opposite orders can deadlock.
    explicit TrackLocks(TRMediaPlayerPlayList* list) : m_list(list) {
        m_list->LockVisualTracks();
        m_list->LockAudibleTracks();
    }
    ~TrackLocks() {
        m_list->UnlockAudibleTracks();
        m_list->UnlockVisualTracks();
    }
    // A copy would unlock both tracks a second time when it is destroyed.
    TrackLocks(const TrackLocks&) = delete;
    TrackLocks& operator=(const TrackLocks&) = delete;

private:
    // Borrowed, so the play list has to outlive this object.
    TRMediaPlayerPlayList* m_list;
};

// Finished here means only that the trim may go ahead; nothing has been written yet. Checks on the
// structure stop at the first failure, because later ones need the entries that earlier ones
// establish.
Outcome checkEligible(const TRMediaPlayerOptimizedTrimRequest& r, Reasons& why) {
    TRMediaPlayerPlayList* list = r.playList;
    int32_t visualTracks = 0, audibleTracks = 0;
    if (list->GetNumVisualTracks(&visualTracks) || list->GetNumAudibleTracks(&audibleTracks))
        return why.notPossible("Failed getting track count");
    if (visualTracks != 1 || audibleTracks > 1) return why.notPossible("Incorrect number of tracks");
    uint32_t visualEntries = 0, audibleEntries = 0;
    if (list->GetVisualTrackNumEntries(0, &visualEntries) ||
        (audibleTracks == 1 && list->GetAudibleTrackNumEntries(0, &audibleEntries)))
        return why.notPossible("Failed getting number of entries in playlist");
    if (visualEntries != 1 || audibleEntries > 1) return why.notPossible("Incorrect number of entries in playlist");

    // Held until the function returns, because the entry pointers are used down to the last check.
    TrackLocks hold(list);
    auto* video = dynamic_cast<Video*>(list->GetPlayListEntryVisual(0, 0));
    if (!video) return why.notPossible("Could not acquire entries. Possibly they don't exist on Track 0? ");
    // A sound entry of another type also ends up null here. The pairing checks are then skipped,
    // and the refusal comes near the end, where a sound track without clip audio is turned down.
    ClipAudio* audio = audibleEntries ? dynamic_cast<ClipAudio*>(list->GetPlayListEntryAudible(0, 0)) : nullptr;

    if (audio) {
        TRMediaPlayerPlayListEntry* partner = nullptr;
        if (list->GetAttachedEntry(video, &partner))
            return why.notPossible("Entry audible exists but it is not attached to entry visual");
        // The partner must be this very entry object, not merely one that plays the same file.
        if (partner != audio) return why.notPossible("Entry audible mismatch");
        std::string videoPath, audioPath;
        if (video->getFilePath(&videoPath) || audio->getFileName(&audioPath))
            return why.notPossible("Failed getting file names of entries");
        // The paths are compared as text, so two spellings of one file do not match and the export
        // is rendered.
        if (videoPath != audioPath) return why.notPossible("Video and Audio entry do not share the same file name");
        double vIn = 0, vOut = 0, aIn = 0, aOut = 0;
        if (video->getPointIn(&vIn) || video->getPointOut(&vOut) || audio->getPointIn(&aIn) ||
            audio->getPointOut(&aOut))
            return why.notPossible("Failed getting entry terminal points");
        // The trimmer takes a single start and end for picture and sound together, so a sound
        // entry with a range of its own could not be reproduced.
        if (!near(vIn, aIn) || !near(vOut, aOut)) return why.notPossible("Entry IN/OUT points do not match");
    }

    uint32_t width = 0, height = 0, rate = 0, scale = 0, sampleRate = 0;
    double fadeIn = 0, fadeOut = 0, opacity = 0, x = 0, y = 0, gain = 0, audioFadeIn = 0, audioFadeOut = 0;
    if (video->getFrameSize(&width, &height) || video->getFrameRate(&rate, &scale) ||
        video->getFadeDurations(&fadeIn, &fadeOut) || video->getOpacity(&opacity) || video->getOrigin(&x, &y) ||
        (audio && (audio->getAudioSampleRate(&sampleRate) || audio->getNormalizedMasterGain(&gain) ||
                   audio->getFadeDurations(&audioFadeIn, &audioFadeOut))))
        return why.notPossible("Failed getting entry properties ");

    // Every failing picture condition is told, then every failing sound one.
    bool possible = true;
    // Records a failure without leaving the function, so one run can print several reasons. The
    // outcome is taken from the flag afterwards.
    auto require = [&](bool ok, const char* reason) {
        if (ok) return;
        why.notPossible(reason);
        possible = false;
    };
    // A frame duration of 0 (source or export) matches no rate.
    require(rate != 0 && r.frameRate != 0 && near(double(scale) / rate, double(r.frameScale) / r.frameRate),
            "Frame rate of export does not match frame rate of source");
    require(width == r.width && height == r.height, "Frame dimensions of export do not match those of source");
    require(near(fadeIn, 0) && near(fadeOut, 0), "Fade IN/OUT not possible on optimized trim");
    require(near(opacity, 1), "Opacity must be 1.0 for optimized trim");
    require(near(x, 0) && near(y, 0), "Origin must be 0,0 for optimized trim");
    // A picture failure ends the check here, so the sound conditions are looked at only for a
    // picture that passed.
    if (!possible) return Outcome::NotPossible;
    if (audio) {
        // The trimmer copies sound packets as they are, with no decoding, so it can neither
        // resample them nor apply a gain or fade.
        require(sampleRate == r.audioSampleRate, "Audio sample rate of export must match that of source");
        require(near(audioFadeIn, 0) && near(audioFadeOut, 0), "Fade IN/OUt not possible on optimized trim");
        require(near(gain, 1), "Audio gain must be 1.0");
        if (!possible) return Outcome::NotPossible;
        if (audio->isMuted()) return why.notPossible("Audio cannot be muted");
    }
    // One start and one end time cannot express a change of speed within the clip.
    if (!video->isConstantNormalSpeed()) return why.notPossible("Speed effects not possible in optimized trim");
    if (hasVisualEffects(video)) return why.notPossible("Visual effects not possible in optimized trim");
    if (video->hasTelemetry()) return why.notPossible("Telemetry cannot be rendered ontop of optimized trim");
    // The trim copies the source's sound: an edit that took the clip's own
    // audio out of its sound track would have it back. A play list without a
    // sound track goes to the trimmer, which refuses a source without sound.
    if (!audio && audibleTracks == 1) return why.notPossible("The clip's own audio is not in the playlist");
    return Outcome::Finished;
}

// The caller logs the failure with the code.
Outcome fail(const TRMediaPlayerOptimizedTrimRequest& r, const char* message, TRStatus code, TRStatus* status) {
    // Only the message and the status are handled here; no listener is told. The status pointer
    // may be null.
    if (r.verbose) std::printf("%s", message);
    if (status) *status = code;
    return Outcome::Failed;
}

}  // namespace

// Finished means that the trim was run, not that it worked: a trimmer failure also returns
// Finished, with kTRExportFailed in the status and in the finished call. Failed stands for an
// error reading the entry or signalling the driver. NotPossible leaves the status untouched.
TRMediaPlayerOptimizedTrimOutcome runOptimizedTrimIfPossible(const TRMediaPlayerOptimizedTrimRequest& r,
                                                             TRStatus* status) {
    if (!r.playList) return Outcome::NotPossible;
    Reasons why(r.verbose);
    if (checkEligible(r, why) != Outcome::Finished) return Outcome::NotPossible;

    std::vector<std::string> args;
    {
        // The eligibility check released its locks on return, so the entry is fetched and tested
        // again instead of keeping a pointer across the gap. This block ends before the trimmer
        // runs, so the tracks are not locked while the file is written.
        TrackLocks hold(r.playList);
        auto* video = dynamic_cast<Video*>(r.playList->GetPlayListEntryVisual(0, 0));
        if (!video) return fail(r, "Error - Optimized Trim Track0Entry0 Entry Access Error \n", kTRFailed, status);
        std::string path;
        if (TRStatus s = video->getFilePath(&path))
            return fail(r, "Error - Optimized Trim Entry File Name Access Error \n", s, status);
        uint32_t rate = 0, scale = 0;
        if (TRStatus s = video->getFrameRate(&rate, &scale))
            return fail(r, "Error - Optimized Trim Entry Rate and Scale Access \n", s, status);
        double in = 0, out = 0, duration = 0;
        if (TRStatus s = video->getPointIn(&in))
            return fail(r, "Error - Optimized Trim Access Entry Point IN\n", s, status);
        if (TRStatus s = video->getPointOut(&out))
            return fail(r, "Error - Optimized Trim Access Entry Point OUT\n", s, status);
        if (TRStatus s = video->getDurationSeconds(rate, scale, 0.0, 1.0, &duration))
            return fail(r, "Error - Optimized Trim Access Entry Duration Seconds\n", s, status);
        // The export's points are fractions of the clip's range, which is itself a fraction of the
        // source. With in 0.25, out 0.75, export points 0.5 and 1 and a duration of 40 seconds,
        // the start is (0.5 * 0.5 + 0.25) * 40 = 20 and the end is 30.
        const double start = ((out - in) * r.pointIn + in) * duration;
        const double end = ((out - in) * r.pointOut + in) * duration;
        char startText[64], endText[64];
        // Six decimals round to the microsecond; the trimmer's frame lookup allows for the half
        // microsecond this can take off a frame's start.
        std::snprintf(startText, sizeof startText, "%0.6f", start);
        std::snprintf(endText, sizeof endText, "%0.6f", end);
        try {
            // The trimmer insists on exactly five arguments and reads them by position, with the
            // first slot holding only a name.
            args = {"MP4TrimmerCGIBin", path, startText, endText, r.outputPath};
        } catch (const std::bad_alloc&) {
            return fail(r, "Error - Optimized Trim MemAlloc Error\n", kTROutOfMemory, status);
        }
    }

    // A trimmer supplied in the request replaces the built-in one and receives the same arguments.
    const int result = r.trimmer ? r.trimmer(args) : MP4TrimmerCGIBin(args);
    TRStatus trimStatus = kTROk;
    if (result != 0) {
        // Whatever number the trimmer returned, callers see this one status.
        trimStatus = kTRExportFailed;
        if (r.verbose) std::printf("Error - Optimized Trim call to MP4TrimmerCGIBin failed:%d\n", int(kTRExportFailed));
        KX_LOG_ERROR("Error - Optimized Trim call to MP4TrimmerCGIBin failed:%d\n", int(kTRExportFailed));
    } else {
        // Progress jumps straight to the end, and only on success; a failed trim leaves it where
        // it was.
        tell(r.progress, 1.0);
        tell(r.progressFile, 1.0);
    }
    // Told on success and failure alike, and before the driver is signalled, so a waiting thread
    // wakes after the result has been delivered.
    tell(r.finished, uint32_t(trimStatus));
    if (status) *status = trimStatus;
    // The driver's thread never runs for this job. Wait answers the trim's status, not the untouched 0: a failed
    // trim would otherwise read as a finished export to whoever waits for it.
    if (r.driver)
        if (TRStatus s = r.driver->SignalExportComplete(trimStatus))
            return fail(r, "Error - Optimized Trim SignalExportComplete error\n", s, status);
    return Outcome::Finished;
}
