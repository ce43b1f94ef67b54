#include "app-desktop/deviceservice/core/media_order.h"

#include <algorithm>
#include <string>
#include <tuple>
#include <utility>

#include "app-desktop/deviceservice/core/media_kind.h"

namespace KavexDeviceService {

namespace {

std::string upperExtension(const std::string& name) {
    const size_t slash = name.find_last_of("/\\");
    const size_t dot = name.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
    return UpperAscii(name.substr(dot + 1));
}

bool startsWithText(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

bool isNewStyleName(const std::string& upper) {
    return startsWithText(upper, "KY") || startsWithText(upper, "KH") || startsWithText(upper, "KM") ||
           startsWithText(upper, "KL");
}

enum class Mp4Family { Kavx, KxNumbered, KNumbered, Other };

Mp4Family mp4Family(const std::string& upper) {
    if (startsWithText(upper, "KAVX")) return Mp4Family::Kavx;
    if (startsWithText(upper, "KX") && upper.size() > 8 && IsNumeric(upper.substr(2, 6))) return Mp4Family::KxNumbered;
    if (startsWithText(upper, "K") && upper.size() > 8 && IsNumeric(upper.substr(1, 7))) return Mp4Family::KNumbered;
    return Mp4Family::Other;
}

std::string head(const std::string& upper) { return upper.substr(0, 4); }
std::string tail(const std::string& upper) { return upper.size() > 4 ? upper.substr(4, 4) : std::string(); }

// Groups in key order; K-numbered names sort before KAVX and KX ones by name
// too ('K' + digit), which keeps the key close to the relation.
enum OrderGroup : int { kGroupJpg, kGroupNewMp4, kGroupKNumbered, kGroupChapters, kGroupOtherMp4, kGroupOtherExt,
                        kGroupNoItem };

struct MediaOrderKey {
    int group = kGroupNoItem;
    std::string first;
    int rank = 0;
    std::string second;
    bool operator<(const MediaOrderKey& o) const {
        return std::tie(group, first, rank, second) < std::tie(o.group, o.first, o.rank, o.second);
    }
};

MediaOrderKey orderKeyOf(const KXCameraFileDTO* record) {
    MediaOrderKey k;
    if (!record || !record->item) return k;
    const std::string name = record->item->GetName();
    const std::string ext = upperExtension(name);
    const std::string upper = UpperAscii(name);
    if (ext == "JPG") {
        k.group = kGroupJpg;
        k.first = name;
    } else if (ext != "MP4") {
        k.group = kGroupOtherExt;
        k.first = ext;
        k.second = name;
    } else if (isNewStyleName(upper)) {
        k.group = kGroupNewMp4;
        k.first = name;
    } else {
        switch (mp4Family(upper)) {
        case Mp4Family::Kavx:
        case Mp4Family::KxNumbered:
            k.group = kGroupChapters;
            k.first = tail(upper);
            k.rank = mp4Family(upper) == Mp4Family::Kavx ? 0 : 1;
            k.second = head(upper);
            break;
        case Mp4Family::KNumbered:
            k.group = kGroupKNumbered;
            k.first = head(upper);
            k.second = tail(upper);
            break;
        case Mp4Family::Other:
            k.group = kGroupOtherMp4;
            k.first = name;
            break;
        }
    }
    return k;
}

}  // namespace

bool CompareMediaFiles(const KXCameraFileDTO* a, const KXCameraFileDTO* b) {
    const bool hasA = a && a->item;
    const bool hasB = b && b->item;
    if (!hasA || !hasB) return hasA && !hasB;
    const std::string rawA = a->item->GetName();
    const std::string rawB = b->item->GetName();
    const std::string extA = upperExtension(rawA);
    const std::string extB = upperExtension(rawB);
    if (extA != extB) return extA == "JPG";
    if (extA != "MP4") return rawA < rawB;
    const std::string nameA = UpperAscii(rawA);
    const std::string nameB = UpperAscii(rawB);
    const bool newA = isNewStyleName(nameA);
    const bool newB = isNewStyleName(nameB);
    if (newA != newB) return newA;
    if (newA) return rawA < rawB;

    const Mp4Family fa = mp4Family(nameA);
    const Mp4Family fb = mp4Family(nameB);
    const std::string tailA = tail(nameA), tailB = tail(nameB);
    const std::string headA = head(nameA), headB = head(nameB);
    if (fa == Mp4Family::Kavx && fb == Mp4Family::Kavx) return tailA < tailB;
    if (fa == Mp4Family::KxNumbered && fb == Mp4Family::KxNumbered)
        return tailA != tailB ? tailA < tailB : headA < headB;
    if (fa == Mp4Family::KNumbered && fb == Mp4Family::KNumbered)
        return headA != headB ? headA < headB : tailA < tailB;
    if (fa == Mp4Family::Kavx && fb == Mp4Family::KxNumbered) return tailA != tailB ? tailA < tailB : true;
    if (fa == Mp4Family::KxNumbered && fb == Mp4Family::Kavx) return tailA != tailB ? tailA < tailB : false;
    return rawA < rawB;
}

// Not an in-place sort by CompareMediaFiles itself: the relation leaves an
// MP4 and a file of another extension (KXR, WAV, SES) unordered, so a sort by
// it keeps a later chapter apart from its first chapter whenever such a file
// lies between them in the camera's listing, and the chapter then loses its
// link (the card offload test pins KX010012.MP4's parent). The key keeps every
// family together in the relation's order.
void SortMediaFiles(KXCameraFileList& list) {
    std::vector<std::pair<MediaOrderKey, size_t>> keys;
    keys.reserve(list.size());
    for (size_t i = 0; i < list.size(); ++i) keys.emplace_back(orderKeyOf(list[i].get()), i);
    std::stable_sort(keys.begin(), keys.end(),
                     [](const auto& x, const auto& y) { return x.first < y.first; });
    KXCameraFileList sorted;
    sorted.reserve(list.size());
    for (const auto& k : keys) sorted.push_back(std::move(list[k.second]));
    list = std::move(sorted);
}

}  // namespace KavexDeviceService
