/*
 * Runs one SQL statement per command and keeps it prepared between executions. Each Execute method
 * takes the command's mutex and calls GenerateStatement, which prepares or resets the statement
 * and binds the parameters. NonQuery and Scalar then step it at once, while Reader leaves the
 * stepping to the reader's Read calls. A generation number ties a reader to the execution that
 * made it, so that it cannot walk through the rows of a later one.
 */
#include "sdk-core/sqlite/sqlite3_command.h"

#include <sqlite3.h>

#include <cctype>

#include "sdk-core/gcore/logger.h"

namespace {

// SQLite keeps one error text per connection and later calls replace it, so this has to be called
// before anything else uses the handle.
std::string errorText(sqlite3* handle) {
    return handle ? sqlite3_errmsg(handle) : "no database handle";
}

// True when the text after the first statement holds more than blanks,
// semicolons and comments: that part is never run, which a caller should hear of.
bool hasIgnoredTail(const char* tail) {
    // For example, a tail of "; -- done" gives false, while "; DELETE FROM t" gives true at the D.
    if (!tail) return false;
    while (*tail) {
        if (std::isspace(static_cast<unsigned char>(*tail)) || *tail == ';') {
            ++tail;
        } else if (tail[0] == '-' && tail[1] == '-') {
            while (*tail && *tail != '\n') ++tail;
        } else {
            return true;
        }
    }
    return false;
}

}  // namespace

KXSQLite3CommandObj::KXSQLite3CommandObj(sqlite3* handle, std::string text)
    : KXDBCommandObj(std::move(text)), m_handle(handle) {}

KXSQLite3CommandObj::~KXSQLite3CommandObj() {
    if (m_statement) sqlite3_finalize(m_statement);
}

// Text and statement are cleared together, so the next GenerateStatement prepares afresh instead
// of taking the reuse path.
void KXSQLite3CommandObj::dropStatement() {
    if (m_statement) sqlite3_finalize(m_statement);
    m_statement = nullptr;
    m_preparedText.clear();
}

KXReturnCode KXSQLite3CommandObj::GenerateStatement() {
    // Counted before anything can fail, so readers of an earlier execution are refused even when
    // this one does not get as far as running.
    ++m_generation;
    if (!m_statement || m_text != m_preparedText) {
        if (m_statement) {
            // sqlite3_finalize destroys the statement even when it returns an error, which is that
            // of the last failed step. The pointer is therefore cleared before rc is looked at.
            int rc = sqlite3_finalize(m_statement);
            m_statement = nullptr;
            m_preparedText.clear();
            if (rc != SQLITE_OK)
                return makeReturnCode(KXDBCode::kFinalizeFailed,
                                      "Error: Finalizing previous statement resulted in: '" +
                                          errorText(m_handle) + "'.");
        }
        const char* tail = nullptr;
        // The length includes the closing zero byte, which spares SQLite a copy of the text:
        // "COMMIT" passes 7. A null handle becomes SQLITE_MISUSE and takes the same error path as
        // bad SQL.
        int rc = m_handle ? sqlite3_prepare_v2(m_handle, m_text.c_str(), static_cast<int>(m_text.size()) + 1,
                                               &m_statement, &tail)
                          : SQLITE_MISUSE;
        if (rc != SQLITE_OK) {
            if (m_statement) sqlite3_finalize(m_statement);
            m_statement = nullptr;
            return makeReturnCode(KXDBCode::kCommandFailed, "Error: Preparing command '" + m_text +
                                                                "' resulted in: '" + errorText(m_handle) + "'.");
        }
        // Empty or comment-only text prepares without an error but yields a null statement, so rc
        // alone does not show it.
        if (!m_statement)  // text without any statement
            return makeReturnCode(KXDBCode::kCommandFailed,
                                  "Error: Preparing command '" + m_text + "' resulted in: 'no statement'.");
        // Not silent: a second statement that never runs is a caller's fault the plain form would hide.
        if (hasIgnoredTail(tail))
            KX_LOG_WARNING("KXDB: %s: only the first statement of '%s' is run.\n",
                           "KXSQLite3CommandObj::GenerateStatement", m_text.c_str());
        // Counts real preparations, not executions: running the same text three times in a row
        // normally adds 1.
        ++m_prepareCount;
        m_preparedText = m_text;
    } else {
        // Bindings outlast a reset. Without this, a parameter left out this time would keep its
        // former value instead of reading as NULL, and the statement would still point into the
        // old parameters once m_bound is replaced below.
        if (sqlite3_clear_bindings(m_statement) != SQLITE_OK)
            return makeReturnCode(KXDBCode::kBindFailed,
                                  "Error: Clear bindings resulted in: '" + errorText(m_handle) + "'.");
        // This has to come before the binding loop, because SQLite refuses to bind to a statement
        // that was stepped and not reset.
        if (sqlite3_reset(m_statement) != SQLITE_OK)
            return makeReturnCode(KXDBCode::kBindFailed,
                                  "Error: Reset statement resulted in: '" + errorText(m_handle) + "'.");
    }
    // The statement points into these parameters' storage until the next generation.
    m_bound = m_parameters;
    for (const KXDBParameter& p : m_bound) {
        // The name has to carry its prefix as in the SQL, for example "@schema". An index of 0
        // means the statement does not use this parameter, and it is skipped without an error.
        int index = sqlite3_bind_parameter_index(m_statement, p->GetName().c_str());
        if (index == 0) continue;
        int rc = SQLITE_OK;
        switch (p->GetType()) {
        case kKXDBInteger: rc = sqlite3_bind_int64(m_statement, index, p->GetIntegerValue()); break;
        case kKXDBReal: rc = sqlite3_bind_double(m_statement, index, p->GetRealValue()); break;
        case kKXDBText:
            // The length is passed explicitly, so text with zero bytes inside is bound whole.
            rc = sqlite3_bind_text(m_statement, index, p->GetTextValue().data(),
                                   static_cast<int>(p->GetTextValue().size()), SQLITE_STATIC);
            break;
        case kKXDBBlob:
            rc = sqlite3_bind_blob(m_statement, index, p->GetBlobData(), p->GetBlobLength(), SQLITE_STATIC);
            break;
        // A parameter of another type stays unbound and so reads as NULL.
        default: continue;
        }
        if (rc != SQLITE_OK) {
            KX_LOG_INFO("KXDB: %s: Setting command parameters completed with errors.\n",
                        "KXSQLite3CommandObj::GenerateStatement");
            return makeReturnCode(KXDBCode::kBindFailed, "Error: Binding parameter '" + p->GetName() +
                                                             "' resulted in: '" + errorText(m_handle) + "'.");
        }
    }
    return makeReturnCode(KXDBCode::kOk);
}

KXReturnCode KXSQLite3CommandObj::ExecuteNonQuery() {
    std::lock_guard<std::mutex> lock(m_mutex);
    KXReturnCode gen = GenerateStatement();
    if (gen->GetCode() != 0) {
        // After a failed bind the statement is given up, so the next execution starts from a fresh
        // one and not from half-bound parameters.
        if (gen->GetCode() == KXDBCode::kBindFailed) dropStatement();
        KX_LOG_ERROR("KXDB: %s: Could not execute NonQuery.\n%s\n", "KXSQLite3CommandObj::ExecuteNonQuery",
                     gen->toString().c_str());
        return makeReturnCode(KXDBCode::kCommandFailed, "Could not execute NonQuery.", gen);
    }
    // One step runs a statement that returns no rows to its end. A statement that yields a row,
    // such as a SELECT with a match, ends up in the error path below.
    int rc = sqlite3_step(m_statement);
    if (rc == SQLITE_DONE) {
        // Nothing a caller sees changes: the next generation resets it anyway.
        sqlite3_reset(m_statement);
        return makeReturnCode(KXDBCode::kOk);
    }
    // After SQLITE_ROW the connection's error text is not this step's: on the
    // shared handle it can still hold an earlier statement's error. The
    // result code's own text ("another row available") is.
    std::string message = "Error: Executing NonQuery '" + m_text + "' resulted in: '" +
                          (rc == SQLITE_ROW ? std::string(sqlite3_errstr(rc)) : errorText(m_handle)) + "'.";
    // Reset now: SQLite would otherwise report this failure again at the next reuse's reset,
    // failing a valid execution of a reused command (the deletion pass runs one delete command
    // for every row, so one refused row would fail the next). SqliteLayer.ExecutionOutcomes pins it.
    sqlite3_reset(m_statement);
    KX_LOG_ERROR("KXDB: %s: %s\n", "KXSQLite3CommandObj::ExecuteNonQuery", message.c_str());
    return makeReturnCode(KXDBCode::kSqlError, message);
}

// Reads the first row only. An empty result gives kNoScalarRow, a code apart from real failures,
// and DoKXTablesExist relies on that difference. The caller's row is assigned only on success.
KXReturnCode KXSQLite3CommandObj::ExecuteScalar(KXDBRow& row) {
    std::lock_guard<std::mutex> lock(m_mutex);
    KXReturnCode gen = GenerateStatement();
    if (gen->GetCode() != 0) {
        KX_LOG_ERROR("KXDB: %s: Could not generate command.\n%s\n", "KXSQLite3CommandObj::ExecuteScalar",
                     gen->toString().c_str());
        return makeReturnCode(KXDBCode::kCommandFailed, "Could not generate command.", gen);
    }
    KXDBRow first;
    KXReturnCode read = readRow(first);
    // The row is a copy; resetting releases the statement's read lock at once.
    sqlite3_reset(m_statement);
    if (read->GetCode() == KXDBCode::kNoMoreRows) return makeReturnCode(KXDBCode::kNoScalarRow);
    if (read->GetCode() != 0)
        return makeReturnCode(KXDBCode::kSqlError, "Could not read data from database.", read);
    row = first;
    return read;
}

// Only prepares and binds. The first step happens in the reader's Read, so errors while running
// the query show up there and not here.
KXReturnCode KXSQLite3CommandObj::ExecuteReader(KXDBReader& reader) {
    std::lock_guard<std::mutex> lock(m_mutex);
    KXReturnCode gen = GenerateStatement();
    if (gen->GetCode() != 0) {
        KX_LOG_ERROR("KXDB: %s: Could not generate command.\n%s\n", "KXSQLite3CommandObj::ExecuteReader",
                     gen->toString().c_str());
        return makeReturnCode(KXDBCode::kCommandFailed, "Could not generate command.", gen);
    }
    // The reader shares ownership of the command, so it stays usable after the caller drops the
    // command. This needs the command itself to be held by a shared_ptr, as CreateCommand does.
    reader = std::make_shared<KXSQLite3ReaderObj>(shared_from_this(), m_generation);
    return makeReturnCode(KXDBCode::kOk);
}

// The caller must hold m_mutex; ExecuteScalar and the reader's Read both do. The end of the rows
// comes back as kNoMoreRows, not as kReadFailed.
KXReturnCode KXSQLite3CommandObj::readRow(KXDBRow& row) {
    if (!m_statement) return makeReturnCode(KXDBCode::kReadFailed, "Error: Executing Reader resulted in: 'no statement'.");
    int rc = sqlite3_step(m_statement);
    if (rc == SQLITE_DONE) return makeReturnCode(KXDBCode::kNoMoreRows);
    if (rc == SQLITE_ROW) {
        KXReturnCode copy = KXSQLite3CopyRow(m_statement, &row);
        if (copy->GetCode() != 0)
            return makeReturnCode(KXDBCode::kReadFailed, "Failed to read result set from database.", copy);
        return copy;
    }
    std::string message = "Error: Executing Reader resulted in: '" + errorText(m_handle) + "'.";
    // Reset now, as after a failed NonQuery: the command's next reuse must not fail with this error.
    sqlite3_reset(m_statement);
    return makeReturnCode(KXDBCode::kReadFailed, message);
}

// Copies the current row into objects of its own, because the pointers SQLite hands out for text
// and blobs last only until the next step, reset or finalize.
KXReturnCode KXSQLite3CopyRow(sqlite3_stmt* statement, KXDBRow* row) {
    if (!statement || sqlite3_column_count(statement) == 0) return makeReturnCode(KXDBCode::kNoResultColumns);
    if (!row) return makeReturnCode(KXDBCode::kNoOutPlace);
    auto out = std::make_shared<KXDBRowObj>();
    int count = sqlite3_column_count(statement);
    for (int i = 0; i < count; ++i) {
        auto e = std::make_shared<KXDBRowEntityObj>();
        const char* name = sqlite3_column_name(statement, i);
        e->SetName(name ? name : "");
        // The type is that of this value, not of the declared column, so one column can give
        // different types in different rows.
        switch (sqlite3_column_type(statement, i)) {
        case SQLITE_INTEGER: e->SetInteger(sqlite3_column_int64(statement, i)); break;
        case SQLITE_FLOAT: e->SetReal(sqlite3_column_double(statement, i)); break;
        case SQLITE_TEXT: {
            const unsigned char* t = sqlite3_column_text(statement, i);
            // The size is asked for after the text: fetching the text may convert the value, and
            // the size must be that of the converted form.
            int n = sqlite3_column_bytes(statement, i);
            e->SetText(t ? std::string(reinterpret_cast<const char*>(t), static_cast<size_t>(n)) : std::string());
            break;
        }
        case SQLITE_BLOB: {
            const uint8_t* b = static_cast<const uint8_t*>(sqlite3_column_blob(statement, i));
            int n = sqlite3_column_bytes(statement, i);
            // SQLite returns a null pointer for a blob of length zero, which becomes an empty
            // vector here.
            e->SetBlob(b ? std::vector<uint8_t>(b, b + n) : std::vector<uint8_t>());
            break;
        }
        default: e->SetText(std::string()); break;  // NULL reads as empty text
        }
        out->AddEntity(std::move(e));
    }
    *row = std::move(out);
    return makeReturnCode(KXDBCode::kOk);
}

KXSQLite3ReaderObj::KXSQLite3ReaderObj(std::shared_ptr<KXSQLite3CommandObj> command, uint64_t generation)
    : m_command(std::move(command)), m_generation(generation) {}

KXReturnCode KXSQLite3ReaderObj::Read(KXDBRow& row) {
    std::lock_guard<std::mutex> lock(m_command->m_mutex);
    // With a reader made at generation 3, running the command again makes it 4, and the next Read
    // fails here instead of stepping the new execution's rows. The check and the step share one
    // lock, so no execution can slip in between.
    if (m_command->m_generation != m_generation)
        return makeReturnCode(KXDBCode::kReadFailed,
                              "Error: Executing Reader resulted in: 'the command was executed again'.");
    return m_command->readRow(row);
}

// Leaves the statement as it stands; the command resets it on its next execution or finalizes it
// when destroyed.
KXReturnCode KXSQLite3ReaderObj::Close() { return makeReturnCode(KXDBCode::kOk); }
