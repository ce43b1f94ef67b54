// The rows of the event catalogue that the pages and proxies of the plug-in
// framework report. Fields marked optional are left out when empty.
#include "plugin/analytics/analytics_interface.h"

namespace Kavex {
namespace Analytics {
namespace Desktop {

namespace {
constexpr const char* kCloud = "cloud_services";
constexpr const char* kPreferences = "user_preferences";

AnalyticsEventParameters originAndAccount(const std::string& origin, const std::string& accountType) {
    AnalyticsEventParameters p;
    addOptionalTextEventParameter(p, "action_origin_id", origin);
    addTextEventParameter(p, "account_type", accountType);
    return p;
}
AnalyticsEventParameters errorAndAccount(const std::string& error, const std::string& accountType) {
    AnalyticsEventParameters p;
    addOptionalTextEventParameter(p, "error_text", error);
    addTextEventParameter(p, "account_type", accountType);
    return p;
}
}  // namespace

void AnalyticsInterface::reportCreateAccountStart(std::string sessionId, std::string origin, std::string accountType) {
    AnalyticsEventParameters p = originAndAccount(origin, accountType);
    reportAnalyticSequenceEvent(kCloud, "create_account_start", sessionId, &p, false);
}
void AnalyticsInterface::reportCreateAccountFinish(std::string sessionId, std::string error, std::string accountType) {
    AnalyticsEventParameters p = errorAndAccount(error, accountType);
    reportAnalyticSequenceEvent(kCloud, "create_account_finish", sessionId, &p, false);
}
void AnalyticsInterface::reportCreateAccountError(std::string sessionId, std::string error, std::string accountType) {
    AnalyticsEventParameters p = errorAndAccount(error, accountType);
    reportAnalyticSequenceEvent(kCloud, "create_account_error", sessionId, &p, false);
}
void AnalyticsInterface::reportSignInStart(std::string sessionId, std::string origin, std::string accountType) {
    AnalyticsEventParameters p = originAndAccount(origin, accountType);
    reportAnalyticSequenceEvent(kCloud, "sign_in_start", sessionId, &p, false);
}
void AnalyticsInterface::reportSignInFinish(std::string sessionId, std::string error, std::string accountType) {
    AnalyticsEventParameters p = errorAndAccount(error, accountType);
    reportAnalyticSequenceEvent(kCloud, "sign_in_finish", sessionId, &p, false);
}
void AnalyticsInterface::reportSignInError(std::string sessionId, std::string error, std::string accountType) {
    AnalyticsEventParameters p = errorAndAccount(error, accountType);
    reportAnalyticSequenceEvent(kCloud, "sign_in_error", sessionId, &p, false);
}
void AnalyticsInterface::reportSignInSkipped(std::string origin) {
    AnalyticsEventParameters p;
    addOptionalTextEventParameter(p, "action_origin_id", origin);
    reportAnalyticEvent(kCloud, "sign_in_skipped", &p);
}
void AnalyticsInterface::reportForgotPassword(std::string sessionId) {
    reportAnalyticSequenceEvent(kCloud, "forgot_password", sessionId, nullptr, false);
}
void AnalyticsInterface::reportSignOutStart(std::string sessionId, std::string origin, std::string accountType) {
    AnalyticsEventParameters p = originAndAccount(origin, accountType);
    reportAnalyticSequenceEvent(kCloud, "sign_out_start", sessionId, &p, false);
}
void AnalyticsInterface::reportSignOutFinish(std::string sessionId, std::string error, std::string accountType) {
    AnalyticsEventParameters p = errorAndAccount(error, accountType);
    reportAnalyticSequenceEvent(kCloud, "sign_out_finish", sessionId, &p, false);
}
void AnalyticsInterface::reportSignOutError(std::string sessionId, std::string error) {
    AnalyticsEventParameters p;
    addOptionalTextEventParameter(p, "error_text", error);
    reportAnalyticSequenceEvent(kCloud, "sign_out_error", sessionId, &p, false);
}
void AnalyticsInterface::reportSignInPrompt(std::string sessionId) {
    reportAnalyticSequenceEvent(kCloud, "sign_in_prompt", sessionId, nullptr, false);
}
void AnalyticsInterface::reportCreateAccountPrompt(std::string sessionId) {
    reportAnalyticSequenceEvent(kCloud, "create_account_prompt", sessionId, nullptr, false);
}
void AnalyticsInterface::reportSignInVerificationPrompt() {
    reportAnalyticEvent(kCloud, "sign_in_verification_prompt", nullptr);
}
void AnalyticsInterface::reportResendVerificationEmail() {
    reportAnalyticEvent(kCloud, "resend_verification_email", nullptr);
}

void AnalyticsInterface::reportUseKavexAppFlag(std::string origin, bool useApp) {
    AnalyticsEventParameters p;
    addOptionalTextEventParameter(p, "action_origin_id", origin);
    addBoolEventParameter(p, "use_kavex_app_flag", useApp);
    reportAnalyticEvent(kPreferences, "use_kavex_app", &p);
}
void AnalyticsInterface::reportImportFolderPath(std::string origin, std::string folderPath) {
    AnalyticsEventParameters p;
    addOptionalTextEventParameter(p, "action_origin_id", origin);
    addOptionalTextEventParameter(p, "import_folder_path_text", folderPath);
    reportAnalyticEvent(kPreferences, "import_folder_path", &p);
}
void AnalyticsInterface::reportAutoSyncCameraTimeSetting(std::string origin, bool autoSync) {
    AnalyticsEventParameters p;
    addOptionalTextEventParameter(p, "action_origin_id", origin);
    addBoolEventParameter(p, "auto_sync_camera_time_flag", autoSync);
    reportAnalyticEvent(kPreferences, "auto_sync_camera_time", &p);
}
void AnalyticsInterface::reportAnalyticsOptIn(std::string, bool optIn) {
    AnalyticsEventParameters p;
    addBoolEventParameter(p, "analytics_opt_in_flag", optIn);
    reportAnalyticEvent(kPreferences, "analytics_opt_in", &p);
}

}  // namespace Desktop
}  // namespace Analytics
}  // namespace Kavex
