#include "app-desktop/host/service_table.h"

namespace host {

const std::vector<ServiceRow>& serviceTable() {
    static const std::vector<ServiceRow> rows = {
        {"identity", "KavexIDService"},
        {"device", "KavexDeviceService"},
        {"media", "KavexMediaService"},
        {"transcoder", "KavexTranscoderService"},
        {"analytics", "KavexAnalyticsService"},
        {"alert", "KavexAlertService"},
        {"exporter_worker", "KavexExportWorker"},
        {"exporter", "KavexExporterService"},
        {"mediafolder", "KavexMediaFolderService"},
        {"share", "KavexShareService"},
        {"update", "KavexUpdateService"},
        {"music", "KavexMusicService"},
        {"pushnotification", "KavexPushNotificationService"},
    };
    return rows;
}

std::string serviceProgram(const std::string& service) {
    for (const auto& row : serviceTable())
        if (service == row.service) return row.program;
    return std::string();
}

bool isValidJobId(const std::string& id) {
    if (id.empty() || id.size() > 64) return false;
    for (char c : id) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
        if (!ok) return false;
    }
    return true;
}

}  // namespace host
