#pragma once
// The schema of "Devices.db": thirteen one-statement steps of the schema "Device",
// each run once, in order, when the stored version is below it.
#include <vector>

#include "sdk-core/sqlite/db.h"

namespace KavexDeviceService {

constexpr const char* kDeviceSchemaName = "Device";
constexpr int kDeviceSchemaVersion = 13;

// Statement of version v is kDeviceSchemaStatements[v - 1].
extern const char* const kDeviceSchemaStatements[kDeviceSchemaVersion];

// The steps for UpdateSchema, made on the given connection.
std::vector<KXDBSchemaUpdate> DeviceSchemaUpdates(KXDBObj& database);

}  // namespace KavexDeviceService
