#include "app-desktop/deviceservice/core/device_thread.h"

#include "app-desktop/deviceservice/core/camera_file_dto.h"
#include "app-desktop/deviceservice/core/camera_state_machine.h"
#include "app-desktop/deviceservice/core/camera_media_list.h"

namespace KavexDeviceService {

void DeviceThread::handleEvent(DeviceThreadWorker* worker) {
    worker->run();
    delete worker;
}

void OffloadWorker::run() {
    if (m_camera) m_camera->DownloadFileToURI(m_item, m_folder, m_name);
}

void NotifyAlreadyDownloadedWorker::run() {
    if (!m_machine) return;
    m_machine->OffloadFileComplete(m_item, makeReturnCode(kAlreadyDownloadedCode));
    if (!m_alreadyMarked) m_machine->SendOffloadProgress(m_item, CameraItemSize(m_item));
}

void DeleteAllMediaWorker::run() {
    if (!m_camera) return;
    std::vector<KavexDevice::KXCameraItem*> batch;
    if (m_media) batch = m_media->CollectDeleteBatch();
    m_camera->DeleteFiles(batch);
}

void SDCardFirmwareCopyWorker::run() {
    if (m_machine) m_machine->CopyFirmwareFileToCard(m_file);
}

}  // namespace KavexDeviceService
