/*
 * Keeps copies of play list entries under a string key, a visual and an audible to each key,
 * either of which may be absent. add checks the kinds and how the two fit together, then stores
 * clones; the lookups clone again, so a caller owns what it gets and can change it without
 * touching the map. A still image set is looked up under its first file and counts as found when
 * the whole file list agrees.
 */
#include "engine/story/file_cache.h"

#include <new>

#include "engine/entries/entry_audible.h"
#include "engine/entries/entry_audio_file.h"
#include "engine/entries/entry_still_image_set.h"
#include "engine/entries/entry_video.h"
#include "engine/entries/entry_visual.h"

namespace kz::story {

namespace {

using Entry = TRMediaPlayerPlayListEntry;

// The visual kinds the cache deals in: add refuses others with 5, and lookupVisual treats them as
// a miss.
bool cachedVisualKind(int32_t kind) {
    return kind == Entry::kVideo || kind == Entry::kSolidColor || kind == Entry::kStillImageSet;
}
bool cachedAudibleKind(int32_t kind) {
    return kind == Entry::kClipAudio || kind == Entry::kStandaloneAudio || kind == Entry::kSilence;
}

// Empty for an audible that is not file based, since the cast then gives null.
std::string clipAudioFile(const TRMediaPlayerPlayListEntryAudible* audible) {
    std::string name;
    if (auto* file = dynamic_cast<const TRMediaPlayerPlayListEntryAudibleFileBasedAudio*>(audible))
        file->getFileName(&name);
    return name;
}

std::string videoFile(const TRMediaPlayerPlayListEntryVisual* visual) {
    std::string path;
    if (auto* video = dynamic_cast<const TRMediaPlayerPlayListEntryVisualVideo*>(visual)) video->getFilePath(&path);
    return path;
}

}  // namespace

FileCache::FileCache() = default;
FileCache::~FileCache() = default;

// Compares the key alone. A still image set stored under this path is returned too, whatever its
// other files are; lookupStillImageSet is the one that compares them.
std::unique_ptr<TRMediaPlayerPlayListEntryVisual> FileCache::lookupVisual(const std::string& path) const {
    auto it = m_entries.find(path);
    if (it == m_entries.end() || !it->second.first || !cachedVisualKind(it->second.first->getEntryType()))
        return nullptr;
    return TRMediaPlayerPlayListEntryVisual::clone(it->second.first.get());
}

std::unique_ptr<TRMediaPlayerPlayListEntryVisualStillImageSet> FileCache::lookupStillImageSet(
    const std::vector<std::string>& files) const {
    if (files.empty()) return nullptr;
    auto it = m_entries.find(files.front());
    if (it == m_entries.end()) return nullptr;
    auto* set = dynamic_cast<const TRMediaPlayerPlayListEntryVisualStillImageSet*>(it->second.first.get());
    std::vector<std::string> stored;
    // Order counts: a set stored as a, b is a miss for b, a.
    if (!set || set->getFilePaths(&stored) != kTROk || stored != files) return nullptr;
    return std::make_unique<TRMediaPlayerPlayListEntryVisualStillImageSet>(*set);
}

std::unique_ptr<TRMediaPlayerPlayListEntryAudible> FileCache::lookupAudible(const std::string& path) const {
    auto it = m_entries.find(path);
    if (it == m_entries.end() || !it->second.second || !cachedAudibleKind(it->second.second->getEntryType()))
        return nullptr;
    return TRMediaPlayerPlayListEntryAudible::clone(it->second.second.get());
}

// Returns 2 for nothing to store or a pair that does not fit, 5 for a kind not cached or a clone
// that came back null, 1 for an invalid video and 6 when memory runs out.
uint32_t FileCache::add(const std::string& key, const TRMediaPlayerPlayListEntryVisual* visual,
                        const TRMediaPlayerPlayListEntryAudible* audible) {
    if (!visual && !audible) return 2;
    if (visual && !cachedVisualKind(visual->getEntryType())) return 5;
    if (audible && !cachedAudibleKind(audible->getEntryType())) return 5;
    if (visual && visual->getEntryType() == Entry::kVideo && !visual->isValid()) return 1;
    if (audible && audible->getEntryType() == Entry::kClipAudio) {
        // Clip audio needs a picture to belong to: a video of the same file, or a solid colour,
        // which has no file to compare.
        if (!visual || visual->getEntryType() == Entry::kStillImageSet) return 2;
        if (visual->getEntryType() == Entry::kVideo && clipAudioFile(audible) != videoFile(visual)) return 2;
    }
    // The old entries go before the copies are made: after a failed add the key holds nothing stale.
    m_entries.erase(key);
    try {
        Stored stored;
        if (visual && !(stored.first = TRMediaPlayerPlayListEntryVisual::clone(visual))) return 5;
        if (audible && !(stored.second = TRMediaPlayerPlayListEntryAudible::clone(audible))) return 5;
        // Reached with both clones made, so the map does not hold half a pair.
        m_entries[key] = std::move(stored);
    } catch (const std::bad_alloc&) {
        return 6;
    }
    return 0;
}

uint32_t FileCache::erase(const std::string& path) {
    m_entries.erase(path);
    return 0;
}

// Returns 0 also when the key is absent or holds something else. On a match the audible stored
// under the same key goes too.
uint32_t FileCache::eraseStillImageSet(const std::vector<std::string>& files) {
    if (files.empty()) return 2;
    auto it = m_entries.find(files.front());
    if (it == m_entries.end()) return 0;
    auto* set = dynamic_cast<const TRMediaPlayerPlayListEntryVisualStillImageSet*>(it->second.first.get());
    std::vector<std::string> stored;
    if (set && set->getFilePaths(&stored) == kTROk && stored == files) m_entries.erase(it);
    return 0;
}

}  // namespace kz::story
