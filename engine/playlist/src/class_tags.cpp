#include "engine/playlist/class_tags.h"

#include <map>
#include <mutex>

std::string PlayListClassTag() { return "TRMediaPlayerPlayList"; }
std::string StandardPlayListClassTag() { return "TRMediaPlayerPlayListStandard"; }
std::string StoryboardPlayListClassTag() { return "TRMediaPlayerPlayListStoryboard"; }
std::string AudioAgainstBackgroundSourceBinClassTag() {
    return "TRMediaPlayerPlayListAssetEditingStoryboardSourceAudibleAudioAgainstBackgroundSourceBin";
}
std::string VisualVideoSourceBinClassTag() {
    return "TRMediaPlayerPlayListAssetEditingStoryboardSourceVisualVideoSourceBin";
}
std::string TitleAgainstBackgroundSourceBinClassTag() {
    return "TRMediaPlayerPlayListAssetEditingStoryboardSourceVisualTitleAgainstBackgroundSourceBin";
}

namespace {

struct ClassReaderTable {
    std::mutex lock;
    std::map<std::string, PlayListClassReader> rows;
};

ClassReaderTable& classReaders() {
    static ClassReaderTable table;
    return table;
}

bool isReadableTag(const std::string& tag) {
    return tag == PlayListClassTag() || tag == StandardPlayListClassTag() || tag == StoryboardPlayListClassTag() ||
           tag == AudioAgainstBackgroundSourceBinClassTag() || tag == VisualVideoSourceBinClassTag() ||
           tag == TitleAgainstBackgroundSourceBinClassTag();
}

}  // namespace

bool registerPlayListClassReader(const std::string& tag, PlayListClassReader reader) {
    if (!isReadableTag(tag)) return false;
    ClassReaderTable& table = classReaders();
    std::lock_guard<std::mutex> hold(table.lock);
    if (reader)
        table.rows[tag] = reader;
    else
        table.rows.erase(tag);
    return true;
}

PlayListClassReader playListClassReader(const std::string& tag) {
    ClassReaderTable& table = classReaders();
    std::lock_guard<std::mutex> hold(table.lock);
    auto it = table.rows.find(tag);
    return it == table.rows.end() ? nullptr : it->second;
}
