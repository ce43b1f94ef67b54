#pragma once
// Entries already made from media files, kept by whoever reads many edit
// lists over the same files (an export job keeps one for the whole job) so
// each file is probed once. Keys: a video's path (its attached sound comes
// from the same file or is a silence), a still image set's first path, a
// stand-alone audio file's path. Look-ups hand out copies, so the stored
// entries never change. One reading at a time: there is no lock.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class TRMediaPlayerPlayListEntryVisual;
class TRMediaPlayerPlayListEntryAudible;
class TRMediaPlayerPlayListEntryVisualStillImageSet;

namespace kz::story {

class FileCache {
public:
    FileCache();
    ~FileCache();
    FileCache(const FileCache&) = delete;
    FileCache& operator=(const FileCache&) = delete;

    // A copy of the stored video, solid colour or still image set; none otherwise.
    std::unique_ptr<TRMediaPlayerPlayListEntryVisual> lookupVisual(const std::string& path) const;
    // A copy of the still image set stored under the first path whose list is
    // exactly `files`; none otherwise.
    std::unique_ptr<TRMediaPlayerPlayListEntryVisualStillImageSet> lookupStillImageSet(
        const std::vector<std::string>& files) const;
    // A copy of the stored clip audio, stand-alone audio or silence.
    std::unique_ptr<TRMediaPlayerPlayListEntryAudible> lookupAudible(const std::string& path) const;

    // Stores copies under the key, replacing what was there: 0; 1 for a video
    // that is not valid; 2 when both are none or the sound does not belong
    // (clip audio of another file, clip audio beside a still image set); 5
    // for an entry of another kind; 6 when memory runs out.
    uint32_t add(const std::string& key, const TRMediaPlayerPlayListEntryVisual* visual,
                 const TRMediaPlayerPlayListEntryAudible* audible);
    uint32_t erase(const std::string& path);
    // Erases the set stored under the first path when its list is `files`; 2 for an empty list.
    uint32_t eraseStillImageSet(const std::vector<std::string>& files);
    size_t size() const { return m_entries.size(); }

private:
    using Stored = std::pair<std::unique_ptr<TRMediaPlayerPlayListEntryVisual>,
                             std::unique_ptr<TRMediaPlayerPlayListEntryAudible>>;
    std::map<std::string, Stored> m_entries;
};

}  // namespace kz::story
