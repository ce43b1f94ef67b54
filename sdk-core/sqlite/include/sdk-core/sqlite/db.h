#pragma once
// Database-neutral interfaces of the access layer: connections, commands with
// "@"-named parameters, readers, and the typed rows they produce. The SQLite
// implementation is in sqlite3_database.h and sqlite3_command.h.
//
// Every operation returns a shared KXReturnCodeObj chain (code 0 = success);
// the codes are the KXDBCode values below.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "sdk-core/platform/return_code.h"

namespace KXDBCode {
constexpr int32_t kOk = 0;
constexpr int32_t kNoUpdates = 10001;        // UpdateSchema was given no steps
constexpr int32_t kNoMoreRows = 10002;       // Read: end of the result
constexpr int32_t kNoScalarRow = 10003;      // ExecuteScalar: the statement gave no row
constexpr int32_t kNoResultColumns = 10005;  // row copy without statement or columns
constexpr int32_t kNoOutPlace = 10006;       // nowhere to put the result
constexpr int32_t kOpenFailed = 10010;       // file did not open, or no handle
constexpr int32_t kInvalidDatabase = 10011;  // CreateKXDatabase: connection not valid
constexpr int32_t kCommandFailed = 10012;    // prepare/generate/execute failed (wraps the cause)
constexpr int32_t kSqlError = 10013;         // SQLite reported an error running SQL
constexpr int32_t kSystemTables = 10014;     // tblDBVERSION could not be validated/created/read
constexpr int32_t kSchemaUpdate = 10015;     // a schema step or its version record failed
constexpr int32_t kBindFailed = 10016;       // clearing, resetting or binding failed
constexpr int32_t kReadFailed = 10017;       // reading a result row failed
constexpr int32_t kFinalizeFailed = 10018;   // finalising the previous statement failed
}  // namespace KXDBCode

// Value types of parameters and row values.
enum KXDBValueType : int32_t { kKXDBInteger = 1, kKXDBReal = 2, kKXDBText = 3, kKXDBBlob = 4 };

// One named parameter; the name carries its "@" exactly as written in the SQL.
// Immutable once handed to a command (the command binds its storage without copying).
class KXDBParameterObj {
public:
    KXDBParameterObj(std::string name, std::string textValue);
    KXDBParameterObj(std::string name, int64_t integerValue);
    virtual ~KXDBParameterObj() = default;

    static std::shared_ptr<KXDBParameterObj> Real(std::string name, double value);
    // The bytes are copied and owned by the parameter.
    static std::shared_ptr<KXDBParameterObj> Blob(std::string name, std::vector<uint8_t> bytes);

    int32_t GetType() const { return m_type; }
    const std::string& GetName() const { return m_name; }
    const std::string& GetTextValue() const { return m_textValue; }
    int64_t GetIntegerValue() const { return m_integerValue; }
    double GetRealValue() const { return m_realValue; }
    const uint8_t* GetBlobData() const { return m_blob.data(); }
    int32_t GetBlobLength() const { return static_cast<int32_t>(m_blob.size()); }

private:
    KXDBParameterObj() = default;
    int32_t m_type = kKXDBText;
    std::string m_name;
    std::string m_textValue;
    std::vector<uint8_t> m_blob;
    int64_t m_integerValue = 0;
    double m_realValue = 0.0;
};
using KXDBParameter = std::shared_ptr<KXDBParameterObj>;

// One column value of a result row (an independent copy of the data).
class KXDBRowEntityObj {
public:
    KXDBRowEntityObj() = default;
    virtual ~KXDBRowEntityObj() = default;

    const std::string& GetName() const { return m_name; }
    int32_t GetType() const { return m_type; }
    // The text of a type-3 value; any other type logs and gives empty text.
    std::string GetStringValue() const;
    int64_t GetInt64Value() const { return m_integerValue; }
    double GetDoubleValue() const { return m_realValue; }
    const std::vector<uint8_t>& GetBlob() const { return m_blob; }
    int32_t GetBlobLength() const { return static_cast<int32_t>(m_blob.size()); }

    void SetName(std::string name) { m_name = std::move(name); }
    void SetInteger(int64_t v) { m_type = kKXDBInteger; m_integerValue = v; }
    void SetReal(double v) { m_type = kKXDBReal; m_realValue = v; }
    void SetText(std::string v) { m_type = kKXDBText; m_text = std::move(v); }
    void SetBlob(std::vector<uint8_t> v) { m_type = kKXDBBlob; m_blob = std::move(v); }

private:
    std::string m_name;
    std::string m_text;
    std::vector<uint8_t> m_blob;
    int64_t m_integerValue = 0;
    double m_realValue = 0.0;
    int32_t m_type = 0;
};
using KXDBRowEntity = std::shared_ptr<KXDBRowEntityObj>;

// One result row, values in result-column order.
class KXDBRowObj {
public:
    virtual ~KXDBRowObj() = default;
    // First value whose column name equals name exactly (case-sensitive), or empty.
    KXDBRowEntity GetEntity(const std::string& name) const;
    const std::vector<KXDBRowEntity>& GetEntities() const { return m_entities; }
    void AddEntity(KXDBRowEntity e) { m_entities.push_back(std::move(e)); }

private:
    std::vector<KXDBRowEntity> m_entities;
};
using KXDBRow = std::shared_ptr<KXDBRowObj>;

class KXDBReaderObj {
public:
    virtual ~KXDBReaderObj() = default;
    // 0 with a new row, 10002 at the end, 10017 on failure.
    virtual KXReturnCode Read(KXDBRow& row) = 0;
    virtual KXReturnCode Close() = 0;
};
using KXDBReader = std::shared_ptr<KXDBReaderObj>;

// A command: SQL text plus named parameters. Only the first statement of the
// text is run. A command may be executed again with new parameters
// (ClearParameters, AddParameterObj) without being prepared again.
class KXDBCommandObj {
public:
    explicit KXDBCommandObj(std::string text) : m_text(std::move(text)) {}
    virtual ~KXDBCommandObj() = default;
    KXDBCommandObj(const KXDBCommandObj&) = delete;
    KXDBCommandObj& operator=(const KXDBCommandObj&) = delete;

    virtual KXReturnCode ExecuteNonQuery() = 0;
    virtual KXReturnCode ExecuteScalar(KXDBRow& row) = 0;
    virtual KXReturnCode ExecuteReader(KXDBReader& reader) = 0;

    void AddParameterObj(KXDBParameter p) { m_parameters.push_back(std::move(p)); }
    // Shorthands for a text or integer parameter named as in the SQL ("@name").
    void AddParameter(std::string name, std::string text) {
        AddParameterObj(std::make_shared<KXDBParameterObj>(std::move(name), std::move(text)));
    }
    void AddParameter(std::string name, int64_t value) {
        AddParameterObj(std::make_shared<KXDBParameterObj>(std::move(name), value));
    }
    void ClearParameters() { m_parameters.clear(); }
    std::string GetCommandText() const { return m_text; }

protected:
    std::string m_text;
    std::vector<KXDBParameter> m_parameters;
};
using KXDBCommand = std::shared_ptr<KXDBCommandObj>;

// One step of a schema: run command when the stored version of schemaName is
// below version, then record version.
class KXDBSchemaUpdateObj {
public:
    KXDBSchemaUpdateObj(std::string name, int32_t toVersion, KXDBCommand stepCommand)
        : schemaName(std::move(name)), version(toVersion), command(std::move(stepCommand)) {}
    virtual ~KXDBSchemaUpdateObj() = default;
    std::string schemaName;
    int32_t version;
    KXDBCommand command;
};
using KXDBSchemaUpdate = std::shared_ptr<KXDBSchemaUpdateObj>;

// The abstract connection.
class KXDBObj {
public:
    virtual ~KXDBObj() = default;
    virtual KXReturnCode SetSafeties(bool on) = 0;
    virtual KXReturnCode UpdateSchema(const std::vector<KXDBSchemaUpdate>& steps) = 0;
    virtual KXReturnCode GetLastInsertRowId(int64_t& rowId) = 0;
    virtual KXReturnCode BeginTransaction() = 0;
    virtual KXReturnCode CommitTransaction() = 0;
    virtual KXReturnCode RollbackTransaction() = 0;
    virtual KXDBCommand CreateCommand(const std::string& text) = 0;
    virtual void Close() = 0;
};
