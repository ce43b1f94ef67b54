#pragma once
// State of the computer announced by the desktop program (internet, country,
// language, power source, sleep) and the generic service status message.
#include <string>

#include "sdk-core/messages/field_table.h"

namespace KXMessageBus {

#define KX_INTERNET_FIELDS(X) X(InternetConnected, fields::Bool, "InternetConnected", 1, fields::none, 0)
#define KX_LOCATION_FIELDS(X)                                        \
    X(CountryName, fields::Str, "CountryName", 1, fields::none, 0) \
    X(ISOCountry, fields::Str, "ISOCountry", 2, fields::none, 0)
#define KX_LANGUAGE_FIELDS(X) X(UILanguage, fields::Str, "UILanguage", 1, fields::none, 0)
#define KX_POWER_SOURCE_FIELDS(X) X(PowerSource, fields::Str, "PowerSource", 1, fields::none, 0)
#define KX_SLEEP_FIELDS(X) X(DidWake, fields::Bool, "DidWake", 1, fields::none, 0)

class KXMsgInternetConnected : public fields::TableMessage<KXMsgInternetConnected> {
public:
    KX_MSG_TYPE("System::KXMsgSystemStatus::Internet", "kavex/system/status/internet")
    KX_FIELDS(KXMsgInternetConnected, KX_INTERNET_FIELDS)
};

class KXMsgSystemLocation : public fields::TableMessage<KXMsgSystemLocation> {
public:
    KX_MSG_TYPE("System::KXMsgSystemStatus::Location", "kavex/system/status/location")
    KX_FIELDS(KXMsgSystemLocation, KX_LOCATION_FIELDS)
};

// "UILanguage" begins with the two-letter language code.
class KXMsgSystemLanguage : public fields::TableMessage<KXMsgSystemLanguage> {
public:
    KX_MSG_TYPE("System::KXMsgSystemLanguage", "kavex/system/status/language")
    KX_FIELDS(KXMsgSystemLanguage, KX_LANGUAGE_FIELDS)
};

// "PowerSource" is "AC" or "BATTERY".
class KXMsgSystemPowerSource : public fields::TableMessage<KXMsgSystemPowerSource> {
public:
    KX_MSG_TYPE("System::KXMsgSystemStatus::Power", "kavex/system/status/powersource")
    KX_FIELDS(KXMsgSystemPowerSource, KX_POWER_SOURCE_FIELDS)
};

// "DidWake": true after waking, false when about to sleep.
class KXMsgSleepStateChanged : public fields::TableMessage<KXMsgSleepStateChanged> {
public:
    KX_MSG_TYPE("System::KXMsgSystemStatus::Sleep", "kavex/system/status/sleep")
    KX_FIELDS(KXMsgSleepStateChanged, KX_SLEEP_FIELDS)
};

#define KX_STATUS_FIELDS(X)                                \
    X(Status, fields::Str, "Status", 1, fields::none, 0) \
    X(Service, fields::Str, "Service", 2, fields::none, 0)

// Status of one service; its topic follows the current "Service" value.
class KXMsgStatus : public fields::TableMessage<KXMsgStatus> {
public:
    explicit KXMsgStatus(const std::string& service = std::string()) { setService(service); }
    static constexpr const char* kMsgGUID = "KXMessageBus::KXMsgStatus";
    static constexpr const char* kTopic = "";
    std::string getMsgGUID() const override { return kMsgGUID; }
    std::string getDefaultTopic() const override { return "kavex/" + getService() + "/status/info"; }
    KX_FIELDS(KXMsgStatus, KX_STATUS_FIELDS)
};

}  // namespace KXMessageBus
