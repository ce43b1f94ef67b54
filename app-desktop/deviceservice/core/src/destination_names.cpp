#include "app-desktop/deviceservice/core/destination_names.h"

#include <optional>

#include "sdk-core/platform/text_utils.h"

namespace KavexDeviceService {

namespace {
// Far more than a camera's counter can wrap onto one day's folder.
constexpr int kMaxNumber = 9999;
}  // namespace

std::string NumberedFileName(const std::string& name, int n) {
    const size_t dot = name.rfind('.');
    const size_t cut = dot == std::string::npos || dot == 0 ? name.size() : dot;
    return name.substr(0, cut) + " (" + std::to_string(n) + ")" + name.substr(cut);
}

std::string DestinationNames::Choose(const KavexFileURI& folder, const KXCameraFileDTO* record, const Look& look) {
    if (!folder || !record || !record->item) return {};
    const std::optional<std::string> own = safePathComponent(record->item->GetName());
    if (!own) return {};
    const std::string folderPath = folder->getAbsolutePath();
    if (const auto kept = m_names.find(record); kept != m_names.end()) {
        if (kept->second.folder == folderPath) return kept->second.name;
        Release(record);
    }
    // A free plain name does not end the search: the file may sit under "(2)" from an
    // import that took place while another file held the plain name.
    std::string chosen;
    for (int n = 1; n <= kMaxNumber; ++n) {
        const std::string name = n == 1 ? *own : NumberedFileName(*own, n);
        if (name.size() > 255) break;  // no file system takes a longer name
        const KavexFileURI file = folder->withChild(name);
        if (m_owners.count(file->getAbsolutePath())) continue;
        const Found found = look(file);
        if (found == Found::Same) {
            chosen = name;
            break;
        }
        if (found == Found::Nothing) {
            if (chosen.empty()) chosen = name;
            if (n > 1) break;
        }
    }
    if (chosen.empty()) return {};
    const std::string path = folder->withChild(chosen)->getAbsolutePath();
    m_owners[path] = record;
    m_names[record] = {folderPath, chosen, path};
    return chosen;
}

void DestinationNames::Release(const KXCameraFileDTO* record) {
    const auto kept = m_names.find(record);
    if (kept == m_names.end()) return;
    m_owners.erase(kept->second.path);
    m_names.erase(kept);
}

void DestinationNames::Clear() {
    m_owners.clear();
    m_names.clear();
}

}  // namespace KavexDeviceService
