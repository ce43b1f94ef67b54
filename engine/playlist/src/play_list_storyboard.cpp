/*
 * Builds a storyboard from scratch or from another play list, writes and reads its serialized
 * form, and guards the editing calls it inherits. The factories return null unless construction,
 * format and copying succeed, so a caller never gets a half-built board. m_storyboardValid is the
 * state that ties the parts together: the constructor seeds it, deserialize resets it from its
 * outcome, and the trims and rolls at the end test it directly. Past the guards the work is done
 * by the base play list, whose status codes come back unchanged.
 */
#include "engine/playlist/play_list_storyboard.h"

#include <algorithm>

#include "engine/entries/entry_audible.h"
#include "engine/entries/entry_audio_file.h"
#include "engine/entries/entry_silence.h"
#include "engine/entries/entry_solid_color.h"
#include "engine/entries/entry_title.h"
#include "engine/entries/entry_video.h"

using Storyboard = TRMediaPlayerPlayListStoryboard;

Storyboard::TRMediaPlayerPlayListStoryboard() : m_storyboardValid(TRMediaPlayerPlayListExtractable::IsValid()) {}

std::unique_ptr<Storyboard> Storyboard::create(uint32_t width, uint32_t height, uint32_t rate, uint32_t scale,
                                               uint32_t audioSampleRate, double pixelAspectRatio) {
    // A zero sample rate or aspect ratio is not refused here; both go to setFormat, whose status
    // decides.
    if (!width || !height || !rate || !scale) return nullptr;
    auto board = std::make_unique<Storyboard>();
    // Validity is tested first, so setFormat never runs on a board that failed to construct. On
    // either failure the unique_ptr destroys the board.
    if (!board->IsValid() ||
        setFormat(board.get(), width, height, rate, scale, audioSampleRate, pixelAspectRatio) != kPlayListOk)
        return nullptr;
    return board;
}

std::unique_ptr<Storyboard> Storyboard::createFromPlayList(TRMediaPlayerPlayList* playList, uint32_t width,
                                                           uint32_t height, uint32_t rate, uint32_t scale,
                                                           uint32_t audioSampleRate, double pixelAspectRatio) {
    if (!playList || !playList->IsValid() || !width || !height || !rate || !scale) return nullptr;
    auto board = std::make_unique<Storyboard>();
    if (!board->IsValid() ||
        copyIntoFormat(board.get(), playList, width, height, rate, scale, audioSampleRate, pixelAspectRatio) !=
            kPlayListOk)
        return nullptr;
    // Set last, so the board ends with the source's modified state whatever the copying did to the
    // flag.
    board->SetModified(playList->IsModified());
    return board;
}

// Same as createFromPlayList, except that the format is read from the source and the playhead is
// carried over.
std::unique_ptr<Storyboard> Storyboard::createCopy(TRMediaPlayerPlayList* playList) {
    if (!playList || !playList->IsValid()) return nullptr;
    auto board = std::make_unique<Storyboard>();
    if (!board->IsValid()) return nullptr;
    uint32_t width = 0, height = 0, rate = 0, scale = 0, sampleRate = 0;
    double aspect = 0.0, playhead = 0.0;
    // The chain stops at the first non-zero status, and its order matters: copyIntoFormat uses the
    // dimensions, aspect, rate and sample rate that the getters before it fill in.
    if (playList->GetFrameDimensions(&width, &height) || playList->GetPixelAspectRatio(&aspect) ||
        playList->GetFrameRateAndScale(&rate, &scale) || playList->GetAudioSampleRate(&sampleRate) ||
        copyIntoFormat(board.get(), playList, width, height, rate, scale, sampleRate, aspect) ||
        playList->GetNormalizedPlayheadLocation(&playhead))
        return nullptr;
    // Keeps the playhead within 0 to 1: 1.2 becomes 1.0 and -0.1 becomes 0.0. It comes before
    // SetModified so that moving the playhead cannot decide the final modified state.
    board->SetNormalizedPlayheadLocation(std::min(1.0, std::max(0.0, playhead)), true);
    board->SetModified(playList->IsModified());
    return board;
}

std::unique_ptr<Storyboard> Storyboard::createFrameExtraction(TRMediaPlayerPlayList* playList) {
    std::unique_ptr<Storyboard> copy = createCopy(playList);
    double in = 0.0, out = 1.0;
    // Testing the copy first also covers a null playList, for which createCopy returns null. The
    // points are set only as a pair: if either read fails, the copy is still returned with the
    // points createCopy left it.
    if (copy && playList->GetNormalizedPointIn(&in) == 0 && playList->GetNormalizedPointOut(&out) == 0) {
        copy->SetNormalizedPointIn(in);
        copy->SetNormalizedPointOut(out);
    }
    return copy;
}

// The base play list is written into an object of its own, which becomes the "BaseClass" child of
// node. Once that write has begun, any failure clears node, so a caller never sees a partly
// written one.
TRStatus Storyboard::serialize(TRMediaPlayerSerializedObject* node) {
    if (!node) return TRStatus(kPlayListBadArgument);
    std::unique_ptr<TRMediaPlayerSerializedObject> base(TRMediaPlayerSerializedObject::create());
    if (!base) return TRStatus(kPlayListOutOfMemory);
    TRStatus rc = TRMediaPlayerPlayList::serialize(base.get());
    if (rc != kTROk) {
        node->clear();
        return rc;
    }
    TRSerializedProperties children;
    // release() gives up the unique_ptr's hold, so the failure branch below has to delete the
    // child by hand.
    children.emplace("BaseClass", base.release());
    if ((rc = node->setProperties(&children)) != kTROk) {
        for (auto& kv : children) delete kv.second;
        node->clear();
        return rc;
    }
    // deserialize refuses a node without this tag and picks its way of reading from the version,
    // so both must be set for the node to be readable.
    if ((rc = node->setClassName(StoryboardPlayListClassTag())) == kTROk) rc = node->setVersion(1);
    if (rc != kTROk) node->clear();
    return rc;
}

// Reads two layouts: version 1 finds the base state under the name "BaseClass", version 0 under
// index 1. A null node or a foreign class tag returns before m_storyboardValid is touched; every
// later failure leaves the board invalid.
TRStatus Storyboard::deserialize(TRMediaPlayerSerializedObject* node) {
    if (!node || node->getClassName() != StoryboardPlayListClassTag()) return TRStatus(kPlayListBadArgument);
    uint32_t rc = kPlayListOk;
    TRMediaPlayerSerializedObject* base = nullptr;
    if (node->getVersion() == 1) {
        TRSerializedProperties children;
        if (!(rc = node->getProperties(&children))) {
            auto it = children.find("BaseClass");
            if (it == children.end() || !it->second)
                rc = kPlayListNotAvailable;
            else
                base = it->second;
        }
    } else if (node->getVersion() == 0) {
        TRSerializedIndexMap children;
        if (!(rc = node->getEnumIndexMap(&children))) {
            auto it = children.find(1);
            if (it == children.end() || !it->second)
                rc = kPlayListNotAvailable;
            else
                base = it->second;
        }
    } else {
        rc = kPlayListNotAvailable;
    }
    if (!rc) {
        // The base reads with the storyboard's guards open; the outcome
        // decides them afterwards.
        m_storyboardValid = true;
        rc = deserializeByClassTag(this, base);
    }
    m_storyboardValid = rc == kPlayListOk;
    return TRStatus(rc);
}

// The lock is put on a temporary copy, so this board stays editable while the serialized form is
// locked. If locking fails, its status is returned and node is not written.
uint32_t Storyboard::SerializeAsLockedTemplate(TRMediaPlayerSerializedObject* node) {
    if (!IsValid()) return kPlayListNotValid;
    if (!node) return kPlayListBadArgument;
    std::unique_ptr<Storyboard> copy = createCopy(this);
    if (!copy) return kPlayListNotAvailable;
    uint32_t rc = copy->LockTemplate(0, 0);
    return rc ? rc : uint32_t(copy->serialize(node));
}

// The kind chooses the visual or audible list, the track and the test an entry must pass. The
// ordinal then counts only the entries that pass, so it is not an index on the track.
uint32_t Storyboard::ExtractForEditingByKind(uint32_t kind, uint32_t ordinal, TRMediaPlayerPlayListAssetEditing** out) {
    if (!out) return kPlayListBadArgument;
    bool visual = true;
    uint32_t track = 0;
    // The lambdas capture nothing and so convert to a plain function pointer, which lets one loop
    // serve every kind.
    bool (*counts)(TRMediaPlayerPlayListEntry*) = nullptr;
    switch (kind) {
    case 10: counts = [](TRMediaPlayerPlayListEntry* e) { return dynamic_cast<TRMediaPlayerPlayListEntryVisualVideo*>(e) != nullptr; }; break;
    // Kinds 11 and 12 both look for titles, 11 on visual track 1 and 12 on track 0; the
    // fallthrough shares the test.
    case 11: track = 1; [[fallthrough]];
    case 12: counts = [](TRMediaPlayerPlayListEntry* e) { return dynamic_cast<TRMediaPlayerPlayListEntryVisualTitle*>(e) != nullptr; }; break;
    case 13: counts = [](TRMediaPlayerPlayListEntry* e) { return dynamic_cast<TRMediaPlayerPlayListEntryVisualSolidColor*>(e) != nullptr; }; break;
    case 15: visual = false; track = 1; counts = [](TRMediaPlayerPlayListEntry* e) { return dynamic_cast<TRMediaPlayerPlayListEntryAudibleStandaloneAudio*>(e) != nullptr; }; break;
    case 16: visual = false; track = 1; counts = [](TRMediaPlayerPlayListEntry* e) { return dynamic_cast<TRMediaPlayerPlayListEntryAudibleSilence*>(e) != nullptr; }; break;
    // Asks for a property rather than a type: any visual entry on track 0 that has a transition
    // counts, and ordinal 0 is the first of these.
    case 17:
        counts = [](TRMediaPlayerPlayListEntry* e) {
            auto* v = dynamic_cast<TRMediaPlayerPlayListEntryVisual*>(e);
            return v && v->getTransition() != nullptr;
        };
        break;
    default:
        return kPlayListBadArgument;
    }
    TRMediaPlayerPlayListEntry* found = nullptr;
    {
        // Held for the whole walk so the indexes stay steady. The loop leaves by break, not
        // return, so that the unlock below is always reached.
        visual ? LockVisualTracks() : LockAudibleTracks();
        uint32_t seen = 0;
        for (uint32_t i = 0;; ++i) {
            TRMediaPlayerPlayListEntry* e = visual ? static_cast<TRMediaPlayerPlayListEntry*>(GetPlayListEntryVisual(track, i))
                                                   : GetPlayListEntryAudible(track, i);
            // A null entry marks the end of the track; the loop has no other bound.
            if (!e) break;
            // seen advances only for entries that pass the test. With video, title, video, title
            // on track 0, kind 12 and ordinal 1, index 1 raises seen from 0 to 1 and index 3 is
            // found.
            if (counts(e) && seen++ == ordinal) {
                found = e;
                break;
            }
        }
        visual ? UnlockVisualTracks() : UnlockAudibleTracks();
    }
    if (!found) return kPlayListNotAvailable;
    const uint32_t rc = ExtractStoryboardEditing(found, kind, out);
    return rc ? rc : (*out ? uint32_t(kPlayListOk) : uint32_t(kPlayListNotAvailable));
}

uint32_t Storyboard::ExtractStoryboardEditing(TRMediaPlayerPlayListEntry* entry, uint32_t kind,
                                              TRMediaPlayerPlayListAssetEditing** out) {
    if (!out) return kPlayListBadArgument;
    // The result is collected locally, so *out is written only on success and keeps the caller's
    // value on failure. A success status without an object becomes kPlayListNotAvailable.
    TRMediaPlayerPlayListAssetEditing* local = nullptr;
    const uint32_t rc = ExtractForEditing(entry, kind, &local);
    if (rc) return rc;
    if (!local) return kPlayListNotAvailable;
    *out = local;
    return kPlayListOk;
}

uint32_t Storyboard::ReleaseStoryboardEditing(TRMediaPlayerPlayListAssetEditing* playList) {
    return ReleaseExtracted(playList);
}

// Despite the name, the board's own validity is still tested before the contents are replaced.
uint32_t Storyboard::ReplaceVisualEntryContentsUnchecked(TRMediaPlayerPlayListEntry* entry,
                                                         const TRMediaPlayerPlayListEntry* source) {
    if (!IsValid()) return kPlayListNotValid;
    return ReplaceVisualEntryContents(entry, source, std::string());
}

uint32_t Storyboard::ReplaceAudibleEntryContentsUnchecked(TRMediaPlayerPlayListEntry* entry,
                                                          const TRMediaPlayerPlayListEntry* source) {
    if (!IsValid()) return kPlayListNotValid;
    return ReplaceAudibleEntryContents(entry, source, std::string());
}

bool Storyboard::CanAddEntryTransitionsAtMainTrack(uint32_t index) { return CanAddEntryTransitionsAt(0, index); }

// The qualified call is essential: an unqualified one would enter the same override again without
// end. Both paths return, so nothing placed after the macro in a function would run. The commas
// between a call's arguments sit inside its parentheses, so the call passes as one macro argument.
#define KZ_STORYBOARD_VALID(call)                        \
    do {                                                 \
        if (!IsValid()) return kPlayListNotValid;        \
        return TRMediaPlayerPlayList::call;              \
    } while (0)

uint32_t Storyboard::InsertAttachedEntriesAtFrame(TRMediaPlayerPlayListEntry* visual,
                                                  TRMediaPlayerPlayListEntry* audible, uint32_t visualTrack,
                                                  uint32_t audibleTrack, uint32_t frame,
                                                  TRMediaPlayerPlayListEntryVisual** placedVisual,
                                                  TRMediaPlayerPlayListEntryAudible** placedAudible) {
    KZ_STORYBOARD_VALID(
        InsertAttachedEntriesAtFrame(visual, audible, visualTrack, audibleTrack, frame, placedVisual, placedAudible));
}
uint32_t Storyboard::DeleteVisualEntryAndAttachmentAt(uint32_t track, uint32_t index) {
    KZ_STORYBOARD_VALID(DeleteVisualEntryAndAttachmentAt(track, index));
}
uint32_t Storyboard::DeleteAudibleEntryAndAttachmentAt(uint32_t track, uint32_t index) {
    KZ_STORYBOARD_VALID(DeleteAudibleEntryAndAttachmentAt(track, index));
}
uint32_t Storyboard::ReplaceVisualEntryAndAttachmentWithPlaceholdersAt(uint32_t track, uint32_t index) {
    KZ_STORYBOARD_VALID(ReplaceVisualEntryAndAttachmentWithPlaceholdersAt(track, index));
}
uint32_t Storyboard::ReplaceAudibleEntryAndAttachmentWithPlaceholdersAt(uint32_t track, uint32_t index) {
    KZ_STORYBOARD_VALID(ReplaceAudibleEntryAndAttachmentWithPlaceholdersAt(track, index));
}
uint32_t Storyboard::UpdateVisualTransitionAt(uint32_t track, uint32_t index) {
    KZ_STORYBOARD_VALID(UpdateVisualTransitionAt(track, index));
}
uint32_t Storyboard::UpdateAudibleTransitionAt(uint32_t track, uint32_t index) {
    KZ_STORYBOARD_VALID(UpdateAudibleTransitionAt(track, index));
}

// The trims and rolls test the Extractable's flag as well.
#define KZ_BOTH_VALID(call)                                                         \
    do {                                                                            \
        if (!m_storyboardValid || !TRMediaPlayerPlayListExtractable::IsValid())     \
            return kPlayListNotValid;                                               \
        return TRMediaPlayerPlayList::call;                                         \
    } while (0)

// After a failed deserialize m_storyboardValid is false, so the trim is refused even if the
// Extractable still reports itself valid.
uint32_t Storyboard::TrimVisualEntryAt(uint32_t track, uint32_t index, int32_t startDelta, int32_t endDelta,
                                       bool relayout) {
    KZ_BOTH_VALID(TrimVisualEntryAt(track, index, startDelta, endDelta, relayout));
}
uint32_t Storyboard::TrimVisualEntry(TRMediaPlayerPlayListEntry* entry, int32_t startDelta, int32_t endDelta,
                                     bool relayout) {
    KZ_BOTH_VALID(TrimVisualEntry(entry, startDelta, endDelta, relayout));
}
uint32_t Storyboard::TrimAudibleEntryAt(uint32_t track, uint32_t index, int32_t startDelta, int32_t endDelta,
                                        bool relayout) {
    KZ_BOTH_VALID(TrimAudibleEntryAt(track, index, startDelta, endDelta, relayout));
}
uint32_t Storyboard::TrimAudibleEntry(TRMediaPlayerPlayListEntry* entry, int32_t startDelta, int32_t endDelta,
                                      bool relayout) {
    KZ_BOTH_VALID(TrimAudibleEntry(entry, startDelta, endDelta, relayout));
}
// Exactly one delta may be non-zero: two are a bad argument, and none returns kPlayListOk with the
// out parameters untouched. A move that is too long is shortened and reported as
// kPlayListEditPartlyDone: with startDelta -40, a previous entry playing 30 frames, no transitions
// and enough room in this entry, appliedStart is -29 and appliedEnd 0. With relayout false the
// track is left pending, and further rolls answer kPlayListLayoutPending while any visual track
// is.
uint32_t Storyboard::RollVisualEntryAt(uint32_t track, uint32_t index, int32_t startDelta, int32_t endDelta,
                                       int32_t* appliedStart, int32_t* appliedEnd, uint32_t* cutFrame, bool relayout) {
    KZ_BOTH_VALID(RollVisualEntryAt(track, index, startDelta, endDelta, appliedStart, appliedEnd, cutFrame,
                                    relayout));
}
// The base looks up the entry's track and index, then calls its own RollVisualEntryAt by qualified
// name, so the override above and its guard are not passed through again.
uint32_t Storyboard::RollVisualEntry(TRMediaPlayerPlayListEntry* entry, int32_t startDelta, int32_t endDelta,
                                     int32_t* appliedStart, int32_t* appliedEnd, uint32_t* cutFrame, bool relayout) {
    KZ_BOTH_VALID(RollVisualEntry(entry, startDelta, endDelta, appliedStart, appliedEnd, cutFrame, relayout));
}

#undef KZ_STORYBOARD_VALID
#undef KZ_BOTH_VALID
