/*
 * Loads the recorded imports from a JSON file once, at construction, and answers lookups from
 * memory after that. A change alters the entries in memory first and then writes them all out
 * again, under the same lock, so the file follows the order of the changes.
 */
#include "index_run_record.h"

#include <algorithm>
#include <fstream>

#include "sdk-core/gcore/logger.h"
#include "sdk-core/msgbus/json.h"
#include "sdk-core/platform/no_replace_writer.h"

using KXMessageBus::JsonItem;

namespace {

int64_t integerOf(const JsonItem& item, const char* key) {
    const JsonItem* v = item.find(key, std::char_traits<char>::length(key));
    return v && (v->isNumber() || v->isInt64()) ? v->integer() : 0;
}

// A record of a few folders: anything much larger is not one.
constexpr std::streamsize kMaxRecordBytes = 1 << 20;

std::string readRecord(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::string text(size_t(kMaxRecordBytes) + 1, '\0');
    // Asks for one byte past the limit to tell a full-sized record from a larger one: 1048576
    // bytes are returned, 1048577 give an empty string. A file that cannot be opened also ends as
    // empty text.
    in.read(&text[0], kMaxRecordBytes + 1);
    text.resize(size_t(in.gcount()));
    return text.size() > size_t(kMaxRecordBytes) ? std::string() : text;
}

// True only for a JSON true: a missing key, or a number such as 1, reads as false.
bool flagOf(const JsonItem& item, const char* key) {
    const JsonItem* v = item.find(key, std::char_traits<char>::length(key));
    return v && v->kind() == KXMessageBus::JsonKind::True;
}

}  // namespace

IndexRunRecord::IndexRunRecord(std::string path) : m_path(std::move(path)) {
    if (m_path.empty()) return;
    const std::string text = readRecord(m_path);
    if (text.empty()) return;
    const std::unique_ptr<JsonItem> root = KXMessageBus::jsonParse(text);
    const JsonItem* runs = root && root->isObject() ? root->find("runs", 4) : nullptr;
    if (!runs || !runs->isArray()) {
        KX_LOG_WARNING("IndexRunRecord: %s is not a record of imports; it is taken as empty\n", m_path.c_str());
        return;
    }
    for (size_t i = 0; i < runs->size(); ++i) {
        const JsonItem& r = *runs->child(i);
        const JsonItem* folder = r.isObject() ? r.find("folder", 6) : nullptr;
        // The folder is the key of an entry, so one without it is skipped while the others still
        // load.
        if (!folder || !folder->isString() || folder->text().empty()) continue;
        IndexRunEntry e;
        e.folder = folder->text();
        e.preventZeroAlert = flagOf(r, "preventZeroAlert");
        e.added = int(integerOf(r, "added"));
        e.done = int(integerOf(r, "done"));
        e.total = int(integerOf(r, "total"));
        e.diskFull = flagOf(r, "diskFull");
        // Clamped before the cast: a stored -1 would otherwise turn into an enormous unsigned byte
        // count.
        e.freeAtStop = uint64_t(std::max<int64_t>(integerOf(r, "freeAtStop"), 0));
        m_entries.push_back(e);
    }
}

// Returns a copy, so a caller can loop over it and call put() on the way, as ResumeRecorded does.
std::vector<IndexRunEntry> IndexRunRecord::entries() {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_entries;
}

// Compares the exact text: "/a/" does not find "/a", so callers pass the path without its trailing
// slash.
std::optional<IndexRunEntry> IndexRunRecord::find(const std::string& folder) {
    std::lock_guard<std::mutex> lock(m_lock);
    for (const IndexRunEntry& e : m_entries)
        if (e.folder == folder) return e;
    return std::nullopt;
}

bool IndexRunRecord::put(const IndexRunEntry& entry) {
    std::lock_guard<std::mutex> lock(m_lock);
    auto it = std::find_if(m_entries.begin(), m_entries.end(), [&](const IndexRunEntry& e) { return e.folder == entry.folder; });
    if (it == m_entries.end())
        m_entries.push_back(entry);
    else
        *it = entry;
    return save();
}

bool IndexRunRecord::remove(const std::string& folder) {
    std::lock_guard<std::mutex> lock(m_lock);
    const auto before = m_entries.size();
    m_entries.erase(std::remove_if(m_entries.begin(), m_entries.end(), [&](const IndexRunEntry& e) { return e.folder == folder; }),
                    m_entries.end());
    // Removing a folder that has no entry succeeds without touching the disk.
    return m_entries.size() == before || save();
}

bool IndexRunRecord::save() {
    if (m_path.empty()) return true;
    JsonItem root(KXMessageBus::JsonKind::Object);
    JsonItem* runs = root.addArray("runs");
    for (const IndexRunEntry& e : m_entries) {
        JsonItem* r = runs->append(JsonItem::makeObject());
        r->addString("folder", e.folder);
        r->addBool("preventZeroAlert", e.preventZeroAlert);
        r->addInt64("added", e.added);
        r->addInt64("done", e.done);
        r->addInt64("total", e.total);
        r->addBool("diskFull", e.diskFull);
        r->addInt64("freeAtStop", int64_t(e.freeAtStop));
    }
    const WriteFileResult written = replaceFileContents(m_path, KXMessageBus::jsonPrint(root), 0600);
    // The entries in memory stay as changed after a failure, so the next successful save writes
    // this change too.
    if (!written.ok())
        KX_LOG_ERROR("IndexRunRecord: %s not written: %s\n", m_path.c_str(), written.message.c_str());
    return written.ok();
}
