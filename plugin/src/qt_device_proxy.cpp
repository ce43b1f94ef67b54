/*
 * Carries device events from the message bus to the page as JSON text, and page commands back to
 * the bus. Callbacks such as connectedDevices and offloadProgress build an object with the small
 * writer helpers and emit it through kxpage::emitOnOwnThread; page calls such as ImportAll convert
 * their QStrings and call m_proxy. Firmware updates also report to analytics: UpdateFirmware
 * stores the page's session id under m_mutex, and the later progress and finish callbacks read it
 * back. An import's start and finish also drive m_keepAwake through SignalSleepOnMain.
 */
#include "plugin/qt_device_proxy.h"

#include <cmath>

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "plugin/analytics/analytics_msgbus_proxy.h"
#include "sdk-core/gcore/logger.h"
#include "sdk-core/msgbus/json.h"
#include "qt_text.h"
#include "plugin/page_signal.h"

using namespace KXMessageBus::DeviceService;
using Writer = rapidjson::Writer<rapidjson::StringBuffer>;

using qttext::q;

namespace {


void str(Writer& w, const char* key, const std::string& value) {
    w.Key(key);
    w.String(value.data(), static_cast<rapidjson::SizeType>(value.size()));
}
void num(Writer& w, const char* key, int64_t value) {
    w.Key(key);
    w.Int64(value);
}
void flag(Writer& w, const char* key, bool value) {
    w.Key(key);
    w.Bool(value);
}

// Wraps whatever body writes in one JSON object. The body must write key and value in pairs, since
// rapidjson's Writer checks that order only by assertion.
template <class F>
std::string object(F&& body) {
    rapidjson::StringBuffer buffer;
    Writer w(buffer);
    w.StartObject();
    body(w);
    w.EndObject();
    return buffer.GetString();
}

bool startsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

// Texts of one firmware entry. They stay empty until from is called, which writeFirmware relies on
// to leave out the second set.
struct FirmwareText {
    std::string current, latest, notes, date, license;
    void from(const KXFirmwareInfoMsg& f) {
        current = f.getCurrentFirmwareVersion();
        latest = f.getLatestFirmwareVersion();
        notes = f.getReleaseNotes();
        date = f.getReleaseDate();
        license = f.getLicense();
    }
};

// Drops the fraction of a megabyte before dividing: 1536.7 MB gives 1536 / 1024 = 1.5. An infinite
// or NaN size becomes 0.0, since rapidjson's Writer by default refuses such numbers and would
// leave the key without a value.
double gigabytes(double megabytes) {
    return std::isfinite(megabytes) ? std::trunc(megabytes) / 1024.0 : 0.0;
}

void writeFirmware(Writer& w, const KXDeviceInfo& d, const std::vector<std::string>& versions, bool grip) {
    const std::vector<KXFirmwareInfoMsg> fw = d.getFirmwareArray();
    // downloaded starts true and falls only for an entry that has an update not yet downloaded, so
    // a device with no update at all says has_update false and is_downloaded true.
    bool hasUpdate = false, downloaded = true;
    for (const KXFirmwareInfoMsg& f : fw) {
        hasUpdate = hasUpdate || f.getHasUpdate();
        if (f.getHasUpdate() && !f.getIsDownloaded())
            downloaded = false;
    }
    FirmwareText main, second;
    bool critical = false;
    // The first entry fills the main texts by default; on a grip device the loop below replaces
    // them when a version begins with "ZAZ.".
    if (!fw.empty()) {
        main.from(fw[0]);
        critical = fw[0].getIsCritical();
    }
    if (grip) {
        // One firmware entry per version text, in the same order.
        for (size_t i = 0; i < versions.size() && i < fw.size(); ++i) {
            // Ended like every other line: without it the next line's time stamp would run on here.
            KX_LOG_INFO("Aerol grip fw found: current = %s, last = %s\n", versions[i].c_str(),
                        fw[i].getLatestFirmwareVersion().c_str());
            // critical is only ever raised in this loop, so a critical first entry still counts
            // after its texts are replaced by those of the "ZAZ." entry.
            if (startsWith(versions[i], "ZAZ.")) {
                main.from(fw[i]);
                critical = critical || fw[i].getIsCritical();
            } else if (startsWith(versions[i], "ZOZ.")) {
                second.from(fw[i]);
                critical = critical || fw[i].getIsCritical();
            }
        }
    }
    w.Key("device_firmware_info");
    w.StartObject();
    flag(w, "has_update", hasUpdate);
    flag(w, "is_downloaded", downloaded);
    str(w, "current_version", main.current);
    str(w, "latest_version", main.latest);
    flag(w, "is_critical", critical);
    str(w, "release_notes", main.notes);
    str(w, "release_date", main.date);
    str(w, "license", main.license);
    // The update type, the URL and required_to_delete come from the first entry even when the loop
    // took the main texts from another one.
    str(w, "update_type", fw.empty() ? std::string() : fw[0].getUpdateType());
    str(w, "update_url", fw.empty() ? std::string() : fw[0].getUpdateURL());
    flag(w, "required_to_delete", !fw.empty() && fw[0].getUpdateToDelete());
    if (grip) {
        const std::pair<const char*, const std::string*> extra[] = {{"current_version2", &second.current},
                                                                     {"latest_version2", &second.latest},
                                                                     {"release_notes2", &second.notes},
                                                                     {"release_date2", &second.date},
                                                                     {"license2", &second.license}};
        // Each key of the second set is left out when its text is empty, so a grip without a
        // "ZOZ." entry adds none of them.
        for (const auto& e : extra)
            if (!e.second->empty())
                str(w, e.first, *e.second);
    }
    w.EndObject();
}

// The reported version is the first in the list unless one begins with "ZAZ.": from "A1" and
// "ZAZ.02" the page gets "ZAZ.02", and grip then turns on the matching by version in
// writeFirmware.
void writeDevice(Writer& w, const KXDeviceInfo& d) {
    const std::vector<std::string> versions = d.getCameraVersionString();
    std::string version = versions.empty() ? std::string() : versions[0];
    bool grip = false;
    for (const std::string& v : versions) {
        if (startsWith(v, "ZAZ.")) {
            version = v;
            grip = true;
            break;
        }
    }
    w.StartObject();
    str(w, "device_id", d.getDeviceId());
    flag(w, "is_new", d.getIsNew());
    flag(w, "is_ptp", d.getDeviceIsPTP());
    str(w, "device_type", d.getType());
    str(w, "friendly_name", d.getFriendlyName());
    str(w, "device_model", d.getCameraTypeName());
    str(w, "device_version", version);
    str(w, "offload_location", d.getOffloadLocation());
    flag(w, "auto_import", d.getAutoOffload());
    flag(w, "auto_delete", d.getAutoDelete());
    str(w, "previous_state", d.getPreviousDeviceState());
    str(w, "state", d.getDeviceState());
    flag(w, "camera_clock_time_loaded", d.getCameraClockTimeLoaded());
    num(w, "camera_clock_seconds_offset", d.getCameraClockSecondsOffset());
    const KXCardInfoMsg card = d.getCardInfo();
    // Card figures go out only if the card message names this same device; otherwise the whole
    // device_card_info object is missing rather than filled with zeros.
    if (card.getDeviceId() == d.getDeviceId()) {
        w.Key("device_card_info");
        w.StartObject();
        w.Key("storage_capacity_gb");
        w.Double(gigabytes(card.getCapacityMB()));
        w.Key("storage_used_gb");
        w.Double(gigabytes(card.getUsedMB()));
        num(w, "files_for_import", card.getFilesForImport());
        num(w, "files_for_delete", card.getFilesForDelete());
        w.EndObject();
    }
    if (d.getHasFirmwareInfo())
        writeFirmware(w, d, versions, grip);
    w.EndObject();
}

// With codes (one per file, in order), each file says why it is in the list.
void fileList(Writer& w, const char* key, const std::vector<std::string>& files, const std::vector<int>& codes = {}) {
    // An empty list writes nothing, not even its key, so the page must take a missing key as no
    // files.
    if (files.empty())
        return;
    w.Key(key);
    w.StartArray();
    for (size_t i = 0; i < files.size(); ++i) {
        w.StartObject();
        // A name for the user to read: a card's name need not be UTF-8.
        str(w, "file_name", KXMessageBus::jsonReadableText(files[i]));
        // Codes may be fewer than files: with 3 files and 2 codes the third file gets no
        // error_code. The unsupported_files list passes no codes at all.
        if (i < codes.size())
            num(w, "error_code", codes[i]);
        w.EndObject();
    }
    w.EndArray();
}

}  // namespace

QtDeviceServiceMsgBusProxy::QtDeviceServiceMsgBusProxy(QWebFrame* frame, KXMsgBus* bus,
                                                       Kavex::Analytics::Desktop::AnalyticsInterface* analytics)
    : KavexJSInteropQt(frame, "KavexDeviceService"), m_analytics(analytics) {
    // AutoConnection runs SleepOnMain directly when the signal is emitted on this object's thread
    // and queues it to that thread otherwise.
    connect(this, &QtDeviceServiceMsgBusProxy::SignalSleepOnMain, this, &QtDeviceServiceMsgBusProxy::SleepOnMain,
            Qt::AutoConnection);
    // A caller's analytics object is borrowed; without one, this object creates and owns its own.
    // Either way m_analytics is set before m_proxy exists, because callbacks from the bus use it.
    if (!m_analytics) {
        m_ownAnalytics =
            std::make_unique<Kavex::Analytics::Desktop::AnalyticsMsgBusProxy>(bus, "deviceanalytics", this);
        m_analytics = m_ownAnalytics.get();
    }
    m_proxy = std::make_unique<DeviceServiceMsgBusProxy>(bus, this);
}

// The bus proxy goes before the analytics object, since a firmware callback still under way would
// report through m_analytics, which may point at m_ownAnalytics.
QtDeviceServiceMsgBusProxy::~QtDeviceServiceMsgBusProxy() {
    m_proxy.reset();
    m_ownAnalytics.reset();
}

// Gives one device as a bare object. writeDevice opens and closes that object itself, so the
// object helper is not needed here.
std::string QtDeviceServiceMsgBusProxy::deviceJson(const KXDeviceInfo& device) {
    rapidjson::StringBuffer buffer;
    Writer w(buffer);
    writeDevice(w, device);
    return buffer.GetString();
}

// The devices array is written even when the message holds no device, so the page can tell an
// empty list from a missing one.
std::string QtDeviceServiceMsgBusProxy::devicesJson(const KXConnectedDevicesMsg& m) {
    return object([&](Writer& w) {
        w.Key("devices");
        w.StartArray();
        for (const KXDeviceInfo& d : m.getDeviceArray()) {
            KX_LOG_INFO("Creating device JSON object\n");
            writeDevice(w, d);
        }
        w.EndArray();
    });
}

// Tells an import's end with many of the keys offloadProgress uses, importing now being false. The
// percentage is a fixed 100 even after an error, so the outcome must be read from error_code.
std::string QtDeviceServiceMsgBusProxy::importFinishJson(const KXOffloadCompleteMsg& m) {
    return object([&](Writer& w) {
        str(w, "device_id", m.getDeviceId());
        num(w, "error_code", m.getErrorCode());
        num(w, "imported_file_count", m.getFilesOffloaded());
        flag(w, "importing", false);
        num(w, "files_for_import", m.getFilesRemainingorOffload());
        num(w, "files_for_delete", m.getFilesRemainingForDelete());
        num(w, "import_progress_percent", 100);
        flag(w, "has_hevc_files", m.getHasHevcFiles());
        flag(w, "hevc_is_supported", m.getHasHevcSupported());
        fileList(w, "error_files", m.getErrorFiles(), m.getErrorCodes());
        fileList(w, "unsupported_files", m.getUnsupportedFiles());
        // An import refused for room says what it needed and what was free.
        if (m.hasBytesNeeded()) {
            num(w, "bytes_needed", m.getBytesNeeded());
            num(w, "bytes_free", m.getBytesFree());
            num(w, "bytes_reserved", m.getBytesReserved());
        }
    });
}

void QtDeviceServiceMsgBusProxy::connectedDevices(const KXConnectedDevicesMsg& m) {
    // The bus half hands the message over as read, so its text is the one written back from it.
    KX_LOG_INFO("%s\n%s\n", "QtDeviceServiceMsgBusProxy::ConnectedDevices", m.serialize().c_str());
    const std::string json = devicesJson(m);
    KX_LOG_INFO("Emitting to ConnectedDevices:\n%s\n", json.c_str());
    kxpage::emitOnOwnThread(this, &QtDeviceServiceMsgBusProxy::ConnectedDevices, q(json));
}

// The text is built in full before the emit, so the lambda's reference to m is not used after this
// call returns.
void QtDeviceServiceMsgBusProxy::offloadProgress(const KXOffloadProgressMsg& m) {
    kxpage::emitOnOwnThread(this, &QtDeviceServiceMsgBusProxy::ImportProgress, q(object([&](Writer& w) {
        str(w, "device_id", m.getDeviceId());
        flag(w, "importing", true);
        num(w, "current_file_number", m.getFileNumber());
        num(w, "files_for_import", m.getTotalFiles());
        num(w, "import_progress_percent", m.getProgressPercent());
    })));
}

void QtDeviceServiceMsgBusProxy::offloadFinished(const KXOffloadCompleteMsg& m) {
    kxpage::emitOnOwnThread(this, &QtDeviceServiceMsgBusProxy::ImportFinish, q(importFinishJson(m)));
    // Answers the false that ImportAll sent, whatever error code the import ended with.
    kxpage::emitOnOwnThread(this, &QtDeviceServiceMsgBusProxy::SignalSleepOnMain, true);
}

void QtDeviceServiceMsgBusProxy::deleteProgress(const KXDeleteProgressMsg& m) {
    kxpage::emitOnOwnThread(this, &QtDeviceServiceMsgBusProxy::DeleteProgress, q(object([&](Writer& w) {
        str(w, "device_id", m.getDeviceId());
        flag(w, "importing", false);
        flag(w, "deleting", true);
        num(w, "current_file_number", m.getFileNumber());
        num(w, "files_for_delete", m.getTotalFiles());
        num(w, "delete_progress_percent", m.getProgressPercent());
    })));
}

// Like an import's end, this sends a fixed 100 percent and 0 files left whatever error_code says.
void QtDeviceServiceMsgBusProxy::deleteFinished(const KXDeleteCompletedMsg& m) {
    kxpage::emitOnOwnThread(this, &QtDeviceServiceMsgBusProxy::DeleteFinish, q(object([&](Writer& w) {
        str(w, "device_id", m.getDeviceId());
        num(w, "deleted_file_count", m.getTotalFiles());
        num(w, "error_code", m.getErrorCode());
        flag(w, "importing", false);
        flag(w, "deleting", false);
        num(w, "files_for_delete", 0);
        num(w, "delete_progress_percent", 100);
    })));
}

// Does nothing unless the bus proxy is named "deviceplugin", so an instance under another name
// still forwards firmware events to the page but does not report them.
void QtDeviceServiceMsgBusProxy::reportFirmware(const std::string& cameraTypeName, FirmwareStep step,
                                                const std::string& errorText) {
    if (!m_analytics || m_proxy->getName() != "deviceplugin")
        return;
    // The session is copied under the lock and the lock released before the analytics call, so
    // UpdateFirmware does not have to wait for a report to finish.
    std::string session;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        session = m_firmwareSession;
    }
    // The type "camera" is reported as "cameraptp"; other names pass unchanged.
    const std::string deviceType = cameraTypeName == "camera" ? std::string("cameraptp") : cameraTypeName;
    switch (step) {
    case FirmwareStep::SendCommand:
        m_analytics->reportFirmwareUpdateSendCommand(session, deviceType);
        break;
    case FirmwareStep::Finish:
        m_analytics->reportFirmwareUpdateFinish(session, deviceType);
        break;
    case FirmwareStep::Error:
        m_analytics->reportFirmwareUpdateError(session, errorText, deviceType);
        break;
    }
}

void QtDeviceServiceMsgBusProxy::firmwareUpdateProgress(const KXFirmwareUpdateProgressMsg& m) {
    if (m.getFirmwareUpdateTransferPhase() == 3)
        reportFirmware(m.getCameraTypeName(), FirmwareStep::SendCommand, std::string());
    kxpage::emitOnOwnThread(this, &QtDeviceServiceMsgBusProxy::FirmwareUpdateProgress, q(object([&](Writer& w) {
        str(w, "device_id", m.getDeviceId());
        str(w, "friendly_name", m.getFriendlyName());
        num(w, "transfer_phase", m.getFirmwareUpdateTransferPhase());
        num(w, "firmware_update_progress_percent", m.getProgressPercent());
    })));
}

void QtDeviceServiceMsgBusProxy::firmwareUpdateFinished(const KXFirmwareUpdateCompletedMsg& m) {
    // The code is taken as unsigned 32 bits for both the report and the page: -1 becomes
    // 4294967295, which num's 64-bit integer holds without turning negative again.
    const uint32_t code = static_cast<uint32_t>(m.getErrorCode());
    if (code == 0)
        reportFirmware(m.getCameraTypeName(), FirmwareStep::Finish, std::string());
    else
        reportFirmware(m.getCameraTypeName(), FirmwareStep::Error, std::to_string(code));
    kxpage::emitOnOwnThread(this, &QtDeviceServiceMsgBusProxy::FirmwareUpdateFinish, q(object([&](Writer& w) {
        str(w, "device_id", m.getDeviceId());
        str(w, "friendly_name", m.getFriendlyName());
        num(w, "error_code", code);
    })));
}

void QtDeviceServiceMsgBusProxy::cameraTimeSyncRequested(const KXCameraTimeSyncDialog& m) {
    kxpage::emitOnOwnThread(this, &QtDeviceServiceMsgBusProxy::CameraSyncMessage, q(object([&](Writer& w) {
        str(w, "device_id", m.getDeviceId());
        str(w, "friendly_name", m.getFriendlyName());
        num(w, "camera_clock_seconds_offset", m.getTimeDiffSecs());
    })));
}

// The counts are written as unsigned 64-bit values and not through num, whose signed integer would
// show one above 9223372036854775807 as negative.
void QtDeviceServiceMsgBusProxy::enumerationProgress(const KXEnumerationProgressMsg& m) {
    kxpage::emitOnOwnThread(this, &QtDeviceServiceMsgBusProxy::EnumerationProgress, q(object([&](Writer& w) {
        w.Key("delete_count");
        w.Uint64(static_cast<uint64_t>(m.getDeleteCount()));
        str(w, "device_id", m.getDeviceId());
        w.Key("media_bytes");
        w.Uint64(static_cast<uint64_t>(m.getMediaBytes()));
        w.Key("media_count");
        w.Uint64(static_cast<uint64_t>(m.getMediaCount()));
        w.Key("total_bytes");
        w.Uint64(static_cast<uint64_t>(m.getTotalBytes()));
        w.Key("total_items");
        w.Uint64(static_cast<uint64_t>(m.getTotalItems()));
    })));
}

void QtDeviceServiceMsgBusProxy::powerLevelChanged(const KXDeviceBatteryLevelMsg& m) {
    kxpage::emitOnOwnThread(this, &QtDeviceServiceMsgBusProxy::DevicePowerLevelChange, q(object([&](Writer& w) {
        str(w, "device_id", m.getDeviceId());
        w.Key("camera_battery_level");
        w.Double(static_cast<double>(static_cast<float>(m.getCameraBatteryLevel())));
        flag(w, "camera_battery_display_level", m.getCameraBatteryDisplayLevel());
    })));
}

void QtDeviceServiceMsgBusProxy::firmwareDownloadedStatus(const KXFirmwareUpdateDownloadedStatusMsg& m) {
    kxpage::emitOnOwnThread(this, &QtDeviceServiceMsgBusProxy::FirmwareUpdateDownloadedStatus, q(object([&](Writer& w) {
        str(w, "device_id", m.getDeviceId());
        str(w, "firmware_version", m.getFirmwareVersion());
        num(w, "error_code", m.getError());
    })));
}

// The false is emitted before the import is requested, so the true from offloadFinished cannot
// come ahead of it.
void QtDeviceServiceMsgBusProxy::ImportAll(QString deviceId) {
    kxpage::emitOnOwnThread(this, &QtDeviceServiceMsgBusProxy::SignalSleepOnMain, false);
    m_proxy->offloadAll(deviceId.toStdString());
}

void QtDeviceServiceMsgBusProxy::DeleteAll(QString deviceId) { m_proxy->deleteAll(deviceId.toStdString()); }
void QtDeviceServiceMsgBusProxy::CancelImport(QString deviceId) { m_proxy->cancelOffload(deviceId.toStdString()); }
void QtDeviceServiceMsgBusProxy::CancelDelete(QString deviceId) { m_proxy->cancelDelete(deviceId.toStdString()); }

void QtDeviceServiceMsgBusProxy::CameraSettingsUpdate(QString deviceId, QString friendlyName, QString offloadDirectory,
                                                      bool autoImport, bool autoDelete) {
    m_proxy->cameraSettingsUpdate(deviceId.toStdString(), friendlyName.toStdString(), offloadDirectory.toStdString(),
                                  autoImport, autoDelete);
}

// The session id is stored before the request goes out, because the callbacks that read it may
// come as soon as the bus has the request. A second update replaces the id for all later reports.
void QtDeviceServiceMsgBusProxy::UpdateFirmware(QString deviceId, QString sessionId) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_firmwareSession = sessionId.toStdString();
    }
    m_proxy->updateFirmware(deviceId.toStdString());
}

void QtDeviceServiceMsgBusProxy::UpgradeFirmwareToDeleteResponse(QString deviceId, bool upgrade) {
    KX_LOG_INFO("%s - Upgrade %d\n", "QtDeviceServiceMsgBusProxy::UpgradeFirmwareToDeleteResponse", upgrade ? 1 : 0);
    m_proxy->updateFirmwareToDeleteResponse(deviceId.toStdString(), upgrade);
}

// Reached through the connection made in the constructor: false comes at an import's start, true
// at its end.
void QtDeviceServiceMsgBusProxy::SleepOnMain(bool sleep) { m_keepAwake.change(sleep); }
