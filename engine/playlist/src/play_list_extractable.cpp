#include "engine/playlist/play_list_extractable.h"

#include <map>
#include <mutex>

#include "engine/entries/entry_audible.h"
#include "engine/entries/entry_visual.h"
#include "entry_questions.h"

namespace {

struct CreatorTable {
    std::mutex lock;
    std::map<uint32_t, AssetEditingCreator> rows;
};

CreatorTable& assetEditingCreators() {
    static CreatorTable table;
    return table;
}

AssetEditingCreator creatorOfKind(uint32_t kind) {
    CreatorTable& table = assetEditingCreators();
    std::lock_guard<std::mutex> hold(table.lock);
    auto it = table.rows.find(kind);
    return it == table.rows.end() ? nullptr : it->second;
}

// The asset-editing kind a request asks for; 0 for none.
uint32_t requestedKind(uint32_t kind) {
    switch (kind) {
    case 3: return 10;
    case 4: return 11;
    case 5: return 13;
    case 7: return 15;
    case 8: return 16;
    case 10: case 11: case 12: case 13: case 15: case 16: case 17: return kind;
    default: return 0;
    }
}

bool entryFitsKind(uint32_t kind, int32_t entryKind) {
    switch (kind) {
    case 10: return entryKind == TRMediaPlayerPlayListEntry::kVideo;
    case 11: case 12: return entryKind == TRMediaPlayerPlayListEntry::kTitle;
    case 13: return entryKind == TRMediaPlayerPlayListEntry::kSolidColor;
    case 15: return entryKind == TRMediaPlayerPlayListEntry::kStandaloneAudio;
    case 16: return entryKind == TRMediaPlayerPlayListEntry::kSilence;
    case 17: return entryKind >= TRMediaPlayerPlayListEntry::kVideo && entryKind <= TRMediaPlayerPlayListEntry::kStillImageSet;
    default: return false;
    }
}

struct ScopedExtractionLock {
    explicit ScopedExtractionLock(gcore::Mutex& m) : mutex(m) { mutex.lock(); }
    ~ScopedExtractionLock() { mutex.unlock(); }
    gcore::Mutex& mutex;
};

}  // namespace

bool registerAssetEditingCreator(uint32_t kind, AssetEditingCreator creator) {
    if (requestedKind(kind) != kind) return false;
    CreatorTable& table = assetEditingCreators();
    std::lock_guard<std::mutex> hold(table.lock);
    if (creator)
        table.rows[kind] = creator;
    else
        table.rows.erase(kind);
    return true;
}

TRMediaPlayerPlayListExtractable::TRMediaPlayerPlayListExtractable()
    : m_extractionLockCreated(m_extractionLock.initResult() == 0),
      m_extractableValid(TRMediaPlayerPlayList::IsValid() && m_extractionLockCreated) {}

TRMediaPlayerPlayListExtractable::~TRMediaPlayerPlayListExtractable() {
    // The owner should have released it; a list left out must not keep a
    // pointer to a parent that is gone.
    ScopedExtractionLock hold(m_extractionLock);
    if (m_extracted) m_extracted->detach();
    m_extracted = nullptr;
}

uint32_t TRMediaPlayerPlayListExtractable::guarded() const {
    if (!IsValid()) return kPlayListNotValid;
    return m_extracted ? 4u : uint32_t(kPlayListOk);
}

#define KZ_GUARDED(call)                             \
    do {                                             \
        ScopedExtractionLock hold(m_extractionLock); \
        if (uint32_t rc = guarded()) return rc;      \
        return call;                                 \
    } while (0)

#define KZ_VALID(call)                            \
    do {                                          \
        if (!IsValid()) return kPlayListNotValid; \
        return TRMediaPlayerPlayList::call;       \
    } while (0)

uint32_t TRMediaPlayerPlayListExtractable::findEntry(const TRMediaPlayerPlayListEntry* entry, uint32_t* track,
                                                     uint32_t* index, bool takeLock) const {
    KZ_VALID(findEntry(entry, track, index, takeLock));
}
uint32_t TRMediaPlayerPlayListExtractable::TrimVisualEntryAt(uint32_t track, uint32_t index, int32_t startDelta,
                                                             int32_t endDelta, bool relayout) {
    KZ_VALID(TrimVisualEntryAt(track, index, startDelta, endDelta, relayout));
}
uint32_t TRMediaPlayerPlayListExtractable::TrimVisualEntry(TRMediaPlayerPlayListEntry* entry, int32_t startDelta,
                                                           int32_t endDelta, bool relayout) {
    KZ_VALID(TrimVisualEntry(entry, startDelta, endDelta, relayout));
}
uint32_t TRMediaPlayerPlayListExtractable::TrimAudibleEntryAt(uint32_t track, uint32_t index, int32_t startDelta,
                                                              int32_t endDelta, bool relayout) {
    KZ_VALID(TrimAudibleEntryAt(track, index, startDelta, endDelta, relayout));
}
uint32_t TRMediaPlayerPlayListExtractable::TrimAudibleEntry(TRMediaPlayerPlayListEntry* entry, int32_t startDelta,
                                                            int32_t endDelta, bool relayout) {
    KZ_VALID(TrimAudibleEntry(entry, startDelta, endDelta, relayout));
}
uint32_t TRMediaPlayerPlayListExtractable::ResizeVariableLengthVisualEntryAt(uint32_t track, uint32_t index,
                                                                             int32_t startDelta, int32_t endDelta,
                                                                             bool relayout) {
    KZ_VALID(ResizeVariableLengthVisualEntryAt(track, index, startDelta, endDelta, relayout));
}
uint32_t TRMediaPlayerPlayListExtractable::ResizeVariableLengthVisualEntry(TRMediaPlayerPlayListEntry* entry,
                                                                           int32_t startDelta, int32_t endDelta,
                                                                           bool relayout) {
    KZ_VALID(ResizeVariableLengthVisualEntry(entry, startDelta, endDelta, relayout));
}
uint32_t TRMediaPlayerPlayListExtractable::RollVisualEntryAt(uint32_t track, uint32_t index, int32_t startDelta,
                                                             int32_t endDelta, int32_t* appliedStart,
                                                             int32_t* appliedEnd, uint32_t* cutFrame, bool relayout) {
    KZ_VALID(RollVisualEntryAt(track, index, startDelta, endDelta, appliedStart, appliedEnd, cutFrame, relayout));
}
uint32_t TRMediaPlayerPlayListExtractable::RollVisualEntry(TRMediaPlayerPlayListEntry* entry, int32_t startDelta,
                                                           int32_t endDelta, int32_t* appliedStart,
                                                           int32_t* appliedEnd, uint32_t* cutFrame, bool relayout) {
    KZ_VALID(RollVisualEntry(entry, startDelta, endDelta, appliedStart, appliedEnd, cutFrame, relayout));
}
uint32_t TRMediaPlayerPlayListExtractable::GetVisualEntryMaxLengthAt(uint32_t track, uint32_t index,
                                                                     uint32_t* frames) {
    KZ_VALID(GetVisualEntryMaxLengthAt(track, index, frames));
}
uint32_t TRMediaPlayerPlayListExtractable::GetVisualEntryMaxLength(TRMediaPlayerPlayListEntry* entry,
                                                                   uint32_t* frames) {
    KZ_VALID(GetVisualEntryMaxLength(entry, frames));
}

#undef KZ_VALID

uint32_t TRMediaPlayerPlayListExtractable::SetFrameIndexPlayheadLocation(uint32_t frame, bool notify) {
    return SetFrameIndexPlayheadLocationAndSync(frame, notify, true);
}

uint32_t TRMediaPlayerPlayListExtractable::SetNormalizedPlayheadLocation(double location, bool notify) {
    return SetNormalizedPlayheadLocationAndSync(location, notify, true);
}

uint32_t TRMediaPlayerPlayListExtractable::InsertVisualEntry(const TRMediaPlayerPlayListEntry* entry, uint32_t track,
                                                             uint32_t index, bool relayout,
                                                             TRMediaPlayerPlayListEntryVisual** inserted) {
    KZ_GUARDED(TRMediaPlayerPlayList::InsertVisualEntry(entry, track, index, relayout, inserted));
}

uint32_t TRMediaPlayerPlayListExtractable::InsertAudibleEntry(const TRMediaPlayerPlayListEntry* entry, uint32_t track,
                                                              uint32_t index, bool relayout,
                                                              TRMediaPlayerPlayListEntryAudible** inserted) {
    KZ_GUARDED(TRMediaPlayerPlayList::InsertAudibleEntry(entry, track, index, relayout, inserted));
}

uint32_t TRMediaPlayerPlayListExtractable::DeleteVisualEntryAt(uint32_t track, uint32_t index, bool relayout) {
    KZ_GUARDED(TRMediaPlayerPlayList::DeleteVisualEntryAt(track, index, relayout));
}

uint32_t TRMediaPlayerPlayListExtractable::DeleteAudibleEntryAt(uint32_t track, uint32_t index, bool relayout) {
    KZ_GUARDED(TRMediaPlayerPlayList::DeleteAudibleEntryAt(track, index, relayout));
}

uint32_t TRMediaPlayerPlayListExtractable::ReplaceVisualEntryWithPlaceholderAtLocked(uint32_t track, uint32_t index,
                                                                                     bool relayout) {
    KZ_GUARDED(ReplaceVisualEntryWithPlaceholderAt(track, index, relayout, true));
}

uint32_t TRMediaPlayerPlayListExtractable::ReplaceAudibleEntryWithPlaceholderAtLocked(uint32_t track, uint32_t index,
                                                                                      bool relayout) {
    KZ_GUARDED(ReplaceAudibleEntryWithPlaceholderAt(track, index, relayout, true));
}

uint32_t TRMediaPlayerPlayListExtractable::InsertVisualEntryAtFrameChecked(TRMediaPlayerPlayListEntry* entry,
                                                                           uint32_t track, uint32_t frame,
                                                                           bool relayout,
                                                                           TRMediaPlayerPlayListEntryVisual** placed) {
    KZ_GUARDED(InsertVisualEntryAtFrame(entry, track, frame, true, true, true, relayout, placed));
}

uint32_t TRMediaPlayerPlayListExtractable::InsertAudibleEntryAtFrameChecked(TRMediaPlayerPlayListEntry* entry,
                                                                            uint32_t track, uint32_t frame,
                                                                            bool relayout,
                                                                            TRMediaPlayerPlayListEntryAudible** placed) {
    KZ_GUARDED(InsertAudibleEntryAtFrame(entry, track, frame, true, true, true, relayout, placed));
}

#undef KZ_GUARDED

uint32_t TRMediaPlayerPlayListExtractable::SetFrameIndexPlayheadLocationAndSync(uint32_t frame, bool notify,
                                                                                bool sync) {
    if (!IsValid()) return kPlayListNotValid;
    const uint32_t rc = TRMediaPlayerPlayList::SetFrameIndexPlayheadLocation(frame, notify);
    return rc == kPlayListOk && sync ? SyncExtracted() : rc;
}

uint32_t TRMediaPlayerPlayListExtractable::SetNormalizedPlayheadLocationAndSync(double location, bool notify,
                                                                                bool sync) {
    if (!IsValid()) return kPlayListNotValid;
    const uint32_t rc = TRMediaPlayerPlayList::SetNormalizedPlayheadLocation(location, notify);
    return rc == kPlayListOk && sync ? SyncExtracted() : rc;
}

uint32_t TRMediaPlayerPlayListExtractable::ConsolidateVisualPlaceholdersAndLayOut(uint32_t track, bool lock) {
    if (!IsValid()) return kPlayListNotValid;
    return ConsolidateVisualPlaceholders(track, lock, true);
}

uint32_t TRMediaPlayerPlayListExtractable::ConsolidateAudiblePlaceholdersAndLayOut(uint32_t track, bool lock) {
    if (!IsValid()) return kPlayListNotValid;
    return ConsolidateAudiblePlaceholders(track, lock, true);
}

uint32_t TRMediaPlayerPlayListExtractable::NotifyExtractedPlayheadLocationListeners() {
    if (!IsValid()) return kPlayListNotValid;
    ScopedExtractionLock hold(m_extractionLock);
    return m_extracted ? m_extracted->NotifyPlayheadLocationListeners() : 4u;
}

uint32_t TRMediaPlayerPlayListExtractable::ExtractForEditing(TRMediaPlayerPlayListEntry* entry, uint32_t kind,
                                                             TRMediaPlayerPlayListAssetEditing** out) {
    if (!IsValid()) return kPlayListNotValid;
    if (!entry || !out || *out) return kPlayListBadArgument;
    const int32_t entryKind = entry->getEntryType();
    {
        ScopedExtractionLock hold(m_extractionLock);
        if (!m_extracted) extractLocked(entry, entryKind, kind, out);
    }
    return SyncExtracted();
}

uint32_t TRMediaPlayerPlayListExtractable::extractLocked(TRMediaPlayerPlayListEntry* entry, int32_t entryKind,
                                                         uint32_t asked, TRMediaPlayerPlayListAssetEditing** out) {
    const uint32_t kind = requestedKind(asked);
    if (!kind || !entryFitsKind(kind, entryKind)) return kPlayListOk;
    PlayListExtractionArguments a;
    a.parent = this;
    a.entry = entry;
    if (kind != 10 && kind != 17) {
        double aspect = 0;
        uint32_t sampleRate = 0;
        if (GetFrameDimensions(&a.width, &a.height) || GetFrameRateAndScale(&a.rate, &a.scale) ||
            GetAudioSampleRate(&sampleRate) || GetPixelAspectRatio(&aspect))
            return kPlayListOk;
    }
    uint32_t track = 0, index = 0;
    if (findEntry(entry, &track, &index, true)) return kPlayListOk;
    const bool audibleKind = kind == 15 || kind == 16;
    auto neighbour = [this](bool visual, uint32_t t, int64_t i) -> TRMediaPlayerPlayListEntry* {
        if (i < 0) return nullptr;
        if (visual) return GetPlayListEntryVisual(t, uint32_t(i));
        return GetPlayListEntryAudible(t, uint32_t(i));
    };
    if (audibleKind) {
        a.audibleBefore = neighbour(false, track, int64_t(index) - 1);
    } else {
        a.visualBefore = neighbour(true, track, int64_t(index) - 1);
        if (kind == 10) a.visualTwoBefore = neighbour(true, track, int64_t(index) - 2);
        if (kind == 10 || kind == 17) a.visualAfter = neighbour(true, track, int64_t(index) + 1);
        if (kind != 11) {
            TRMediaPlayerPlayListEntry* partner = nullptr;
            if (GetAttachedEntry(entry, &partner) == kPlayListOk && partner) {
                if (!dynamic_cast<TRMediaPlayerPlayListEntryAudible*>(partner)) return kPlayListOk;
                a.attached = partner;
            }
            uint32_t at = 0, ai = 0;
            if (a.attached && findEntry(a.attached, &at, &ai, true) == kPlayListOk) {
                a.audibleBefore = neighbour(false, at, int64_t(ai) - 1);
                if (kind == 10) a.audibleTwoBefore = neighbour(false, at, int64_t(ai) - 2);
                if (kind == 10 || kind == 17) a.audibleAfter = neighbour(false, at, int64_t(ai) + 1);
            } else if (kind == 17) {
                return kPlayListOk;
            }
        }
    }
    AssetEditingCreator creator = creatorOfKind(kind);
    TRMediaPlayerPlayListAssetEditing* made = creator ? creator(a) : nullptr;
    if (!made) return kPlayListOk;
    made->linkParent(this);
    m_extracted = made;
    *out = made;
    return kPlayListOk;
}

uint32_t TRMediaPlayerPlayListExtractable::ReleaseExtracted(TRMediaPlayerPlayListAssetEditing* playList) {
    if (!IsValid()) return kPlayListNotValid;
    if (!playList) return kPlayListBadArgument;
    ScopedExtractionLock hold(m_extractionLock);
    if (playList != m_extracted) return kPlayListBadArgument;
    m_extracted->detach();
    m_extracted = nullptr;
    return kPlayListOk;
}

bool TRMediaPlayerPlayListExtractable::IsExtractedEditingEntry(const TRMediaPlayerPlayListEntry* entry, uint32_t kind) {
    if (!IsValid() || !entry) return false;
    ScopedExtractionLock hold(m_extractionLock);
    return m_extracted && m_extracted->GetPlayListType() == kind && m_extracted->isEditingEntry(entry);
}

uint32_t TRMediaPlayerPlayListExtractable::LockExtraction() {
    if (!IsValid()) return kPlayListNotValid;
    m_extractionLock.lock();
    return kPlayListOk;
}

TRMediaPlayerPlayListAssetEditing* TRMediaPlayerPlayListExtractable::GetExtracted() const {
    return IsValid() ? m_extracted : nullptr;
}

uint32_t TRMediaPlayerPlayListExtractable::UnlockExtraction() {
    if (!IsValid()) return kPlayListNotValid;
    m_extractionLock.unlock();
    return kPlayListOk;
}

uint32_t TRMediaPlayerPlayListExtractable::SyncExtracted() {
    if (!IsValid()) return kPlayListNotValid;
    ScopedExtractionLock hold(m_extractionLock);
    if (!m_extracted) return kPlayListOk;
    const uint32_t kind = m_extracted->GetPlayListType();
    uint32_t rc = kPlayListOk, l1 = 0, l2 = 0, window = 0;
    switch (kind) {
    case 10: case 14: case 15: case 16:
        break;
    case 11: case 12: case 13:
        m_extracted->getSourceFrameCount(&l1);
        m_extracted->getMaximumDurationFrames(&l2);
        break;
    case 17:
        m_extracted->getMaximumTransitionDurationFrames(&window);
        break;
    default:
        return kPlayListNotAvailable;
    }
    TRMediaPlayerPlayListEntry* source = m_extracted->getSourceEntry();
    if (!source) return kPlayListNotAvailable;
    uint32_t playhead = 0, rate = 0, scale = 0, track = 0, index = 0;
    GetFrameIndexPlayheadLocation(&playhead);
    if ((rc = GetFrameRateAndScale(&rate, &scale)) || (rc = findEntry(source, &track, &index, true))) return rc;
    const bool visual = dynamic_cast<TRMediaPlayerPlayListEntryVisual*>(source) != nullptr;
    if (!visual && !source->isValid()) return kPlayListNotValid;
    const PlayListTrackKind side = visual ? PlayListTrackKind::Visual : PlayListTrackKind::Audible;
    uint32_t effectiveStart = 0, actualStart = 0, length = 0, total = 0;
    if ((rc = visual ? GetVisualEntryEffectivePlacement(track, index, &effectiveStart, &length, true)
                     : GetAudibleEntryEffectivePlacement(track, index, &effectiveStart, &length, true)) ||
        (rc = visual ? GetVisualEntryPlacement(track, index, &actualStart, &length, true)
                     : GetAudibleEntryPlacement(track, index, &actualStart, &length, true)))
        return rc;
    // The extracted list edits the source from its own thread under the
    // entry lock.
    double in = 0.0;
    source->lock();
    rc = playlist_detail::wholeLength(side, source, rate, scale, &total);
    source->getPointIn(&in);
    source->unlock();
    if (rc) return rc;
    const double offset = double(playhead) - double(actualStart);
    double x = 0.0;
    if (kind >= 11 && kind <= 13) {
        x = l2 ? (l1 * in + offset) / l2 : 0.0;
    } else if (kind == 17) {
        // The position inside the transition window, from the overlap's
        // first frame.
        uint32_t first = 0, count = 0;
        if (window && GetVisualTransitionRangeAt(track, index, &first, &count, true) == kPlayListOk)
            x = (double(playhead) - double(first)) / window;
    } else {
        x = total ? (total * in + offset) / total : 0.0;
    }
    return m_extracted->setPlayheadLocationInRange(x);
}
