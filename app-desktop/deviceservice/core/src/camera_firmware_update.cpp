// A camera's firmware update: over MTP (files sent into the camera's UPDATE
// folder, then a reboot the machine waits out frozen) or by card swap (files
// copied into the card's UPDATE folder for the camera to install by itself).
// Everything here runs on the logic strand except the card copies, which run
// on the machine's device thread and post their result back.
#include <cmath>

#include "app-desktop/deviceservice/core/camera_state_machine.h"
#include "app-desktop/deviceservice/core/device_log.h"
#include "app-desktop/deviceservice/core/device_thread.h"
#include "app-desktop/deviceservice/core/firmware_folder.h"
#include "app-desktop/deviceservice/core/watch_threads.h"
#include "sdk-core/messages/device_service.h"
#include "sdk-core/platform/file_manager.h"

namespace KavexDeviceService {

namespace {

constexpr const char* kCardSwap = "update_via_card_swap";
constexpr uint64_t kInstallReserve = 104857600;  // 100 MiB beside the files when no footprint is given
// An MTP object size is 32 bits: a larger file would be announced with a cut size, and refused.
constexpr uint64_t kMtpObjectLimit = 1ull << 32;

unsigned long firmwareLogThread() { return static_cast<unsigned long>(LogThreadNumber()); }

}  // namespace

// ---- messages ------------------------------------------------------------------------

void DeviceStateMachineObj::PublishFirmwareProgress(const std::string& type, const std::string& name, uint32_t phase,
                                                    uint32_t percent) {
    if (!m_sendDelegate) return;
    KXMessageBus::DeviceService::KXFirmwareUpdateProgressMsg m;
    m.setDeviceId(m_deviceId);
    m.setCameraTypeName(type);
    m.setFriendlyName(name);
    m.setFirmwareUpdateTransferPhase(static_cast<int>(phase));
    m.setProgressPercent(static_cast<int>(percent));
    m_sendDelegate->SendMessage(&m, 0);
}

void DeviceStateMachineObj::PublishFirmwareCompleted(const std::string& type, const std::string& name, uint32_t code,
                                                     bool retain) {
    if (!m_sendDelegate) return;
    KXMessageBus::DeviceService::KXFirmwareUpdateCompletedMsg m;
    m.setDeviceId(m_deviceId);
    m.setCameraTypeName(type);
    m.setFriendlyName(name);
    m.setErrorCode(static_cast<int>(code));
    m_sendDelegate->SendMessage(&m, retain ? 1 : 0);
}

void CameraStateMachineObj::SendFirmwareUpdateProgress(uint32_t phase, uint32_t percent) {
    PublishFirmwareProgress(GetDeviceType(), GetModelName(), phase, percent);
}

void CameraStateMachineObj::SendFirmwareUpdateCompleted(uint32_t errorCode) {
    // The update is over whichever way it ended: neither time-out may end it again.
    StopFirmwareTimeouts();
    KX_LOG_INFO("Thread %lu: Camera %s: %s\n", firmwareLogThread(), m_deviceId.c_str(),
                WithId("SendFirmwareUpdateCompleted").c_str());
    PublishFirmwareCompleted(GetDeviceType(), GetModelName(), errorCode, true);
}

void CameraStateMachineObj::StopFirmwareTimeouts() {
    // The threads only post to this strand, so joining them here cannot wait on it.
    if (m_firmwareCompletionTimeoutThread) m_firmwareCompletionTimeoutThread->AbortAndJoin();
    m_firmwareCompletionTimeoutThread.reset();
    if (m_rebootTimeoutThread) m_rebootTimeoutThread->AbortAndJoin();
    m_rebootTimeoutThread.reset();
}

void CameraStateMachineObj::FirmwareUpdateTimedOut(uint32_t errorCode) {
    std::weak_ptr<CameraStateMachineObj> weak = weak_from_this();
    post([weak, errorCode] {
        auto m = weak.lock();
        if (!m) return;
        // An update that ended meanwhile (thawed, cancelled, failed) is not ended twice.
        if (m->m_firmwareUpdateState == FirmwareStep::kNone || m->m_firmwareUpdateState == FirmwareStep::kCancelled)
            return;
        // The cancel sends the finished message with the time-out's code; a first one of
        // its own would tell the pages of the failure twice (one finished message is pinned
        // by the firmware tests of a camera that does not come back updated).
        m->CancelCameraOperation(true, false, false, makeReturnCode(static_cast<int32_t>(errorCode)));
    });
}

// ---- versions ----------------------------------------------------------------------------

std::vector<KavexDevice::KXCameraVersion> CameraStateMachineObj::GetFirmwareVersions() {
    return {m_info->GetVersion()};
}

// ---- starting --------------------------------------------------------------------------------

void CameraStateMachineObj::EndFirmwareUpdate(uint32_t code) {
    m_doneUpdatingFirmware = true;
    m_firmwareUpdateState = FirmwareStep::kNone;
    SetDeviceState(DeviceState::Ready);
    m_firmwareFiles.clear();
    SendFirmwareUpdateCompleted(code);
}

bool CameraStateMachineObj::BeginFirmwarePart() {
    if (m_simulateOldViro3Firmware) {
        KX_LOG_WARNING("Simulation of camera and firmware detected. Actual firmware update is not permitted "
                       "when in simulation mode!\n");
        return false;
    }
    m_firmwareRebootCount = 0;
    m_firmwareFolderHandle = 0;
    SetDeviceState(DeviceState::UpdatingFirmware);
    SendFirmwareUpdateProgress(1, 0);
    GetFilesForFirmwareUpdate();
    m_firmwareFileCount = static_cast<uint32_t>(m_firmwareFiles.size());
    // Without files the firmware part is over, and the rest of the operation goes on.
    if (m_firmwareFiles.empty()) {
        EndFirmwareUpdate(FirmwareCode::kNoFiles);
        return true;
    }
    // The road and the space both come from the firmware record.
    if (m_firmwareInfo.empty()) {
        KX_LOG_ERROR("Thread %lu: Camera %s: No firmware information for the update\n", firmwareLogThread(),
                     m_deviceId.c_str());
        EndFirmwareUpdate(FirmwareCode::kNoFiles);
        return true;
    }
    if (m_firmwareInfo.front()->UpdateType != kCardSwap) {
        m_firmwareUpdateState = FirmwareStep::kWaitingForCard;
        RunCameraCall([](KavexDevice::KXCamera* camera) { camera->UnlockCard(); });
        return true;
    }
    if (!CanDeleteMediaFromDevice()) {
        KX_LOG_WARNING("Camera %s: SD card is read-only!\n", m_deviceId.c_str());
        EndFirmwareUpdate(FirmwareCode::kReadOnlyCard);
        return false;
    }
    m_firmwareUpdateState = FirmwareStep::kReadyToTransfer;
    return true;
}

void CameraStateMachineObj::GetFilesForFirmwareUpdate() {
    KX_LOG_INFO("Thread %lu: Camera %s: %s\n", firmwareLogThread(), m_deviceId.c_str(),
                WithId("GetFilesForFirmwareUpdate").c_str());
    m_firmwareFiles.clear();
    const KavexDevice::KXCameraVersion current = m_info->GetVersion();
    const KavexFileURI firmware = files().firmwareDirectory();
    // A version that did not parse names no model: its model folder would be
    // the firmware folder itself, and a forced update would send every file of
    // every model to the camera.
    if (!firmware || current.GetModelCode().empty()) return;
    const KavexFileURI modelFolder = firmware->withChild(current.GetModelCode());
    const KavexDevice::KXCameraVersion newest = FindLatestFirmwareVersion(current, modelFolder);
    if (!FirmwareUpdateOffered(current, newest, m_forceFirmwareUpdate)) return;
    const KavexFileURI versionFolder = FirmwareVersionFolder(modelFolder, newest);
    {
        std::lock_guard<std::mutex> lock(m_cardCopyMutex);
        m_firmwareVersionFolder = versionFolder;
    }
    for (const KavexFileURI& file : ListFirmwareFiles(versionFolder, true)) {
        const std::string name = file->getFileName();
        if (name.size() < 2 || name.compare(0, 2, "._") == 0) {
            KX_LOG_ERROR("Ignoring file in update package: %s\n", file->getPath().c_str());
            continue;
        }
        m_firmwareFiles.push_back(file);
    }
}

uint64_t CameraStateMachineObj::GetFirmwareFilesSize() {
    uint64_t total = 0;
    for (const KavexFileURI& file : m_firmwareFiles) {
        if (m_destroying) break;
        total += files().fileSize(file);
    }
    return total;
}

bool CameraStateMachineObj::FirmwareSpaceAvailable(uint64_t available, const char* where) {
    const float footprint = m_firmwareInfo.empty() ? 0.0f : m_firmwareInfo.front()->InstallFootprint;
    uint64_t needed = footprint > 0 && std::isfinite(footprint) ? static_cast<uint64_t>(footprint) : 0;
    if (needed == 0) needed = GetFirmwareFilesSize() + kInstallReserve;
    if (available >= needed && !m_simulateNotEnoughSpaceForFWUpdate) return true;
    KX_LOG_ERROR("Thread %lu: Camera %s: Need %lu bytes on %s (available %lu)\n", firmwareLogThread(),
                 m_deviceId.c_str(), static_cast<unsigned long>(needed), where, static_cast<unsigned long>(available));
    EndFirmwareUpdate(m_cameraRules.m_autoDelete ? FirmwareCode::kNoSpaceAutoDelete : FirmwareCode::kNoSpace);
    return false;
}

void CameraStateMachineObj::RunCameraCall(std::function<void(KavexDevice::KXCamera*)> call) {
    KavexDevice::KXCamera* camera = m_camera;
    if (!camera) return;
    StartDeviceThread();
    m_deviceThread->postEvent(new CameraCallWorker([camera, call = std::move(call)] { call(camera); }));
}

// ---- MTP road ------------------------------------------------------------------------------

// Examines the last file and announces it to the camera; false when it ended the update.
bool CameraStateMachineObj::AnnounceLastFirmwareFile(bool logStat) {
    const std::string fn = WithId("ReceivedFirmwareUpdateMetadataResponse");
    const KavexFileURI file = m_firmwareFiles.back();
    FirmwareFile opened;
    KavexFileURI folder;
    {
        std::lock_guard<std::mutex> lock(m_cardCopyMutex);
        folder = m_firmwareVersionFolder;
    }
    const bool ok = opened.Open(file, folder) && opened.size() < kMtpObjectLimit;
    if (!ok) {
        if (logStat)
            KX_LOG_ERROR("Thread %lu: Camera %s: %s; not stat\n", firmwareLogThread(), m_deviceId.c_str(), fn.c_str());
        // Logged on every path: "not stat" alone does not say which file failed, or why.
        KX_LOG_ERROR("Thread %lu: Camera %s: firmware file %s refused (%s)\n", firmwareLogThread(),
                     m_deviceId.c_str(), file->getPath().c_str(),
                     opened.fd() < 0 ? opened.error().c_str() : "4 GiB or more");
        EndFirmwareUpdate(FirmwareCode::kNoFiles);
        return false;
    }
    if (logStat) KX_LOG_INFO("Thread %lu: Camera %s: %s; stat\n", firmwareLogThread(), m_deviceId.c_str(), fn.c_str());
    const uint32_t handle = m_firmwareFolderHandle;
    const uint32_t size = static_cast<uint32_t>(opened.size());
    const std::string path = file->getAbsolutePath();
    RunCameraCall([handle, size, path](KavexDevice::KXCamera* camera) { camera->SendObjectInfo(handle, size, path); });
    return true;
}

void CameraStateMachineObj::SendLastFirmwareFile() {
    const std::string fn = WithId("ReceivedFirmwareUpdateMetadataResponse");
    FirmwareFile opened;
    KavexFileURI folder;
    {
        std::lock_guard<std::mutex> lock(m_cardCopyMutex);
        folder = m_firmwareVersionFolder;
    }
    if (m_firmwareFiles.empty() || !opened.Open(m_firmwareFiles.back(), folder) || opened.size() >= kMtpObjectLimit) {
        KX_LOG_INFO("Thread %lu: Camera %s: %s; File not found\n", firmwareLogThread(), m_deviceId.c_str(), fn.c_str());
        EndFirmwareUpdate(FirmwareCode::kNoFiles);
        return;
    }
    KX_LOG_INFO("Thread %lu: Camera %s: %s; file found\n", firmwareLogThread(), m_deviceId.c_str(), fn.c_str());
    KX_LOG_INFO("Thread %lu: Camera %s: %s; data assigned\n", firmwareLogThread(), m_deviceId.c_str(), fn.c_str());
    // The camera streams the announced file from disk rather than from a copy of it in
    // memory: an image may be hundreds of megabytes, and nothing is allocated that can fail.
    const uint32_t size = static_cast<uint32_t>(opened.size());
    RunCameraCall([size](KavexDevice::KXCamera* camera) { camera->SendObject(nullptr, size); });
}

void CameraStateMachineObj::ReceivedFirmwareUpdateMetadataResponse(uint32_t handle) {
    const std::string fn = WithId("ReceivedFirmwareUpdateMetadataResponse");
    KX_LOG_INFO("Thread %lu: Camera %s: %s\n", firmwareLogThread(), m_deviceId.c_str(), fn.c_str());
    if (m_firmwareUpdateState == FirmwareStep::kReadyToTransfer) {
        if (!FirmwareSpaceAvailable(m_info->GetStorageInfo().FreeSpaceInBytes, "Camera")) return;
        KX_LOG_INFO("Thread %lu: Camera %s: %s ; FirmwareFolderCreate\n", firmwareLogThread(), m_deviceId.c_str(),
                    fn.c_str());
        m_firmwareFolderHandle = handle;
        m_firmwareUpdateState = FirmwareStep::kFolderCreated;
        SendFirmwareUpdateProgress(1, 0);
        AnnounceLastFirmwareFile(true);
    } else if (m_firmwareUpdateState == FirmwareStep::kFolderCreated) {
        KX_LOG_INFO("Thread %lu: Camera %s: %s; FirmwareSendingFileInfo\n", firmwareLogThread(), m_deviceId.c_str(),
                    fn.c_str());
        m_firmwareUpdateState = FirmwareStep::kSendingFile;
        SendLastFirmwareFile();
    } else {
        KX_LOG_INFO("Thread %lu: Camera %s: %s; FirmwareUpdateState %d\n", firmwareLogThread(), m_deviceId.c_str(),
                    fn.c_str(), static_cast<int>(m_firmwareUpdateState));
    }
}

void CameraStateMachineObj::ReceivedFirmwareUpdateDataResponse() {
    KX_LOG_INFO("Thread %lu: Camera %s: %s\n", firmwareLogThread(), m_deviceId.c_str(),
                WithId("ReceivedFirmwareUpdateDataResponse").c_str());
    if (m_firmwareUpdateState != FirmwareStep::kSendingFile || m_firmwareFiles.empty()) return;
    m_firmwareFiles.pop_back();
    const uint32_t left = static_cast<uint32_t>(m_firmwareFiles.size());
    const uint32_t percent = m_firmwareFileCount ? (m_firmwareFileCount - left) * 100 / m_firmwareFileCount : 100;
    SendFirmwareUpdateProgress(1, percent);
    if (m_firmwareFiles.empty()) {
        RequestCameraReboot();
        return;
    }
    m_firmwareUpdateState = FirmwareStep::kFolderCreated;
    AnnounceLastFirmwareFile(false);
}

void CameraStateMachineObj::ReceivedFirmwareUpdateMetadataFailed() {
    FirmwareRefusedByCamera("ReceivedFirmwareUpdateMetadataFailed");
}

void CameraStateMachineObj::ReceivedFirmwareUpdateDataFailed() {
    FirmwareRefusedByCamera("ReceivedFirmwareUpdateDataFailed");
}

void CameraStateMachineObj::FirmwareRefusedByCamera(const char* operation) {
    KX_LOG_INFO("Thread %lu: Camera %s: %s\n", firmwareLogThread(), m_deviceId.c_str(), WithId(operation).c_str());
    SendFirmwareUpdateCompleted(FirmwareCode::kRefused);
    SetDeviceState(DeviceState::Ready);
    m_firmwareUpdateState = FirmwareStep::kNone;
    m_firmwareFiles.clear();
    m_doneUpdatingFirmware = true;
    ResumeDeviceOperation();
}

// ---- reboot -------------------------------------------------------------------------------

void CameraStateMachineObj::RequestCameraReboot() {
    KX_LOG_INFO("Thread %lu: Camera %s: Requesting camera reboot\n", firmwareLogThread(), m_deviceId.c_str());
    m_firmwareUpdateState = FirmwareStep::kReboot;
    SendFirmwareUpdateProgress(3, 0);
    FreezeStateMachine(m_firmwareInfo.empty() ? std::string() : m_firmwareInfo.front()->LatestFirmwareVersion);
    if (m_firmwareCompletionTimeoutThread) m_firmwareCompletionTimeoutThread->AbortAndJoin();
    m_firmwareCompletionTimeoutThread = std::make_unique<FirmwareCompletionTimeoutThread>(this, m_links.clock);
    m_firmwareCompletionTimeoutThread->start(nullptr);
    RunCameraCall([](KavexDevice::KXCamera* camera) { camera->Reboot(); });
}

void CameraStateMachineObj::RequestCameraRebootOnTimeout() {
    const std::string fn = WithId("RequestCameraRebootOnTimeout");
    KX_LOG_WARNING("Thread %lu: Camera %s: %s; Timeout reached, requesting camera reboot.\n", firmwareLogThread(),
                   m_deviceId.c_str(), fn.c_str());
    if (!m_firmwareFiles.empty()) m_firmwareFiles.pop_back();
    if (m_firmwareFiles.empty()) {
        SendFirmwareUpdateProgress(1, 100);
        RequestCameraReboot();
        return;
    }
    KX_LOG_ERROR("Thread %lu: Camera %s: %s; One file may be missing, abording camera reboot.\n",
                 firmwareLogThread(), m_deviceId.c_str(), fn.c_str());
    EndFirmwareUpdate(FirmwareCode::kRefused);
}

void CameraStateMachineObj::IncrementFirmwareRebootCounter() {
    ++m_firmwareRebootCount;
    KX_LOG_INFO("Thread %lu: Camera %s: %s - count = %d\n", firmwareLogThread(), m_deviceId.c_str(),
                WithId("IncrementFirmwareRebootCounter").c_str(), static_cast<int>(m_firmwareRebootCount));
    if (m_firmwareRebootCount != 1) return;
    if (!(IsViro5Camera() || IsPelluCamera()) || IsViro5TarvoCameraWithMPFirmware()) return;
    if (m_rebootTimeoutThread) m_rebootTimeoutThread->AbortAndJoin();
    m_rebootTimeoutThread = std::make_unique<RebootTimeoutThread>(this, m_links.clock);
    m_rebootTimeoutThread->start(nullptr);
}

void CameraStateMachineObj::StopRebootTimeout() {
    if (!m_rebootTimeoutThread || m_rebootTimeoutThread->IsFinished() || m_firmwareRebootCount != 1) return;
    KX_LOG_NOISE("Thread %lu: Camera %s: Stopping reboot timeout\n", firmwareLogThread(), m_deviceId.c_str());
    m_rebootTimeoutThread->RequestAbort();
}

void CameraStateMachineObj::Rebind(KavexDevice::KXCamera* camera) {
    if (!camera || camera == m_camera) return;
    m_camera = camera;
    m_info->SetCamera(camera);
}

// ---- card swap ------------------------------------------------------------------------------

void CameraStateMachineObj::ContinueFirmwareUpdate() {
    if (m_firmwareInfo.empty() || m_firmwareInfo.front()->UpdateType != kCardSwap) return;
    if (m_firmwareUpdateState == FirmwareStep::kReadyToTransfer) {
        const std::string root = m_camera ? m_camera->GetRootPath() : std::string();
        if (root.empty()) return;  // reached over MTP: no card to copy onto
        const KavexFileURI rootUri = makeFileURI(root);
        if (!FirmwareSpaceAvailable(files().freeSpace(rootUri), "SD Card")) return;
        const KavexFileURI update = rootUri->withChild("UPDATE");
        if (!files().pathExists(update) && !files().createFolder(update)) {
            KX_LOG_ERROR("Thread %lu: Camera %s: Failed to create UPDATE folder on SD Card (%s)\n",
                         firmwareLogThread(), m_deviceId.c_str(), update->getPath().c_str());
            EndFirmwareUpdate(FirmwareCode::kNoUpdateFolder);
            return;
        }
        {
            std::lock_guard<std::mutex> lock(m_cardCopyMutex);
            m_cardUpdateFolder = update;
        }
        m_currentFileIndex = 0;
        m_firmwareUpdateState = FirmwareStep::kSendingFile;
    }
    if (m_firmwareUpdateState != FirmwareStep::kSendingFile) return;
    if (m_currentFileIndex >= m_firmwareFileCount || m_currentFileIndex >= m_firmwareFiles.size()) {
        m_doneUpdatingFirmware = true;
        m_firmwareUpdateState = FirmwareStep::kReboot;
        SetDeviceState(DeviceState::Ready);
        m_firmwareFiles.clear();
        SendFirmwareUpdateCompleted(FirmwareCode::kCopiedToCard);
        return;
    }
    AddSDCardFirmwareCopyTask(m_firmwareFiles[m_currentFileIndex++]);
}

void CameraStateMachineObj::AddSDCardFirmwareCopyTask(KavexFileURI file) {
    StartDeviceThread();
    m_deviceThread->postEvent(new SDCardFirmwareCopyWorker(this, file));
}

// On the device thread: the copy itself; the machine hears of it on the strand.
void CameraStateMachineObj::CopyFirmwareFileToCard(KavexFileURI file) {
    KavexFileURI versionFolder, update;
    {
        std::lock_guard<std::mutex> lock(m_cardCopyMutex);
        versionFolder = m_firmwareVersionFolder;
        update = m_cardUpdateFolder;
    }
    int32_t code = 0;
    if (!file || !update) {
        code = static_cast<int32_t>(FirmwareCode::kRefused);
    } else {
        const KavexFileURI destination = update->withChild(file->getFileName());
        KX_LOG_INFO("Thread %lu: Card %s: Copying file %s to %s\n", firmwareLogThread(), m_deviceId.c_str(),
                    file->getPath().c_str(), destination->getPath().c_str());
        std::string error;
        const FirmwareCopy copied = CopyFirmwareFileInto(file, versionFolder, update, &error);
        if (copied == FirmwareCopy::Refused) {
            KX_LOG_ERROR("Thread %lu: Card %s: firmware file %s refused (%s)\n", firmwareLogThread(),
                         m_deviceId.c_str(), file->getPath().c_str(), error.c_str());
            code = static_cast<int32_t>(FirmwareCode::kNoFiles);
        } else if (copied == FirmwareCopy::Failed) {
            // The code is the file manager's copy result (0 or -1); the reason goes on a line of its own.
            KX_LOG_ERROR("Thread %lu: Card %s: %s\n", firmwareLogThread(), m_deviceId.c_str(), error.c_str());
            KX_LOG_ERROR("Thread %lu: Card %s: Copying file %s to %s failed with code %d\n", firmwareLogThread(),
                         m_deviceId.c_str(), file->getPath().c_str(), destination->getPath().c_str(), -1);
            code = static_cast<int32_t>(FirmwareCode::kRefused);
        }
    }
    std::weak_ptr<CameraStateMachineObj> weak = weak_from_this();
    post([weak, code] {
        if (auto m = weak.lock()) m->FirmwareFileCopiedToCard(code);
    });
}

void CameraStateMachineObj::FirmwareFileCopiedToCard(int32_t code) {
    // A cancelled update hears of its last copy too late to act on it.
    if (m_doneUpdatingFirmware || m_firmwareUpdateState != FirmwareStep::kSendingFile) return;
    if (code != 0) {
        EndFirmwareUpdate(static_cast<uint32_t>(code));
        return;
    }
    const uint32_t percent = m_firmwareFileCount ? static_cast<uint32_t>(m_currentFileIndex * 100 / m_firmwareFileCount) : 100;
    SendFirmwareUpdateProgress(1, percent);
    ResumeDeviceOperation();
}

}  // namespace KavexDeviceService
