#pragma once
// The event catalogue: one row per named report operation of the analytics
// interface (category, event-type rule, parameters with their JSON keys and
// kinds, payload order, synchronous rule). The rows are written once, as data,
// and every report operation is carried out from its row, so what an operation
// publishes can be read off (and tested against) the table.
//
// The table is built on first use and never changes afterwards: it may be read
// from any thread.
#include <cstddef>
#include <string>
#include <vector>

namespace Kavex {
namespace Analytics {
namespace Desktop {

// What one argument of a report operation is for.
enum class CatalogueField {
    Text,        // a JSON string
    Int,         // a 32-bit int, sent as a JSON number
    UInt64,      // an unsigned 64-bit count, sent as a JSON number
    Bool,        // true or false
    Session,     // the session id of a sequence event; adds no field
    Ignored,     // a text the operation takes and does not use
    KindChoice,  // an int choosing one of the row's event types (others: empty type)
    FlagChoice,  // a bool choosing the first (true) or second (false) event type
    GivenType,   // the event type text itself
};

enum class CatalogueSync {
    Never,
    Always,
    OnLibraryFinish,  // when the given event type is "media_library_finish"
};

struct CatalogueParam {
    std::string key;        // the JSON key; empty for the non-field kinds
    CatalogueField field = CatalogueField::Text;
    bool optional = false;  // a text left out when empty (a "?" field)
};

struct AnalyticsCatalogueRow {
    std::string name;        // the report operation
    std::string category;
    // One literal type; three chosen by kind; two ("start", "finish") chosen by
    // a flag; none when the caller gives the type.
    std::vector<std::string> eventTypes;
    std::vector<CatalogueParam> params;  // in the operation's argument order
    std::vector<size_t> payload;         // indexes of the field params, in payload order
    CatalogueSync sync = CatalogueSync::Never;
    std::string quotesStrippedFrom;      // key whose single quotes are deleted, or empty
    bool valid = false;                  // the row's text parsed and agrees with itself
};

// Every event row, in the interface's order (the camera analytics blob is not an event).
const std::vector<AnalyticsCatalogueRow>& analyticsCatalogue();
// The row of one operation; null for a name without one.
const AnalyticsCatalogueRow* findAnalyticsRow(const std::string& name);

}  // namespace Desktop
}  // namespace Analytics
}  // namespace Kavex
