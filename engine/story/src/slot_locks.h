#pragma once
// Entry locks of an edited slot, taken in order and left in reverse on every
// path (missing entries are skipped).
#include <initializer_list>
#include <vector>

#include "engine/entries/entry.h"

struct SlotLocks {
    explicit SlotLocks(std::initializer_list<TRMediaPlayerPlayListEntry*> list) {
        for (auto* e : list)
            if (e) held.push_back(e);
        for (auto* e : held) e->lock();
    }
    ~SlotLocks() {
        for (auto it = held.rbegin(); it != held.rend(); ++it) (*it)->unlock();
    }
    SlotLocks(const SlotLocks&) = delete;
    SlotLocks& operator=(const SlotLocks&) = delete;
    std::vector<TRMediaPlayerPlayListEntry*> held;
};
