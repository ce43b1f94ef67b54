#include "app-desktop/alertservice/alert_database.h"

#include <exception>
#include <filesystem>

#include "sdk-core/gcore/logger.h"
#include "sdk-core/msgbus/json.h"
#include "sdk-core/platform/file_manager.h"
#include "sdk-core/platform/text_utils.h"
#include "sdk-core/sqlite/sqlite3_database.h"

using KXMessageBus::KXSerializableAlertData;

const char* const KXAlertServiceDAL::kCreateTable =
    "CREATE TABLE [tblAlerts2] (ID INTEGER PRIMARY KEY   AUTOINCREMENT,"
    "AlertUUID INTEGER               NOT NULL,"
    "AlertID TEXT                  NOT NULL,"
    "AlertStyle INTEGER               NOT NULL,"
    "Generated INTEGER               NOT NULL,"
    "Resolved INTEGER               NOT NULL,"
    "AlertData TEXT                  NOT NULL);";

namespace {

const char* kNotInitializedText =
    "Database Alerts.db not initialized. You must call 'KXAlertServiceDAL::Initialize()' before using the database!";

int64_t signedId(uint64_t id) { return static_cast<int64_t>(id); }

}  // namespace

KXAlertServiceDAL::KXAlertServiceDAL(std::string databasesFolder) : m_folder(std::move(databasesFolder)) {}

KXAlertServiceDAL::~KXAlertServiceDAL() {
    if (m_database)
        m_database->Close();
}

KXReturnCode KXAlertServiceDAL::notOpen() const {
    return makeReturnCode(KXAlertDBCode::kNotInitialized, kNotInitializedText);
}

KXReturnCode KXAlertServiceDAL::Initialize() {
    std::string folder = m_folder;
    if (folder.empty()) {
        std::unique_ptr<KavexFileManager> files(newFileManager());
        KavexFileURI databases = files ? files->databasesDirectory() : KavexFileURI();
        folder = databases ? databases->getAbsolutePath() : std::string();
    }
    std::error_code error;
    if (!folder.empty())
        std::filesystem::create_directories(folder, error);
    m_file = makeFileURI(folder + "/" + kFileName);

    KXReturnCode r = KXSQLite3DatabaseObj::CreateKXDatabase(m_file->getAbsolutePath(), &m_database);
    if (!r->ok()) {
        if (m_database)
            m_database->Close();
        m_database.reset();
        return makeReturnCode(KXAlertDBCode::kCannotOpen, "Could not instantiate database: Alerts.db", r);
    }
    auto step = std::make_shared<KXDBSchemaUpdateObj>(kSchemaName, 1, m_database->CreateCommand(kCreateTable));
    r = m_database->UpdateSchema({step});
    if (!r->ok()) {
        m_database->Close();
        m_database.reset();
        return makeReturnCode(KXAlertDBCode::kCannotOpen, "Could not update database schema: Alerts.db", r);
    }
    return makeReturnCode(0);
}

KXReturnCode KXAlertServiceDAL::GetAllAlerts(std::vector<KXSerializableAlertData>& alerts) {
    if (!m_database)
        return notOpen();
    KXDBCommand command = m_database->CreateCommand(
        std::string("SELECT * FROM [tblAlerts2]") + " WHERE [Resolved] = '0'" + " ORDER BY [AlertUUID];");
    KXDBReader reader;
    // A failure that ends the load is not returned, so it is logged here: otherwise alerts
    // missing after a start would leave no trace of why.
    KXReturnCode r = command->ExecuteReader(reader);
    if (r->ok() && reader) {
        for (;;) {
            KXDBRow row;
            r = reader->Read(row);
            if (r->GetCode() == KXDBCode::kNoMoreRows)
                break;
            if (!r->ok() || !row) {
                r = makeReturnCode(KXAlertDBCode::kReadFailed, "Could not read from database: Alerts.db", r);
                KX_LOG_ERROR("KXAlertServiceDAL::GetAllAlerts: %s\n", r->toString().c_str());
                break;
            }
            KXSerializableAlertData alert;
            r = HydrateAlert(*row, &alert);
            if (!r->ok()) {
                KX_LOG_ERROR("KXAlertServiceDAL::GetAllAlerts: %s\n", r->toString().c_str());
                break;
            }
            // Rows come in ascending id order; the list keeps the newest first.
            alerts.insert(alerts.begin(), alert);
        }
        reader->Close();
    } else {
        KX_LOG_ERROR("KXAlertServiceDAL::GetAllAlerts: %s\n", r->toString().c_str());
    }
    KX_LOG_INFO("## KXAlertServiceDAL::%s ## Initial AlertList size=%ld\n", "KXAlertServiceDAL::GetAllAlerts",
                static_cast<long>(alerts.size()));
    return makeReturnCode(0);
}

KXReturnCode KXAlertServiceDAL::write(const std::string& sql,
                                      const std::vector<std::pair<std::string, std::string>>& texts,
                                      const std::vector<std::pair<std::string, int64_t>>& numbers, int32_t failureCode,
                                      const std::string& failure) {
    if (!m_database)
        return notOpen();
    KXDBCommand command = m_database->CreateCommand(sql);
    for (const auto& t : texts)
        command->AddParameter(t.first, t.second);
    for (const auto& n : numbers)
        command->AddParameter(n.first, n.second);
    KXReturnCode r = command->ExecuteNonQuery();
    return r->ok() ? r : makeReturnCode(failureCode, failure, r);
}

KXReturnCode KXAlertServiceDAL::InsertAlert(const KXSerializableAlertData& alert) {
    return write(
        "INSERT INTO [tblAlerts2]       ([AlertUUID],[AlertID],[AlertStyle],[Generated],[Resolved],[AlertData])"
        "VALUES (@AlertUUID, @AlertID, @AlertStyle, @Generated, @Resolved, @AlertData);",
        {{"@AlertID", alert.getAlertId()}, {"@AlertData", alert.toJSONText()}},
        {{"@AlertUUID", signedId(alert.getId())},
         {"@AlertStyle", alert.getAlertStyle()},
         {"@Generated", alert.getGenerated()},
         {"@Resolved", alert.getResolved() ? 1 : 0}},
        KXAlertDBCode::kInsertFailed, "Could not write Alert to database: Alerts.db");
}

KXReturnCode KXAlertServiceDAL::UpdateAlert(const KXSerializableAlertData& alert) {
    return write(
        "UPDATE [tblAlerts2] SET [AlertStyle] = @AlertStyle, [Resolved] = @Resolved, [AlertData] = @AlertData "
        "WHERE [AlertUUID] = @AlertUUID;",
        {{"@AlertData", alert.toJSONText()}},
        {{"@AlertStyle", alert.getAlertStyle()},
         {"@Resolved", alert.getResolved() ? 1 : 0},
         {"@AlertUUID", signedId(alert.getId())}},
        KXAlertDBCode::kWriteFailed,
        "Could not update AlertUUID: " + std::to_string(alert.getId()) + " to 'resolved' from database: Alerts.db");
}

KXReturnCode KXAlertServiceDAL::DeleteAlertsByAlertID(const std::string& alertCode) {
    return write("DELETE FROM [tblAlerts2] WHERE [AlertID] = @AlertID;", {{"@AlertID", alertCode}}, {},
                 KXAlertDBCode::kWriteFailed, "Could not delete AlertID: " + alertCode + " from database: Alerts.db");
}

KXReturnCode KXAlertServiceDAL::DeleteAlertByUUID(uint64_t alertId) {
    // Ids from 2^63 up are stored as the negative value with the same bits; the text of that
    // signed value compares as the number through the column's integer affinity.
    return write("DELETE FROM [tblAlerts2] WHERE [AlertUUID] = @AlertUUID;",
                 {{"@AlertUUID", int64ToString(signedId(alertId))}}, {},
                 KXAlertDBCode::kWriteFailed,
                 "Could not delete AlertUUID: " + std::to_string(alertId) + " from database: Alerts.db");
}

KXReturnCode KXAlertServiceDAL::DeleteAllAlerts() {
    return write("DELETE FROM [tblAlerts2] ;", {}, {}, KXAlertDBCode::kWriteFailed,
                 "Could not delete all records from database: Alerts.db");
}

KXReturnCode KXAlertServiceDAL::HydrateAlert(const KXDBRowObj& row, KXSerializableAlertData* alert) {
    if (!m_database)
        return notOpen();
    if (!alert)
        return makeReturnCode(KXAlertDBCode::kNoDestination, "oAlertData==nil");
    *alert = KXSerializableAlertData("alert");
    KXReturnCode result = makeReturnCode(0);
    for (const KXDBRowEntity& column : row.GetEntities()) {
        if (!column)
            continue;
        const std::string& name = column->GetName();
        try {
            if (name == "AlertUUID") {
                alert->setId(static_cast<uint64_t>(column->GetInt64Value()));
            } else if (name == "AlertID") {
                alert->setAlertId(column->GetStringValue());
            } else if (name == "AlertData") {
                std::unique_ptr<KXMessageBus::JsonItem> json = KXMessageBus::jsonParse(column->GetStringValue());
                if (!json || !json->isObject())
                    return makeReturnCode(KXAlertDBCode::kHydrateFailed, "Failed to hydrate AlertData:AlertData");
                alert->read(json.get());
            }
        } catch (const std::exception& e) {
            result = makeReturnCode(KXAlertDBCode::kHydrateFailed,
                                    std::string("Failed to hydrate AlertData: ") + e.what() + ".");
        } catch (const char* text) {
            result = makeReturnCode(KXAlertDBCode::kHydrateFailed,
                                    std::string("Failed to hydrate AlertData: ") + (text ? text : "") + ".");
        } catch (const std::string& text) {
            result = makeReturnCode(KXAlertDBCode::kHydrateFailed, "Failed to hydrate AlertData: " + text + ".");
        } catch (...) {
            result = makeReturnCode(KXAlertDBCode::kHydrateFailed, "Unknown failure hydrating AlertData.");
        }
    }
    return result;
}
