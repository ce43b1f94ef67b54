/*
 * Turns macro tables of fields into the records and messages that programs exchange with the
 * device service. KX_FIELDS and KX_RECORD_FIELDS expand a table into members, so a row named
 * FirmwareArray yields m_FirmwareArray. Messages have a type name and a topic, while the records
 * KXFirmwareInfoMsg and KXDeviceInfo have neither and travel inside arrays. Card and firmware
 * information goes into a KXDeviceInfo, and that goes into a KXConnectedDevicesMsg, so the inner
 * types are declared before the ones that hold them. The topics are split into command, event and
 * status under kavex/device.
 */
#pragma once
// Commands to the device service, its events and status, the firmware
// messages and the connected-device records. "DeviceId" is everywhere the
// device's serial number.
#include <string>

#include "sdk-core/messages/field_table.h"

namespace KXMessageBus {
namespace DeviceService {

// Shared by four messages: the import and delete commands and their two cancellations. A row added
// here changes the text of all four, and only type name and topic tell them apart. Macros ignore
// namespaces, so a table's name also has to be unique among headers that are included together.
#define KX_DEVICE_ID_FIELDS(X) X(DeviceId, fields::Str, "DeviceId", 1, fields::none, 0)
#define KX_CAMERA_SETTINGS_FIELDS(X)                                  \
    X(DeviceId, fields::Str, "DeviceId", 1, fields::none, 0)         \
    X(FriendlyName, fields::Str, "FriendlyName", 2, fields::none, 0) \
    X(AutoOffload, fields::Bool, "AutoOffload", 3, fields::none, 0)  \
    X(AutoDelete, fields::Bool, "AutoDelete", 4, fields::none, 0)
#define KX_SETTINGS_KEY_FIELDS(X) X(SettingsKey, fields::Str, "SettingsKey", 1, fields::none, 0)
// Used by KXOffloadProgressMsg and KXDeleteProgressMsg, so a change here alters import and delete
// progress alike. Nothing here computes ProgressPercent from FileNumber and TotalFiles; the sender
// fills in all three.
#define KX_FILE_PROGRESS_FIELDS(X)                                       \
    X(DeviceId, fields::Str, "DeviceId", 1, fields::none, 0)            \
    X(FileNumber, fields::Int, "FileNumber", 2, fields::none, 0)        \
    X(TotalFiles, fields::Int, "TotalFiles", 3, fields::none, 0)        \
    X(ProgressPercent, fields::Int, "ProgressPercent", 4, fields::none, 0)
// "BytesNeeded" (the import's bytes and the kept reserve), "BytesFree" and "BytesReserved" are set
// only when an import found too little room: issue 131 asked that a refusal for room say how much
// the import needs and how much is free, and the camera page shows these figures.
// "ErrorCodes" holds the code of each of "ErrorFiles", in its order, so the page can say why.
#define KX_OFFLOAD_COMPLETE_FIELDS(X)                                                 \
    X(DeviceId, fields::Str, "DeviceId", 1, fields::none, 0)                         \
    X(FilesOffloaded, fields::Int64, "FilesOffloaded", 2, fields::none, 0)           \
    X(FilesRemainingorOffload, fields::Int64, "FilesRemainingorOffload", 3, fields::none, 0) \
    X(FilesRemainingForDelete, fields::Int64, "FilesRemainingForDelete", 4, fields::none, 0) \
    X(ErrorCode, fields::Int, "ErrorCode", 5, fields::none, 0)                       \
    X(ErrorFiles, fields::StrList, "ErrorFiles", 6, fields::none, 0)                 \
    X(UnsupportedFiles, fields::StrList, "UnsupportedFiles", 7, fields::none, 0)     \
    X(HasHevcFiles, fields::Bool, "HasHevcFiles", 8, fields::none, 0)                \
    X(HasHevcSupported, fields::Bool, "HasHevcSupported", 9, fields::none, 0)        \
    X(BytesNeeded, fields::Int64, "BytesNeeded", 10, fields::none, 0)                 \
    X(BytesFree, fields::Int64, "BytesFree", 11, fields::none, 0)                     \
    X(BytesReserved, fields::Int64, "BytesReserved", 12, fields::none, 0)             \
    X(ErrorCodes, fields::IntList, "ErrorCodes", 13, fields::none, 0)
// The number column does not follow the order of the rows: DeviceId stands first with 2, while
// DeleteCount has 1. The numbers run from 1 to 6 without a gap or a repeat, so a further row would
// take 7 wherever it is placed.
#define KX_ENUMERATION_PROGRESS_FIELDS(X)                                 \
    X(DeviceId, fields::Str, "DeviceId", 2, fields::none, 0)             \
    X(DeleteCount, fields::Int64, "DeleteCount", 1, fields::none, 0)     \
    X(MediaBytes, fields::Int64, "MediaBytes", 3, fields::none, 0)       \
    X(MediaCount, fields::Int64, "MediaCount", 4, fields::none, 0)       \
    X(TotalBytes, fields::Int64, "TotalBytes", 5, fields::none, 0)       \
    X(TotalItems, fields::Int64, "TotalItems", 6, fields::none, 0)
// "UsedMB" is kept in memory only.
#define KX_DELETE_COMPLETED_FIELDS(X)                                     \
    X(DeviceId, fields::Str, "DeviceId", 1, fields::none, 0)             \
    X(TotalFiles, fields::Int, "TotalFiles", 2, fields::none, 0)         \
    X(FilesForImport, fields::Int, "FilesForImport", 3, fields::none, 0) \
    X(FilesForDelete, fields::Int, "FilesForDelete", 4, fields::none, 0) \
    X(UsedMB, fields::Real, "UsedMB", 0, fields::none, 0)                \
    X(ErrorCode, fields::Int, "ErrorCode", 5, fields::none, 0)
#define KX_FIRMWARE_UPDATE_FIELDS(X)                             \
    X(DeviceId, fields::Str, "DeviceId", 1, fields::none, 0)    \
    X(LatestFirmwareVersion, fields::Str, "LatestFirmwareVersion", 2, fields::none, 0)
// Member names and JSON keys differ here: code works with FirmwareVersion and Error, but the text
// holds "firmware_version" and "error". Take the spelling from the key column rather than deriving
// it from the member.
#define KX_FIRMWARE_DOWNLOADED_FIELDS(X)                                   \
    X(FirmwareVersion, fields::Str, "firmware_version", 1, fields::none, 0) \
    X(Error, fields::Int, "error", 2, fields::none, 0)
// The previous table with DeviceId put in between, which moves Error from 2 to 3. The two are
// separate macros, so a change to one has to be repeated in the other if both messages need it.
#define KX_FIRMWARE_DOWNLOADED_STATUS_FIELDS(X)                            \
    X(FirmwareVersion, fields::Str, "firmware_version", 1, fields::none, 0) \
    X(DeviceId, fields::Str, "DeviceId", 2, fields::none, 0)               \
    X(Error, fields::Int, "error", 3, fields::none, 0)
#define KX_FIRMWARE_UPDATE_PROGRESS_FIELDS(X)                                            \
    X(DeviceId, fields::Str, "DeviceId", 1, fields::none, 0)                            \
    X(CameraTypeName, fields::Str, "CameraTypeName", 2, fields::none, 0)                \
    X(FriendlyName, fields::Str, "FriendlyName", 3, fields::none, 0)                    \
    X(FirmwareUpdateTransferPhase, fields::Int, "FirmwareUpdateTransferPhase", 4, fields::none, 0) \
    X(ProgressPercent, fields::Int, "ProgressPercent", 5, fields::none, 0)
// Starts with the same three rows as the progress table, so a receiver can label the device at
// either stage without looking it up in the connected-device list.
#define KX_FIRMWARE_UPDATE_COMPLETED_FIELDS(X)                            \
    X(DeviceId, fields::Str, "DeviceId", 1, fields::none, 0)             \
    X(CameraTypeName, fields::Str, "CameraTypeName", 2, fields::none, 0) \
    X(FriendlyName, fields::Str, "FriendlyName", 3, fields::none, 0)     \
    X(ErrorCode, fields::Int, "ErrorCode", 4, fields::none, 0)
#define KX_FIRMWARE_TO_DELETE_RESPONSE_FIELDS(X)                 \
    X(DeviceId, fields::Str, "DeviceId", 2, fields::none, 0)    \
    X(UpdateFirmwareNow, fields::Bool, "UpdateFirmwareNow", 1, fields::none, 0)
// UsedMB has number 3 here and travels, while the delete-completed table gives it 0. A receiver
// that wants the used space after a delete therefore has to take it from card information.
#define KX_CARD_INFO_FIELDS(X)                                           \
    X(DeviceId, fields::Str, "DeviceId", 1, fields::none, 0)            \
    X(CapacityMB, fields::Real, "CapacityMB", 2, fields::none, 0)       \
    X(UsedMB, fields::Real, "UsedMB", 3, fields::none, 0)               \
    X(FilesForImport, fields::Int, "FilesForImport", 4, fields::none, 0) \
    X(FilesForDelete, fields::Int, "FilesForDelete", 5, fields::none, 0)
// CameraBatteryDisplayLevel is a flag despite its name; the level itself is the Real in
// CameraBatteryLevel.
#define KX_BATTERY_LEVEL_FIELDS(X)                                                     \
    X(DeviceId, fields::Str, "DeviceId", 1, fields::none, 0)                          \
    X(CameraBatteryDisplayLevel, fields::Bool, "CameraBatteryDisplayLevel", 4, fields::none, 0) \
    X(CameraBatteryLevelLoaded, fields::Bool, "CameraBatteryLevelLoaded", 2, fields::none, 0)   \
    X(CameraBatteryLevel, fields::Real, "CameraBatteryLevel", 3, fields::none, 0)
// TimeDiffSecs is a whole number of seconds, so a difference of 0.4 seconds cannot be expressed.
#define KX_TIME_SYNC_FIELDS(X)                                                       \
    X(DeviceId, fields::Str, "DeviceId", 1, fields::none, 0)                        \
    X(FriendlyName, fields::Str, "FriendlyName", 2, fields::none, 0)                \
    X(TimeDiffSecs, fields::Int, "TimeDiffSecs", 3, fields::none, 0)                \
    X(UserAutoSyncTimeFlagKey, fields::Bool, "UserAutoSyncTimeFlagKey", 4, fields::none, 0)

// Firmware information of one device or component; an element of
// "FirmwareArray" only when its first five values are set.
#define KX_FIRMWARE_INFO_FIELDS(X)                                                           \
    X(HasUpdate, fields::Bool, "HasUpdate", 1, fields::none, fields::kRequired)             \
    X(IsDownloaded, fields::Bool, "IsDownloaded", 2, fields::none, fields::kRequired)       \
    X(CurrentFirmwareVersion, fields::Str, "CurrentFirmwareVersion", 3, fields::none, fields::kRequired) \
    X(LatestFirmwareVersion, fields::Str, "LatestFirmwareVersion", 4, fields::none, fields::kRequired)   \
    X(IsCritical, fields::Bool, "IsCritical", 5, fields::none, fields::kRequired)           \
    X(ReleaseNotes, fields::Str, "ReleaseNotes", 6, fields::none, 0)                        \
    X(ReleaseDate, fields::Str, "ReleaseDate", 7, fields::none, 0)                          \
    X(License, fields::Str, "License", 8, fields::none, 0)                                  \
    X(UpdateType, fields::Str, "UpdateType", 9, fields::none, 0)                            \
    X(InstallFootprint, fields::Real, "InstallFootprint", 10, fields::none, 0)              \
    X(HasInstallSpace, fields::Bool, "HasInstallSpace", 11, fields::none, 0)                \
    X(UpdateURL, fields::Str, "UpdateURL", 12, fields::none, 0)                             \
    X(UpdateToDelete, fields::Bool, "UpdateToDelete", 13, fields::none, 0)

// A record in spite of the Msg in its name: it is sent inside a "FirmwareArray". AllRequired makes
// one missing value drop the whole record. With HasUpdate, IsDownloaded and both versions set but
// IsCritical not, the element is left out even if release notes and a URL are filled in, so set
// IsCritical also when the answer is no.
class KXFirmwareInfoMsg : public fields::TableRecord<KXFirmwareInfoMsg, fields::IsSetRule::AllRequired> {
public:
    // explicit keeps a bare string from turning into a record unasked: passing a std::string to
    // addFirmwareInfo does not compile.
    explicit KXFirmwareInfoMsg(const std::string& key = "FirmwareItem") : TableRecord(key) {}
    KX_RECORD_FIELDS(KXFirmwareInfoMsg, KX_FIRMWARE_INFO_FIELDS)
};
// The last argument is the opposite of the one the call-to-action array of the alerts uses, and
// that array is written only while it holds an element.
KX_RECORD_ARRAY_CLASS(KXSerializableFirmwareArray, KXFirmwareInfoMsg, false);

// Serves twice: published on its own topic, and carried as text in the "CardInfo" of a
// KXDeviceInfo. A row added to its table therefore shows up in both places.
class KXCardInfoMsg : public fields::TableMessage<KXCardInfoMsg> {
public:
    // Type names here begin with "Device" although the namespace is DeviceService. The catalogue's
    // className comes from the C++ name and its msgGUID from this text, so the two differ and
    // makeMessage needs this one.
    KX_MSG_TYPE("Device::KXCardInfoMsg", "kavex/device/status/cardInfo")
    KX_FIELDS(KXCardInfoMsg, KX_CARD_INFO_FIELDS)
};

// One connected device; an element of "DeviceArray" only when its ten
// kRequired values are set. The card information travels as the complete
// message text of a KXCardInfoMsg inside the JSON string "CardInfo".
#define KX_DEVICE_INFO_FIELDS(X)                                                                  \
    X(FirmwareArray, fields::List<KXFirmwareInfoMsg>, "FirmwareArray", 18, fields::none, 0)      \
    X(CardInfo, fields::MsgText<KXCardInfoMsg>, "CardInfo", 19, fields::none, 0)                 \
    X(DeviceId, fields::Str, "DeviceId", 1, fields::none, fields::kRequired)                     \
    X(IsNew, fields::Bool, "IsNew", 2, fields::none, fields::kRequired)                          \
    X(DeviceIsPTP, fields::Bool, "DeviceIsPTP", 3, fields::none, fields::kRequired)              \
    X(Type, fields::Str, "Type", 4, fields::none, fields::kRequired)                             \
    X(FriendlyName, fields::Str, "FriendlyName", 5, fields::none, fields::kRequired)             \
    X(CameraTypeName, fields::Str, "CameraTypeName", 6, fields::none, fields::kRequired)         \
    X(CameraVersionString, fields::StrList, "CameraVersionString", 7, fields::none, 0)           \
    X(OffloadLocation, fields::Str, "OffloadLocation", 10, fields::none, 0)                      \
    X(Manufacturer, fields::Str, "Manufacturer", 8, fields::none, 0)                             \
    X(SerialNumber, fields::Str, "SerialNumber", 9, fields::none, 0)                             \
    X(AutoOffload, fields::Bool, "AutoOffload", 11, fields::none, fields::kRequired)             \
    X(AutoDelete, fields::Bool, "AutoDelete", 12, fields::none, fields::kRequired)               \
    X(PreviousDeviceState, fields::Str, "PreviousDeviceState", 13, fields::none, fields::kRequired) \
    X(DeviceState, fields::Str, "DeviceState", 14, fields::none, fields::kRequired)              \
    X(HasFirmwareInfo, fields::Bool, "HasFirmwareInfo", 17, fields::none, 0)                     \
    X(CameraClockTimeLoaded, fields::Bool, "CameraClockTimeLoaded", 15, fields::none, 0)         \
    X(CameraClockSecondsOffset, fields::Int, "CameraClockSecondsOffset", 16, fields::none, 0)    \
    X(FWUpdateRequiresCard, fields::Bool, "FWUpdateRequiresCard", 0, false, 0)                   \
    X(HasMedia, fields::Bool, "HasMedia", 0, false, 0)

// One missing required value hides the device: with nine of the ten set and PreviousDeviceState
// not, it does not appear in "DeviceArray". DeviceId is required but SerialNumber is not, so read
// the serial number from DeviceId. "CardInfo" is JSON text within a JSON string, so its quotes are
// escaped in the outer text and a reader parses twice. FWUpdateRequiresCard and HasMedia have
// number 0, the mark that keeps UsedMB in memory in the delete-completed table, so do not count on
// receiving them.
class KXDeviceInfo : public fields::TableRecord<KXDeviceInfo, fields::IsSetRule::AllRequired> {
public:
    explicit KXDeviceInfo(const std::string& key = "DeviceItem") : TableRecord(key) {}
    // The table's names are resolved here, where the macro is expanded, and not where it is
    // defined. KXFirmwareInfoMsg and KXCardInfoMsg must therefore be declared above this line.
    KX_RECORD_FIELDS(KXDeviceInfo, KX_DEVICE_INFO_FIELDS)
    KXCardInfoMsg& cardInfo() { return m_CardInfo.message(); }
    // Appends to the array and touches nothing else: HasFirmwareInfo is a separate row that the
    // caller has to set. A record without its required values can be appended but does not become
    // an element of the text.
    void addFirmwareInfo(const KXFirmwareInfoMsg& f) { m_FirmwareArray.append(f); }
    // Adds one entry to a list of strings, so a device can report several versions, one call for
    // each.
    void addCameraVersionString(const std::string& v) { m_CameraVersionString.addValue(v); }
};
KX_RECORD_ARRAY_CLASS(KXSerializableDeviceArray, KXDeviceInfo, false);

// The same firmware records as in KXDeviceInfo, but for a single device and without its names,
// settings or state. Here the array has number 3, not 18, as the numbers count within one table.
#define KX_FIRMWARE_DATA_FIELDS(X)                                                        \
    X(FirmwareArray, fields::List<KXFirmwareInfoMsg>, "FirmwareArray", 3, fields::none, 0) \
    X(DeviceId, fields::Str, "DeviceId", 1, fields::none, 0)                             \
    X(DeviceIsPTP, fields::Bool, "DeviceIsPTP", 2, fields::none, 0)
#define KX_CONNECTED_DEVICES_FIELDS(X) \
    X(DeviceArray, fields::List<KXDeviceInfo>, "DeviceArray", 1, fields::none, 0)

// Carries two settings at once, AutoOffload and AutoDelete, next to the name; the keys are the
// same as in KXDeviceInfo.
class KXCameraSettingsUpdateMsg : public fields::TableMessage<KXCameraSettingsUpdateMsg> {
public:
    KX_MSG_TYPE("Device::KXCameraSettingsUpdateMsg", "kavex/device/command/cameraSettingsUpdate")
    KX_FIELDS(KXCameraSettingsUpdateMsg, KX_CAMERA_SETTINGS_FIELDS)
};
// Only the key of the changed setting travels, not its new value, so the receiver has to fetch the
// value itself. No device is named either.
class KXOffloadSettingsChanged : public fields::TableMessage<KXOffloadSettingsChanged> {
public:
    KX_MSG_TYPE("Device::KXOffloadSettingsChanged", "kavex/device/command/settingsUpdate")
    KX_FIELDS(KXOffloadSettingsChanged, KX_SETTINGS_KEY_FIELDS)
};
class KXOffloadAllMsg : public fields::TableMessage<KXOffloadAllMsg> {
public:
    KX_MSG_TYPE("Device::KXOffloadAllMsg", "kavex/device/command/offload")
    KX_FIELDS(KXOffloadAllMsg, KX_DEVICE_ID_FIELDS)
};
// Published under command, not event, and without a count of files; the counts of an import are in
// KXOffloadCompleteMsg.
class KXOffloadCancelledMsg : public fields::TableMessage<KXOffloadCancelledMsg> {
public:
    KX_MSG_TYPE("Device::KXOffloadCancelledMsg", "kavex/device/command/offloadCancelled")
    KX_FIELDS(KXOffloadCancelledMsg, KX_DEVICE_ID_FIELDS)
};
class KXOffloadProgressMsg : public fields::TableMessage<KXOffloadProgressMsg> {
public:
    KX_MSG_TYPE("Device::KXOffloadProgressMsg", "kavex/device/event/offloadProgress")
    KX_FIELDS(KXOffloadProgressMsg, KX_FILE_PROGRESS_FIELDS)
};
// Other programs find values by the key text, so the keys, "FilesRemainingorOffload" among them,
// must keep their exact spelling. ErrorCode is one code for the import as a whole and is separate
// from the per-file "ErrorCodes"; addErrorFile does not set it.
class KXOffloadCompleteMsg : public fields::TableMessage<KXOffloadCompleteMsg> {
public:
    KX_MSG_TYPE("Device::KXOffloadCompleteMsg", "kavex/device/event/offloadFinished")
    KX_FIELDS(KXOffloadCompleteMsg, KX_OFFLOAD_COMPLETE_FIELDS)
    void addErrorFile(const std::string& path, int code) {
        // Path and code are added in the same call so that both lists stay equally long and index
        // i means the same file in each. After ("a.mp4", 5) and ("b.mp4", 7) the files are a.mp4,
        // b.mp4 and the codes 5, 7. Filling either list through its own setter would break the
        // pairing.
        m_ErrorFiles.addValue(path);
        // Works on a copy of the list, which is extended and then put back whole. Each call copies
        // the earlier codes, so 1000 failed files cost 0 + 1 + ... + 999 = 499500 copied numbers.
        std::vector<int> codes = m_ErrorCodes.getValue();
        codes.push_back(code);
        // Without this step the new code would exist only in the local copy and "ErrorCodes" would
        // be one entry short.
        m_ErrorCodes.setValue(std::move(codes));
    }
    // Has no list of codes beside it, so paths added here need no pairing and must not be matched
    // against "ErrorCodes".
    void addUnsupportedFile(const std::string& path) { m_UnsupportedFiles.addValue(path); }
};
// Counts and byte totals are 64-bit here, while the progress and delete-completed tables use
// fields::Int for their file counts; check the range when moving a count from one to the other.
class KXEnumerationProgressMsg : public fields::TableMessage<KXEnumerationProgressMsg> {
public:
    KX_MSG_TYPE("Device::KXEnumerationProgressMsg", "kavex/device/event/enumerationProgress")
    KX_FIELDS(KXEnumerationProgressMsg, KX_ENUMERATION_PROGRESS_FIELDS)
};
class KXDeleteAllMsg : public fields::TableMessage<KXDeleteAllMsg> {
public:
    KX_MSG_TYPE("Device::KXDeleteAllMsg", "kavex/device/command/deleteMedia")
    KX_FIELDS(KXDeleteAllMsg, KX_DEVICE_ID_FIELDS)
};
class KXDeleteCancelledMsg : public fields::TableMessage<KXDeleteCancelledMsg> {
public:
    KX_MSG_TYPE("Device::KXDeleteCancelledMsg", "kavex/device/command/deleteMediaCancelled")
    KX_FIELDS(KXDeleteCancelledMsg, KX_DEVICE_ID_FIELDS)
};
class KXDeleteProgressMsg : public fields::TableMessage<KXDeleteProgressMsg> {
public:
    KX_MSG_TYPE("Device::KXDeleteProgressMsg", "kavex/device/event/deleteProgress")
    KX_FIELDS(KXDeleteProgressMsg, KX_FILE_PROGRESS_FIELDS)
};
// Gives one ErrorCode for the whole delete and no list of files, unlike the end of an import.
// UsedMB can be set by the sender, but a receiver does not get it from the text.
class KXDeleteCompletedMsg : public fields::TableMessage<KXDeleteCompletedMsg> {
public:
    KX_MSG_TYPE("Device::KXDeleteCompletedMsg", "kavex/device/event/deleteFinished")
    KX_FIELDS(KXDeleteCompletedMsg, KX_DELETE_COMPLETED_FIELDS)
};
// Names the device and a version but no file or address to take the firmware from.
class KXFirmwareUpdateMsg : public fields::TableMessage<KXFirmwareUpdateMsg> {
public:
    KX_MSG_TYPE("Device::KXFirmwareUpdateMsg", "kavex/device/command/firmwareUpdate")
    KX_FIELDS(KXFirmwareUpdateMsg, KX_FIRMWARE_UPDATE_FIELDS)
};
// The message that publishes firmware information, not to be confused with KXFirmwareInfoMsg, the
// record it holds. Records lacking a required value are left out of its array.
class KXFirmwareDataMsg : public fields::TableMessage<KXFirmwareDataMsg> {
public:
    KX_MSG_TYPE("Device::KXFirmwareDataMsg", "kavex/device/status/firmwareDataInfo")
    KX_FIELDS(KXFirmwareDataMsg, KX_FIRMWARE_DATA_FIELDS)
    void addFirmwareInfo(const KXFirmwareInfoMsg& f) { m_FirmwareArray.append(f); }
};
// Holds no DeviceId, so a receiver can tell which version was downloaded but not for which device;
// KXFirmwareUpdateDownloadedStatusMsg names the device as well.
class KXFirmwareUpdateDownloadedMsg : public fields::TableMessage<KXFirmwareUpdateDownloadedMsg> {
public:
    KX_MSG_TYPE("Device::KXFirmwareUpdateDownloadedMsg", "kavex/device/status/firmwareDownloaded")
    KX_FIELDS(KXFirmwareUpdateDownloadedMsg, KX_FIRMWARE_DOWNLOADED_FIELDS)
};
class KXFirmwareUpdateDownloadedStatusMsg : public fields::TableMessage<KXFirmwareUpdateDownloadedStatusMsg> {
public:
    // This topic begins with the whole topic of KXFirmwareUpdateDownloadedMsg, so compare complete
    // topics: a prefix test would take one message for the other.
    KX_MSG_TYPE("Device::KXFirmwareUpdateDownloadedStatusMsg", "kavex/device/status/firmwareDownloadedStatus")
    KX_FIELDS(KXFirmwareUpdateDownloadedStatusMsg, KX_FIRMWARE_DOWNLOADED_STATUS_FIELDS)
};
class KXFirmwareUpdateProgressMsg : public fields::TableMessage<KXFirmwareUpdateProgressMsg> {
public:
    KX_MSG_TYPE("Device::KXFirmwareUpdateProgressMsg", "kavex/device/event/firmwareUpdateProgress")
    KX_FIELDS(KXFirmwareUpdateProgressMsg, KX_FIRMWARE_UPDATE_PROGRESS_FIELDS)
};
class KXFirmwareUpdateCompletedMsg : public fields::TableMessage<KXFirmwareUpdateCompletedMsg> {
public:
    KX_MSG_TYPE("Device::KXFirmwareUpdateCompletedMsg", "kavex/device/event/firmwareUpdateFinished")
    KX_FIELDS(KXFirmwareUpdateCompletedMsg, KX_FIRMWARE_UPDATE_COMPLETED_FIELDS)
};
// A plain message with a fixed topic in spite of the Response in its name: it does not derive from
// KXMsgReplyBase, so readMessage can find it by topic.
class KXUpdateFirmwareToDeleteResponseMsg : public fields::TableMessage<KXUpdateFirmwareToDeleteResponseMsg> {
public:
    // The type name lacks the final Msg of the class name, and makeMessage finds the message only
    // under this shorter text.
    KX_MSG_TYPE("Device::KXUpdateFirmwareToDeleteResponse", "kavex/device/command/updateFirmwareToDeleteResponse")
    KX_FIELDS(KXUpdateFirmwareToDeleteResponseMsg, KX_FIRMWARE_TO_DELETE_RESPONSE_FIELDS)
};
// The single colon of the type name is what travels.
class KXDeviceBatteryLevelMsg : public fields::TableMessage<KXDeviceBatteryLevelMsg> {
public:
    KX_MSG_TYPE("Device:KXDeviceBatteryLevelMsg", "kavex/device/status/powerLevelInfo")
    KX_FIELDS(KXDeviceBatteryLevelMsg, KX_BATTERY_LEVEL_FIELDS)
};
// Has no DeviceId of its own, as each element brings one. A device passed to addDevice without its
// ten required values is missing from the text, so look there first when a connected device does
// not show up.
class KXConnectedDevicesMsg : public fields::TableMessage<KXConnectedDevicesMsg> {
public:
    KX_MSG_TYPE("Device::KXConnectedDevicesMsg", "kavex/device/status/connectedDevices")
    KX_FIELDS(KXConnectedDevicesMsg, KX_CONNECTED_DEVICES_FIELDS)
    void addDevice(const KXDeviceInfo& d) { m_DeviceArray.append(d); }
};
// Published as a command although the name speaks of a dialog. It brings the FriendlyName along,
// so the device can be named to the user without a lookup.
class KXCameraTimeSyncDialog : public fields::TableMessage<KXCameraTimeSyncDialog> {
public:
    KX_MSG_TYPE("Device::KXCameraTimeSyncDialog", "kavex/device/command/deviceTimeSyncRequest")
    KX_FIELDS(KXCameraTimeSyncDialog, KX_TIME_SYNC_FIELDS)
};
// Derives from KXMsgBase because it has no values; visitFields in its catalogue entry then does
// nothing. It names no device, so it cannot be narrowed to one.
class KXAllDevicesRequestMsg : public KXMsgBase {
public:
    KX_MSG_TYPE("Device::KXAllDevicesRequestMsg", "kavex/device/command/allDevicesRequest")
};

}  // namespace DeviceService
}  // namespace KXMessageBus
