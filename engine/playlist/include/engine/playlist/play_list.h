#pragma once
// The render engine's edit document: the output format, the visual and
// audible tracks of entries with their transitions and layouts, the
// attachments between picture and sound, the playhead, the point in and out,
// the background colour and the template lock state.
//
// Shared by the editor's thread, the player controller and the render
// stages. Each member group has its own re-entrant lock, taken in this order
// where several are needed: playhead, snapshot, visual tracks, audible
// tracks, attachments, then an entry's own lock. The pending-layout marks
// of each kind have a lock of their own, innermost, so that a query holding
// either tracks lock can read both kinds' marks. The values read without a
// lock (frame size, sample rate, aspect, background, conform flag, template
// lock state, frame length, valid) are atomic. Listeners are called after
// the playhead and track locks are left, under their set's lock only.
//
// Every operation answers a PlayListResultCode: 1 first while the play list
// is not valid, 2 for a missing output; outputs are written only on success.
// Diagnostics go to stderr as plain text.
#include <atomic>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/entries/guid.h"
#include "engine/entries/serialized_object.h"
#include "engine/playlist/association_snapshot.h"
#include "engine/playlist/attachment_map.h"
#include "engine/playlist/class_tags.h"
#include "engine/playlist/clipboard_representation.h"
#include "engine/playlist/listener_registry.h"
#include "engine/playlist/timeline_queries.h"
#include "engine/playlist/track_layout.h"

class TRMediaPlayerPlayListEntry;
class TRMediaPlayerPlayListEntryVisual;
class TRMediaPlayerPlayListEntryAudible;
class TRMediaPlayerPlayListEntryVisualVideo;
class TRMediaPlayerPlayListEntryTransitionVisual;
class TRMediaPlayerPlayListEntryTransitionAudible;
struct PlayListEntryInfo;
struct PlayListFormat;
struct PlayListFormatOptions;
class TRMediaPlayerPlayListRenderInfoVisual;
class TRMediaPlayerPlayListRenderInfoAudible;

enum PlayListResultCode : uint32_t {
    kPlayListOk = 0,
    kPlayListNotValid = 1,         // play list (or an entry it reads) not valid
    kPlayListBadArgument = 2,      // missing output, out of range, no such track or index
    kPlayListNoStartIndex = 4,     // a layout without placed entries
    kPlayListNotAvailable = 5,     // no such track, callback or slot; no copy
    kPlayListOutOfMemory = 6,
    kPlayListFormatAlreadySet = 8,
    kPlayListNotSupported = 21,
    kPlayListLayoutPending = 22,
    kPlayListEditPartlyDone = 23,
    kPlayListPastSourceEnd = 44,
};

class TRMediaPlayerPlayList : public TRMediaPlayerClipboardRepresentationPlayList {
public:
    TRMediaPlayerPlayList();
    virtual ~TRMediaPlayerPlayList();
    TRMediaPlayerPlayList(const TRMediaPlayerPlayList&) = delete;
    TRMediaPlayerPlayList& operator=(const TRMediaPlayerPlayList&) = delete;

    // Gives a freshly made play list its format: 2 for none, not valid, or a
    // zero width, height, rate or scale; 8 when it already has a format.
    static uint32_t setFormat(TRMediaPlayerPlayList* playList, uint32_t width, uint32_t height, uint32_t rate,
                              uint32_t scale, uint32_t audioSampleRate, double pixelAspectRatio);
    // Fills a valid target without a format with converted copies of the
    // source's tracks, attachments and association snapshot at the given
    // format. The source is only read. 2 bad arguments or a source without
    // a full format, 8 a target with a format; after a failure past the
    // snapshot the target is cleared. The target's modified flag ends false.
    static uint32_t copyIntoFormat(TRMediaPlayerPlayList* target, TRMediaPlayerPlayList* source, uint32_t width,
                                   uint32_t height, uint32_t rate, uint32_t scale, uint32_t audioSampleRate,
                                   double pixelAspectRatio);

    virtual uint32_t GetPlayListType() const = 0;
    // Deletes every entry, track, layout and attachment and resets the
    // format, playhead, points and background (alpha 0 included).
    virtual uint32_t Clear();
    // The player's refresh calls this isSingleSourceEdit; the play list's own
    // operations name it IsSourceVideoPlayList, and that name holds.
    virtual bool IsSourceVideoPlayList() const { return false; }
    virtual bool IsValid() const { return m_valid; }

    // ---- serialisation (in-memory tree, "TRMediaPlayerPlayList" version 1)
    // Writes format, playhead, points, background, tracks, attachments, lock
    // state and conform flag; a failure leaves the node untouched.
    TRStatus serialize(TRMediaPlayerSerializedObject* node) override;
    // Clears the list, then rebuilds it (versions 0 and 1). Missing sources
    // go to the source-not-found callback (the answer path in a std::string
    // given as its datum), missing title fonts to the relink callback; what
    // stays missing is left out with its attached partner. 2 for another
    // class (still valid); any later failure leaves the list not valid.
    TRStatus deserialize(TRMediaPlayerSerializedObject* node) override;
    // Reads a node into an existing play list by the node's class tag: 2
    // for none or an unknown tag, 5 when the object is not of the tag's
    // class or nobody reads that tag.
    static uint32_t deserializeByClassTag(TRMediaPlayerPlayList* playList, TRMediaPlayerSerializedObject* node);

    // ---- format
    virtual uint32_t GetFrameDimensions(uint32_t* width, uint32_t* height) const;
    virtual uint32_t GetPixelAspectRatio(double* ratio) const;
    virtual uint32_t GetFrameRateAndScale(uint32_t* rate, uint32_t* scale) const;
    // scale / rate; while rate or scale is 0: 5, output untouched (the same
    // for the two durations).
    virtual uint32_t GetFramesPerSecond(double* fps) const;
    virtual uint32_t GetAudioSampleRate(uint32_t* rate) const;
    virtual uint32_t GetFrameDurationMilliseconds(double* ms) const;
    virtual uint32_t GetRoundedFrameDurationMilliseconds(int32_t* ms) const;

    // ---- playhead (frames and normalised positions of the frame length)
    virtual uint32_t SetFrameIndexPlayheadLocation(uint32_t frame, bool notify);
    virtual uint32_t GetFrameIndexPlayheadLocation(uint32_t* frame) const;
    virtual uint32_t SetNormalizedPlayheadLocation(double location, bool notify);
    virtual uint32_t GetNormalizedPlayheadLocation(double* location) const;
    virtual uint32_t NotifyPlayheadLocationListeners();
    virtual uint32_t GetPlayheadLocationSteppedBySourceFrames(uint32_t visualTrack, uint32_t index, int32_t step,
                                                              uint32_t* frame);

    // ---- point in and out
    virtual uint32_t SetFrameIndexPointIn(uint32_t frame);
    virtual uint32_t GetFrameIndexPointIn(int32_t* frame) const;
    virtual uint32_t SetFrameIndexPointOut(uint32_t frame);
    virtual uint32_t GetFrameIndexPointOut(int32_t* frame) const;
    virtual uint32_t SetNormalizedPointIn(double x);
    virtual uint32_t GetNormalizedPointIn(double* x) const;
    virtual uint32_t SetNormalizedPointOut(double x);
    virtual uint32_t GetNormalizedPointOut(double* x) const;

    // ---- background: alpha is always stored as 1.0
    virtual uint32_t SetNormalizedBackgroundColor(double r, double g, double b, double a);
    virtual uint32_t GetNormalizedBackgroundColor(double* r, double* g, double* b, double* a) const;

    // ---- tracks
    virtual uint32_t GetNumVisualTracks(int32_t* count) const;
    virtual uint32_t GetNumAudibleTracks(int32_t* count) const;
    virtual uint32_t GetLastVisualTrackIndex(int32_t* index) const;
    virtual uint32_t GetLastAudibleTrackIndex(int32_t* index) const;
    virtual uint32_t GetVisualTrackNumEntries(uint32_t track, uint32_t* count) const;
    virtual uint32_t GetAudibleTrackNumEntries(uint32_t track, uint32_t* count) const;
    virtual uint32_t GetNumVisualEntries(uint32_t track, uint32_t* count) const;
    virtual uint32_t GetNumAudibleEntries(uint32_t track, uint32_t* count) const;
    // No lock: hold the tracks lock while the pointer is kept. None while a
    // layout of that kind is pending or the index is not placed.
    virtual TRMediaPlayerPlayListEntryVisual* GetPlayListEntryVisual(uint32_t track, uint32_t index) const;
    virtual TRMediaPlayerPlayListEntryAudible* GetPlayListEntryAudible(uint32_t track, uint32_t index) const;
    virtual uint32_t LockVisualTracks();
    virtual uint32_t UnlockVisualTracks();
    virtual uint32_t LockAudibleTracks();
    virtual uint32_t UnlockAudibleTracks();
    // Takes no tracks lock (the pending marks keep their own).
    virtual bool HasPendingTrackLayout() const;

    // ---- track editing by entry index (inserts store a copy)
    virtual uint32_t InsertVisualEntry(const TRMediaPlayerPlayListEntry* entry, uint32_t track, uint32_t index,
                                       bool relayout, TRMediaPlayerPlayListEntryVisual** inserted);
    virtual uint32_t InsertAudibleEntry(const TRMediaPlayerPlayListEntry* entry, uint32_t track, uint32_t index,
                                        bool relayout, TRMediaPlayerPlayListEntryAudible** inserted);
    virtual uint32_t DeleteVisualEntryAt(uint32_t track, uint32_t index, bool relayout);
    virtual uint32_t DeleteAudibleEntryAt(uint32_t track, uint32_t index, bool relayout);
    virtual uint32_t DeleteVisualEntryAndAttachmentAt(uint32_t track, uint32_t index);
    virtual uint32_t DeleteAudibleEntryAndAttachmentAt(uint32_t track, uint32_t index);
    virtual uint32_t ReplaceVisualEntryWithPlaceholderAt(uint32_t track, uint32_t index, bool relayout,
                                                         bool takeLock);
    virtual uint32_t ReplaceVisualEntryWithPlaceholderAtLocked(uint32_t track, uint32_t index, bool relayout);
    virtual uint32_t ReplaceAudibleEntryWithPlaceholderAt(uint32_t track, uint32_t index, bool relayout,
                                                          bool takeLock);
    virtual uint32_t ReplaceAudibleEntryWithPlaceholderAtLocked(uint32_t track, uint32_t index, bool relayout);
    virtual uint32_t ReplaceVisualEntryAndAttachmentWithPlaceholdersAt(uint32_t track, uint32_t index);
    virtual uint32_t ReplaceAudibleEntryAndAttachmentWithPlaceholdersAt(uint32_t track, uint32_t index);
    // An empty key text skips the identity check.
    virtual uint32_t ReplaceVisualEntryContents(TRMediaPlayerPlayListEntry* entry,
                                                const TRMediaPlayerPlayListEntry* source, std::string key);
    virtual uint32_t ReplaceAudibleEntryContents(TRMediaPlayerPlayListEntry* entry,
                                                 const TRMediaPlayerPlayListEntry* source, std::string key);
    virtual uint32_t findEntry(const TRMediaPlayerPlayListEntry* entry, uint32_t* track, uint32_t* index,
                               bool takeLock) const;

    // ---- attachments
    virtual uint32_t AttachEntries(TRMediaPlayerPlayListEntry* visual, TRMediaPlayerPlayListEntry* audible);
    virtual uint32_t DetachEntry(TRMediaPlayerPlayListEntry* entry);
    virtual uint32_t GetAttachedEntry(TRMediaPlayerPlayListEntry* entry, TRMediaPlayerPlayListEntry** partner) const;

    // ---- layout and transitions
    // kind 0 both, 1 visual, 2 audible; track -1 (any with the top bit) for all.
    virtual uint32_t UpdateTrackLayout(uint32_t kind, uint32_t track, bool takeLocks);
    virtual uint32_t SetVisualEntryTransition(TRMediaPlayerPlayListEntry* entry,
                                              const TRMediaPlayerPlayListEntryTransitionVisual* transition,
                                              std::string key);
    virtual uint32_t SetAudibleEntryTransition(TRMediaPlayerPlayListEntry* entry,
                                               const TRMediaPlayerPlayListEntryTransitionAudible* transition,
                                               std::string key);
    virtual uint32_t GetVisualTrackNumFrames(uint32_t track, uint32_t* frames, bool takeLock) const;
    virtual uint32_t GetAudibleTrackNumFrames(uint32_t track, uint32_t* frames, bool takeLock) const;
    virtual uint32_t GetVisualEntryEffectiveDurations(uint32_t track, std::vector<uint32_t>* durations) const;
    virtual uint32_t GetAudibleEntryEffectiveDurations(uint32_t track, std::vector<uint32_t>* durations) const;
    virtual uint32_t GetMaxVisualTotalNumFrames(uint32_t track, uint32_t* frames) const;
    virtual uint32_t GetMaxAudibleTotalNumFrames(uint32_t track, uint32_t* frames) const;
    virtual uint32_t IsVisualEntryPlaceholderAt(uint32_t track, uint32_t position, bool* placeholder) const;
    virtual uint32_t IsAudibleEntryPlaceholderAt(uint32_t track, uint32_t position, bool* placeholder) const;
    virtual uint32_t GetVisualTransitionRangeAt(uint32_t track, uint32_t position, uint32_t* first, uint32_t* count,
                                                bool takeLock) const;
    virtual uint32_t GetAudibleTransitionRangeAt(uint32_t track, uint32_t position, uint32_t* first, uint32_t* count,
                                                 bool takeLock) const;
    // No lock: the caller holds the tracks lock when it keeps the entry.
    // None while a layout is pending (its placements may name deleted entries).
    virtual TRMediaPlayerPlayListEntry* GetVisualEntryAtFrame(uint32_t track, uint32_t frame) const;
    virtual TRMediaPlayerPlayListEntry* GetAudibleEntryAtFrame(uint32_t track, uint32_t frame) const;
    // The position of the placement holding frame, or the placements' size.
    virtual size_t FindVisualPlacementAtFrame(const PlayListTrackLayout& layout, uint32_t frame) const;
    virtual size_t FindAudiblePlacementAtFrame(const PlayListTrackLayout& layout, uint32_t frame) const;

    // ---- placement at a frame (an overwrite edit). Without copy the play
    // list owns the entry only when the answer is 0. Every shortening is
    // made before anything is taken out: a refusal leaves the track as it was.
    // A re-layout that fails takes the entry (and the placeholder made for
    // its gap) out again; the track stays marked for layout.
    virtual uint32_t InsertVisualEntryAtFrame(TRMediaPlayerPlayListEntry* entry, uint32_t track, uint32_t frame,
                                              bool copy, bool takeLock, bool split, bool relayout,
                                              TRMediaPlayerPlayListEntryVisual** placed);
    virtual uint32_t InsertAudibleEntryAtFrame(TRMediaPlayerPlayListEntry* entry, uint32_t track, uint32_t frame,
                                               bool copy, bool takeLock, bool split, bool relayout,
                                               TRMediaPlayerPlayListEntryAudible** placed);
    // Copies of both, of equal length, placed and attached to each other.
    virtual uint32_t InsertAttachedEntriesAtFrame(TRMediaPlayerPlayListEntry* visual,
                                                  TRMediaPlayerPlayListEntry* audible, uint32_t visualTrack,
                                                  uint32_t audibleTrack, uint32_t frame,
                                                  TRMediaPlayerPlayListEntryVisual** placedVisual,
                                                  TRMediaPlayerPlayListEntryAudible** placedAudible);

    // ---- trims: freed time becomes a placeholder, growth takes it from one.
    // 23 when a delta was reduced or the neighbour is no placeholder.
    virtual uint32_t TrimVisualEntryAt(uint32_t track, uint32_t index, int32_t startDelta, int32_t endDelta,
                                       bool relayout);
    virtual uint32_t TrimVisualEntry(TRMediaPlayerPlayListEntry* entry, int32_t startDelta, int32_t endDelta,
                                     bool relayout);
    virtual uint32_t TrimAudibleEntryAt(uint32_t track, uint32_t index, int32_t startDelta, int32_t endDelta,
                                        bool relayout);
    virtual uint32_t TrimAudibleEntry(TRMediaPlayerPlayListEntry* entry, int32_t startDelta, int32_t endDelta,
                                      bool relayout);
    virtual uint32_t ResizeVariableLengthVisualEntryAt(uint32_t track, uint32_t index, int32_t startDelta,
                                                       int32_t endDelta, bool relayout);
    virtual uint32_t ResizeVariableLengthVisualEntry(TRMediaPlayerPlayListEntry* entry, int32_t startDelta,
                                                     int32_t endDelta, bool relayout);
    // All bits set for the last entry of a track (no limit).
    virtual uint32_t GetVisualEntryMaxLengthAt(uint32_t track, uint32_t index, uint32_t* frames);
    virtual uint32_t GetVisualEntryMaxLength(TRMediaPlayerPlayListEntry* entry, uint32_t* frames);

    // ---- roll edit: one cut moves, the neighbour and the attached sounds follow.
    virtual uint32_t RollVisualEntryAt(uint32_t track, uint32_t index, int32_t startDelta, int32_t endDelta,
                                       int32_t* appliedStart, int32_t* appliedEnd, uint32_t* cutFrame,
                                       bool relayout);
    virtual uint32_t RollVisualEntry(TRMediaPlayerPlayListEntry* entry, int32_t startDelta, int32_t endDelta,
                                     int32_t* appliedStart, int32_t* appliedEnd, uint32_t* cutFrame,
                                     bool relayout);

    // ---- placeholder runs merge, trailing ones go; track 0 means every track.
    virtual uint32_t ConsolidateVisualPlaceholders(uint32_t track, bool takeLock, bool relayout);
    virtual uint32_t ConsolidateAudiblePlaceholders(uint32_t track, bool takeLock, bool relayout);

    // ---- transitions of an entry and its attached partner
    virtual uint32_t SetVisualEntryTransitionAt(uint32_t track, uint32_t index,
                                                const TRMediaPlayerPlayListEntryTransitionVisual* transition);
    virtual uint32_t SetAudibleEntryTransitionAt(uint32_t track, uint32_t index,
                                                 const TRMediaPlayerPlayListEntryTransitionAudible* transition);
    virtual uint32_t AddEntryTransitions(TRMediaPlayerPlayListEntry* visual, TRMediaPlayerPlayListEntry* audible);
    virtual uint32_t AddEntryTransitionsAtVisual(uint32_t track, uint32_t index);
    virtual uint32_t AddEntryTransitionsAtAudible(uint32_t track, uint32_t index);
    virtual uint32_t RemoveEntryTransitions(TRMediaPlayerPlayListEntry* visual, TRMediaPlayerPlayListEntry* audible);
    virtual uint32_t RemoveEntryTransitionsAt(uint32_t track, uint32_t index);
    virtual bool CanAddEntryTransitions(TRMediaPlayerPlayListEntry* visual, TRMediaPlayerPlayListEntry* audible);
    virtual bool CanAddEntryTransitionsAt(uint32_t track, uint32_t index);
    virtual uint32_t SetEntryTransitionsDurationAt(uint32_t track, uint32_t index, uint32_t frames,
                                                   bool clampToMinimum);
    virtual uint32_t UpdateVisualTransitionAt(uint32_t track, uint32_t index);
    virtual uint32_t UpdateAudibleTransitionAt(uint32_t track, uint32_t index);
    virtual uint32_t RemoveTransitionsOfLastEntries();

    // ---- association snapshot against the reference tracks
    virtual uint32_t TakeAssociationSnapShot(const std::set<TRMediaPlayerPlayListEntry*>& altered,
                                             uint32_t visualTrack, uint32_t audibleTrack);
    virtual uint32_t RestoreAssociationSnapShot();
    // A copy of the snapshot as it stands (for dumps, copies and tests).
    PlayListSnapshot GetAssociationSnapShot() const;
    void SetAssociationSnapShot(const PlayListSnapshot& snapshot);

    // ---- format suggestion and conform queries
    virtual uint32_t SuggestPlayListFormat(uint32_t aspectWidth, uint32_t aspectHeight, PlayListFormat* format,
                                           const PlayListFormatOptions& options);
    virtual uint32_t SuggestConstrainedPlayListFormat(uint32_t aspectWidth, uint32_t aspectHeight,
                                                      uint32_t minWidth, uint32_t minHeight, uint32_t minRate,
                                                      uint32_t minScale, uint32_t maxWidth, uint32_t maxHeight,
                                                      uint32_t maxRate, uint32_t maxScale, PlayListFormat* format,
                                                      const PlayListFormatOptions& options);
    virtual uint32_t GetLargestSourceFormat(PlayListFormat* format);
    virtual bool HasVideoNeedingTransform();
    virtual bool NeedsFrameRateConform();
    virtual uint32_t GetMaxVideoSourceDimensions(uint32_t* width, uint32_t* height);
    virtual uint32_t GetMaxNumStreams(uint32_t* streams);

    // ---- timeline queries
    virtual uint32_t GetVisualEntryIndexAtFrame(uint32_t track, uint32_t frame, uint32_t* index, bool lock) const;
    virtual uint32_t GetAudibleEntryIndexAtFrame(uint32_t track, uint32_t frame, uint32_t* index, bool lock) const;
    virtual uint32_t GetVisualEntryPlacement(uint32_t track, uint32_t index, uint32_t* start, uint32_t* length,
                                             bool lock) const;
    virtual uint32_t GetAudibleEntryPlacement(uint32_t track, uint32_t index, uint32_t* start, uint32_t* length,
                                              bool lock) const;
    virtual uint32_t GetVisualEntryEffectivePlacement(uint32_t track, uint32_t index, uint32_t* start,
                                                      uint32_t* length, bool lock) const;
    virtual uint32_t GetAudibleEntryEffectivePlacement(uint32_t track, uint32_t index, uint32_t* start,
                                                       uint32_t* length, bool lock) const;
    // kinds 0 both, 1 visual, 2 audible; track -1 for every track.
    virtual bool ContainsEntry(uint32_t kinds, int64_t track, const TRMediaPlayerPlayListEntry* entry,
                               bool lock) const;
    // These lay pending tracks out first.
    // The render pipeline's frame dispatch calls this getDispatchFrameCount (the
    // largest track total); the play list's own queries name it GetNumPlayableFrames.
    virtual uint32_t GetNumPlayableFrames(uint32_t* frames);
    // The value a render pipeline hands its importer and effect managers when
    // it starts (0 until set).
    uint32_t getRenderValue(uint32_t* value) const;
    uint32_t setRenderValue(uint32_t value);
    virtual uint32_t GetLongestVisualTrackLength(uint32_t* frames);
    virtual uint32_t GetDurationSeconds(double* seconds);
    virtual uint32_t GetDurationMilliseconds(int32_t* ms);
    // format 1..4 (all alike), else 2.
    virtual uint32_t GetDurationTimecode(uint32_t format, std::string* text);
    virtual uint32_t GetPointInTimecode(uint32_t format, std::string* text);
    virtual uint32_t GetPointOutTimecode(uint32_t format, std::string* text);
    virtual uint32_t GetPointInToPointOutTimecode(uint32_t format, std::string* text);
    virtual uint32_t GetPlayheadTimecode(uint32_t format, std::string* text) const;
    virtual uint32_t GetVisualSourcesInRange(uint32_t first, int32_t count,
                                             std::vector<PlayListSourceRecord>* sources) const;
    virtual uint32_t GetAudibleSourcesInRange(uint32_t first, int32_t count,
                                              std::vector<PlayListSourceRecord>* sources) const;
    virtual uint32_t GetVisualSourceGUIDsInRange(uint32_t first, int32_t count,
                                                 std::set<TRMediaPlayerGUID>* guids) const;
    virtual uint32_t GetAudibleSourceGUIDsInRange(uint32_t first, int32_t count,
                                                  std::set<TRMediaPlayerGUID>* guids) const;
    virtual uint32_t IsVisualRangePlaceholder(uint32_t track, uint32_t first, uint32_t count,
                                              bool* placeholder) const;
    virtual uint32_t IsAudibleRangePlaceholder(uint32_t track, uint32_t first, uint32_t count,
                                               bool* placeholder) const;
    virtual bool IsPlaceholderOnly() const;
    virtual uint32_t GetNumReplacementRequiredEntries(uint32_t* count) const;
    virtual bool IsTemplateReplacementComplete() const;
    virtual TRMediaPlayerPlayListEntry* GetFirstReplacementRequiredEntry() const;
    virtual bool AreAllEntriesTemplateRestricted(bool firstTrackOnly) const;
    // The five request numbers and the flag go to the entry's fillEntryInfo.
    virtual uint32_t GetPlayListEntryVisualInfo(uint32_t track, uint32_t index, uint32_t width, uint32_t height,
                                                uint32_t pixelFormat, uint32_t bitsPerComponent,
                                                uint32_t extraChannels, bool makeThumbnail, PlayListEntryInfo* info);
    virtual uint32_t GetPlayListEntryAudibleInfo(uint32_t track, uint32_t index, uint32_t width, uint32_t height,
                                                 uint32_t pixelFormat, uint32_t bitsPerComponent,
                                                 uint32_t extraChannels, bool makeThumbnail, PlayListEntryInfo* info);
    virtual uint32_t ReleasePlayListEntryInfo(PlayListEntryInfo* info);

    // ---- render descriptions (into the caller's render info)
    // The layers of one frame, bottom first. purpose 1 (export) permits
    // retiming nodes. registerOnly tells the video entries which source
    // frames will be needed and leaves the info empty. 0 also when entries
    // failed on the way (the description is then shorter); 1 not valid; 2
    // no info or a kind other than 1 to 3; 5 or 6 out of memory.
    virtual uint32_t GetRenderInfoVisual(uint32_t frame, TRMediaPlayerPlayListRenderInfoVisual* info,
                                         bool registerOnly, int32_t purpose);
    // The sources of one audio block (one play-list frame); 2 and a silence
    // node at or past the frame length; 1 not valid or no sample rate.
    virtual uint32_t GetRenderInfoAudible(uint32_t frame, TRMediaPlayerPlayListRenderInfoAudible* info);
    // The next `count` placements of each track whose entry at `frame` has
    // played a quarter: a plain video node for every video among them.
    virtual uint32_t GetRenderInfoVisualUpcoming(uint32_t frame, uint32_t count,
                                                 TRMediaPlayerPlayListRenderInfoVisual* info);
    // The frame at a normalised location (for the source-video list of a
    // template slot: the position in its source).
    virtual uint32_t GetRenderInfoVisualNormalized(double location, TRMediaPlayerPlayListRenderInfoVisual* info);
    // One plain title node per title entry; kind must be 3.
    virtual uint32_t GetRenderInfoVisualTitles(uint32_t kind, TRMediaPlayerPlayListRenderInfoVisual* info);
    virtual uint32_t UnsupportedOperation() { return kPlayListNotSupported; }
    // The last frame before and the first after the cut at the start of the
    // entry under `frame` on the info's track, side by side (kind 4 only).
    virtual uint32_t GetRenderInfoVisualCutPointSlip(uint32_t frame, TRMediaPlayerPlayListRenderInfoVisual* info);
    // The title under a normalised point of the playhead frame, top-most
    // first; passing the one found before steps down the stack. Modes: 16
    // the box shifted right by the parallax, 8 left, the others either.
    virtual uint32_t FindTitleAtNormalizedPoint(double x, double y, uint32_t hitMode,
                                                const TRMediaPlayerPlayListEntry* previous,
                                                TRMediaPlayerPlayListEntry** out);

    // ---- effect metadata: the "effects" member of a JSON text becomes the
    // effect chain of a video or still-image entry (its TRHD user data).
    // 0, or 1 with the reason on stderr; a failure keeps the old chain.
    uint32_t SetPlayListEntryVisualMetaData(uint32_t track, uint32_t index, const char* metadata);

    // ---- diagnostic dumps on stdout: 0, or 1 when not valid (nothing printed)
    virtual uint32_t DumpPlayList();
    virtual uint32_t DumpTemplateSummary();
    virtual uint32_t DumpTrackContents();
    virtual uint32_t DumpAttachments();
    // Captures a fresh snapshot against tracks 0 first; its failure is
    // answered without printing.
    virtual uint32_t DumpSnapshot();

    // ---- listeners and callbacks (copies are stored)
    virtual uint32_t AddNormalizedPlayheadLocationListener(const GlobalCallerCallType_double_Procedure* listener);
    virtual uint32_t RemoveNormalizedPlayheadLocationListener(const GlobalCallerCallType_double_Procedure* listener);
    virtual uint32_t RemoveAllNormalizedPlayheadLocationListeners();
    virtual uint32_t AddFrameIndexPlayheadLocationListener(const GlobalCallerCallType_uint32_t_Procedure* listener);
    virtual uint32_t RemoveFrameIndexPlayheadLocationListener(const GlobalCallerCallType_uint32_t_Procedure* listener);
    virtual uint32_t RemoveAllFrameIndexPlayheadLocationListeners();
    virtual uint32_t SetSourceNotFoundCallback(const GlobalCallerSourceNotFoundCallback* callback);
    virtual uint32_t ClearSourceNotFoundCallback();
    virtual uint32_t InvokeSourceNotFoundCallback(const std::string& path, void* data);
    virtual uint32_t SetSourceRelinkCallback(const GlobalCallerSourceRelinkCallback* callback);
    virtual uint32_t ClearSourceRelinkCallback();
    virtual uint32_t InvokeSourceRelinkCallback(const std::string& path, const std::string& guid,
                                                std::string* resultPath, void* resultData);
    virtual uint32_t AddPlayListChangedListener(const GlobalCallerCallTypeProcedure* listener);
    virtual uint32_t RemovePlayListChangedListener(const GlobalCallerCallTypeProcedure* listener);
    virtual uint32_t RemoveAllPlayListChangedListeners();
    virtual uint32_t NotifyPlayListChangedListeners();

    // ---- template lock, conform flag, modification
    virtual bool IsTemplateLocked() const { return m_templateLockState.load() == 1; }
    virtual uint32_t SetTemplateLockState(uint32_t state);
    uint32_t GetTemplateLockState() const { return m_templateLockState.load(); }
    // Visual track `visualTrack`: unrestricted entries become template
    // sources; other visual tracks lose their restrictions; file names lose
    // their folders. Then the play list is template-locked.
    virtual uint32_t LockTemplate(uint32_t visualTrack, uint32_t audibleTrack);
    virtual uint32_t SetOpticallyFlowConform(bool flag);
    virtual uint32_t GetOpticallyFlowConform(bool* flag) const;
    // A rise of the flag tells the changed listeners once. While
    // notifications are suppressed neither a rise nor a clear changes it.
    void SetModified(bool value);
    // Clears the changed flag even while notifications are suppressed: an
    // asset-editing list's clear is no notification.
    void ClearModified();
    bool IsModified() const { return m_modified.load(); }
    // Set and cleared by the asset-editing play lists on the list they edit.
    void SetModifiedNotificationsSuppressed(bool suppressed) { m_modifiedSuppressed = suppressed; }

protected:
    PlayListTrackSet& side(PlayListTrackKind kind) { return kind == PlayListTrackKind::Visual ? m_visual : m_audible; }
    const PlayListTrackSet& side(PlayListTrackKind kind) const {
        return kind == PlayListTrackKind::Visual ? m_visual : m_audible;
    }
    void currentRateAndScale(uint32_t* rate, uint32_t* scale) const;

    // A system-owned placeholder of that many frames (transparent background
    // colour, or silence) at the play list's time base; none when it cannot
    // be made.
    virtual std::unique_ptr<TRMediaPlayerPlayListEntry> makePlaceholderEntry(PlayListTrackKind kind,
                                                                             uint32_t frames);

private:
    static bool isKindEntry(PlayListTrackKind kind, const TRMediaPlayerPlayListEntry* entry);
    uint32_t numTracks(PlayListTrackKind kind, int32_t* count) const;
    uint32_t lastTrackIndex(PlayListTrackKind kind, int32_t* index) const;
    uint32_t trackNumEntries(PlayListTrackKind kind, uint32_t track, uint32_t* count) const;
    TRMediaPlayerPlayListEntry* placedEntry(PlayListTrackKind kind, uint32_t track, uint32_t index) const;
    uint32_t insertEntry(PlayListTrackKind kind, const TRMediaPlayerPlayListEntry* entry, uint32_t track,
                         uint32_t index, bool relayout, TRMediaPlayerPlayListEntry** inserted);
    uint32_t deleteEntryAt(PlayListTrackKind kind, uint32_t track, uint32_t index, bool relayout);
    uint32_t withAttachment(PlayListTrackKind kind, uint32_t track, uint32_t index, bool placeholders);
    uint32_t removeOrReplaceAt(PlayListTrackKind kind, uint32_t track, uint32_t index, bool placeholder);
    uint32_t replaceWithPlaceholderAt(PlayListTrackKind kind, uint32_t track, uint32_t index, bool relayout,
                                      bool takeLock);
    uint32_t replaceContents(PlayListTrackKind kind, TRMediaPlayerPlayListEntry* entry,
                             const TRMediaPlayerPlayListEntry* source, const std::string& key);
    uint32_t setEntryTransition(PlayListTrackKind kind, TRMediaPlayerPlayListEntry* entry,
                                const void* transition, const std::string& key);
    uint32_t placeAtFrame(PlayListTrackKind kind, TRMediaPlayerPlayListEntry* entry, uint32_t track,
                          uint32_t frame, bool copy, bool takeLock, bool split, bool relayout,
                          TRMediaPlayerPlayListEntry** placed);
    uint32_t trimAt(int family, uint32_t track, uint32_t index, int32_t startDelta, int32_t endDelta,
                    bool relayout);
    uint32_t consolidate(PlayListTrackKind kind, uint32_t track, bool takeLock, bool relayout);
    uint32_t transitionPair(TRMediaPlayerPlayListEntry* visual, TRMediaPlayerPlayListEntry* audible, bool add);
    uint32_t pairAt(PlayListTrackKind kind, uint32_t track, uint32_t index, TRMediaPlayerPlayListEntry** visual,
                    TRMediaPlayerPlayListEntry** audible);
    uint32_t collectFormat(bool rotate, const PlayListFormatOptions& options, void* histograms);
    void writeFormat(uint32_t width, uint32_t height, uint32_t rate, uint32_t scale, PlayListFormat* format) const;
    uint32_t layOutAll(uint32_t track);
    uint32_t layOutOne(PlayListTrackKind kind, uint32_t track);
    uint32_t trackNumFrames(PlayListTrackKind kind, uint32_t track, uint32_t* frames, bool takeLock) const;
    uint32_t effectiveDurations(PlayListTrackKind kind, uint32_t track, std::vector<uint32_t>* durations) const;
    uint32_t maxTotalNumFrames(PlayListTrackKind kind, uint32_t track, uint32_t* frames) const;
    uint32_t isPlaceholderAt(PlayListTrackKind kind, uint32_t track, uint32_t position, bool* placeholder) const;
    uint32_t transitionRangeAt(PlayListTrackKind kind, uint32_t track, uint32_t position, uint32_t* first,
                               uint32_t* count, bool takeLock) const;
    TRMediaPlayerPlayListEntry* entryAtFrame(PlayListTrackKind kind, uint32_t track, uint32_t frame) const;
    size_t placementAtFrame(PlayListTrackKind kind, const PlayListTrackLayout& layout, uint32_t frame) const;
    uint32_t entryIndexAtFrame(PlayListTrackKind kind, uint32_t track, uint32_t frame, uint32_t* index,
                               bool lock) const;
    uint32_t entryPlacement(PlayListTrackKind kind, uint32_t track, uint32_t index, uint32_t* start,
                            uint32_t* length, bool effective, bool lock) const;
    uint32_t layOutIfPending();
    uint32_t timecodeOf(uint32_t format, uint32_t frame, std::string* text) const;
    uint32_t pointTimecode(bool out, uint32_t format, std::string* text);
    uint32_t sourcesInRange(PlayListTrackKind kind, uint32_t first, int32_t count,
                            std::vector<PlayListSourceRecord>* sources) const;
    uint32_t sourceGuidsInRange(PlayListTrackKind kind, uint32_t first, int32_t count,
                                std::set<TRMediaPlayerGUID>* guids) const;
    uint32_t rangePlaceholder(PlayListTrackKind kind, uint32_t track, uint32_t first, uint32_t count,
                              bool* placeholder) const;
    uint32_t entryInfo(PlayListTrackKind kind, uint32_t track, uint32_t index, const uint32_t request[5],
                       bool makeThumbnail, PlayListEntryInfo* info);
    void notifyPlayhead(double normalized, uint32_t frame);
    uint32_t describeSourcePosition(TRMediaPlayerPlayListEntryVisualVideo* video, uint32_t kind, double x,
                                    uint32_t frame, TRMediaPlayerPlayListRenderInfoVisual* info);
    static double normalizedFromFrame(uint32_t frame, uint32_t length);

    std::atomic<bool> m_modified{false};
    std::atomic<bool> m_inModifiedNotification{false};
    std::atomic<bool> m_clearModifiedPending{false};
    std::atomic<bool> m_modifiedSuppressed{false};
    std::atomic<uint32_t> m_frameLength{0};
    std::atomic<double> m_backgroundR{0.0};
    std::atomic<double> m_backgroundG{0.0};
    std::atomic<double> m_backgroundB{0.0};
    std::atomic<double> m_backgroundA{1.0};
    std::atomic<bool> m_opticallyFlowConform{false};
    std::atomic<uint32_t> m_frameWidth{0};
    std::atomic<uint32_t> m_frameHeight{0};
    std::atomic<uint32_t> m_audioSampleRate{0};
    std::atomic<double> m_pixelAspectRatio{1.0};
    std::atomic<uint32_t> m_scale{0};
    std::atomic<uint32_t> m_rate{0};
    mutable gcore::Mutex m_rateLock;
    std::atomic<uint32_t> m_playheadFrame{0};
    std::atomic<double> m_playheadNormalized{0.0};
    mutable gcore::Mutex m_playheadLock;
    double m_pointIn = 0.0;
    double m_pointOut = 1.0;
    mutable gcore::Mutex m_pointLock;
    PlayListTrackSet m_audible{PlayListTrackKind::Audible};
    PlayListTrackSet m_visual{PlayListTrackKind::Visual};
    PlayListAttachmentMapping AttachmentMapVisual;   // visual key -> audible partner
    PlayListAttachmentMapping AttachmentMapAudible;  // audible key -> visual partner
    mutable gcore::Mutex m_attachmentsLock;
    PlayListListenerSet<GlobalCallerCallType_double_Procedure> m_normalizedListeners;
    PlayListListenerSet<GlobalCallerCallType_uint32_t_Procedure> m_frameIndexListeners;
    PlayListCallbackSlot<GlobalCallerSourceNotFoundCallback> m_sourceNotFound;
    PlayListCallbackSlot<GlobalCallerSourceRelinkCallback> m_sourceRelink;
    PlayListListenerSet<GlobalCallerCallTypeProcedure> m_changedListeners;
    mutable gcore::Mutex m_snapshotLock;
    PlayListSnapshot m_snapshot;
    std::atomic<uint32_t> m_templateLockState{0};
    std::atomic<uint32_t> m_renderValue{0};
    std::atomic<bool> m_valid{false};
};
