// The entry's saved forms: the XML that rebuilds its data files and template,
// and the JSON summary with the gauges' placement.
#include <pugixml.hpp>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <sstream>

#include "entry_timing.h"
#include "telemetry/data/attribute_writers.h"
#include "telemetry/data/log_message.h"
#include "telemetry/data/telemetry_collection.h"
#include "telemetry/data/xml_helpers.h"
#include "telemetry/gauges/components/engine_boundary.h"
#include "telemetry/gauges/components/gauge.h"
#include "telemetry/gauges/components/input.h"
#include "telemetry/gauges/telemetry_entry_impl.h"

namespace Kinetrax {

// Writes what DeSerialize needs to rebuild the entry: the data files with their sync state and the
// template's name. Gauge placement is not included, so a restored entry starts from the template's
// layout.
int TelemetryEntryImpl::Serialize(char* buffer, unsigned int capacity) {
    std::lock_guard<std::mutex> hold(m_lock);
    return CallGuarded("TelemetryEntryImpl::Serialize", 1, [&] {
        pugi::xml_document document;
        pugi::xml_node root = *AppendChildNode(document, document, "TelemetryEntry");
        // DeSerialize compares this with m_version and refuses a text whose number differs, so
        // changing the version makes earlier saved texts unreadable.
        SetDoubleAttribute(document, root, "version", m_version);
        pugi::xml_node files = *AppendChildNode(document, root, "DataFiles");
        for (int i = 0; i < m_collection->GetDataFileCount(); ++i) {
            const ImporterPtr file = m_collection->GetDataFileAt(i);
            // Each file's element has the same name as the list that holds it. DeSerialize
            // searches for that name at both levels, so the two methods must change together.
            pugi::xml_node element = *AppendChildNode(document, files, "DataFiles");
            SetStringAttribute(document, element, "filename", file->GetFileName());
            SetDoubleAttribute(document, element, "offset", file->GetSyncOffset());
            SetBoolAttribute(document, element, "syncset", file->IsSyncSet());
        }
        pugi::xml_node templates = *AppendChildNode(document, root, "Templates");
        pugi::xml_node chosen = *AppendChildNode(document, templates, "Template");
        SetStringAttribute(document, chosen, "name", m_templateName);
        SetBoolAttribute(document, chosen, "enabled", m_enabled);
        std::ostringstream text;
        document.save(text, "\t", pugi::format_default, pugi::encoding_auto);
        const std::string xml = text.str();
        // The text needs one more byte for its terminator: 100 characters require a capacity of at
        // least 101. The test stands before the log call, so a text that does not fit is not
        // logged.
        if (!buffer || capacity <= xml.size()) return 2;
        LogMessage(xml);
        return detail::CopyTextResult(xml, buffer, capacity);
    });
}

// A summary for readers outside the entry; DeSerialize accepts only the XML form. Each Start call
// must be matched by its End call in the right order, since the writer emits text as it goes.
int TelemetryEntryImpl::SerializeJson(char* buffer, unsigned int capacity) {
    std::lock_guard<std::mutex> hold(m_lock);
    return CallGuarded("TelemetryEntryImpl::SerializeJson", 1, [&] {
        // Written straight through the compact writer: the same text a document
        // tree would give, without building one on every call from the pages.
        rapidjson::StringBuffer text;
        rapidjson::Writer<rapidjson::StringBuffer> w(text);
        w.StartObject();
        w.Key("telemetry_entry");
        w.StartObject();
        w.Key("version");
        w.Int(1);
        w.Key("template_name");
        w.String(m_templateName.c_str(), rapidjson::SizeType(m_templateName.size()));
        w.Key("language");
        w.String(m_language.c_str(), rapidjson::SizeType(m_language.size()));
        w.Key("files");
        w.StartArray();
        for (int i = 0; i < m_collection->GetDataFileCount(); ++i) {
            const std::string name = m_collection->GetDataFileAt(i)->GetFileName();
            w.StartObject();
            w.Key("version");
            w.Int(1);
            w.Key("file_name");
            w.String(name.c_str(), rapidjson::SizeType(name.size()));
            w.Key("file_offset_seconds");
            w.Double(0.0);
            w.EndObject();
        }
        w.EndArray();
        w.Key("enabled");
        // Written as a JSON string, "true" or "false", whereas a gauge's "visible" below is a real
        // JSON boolean. Readers have to treat the two differently.
        w.String(m_enabled ? "true" : "false");
        w.Key("gauges");
        w.StartArray();
        for (size_t i = 0; i < m_gauges.size(); ++i) {
            // Gauge and settings are paired by index. The name comes from the gauge, the placement
            // from the settings, which SetGaugePosition and the frame layout keep up to date.
            const GaugeSettings& settings = *m_gaugeSettings[i];
            w.StartObject();
            w.Key("gauge_name");
            w.String(m_gauges[i]->name.c_str(), rapidjson::SizeType(m_gauges[i]->name.size()));
            w.Key("pos_x");
            // Widening a float exposes its rounding: a stored 0.1 is written as
            // 0.10000000149011612.
            w.Double(double(settings.x));
            w.Key("pos_y");
            w.Double(double(settings.y));
            w.Key("scale");
            w.Double(double(settings.scale));
            w.Key("visible");
            w.Bool(settings.visible);
            w.EndObject();
        }
        w.EndArray();
        w.EndObject();
        w.EndObject();
        return detail::CopyTextResult(text.GetString(), buffer, capacity);
    });
}

// Replaces the entry's files and then its template. It holds the lock throughout and therefore
// uses the lower-case methods, which do not take it again.
int TelemetryEntryImpl::DeSerialize(const char* xml) {
    if (!xml) return 2;  // no text at all: a rejected argument, not read through null
    std::lock_guard<std::mutex> hold(m_lock);
    return CallGuarded("TelemetryEntryImpl::DeSerialize", 1, [&] {
        pugi::xml_document document;
        document.load_string(xml);
        const XPathNodePtr root = GetRequiredChildNode(pugi::xpath_node(document), "TelemetryEntry");
        // Checked before anything is cleared, so a text of another version returns 1 and leaves
        // the entry's present files in place.
        if (GetRequiredDoubleAttribute(*root, "version") != m_version) return 1;
        // From here on the old files are gone, and a later failure does not bring them back.
        if (clearDataFiles() != 0) return 1;
        // Every outer "DataFiles" element, in document order: a saved form may hold more than one.
        for (const pugi::xml_node& files : root->node().children("DataFiles"))
            for (const pugi::xml_node& element : files.children("DataFiles")) {
                const pugi::xpath_node file(element);
                const std::string path = GetRequiredStringAttribute(file, "filename");
                int index = -1;
                // The index filled in by addDataFile is what finds the new file again, so its sync
                // flag and offset can only be set after it was added.
                if (addDataFile(path.c_str(), &index) != 0) return 1;
                m_collection->GetDataFileAt(index)->SetSyncSet(GetRequiredBoolAttribute(file, "syncset"));
                m_collection->GetDataFileAt(index)->SetSyncOffset(GetRequiredDoubleAttribute(file, "offset"));
            }
        const XPathNodePtr chosen = GetRequiredChildNode(*root, "Templates/Template");
        // Done after the files are loaded, because configuring the gauges passes them the entry's
        // collections.
        applyGaugeTemplate(GetRequiredStringAttribute(*chosen, "name"));
        configureGauges();
        return 0;
    });
}

}  // namespace Kinetrax
