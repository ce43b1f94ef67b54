/*
 * Builds export job documents as cJSON trees, which a test edits in place, turns into text with
 * print and hands to create. The tree builders start from a fixed JSON literal and add the parts
 * that vary, so a case changes just the key it is about. A Tree owns its whole document, while the
 * raw cJSON pointers passed around are either borrowed from a Tree or about to be attached to one.
 * WriterRowOverride changes a writer table shared by the whole process, so it must be alive while
 * the exporter under test looks up its writer.
 */
#pragma once
// Export job documents for the tests: a base job of each kind as a cJSON
// tree that a case edits, and a Create that captures what it prints.
#include <cjson/cJSON.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "engine/export/headless_exporter.h"
#include "export_fixtures.h"

namespace jobtest {

using Tree = std::unique_ptr<cJSON, decltype(&cJSON_Delete)>;

// Malformed text gives an empty Tree, since cJSON_Parse returns null and unique_ptr then skips the
// deleter.
inline Tree parse(const std::string& text) { return Tree(cJSON_Parse(text.c_str()), cJSON_Delete); }

// The text is copied before cJSON_free releases the buffer; a failed print gives an empty string.
inline std::string print(const cJSON* tree) {
    char* text = cJSON_PrintUnformatted(tree);
    std::string out = text ? text : "";
    cJSON_free(text);
    return out;
}

// A grey card of the given seconds as the job's "playlist" object.
inline cJSON* cardPlayList(double seconds = 1.0) {
    // Detaching lets the playlist outlive doc, which is deleted on return. The caller owns the
    // result until it is attached to a job.
    Tree doc = parse(exporttest::trackDocument(exporttest::colourCard(0.5, 0.5, 0.5, seconds)));
    return cJSON_DetachItemFromObject(doc.get(), "playlist");
}

inline cJSON* clipPlayList(const std::string& clip, double seconds) {
    Tree doc = parse(exporttest::trackDocument(exporttest::clipEntry(clip, seconds)));
    return cJSON_DetachItemFromObject(doc.get(), "playlist");
}

// A rendering job: 64x36 at 30000/1001, telemetry off, filters on the CPU.
inline Tree renderJob(const std::string& format, const std::string& out, cJSON* playList = cardPlayList()) {
    Tree job = parse(R"({"version":1,"playlist_interpretation_method":"template_edl_user",)"
                     R"("export_preset":{"version":1,"height":36,"width":64,"frame_rate":1001,"frame_scale":30000,)"
                     R"("audio_sample_rate":48000,"enable_telemetry_rendering":"false","gil_runmode":"cpu"}})");
    cJSON_AddStringToObject(cJSON_GetObjectItem(job.get(), "export_preset"), "export_format", format.c_str());
    // An empty path leaves the key out altogether, rather than storing an empty string.
    if (!out.empty()) cJSON_AddStringToObject(job.get(), "export_file_path", out.c_str());
    cJSON_AddItemToObject(job.get(), "playlist", playList);
    return job;
}

// A job of format 7, 8 or 10 on one source.
inline Tree singleSourceJob(const std::string& format, const std::string& out, const std::string& source) {
    Tree job = parse(R"({"version":1,"export_preset":{"version":1,"height":36,"width":64,"frame_rate":1001,)"
                     R"("frame_scale":30000,"audio_sample_rate":48000,"enable_telemetry_rendering":"false",)"
                     R"("export_format_properties":{"version":1,"number_of_output_bins":1000}}})");
    cJSON* preset = cJSON_GetObjectItem(job.get(), "export_preset");
    cJSON_AddStringToObject(preset, "export_format", format.c_str());
    cJSON_AddStringToObject(cJSON_GetObjectItem(preset, "export_format_properties"), "single_source_path_name",
                            source.c_str());
    if (!out.empty()) cJSON_AddStringToObject(job.get(), "export_file_path", out.c_str());
    return job;
}

inline cJSON* preset(const Tree& job) { return cJSON_GetObjectItem(job.get(), "export_preset"); }
// Borrowed from the job, and null for a renderJob tree until a case adds that object.
inline cJSON* properties(const Tree& job) { return cJSON_GetObjectItem(preset(job), "export_format_properties"); }

// Takes ownership of value. Adding a key that exists would append a duplicate, and lookups would
// still find the first: width set to 128 would still read 64.
inline void set(cJSON* object, const char* key, cJSON* value) {
    if (cJSON_GetObjectItem(object, key))
        cJSON_ReplaceItemInObject(object, key, value);
    else
        cJSON_AddItemToObject(object, key, value);
}

// Create in verbose mode with standard output captured.
struct Created {
    std::unique_ptr<TRMediaPlayerExporterHeadless> exporter;
    std::string printed;
};

inline Created create(const std::string& text, const GlobalCallerCallType_double_Procedure* progress = nullptr,
                      const GlobalCallerCallType_uint32_t_Procedure* finished = nullptr) {
    installEntryMediaServices();
    // Capture starts after the services are installed and ends once Create returns, so later
    // output from the exporter is not in printed. GoogleTest allows one stdout capture at a time.
    testing::internal::CaptureStdout();
    Created c;
    c.exporter.reset(TRMediaPlayerExporterHeadless::Create(text, progress, finished, true));
    c.printed = testing::internal::GetCapturedStdout();
    return c;
}

// Replaces a writer table row for one test.
class WriterRowOverride {
public:
    WriterRowOverride(int32_t format, TRMediaPlayerExporterHeadless::WriterFactory factory)
        : m_format(format), m_saved(TRMediaPlayerExporterHeadless::GetWriterFactory(format, &m_code)) {
        TRMediaPlayerExporterHeadless::SetWriterFactory(format, std::move(factory), TRStatus(21));
    }
    ~WriterRowOverride() { TRMediaPlayerExporterHeadless::SetWriterFactory(m_format, m_saved, m_code); }

private:
    int32_t m_format;
    // Must stay declared before m_saved: members initialise in declaration order, so the default
    // is set first and GetWriterFactory can then write the row's code over it for the destructor
    // to restore.
    TRStatus m_code = kTRNotValid;
    TRMediaPlayerExporterHeadless::WriterFactory m_saved;
};

}  // namespace jobtest
