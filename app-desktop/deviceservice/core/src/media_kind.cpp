#include "app-desktop/deviceservice/core/media_kind.h"

#include <cstdlib>

namespace KavexDeviceService {

std::string UpperAscii(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return text;
}

bool IsNumeric(std::string text) {
    char* end = nullptr;
    std::strtol(text.c_str(), &end, 10);
    return end && *end == '\0';
}

namespace {

bool startsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

// "K" followed by three digits: a multi-shot group or a grouped video.
bool kindGroupNumbered(const std::string& name) { return startsWith(name, "K") && IsNumeric(name.substr(1, 3)); }

}  // namespace

int32_t GetMediaKind(const KavexFileURI& file) {
    if (!file) return MediaKind::NotMedia;
    const std::string name = UpperAscii(file->getFileName());
    const std::string ext = UpperAscii(file->getExtension());

    if (ext == "MP4") {
        if (startsWith(name, "KY") || startsWith(name, "KH") || startsWith(name, "KM")) {
            const std::string chapter = name.substr(2, 2);
            if (chapter == "01") return MediaKind::Video;
            return IsNumeric(chapter) ? MediaKind::Chapter : MediaKind::GroupedVideo;
        }
        if (startsWith(name, "KX")) return MediaKind::Chapter;
        if (kindGroupNumbered(name)) return MediaKind::GroupedVideo;
        return MediaKind::Video;
    }
    if (ext == "LRV") return MediaKind::LowResVideo;
    if (ext == "JPG") {
        if (kindGroupNumbered(name)) return MediaKind::MultiShot;
        return startsWith(name, "KAVX") ? MediaKind::Photo : MediaKind::NotMedia;
    }
    if (ext == "THM") return MediaKind::Thumbnail;
    if (ext == "SES") return MediaKind::SesFile;
    if (ext == "KXR") return MediaKind::RawPhoto;
    if (ext == "WAV") return MediaKind::Audio;
    return MediaKind::NotMedia;
}

}  // namespace KavexDeviceService
