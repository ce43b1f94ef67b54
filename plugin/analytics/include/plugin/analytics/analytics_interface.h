#pragma once
// The reporting interface every program uses for usage analytics, and the
// owner's callback for the analytics service's status. The generic
// operations are pure; the named report operations (rows of the event
// catalogue) are thin: each builds its parameter list and calls one of them,
// so a fake that records the generic calls sees every report.
#include <cstdint>
#include <string>

#include "plugin/analytics/analytics_event.h"

namespace Kavex {
namespace Analytics {
namespace Desktop {

class AnalyticsServiceCallbackInterface {
public:
    virtual ~AnalyticsServiceCallbackInterface() = default;
    // On the proxy's event thread, for every status with a non-empty uuid text.
    virtual void onAnalyticsStatus() {}
};

class AnalyticsInterface {
public:
    virtual ~AnalyticsInterface() = default;

    virtual void publishPrivacyOpt(bool privacy) = 0;
    // Asks the analytics service to quit; returns after its reply or the wait.
    virtual void requestQuit() = 0;
    virtual std::string newSessionId() = 0;
    // A stand-alone event with a fresh session id. params may be null.
    virtual void reportAnalyticEvent(std::string category, std::string eventType,
                                     const AnalyticsEventParameters* params) = 0;
    // One step of a sequence; synchronous sends it as a request and waits.
    virtual void reportAnalyticSequenceEvent(std::string category, std::string eventType, std::string sessionId,
                                             const AnalyticsEventParameters* params, bool synchronous) = 0;
    // The payload text exactly as given.
    virtual void reportAnalyticPayload(std::string payload) = 0;
    // A camera's raw analytics bytes (not an event).
    virtual void reportCameraAnalytics(std::string cameraSerialNumber, const uint8_t* data, uint32_t length) = 0;

    // Catalogue rows: "cloud_services".
    virtual void reportCreateAccountStart(std::string sessionId, std::string actionOrigin, std::string accountType);
    virtual void reportCreateAccountFinish(std::string sessionId, std::string errorText, std::string accountType);
    virtual void reportCreateAccountError(std::string sessionId, std::string errorText, std::string accountType);
    virtual void reportSignInStart(std::string sessionId, std::string actionOrigin, std::string accountType);
    virtual void reportSignInFinish(std::string sessionId, std::string errorText, std::string accountType);
    virtual void reportSignInError(std::string sessionId, std::string errorText, std::string accountType);
    virtual void reportSignInSkipped(std::string actionOrigin);
    virtual void reportForgotPassword(std::string sessionId);
    virtual void reportSignOutStart(std::string sessionId, std::string actionOrigin, std::string accountType);
    virtual void reportSignOutFinish(std::string sessionId, std::string errorText, std::string accountType);
    virtual void reportSignOutError(std::string sessionId, std::string errorText);
    virtual void reportSignInPrompt(std::string sessionId);
    virtual void reportCreateAccountPrompt(std::string sessionId);
    virtual void reportSignInVerificationPrompt();
    virtual void reportResendVerificationEmail();

    // Catalogue rows: "user_preferences".
    virtual void reportUseKavexAppFlag(std::string actionOrigin, bool useApp);
    virtual void reportImportFolderPath(std::string actionOrigin, std::string folderPath);
    virtual void reportAutoSyncCameraTimeSetting(std::string actionOrigin, bool autoSync);
    virtual void reportAnalyticsOptIn(std::string ignored, bool optIn);
};

}  // namespace Desktop
}  // namespace Analytics
}  // namespace Kavex
