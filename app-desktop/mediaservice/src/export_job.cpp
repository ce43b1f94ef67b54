/*
 * Turns the fields of a HeadlessExportJobber into the JSON text of one export job, or into an
 * empty string when the job is refused. A template row decides the shape: photo or video entry,
 * one output or a list, extra mp4 settings. The jobber's own fields fill in paths, size, rotation
 * and render mode. build picks the row, then streams the text into a single buffer, with
 * writeEntry adding the source and writePreset the output settings. A failed write anywhere
 * travels back as false, and the partial text is dropped.
 */
#include "app-desktop/mediaservice/export_job.h"

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <cctype>

#include "sdk-core/gcore/logger.h"

namespace {

// Validating writer: a text that is not UTF-8 fails the job instead of
// producing JSON the exporter cannot read.
using Writer = rapidjson::Writer<rapidjson::StringBuffer, rapidjson::UTF8<>, rapidjson::UTF8<>,
                                 rapidjson::CrtAllocator, rapidjson::kWriteValidateEncodingFlag>;

// What differs between the templates, read by build and both writers. A new row is found only once
// it is also listed in kTemplates. In every row frameScale divided by frameRate comes to about
// 29.97: 30000 / 1001 or 2997 / 100.
struct TemplateRow {
    HeadlessExportJobber::Template id;
    bool still;
    bool multiFrame;
    int frameRate;
    int frameScale;
    double pointIn;  // < 0: the jobber's thumbPosition
    const char* format;
    bool mp4Properties;
    bool screennail;
};

// The five job templates.
const TemplateRow mp4JobTemplate = {HeadlessExportJobber::Template::Mp4, false, false, 1001, 30000, 0, "mp4", true,
                                    false};
const TemplateRow videoFrameJpegJobTemplate = {
    HeadlessExportJobber::Template::VideoFrameJpeg, false, false, 100, 2997, -1, "single_jpeg", false, false};
const TemplateRow videoMultiJpegJobTemplate = {
    HeadlessExportJobber::Template::VideoMultiJpeg, false, true, 1001, 30000, 0, "multiple_jpeg", false, false};
const TemplateRow stillJpegJobTemplate = {
    HeadlessExportJobber::Template::StillJpeg, true, false, 100, 2997, 0.5, "single_jpeg", false, false};
const TemplateRow stillScreennailJpegJobTemplate = {
    HeadlessExportJobber::Template::StillScreennailJpeg, true, false, 100, 2997, 0.5, "single_jpeg", false, true};
const TemplateRow* const kTemplates[] = {&mp4JobTemplate, &videoFrameJpegJobTemplate, &videoMultiJpegJobTemplate,
                                         &stillJpegJobTemplate, &stillScreennailJpegJobTemplate};

// A mode outside 0 to 3 gives an empty text, which is still written to the preset and does not
// fail the job.
const char* renderModeText(int mode) {
    switch (mode) {
    case 0: return "autodetermine";
    case 1: return "cpu";
    case 2: return "opengl";
    case 3: return "opencl";
    default: return "";
    }
}

// Passing the length keeps a zero byte inside s from cutting the text short.
bool str(Writer& w, const std::string& s) { return w.String(s.c_str(), rapidjson::SizeType(s.size())); }

// Once a write fails, ok stays false and short-circuiting skips the writes after it. The buffer
// then holds broken JSON, so a caller must not use it after false.
bool writeEntry(Writer& w, const TemplateRow& row, const HeadlessExportJobber& job) {
    bool ok = w.StartObject();
    ok = ok && w.Key("version") && w.Int(1);
    if (row.still) {
        ok = ok && w.Key("type") && w.String("still_image_set");
        // A photo goes out as a sequence holding just the source: one frame of one second, played
        // for one second.
        ok = ok && w.Key("file_path_sequence_explicit") && w.StartArray() && str(w, job.sourcePath) && w.EndArray();
        ok = ok && w.Key("frame_duration_seconds") && w.Int(1);
        ok = ok && w.Key("point_in_seconds") && w.Double(0.0);
        ok = ok && w.Key("playback_duration_seconds") && w.Double(1.0);
    } else {
        ok = ok && w.Key("type") && w.String("video");
        ok = ok && w.Key("file_path") && str(w, job.sourcePath);
        ok = ok && w.Key("point_in_seconds") && w.Double(0.0);
        // A fixed 14400 seconds, four hours, because the source's real length is not looked up
        // here.
        ok = ok && w.Key("playback_duration_seconds") && w.Int(14400);
    }
    ok = ok && w.Key("terminal_point_edge_behavior") && w.String("clip");
    ok = ok && w.Key("cardinal_rotation") && str(w, job.rotation());
    return ok && w.EndObject();
}

bool writePreset(Writer& w, const TemplateRow& row, const HeadlessExportJobber& job) {
    bool ok = w.StartObject();
    ok = ok && w.Key("version") && w.Int(1);
    ok = ok && w.Key("height") && w.Int(job.height);
    ok = ok && w.Key("width") && w.Int(job.width);
    ok = ok && w.Key("frame_rate") && w.Int(row.frameRate);
    ok = ok && w.Key("frame_scale") && w.Int(row.frameScale);
    // A negative pointIn takes the job's thumbPosition, so a VideoFrameJpeg job set to 0.25 writes
    // 0.25; zero is written as the integer 0, and 0.5 as a double. The writer refuses NaN and
    // infinity, so such a thumbPosition fails the job.
    ok = ok && w.Key("point_in_normalized");
    if (row.pointIn < 0)
        ok = ok && w.Double(job.thumbPosition);
    else if (row.pointIn == 0)
        ok = ok && w.Int(0);
    else
        ok = ok && w.Double(row.pointIn);
    ok = ok && w.Key("audio_sample_rate") && w.Int(48000);
    ok = ok && w.Key("export_format") && w.String(row.format);
    if (row.mp4Properties) {
        ok = ok && w.Key("export_format_properties") && w.StartObject();
        ok = ok && w.Key("version") && w.Int(1) && w.Key("video_bit_rate") && w.Int(10000000);
        ok = ok && w.Key("gop_size") && w.Int(30) && w.Key("encoding_pixel_format") && w.String("yuv_420p");
        ok = ok && w.Key("encoding_preset_video") && w.String("very_fast");
        ok = ok && w.Key("audio_bit_rate") && w.Int(192000) && w.EndObject();
    }
    ok = ok && w.Key("quality") && w.String("export");
    if (row.screennail) ok = ok && w.Key("jpeg_import_resolution_hint") && w.String("screennail");
    // These two switches, like has_attached_audio_track in build, are written as the text "false",
    // not as JSON booleans.
    ok = ok && w.Key("enable_telemetry_rendering") && w.String("false");
    ok = ok && w.Key("enable_ffmpeg_mp4_file_duration_patch") && w.String("false");
    ok = ok && w.Key("gil_runmode") && w.String(renderModeText(job.renderMode));
    return ok && w.EndObject();
}

}  // namespace

// An explicit template always wins. Automatic only chooses among the single JPEG templates, so Mp4
// and VideoMultiJpeg have to be set by the caller. For "a.JPG" a width of 1920 gives StillJpeg,
// while 1280 gives StillScreennailJpeg.
HeadlessExportJobber::Template HeadlessExportJobber::chosenTemplate() const {
    if (jobTemplate != Template::Automatic) return jobTemplate;
    // A path shorter than three characters is taken whole, as size() - 3 would wrap around.
    std::string tail = sourcePath.size() >= 3 ? sourcePath.substr(sourcePath.size() - 3) : sourcePath;
    // tolower is undefined for negative values, which plain char can give for non-ASCII bytes.
    for (char& c : tail) c = char(std::tolower(static_cast<unsigned char>(c)));
    if (tail == "jpg") return width > 1280 ? Template::StillJpeg : Template::StillScreennailJpeg;
    return Template::VideoFrameJpeg;
}

// Each refusal is logged: the callers answer -1 for it, as for a refused size,
// name or bus, and the line tells which.
std::string HeadlessExportJobber::build() const {
    if (sourcePath.empty() || (exportPath.empty() && cadenceEntries.empty())) {
        KX_LOG_ERROR("HeadlessExportJobber::build failed: the job has no %s\n", sourcePath.empty() ? "source" : "output");
        return {};
    }
    const Template chosen = chosenTemplate();
    const TemplateRow* row = nullptr;
    for (const TemplateRow* r : kTemplates)
        if (r->id == chosen) row = r;
    if (!row) return {};
    // Only a multi-frame job lists its outputs; the set template has no single output.
    const bool listOutputs = row->multiFrame;
    // The earlier check accepts either kind of output; this one wants the kind the template
    // writes. An Mp4 job with only cadenceEntries passes the first and is refused here.
    if (listOutputs ? cadenceEntries.empty() : exportPath.empty()) {
        KX_LOG_ERROR("HeadlessExportJobber::build failed: the job has no output\n");
        return {};
    }

    rapidjson::StringBuffer buffer;
    Writer w(buffer);
    bool ok = w.StartObject();
    ok = ok && w.Key("version") && w.Int(1);
    ok = ok && w.Key("playlist") && w.StartObject() && w.Key("version") && w.Int(1);
    ok = ok && w.Key("video_tracks") && w.StartObject() && w.Key("0") && w.StartObject();
    ok = ok && w.Key("version") && w.Int(1);
    ok = ok && w.Key("has_attached_audio_track") && w.String(row->still ? "false" : "true");
    ok = ok && w.Key("entries") && w.StartArray() && writeEntry(w, *row, *this) && w.EndArray();
    // Closes track "0", video_tracks and playlist, so the keys that follow belong to the root
    // object.
    ok = ok && w.EndObject() && w.EndObject() && w.EndObject();
    ok = ok && w.Key("playlist_interpretation_method") && w.String("reinterpret");
    if (listOutputs) {
        ok = ok && w.Key("discontiguous_cadence_export_file_path_set") && w.StartArray();
        for (const auto& e : cadenceEntries) {
            ok = ok && w.StartObject() && w.Key("version") && w.Int(1) && w.Key("file_path") && str(w, e.path);
            ok = ok && w.Key("normalized_location") && w.Double(e.position) && w.EndObject();
        }
        ok = ok && w.EndArray();
    } else {
        ok = ok && w.Key("export_file_path") && str(w, exportPath);
    }
    ok = ok && w.Key("export_preset") && writePreset(w, *row, *this);
    ok = ok && w.EndObject();
    // IsComplete is true only when the root object has been closed, so an unbalanced text is not
    // returned either.
    if (!ok || !w.IsComplete()) {
        KX_LOG_ERROR("HeadlessExportJobber::build failed: a path or rotation of %s is not UTF-8\n", sourcePath.c_str());
        return {};
    }
    return std::string(buffer.GetString(), buffer.GetSize());
}
