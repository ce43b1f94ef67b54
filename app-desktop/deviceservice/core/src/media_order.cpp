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

void SortMediaFiles(KXCameraFileList& list) {
    // Insertion by the relation itself: every step stays inside the list and
    // the loop ends whatever the relation answers (it has cycles, so no order
    // honours every pair); a list whose neighbours are in order is left as it is.
    for (size_t i = 1; i < list.size(); ++i)
        for (size_t j = i; j > 0 && CompareMediaFiles(list[j].get(), list[j - 1].get()); --j)
            std::swap(list[j], list[j - 1]);
}

}  // namespace KavexDeviceService
