#pragma once
// Keyed queues between render stages: first in, first out, and every item
// also findable by its key, so a stage thread takes work in arrival order
// while a cancel path takes an item out by key.
//
// TRMediaPlayerKeyedQueue<Entry> holds entry pointers (text or unsigned
// keys) and owns none of them: whoever takes one out owns it (eraseByKey
// deletes what it takes out).
// TRMediaPlayerKeyedValueQueue<Record> holds copies of records (text keys);
// taking one out assigns it to the caller's record.
//
// Each operation has one name, the one every stage calls it by (add,
// takeFirst, takeByKey, dropByKey), and the members are the stage
// framework's (ordered, byKey, the initialized flag); no second name is kept.
//
// Thread-safe: every operation takes the queue's recursive lock; callers
// that chain operations hold it around them with lock()/unlock().
// Status: 0 done, 1 not initialised, 2 missing out-parameter, 5 key already
// queued (the queue and its numbering unchanged), 24 empty or key absent.
#include <cstdint>
#include <iterator>
#include <map>
#include <string>
#include <type_traits>

#include "engine/render/image/engine_status.h"
#include "engine/render/image/keyed_queue_entry.h"
#include "sdk-core/gcore/thread.h"

namespace trstage_detail {

// The one implementation behind both variants; Stored is an entry pointer
// or a record held by value.
template <class K, class Stored>
class KeyedQueueCore {
public:
    KeyedQueueCore() : m_lockCreated(m_lock.native() != nullptr), cursor(ordered.begin()) {
        m_initialized = m_lockCreated;
    }
    ~KeyedQueueCore() { clear(); }
    KeyedQueueCore(const KeyedQueueCore&) = delete;
    KeyedQueueCore& operator=(const KeyedQueueCore&) = delete;

    bool isInitialised() const { return m_initialized; }
    void lock() { m_lock.lock(); }
    void unlock() { m_lock.unlock(); }

    size_t size() {
        gcore::AutoLock hold(m_lock);
        return ordered.size();
    }
    // The number the next accepted item gets.
    uint64_t nextSequence() {
        gcore::AutoLock hold(m_lock);
        return m_nextSequence;
    }
    bool contains(const K& key) {
        gcore::AutoLock hold(m_lock);
        return byKey.count(key) != 0;
    }
    // Forgets every item (the pointer variant deletes none).
    void clear() {
        gcore::AutoLock hold(m_lock);
        ordered.clear();
        byKey.clear();
        cursor = ordered.end();
    }

protected:
    TRStatus addStored(const Stored& item) {
        if (!m_initialized) return kTRNotValid;
        gcore::AutoLock hold(m_lock);
        const K key = entryOf(item).getKey();
        if (byKey.count(key)) return kTRFailed;
        const uint64_t sequence = m_nextSequence;
        auto placed = ordered.emplace(sequence, item).first;
        entryOf(placed->second).setSequence(sequence);
        if (!byKey.emplace(key, sequence).second) {
            ordered.erase(placed);
            return kTRFailed;
        }
        ++m_nextSequence;
        return kTROk;
    }

    // Gives the oldest item to *out; take false leaves it queued.
    TRStatus firstStored(Stored* out, bool take) {
        if (!m_initialized) return kTRNotValid;
        gcore::AutoLock hold(m_lock);
        if (!out) return kTRBadArgument;
        if (take) cursor = ordered.begin();
        if (ordered.empty()) return kTREntryMissing;
        auto first = ordered.begin();
        *out = first->second;
        // The cursor passes the entry handed out.
        cursor = std::next(first);
        if (take) {
            byKey.erase(entryOf(first->second).getKey());
            ordered.erase(first);
        }
        return kTROk;
    }

    // rewind: a take by key starts again at the first entry, as a take of
    // the first one does.
    TRStatus byKeyStored(const K& key, Stored* out, bool take, bool rewind = false) {
        if (!m_initialized) return kTRNotValid;
        gcore::AutoLock hold(m_lock);
        if (rewind) cursor = ordered.begin();
        if (!out) return kTRBadArgument;
        auto found = byKey.find(key);
        if (found == byKey.end()) return kTREntryMissing;
        auto item = ordered.find(found->second);
        *out = item->second;
        if (take) {
            eraseOrdered(item);
            byKey.erase(found);
        }
        return kTROk;
    }

    // The first item numbered after sequence, left queued.
    TRStatus afterStored(uint64_t sequence, Stored* out) {
        if (!m_initialized) return kTRNotValid;
        gcore::AutoLock hold(m_lock);
        if (!out) return kTRBadArgument;
        auto next = ordered.upper_bound(sequence);
        if (next == ordered.end()) return kTREntryMissing;
        *out = next->second;
        return kTROk;
    }

    TRStatus dropStored(const K& key) {
        if (!m_initialized) return kTRNotValid;
        gcore::AutoLock hold(m_lock);
        auto found = byKey.find(key);
        if (found == byKey.end()) return kTREntryMissing;
        eraseOrdered(ordered.find(found->second));
        byKey.erase(found);
        return kTROk;
    }

private:
    // Erases an item, moving the cursor on when it stands there.
    void eraseOrdered(typename std::map<uint64_t, Stored>::iterator item) {
        if (item == cursor) ++cursor;
        ordered.erase(item);
    }

    static auto& entryOf(Stored& item) {
        if constexpr (std::is_pointer<Stored>::value) return *item;
        else return item;
    }
    static auto& entryOf(const Stored& item) {
        if constexpr (std::is_pointer<Stored>::value) return *item;
        else return item;
    }

    gcore::Mutex m_lock;
    bool m_lockCreated;
    // Sequence numbers are unique within a queue, so one map orders the
    // items and the key index points at their numbers.
    std::map<uint64_t, Stored> ordered;
    // The stage queue's own description calls this keyIndex; the stage
    // framework, which every stage reads it through, names it byKey.
    std::map<K, uint64_t> byKey;
    // Where the last take or peek left off: the entry after the one handed
    // out. It moves as the stage framework's queue moves it (to the first
    // entry on a take of the first one or by key, past an entry taken or
    // peeked), which earlier fixes followed; no operation reads it.
    typename std::map<uint64_t, Stored>::iterator cursor;
    uint64_t m_nextSequence = 0;
    bool m_initialized = false;  // set at the end of construction
};

}  // namespace trstage_detail

// Safe forms beside the value variant's: a null entry is refused (2), as its
// key would be read through it, and the takes answer 1 on a queue whose lock
// could not be made, which they would otherwise hold without a lock.
template <class Entry>
class TRMediaPlayerKeyedQueue : public trstage_detail::KeyedQueueCore<typename Entry::KeyType, Entry*> {
public:
    using Key = typename Entry::KeyType;
    // 2 for a missing entry, whose key would be read through null.
    TRStatus add(Entry* entry) { return entry ? this->addStored(entry) : kTRBadArgument; }
    TRStatus takeFirst(Entry** out) { return this->firstStored(out, true); }
    // The oldest entry, left in the queue.
    TRStatus peekFirst(Entry** out) { return this->firstStored(out, false); }
    TRStatus takeByKey(const Key& key, Entry** out) { return this->byKeyStored(key, out, true, true); }
    // take false leaves the entry queued.
    TRStatus findByKey(const Key& key, Entry** out, bool take) { return this->byKeyStored(key, out, take); }
    TRStatus dropByKey(const Key& key) { return this->dropStored(key); }
    // Takes the entry out and deletes it, for a queue whose entries were
    // handed to it (the import requests): 1 not initialised, 24 no such key.
    TRStatus eraseByKey(const Key& key) {
        Entry* entry = nullptr;
        const TRStatus s = this->byKeyStored(key, &entry, true);
        if (s == kTROk) delete entry;
        return s;
    }
    // The entry queued after the one numbered sequence, left in the queue.
    TRStatus peekAfter(uint64_t sequence, Entry** out) { return this->afterStored(sequence, out); }
};

template <class Record>
class TRMediaPlayerKeyedValueQueue : public trstage_detail::KeyedQueueCore<std::string, Record> {
public:
    TRStatus add(const Record& record) { return this->addStored(record); }
    TRStatus takeFirst(Record* out) { return this->firstStored(out, true); }
    TRStatus peekFirst(Record* out) { return this->firstStored(out, false); }
    TRStatus takeByKey(const std::string& key, Record* out) { return this->byKeyStored(key, out, true, true); }
    TRStatus findByKey(const std::string& key, Record* out, bool take) { return this->byKeyStored(key, out, take); }
    TRStatus dropByKey(const std::string& key) { return this->dropStored(key); }
};
