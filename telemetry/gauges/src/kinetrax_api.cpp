/*
 * Starts the engine once, creates and copies entries, and lists templates and their gauges as
 * fixed-size names or as JSON. Initialize has to succeed before CreateTelemetryEntry builds an
 * engine entry; it fills the singletons that the list calls then read. The calls that create,
 * copy, list or count first look for a replacement function in the installed override and use it
 * in place of the engine. The two JSON methods ignore the override and read TemplateManager
 * directly.
 */
#include "telemetry/gauges/kinetrax_api.h"

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <atomic>

#include "entry_timing.h"
#include "telemetry/data/data_profile_manager.h"
#include "telemetry/data/directory_info.h"
#include "telemetry/data/engine_folders.h"
#include "telemetry/data/kt_exception.h"
#include "telemetry/data/log_message.h"
#include "telemetry/gauges/components/engine_boundary.h"
#include "telemetry/gauges/components/gauge.h"
#include "telemetry/gauges/components/localization_manager.h"
#include "telemetry/gauges/telemetry_entry_impl.h"
#include "telemetry/gauges/template_manager.h"

namespace {

constexpr size_t kTemplateNameBuffer = 256;

// Not owned: the installed object has to stay alive while calls may still read it. Null means no
// override.
std::atomic<const KinetraxApi::EngineOverride*> g_override{nullptr};
// Set as the last step of a successful start, so Initialize can be called again after a failure.
bool g_initialized = false;

const KinetraxApi::EngineOverride* engineOverride() { return g_override.load(); }

// The JSON lists are built as a document on a pool of 64 KiB chunks and
// written compactly into a buffer that starts at 256 bytes.
constexpr size_t kJsonPoolChunk = 64 * 1024;
constexpr size_t kJsonBufferStart = 256;

void addText(rapidjson::Value& object, const char* key, const std::string& value,
             rapidjson::MemoryPoolAllocator<>& pool) {
    // StringRef keeps only the pointer to the key, so keys must outlive the document, as the
    // string literals used here do. The value is copied into the pool, so a temporary string may
    // be passed.
    object.AddMember(rapidjson::StringRef(key), rapidjson::Value(value.c_str(), rapidjson::SizeType(value.size()), pool),
                     pool);
}

std::string writeCompact(const rapidjson::Document& document) {
    rapidjson::StringBuffer text(nullptr, kJsonBufferStart);
    rapidjson::Writer<rapidjson::StringBuffer> writer(text);
    document.Accept(writer);
    return std::string(text.GetString(), text.GetSize());
}

}  // namespace

namespace KinetraxApi {

void SetEngineOverride(const EngineOverride* engine) { g_override.store(engine); }

int Initialize(const char* dataFolder) {
    if (g_initialized) {
        Kinetrax::LogMessage("KinetraxApi::Initialize() KinetraxApi already initialized ");
        return 2;
    }
    return Kinetrax::CallGuarded("KinetraxApi::Initialize", 1, [&] {
        // A null folder would be read through a null pointer: a failed start
        // (1, with its caught-exception line) instead.
        if (!dataFolder) throw Kinetrax::KTException("no data folder given");
        const Kinetrax::detail::TickClock::time_point start = Kinetrax::detail::TickClock::now();
        const std::string folder = Kinetrax::DirectoryInfo(dataFolder).getFullName();
        // The folder is set before the managers start, because TemplateManager takes its templates
        // folder when it is first used and keeps it.
        Kinetrax::EngineFolders::GetInstance().SetDataFolder(folder);
        Kinetrax::LocalizationManager::GetInstance().Initialize();
        Kinetrax::DataProfileManager::GetInstance().Initialize(folder);
        Kinetrax::TemplateManager::GetInstance().EnumerateTemplates();
        Kinetrax::detail::LogDuration("Duration of 'TelemetryEntryImpl_Initialize': ", start);
        g_initialized = true;
        return 0;
    });
}

Kinetrax::TelemetryEntry* CreateTelemetryEntry() {
    // A null member in the override leaves that one call to the engine. The override is asked
    // before g_initialized, so it works without Initialize.
    if (const EngineOverride* o = engineOverride(); o && o->createTelemetryEntry) return o->createTelemetryEntry();
    if (!g_initialized) {
        Kinetrax::LogMessage("KinetraxApi::CreateTelemetryEntry() -- KinetraxApi not initialized!");
        return nullptr;
    }
    return Kinetrax::CallGuarded<Kinetrax::TelemetryEntry*>(
        "KinetraxApi::CreateTelemetryEntry", nullptr, [] { return new Kinetrax::TelemetryEntryImpl(); });
}

Kinetrax::TelemetryEntry* CloneTelemetryEntry(Kinetrax::TelemetryEntry* source, int deep) {
    if (const EngineOverride* o = engineOverride(); o && o->cloneTelemetryEntry)
        return o->cloneTelemetryEntry(source, deep);
    // The cast gives null for a null source and for an entry of another implementation; both are
    // answered with null.
    auto* entry = dynamic_cast<Kinetrax::TelemetryEntryImpl*>(source);
    if (!entry) return nullptr;
    // A copy that fails part-way is never handed out; the copy logs its own
    // failure, anything else (the allocation) is this call's.
    try {
        return new Kinetrax::TelemetryEntryImpl(*entry, deep != 0);
    } catch (const Kinetrax::TelemetryEntryImpl::CopyFailed&) {
        return nullptr;
    } catch (const std::exception& e) {
        Kinetrax::LogCaughtException("KinetraxApi::CloneTelemetryEntry", e);
        return nullptr;
    }
}

// names is an array of 256-byte rows, filled in the list's order, and count receives how many rows
// hold a name, also when a full array or a long name ends the loop with 2. With three templates
// and capacity 2, both rows are filled, the third pass finds i = 2, count becomes 2 and the answer
// is 2.
int GetGaugeTemplateList(char (*names)[256], unsigned int capacity, unsigned int* count) {
    if (const EngineOverride* o = engineOverride(); o && o->getGaugeTemplateList)
        return o->getGaugeTemplateList(names, capacity, count);
    if (!names || !count) return 2;
    return Kinetrax::CallGuarded("KinetraxApi::GetGaugeTemplateList", 1, [&] {
        // GetTemplates returns a copy of the list, which keeps its templates alive during the
        // loop.
        const auto templates = Kinetrax::TemplateManager::GetInstance().GetTemplates();
        for (size_t i = 0; i < templates.size(); ++i) {
            if (i >= capacity) {
                *count = capacity;
                return 2;
            }
            const std::string name = templates[i]->GetName();
            // The longest name that fits has 255 characters plus its zero. At a longer one the
            // listing stops, and count is the number of names copied before it.
            if (name.size() + 1 > kTemplateNameBuffer) {
                *count = unsigned(i);
                return 2;
            }
            std::copy(name.c_str(), name.c_str() + name.size() + 1, names[i]);
        }
        *count = unsigned(templates.size());
        return 0;
    });
}

int GetGaugeTemplateListCount(unsigned int* count) {
    if (const EngineOverride* o = engineOverride(); o && o->getGaugeTemplateListCount)
        return o->getGaugeTemplateListCount(count);
    // A missing count would be written through a null pointer: it gets the
    // bad-argument answer of the list call instead of a crash.
    if (!count) return 2;
    return Kinetrax::CallGuarded("KinetraxApi::GetGaugeTemplateListCount", 1, [&] {
        *count = unsigned(Kinetrax::TemplateManager::GetInstance().GetTemplates().size());
        return 0;
    });
}

}  // namespace KinetraxApi

namespace Kinetrax {

int TelemetryEntryImpl::GetGaugeTemplateListJSON(const std::string& language, std::string* json) {
    // No text to write into is a caller's fault, answered 2 rather than a crash.
    if (!json) return 2;
    // json is assigned only after the whole list is built, so an error on the way leaves the
    // caller's text as it was.
    return CallGuarded("TelemetryEntryImpl::GetGaugeTemplateListJSON", 1, [&] {
        rapidjson::MemoryPoolAllocator<> pool(kJsonPoolChunk);
        // The document allocates from pool, so pool is declared first and destroyed last.
        rapidjson::Document list(rapidjson::kArrayType, &pool);
        for (const std::shared_ptr<Template>& t : TemplateManager::GetInstance().GetTemplates()) {
            rapidjson::Value item(rapidjson::kObjectType);
            addText(item, "template_name", t->GetName(), pool);
            addText(item, "template_localized_name", t->GetLocalizedName(language), pool);
            addText(item, "template_metric", t->metric ? "true" : "false", pool);
            // PushBack moves the item into the list and leaves it null, so each pass builds a new
            // one.
            list.PushBack(item, pool);
        }
        *json = writeCompact(list);
        return 0;
    });
}

int TelemetryEntryImpl::GetGaugeNamesFromTemplateJSON(const std::string& language, const std::string& templateName,
                                                      std::string* json) {
    // No text to write into is a caller's fault, answered 2 rather than a crash.
    if (!json) return 2;
    return CallGuarded("TelemetryEntryImpl::GetGaugeNamesFromTemplateJSON", 1, [&] {
        const std::shared_ptr<Template> found = TemplateManager::GetInstance().FindTemplate(templateName);
        if (!found) return 2;
        rapidjson::MemoryPoolAllocator<> pool(kJsonPoolChunk);
        rapidjson::Document list(rapidjson::kArrayType, &pool);
        for (const std::shared_ptr<Gauge>& gauge : found->gauges) {
            rapidjson::Value item(rapidjson::kObjectType);
            addText(item, "gauge_name", gauge->name, pool);
            addText(item, "gauge_localized_name", gauge->GetLocalizedName(language), pool);
            list.PushBack(item, pool);
        }
        *json = writeCompact(list);
        return 0;
    });
}

}  // namespace Kinetrax
