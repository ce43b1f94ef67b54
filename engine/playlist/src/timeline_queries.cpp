// Read-only questions about time: entries at frames, placements, lengths,
// time codes, sources of a range, placeholders, templates and the record
// the user interface shows for one entry.
#include "engine/playlist/timeline_queries.h"

#include <cmath>

#include "engine/entries/entry_audible.h"
#include "engine/entries/entry_audio_file.h"
#include "engine/entries/entry_info.h"
#include "engine/entries/entry_video.h"
#include "engine/entries/entry_visual.h"
#include "engine/entries/timecode.h"
#include "engine/playlist/play_list.h"
#include "entry_questions.h"

using Kind = PlayListTrackKind;

// Turns a span given as two fractions of a length into whole frames, cutting off any part frame.
// Points in reverse order count as no frames, and this check also keeps a negative double from
// reaching the unsigned cast.
uint32_t pointInToPointOutFrameCount(double pointIn, double pointOut, uint32_t length) {
    const double x = (pointOut - pointIn) * length;
    if (x < 0) return 0;
    if (x == std::trunc(x)) return static_cast<uint32_t>(x);
    // The small addition makes up for binary rounding just below a whole number. For points 0.2
    // and 0.3 over 10 frames the product is about 0.9999999999999998, which a bare cast would turn
    // into 0; here it becomes 1.
    return static_cast<uint32_t>(x + 1e-9);
}

namespace {

// The source record of an entry that names a file, or false for other kinds.
bool sourceRecordOf(TRMediaPlayerPlayListEntry* entry, PlayListSourceRecord* record) {
    if (auto* video = dynamic_cast<TRMediaPlayerPlayListEntryVisualVideo*>(entry)) {
        video->getFilePath(&record->path);
        video->getCodecFourCC(&record->code);
    } else if (auto* audio = dynamic_cast<TRMediaPlayerPlayListEntryAudibleFileBasedAudio*>(entry)) {
        audio->getFileName(&record->path);
        audio->getDataFormat(&record->code);
    } else {
        return false;
    }
    record->guid = entry->getGuid();
    // The GUID is copied even when it is not valid; hasGuid tells a reader of the record whether
    // it may be used.
    record->hasGuid = record->guid.isValid();
    return true;
}

// Returns the restriction and hands the call's status back separately. The value means something
// only when the status is 0, and the entry is dereferenced unchecked, so it must not be null.
int32_t restrictionOf(const TRMediaPlayerPlayListEntry* entry, uint32_t* status) {
    int32_t r = 0;
    *status = entry->getTemplateRestriction(&r);
    return r;
}

}  // namespace

// Shared body of the visual and audible lookups. A caller that already holds the lock of that side
// passes lock as false, and the AutoLock objects then get a null pointer instead of a lock.
uint32_t TRMediaPlayerPlayList::entryIndexAtFrame(Kind kind, uint32_t track, uint32_t frame, uint32_t* index,
                                                  bool lock) const {
    if (!m_valid) return kPlayListNotValid;
    if (!index) return kPlayListBadArgument;
    gcore::AutoLock v(lock && kind == Kind::Visual ? &m_visual.lock : nullptr);
    gcore::AutoLock a(lock && kind == Kind::Audible ? &m_audible.lock : nullptr);
    // Entries waiting on either side refuse the question for both. This method is const and cannot
    // lay out the tracks itself, so the caller has to have the layout updated and ask again.
    if (!m_visual.pending.empty() || !m_audible.pending.empty()) return kPlayListLayoutPending;
    auto it = side(kind).layouts.find(track);
    if (it == side(kind).layouts.end()) return kPlayListBadArgument;
    return it->second.findIndexAtFrame(frame, index);
}

uint32_t TRMediaPlayerPlayList::GetVisualEntryIndexAtFrame(uint32_t track, uint32_t frame, uint32_t* index,
                                                           bool lock) const {
    return entryIndexAtFrame(Kind::Visual, track, frame, index, lock);
}
uint32_t TRMediaPlayerPlayList::GetAudibleEntryIndexAtFrame(uint32_t track, uint32_t frame, uint32_t* index,
                                                            bool lock) const {
    return entryIndexAtFrame(Kind::Audible, track, frame, index, lock);
}

// Shared body of the four placement getters. The effective flag chooses between the two start and
// length pairs that the layout keeps for each entry; both outputs are written together, and only
// on success.
uint32_t TRMediaPlayerPlayList::entryPlacement(Kind kind, uint32_t track, uint32_t index, uint32_t* start,
                                               uint32_t* length, bool effective, bool lock) const {
    if (!m_valid) return kPlayListNotValid;
    if (!start || !length) return kPlayListBadArgument;
    gcore::AutoLock v(lock && kind == Kind::Visual ? &m_visual.lock : nullptr);
    gcore::AutoLock a(lock && kind == Kind::Audible ? &m_audible.lock : nullptr);
    if (!m_visual.pending.empty() || !m_audible.pending.empty()) return kPlayListLayoutPending;
    auto it = side(kind).layouts.find(track);
    // An unknown track and an index past the last placement give the same status, so a caller
    // cannot tell them apart. The track test comes first because the iterator may not be read at
    // end().
    if (it == side(kind).layouts.end() || index >= it->second.placements.size()) return kPlayListBadArgument;
    const PlayListEntryPlacement& p = it->second.placements[index];
    *start = effective ? p.FIStartEffective : p.FIStartActual;
    *length = effective ? p.FIDurationEffective : p.FIDurationActual;
    return kPlayListOk;
}

uint32_t TRMediaPlayerPlayList::GetVisualEntryPlacement(uint32_t track, uint32_t index, uint32_t* start,
                                                        uint32_t* length, bool lock) const {
    return entryPlacement(Kind::Visual, track, index, start, length, false, lock);
}
uint32_t TRMediaPlayerPlayList::GetAudibleEntryPlacement(uint32_t track, uint32_t index, uint32_t* start,
                                                         uint32_t* length, bool lock) const {
    return entryPlacement(Kind::Audible, track, index, start, length, false, lock);
}
uint32_t TRMediaPlayerPlayList::GetVisualEntryEffectivePlacement(uint32_t track, uint32_t index, uint32_t* start,
                                                                 uint32_t* length, bool lock) const {
    return entryPlacement(Kind::Visual, track, index, start, length, true, lock);
}
uint32_t TRMediaPlayerPlayList::GetAudibleEntryEffectivePlacement(uint32_t track, uint32_t index, uint32_t* start,
                                                                  uint32_t* length, bool lock) const {
    return entryPlacement(Kind::Audible, track, index, start, length, true, lock);
}

// Looks for the entry by address alone and never dereferences it, so a stale pointer may be
// passed. It searches the tracks and not the layouts, and so also answers while a layout is
// pending. For kinds, 0 means both sides, 1 visual and 2 audible; any other number finds nothing.
bool TRMediaPlayerPlayList::ContainsEntry(uint32_t kinds, int64_t track, const TRMediaPlayerPlayListEntry* entry,
                                          bool lock) const {
    if (!m_valid || !entry || track < -1) return false;
    const bool visual = kinds == 0 || kinds == 1;
    const bool audible = kinds == 0 || kinds == 2;
    // When both sides are searched the visual lock is taken before the audible one. The other
    // methods here that hold both use the same order, and keeping to it avoids a deadlock between
    // them.
    gcore::AutoLock v(lock && visual ? &m_visual.lock : nullptr);
    gcore::AutoLock a(lock && audible ? &m_audible.lock : nullptr);
    for (const PlayListTrackSet* set : {&m_visual, &m_audible}) {
        if (set->kind == Kind::Visual ? !visual : !audible) continue;
        for (const auto& t : set->tracks) {
            // A track of -1 searches every track. The key is widened to 64 bits so that track
            // 4294967295 is not mistaken for -1.
            if (track != -1 && int64_t(t.first) != track) continue;
            for (const auto& e : t.second)
                if (e.get() == entry) return true;
        }
    }
    return false;
}

// Brings a waiting layout up to date before a length is read. It is the reason the length getters
// are not const; a nonzero result is an error that they pass on unchanged.
uint32_t TRMediaPlayerPlayList::layOutIfPending() {
    return HasPendingTrackLayout() ? UpdateTrackLayout(0, uint32_t(-1), true) : kPlayListOk;
}

uint32_t TRMediaPlayerPlayList::GetNumPlayableFrames(uint32_t* frames) {
    if (!m_valid) return kPlayListNotValid;
    if (!frames) return kPlayListBadArgument;
    // The layout has to come first, because the stored length is read directly afterwards and
    // would otherwise not reflect the waiting entries.
    if (uint32_t s = layOutIfPending()) return s;
    *frames = m_frameLength;
    return kPlayListOk;
}

// Reads the value through load() and takes none of the list's locks, so it does not wait for work
// on the tracks.
uint32_t TRMediaPlayerPlayList::getRenderValue(uint32_t* value) const {
    if (!m_valid) return kPlayListNotValid;
    if (!value) return kPlayListBadArgument;
    *value = m_renderValue.load();
    return kPlayListOk;
}

uint32_t TRMediaPlayerPlayList::setRenderValue(uint32_t value) {
    if (!m_valid) return kPlayListNotValid;
    m_renderValue.store(value);
    return kPlayListOk;
}

uint32_t TRMediaPlayerPlayList::GetLongestVisualTrackLength(uint32_t* frames) {
    if (!m_valid) return kPlayListNotValid;
    if (!frames) return kPlayListBadArgument;
    // The layout update runs before the visual lock is taken here, so this method does not hold
    // that lock across the update.
    if (uint32_t s = layOutIfPending()) return s;
    gcore::AutoLock hold(m_visual.lock);
    // Starting from 0 means a list with no visual layouts answers 0 frames with a good status
    // rather than an error.
    uint32_t longest = 0;
    for (const auto& l : m_visual.layouts) longest = std::max(longest, l.second.total);
    *frames = longest;
    return kPlayListOk;
}

// Rate divided by scale is the length of one frame in seconds, not frames per second. With rate
// 1001, scale 30000 and 300 frames the answer is 10.01 seconds.
uint32_t TRMediaPlayerPlayList::GetDurationSeconds(double* seconds) {
    if (!m_valid) return kPlayListNotValid;
    if (!seconds) return kPlayListBadArgument;
    if (uint32_t s = layOutIfPending()) return s;
    uint32_t rate, scale;
    currentRateAndScale(&rate, &scale);
    // A list without a format would answer an infinite or NaN duration.
    if (!scale) return kPlayListNotAvailable;
    *seconds = double(rate) / double(scale) * m_frameLength;
    return kPlayListOk;
}

// Multiplies the frame count by a frame duration that is already rounded to whole milliseconds, so
// the rounding error grows with the length. If a frame counts as 33 ms, 300 frames give 9900,
// while GetDurationSeconds would give 10.01 seconds at 1001/30000. Use that method where precision
// matters.
uint32_t TRMediaPlayerPlayList::GetDurationMilliseconds(int32_t* ms) {
    if (!m_valid) return kPlayListNotValid;
    if (!ms) return kPlayListBadArgument;
    if (uint32_t s = layOutIfPending()) return s;
    int32_t frameMs = 0;
    if (uint32_t s = GetRoundedFrameDurationMilliseconds(&frameMs)) return s;
    *ms = static_cast<int32_t>(m_frameLength * frameMs);
    return kPlayListOk;
}

// Writes a frame number as text at the list's current rate and scale. The text pointer is not
// checked here; each caller has done so before.
uint32_t TRMediaPlayerPlayList::timecodeOf(uint32_t format, uint32_t frame, std::string* text) const {
    uint32_t rate, scale;
    currentRateAndScale(&rate, &scale);
    *text = formatTimecode(rate, scale, frame, false, 0, 0, 0, 0);
    return kPlayListOk;
}

uint32_t TRMediaPlayerPlayList::GetDurationTimecode(uint32_t format, std::string* text) {
    if (!m_valid) return kPlayListNotValid;
    if (!text || format < 1 || format > 4) return kPlayListBadArgument;
    uint32_t frames = 0;
    if (uint32_t s = GetNumPlayableFrames(&frames)) return s;
    // The length is written as the time code of the frame just after the last one: 250 frames,
    // numbered 0 to 249, read as the time code of frame 250.
    return timecodeOf(format, frames, text);
}

uint32_t TRMediaPlayerPlayList::GetPointInTimecode(uint32_t format, std::string* text) {
    return pointTimecode(false, format, text);
}

uint32_t TRMediaPlayerPlayList::GetPointOutTimecode(uint32_t format, std::string* text) {
    return pointTimecode(true, format, text);
}

// Shared body for the in and out points. The points are stored as fractions of the playable
// length, so the length is fetched first, with any pending layout done on the way.
uint32_t TRMediaPlayerPlayList::pointTimecode(bool out, uint32_t format, std::string* text) {
    if (!m_valid) return kPlayListNotValid;
    if (!text || format < 1 || format > 4) return kPlayListBadArgument;
    uint32_t frames = 0;
    if (uint32_t s = GetNumPlayableFrames(&frames)) return s;
    double point = 0;
    out ? GetNormalizedPointOut(&point) : GetNormalizedPointIn(&point);
    // The cast drops any part frame: a point of 0.25 in 250 frames is 62.5 and gives the time code
    // of frame 62.
    return timecodeOf(format, static_cast<uint32_t>(frames * point), text);
}

uint32_t TRMediaPlayerPlayList::GetPointInToPointOutTimecode(uint32_t format, std::string* text) {
    if (!m_valid) return kPlayListNotValid;
    if (!text || format < 1 || format > 4) return kPlayListBadArgument;
    uint32_t frames = 0;
    if (uint32_t s = GetNumPlayableFrames(&frames)) return s;
    double in = 0, out = 0;
    GetNormalizedPointIn(&in);
    GetNormalizedPointOut(&out);
    // The span goes through the tolerant frame count above, so an out point before the in point
    // reads as zero length and not as a wrapped number.
    return timecodeOf(format, pointInToPointOutFrameCount(in, out, frames), text);
}

// Uses the stored playhead frame as it is. No list length is needed, so no layout is triggered and
// the method can stay const.
uint32_t TRMediaPlayerPlayList::GetPlayheadTimecode(uint32_t format, std::string* text) const {
    if (!m_valid) return kPlayListNotValid;
    if (!text || format < 1 || format > 4) return kPlayListBadArgument;
    return timecodeOf(format, m_playheadFrame, text);
}

// Moves the playhead by frames of the source rather than of the list. The playhead becomes an
// offset in the entry, then a source frame, which is stepped and turned back through its position
// in the source. With start 100, playhead 110, source frame 10 and step 6 the target is 16; if the
// entry reports position 0.25 of 64 frames, the answer is 116. The playhead itself is not changed.
uint32_t TRMediaPlayerPlayList::GetPlayheadLocationSteppedBySourceFrames(uint32_t visualTrack, uint32_t index,
                                                                         int32_t step, uint32_t* frame) {
    if (!m_valid) return kPlayListNotValid;
    if (!frame) return kPlayListBadArgument;
    // Both locks are held to the end, playhead first and then visual, so that the playhead and the
    // placement belong to the same moment. This is why the placement below is asked for with lock
    // set to false.
    gcore::AutoLock p(m_playheadLock);
    gcore::AutoLock v(m_visual.lock);
    const uint32_t playhead = m_playheadFrame;
    if (playhead == 0 && step < 0) return kPlayListBadArgument;
    // A step of 0 answers before the entry is looked up, so a bad track or index goes unnoticed in
    // that case.
    if (step == 0) {
        *frame = playhead;
        return kPlayListOk;
    }
    TRMediaPlayerPlayListEntryVisual* entry = GetPlayListEntryVisual(visualTrack, index);
    uint32_t start = 0, length = 0;
    if (!entry || GetVisualEntryPlacement(visualTrack, index, &start, &length, false) != kPlayListOk)
        return kPlayListBadArgument;
    // A playhead in front of the entry counts as standing on its first frame; the plain unsigned
    // difference would wrap to a huge offset.
    const uint32_t offset = playhead > start ? playhead - start : 0;
    uint32_t rate, scale;
    currentRateAndScale(&rate, &scale);
    double in = 0, out = 0, position = 0;
    uint32_t sourceFrame = 0, total = 0;
    if (uint32_t s = entry->getPointIn(&in)) return s;
    if (uint32_t s = entry->getPointOut(&out)) return s;
    // Over the whole source, as the way back below is counted from its start.
    if (uint32_t s = entry->getSourceFrame(rate, scale, 0.0, 1.0, offset, &sourceFrame)) return s;
    // A step back past the start of the source stops at frame 0: from source frame 3, a step of -5
    // gives 0, where unsigned arithmetic would wrap. Negating in 64 bits keeps the smallest
    // int32_t from overflowing.
    const uint32_t target = step < 0 && uint32_t(-int64_t(step)) > sourceFrame ? 0 : uint32_t(sourceFrame + step);
    if (uint32_t s = entry->getPositionOfSourceFrame(rate, scale, target, &position)) return s;
    if (uint32_t s = entry->getSourceDurationInFrames(rate, scale, &total)) return s;
    const double answer = std::trunc(total * position + start);
    // Results outside the entry are refused rather than clamped. The upper limit is inclusive, so
    // the frame directly after the entry is still accepted.
    if (answer < start || answer > double(start) + length) return kPlayListBadArgument;
    *frame = static_cast<uint32_t>(answer);
    return kPlayListOk;
}

// Collects file sources from all tracks of one side, including those of entries that only partly
// lie in the range. With entries starting at 0, 100 and 200, each 100 long, first 50 and count 100
// reach the first two. A source used by two entries is listed twice.
uint32_t TRMediaPlayerPlayList::sourcesInRange(Kind kind, uint32_t first, int32_t count,
                                               std::vector<PlayListSourceRecord>* sources) const {
    if (!m_valid) return kPlayListNotValid;
    if (!sources) return kPlayListBadArgument;
    sources->clear();
    const PlayListTrackSet& set = side(kind);
    gcore::AutoLock hold(set.lock);
    if (!set.pending.empty()) return kPlayListLayoutPending;
    // The end is exclusive and kept in 64 bits, so a range near the top of uint32_t does not wrap
    // around.
    const int64_t end = int64_t(first) + count;
    uint32_t result = kPlayListOk;
    for (const auto& l : set.layouts) {
        uint32_t index = 0;
        // Every laid-out track must have an entry at the first frame. If one lookup fails, what
        // earlier tracks supplied is dropped and its status returned.
        if (uint32_t s = l.second.findIndexAtFrame(first, &index)) {
            sources->clear();
            return s;
        }
        for (size_t i = index; i < l.second.placements.size(); ++i) {
            const PlayListEntryPlacement& p = l.second.placements[i];
            if (int64_t(p.FIStartActual) >= end || int64_t(p.FIStartActual) + p.FIDurationActual < first) break;
            if (!p.entry->isValid()) {
                result = kPlayListNotValid;
                continue;
            }
            PlayListSourceRecord record;
            // Entries that name no file, such as those of other kinds, are passed over without an
            // error.
            if (sourceRecordOf(p.entry, &record)) {
                sources->push_back(std::move(record));
                result = kPlayListOk;
            }
        }
    }
    // A caller never receives a partial list together with an error: any status other than
    // kPlayListOk comes with an empty vector.
    if (result != kPlayListOk) sources->clear();
    return result;
}

uint32_t TRMediaPlayerPlayList::GetVisualSourcesInRange(uint32_t first, int32_t count,
                                                        std::vector<PlayListSourceRecord>* sources) const {
    return sourcesInRange(Kind::Visual, first, count, sources);
}
uint32_t TRMediaPlayerPlayList::GetAudibleSourcesInRange(uint32_t first, int32_t count,
                                                         std::vector<PlayListSourceRecord>* sources) const {
    return sourcesInRange(Kind::Audible, first, count, sources);
}

// Unlike sourcesInRange, this takes only entries that lie wholly inside the range, and the set
// merges repeated sources. With entries starting at 0, 100 and 200, each 100 long, first 50 and
// count 150 yield only the middle one.
uint32_t TRMediaPlayerPlayList::sourceGuidsInRange(Kind kind, uint32_t first, int32_t count,
                                                   std::set<TRMediaPlayerGUID>* guids) const {
    if (!m_valid) return kPlayListNotValid;
    if (!guids) return kPlayListBadArgument;
    guids->clear();
    const PlayListTrackSet& set = side(kind);
    gcore::AutoLock hold(set.lock);
    if (!set.pending.empty()) return kPlayListLayoutPending;
    const int64_t end = int64_t(first) + count;
    for (const auto& l : set.layouts) {
        uint32_t index = 0;
        if (uint32_t s = l.second.findIndexAtFrame(first, &index)) {
            guids->clear();
            return s;
        }
        // The entry found at the first frame may have begun earlier and then sticks out of the
        // range, so the walk starts at the next one.
        if (l.second.placements[index].FIStartActual != first) ++index;
        for (size_t i = index; i < l.second.placements.size(); ++i) {
            const PlayListEntryPlacement& p = l.second.placements[i];
            // Entries are walked in track order, so the first one that runs past the end finishes
            // this track; the outer loop goes on with the next.
            if (p.FIStartActual < first || int64_t(p.FIStartActual) + p.FIDurationActual > end) break;
            PlayListSourceRecord record;
            if (sourceRecordOf(p.entry, &record)) guids->insert(record.guid);
        }
    }
    return kPlayListOk;
}

uint32_t TRMediaPlayerPlayList::GetVisualSourceGUIDsInRange(uint32_t first, int32_t count,
                                                            std::set<TRMediaPlayerGUID>* guids) const {
    return sourceGuidsInRange(Kind::Visual, first, count, guids);
}
uint32_t TRMediaPlayerPlayList::GetAudibleSourceGUIDsInRange(uint32_t first, int32_t count,
                                                             std::set<TRMediaPlayerGUID>* guids) const {
    return sourceGuidsInRange(Kind::Audible, first, count, guids);
}

// Tells whether a stretch of one track holds nothing but placeholders, walking from entry to entry
// by effective placement. Frames with no entry count as placeholder, so an empty stretch, a failed
// lookup at the first frame and a count of 0 all answer true. Each step takes and releases its own
// lock, so the track is not frozen during the walk.
uint32_t TRMediaPlayerPlayList::rangePlaceholder(Kind kind, uint32_t track, uint32_t first, uint32_t count,
                                                 bool* placeholder) const {
    if (!m_valid) return kPlayListNotValid;
    if (!placeholder) return kPlayListOk;
    uint32_t index = 0;
    bool flag = false;
    *placeholder = true;
    if (entryIndexAtFrame(kind, track, first, &index, true) != kPlayListOk) return kPlayListOk;
    if (isPlaceholderAt(kind, track, index, &flag) != kPlayListOk || count == 0) return kPlayListOk;
    uint32_t current = first;
    for (;;) {
        *placeholder = false;
        if (!flag) return kPlayListOk;
        uint32_t start = 0, length = 0;
        if (uint32_t s = entryPlacement(kind, track, index, &start, &length, true, true)) return s;
        // An entry that starts after the current frame leaves the false set at the top of the loop
        // in place.
        if (start > current) return kPlayListOk;
        // The sum is made in 64 bits so that an entry ending near the limit of uint32_t does not
        // wrap.
        const uint64_t end = uint64_t(start) + length;
        *placeholder = true;
        if (uint64_t(current) + count <= end) return kPlayListOk;
        // Takes off the part this entry covers and moves on. For first 10, count 30 and a
        // placeholder from 0 to 25, 15 frames are done, leaving count 15 from frame 25 for the
        // next entry.
        count -= uint32_t(end - current);
        current = uint32_t(end);
        ++index;
        // Running off the end of the track keeps the true set just before, so frames behind the
        // last entry do not spoil the answer.
        if (isPlaceholderAt(kind, track, index, &flag) != kPlayListOk || count == 0) return kPlayListOk;
    }
}

uint32_t TRMediaPlayerPlayList::IsVisualRangePlaceholder(uint32_t track, uint32_t first, uint32_t count,
                                                         bool* placeholder) const {
    return rangePlaceholder(Kind::Visual, track, first, count, placeholder);
}
uint32_t TRMediaPlayerPlayList::IsAudibleRangePlaceholder(uint32_t track, uint32_t first, uint32_t count,
                                                          bool* placeholder) const {
    return rangePlaceholder(Kind::Audible, track, first, count, placeholder);
}

// A list without entries answers true, since nothing in it contradicts; only a list that is not
// valid answers false without looking.
bool TRMediaPlayerPlayList::IsPlaceholderOnly() const {
    if (!m_valid) return false;
    gcore::AutoLock v(m_visual.lock);
    gcore::AutoLock a(m_audible.lock);
    for (const PlayListTrackSet* set : {&m_visual, &m_audible})
        for (const auto& t : set->tracks)
            for (const auto& e : t.second)
                if (!playlist_detail::isPlaceholder(e.get())) return false;
    return true;
}

// Counts on the visual side only. The output is written at the very end, so after a null entry or
// a failed restriction query the caller's count is unchanged.
uint32_t TRMediaPlayerPlayList::GetNumReplacementRequiredEntries(uint32_t* count) const {
    if (!m_valid) return kPlayListNotValid;
    if (!count) return kPlayListBadArgument;
    gcore::AutoLock hold(m_visual.lock);
    uint32_t n = 0;
    for (const auto& t : m_visual.tracks) {
        for (const auto& e : t.second) {
            if (!e) return kPlayListNotAvailable;
            uint32_t s = 0;
            if (restrictionOf(e.get(), &s) == TRMediaPlayerPlayListEntry::kReplacementRequired) ++n;
            if (s) return s;
        }
    }
    *count = n;
    return kPlayListOk;
}

bool TRMediaPlayerPlayList::IsTemplateReplacementComplete() const {
    if (!m_valid) return false;
    // With lock state 0 there is nothing to replace, so the entries are not counted. Otherwise a
    // failed count reads as not complete.
    if (m_templateLockState == 0) return true;
    uint32_t n = 0;
    return GetNumReplacementRequiredEntries(&n) == kPlayListOk && n == 0;
}

TRMediaPlayerPlayListEntry* TRMediaPlayerPlayList::GetFirstReplacementRequiredEntry() const {
    if (!m_valid) return nullptr;
    gcore::AutoLock hold(m_visual.lock);
    TRMediaPlayerPlayListEntry* found = nullptr;
    for (const auto& t : m_visual.tracks) {
        for (const auto& e : t.second) {
            // A null entry or a failed query ends the search with whatever was found so far, which
            // is null if there was no match. The pointer is borrowed from the track and no
            // ownership passes to the caller.
            if (!e) return found;
            uint32_t s = 0;
            const int32_t r = restrictionOf(e.get(), &s);
            if (s) return found;
            if (r == TRMediaPlayerPlayListEntry::kReplacementRequired) {
                found = e.get();
                break;
            }
        }
    }
    return found;
}

bool TRMediaPlayerPlayList::AreAllEntriesTemplateRestricted(bool firstTrackOnly) const {
    if (!m_valid || !IsTemplateLocked()) return false;
    gcore::AutoLock v(m_visual.lock);
    gcore::AutoLock a(m_audible.lock);
    // One entry that is unrestricted, only optionally replaceable or fails its query makes the
    // whole track fail. A track without entries passes.
    auto restricted = [](const PlayListTrackEntries& entries) {
        for (const auto& e : entries) {
            uint32_t s = 0;
            const int32_t r = restrictionOf(e.get(), &s);
            if (s || r == TRMediaPlayerPlayListEntry::kRestrictionNone ||
                r == TRMediaPlayerPlayListEntry::kReplacementOptional)
                return false;
        }
        return true;
    };
    if (firstTrackOnly) {
        // The track asked for is the one numbered 0, not merely the first in the container, so a
        // list whose tracks begin at 1 answers false.
        if (m_visual.tracks.empty() || m_visual.tracks.begin()->first != 0) return false;
        return restricted(m_visual.tracks.begin()->second);
    }
    for (const PlayListTrackSet* set : {&m_visual, &m_audible})
        for (const auto& t : set->tracks)
            if (!restricted(t.second)) return false;
    return true;
}

// Builds the record for one entry: the entry fills in its own part, then the list adds what only
// it knows, such as effective length, neighbours and transitions. After an error the record may be
// partly filled.
uint32_t TRMediaPlayerPlayList::entryInfo(Kind kind, uint32_t track, uint32_t index, const uint32_t request[5],
                                          bool makeThumbnail, PlayListEntryInfo* info) {
    if (!m_valid) return kPlayListNotValid;
    if (!info) return kPlayListBadArgument;
    PlayListTrackSet& set = side(kind);
    gcore::AutoLock hold(set.lock);
    if (!m_visual.pending.empty() || !m_audible.pending.empty()) return kPlayListLayoutPending;
    auto t = set.tracks.find(track);
    auto l = set.layouts.find(track);
    // Tracks and layouts are separate containers, so the index is checked against both before
    // either is read with it.
    if (t == set.tracks.end() || l == set.layouts.end() || index >= t->second.size() ||
        index >= l->second.placements.size())
        return kPlayListBadArgument;
    TRMediaPlayerPlayListEntry* entry = t->second[index].get();
    if (!entry) return kPlayListNotAvailable;
    if (uint32_t s = entry->fillEntryInfo(request[0], request[1], request[2], request[3], request[4], makeThumbnail,
                                          info))
        return s;
    // These give the whole frames per second below by integer division, so 30000 over 1001 yields
    // 29 and not 29.97.
    uint32_t rate, scale;
    currentRateAndScale(&rate, &scale);
    // ReleasePlayListEntryInfo later uses this address to find the entry again and return the
    // picture to it.
    info->entry = entry;
    info->effectiveLength = int32_t(l->second.placements[index].FIDurationEffective);
    // No integer division by a rate of 0 (a list without a format): it would end the process.
    info->wholeFramesPerSecond = rate ? float(scale / rate) : 0.0f;
    info->templateLocked = m_templateLockState == 1;
    // Everything further down, including the position in the track, is filled in for visual
    // entries only.
    if (kind == Kind::Audible) return kPlayListOk;

    TRMediaPlayerPlayListEntry* partner = nullptr;
    // Only clip audio counts as attached sound. The mute state is reported when the entry plays
    // plainly forward; otherwise the record just says that the sound is retimed.
    if (GetAttachedEntry(entry, &partner) == kPlayListOk &&
        dynamic_cast<TRMediaPlayerPlayListEntryAudibleClipAudio*>(partner)) {
        info->hasAttachedClipAudio = true;
        if (entry->isPlainForward())
            info->attachedAudioMuted = static_cast<TRMediaPlayerPlayListEntryAudible*>(partner)->isMuted();
        else
            info->attachedAudioRetimed = true;
    }
    if (auto* video = dynamic_cast<TRMediaPlayerPlayListEntryVisualVideo*>(entry))
        info->hasNonTrivialImporterUserData = !video->isImporterUserDataTrivial();
    if (index > 0) {
        info->previousEntry = t->second[index - 1].get();
        uint32_t p = 0, q = 0, c = 0, d = 0, tStart = 0, u = 0;
        // The lock of this side is already held, so these calls and the transition query pass lock
        // as false.
        if (uint32_t s = entryPlacement(kind, track, index - 1, &p, &q, true, false)) return s;
        if (uint32_t s = entryPlacement(kind, track, index, &c, &d, true, false)) return s;
        // The transition is looked up under the index of the earlier entry. A failed query or a
        // length of 0 leaves the two entries as not joined.
        if (transitionRangeAt(kind, track, index - 1, &tStart, &u, false) == kPlayListOk && u != 0) {
            info->joinedToPrevious = true;
            // Each fraction is the part of an entry that the transition covers, measured to the
            // end of the previous entry and from the start of this one. With the previous at 0 for
            // 100, this one at 90 for 50 and a transition at 90 for 10, they are 0.1 and 0.2.
            // Starting the sums with a double avoids unsigned wrapping.
            info->previousCoveredFraction = (double(q) + p - tStart) / q;
            info->ownCoveredFraction = (double(u) + tStart - c) / d;
        }
    }
    const size_t placed = l->second.placements.size();
    // The code is 3 for the only entry, 1 for the first, 2 for the last and 0 for one in between.
    info->positionInTrack = placed <= 1 ? 3 : index == 0 ? 1 : index + 1 == placed ? 2 : 0;
    return kPlayListOk;
}

uint32_t TRMediaPlayerPlayList::GetPlayListEntryVisualInfo(uint32_t track, uint32_t index, uint32_t width,
                                                           uint32_t height, uint32_t pixelFormat,
                                                           uint32_t bitsPerComponent, uint32_t extraChannels,
                                                           bool makeThumbnail, PlayListEntryInfo* info) {
    // The order must match the indexes entryInfo passes to fillEntryInfo; all five are uint32_t,
    // so the compiler would not notice a swap.
    const uint32_t request[5] = {width, height, pixelFormat, bitsPerComponent, extraChannels};
    return entryInfo(Kind::Visual, track, index, request, makeThumbnail, info);
}

uint32_t TRMediaPlayerPlayList::GetPlayListEntryAudibleInfo(uint32_t track, uint32_t index, uint32_t width,
                                                            uint32_t height, uint32_t pixelFormat,
                                                            uint32_t bitsPerComponent, uint32_t extraChannels,
                                                            bool makeThumbnail, PlayListEntryInfo* info) {
    const uint32_t request[5] = {width, height, pixelFormat, bitsPerComponent, extraChannels};
    return entryInfo(Kind::Audible, track, index, request, makeThumbnail, info);
}

uint32_t TRMediaPlayerPlayList::ReleasePlayListEntryInfo(PlayListEntryInfo* info) {
    if (!m_valid) return kPlayListNotValid;
    if (!info) return kPlayListBadArgument;
    // The record may outlive its entry: it is compared by address before it
    // is touched, and only an entry still in a track takes its picture back.
    if (TRMediaPlayerPlayListEntry* entry = info->entry) {
        bool held = false;
        // The sides are locked one after the other, never together. The search goes through the
        // tracks and not the layouts, so a pending layout does not hinder it.
        for (PlayListTrackSet* set : {&m_visual, &m_audible}) {
            gcore::AutoLock hold(set->lock);
            for (const auto& t : set->tracks)
                for (const auto& e : t.second) held = held || e.get() == entry;
            // The picture is given back while the lock of the side that holds the entry is still
            // taken, and leaving the loop ensures this happens once.
            if (held) {
                entry->recycleImage(info);
                break;
            }
        }
    }
    // The record is reset whether or not its entry was found, so it no longer keeps an address
    // that may be stale.
    resetPlayListEntryInfo(info);
    return kPlayListOk;
}
