#pragma once
// Which audible entry belongs to which visual entry (a clip's picture and its
// sound on different tracks). The play list keeps one ordered map per
// direction, keyed by the entries' key texts; a pair is in both or in
// neither. The maps do not own the entries.
#include <map>
#include <string>

class TRMediaPlayerPlayListEntry;

// The partner of an attached entry: its key text and the entry itself.
struct PlayListAttachedPartner {
    std::string key;
    TRMediaPlayerPlayListEntry* entry = nullptr;
};
using PlayListAttachmentMapping = std::map<std::string, PlayListAttachedPartner>;
