/*
 * Turns each stage of adding or removing a watch folder into one sequence event of the
 * "media_library" category. All reports go through step(), which passes the caller's session id on
 * unchanged, so the stages of one operation share an id only if the caller reuses it.
 */
#include "folder_analytics.h"

namespace folder_analytics {
namespace {
using Kavex::Analytics::Desktop::AnalyticsEventParameters;
constexpr const char* kLibrary = "media_library";

// A null key sends no parameters at all, and value is then ignored. The parameters are a local
// object, so the pointer handed over is valid only during the call.
void step(AnalyticsInterface& a, const char* type, const std::string& sessionId, const char* key, const std::string& value) {
    AnalyticsEventParameters p;
    if (key) Kavex::Analytics::Desktop::addOptionalTextEventParameter(p, key, value);
    a.reportAnalyticSequenceEvent(kLibrary, type, sessionId, key ? &p : nullptr, false);
}
}  // namespace

void reportAddFolderStart(AnalyticsInterface& a, const std::string& id, const std::string& driveType) {
    step(a, "add_folder_start", id, "drive_type", driveType);
}
void reportAddFolderFinish(AnalyticsInterface& a, const std::string& id, const std::string& driveType) {
    step(a, "add_folder_finish", id, "drive_type", driveType);
}
void reportAddFolderError(AnalyticsInterface& a, const std::string& id, const std::string& errorText) {
    step(a, "add_folder_error", id, "error_text", errorText);
}
void reportRemoveFolderStart(AnalyticsInterface& a, const std::string& id, const std::string& driveType) {
    step(a, "remove_folder_start", id, "drive_type", driveType);
}
void reportRemoveFolderFinish(AnalyticsInterface& a, const std::string& id) { step(a, "remove_folder_finish", id, nullptr, ""); }
void reportRemoveFolderError(AnalyticsInterface& a, const std::string& id) { step(a, "remove_folder_error", id, nullptr, ""); }
}  // namespace folder_analytics
