#pragma once
// How each media column maps to a media record key: one row per column, in
// the order of MediaColumnsWithId. AddMedia, UpdateMedia and ReadMediaRow walk it.
#include "app-desktop/mediaservice/media_records.h"

namespace KavexDatabase {

enum class ColumnKind {
    Id,          // media_id: LocalID
    Text,        // text key
    Int,         // 32-bit key
    U64,         // unsigned 64-bit carried as decimal text
    CreationDate,// text, normalised on insert
    ImportDate,  // local time of the insert
    UpdatedAt,   // UTC time of the insert; the record's or now on update
    Zero,        // no key; 0 on insert, never read
};

struct MediaColumn {
    const char* name;
    ColumnKind kind;
    KXMessageBus::KXValue<int32_t> KXMessageBus::KXSerializableMedia::*intKey;
    KXMessageBus::KXValue<std::string> KXMessageBus::KXSerializableMedia::*textKey;
    int updateOrder;  // place in UpdateMedia's SET list when the key is set; 0 = never written there
};

// 53 entries: media_id then the 52 columns of MediaColumns.
extern const MediaColumn kMediaColumns[];
extern const int kMediaColumnCount;

}  // namespace KavexDatabase
