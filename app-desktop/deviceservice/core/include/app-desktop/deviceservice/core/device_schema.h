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

// The files imports took from each camera: a schema of its own, "DeviceImports", one step.
constexpr const char* kDeviceImportsSchemaName = "DeviceImports";
constexpr int kDeviceImportsSchemaVersion = 1;
extern const char* const kDeviceImportsStatements[kDeviceImportsSchemaVersion];

// The steps for UpdateSchema (both schemas), made on the given connection.
std::vector<KXDBSchemaUpdate> DeviceSchemaUpdates(KXDBObj& database);

}  // namespace KavexDeviceService
