#pragma once
// The imports under way, kept in a small file beside the folder database
// ("IndexRuns.json"), so that a service killed in the middle of one, or
// stopped by a full library disk, takes it up again: each folder with how far
// its run got. The file is replaced whole on each change (a temporary synced
// and renamed over it), so a kill or a full disk leaves the last whole record.
//
// Thread-safe: the endpoint's thread and the indexing worker both use it.
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

struct IndexRunEntry {
    std::string folder;
    bool preventZeroAlert = false;
    int added = 0;  // files this import added, over every run of it
    int done = 0;   // candidates the latest run got through
    int total = 0;  // candidates of the latest run
    // Stopped by a full library disk; the free bytes it had then.
    bool diskFull = false;
    uint64_t freeAtStop = 0;
};

class IndexRunRecord {
public:
    // path "": nothing is kept. A damaged file counts as empty.
    explicit IndexRunRecord(std::string path);

    static constexpr const char* kFileName = "IndexRuns.json";

    std::vector<IndexRunEntry> entries();
    std::optional<IndexRunEntry> find(const std::string& folder);
    // Adds the entry or replaces the one of its folder; false when the file could not be written
    // (the entry is still kept for this run).
    bool put(const IndexRunEntry& entry);
    bool remove(const std::string& folder);
    const std::string& path() const { return m_path; }

private:
    bool save();  // caller holds m_lock

    const std::string m_path;
    std::mutex m_lock;
    std::vector<IndexRunEntry> m_entries;
};
