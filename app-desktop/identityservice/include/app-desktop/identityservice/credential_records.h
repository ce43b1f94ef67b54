#pragma once
// The texts the identity service keeps in its credential entries, as records
// of the message catalogue's kind: the user's outside-service credentials
// ({"externalServicesCredentials": [...]}) and the computer's device
// credentials ({"deviceCredentials": {...}}).
#include <string>
#include <vector>

#include "sdk-core/messages/identity.h"

namespace KXMessageBus {
namespace Authentication {

#define KX_EXT_CRED_ARRAY_FIELDS(X)                                                                              \
    X(Credentials, fields::List<KXSerializableExternCredentials>, "externalServicesCredentials", 1, fields::none, 0)

// At most one record per service name (compared ignoring case), in the order
// they were last set. An empty array is written as [].
class KXSerializableExtCredArray
    : public fields::TableRecord<KXSerializableExtCredArray, fields::IsSetRule::Always>,
      public KXSerializableObj {
public:
    KXSerializableExtCredArray() : TableRecord("externalServicesCredentials") {}
    KX_RECORD_FIELDS(KXSerializableExtCredArray, KX_EXT_CRED_ARRAY_FIELDS)

    // The records; a text that did not read as the array gives none.
    std::vector<KXSerializableExternCredentials> records() const { return getCredentials(); }
    void setRecords(const std::vector<KXSerializableExternCredentials>& records) { setCredentials(records); }

    void writeJSON(JsonItem* object) const override;
    bool readJSON(const JsonItem* object) override;
};

#define KX_DEVICE_CREDENTIALS_FIELDS(X)                                                 \
    X(DeviceId, fields::Str, "device_id", 1, fields::none, 0)                          \
    X(PrivateEncryptionKey, fields::Str, "private_encryption_key", 2, fields::none, 0) \
    X(IotEndpoint, fields::Str, "iot_endpoint", 3, fields::none, 0)

class KXSerializableDeviceCredentials
    : public fields::TableRecord<KXSerializableDeviceCredentials, fields::IsSetRule::Always>,
      public KXSerializableObj {
public:
    KXSerializableDeviceCredentials() : TableRecord("deviceCredentials") {}
    KX_RECORD_FIELDS(KXSerializableDeviceCredentials, KX_DEVICE_CREDENTIALS_FIELDS)

    void writeJSON(JsonItem* object) const override { writeValue(object); }
    // Takes the nested "deviceCredentials" object; false without one.
    bool readJSON(const JsonItem* object) override;
};

}  // namespace Authentication
}  // namespace KXMessageBus
