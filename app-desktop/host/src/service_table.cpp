#include "app-desktop/host/service_table.h"

namespace host {

const std::vector<ServiceRow>& serviceTable() {
    static const std::vector<ServiceRow> rows = {
        {"identity", "KavexIDService", nullptr},
        {"device", "KavexDeviceService", nullptr},
        {"media", "KavexMediaService", "kavex/media/command/ready"},
        // The tree builds no KavexTranscoderService or KavexPushNotificationService:
        // the rows stay for the media service and the host, which ask for them;
        // their start fails and is answered "Failed to launch service", as for
        // any program that is not installed.
        {"transcoder", "KavexTranscoderService", nullptr},
        {"analytics", "KavexAnalyticsService", nullptr},
        {"alert", "KavexAlertService", "kavex/alert/command/ready"},
        {"exporter_worker", "KavexExportWorker", nullptr},
        {"exporter", "KavexExporterService", "kavex/exporter/status/ready"},
        {"mediafolder", "KavexMediaFolderService", "kavex/mediafolder/status/ready"},
        {"share", "KavexShareService", nullptr},
        {"update", "KavexUpdateService", nullptr},
        {"music", "KavexMusicService", "kavex/music/command/ready"},
        {"pushnotification", "KavexPushNotificationService", nullptr},
    };
    return rows;
}

std::string serviceProgram(const std::string& service) {
    for (const auto& row : serviceTable())
        if (service == row.service) return row.program;
    return std::string();
}

std::string serviceReadyTopic(const std::string& service) {
    for (const auto& row : serviceTable())
        if (service == row.service) return row.readyTopic ? row.readyTopic : std::string();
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
