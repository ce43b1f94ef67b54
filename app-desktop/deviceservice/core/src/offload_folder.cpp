#include "app-desktop/deviceservice/core/offload_folder.h"

#include <cerrno>
#include <cstdlib>

#include "app-desktop/deviceservice/core/media_kind.h"
#include "sdk-core/platform/text_utils.h"

namespace KavexDeviceService {

std::string OffloadFolder::GetFolderName() const {
    if (m_kind == MediaKind::MultiShot || m_kind == MediaKind::TimeLapse)
        return m_timeLapseText + " " + std::to_string(m_number);
    if (m_kind == MediaKind::Burst) return m_burstSequenceText + " " + std::to_string(m_number);
    return {};
}

int32_t GetSequenceGroupNumber(const std::string& itemName) {
    const std::string digits = itemName.size() > 1 ? itemName.substr(1, 3) : std::string();
    if (digits.empty()) return -1;
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(digits.c_str(), &end, 10);
    if (errno != 0 || end == digits.c_str() || *end != '\0') return -1;
    return static_cast<int32_t>(value);
}

OffloadFolder* FindOrAddOffloadFolder(OffloadFolderList& folders, int32_t kind, int32_t number) {
    for (auto& folder : folders)
        if (folder->GetKind() == kind && folder->GetNumber() == number) return folder.get();
    folders.push_back(std::make_unique<OffloadFolder>(kind, number));
    return folders.back().get();
}

namespace {

std::string offloadNameOf(const KXCameraFileDTO* record) { return record->item ? record->item->GetName() : std::string(); }

void linkChapters(OffloadFolder& folder) {
    KXCameraFileDTO* parent = nullptr;
    int32_t parentIndex = -1;
    for (size_t i = 0; i < folder.files.size(); ++i) {
        KXCameraFileDTO* r = folder.files[i];
        const std::string name = offloadNameOf(r);
        auto becomeParent = [&] {
            parent = r;
            parentIndex = static_cast<int32_t>(i);
        };
        if (r->kind == MediaKind::Video) {
            becomeParent();
        } else if (r->kind == MediaKind::Chapter) {
            if (!parent || (parent->kind != MediaKind::Video && parent->kind != MediaKind::Chapter)) {
                becomeParent();
            } else {
                const std::string mine = name.size() > 4 ? name.substr(4, 4) : std::string();
                const std::string pName = offloadNameOf(parent);
                const std::string theirs = pName.size() > 4 ? pName.substr(4, 4) : std::string();
                if (mine == theirs)
                    r->parentIndex = parentIndex;
                else
                    becomeParent();
            }
        } else if (r->kind == MediaKind::GroupedVideo) {
            if (parent && parent->kind == MediaKind::GroupedVideo &&
                name.substr(0, 4) == offloadNameOf(parent).substr(0, 4))
                r->parentIndex = parentIndex;
            else
                becomeParent();
        }
    }
}

}  // namespace

void BuildOffloadFolderList(OffloadFolderList& folders, const KXCameraFileList& media) {
    for (const auto& record : media) {
        int32_t kind = record->kind;
        int32_t number = -1;
        if (kind == MediaKind::MultiShot) number = GetSequenceGroupNumber(offloadNameOf(record.get()));
        if (kind == MediaKind::Chapter || kind == MediaKind::GroupedVideo) kind = MediaKind::Video;
        record->parentIndex = -1;
        FindOrAddOffloadFolder(folders, kind, number)->files.push_back(record.get());
    }
    int32_t bursts = 0;
    int32_t timeLapses = 0;
    for (auto& folder : folders) {
        if (folder->GetKind() != MediaKind::MultiShot) continue;
        const size_t n = folder->files.size();
        if (n == 3 || n == 5 || n == 10 || n == 30) {
            folder->SetKind(MediaKind::Burst);
            folder->SetNumber(++bursts);
        } else {
            folder->SetKind(MediaKind::TimeLapse);
            folder->SetNumber(++timeLapses);
        }
        for (KXCameraFileDTO* r : folder->files) r->kind = folder->GetKind();
    }
    for (auto& folder : folders)
        if (folder->GetKind() == MediaKind::Video) linkChapters(*folder);
}

std::string CameraFolderName(const std::string& friendlyName, int32_t id) {
    if (id > 0) return friendlyName + " " + std::to_string(id);
    // Without a stored row the camera has no number yet: the name alone.
    return friendlyName.empty() ? std::string(kUnknownCameraType) : friendlyName;
}

KavexFileURI BuildDestinationPath(const KavexFileURI& location, const std::string& creationDate,
                                  const std::string& cameraFolder, const std::string& sequenceFolder) {
    if (!location) return nullptr;
    const std::optional<std::string> day = safePathComponent(creationDate.substr(0, 10));
    const std::optional<std::string> camera = safePathComponent(cameraFolder);
    if (!day || !camera) return nullptr;
    KavexFileURI folder = location->withChild(*day)->withChild(*camera);
    if (!sequenceFolder.empty()) {
        const std::optional<std::string> sequence = safePathComponent(sequenceFolder);
        if (!sequence) return nullptr;
        folder = folder->withChild(*sequence);
    }
    return folder;
}

}  // namespace KavexDeviceService
