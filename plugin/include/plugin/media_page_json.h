#pragma once
// The page's view of media library records: one compact JSON object per
// answer, keys in the order the pages expect. Pure functions, thread-safe.
#include <string>
#include <vector>

#include "sdk-core/messages/media_records.h"

namespace kxpage {

// "year:month:day hour:minute:second" -> "year-month-dayThour:minute:second";
// a text without a space stays as it is.
std::string pageDate(const std::string& text);

// One page media record as compact JSON.
std::string mediaRecordJson(const KXMessageBus::KXSerializableMedia& media);

// {"request_id", "total_items", "item_index": 0, "media": [...]}; an empty
// request id becomes "automatic". An answer that is a page of a longer list
// ends with "more": the number of the list's records after it.
std::string mediaAnswerJson(const std::vector<KXMessageBus::KXSerializableMedia>& media,
                            const std::string& requestId, int more = 0);

}  // namespace kxpage
