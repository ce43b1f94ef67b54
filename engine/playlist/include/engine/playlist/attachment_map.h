#pragma once
// Which audible entry belongs to which visual entry (a clip's picture and its
// sound on different tracks). Keyed by the entries' key texts; a pair is in
// both directions or in neither. The maps do not own the entries.
// Thread-safe: every operation takes the map's own (re-entrant) lock, the
// innermost of the play list's locks.
#include <map>
#include <string>
#include <utility>

#include "sdk-core/gcore/thread.h"

class TRMediaPlayerPlayListEntry;

class PlayListAttachmentMap {
public:
    struct Partner {
        std::string key;
        TRMediaPlayerPlayListEntry* entry = nullptr;
    };
    using Map = std::map<std::string, Partner>;

    // False (nothing changed) when either side is already attached.
    bool attach(const std::string& visualKey, TRMediaPlayerPlayListEntry* visual, const std::string& audibleKey,
                TRMediaPlayerPlayListEntry* audible);
    // Erases the pair that the entry of that side belongs to; false when it has none.
    bool detach(bool visualSide, const std::string& key);
    // The partner of the entry of that side, or null.
    TRMediaPlayerPlayListEntry* partner(bool visualSide, const std::string& key) const;
    void clear();
    // Copies of both directions, for dumps and for the tests.
    std::pair<Map, Map> snapshot() const;
    gcore::Mutex& mutex() const { return m_lock; }

private:
    Map AttachmentMapVisual;   // visual key -> audible partner
    Map AttachmentMapAudible;  // audible key -> visual partner
    mutable gcore::Mutex m_lock;
};
