// The named report operations: each passes its arguments, in order, to its
// catalogue row, and the row decides the category, the event type, which
// fields are sent under which keys and whether the caller waits.
#include "plugin/analytics/analytics_msgbus_proxy.h"
#include <algorithm>

#include "plugin/analytics/analytics_catalogue.h"
#include "plugin/analytics/analytics_interface.h"
#include "sdk-core/gcore/logger.h"

namespace Kavex {
namespace Analytics {
namespace Desktop {

namespace {

// Each field accepts exactly one argument type. A choice field takes the type it is chosen by, Int
// for KindChoice and Bool for FlagChoice, and an Ignored argument must still be Text.
bool fits(CatalogueField field, detail::AnalyticsRowArgument::Type type) {
    using T = detail::AnalyticsRowArgument::Type;
    switch (field) {
    case CatalogueField::Text:
    case CatalogueField::Session:
    case CatalogueField::Ignored:
    case CatalogueField::GivenType:
        return type == T::Text;
    case CatalogueField::Int:
    case CatalogueField::KindChoice:
        return type == T::Int;
    case CatalogueField::UInt64:
        return type == T::UInt64;
    case CatalogueField::Bool:
    case CatalogueField::FlagChoice:
        return type == T::Bool;
    }
    return false;
}

}  // namespace

// Checks the arguments against the row, picks the event type and session, then builds the
// parameters and hands over to one of the two generic report calls. A mismatch is logged and sends
// nothing.
void AnalyticsInterface::reportRow(const char* name, std::initializer_list<RowArgument> arguments) {
    const AnalyticsCatalogueRow* row = findAnalyticsRow(name);
    // The left-to-right && keeps a null row from being read, and equal counts make args[i] valid
    // for each row parameter below.
    bool fitting = row && row->valid && row->params.size() == arguments.size();
    const RowArgument* args = arguments.begin();
    for (size_t i = 0; fitting && i < arguments.size(); ++i)
        fitting = fits(row->params[i].field, args[i].type());
    if (!fitting) {
        KX_LOG_ERROR("AnalyticsInterface::reportRow: %s does not fit its catalogue row, nothing sent\n", name);
        return;
    }

    // A row with one event type starts from it; otherwise the text stays empty until a choice or a
    // given type fills it.
    std::string eventType = row->eventTypes.size() == 1 ? row->eventTypes.front() : std::string();
    // Null means that the row has no session parameter; an empty session text still counts as a
    // session.
    const std::string* session = nullptr;
    for (size_t i = 0; i < row->params.size(); ++i) {
        switch (row->params[i].field) {
        case CatalogueField::Session:
            session = &args[i].text();
            break;
        case CatalogueField::KindChoice: {
            const int32_t kind = args[i].intValue();
            // Kind 1 picks the second type; kind 3 gives an empty type and the event is still
            // sent. Such a row must list at least three types.
            eventType = kind >= 0 && kind < 3 ? row->eventTypes[kind] : std::string();
            break;
        }
        case CatalogueField::FlagChoice:
            // True takes the first type, false the second.
            eventType = row->eventTypes[args[i].flag() ? 0 : 1];
            break;
        case CatalogueField::GivenType:
            eventType = args[i].text();
            break;
        default:
            break;
        }
    }

    AnalyticsEventParameters list;
    // payload holds indexes into params in sending order, which may differ from the order of the
    // arguments.
    for (size_t index : row->payload) {
        const CatalogueParam& param = row->params[index];
        const RowArgument& arg = args[index];
        switch (param.field) {
        case CatalogueField::Text: {
            if (param.optional && arg.text().empty())
                break;
            if (param.key != row->quotesStrippedFrom) {
                addTextEventParameter(list, param.key, arg.text());
                break;
            }
            std::string text = arg.text();
            // "Don't 'Stop' Now" becomes "Dont Stop Now"; lowercasing follows later, in appendTo.
            text.erase(std::remove(text.begin(), text.end(), '\''), text.end());
            addTextEventParameter(list, param.key, text);
            break;
        }
        case CatalogueField::Int:
            addIntEventParameter(list, param.key, arg.intValue());
            break;
        case CatalogueField::UInt64:
            addUInt64EventParameter(list, param.key, arg.uintValue());
            break;
        case CatalogueField::Bool:
            addBoolEventParameter(list, param.key, arg.flag());
            break;
        default:
            break;
        }
    }
    const AnalyticsEventParameters* params = list.entries().empty() ? nullptr : &list;
    if (!session) {
        reportAnalyticEvent(row->category, eventType, params);
        return;
    }
    // The comparison is exact and eventType is not lowercased, so "Media_Library_Finish" does not
    // wait.
    const bool synchronous = row->sync == CatalogueSync::Always ||
                             (row->sync == CatalogueSync::OnLibraryFinish && eventType == "media_library_finish");
    reportAnalyticSequenceEvent(row->category, eventType, *session, params, synchronous);
}

// Strips the parentheses from an argument list: KX_ANALYTICS_ARGUMENTS (a, b) leaves a, b for the
// braces. The operation's name must equal the name of its catalogue row, because reportRow looks
// the row up by that text.
#define KX_ANALYTICS_ARGUMENTS(...) __VA_ARGS__
#define KX_ANALYTICS_REPORT(name, parameters, arguments) \
    void AnalyticsInterface::name parameters { reportRow(#name, {KX_ANALYTICS_ARGUMENTS arguments}); }
#include "plugin/analytics/analytics_report_list.h"
#undef KX_ANALYTICS_REPORT
#define KX_ANALYTICS_REPORT(name, parameters, arguments) \
    void AnalyticsMsgBusProxy::name parameters { reportRow(#name, {KX_ANALYTICS_ARGUMENTS arguments}); }
#include "plugin/analytics/analytics_proxy_report_list.h"
#undef KX_ANALYTICS_REPORT
#undef KX_ANALYTICS_ARGUMENTS

}  // namespace Desktop
}  // namespace Analytics
}  // namespace Kavex
