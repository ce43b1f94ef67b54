// The play list printed for diagnosis. The line formats are fixed (tools
// and people compare them), so they stay exactly as they are, spaces
// included.
#include <cinttypes>
#include <cmath>
#include <cstdio>

#include "engine/entries/entry_audible.h"
#include "engine/entries/entry_audio_file.h"
#include "engine/entries/entry_silence.h"
#include "engine/entries/entry_solid_color.h"
#include "engine/entries/entry_still_image_set.h"
#include "engine/entries/entry_title.h"
#include "engine/entries/entry_video.h"
#include "engine/entries/transition.h"
#include "engine/playlist/play_list.h"
#include "entry_questions.h"

namespace {

using Entry = TRMediaPlayerPlayListEntry;

// The last path component: after the last backslash when there is one,
// else after the last slash.
std::string dumpFileName(const std::string& path) {
    // The backslash wins even when a slash comes later: "a\b/c.mov" gives "b/c.mov". A path ending
    // in its separator gives an empty name.
    size_t cut = path.rfind('\\');
    if (cut == std::string::npos) cut = path.rfind('/');
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

// The pointer passes through uintptr_t because static_cast cannot turn a pointer into an integer.
// The unsigned long result is what the %08lx in the callers expects.
unsigned long dumpAddress(const void* p) { return static_cast<unsigned long>(reinterpret_cast<uintptr_t>(p)); }

// Rt, Sc and PlLen of the entry, or of the last initialised one before it.
struct DumpTiming {
    // One instance lives for the length of a track, so nothing carries over from one track to the
    // next, and entries ahead of the first initialised one print zeros. On audible tracks rate is
    // the sample rate and scale is not used.
    uint32_t rate = 0, scale = 0, length = 0;
};

// Seconds of the transition the entry holds toward the next, read under
// the entry's lock.
double dumpTransitionSeconds(PlayListTrackKind kind, Entry* entry) {
    // Stays 0 when the entry has no transition, which the caller takes as nothing to print.
    double seconds = 0.0;
    // Locked and unlocked by hand, so no return may be added in between. DumpPlayList calls this
    // with the track set's lock already held: the order is set first, then entry.
    entry->lock();
    if (kind == PlayListTrackKind::Visual) {
        if (auto* t = static_cast<TRMediaPlayerPlayListEntryVisual*>(entry)->getTransition())
            t->getDurationSeconds(&seconds);
    } else {
        if (auto* t = static_cast<TRMediaPlayerPlayListEntryAudible*>(entry)->getTransition())
            t->getDurationSeconds(&seconds);
    }
    entry->unlock();
    return seconds;
}

// Prints one visual entry without a line end, because DumpPlayList may still append the transition
// to the same line. The rate and scale passed in are those of the play list, used to measure the
// play length; the ones printed are the entry's own.
void dumpVisualLine(Entry* entry, uint32_t rate, uint32_t scale, DumpTiming* timing) {
    auto* visual = static_cast<TRMediaPlayerPlayListEntryVisual*>(entry);
    // An uninitialised entry leaves timing alone and so repeats its predecessor: after an entry of
    // 100 frames at 25/1 it prints Rt:25 Sc:1 PlLen:100.
    if (entry->isValid()) {
        visual->getFrameRate(&timing->rate, &timing->scale);
        playlist_detail::playLength(PlayListTrackKind::Visual, entry, rate, scale, &timing->length);
    }
    int32_t restriction = 0;
    entry->getTemplateRestriction(&restriction);
    switch (entry->getEntryType()) {
    case Entry::kVideo: {
        // The type number picks the case and the cast checks that the object really is of that
        // class. A mismatch prints the corrupt marker instead of calling methods on the wrong
        // type.
        auto* video = dynamic_cast<TRMediaPlayerPlayListEntryVisualVideo*>(entry);
        if (!video) {
            printf("| Video Entry Corrupt |");
            return;
        }
        std::string path;
        double in = 0, out = 0;
        uint32_t fin = 0, fout = 0;
        video->getFilePath(&path);
        video->getPointIn(&in);
        video->getPointOut(&out);
        video->getPointInFrame(&fin);
        video->getPointOutFrame(&fout);
        // The unsigned values are cast to int to match the %d in the fixed format.
        printf("| Video - FN:%s  Rt:%d  Sc:%d  PlLen:%d  In:%0.6f  Out:%0.6f FrameIndexIn:%d  FrameIndexOut:%d  "
               "TemplateRestriction:%d|",
               dumpFileName(path).c_str(), int(timing->rate), int(timing->scale), int(timing->length), in, out,
               int(fin), int(fout), int(restriction));
        return;
    }
    case Entry::kTitle: {
        auto* title = dynamic_cast<TRMediaPlayerPlayListEntryVisualTitle*>(entry);
        if (!title) {
            printf("| Title Entry Corrupt |");
            return;
        }
        std::string text;
        title->getTitleString(&text);
        printf("| Title - Contents:\"%s\"  Rt:%d  Sc:%d  PlLen:%d  TemplateRestriction:%d|", text.c_str(),
               int(timing->rate), int(timing->scale), int(timing->length), int(restriction));
        return;
    }
    case Entry::kSolidColor: {
        auto* colour = dynamic_cast<TRMediaPlayerPlayListEntryVisualSolidColor*>(entry);
        if (!colour) {
            printf("| Solid Color Entry Corrupt |");
            return;
        }
        double r = 0, g = 0, b = 0, a = 0;
        colour->getColor(&r, &g, &b, &a);
        printf("| SolidColor - Colors R:%0.2f G:%0.2f B:%0.2f A:%0.2f  Rt:%d  Sc:%d  PlLen:%d  "
               "TemplateRestriction:%d|",
               r, g, b, a, int(timing->rate), int(timing->scale), int(timing->length), int(restriction));
        return;
    }
    // Still image sets also end here, although dumpContentsType has a name for them.
    default:
        printf("| UnknownVisual - Rt:%d  Sc:%d  PlLen:%d  |", int(timing->rate), int(timing->scale),
               int(timing->length));
    }
}

// The audible counterpart of dumpVisualLine, also without a line end. The placement may be null,
// when the track has no layout or its layout has fewer placements than the track has entries.
void dumpAudibleLine(Entry* entry, const PlayListEntryPlacement* placement, uint32_t rate, uint32_t scale,
                     DumpTiming* timing) {
    auto* audible = static_cast<TRMediaPlayerPlayListEntryAudible*>(entry);
    if (entry->isValid()) {
        audible->getAudioSampleRate(&timing->rate);
        playlist_detail::playLength(PlayListTrackKind::Audible, entry, rate, scale, &timing->length);
    }
    const int32_t kind = entry->getEntryType();
    switch (kind) {
    case Entry::kClipAudio:
    case Entry::kStandaloneAudio: {
        // The clip cast is widened to the file-based class so that both arms of the conditional
        // have a common pointer type. A failed dynamic_cast stays null through the static_cast, so
        // the one test below covers both kinds.
        auto* file = kind == Entry::kClipAudio
                         ? static_cast<TRMediaPlayerPlayListEntryAudibleFileBasedAudio*>(
                               dynamic_cast<TRMediaPlayerPlayListEntryAudibleClipAudio*>(entry))
                         : dynamic_cast<TRMediaPlayerPlayListEntryAudibleStandaloneAudio*>(entry);
        if (!file) {
            printf(kind == Entry::kClipAudio ? "| Clip Audio Entry Corrupt |" : "| Standalone Audio Entry Corrupt |");
            return;
        }
        std::string path;
        file->getFileName(&path);
        // Stands in for a missing placement, so the line keeps its full set of fields and a null
        // pointer is never read.
        PlayListEntryPlacement none;
        const PlayListEntryPlacement& p = placement ? *placement : none;
        // Both file kinds share this line and its ClipAudio label; DumpTemplateSummary and
        // DumpTrackContents are the dumps that tell them apart. The play length is not printed
        // here, but it stays in timing for a later uninitialised entry.
        printf("| ClipAudio - FN:%s  Rt:%d  FIStartActual:%d  FIDurationActual:%d  FIStartEffective:%d  "
               "FIDurationEffective:%d|",
               dumpFileName(path).c_str(), int(timing->rate), int(p.FIStartActual), int(p.FIDurationActual),
               int(p.FIStartEffective), int(p.FIDurationEffective));
        return;
    }
    case Entry::kSilence: {
        if (!dynamic_cast<TRMediaPlayerPlayListEntryAudibleSilence*>(entry)) {
            printf("| Silence Entry Corrupt |");
            return;
        }
        double in = 0, out = 0;
        entry->getPointIn(&in);
        entry->getPointOut(&out);
        printf("| Silence - Rt:%d  PlLen:%d   In:%0.6f  Out:%0.6f  |", int(timing->rate), int(timing->length), in,
               out);
        return;
    }
    default:
        printf("| UnknownAudible - Rt:%d  PlLen:%d |", int(timing->rate), int(timing->length));
    }
}

// Prints at most one complete line for an entry, numbered track.entry from zero. The restriction
// appears by name here, where DumpPlayList prints its number.
void dumpSummaryLine(PlayListTrackKind kind, int track, int number, Entry* entry) {
    int32_t restriction = 0;
    entry->getTemplateRestriction(&restriction);
    const char* name = Entry::restrictionName(restriction);
    std::string path;
    switch (entry->getEntryType()) {
    case Entry::kVideo:
        if (auto* video = dynamic_cast<TRMediaPlayerPlayListEntryVisualVideo*>(entry)) {
            video->getFilePath(&path);
            printf("  %d.%d | Video | %s | %s\n", track, number, name, dumpFileName(path).c_str());
        } else {
            printf("  %d.%d | Video | Entry Corrupt\n", track, number);
        }
        return;
    case Entry::kTitle:
        if (dynamic_cast<TRMediaPlayerPlayListEntryVisualTitle*>(entry))
            printf("  %d.%d | Title | %s\n", track, number, name);
        else
            printf("  %d.%d | Title | Entry Corrupt\n", track, number);
        return;
    case Entry::kSolidColor:
        if (auto* colour = dynamic_cast<TRMediaPlayerPlayListEntryVisualSolidColor*>(entry)) {
            // A placeholder owned by the system prints nothing but still uses up its number. A
            // video, a placeholder and a second video on track 0 print as 0.0 and 0.2, so a gap in
            // the numbers marks a hidden entry.
            if (!colour->isSystemOwnedPlaceholder()) printf("  %d.%d | SolidColor | %s\n", track, number, name);
        } else {
            printf("  %d.%d | SolidColor | Entry Corrupt\n", track, number);
        }
        return;
    case Entry::kClipAudio:
        if (auto* clip = dynamic_cast<TRMediaPlayerPlayListEntryAudibleClipAudio*>(entry)) {
            clip->getFileName(&path);
            printf("  %d.%d | ClipAudio | %s | %s\n", track, number, name, dumpFileName(path).c_str());
        } else {
            printf("  %d.%d | Clip Audio | Entry Corrupt\n", track, number);
        }
        return;
    case Entry::kStandaloneAudio:
        if (auto* alone = dynamic_cast<TRMediaPlayerPlayListEntryAudibleStandaloneAudio*>(entry)) {
            alone->getFileName(&path);
            printf("  %d.%d | Standalone Audio | %s | %s\n", track, number, name, dumpFileName(path).c_str());
        } else {
            printf("  %d.%d | Standalone Audio | Entry Corrupt\n", track, number);
        }
        return;
    case Entry::kSilence:
        if (auto* quiet = dynamic_cast<TRMediaPlayerPlayListEntryAudibleSilence*>(entry)) {
            // Placeholders are skipped as for solid colours, and other silence prints N/A in place
            // of a restriction name.
            if (!quiet->isSystemOwnedPlaceHolder()) printf("  %d.%d | Silence | N/A\n", track, number);
        } else {
            printf("  %d.%d | Silence | Entry Corrupt\n", track, number);
        }
        return;
    default:
        // Both formats take the same two arguments, so they can be chosen by the track kind and
        // must stay alike in that.
        printf(kind == PlayListTrackKind::Visual ? "  %d.%d | UnknownVisual\n" : "  %d.%d | UnknownAudio\n", track,
               number);
    }
}

// The returned text carries its own line end, so the caller adds none. The type is judged within
// its track kind: an audible track is not matched against the visual names, or the other way
// round.
const char* dumpContentsType(PlayListTrackKind kind, int32_t type) {
    if (kind == PlayListTrackKind::Visual) {
        switch (type) {
        case Entry::kVideo: return "Video\n";
        case Entry::kTitle: return "Title\n";
        case Entry::kSolidColor: return "SolidColor\n";
        case Entry::kStillImageSet: return "StillImageSet\n";
        default: return "Unknown\n";
        }
    }
    switch (type) {
    case Entry::kClipAudio: return "ClipAudio\n";
    case Entry::kStandaloneAudio: return "StandaloneAudio\n";
    case Entry::kSilence: return "Silence\n";
    default: return "Unknown\n";
    }
}

// The entries are printed as addresses and not dereferenced, so the listing does not depend on
// what they point to.
void dumpAssociations(const std::vector<PlayListAssociation>& list) {
    if (list.empty()) {
        printf("EMPTY\n");
        return;
    }
    for (const PlayListAssociation& a : list)
        printf("Entry:0x%08lx  StoryboardTrackEntry:0x%08lx  AssociativeStartPoint:%f  FrameIndexStartPoint:%d\n",
               dumpAddress(a.Entry), dumpAddress(a.StoryboardTrackEntry), a.AssociativeStartPoint,
               int(a.FrameIndexStartPoint));
}

}  // namespace

// Prints the play list properties, then every visual and audible track with its entries,
// transitions and total. It returns kPlayListNotValid and prints nothing when the play list is not
// valid.
uint32_t TRMediaPlayerPlayList::DumpPlayList() {
    if (!m_valid) return kPlayListNotValid;
    uint32_t rate = 0, scale = 0;
    currentRateAndScale(&rate, &scale);
    double in, out;
    {
        // Both points are read under one lock so that they belong together, and the lock is
        // released before the printing starts.
        gcore::AutoLock hold(m_pointLock);
        in = m_pointIn;
        out = m_pointOut;
    }
    printf("PlayList Properties: FrameLength:%d  BkgdR:%0.2f  BkgdG:%0.2f  BkgdB:%0.2f  BkgdA:%0.2f  Rate:%d  "
           "Scale:%d  In:%0.2f  Out:%0.2f  TemplateLockState:%d\n\n",
           int(m_frameLength.load()), m_backgroundR.load(), m_backgroundG.load(), m_backgroundB.load(),
           m_backgroundA.load(), int(rate), int(scale), in, out, int(m_templateLockState.load()));
    // Visual tracks come first. Each set is locked for as long as its own tracks are printed and
    // released before the next, so the two locks are not held together and the two halves may show
    // slightly different moments.
    for (PlayListTrackSet* set : {&m_visual, &m_audible}) {
        const bool visual = set->kind == PlayListTrackKind::Visual;
        gcore::AutoLock hold(set->lock);
        int number = 0;
        for (auto& track : set->tracks) {
            // Counts tracks in the order they are stored; this is not the key of the track, which
            // the layout lookup and transitionRangeAt use.
            printf(visual ? "VideoTrack:%d - \n\t" : "AudioTrack:%d - \n\t", number++);
            auto layout = set->layouts.find(track.first);
            // A pending track prints the layout it still has: only numbers are
            // read from it, never its entries.
            const bool laidOut = layout != set->layouts.end();
            DumpTiming timing;
            for (size_t i = 0; i < track.second.size(); ++i) {
                Entry* entry = track.second[i].get();
                // The layout can be missing or shorter than the track, so the index is checked
                // against it before the address is taken. With five entries and three placements,
                // entries 3 and 4 get null.
                const PlayListEntryPlacement* placement =
                    laidOut && i < layout->second.placements.size() ? &layout->second.placements[i] : nullptr;
                if (visual)
                    dumpVisualLine(entry, rate, scale, &timing);
                else
                    dumpAudibleLine(entry, placement, rate, scale, &timing);
                uint32_t first = 0, count = 0;
                // A transition leads to a next entry, so the last one is not asked. Written as i +
                // 1 < size, the test also holds for an empty track, where size - 1 would wrap.
                if (i + 1 < track.second.size() &&
                    transitionRangeAt(set->kind, track.first, uint32_t(i), &first, &count, false) == kPlayListOk) {
                    const double seconds = dumpTransitionSeconds(set->kind, entry);
                    // Both measures must be non-zero: a transition with a duration in seconds that
                    // covers no frames is left out. The small tolerance replaces an exact
                    // comparison of a double with zero.
                    if (std::fabs(seconds) > 1e-9 && count != 0)
                        printf("-T StartIndex:%d  Duration(sec)%f  Duration(frames):%d T-", int(first), seconds,
                               int(count));
                }
                // Ends the entry's line and indents the next one, which is why the track heading
                // above already finishes with a tab.
                printf("\n\t");
            }
            // The total comes from the stored layout and is not added up from the lines above;
            // without a layout it is 0.
            printf(" Track Total PlayFrames:%d\n", laidOut ? int(layout->second.total) : 0);
        }
    }
    // Pushes the text out at once, since stdout may be buffered when it does not go to a terminal.
    fflush(stdout);
    return kPlayListOk;
}

// Prints the template lock state and a short line for each entry, going through the sets as
// DumpPlayList does but without needing layouts or rates.
uint32_t TRMediaPlayerPlayList::DumpTemplateSummary() {
    if (!m_valid) return kPlayListNotValid;
    printf("PlayList TemplateLockState:%d\n\n", int(m_templateLockState.load()));
    for (PlayListTrackSet* set : {&m_visual, &m_audible}) {
        gcore::AutoLock hold(set->lock);
        int number = 0;
        for (auto& track : set->tracks) {
            printf(set->kind == PlayListTrackKind::Visual ? "VideoTrack:%d\n" : "AudioTrack:%d\n", number);
            for (size_t i = 0; i < track.second.size(); ++i)
                dumpSummaryLine(set->kind, number, int(i), track.second[i].get());
            // Raised after the entries, not in the heading, because their lines print the same
            // track number as their first part.
            ++number;
        }
    }
    fflush(stdout);
    return kPlayListOk;
}

// Lists the address and type of each entry, placeholders included, so it shows entries that
// DumpTemplateSummary leaves out.
uint32_t TRMediaPlayerPlayList::DumpTrackContents() {
    if (!m_valid) return kPlayListNotValid;
    for (PlayListTrackSet* set : {&m_visual, &m_audible}) {
        gcore::AutoLock hold(set->lock);
        int number = 0;
        for (auto& track : set->tracks) {
            printf(set->kind == PlayListTrackKind::Visual ? "Contents Track Visual:%d\n" : "Contents Track Audible:%d\n",
                   number++);
            for (auto& entry : track.second) {
                printf("\tObject Address:0x%08lx", dumpAddress(entry.get()));
                printf(" \tType:");
                // The text goes through %s instead of serving as the format itself, and its own
                // line end closes the line.
                printf("%s", dumpContentsType(set->kind, entry->getEntryType()));
            }
        }
    }
    fflush(stdout);
    return kPlayListOk;
}

// Prints both attachment maps under one lock, so the two directions come from the same moment.
uint32_t TRMediaPlayerPlayList::DumpAttachments() {
    if (!m_valid) return kPlayListNotValid;
    gcore::AutoLock hold(m_attachmentsLock);
    printf("Visual -> Audible Attachements\n");
    // A null entry prints address 0 and an empty name instead of being asked for its guid. The
    // string made by toString lives until the printf call is complete, so its c_str pointer stays
    // good as an argument.
    for (const auto& kv : AttachmentMapVisual)
        printf("%s -> 0x%08lx::%s\n", kv.first.c_str(), dumpAddress(kv.second.entry),
               kv.second.entry ? kv.second.entry->getGuid().toString().c_str() : "");
    printf("Audible -> Visual Attachements\n");
    for (const auto& kv : AttachmentMapAudible)
        printf("%s -> 0x%08lx::%s\n", kv.first.c_str(), dumpAddress(kv.second.entry),
               kv.second.entry ? kv.second.entry->getGuid().toString().c_str() : "");
    fflush(stdout);
    return kPlayListOk;
}

// Takes a new association snapshot first and prints that one, so this dump changes m_snapshot,
// unlike the others here. A non-zero code from taking it is returned and nothing is printed.
uint32_t TRMediaPlayerPlayList::DumpSnapshot() {
    if (!m_valid) return kPlayListNotValid;
    if (uint32_t rc = TakeAssociationSnapShot({}, 0, 0)) return rc;
    // Held across the printing because PlayListSnapshot::dump takes no lock of its own.
    gcore::AutoLock hold(m_snapshotLock);
    m_snapshot.dump();
    return kPlayListOk;
}

// Prints the rate and scale kept in the snapshot and its two association lists, with EMPTY for a
// list that has none. A caller sharing the snapshot between threads must hold its lock, as
// DumpSnapshot does.
uint32_t PlayListSnapshot::dump() const {
    printf("SnapShot PlayRate:%d  PlayScale:%d\n", int(playRate), int(playScale));
    printf("-- Associations to Altered Entries\n");
    dumpAssociations(alteredAssociations);
    printf("\n");
    printf("-- Associations to Unaltered Entries\n");
    dumpAssociations(unalteredAssociations);
    fflush(stdout);
    return 0;
}
