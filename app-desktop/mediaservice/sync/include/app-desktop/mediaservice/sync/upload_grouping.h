#pragma once
// The rules that hold camera file groups together for upload: the chapter
// files of a long video, numbered recordings and the photos of a burst or
// time-lapse; and the share request built from a media-table entry.
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "app-desktop/mediaservice/sync/sync_types.h"

namespace KXMessageBus {
namespace ShareService {
class KXMsgShareFile;
}
}  // namespace KXMessageBus

using SyncMediaTable = std::map<std::string, SyncMediaObj>;

// The zemi of the group's first file for entry (empty when not found); with
// walkBack the search counts the file number down. Updates the entry's
// groupFileName (and clears it when a walk-back finds nothing). Folder and
// name compare without case; names split at "/" or "\".
std::string findGroupParent(const SyncMediaTable& table, SyncMediaObj& entry);

// Links every chapter entry without a parent to its first file (appending
// its path to the first file's groupMemberPaths). Caller holds the table lock.
void resolveChapterGroups(SyncMediaTable& table);

// The other files of a group whose first file is path: childCount - 1
// existing names with rising numbers, giving up after more than five
// missing numbers in a row. The folder keeps "/" as its separator: turned
// into "\" it would name no file on this system.
std::vector<std::string> groupSiblingFiles(const std::string& path, int32_t childCount,
                                           const std::function<bool(const std::string&)>& exists = {});

// 2 burst, 4 time-lapse video, 3 time-lapse photos, 1 video, 0 anything else.
int32_t shareMediaTypeCode(const std::string& type, const std::string& subtype);

// True when a's "CreationDate" text sorts before b's, byte-wise.
bool olderCreationDate(const SyncMediaObj& a, const SyncMediaObj& b);

// The cloud share request of a local media with files as its "fileName" list.
void fillShareRequest(KXMessageBus::ShareService::KXMsgShareFile& request, const KXMessageBus::KXSerializableMedia& media,
                      const std::vector<std::string>& files, int32_t mediaType);
