#pragma once
// Alerts.db: one row per stored alert, so that the alert store can reload the
// unresolved alerts when it starts. Every operation returns a return-code chain
// (0 = success); every one but Initialize fails with 16010 while the database
// is not open. Values always travel as bound parameters.
//
// Not thread-safe: the store calls it from one thread at a time.
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "sdk-core/messages/alerts.h"
#include "sdk-core/platform/file_uri.h"
#include "sdk-core/platform/return_code.h"

class KXSQLite3DatabaseObj;
class KXDBRowObj;

namespace KXAlertDBCode {
constexpr int32_t kNotInitialized = 16010;
constexpr int32_t kCannotOpen = 16011;     // the file or its schema
constexpr int32_t kNoDestination = 16012;  // HydrateAlert without a place for the record
constexpr int32_t kReadFailed = 16013;     // a row could not be read (logged, never returned)
constexpr int32_t kWriteFailed = 16015;    // update or delete
constexpr int32_t kInsertFailed = 16016;
constexpr int32_t kHydrateFailed = 16017;  // AlertData is no JSON object
}  // namespace KXAlertDBCode

class KXAlertServiceDAL {
public:
    static constexpr const char* kFileName = "Alerts.db";
    static constexpr const char* kSchemaName = "Alert2Schema";
    static const char* const kCreateTable;

    // databasesFolder: where Alerts.db lies; empty = the suite's Databases folder.
    explicit KXAlertServiceDAL(std::string databasesFolder = std::string());
    virtual ~KXAlertServiceDAL();
    KXAlertServiceDAL(const KXAlertServiceDAL&) = delete;
    KXAlertServiceDAL& operator=(const KXAlertServiceDAL&) = delete;

    // Creates the folder when missing, opens or creates the file and brings
    // its schema to version 1. 16011 over the access layer's failure.
    KXReturnCode Initialize();
    // The unresolved alerts, highest id first. A row that cannot be read or
    // hydrated ends the load; the alerts before it are kept and the result is
    // still success.
    KXReturnCode GetAllAlerts(std::vector<KXMessageBus::KXSerializableAlertData>& alerts);
    KXReturnCode InsertAlert(const KXMessageBus::KXSerializableAlertData& alert);
    // Style, resolved flag and record of every row with the alert's id.
    KXReturnCode UpdateAlert(const KXMessageBus::KXSerializableAlertData& alert);
    KXReturnCode DeleteAlertsByAlertID(const std::string& alertCode);
    KXReturnCode DeleteAlertByUUID(uint64_t alertId);
    KXReturnCode DeleteAllAlerts();
    // One result row into a new record at *alert.
    KXReturnCode HydrateAlert(const KXDBRowObj& row, KXMessageBus::KXSerializableAlertData* alert);

    KavexFileURI databaseFile() const { return m_file; }

private:
    KXReturnCode notOpen() const;
    // Runs one statement with its bound values; failureCode and failure wrap a failing run.
    KXReturnCode write(const std::string& sql, const std::vector<std::pair<std::string, std::string>>& texts,
                       const std::vector<std::pair<std::string, int64_t>>& numbers, int32_t failureCode,
                       const std::string& failure);

    std::string m_folder;
    std::shared_ptr<KXSQLite3DatabaseObj> m_database;
    KavexFileURI m_file;
};
