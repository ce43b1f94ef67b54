#pragma once
// A camera's stored rules: its name for the user, type and model code, where its
// media go and whether they are offloaded and deleted automatically. One record
// per camera state machine; the device database stores and reloads it by the
// camera's device id. Not shared between threads.
#include <cstdint>
#include <string>

#include "sdk-core/platform/file_uri.h"

namespace KavexDevice {

class KXCameraRules {
public:
    // Defaults; the offload location is the user's pictures folder + "Kavex".
    KXCameraRules();
    virtual ~KXCameraRules() = default;

    KavexFileURI GetOffloadLocation() const { return m_offloadLocation; }
    // A null location is ignored.
    void SetOffloadLocation(KavexFileURI location);

    int32_t m_id = -1;  // the camera's row id in the device database; -1 until stored
    std::string m_usbId;
    std::string m_friendlyName;
    std::string m_cameraType;
    std::string m_modelCode;
    KavexFileURI m_offloadLocation;
    bool m_autoOffload = false;
    bool m_autoDelete = false;
    bool m_isNew = false;  // the database held no row for the camera
};

}  // namespace KavexDevice
