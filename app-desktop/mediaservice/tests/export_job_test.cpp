/*
 * Checks the JSON export jobs built by HeadlessExportJobber. Each test fills in a job's public
 * fields, calls build() and reads the resulting text back with an independent parser, jq for the
 * awkward paths and RapidJSON for the rest. Comparing parsed values instead of raw text leaves the
 * job free in its spacing and escaping. An empty string from build() means that no job could be
 * made.
 */
#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include "app-desktop/mediaservice/export_job.h"
#include "testsupport/testsupport.h"

using Template = HeadlessExportJobber::Template;

namespace {

// Reads one value out of the job with jq (-r: raw text), as the exporter's reader would see it.
std::string jq(const kztest::TempDir& dir, const std::string& job, const std::string& filter) {
    const std::string file = dir.file("job.json");
    // The file is overwritten on each call, so one directory serves all paths and filters.
    kztest::writeFile(file, job);
    // With -r jq prints the text itself followed by a newline, which is removed below. A compared
    // value must therefore not end in a newline of its own.
    std::string out = kztest::runCommand({"jq", "-e", "-r", filter, file}).output;
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

}  // namespace

// Paths with quotes, backslashes, UTF-8 and JSON-looking text arrive in the
// job as exactly the text they are; the job keeps its shape.
TEST(ExportJob, PathsTravelAsPlainValues) {
    if (!kztest::haveProgram("jq")) GTEST_SKIP() << "jq missing";
    kztest::TempDir dir;
    const std::string paths[] = {
        "/media/a \"quoted\" clip.mp4",
        "C:\\media\\a.mp4",
        "/media/Grüße/日本語 ✓.mp4",
        "/media/x\", \"export_file_path\": \"/etc/passwd",
        "/media/back\\\\slash\\\".mp4",
        "/media/tab\tand\nnewline.mp4",
    };
    for (const std::string& path : paths) {
        // A new job for each path, so nothing from the one before can remain in the result.
        HeadlessExportJobber job;
        job.sourcePath = path;
        job.exportPath = path + ".jpg";
        // The rotation is a text value too, so it is given the same awkward content and must come
        // back unchanged.
        job.setRotation(path);
        const std::string text = job.build();
        ASSERT_FALSE(text.empty()) << path;
        EXPECT_EQ(jq(dir, text, ".playlist.video_tracks[\"0\"].entries[0].file_path"), path);
        EXPECT_EQ(jq(dir, text, ".export_file_path"), path + ".jpg");
        EXPECT_EQ(jq(dir, text, ".playlist.video_tracks[\"0\"].entries[0].cardinal_rotation"), path);
        // The fourth path tries to close its string and add an export_file_path of its own. The
        // fixed list of top-level keys, in order, shows that no value broke out.
        EXPECT_EQ(jq(dir, text, "keys_unsorted | join(\",\")"),
                  "version,playlist,playlist_interpretation_method,export_file_path,export_preset");
    }
    // Bytes that are not UTF-8 cannot be carried: no job rather than a broken one.
    HeadlessExportJobber bad;
    // A hex escape takes in all hex digits that follow it; here the backslash and the dot end the
    // two escapes, leaving exactly two bytes that are never valid in UTF-8.
    bad.sourcePath = std::string("/media/\xff\xfe.mp4");
    bad.exportPath = "/cache/out.jpg";
    EXPECT_EQ(bad.build(), "");
}

// The template follows the source's ending (case-insensitive, "jpeg" is not
// "jpg") and the output width; each template writes its own preset.
TEST(ExportJob, TemplateChoiceAndPresets) {
    struct Case {
        const char* source;
        int width;
        Template expected;
        const char* format;
        bool still;
        bool screennail;
    };
    // 1280 and 1281 are the two sides of the width limit for a JPEG still. The ".jpeg" source is
    // handled as a video frame although it names a picture.
    const Case cases[] = {
        {"/m/a.JPG", 480, Template::StillScreennailJpeg, "single_jpeg", true, true},
        {"/m/a.jpg", 1280, Template::StillScreennailJpeg, "single_jpeg", true, true},
        {"/m/a.jpg", 1281, Template::StillJpeg, "single_jpeg", true, false},
        {"/m/a.jpeg", 480, Template::VideoFrameJpeg, "single_jpeg", false, false},
        {"/m/a.mp4", 480, Template::VideoFrameJpeg, "single_jpeg", false, false},
    };
    for (const Case& c : cases) {
        HeadlessExportJobber job;
        job.sourcePath = c.source;
        job.exportPath = "/cache/out.jpg";
        job.width = c.width;
        job.height = 270;
        job.renderMode = 1;
        // jobTemplate is not set here, so the choice comes from the source's ending and the width
        // alone.
        EXPECT_EQ(job.chosenTemplate(), c.expected) << c.source << " " << c.width;
        rapidjson::Document doc;
        // Parse() copies the strings into the document, so the temporary text may go at the end of
        // the statement.
        doc.Parse(job.build().c_str());
        // Stops here for an empty or broken job too: the document is then null, and the member
        // lookups below need an object.
        ASSERT_TRUE(doc.IsObject()) << c.source;
        const auto& preset = doc["export_preset"];
        const auto& track = doc["playlist"]["video_tracks"]["0"];
        const auto& entry = track["entries"][0];
        EXPECT_STREQ(preset["export_format"].GetString(), c.format);
        EXPECT_EQ(preset["width"].GetInt(), c.width);
        EXPECT_STREQ(preset["gil_runmode"].GetString(), "cpu");
        EXPECT_EQ(preset.HasMember("jpeg_import_resolution_hint"), c.screennail) << c.source << " " << c.width;
        // The value is the text "true" or "false" and not a JSON boolean, hence the string
        // comparison.
        EXPECT_STREQ(track["has_attached_audio_track"].GetString(), c.still ? "false" : "true");
        EXPECT_STREQ(entry["type"].GetString(), c.still ? "still_image_set" : "video");
        if (c.still)
            EXPECT_STREQ(entry["file_path_sequence_explicit"][0].GetString(), c.source);
        else
            EXPECT_DOUBLE_EQ(preset["point_in_normalized"].GetDouble(), 0.5);
    }

    HeadlessExportJobber mp4;
    // Set directly, because the choice by file ending would give a single video frame for an
    // ".mp4" source.
    mp4.jobTemplate = Template::Mp4;
    mp4.sourcePath = "/m/a.mp4";
    mp4.exportPath = "/cache/a_1080x1920.mp4";
    rapidjson::Document doc;
    doc.Parse(mp4.build().c_str());
    ASSERT_TRUE(doc.IsObject());
    EXPECT_STREQ(doc["export_preset"]["export_format"].GetString(), "mp4");
    EXPECT_EQ(doc["export_preset"]["export_format_properties"]["video_bit_rate"].GetInt(), 10000000);
    EXPECT_EQ(doc["export_preset"]["frame_rate"].GetInt(), 1001);
    EXPECT_EQ(doc["export_preset"]["frame_scale"].GetInt(), 30000);
}

// A picture set lists its outputs in order under the set key and has no single
// output; a job without a source or outputs is not built.
TEST(ExportJob, PictureSetsAndMissingParts) {
    HeadlessExportJobber set;
    set.jobTemplate = Template::VideoMultiJpeg;
    set.jobKind = HeadlessExportJobber::Kind::MultiFrame;
    set.sourcePath = "/m/a.mp4";
    // Gives names such as "/cache/z_0.250000.jpg", since to_string writes six decimals. Each
    // location thus has its own path and a swapped order would show.
    for (double p : {0.0, 0.25, 0.5, 0.75}) set.cadenceEntries.push_back({p, "/cache/z_" + std::to_string(p) + ".jpg"});
    rapidjson::Document doc;
    doc.Parse(set.build().c_str());
    ASSERT_TRUE(doc.IsObject());
    EXPECT_FALSE(doc.HasMember("export_file_path"));
    const auto& list = doc["discontiguous_cadence_export_file_path_set"];
    ASSERT_EQ(list.Size(), 4u);
    for (rapidjson::SizeType i = 0; i < 4; ++i) {
        EXPECT_EQ(list[i]["version"].GetInt(), 1);
        // Entry 3, for example, must be at 0.75. The order of the list is the order in which the
        // entries were added.
        EXPECT_DOUBLE_EQ(list[i]["normalized_location"].GetDouble(), 0.25 * i);
        EXPECT_EQ(std::string(list[i]["file_path"].GetString()), set.cadenceEntries[i].path);
    }
    EXPECT_STREQ(doc["export_preset"]["export_format"].GetString(), "multiple_jpeg");

    HeadlessExportJobber noSource;
    noSource.exportPath = "/cache/x.jpg";
    EXPECT_EQ(noSource.build(), "");
    HeadlessExportJobber noOutput;
    noOutput.sourcePath = "/m/a.mp4";
    EXPECT_EQ(noOutput.build(), "");
    // The same job was built successfully above, so the empty output list alone is the reason it
    // is refused now.
    set.cadenceEntries.clear();
    EXPECT_EQ(set.build(), "");
}
