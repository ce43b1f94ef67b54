#include "app-desktop/deviceservice/core/media_order.h"

#include <algorithm>
#include <string>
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

// The bucket a record is sorted in: every JPG, every MP4, then the files of
// each other extension (the relation orders none of these buckets against
// another except JPG first), records without an item last.
std::pair<int, std::string> bucketOf(const KXCameraFileDTO* record) {
    if (!record || !record->item) return {3, {}};
    const std::string ext = upperExtension(record->item->GetName());
    if (ext == "JPG") return {0, {}};
    if (ext == "MP4") return {1, {}};
    return {2, ext};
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

// An insertion sort by CompareMediaFiles itself, run inside each extension's
// bucket. The relation leaves an MP4 and a file of another extension (KXR, WAV,
// SES) unordered, so one insertion over the whole listing would leave a later
// chapter apart from its first chapter whenever such a file lay between them,
// and the chapter would lose its link (the card offload test pins
// KX010012.MP4's parent); the buckets are an order the relation allows. An
// insertion stays inside the list whatever the relation answers and leaves no
// neighbour the relation puts first behind the other, so a second sort
// changes nothing.
void SortMediaFiles(KXCameraFileList& list) {
    std::stable_sort(list.begin(), list.end(), [](const auto& x, const auto& y) {
        return bucketOf(x.get()) < bucketOf(y.get());
    });
    size_t begin = 0;
    while (begin < list.size()) {
        const auto bucket = bucketOf(list[begin].get());
        size_t end = begin + 1;
        while (end < list.size() && bucketOf(list[end].get()) == bucket) ++end;
        for (size_t i = begin + 1; i < end; ++i)
            for (size_t j = i; j > begin && CompareMediaFiles(list[j].get(), list[j - 1].get()); --j)
                std::swap(list[j], list[j - 1]);
        begin = end;
    }
}

}  // namespace KavexDeviceService
