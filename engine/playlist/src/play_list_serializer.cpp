/*
 * Writes a play list into a tree of serialized nodes and rebuilds a play list from such a tree.
 * Writing gathers children in PendingChildren, which owns them until a node takes them over, and
 * produces the layout with named children. Reading accepts that layout and the numbered one
 * through StoredChildren, fetches the plain values first and then leaves tracks and attachments to
 * PlayListTreeReader. The reader remembers by GUID which entries it rebuilt or dropped, so both
 * sides' tracks must be read before the attachments that refer to them. Class tag and version in
 * the root node decide whether and how it is read.
 */
#include <cstdio>
#include <memory>
#include <set>

#include "engine/entries/entry_audio_file.h"
#include "engine/entries/entry_silence.h"
#include "engine/entries/entry_title.h"
#include "engine/entries/entry_video.h"
#include "engine/entries/media_services.h"
#include "engine/entries/string_attribute.h"
#include "engine/playlist/copy_into_format.h"
#include "engine/playlist/play_list.h"
#include "engine/playlist/play_list_storyboard.h"

namespace {

// The play list's key table: key k has the identifier 1025 + k, which is
// also its number in the oldest (numbered) layout.
enum PlayListKey : uint32_t {
    // The order must match kPlayListKeyNames, and a new key belongs at the end of both: inserting
    // one in the middle would renumber the later keys, and numbered nodes already stored would be
    // read wrongly.
    kKeyFrameWidth = 1025, kKeyFrameHeight, kKeyAudioSampleRate, kKeyPixelAspecRatio, kKeyPlayRate, kKeyPlayScale,
    kKeyPlayHeadLocation, kKeyPointIn, kKeyPointOut, kKeyBackgroundR, kKeyBackgroundG, kKeyBackgroundB,
    kKeyBackgroundA, kKeyTracksVisual, kKeyTracksAudible, kKeyTrackEntries, kKeyAttachmentMap,
    kKeyAttachmentMapEntryVisual, kKeyAttachmentMapEntryAudible, kKeyTemplateLockState, kKeyOpticallyFlowConform,
};

// These strings are the child names in stored nodes, so their spelling, "PixelAspecRatio"
// included, has to stay: a corrected name would not be found in nodes written earlier.
const char* const kPlayListKeyNames[] = {
    "FrameWidth", "FrameHeight", "AudioSampleRate", "PixelAspecRatio", "PlayRate", "PlayScale",
    "PlayHeadLocation", "PointIn", "PointOut", "NormalizedBackgroundColorR", "NormalizedBackgroundColorG",
    "NormalizedBackgroundColorB", "NormalizedBackgroundColorA", "TracksVisual", "TracksAudible", "TrackEntries",
    "AttachmentMap", "AttachmentMapEntryVisual", "AttachmentMapEntryAudible", "TemplateLockState",
    "OpticallyFlowConform",
};

// kKeyPlayRate is 1029, which gives index 4 and so "PlayRate". The index is not checked; the
// argument has to be one of the PlayListKey values.
const char* playListKeyName(uint32_t key) { return kPlayListKeyNames[key - kKeyFrameWidth]; }

using NodePtr = std::unique_ptr<TRMediaPlayerSerializedObject>;

// Children collected before they move into a node; frees what never moved.
struct PendingChildren {
    // The map holds raw pointers that belong to this object. The destructor deletes what is still
    // in it, so setProperties has to take the children it accepts out of the map.
    TRSerializedProperties map;
    ~PendingChildren() {
        for (auto& kv : map) delete kv.second;
    }
    // Ownership passes to the map only after the insertion succeeded. With a duplicate key the
    // unique_ptr still holds the node and frees it on return, and the first child under that key
    // stays.
    uint32_t add(const std::string& key, NodePtr node) {
        if (!map.emplace(key, node.get()).second) return kPlayListNotAvailable;
        node.release();
        return kPlayListOk;
    }
    // A Properties node holding the collected children.
    uint32_t intoNode(NodePtr* out) {
        // On failure the new node is freed here, and children still in the map go with this
        // object.
        NodePtr node(TRMediaPlayerSerializedObject::create());
        if (!node) return kPlayListOutOfMemory;
        uint32_t rc = node->setProperties(&map);
        if (rc != kTROk) return rc;
        *out = std::move(node);
        return kPlayListOk;
    }
};

// Creates one value node, lets set fill it and files it under the name of the key. set answers a
// status as uint32_t; after a failure the half-made node is freed and nothing is added.
template <typename Setter>
uint32_t addLeaf(PendingChildren* children, uint32_t key, Setter set) {
    NodePtr node(TRMediaPlayerSerializedObject::create());
    if (!node) return kPlayListOutOfMemory;
    const uint32_t rc = set(node.get());
    if (rc != kTROk) return rc;
    return children->add(playListKeyName(key), std::move(node));
}

// The children of a node in either layout: by name (version 1) or by
// number (version 0, numbered by key identifier or by position).
struct StoredChildren {
    // Has to be set before read, because it decides which of the two maps is filled and later
    // searched. The child pointers are borrowed from the tree, which must outlive this object.
    bool numbered = false;
    TRSerializedProperties named;
    TRSerializedIndexMap indexed;

    uint32_t read(const TRMediaPlayerSerializedObject* node) {
        return numbered ? node->getEnumIndexMap(&indexed) : node->getProperties(&named);
    }
    // 5 when absent or without a child.
    uint32_t find(const std::string& name, uint64_t number, TRMediaPlayerSerializedObject** child) const {
        // An entry that is present with a null child is treated like a missing one, so callers may
        // use *child without a test after OK. On failure *child is left alone.
        TRMediaPlayerSerializedObject* found = nullptr;
        if (numbered) {
            auto it = indexed.find(number);
            if (it != indexed.end()) found = it->second;
        } else {
            auto it = named.find(name);
            if (it != named.end()) found = it->second;
        }
        if (!found) return kPlayListNotAvailable;
        *child = found;
        return kPlayListOk;
    }
    // Works for both layouts because the key value itself is the number of the child in the
    // numbered one: kKeyFrameWidth is looked up as "FrameWidth" or as 1025.
    uint32_t find(uint32_t key, TRMediaPlayerSerializedObject** child) const {
        return find(playListKeyName(key), key, child);
    }
    // A tree doesn't mix the layouts, so the child table takes over the numbered flag of its
    // parent before it is read.
    uint32_t childrenOf(uint32_t key, StoredChildren* out) const {
        TRMediaPlayerSerializedObject* child = nullptr;
        uint32_t rc = find(key, &child);
        if (rc != kPlayListOk) return rc;
        out->numbered = numbered;
        return out->read(child);
    }
};

// The number after the leading run of the letters of "Track"; false when
// there is none.
bool trackNumberFromKey(const std::string& key, uint32_t* number) {
    // The run may hold these letters in any order and number. "Track12" gives 12, while "Track"
    // and "Track1a" give false. On false, *number is not written.
    size_t pos = 0;
    while (pos < key.size() && std::string("Track").find(key[pos]) != std::string::npos) ++pos;
    if (pos == key.size()) return false;
    uint64_t value = 0;
    for (size_t i = pos; i < key.size(); ++i) {
        if (key[i] < '0' || key[i] > '9') return false;
        value = value * 10 + uint64_t(key[i] - '0');
        // Tested after each digit, so value stays far below the 64-bit limit however long the key
        // is. "Track4294967295" is still accepted, "Track4294967296" is not.
        if (value > 0xFFFFFFFFu) return false;
    }
    *number = uint32_t(value);
    return true;
}

// Finds out by really opening the file, so a file that exists but may not be read counts as
// missing too.
bool fileOpensForReading(const std::string& path) {
    if (path.empty()) return false;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    std::fclose(f);
    return true;
}

}  // namespace

// Copies the state into children under the locks and attaches them to node in a single step at the
// end. An early return therefore leaves node without children, and the collected ones are freed by
// their PendingChildren. Visual, audible and attachments locks stay held to the end, so tracks and
// attachments are written in a state that fits together.
TRStatus TRMediaPlayerPlayList::serialize(TRMediaPlayerSerializedObject* node) {
    if (!node) return TRStatus(kPlayListBadArgument);
    // The playhead lock comes before the tracks locks.
    uint32_t playhead = 0;
    {
        gcore::AutoLock hold(m_playheadLock);
        playhead = m_playheadFrame;
    }
    gcore::AutoLock visualHold(m_visual.lock);
    gcore::AutoLock audibleHold(m_audible.lock);
    gcore::AutoLock attachmentsHold(m_attachmentsLock);

    uint32_t rate = 0, scale = 0;
    currentRateAndScale(&rate, &scale);
    double pointIn = 0.0, pointOut = 0.0;
    {
        gcore::AutoLock hold(m_pointLock);
        pointIn = m_pointIn;
        pointOut = m_pointOut;
    }

    PendingChildren props;
    auto u32 = [&](uint32_t key, uint32_t v) {
        return addLeaf(&props, key, [v](TRMediaPlayerSerializedObject* n) { return uint32_t(n->setUInt32(v)); });
    };
    auto dbl = [&](uint32_t key, double v) {
        return addLeaf(&props, key, [v](TRMediaPlayerSerializedObject* n) { return uint32_t(n->setDouble(v)); });
    };
    uint32_t rc = kPlayListOk;
    const int32_t lockState = int32_t(m_templateLockState.load());
    const bool conform = m_opticallyFlowConform;
    // The chain stops at the first status that isn't zero, and rc then holds that status.
    if ((rc = u32(kKeyFrameWidth, m_frameWidth)) || (rc = u32(kKeyFrameHeight, m_frameHeight)) ||
        (rc = u32(kKeyAudioSampleRate, m_audioSampleRate)) || (rc = dbl(kKeyPixelAspecRatio, m_pixelAspectRatio)) ||
        (rc = u32(kKeyPlayRate, rate)) || (rc = u32(kKeyPlayScale, scale)) ||
        (rc = u32(kKeyPlayHeadLocation, playhead)) || (rc = dbl(kKeyPointIn, pointIn)) ||
        (rc = dbl(kKeyPointOut, pointOut)) || (rc = dbl(kKeyBackgroundR, m_backgroundR)) ||
        (rc = dbl(kKeyBackgroundG, m_backgroundG)) || (rc = dbl(kKeyBackgroundB, m_backgroundB)) ||
        (rc = dbl(kKeyBackgroundA, m_backgroundA)) ||
        (rc = addLeaf(&props, kKeyTemplateLockState,
                      [lockState](TRMediaPlayerSerializedObject* n) { return uint32_t(n->setEnum(lockState)); })) ||
        (rc = addLeaf(&props, kKeyOpticallyFlowConform,
                      [conform](TRMediaPlayerSerializedObject* n) { return uint32_t(n->setBool(conform)); })))
        return TRStatus(rc);

    for (const PlayListTrackSet* set : {&m_visual, &m_audible}) {
        PendingChildren tracks;
        for (const auto& track : set->tracks) {
            PendingChildren entries;
            for (const auto& entry : track.second) {
                NodePtr entryNode(TRMediaPlayerSerializedObject::create());
                if (!entryNode) return TRStatus(kPlayListOutOfMemory);
                if ((rc = entry->serialize(entryNode.get())) != kTROk) return TRStatus(rc);
                // The key comes from the entry's own index, and readTrack asks for 0, 1, 2 and so
                // on without a gap. Two entries with the same index would collide in add and end
                // the writing.
                if ((rc = entries.add(trListKey("Entry", int32_t(entry->getEntryIndex())), std::move(entryNode))))
                    return TRStatus(rc);
            }
            // Each track gets a node of its own with the entry table as its child, so reading has
            // to go down two levels: the track first, then TrackEntries.
            PendingChildren trackChildren;
            NodePtr entriesNode, trackNode;
            if ((rc = entries.intoNode(&entriesNode)) ||
                (rc = trackChildren.add(playListKeyName(kKeyTrackEntries), std::move(entriesNode))) ||
                (rc = trackChildren.intoNode(&trackNode)) ||
                (rc = tracks.add(trListKey("Track", int32_t(track.first)), std::move(trackNode))))
                return TRStatus(rc);
        }
        NodePtr tracksNode;
        if ((rc = tracks.intoNode(&tracksNode)) ||
            (rc = props.add(playListKeyName(set == &m_visual ? kKeyTracksVisual : kKeyTracksAudible),
                            std::move(tracksNode))))
            return TRStatus(rc);
    }

    PendingChildren attachments;
    // Numbers the attachments so that their keys differ. The reader takes the pairs by the GUIDs
    // inside and gives the number no meaning.
    int32_t counter = 0;
    // Walking the visual map is enough for the pairs, since each element names the visual entry in
    // its key and the audible one in its value.
    for (const auto& pair : AttachmentMapVisual) {
        PendingChildren one;
        const TRMediaPlayerGUID visual(pair.first), audible(pair.second.key);
        NodePtr attachmentNode;
        auto guid = [](const TRMediaPlayerGUID& g) {
            return [g](TRMediaPlayerSerializedObject* n) { return uint32_t(n->setGUID(g)); };
        };
        if ((rc = addLeaf(&one, kKeyAttachmentMapEntryVisual, guid(visual))) ||
            (rc = addLeaf(&one, kKeyAttachmentMapEntryAudible, guid(audible))) ||
            (rc = one.intoNode(&attachmentNode)) ||
            (rc = attachments.add(trListKey("Attachment", counter++), std::move(attachmentNode))))
            return TRStatus(rc);
    }
    NodePtr attachmentsNode;
    if ((rc = attachments.intoNode(&attachmentsNode)) ||
        (rc = props.add(playListKeyName(kKeyAttachmentMap), std::move(attachmentsNode))))
        return TRStatus(rc);

    if ((rc = node->setProperties(&props.map)) != kTROk) return TRStatus(rc);
    // Class tag and version are set once the children are in place. deserialize compares the tag
    // first, and version 1 tells it to look children up by name.
    node->setClassName(PlayListClassTag());
    node->setVersion(1);
    return kTROk;
}

namespace {

// Rebuilds the tracks and attachments of a play list from its node; a friend
// of the play list so that the reader's steps stay out of its header.
class PlayListTreeReader {
public:
    explicit PlayListTreeReader(TRMediaPlayerPlayList* playList) : m_playList(playList) {}

    uint32_t readTracks(PlayListTrackKind kind, const StoredChildren& tracks);
    uint32_t readAttachments(const StoredChildren& attachments);

private:
    using EntryPtr = std::unique_ptr<TRMediaPlayerPlayListEntry>;

    // number counts only if hasNumber is true. A track without a number is an error as soon as one
    // of its entries is to be kept; with none kept it is passed over.
    uint32_t readTrack(PlayListTrackKind kind, bool hasNumber, uint32_t number, TRMediaPlayerSerializedObject* track,
                       bool numbered);
    // Re-links a missing source: false drops the entry. Errors that stop
    // the reading go to *rc.
    bool relinkVisual(EntryPtr* entry, uint32_t* rc);
    bool relinkAudible(EntryPtr* entry);
    // The answer of the source-not-found callback, or empty.
    std::string askForSource(const std::string& path);
    // Removes the rebuilt entry whose attached partner was dropped. An entry that is not found, or
    // can't be deleted, does not stop the reading.
    uint32_t dropPartner(PlayListTrackKind kind, const std::string& key);

    TRMediaPlayerPlayList* m_playList;
    // Index 0 is the visual side and 1 the audible one, keyed by GUID string. The pointers are to
    // the entries inside the play list, not to the temporary ones read from the tree.
    std::map<std::string, TRMediaPlayerPlayListEntry*> m_rebuilt[2];
    // GUIDs of stored entries left out by the relinking, with the same two indexes. They let
    // readAttachments tell a dropped entry from one that was never in the tracks.
    std::set<std::string> m_dropped[2];
};

// Track numbers come from the child's number or from the digits in its name, not from the order of
// the walk. A child number above 32 bits is passed on as no number, since the cast would otherwise
// turn 4294967296 into track 0.
uint32_t PlayListTreeReader::readTracks(PlayListTrackKind kind, const StoredChildren& tracks) {
    uint32_t rc = kPlayListOk;
    if (tracks.numbered) {
        for (const auto& kv : tracks.indexed)
            if ((rc = readTrack(kind, kv.first <= 0xFFFFFFFFu, uint32_t(kv.first), kv.second, true))) return rc;
    } else {
        for (const auto& kv : tracks.named) {
            uint32_t number = 0;
            const bool hasNumber = trackNumberFromKey(kv.first, &number);
            if ((rc = readTrack(kind, hasNumber, number, kv.second, false))) return rc;
        }
    }
    return kPlayListOk;
}

uint32_t PlayListTreeReader::readTrack(PlayListTrackKind kind, bool hasNumber, uint32_t number,
                                       TRMediaPlayerSerializedObject* track, bool numbered) {
    const bool visual = kind == PlayListTrackKind::Visual;
    if (!track) return kPlayListBadArgument;
    StoredChildren trackChildren, entries;
    trackChildren.numbered = numbered;
    uint32_t rc = trackChildren.read(track);
    if (rc) return rc;
    rc = trackChildren.childrenOf(kKeyTrackEntries, &entries);
    // TrackEntries is required: a track without it is malformed, so the lookup's not-available
    // answer becomes a bad argument.
    if (rc == kPlayListNotAvailable) return kPlayListBadArgument;
    if (rc) return rc;
    const size_t count = numbered ? entries.indexed.size() : entries.named.size();
    // Counts the entries kept, separately from j. If entry 1 of 0, 1 and 2 is dropped, entry 2
    // goes to position 1, so the track gets no hole. If it stays 0, nothing was inserted and the
    // final layout is skipped, which would refuse a track that doesn't exist.
    uint32_t placed = 0;
    for (size_t j = 0; j < count; ++j) {
        TRMediaPlayerSerializedObject* child = nullptr;
        // Entries are fetched by number and not in map order, where a key ending in 10 can sort
        // before one ending in 2. A gap in the numbers makes the whole track a bad argument.
        if (entries.find(trListKey("Entry", int32_t(j)), j, &child)) return kPlayListBadArgument;
        EntryPtr entry;
        if (visual)
            entry = TRMediaPlayerPlayListEntryVisual::createFromSerialized(child);
        else
            entry = TRMediaPlayerPlayListEntryAudible::createFromSerialized(child);
        if (!entry) return kPlayListBadArgument;

        const bool keep = visual ? relinkVisual(&entry, &rc) : relinkAudible(&entry);
        // rc is tested before keep, because relinkVisual answers false both for an entry to drop
        // and for an error that must end the reading.
        if (rc) return rc;
        if (!keep) {
            // Noted so that an attachment to this entry is later resolved by removing its partner
            // and not reported as an error.
            if (entry) m_dropped[visual ? 0 : 1].insert(entry->getGuid().toString());
            continue;
        }
        if (!hasNumber) return kPlayListNotAvailable;
        TRMediaPlayerPlayListEntry* inserted = nullptr;
        if (visual) {
            TRMediaPlayerPlayListEntryVisual* copy = nullptr;
            rc = m_playList->InsertVisualEntry(entry.get(), number, placed, false, &copy);
            inserted = copy;
        } else {
            TRMediaPlayerPlayListEntryAudible* copy = nullptr;
            rc = m_playList->InsertAudibleEntry(entry.get(), number, placed, false, &copy);
            inserted = copy;
        }
        if (rc) return rc;
        if (!inserted) return kPlayListNotAvailable;
        ++placed;
        // The inserted entry takes over the GUID of the one that was read, because the attachments
        // name their entries by it. Two entries with the same GUID on one side would make those
        // references ambiguous, so the emplace below refuses the second.
        inserted->setGuid(entry->getGuid());
        if (!m_rebuilt[visual ? 0 : 1].emplace(inserted->getGuid().toString(), inserted).second)
            return kPlayListNotAvailable;
    }
    // One layout per track, not one per entry: a long list reads in linear time.
    return placed ? m_playList->UpdateTrackLayout(visual ? 1 : 2, number, true) : uint32_t(kPlayListOk);
}

// A callback that fails and one that gives no path come out the same: an empty string, on which
// both callers drop the entry.
std::string PlayListTreeReader::askForSource(const std::string& path) {
    std::string answer;
    if (m_playList->InvokeSourceNotFoundCallback(path, &answer) != kPlayListOk) return std::string();
    return answer;
}

// Handles two kinds of visual entry and keeps the others as they are. A video without a usable
// source is replaced by one made from the callback's path, or dropped. A title depends on its font
// file: if that can't be opened, the callback may name another one.
bool PlayListTreeReader::relinkVisual(EntryPtr* entry, uint32_t* rc) {
    if (auto* video = dynamic_cast<TRMediaPlayerPlayListEntryVisualVideo*>(entry->get())) {
        if (video->isSourceUsable()) return true;
        std::string path;
        if (!video->isValid() || video->getFilePath(&path) != kTROk) return false;
        const std::string answer = askForSource(path);
        if (answer.empty()) return false;
        auto replacement = TRMediaPlayerPlayListEntryVisualVideo::createReplacement(answer, video);
        if (!replacement) return false;
        *entry = std::move(replacement);
        return true;
    }
    if (auto* title = dynamic_cast<TRMediaPlayerPlayListEntryVisualTitle*>(entry->get())) {
        // An invalid title ends the reading, whereas an invalid video with an unusable source is
        // merely dropped.
        if (!title->isValid()) {
            *rc = kPlayListNotValid;
            return false;
        }
        TRMediaPlayerStringAttribute style;
        if ((*rc = title->getStringAttribute(&style))) return false;
        const auto font = style.fontNameMap().find(TRMediaPlayerStringAttribute::kWholeText);
        // Only the font set for the whole text is looked at. A title without one, or with a font
        // file that opens, stays as it is.
        if (font == style.fontNameMap().end() || fileOpensForReading(font->second)) return true;
        const auto token = style.osSpecificFontTokenMap().find(TRMediaPlayerStringAttribute::kWholeText);
        std::string newPath, newToken;
        // The new font must open as well; a callback that succeeds but names an unreadable file
        // still leads to the title being dropped.
        if (m_playList->InvokeSourceRelinkCallback(
                font->second, token == style.osSpecificFontTokenMap().end() ? std::string() : token->second,
                &newPath, &newToken) != kPlayListOk ||
            !fileOpensForReading(newPath))
            return false;
        style.setFontName(newPath);
        // With no new token the stored one is removed, since it would otherwise stay beside a font
        // path it was not given for.
        if (newToken.empty())
            style.clearOSSpecificFontToken();
        else
            style.setOSSpecificFontToken(newToken);
        *rc = title->setStringAttribute(&style);
        return *rc == kPlayListOk;
    }
    return true;
}

// Audible entries that don't come from a file are kept at once. For the others an unreadable
// source is replaced first, and then the data format is taken from the file actually in use. There
// is no status to report: a failure here drops the entry.
bool PlayListTreeReader::relinkAudible(EntryPtr* entry) {
    auto* file = dynamic_cast<TRMediaPlayerPlayListEntryAudibleFileBasedAudio*>(entry->get());
    if (!file) return true;
    std::string path;
    if (!file->isSourceReadable()) {
        uint32_t track = 0;
        if (file->getFileName(&path) != kTROk) return false;
        const std::string answer = askForSource(path);
        if (answer.empty() || file->getTrackIndex(&track) != kTROk) return false;
        EntryPtr replacement;
        // The replacement has to be of the same type as the stored entry. A file-based entry that
        // is neither of the two gets none and is dropped.
        if (auto* clip = dynamic_cast<TRMediaPlayerPlayListEntryAudibleClipAudio*>(file))
            replacement = TRMediaPlayerPlayListEntryAudibleClipAudio::createReplacement(answer, track, clip);
        else if (auto* alone = dynamic_cast<TRMediaPlayerPlayListEntryAudibleStandaloneAudio*>(file))
            replacement = TRMediaPlayerPlayListEntryAudibleStandaloneAudio::createReplacement(answer, track, alone);
        if (!replacement) return false;
        *entry = std::move(replacement);
        // The assignment above destroyed the old entry, so file must be pointed at the replacement
        // before it is used again.
        file = static_cast<TRMediaPlayerPlayListEntryAudibleFileBasedAudio*>(entry->get());
    }
    // The stored data format follows the file as it is now.
    if (file->getFileName(&path) != kTROk) return false;
    const TRMediaServices* services = trMediaServices();
    std::vector<AudioTrackInfo> streams;
    uint32_t track = 0;
    // The format is updated only if the probe works and the track exists in the file. With two
    // streams, track 1 takes the codec of the second, while track 2 keeps the stored format. None
    // of these failures drops the entry.
    if (services && services->probeAudioTracks && services->probeAudioTracks(path, &streams) == kTROk &&
        file->getTrackIndex(&track) == kTROk && track < streams.size())
        file->setDataFormat(streams[track].codec);
    return true;
}

uint32_t PlayListTreeReader::dropPartner(PlayListTrackKind kind, const std::string& key) {
    const bool visual = kind == PlayListTrackKind::Visual;
    auto& rebuilt = m_rebuilt[visual ? 0 : 1];
    auto it = rebuilt.find(key);
    if (it == rebuilt.end()) return kPlayListOk;
    uint32_t track = 0, index = 0;
    // The position is asked for now and not remembered from the insertion, because earlier
    // removals may have moved the entry.
    if (m_playList->findEntry(it->second, &track, &index, true) != kPlayListOk) return kPlayListOk;
    const uint32_t rc = visual ? m_playList->DeleteVisualEntryAt(track, index, true)
                               : m_playList->DeleteAudibleEntryAt(track, index, true);
    if (rc != kPlayListOk) return kPlayListOk;
    // The pointer in the map refers to an entry that has just been deleted, so it must not stay
    // there for a later attachment.
    rebuilt.erase(it);
    // With -1 a successful pass also takes away the pending marks of both sides.
    return m_playList->UpdateTrackLayout(0, uint32_t(-1), true);
}

// Sorts each stored pair by what became of its two entries. Both dropped: the pair is skipped. One
// dropped: the other is removed from the play list too. Both rebuilt: they are attached. An entry
// that is neither dropped nor rebuilt means the tree refers to something it doesn't contain, and
// reading ends.
uint32_t PlayListTreeReader::readAttachments(const StoredChildren& attachments) {
    std::vector<TRMediaPlayerSerializedObject*> nodes;
    if (attachments.numbered)
        for (const auto& kv : attachments.indexed) nodes.push_back(kv.second);
    else
        for (const auto& kv : attachments.named) nodes.push_back(kv.second);
    for (TRMediaPlayerSerializedObject* node : nodes) {
        if (!node) return kPlayListBadArgument;
        StoredChildren pair;
        pair.numbered = attachments.numbered;
        uint32_t rc = pair.read(node);
        if (rc) return rc;
        TRMediaPlayerSerializedObject *visualNode = nullptr, *audibleNode = nullptr;
        if (pair.find(kKeyAttachmentMapEntryVisual, &visualNode) || pair.find(kKeyAttachmentMapEntryAudible, &audibleNode))
            return kPlayListBadArgument;
        TRMediaPlayerGUID visualGuid, audibleGuid;
        if ((rc = visualNode->getGUID(&visualGuid)) || (rc = audibleNode->getGUID(&audibleGuid))) return rc;
        const std::string v = visualGuid.toString(), a = audibleGuid.toString();
        const bool visualDropped = m_dropped[0].count(v) != 0, audibleDropped = m_dropped[1].count(a) != 0;
        if (visualDropped && audibleDropped) continue;
        if (visualDropped) {
            if ((rc = dropPartner(PlayListTrackKind::Audible, a))) return rc;
            continue;
        }
        if (audibleDropped) {
            if ((rc = dropPartner(PlayListTrackKind::Visual, v))) return rc;
            continue;
        }
        auto vi = m_rebuilt[0].find(v);
        auto ai = m_rebuilt[1].find(a);
        if (vi == m_rebuilt[0].end() || ai == m_rebuilt[1].end()) return kPlayListNotAvailable;
        if ((rc = m_playList->AttachEntries(vi->second, ai->second))) return rc;
        // Silence has no picture of its own to take a frame rate from, so it is given the rate of
        // the visual entry it is attached to.
        if (auto* silence = dynamic_cast<TRMediaPlayerPlayListEntryAudibleSilence*>(ai->second)) {
            uint32_t rate = 0, scale = 0;
            // The cast holds because readTrack puts only entries from InsertVisualEntry under
            // index 0.
            auto* picture = static_cast<TRMediaPlayerPlayListEntryVisual*>(vi->second);
            if ((rc = picture->getFrameRate(&rate, &scale)) || (rc = silence->setVideoFrameRate(rate, scale)))
                return rc;
        }
    }
    return kPlayListOk;
}

}  // namespace

// Reads in three stages: plain values and child tables under the track locks, then tracks and
// attachments through the reader, then the full layout and the playhead's relative position. A
// failure after the class check goes through fail and leaves the play list marked as not valid.
TRStatus TRMediaPlayerPlayList::deserialize(TRMediaPlayerSerializedObject* node) {
    if (!node) return TRStatus(kPlayListBadArgument);
    // Comes before the class check, so a node with another tag still costs the play list its
    // contents. A null node does not.
    Clear();
    if (node->getClassName() != PlayListClassTag()) return TRStatus(kPlayListBadArgument);

    const uint32_t version = node->getVersion();
    StoredChildren root, visualTracks, audibleTracks, attachments;
    uint32_t rc = kPlayListOk;
    auto fail = [this](uint32_t code) {
        m_valid = false;
        return TRStatus(code);
    };
    if (version > 1) return fail(kPlayListNotAvailable);
    // Version 0 is the numbered layout and version 1 the named one; the flag passes from here down
    // to the tables below the root.
    root.numbered = version == 0;
    uint32_t playhead = 0;
    {
        gcore::AutoLock visualHold(m_visual.lock);
        gcore::AutoLock audibleHold(m_audible.lock);
        gcore::AutoLock attachmentsHold(m_attachmentsLock);
        // A version-0 node of another kind has no numbered children, so its
        // first required lookup fails.
        if (!root.numbered || node->getValueType() == kTRValueEnumIndexMap)
            if ((rc = root.read(node))) return fail(rc);
        TRMediaPlayerSerializedObject* child = nullptr;
        auto u32 = [&](uint32_t key, uint32_t* out) {
            uint32_t r = root.find(key, &child);
            return r ? r : uint32_t(child->getUInt32(out));
        };
        auto dbl = [&](uint32_t key, double* out) {
            uint32_t r = root.find(key, &child);
            return r ? r : uint32_t(child->getDouble(out));
        };
        // Left without initial values: the chain below ends at the first failure, and the members
        // are assigned only after it has succeeded. Missing values thus don't leave the play list
        // with half of the stored settings.
        uint32_t width, height, sampleRate, rate, scale;
        double aspect, pointIn, pointOut, r, g, b, a;
        if ((rc = u32(kKeyFrameWidth, &width)) || (rc = u32(kKeyFrameHeight, &height)) ||
            (rc = u32(kKeyAudioSampleRate, &sampleRate)) || (rc = dbl(kKeyPixelAspecRatio, &aspect)) ||
            (rc = u32(kKeyPlayRate, &rate)) || (rc = u32(kKeyPlayScale, &scale)) ||
            (rc = u32(kKeyPlayHeadLocation, &playhead)) || (rc = dbl(kKeyPointIn, &pointIn)) ||
            (rc = dbl(kKeyPointOut, &pointOut)) || (rc = dbl(kKeyBackgroundR, &r)) ||
            (rc = dbl(kKeyBackgroundG, &g)) || (rc = dbl(kKeyBackgroundB, &b)) || (rc = dbl(kKeyBackgroundA, &a)))
            return fail(rc);
        int32_t lockState = int32_t(m_templateLockState.load());
        // Lock state and flow setting are optional, unlike the values above. If absent, the lock
        // state keeps its present value and the flow setting becomes false; if present but
        // unreadable, they are an error.
        if (root.find(kKeyTemplateLockState, &child) == kPlayListOk && (rc = child->getEnum(&lockState)))
            return fail(rc);
        bool conform = false;
        if (root.find(kKeyOpticallyFlowConform, &child) == kPlayListOk && (rc = child->getBool(&conform)))
            return fail(rc);
        // The three tables are required even when they are empty. They are fetched before the
        // members change, so a missing one is noticed in time.
        if ((rc = root.childrenOf(kKeyTracksVisual, &visualTracks)) ||
            (rc = root.childrenOf(kKeyTracksAudible, &audibleTracks)) ||
            (rc = root.childrenOf(kKeyAttachmentMap, &attachments)))
            return fail(rc);

        m_frameWidth = width;
        m_frameHeight = height;
        m_audioSampleRate = sampleRate;
        m_pixelAspectRatio = aspect;
        {
            gcore::AutoLock hold(m_rateLock);
            m_rate = rate;
            m_scale = scale;
        }
        {
            gcore::AutoLock hold(m_pointLock);
            m_pointIn = pointIn;
            m_pointOut = pointOut;
        }
        m_backgroundR = r;
        m_backgroundG = g;
        m_backgroundB = b;
        m_backgroundA = a;
        // Stored as a signed enum value by serialize, so it is converted back to the unsigned
        // member here.
        m_templateLockState = uint32_t(lockState);
        m_opticallyFlowConform = conform;
    }

    {
        // Taken alone: the playhead lock comes before the tracks locks.
        gcore::AutoLock hold(m_playheadLock);
        m_playheadFrame = playhead;
    }

    // Must run after the track locks are released, because UpdateTrackLayout takes them itself.
    // Visual and audible tracks come before the attachments, which look up entries of both sides.
    PlayListTreeReader reader(this);
    if ((rc = reader.readTracks(PlayListTrackKind::Visual, visualTracks)) ||
        (rc = reader.readTracks(PlayListTrackKind::Audible, audibleTracks)) ||
        (rc = reader.readAttachments(attachments)) || (rc = UpdateTrackLayout(0, uint32_t(-1), true)))
        return fail(rc);

    {
        // Has to wait for the full layout above, which settles m_frameLength.
        gcore::AutoLock hold(m_playheadLock);
        m_playheadNormalized = divideOrZero(m_playheadFrame, m_frameLength);
    }
    m_valid = true;
    return kTROk;
}

// Chooses the reader by the node's class tag and not by the type of playList alone. A tag that is
// known but can't be read into this object answers kPlayListNotAvailable, an unknown tag
// kPlayListBadArgument.
uint32_t TRMediaPlayerPlayList::deserializeByClassTag(TRMediaPlayerPlayList* playList,
                                                      TRMediaPlayerSerializedObject* node) {
    if (!playList || !node) return kPlayListBadArgument;
    const std::string tag = node->getClassName();
    // The qualified name bypasses an override, so a storyboard object given a plain play list node
    // is read by this class's deserialize.
    if (tag == PlayListClassTag()) return uint32_t(playList->TRMediaPlayerPlayList::deserialize(node));
    if (tag == StoryboardPlayListClassTag()) {
        // The tag alone is no proof that the object passed in is a storyboard, so its type is
        // tested before the storyboard's reader is called.
        auto* board = dynamic_cast<TRMediaPlayerPlayListStoryboard*>(playList);
        return board ? uint32_t(board->deserialize(node)) : kPlayListNotAvailable;
    }
    // No object can be of these classes: the standard play list is an older
    // tag that nothing makes, and the source bins are kinds this system does
    // not build. The run-time cast to them always fails, so they answer 5.
    for (const std::string& known : {StandardPlayListClassTag(), AudioAgainstBackgroundSourceBinClassTag(),
                                     VisualVideoSourceBinClassTag(), TitleAgainstBackgroundSourceBinClassTag()})
        if (tag == known) return kPlayListNotAvailable;
    return kPlayListBadArgument;
}
