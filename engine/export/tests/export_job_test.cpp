// Export job documents: every refused job prints its one line (verbose) and
// gives no exporter, with the reader's code (5 for missing members and broken
// presence rules, 1 for other breaches); accepted jobs render.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "engine/export/export_job.h"
#include "sdk-core/platform/file_manager.h"
#include "sdk-core/platform/user_settings.h"
#include "job_fixtures.h"

namespace {

using jobtest::create;
using jobtest::preset;
using jobtest::properties;
using jobtest::renderJob;
using jobtest::set;
using jobtest::singleSourceJob;
using jobtest::Tree;

// One row of the refusal table. The line holds the whole expected text with its closing newline:
// it is compared for equality with the reader's message when readerCode is not 0, and searched for
// in the output of create() in each case.
struct RefusedCase {
    const char* name;
    // A function rather than finished text, because the output path comes from a temporary folder
    // that the test makes when it runs, after which the row builds its document around it.
    std::function<std::string(const std::string& out)> job;
    std::string line;
    // The reader's code; 0 when the job is refused after the reading (Create).
    int readerCode;
};

// Works on its own tree, taken by value, and returns text, so the reader parses each edited
// document from scratch and no row can see another's changes. The edit may replace, add or delete
// members in place.
std::string edited(Tree job, const std::function<void(cJSON*)>& edit) {
    edit(job.get());
    return jobtest::print(job.get());
}

// A base for breaches that have nothing to do with the format: the edit gets a single_jpeg job
// that already has its path, preset and play list.
std::string jpeg(const std::string& out, const std::function<void(cJSON*)>& edit) {
    return edited(renderJob("single_jpeg", out), edit);
}

// Empty text gives an array without elements, which is not the same as leaving the member out.
// Text that does not parse gives a null item, which cJSON declines to add, so a typing mistake in
// a literal also ends as an empty array. The caller owns the result until it is added to a job.
cJSON* cadence(const char* elementText) {
    cJSON* set = cJSON_CreateArray();
    if (*elementText) cJSON_AddItemToArray(set, cJSON_Parse(elementText));
    return set;
}

// A multiple_jpeg job (no export path) with one cadence element.
std::string cadenceJob(const std::string& out, const char* elementText) {
    // The array has to be the only destination in the document: with export_file_path beside it
    // the job is refused with kBoth, and the row would no longer test its element.
    Tree job = renderJob("multiple_jpeg", "");
    cJSON_AddItemToObject(job.get(), "discontiguous_cadence_export_file_path_set", cadence(elementText));
    return jobtest::print(job.get());
}

// Unlike jpeg(), this job carries format properties, which an mp4 job is refused without, as the
// Mp4WithoutProperties row shows. Each row then spoils one member of an otherwise complete set.
std::string mp4(const std::string& out, const std::function<void(cJSON*)>& edit) {
    Tree job = renderJob("mp4", out);
    cJSON_AddItemToObject(preset(job), "export_format_properties",
                          cJSON_Parse(R"({"version":1,"video_bit_rate":15000000,"gop_size":30,"audio_bit_rate":192000,)"
                                      R"("encoding_pixel_format":"yuv_420p","encoding_preset_video":"very_fast"})"));
    // The edit runs after the properties are attached, since edits reach them through FP(), which
    // finds nothing before that.
    edit(job.get());
    return jobtest::print(job.get());
}

// The source names a file that does not exist, which is enough here: AcceptedVariantsRead reads
// such a job with success, so reading the document does not depend on the source being there.
std::string waveform(const std::string& out, const std::function<void(cJSON*)>& edit) {
    Tree job = singleSourceJob("single_source_audio_waveform_data", out, "/nonexistent/song.m4a");
    edit(job.get());
    return jobtest::print(job.get());
}

// Both helpers return pointers into the job's tree, not copies, so they stay valid only while that
// member is neither replaced nor deleted. A missing member gives null, and FP() passes a null
// preset on to cJSON, which answers null again.
cJSON* P(cJSON* job) { return cJSON_GetObjectItem(job, "export_preset"); }
cJSON* FP(cJSON* job) { return cJSON_GetObjectItem(P(job), "export_format_properties"); }

// Shared by the two rows that pair a path with a cadence array, filled and empty, so that both
// must give exactly the same text.
const char* const kBoth = "Error - cannot have both of these objects defined: key:export_file_path, "
                          "key:discontiguous_cadence_export_file_path_set\n";

// Apart from NotJson, the rows start from a complete job and make a small change, so that the
// expected line can be traced to that change. A row with code 0 must pass readExportJob without an
// error and be turned down later, inside create(). When adding a row, change one thing only; with
// two breaches the printed line depends on the order of the reader's checks.
std::vector<RefusedCase> refusedCases() {
    return {
        {"NotJson", [](const std::string&) { return std::string("{\"version\":1,"); }, "Error parsing json dump\n", 5},
        {"NoVersion", [](auto& o) { return jpeg(o, [](cJSON* j) { cJSON_DeleteItemFromObject(j, "version"); }); },
         "Error finding top level JSON object - key:version\n", 5},
        {"NoPreset", [](auto& o) { return jpeg(o, [](cJSON* j) { cJSON_DeleteItemFromObject(j, "export_preset"); }); },
         "Error finding top level JSON object - key:export_preset\n", 5},
        {"VersionAsText", [](auto& o) { return jpeg(o, [](cJSON* j) { set(j, "version", cJSON_CreateString("1")); }); },
         "Error - invalid version in top level object - version:0\n", 1},
        {"PathAndCadence",
         [](auto& o) {
             // The element is complete in itself, with version, path and frame, so the refusal
             // comes from the pairing with export_file_path and not from the element.
             return jpeg(o, [](cJSON* j) {
                 cJSON_AddItemToObject(j, "discontiguous_cadence_export_file_path_set",
                                       cadence(R"({"version":1,"file_path":"/tmp/x.jpg","frame_index":0})"));
             });
         },
         kBoth, 5},
        {"PathAndEmptyCadence",
         [](auto& o) {
             // An array without elements still collides with the path: what counts is that the
             // member is present, not how much it holds.
             return jpeg(o, [](cJSON* j) { cJSON_AddItemToObject(j, "discontiguous_cadence_export_file_path_set", cadence("")); });
         },
         kBoth, 5},
        {"CadenceWithoutVersion", [](auto& o) { return cadenceJob(o, R"({"file_path":"/tmp/a.jpg","frame_index":0})"); },
         "Error finding JSON object contained in discontiguous_cadence_export_file_path_set with key:version\n", 5},
        {"CadenceWithoutPath", [](auto& o) { return cadenceJob(o, R"({"version":1,"frame_index":0})"); },
         "Error finding JSON object contained in discontiguous_cadence_export_file_path_set, index:0 with key:file_path\n",
         5},
        {"CadenceWithoutFrame", [](auto& o) { return cadenceJob(o, R"({"version":1,"file_path":"/tmp/a.jpg"})"); },
         "Error finding any of the following top level JSON objects in discontiguous_cadence_file_path_set index:0 "
         "(must have one...)- key:frame_index, key:normalized_location\n",
         5},
        {"CadenceWithBoth",
         [](auto& o) {
             // Both locators are well formed and in range, so having the two together is the
             // breach. It gives code 1, while the pair of destinations at the top level gives 5.
             return cadenceJob(o, R"({"version":1,"file_path":"/tmp/a.jpg","frame_index":0,"normalized_location":0.5})");
         },
         "Error - cannot have both of these objects defined in discontiguous_cadence_file_path_set index:0 "
         "key:frame_index, key:normalized_location\n",
         1},
        {"CadenceLocationPastTheEnd",
         [](auto& o) { return cadenceJob(o, R"({"version":1,"file_path":"/tmp/a.jpg","normalized_location":1.5})"); },
         "Error inserting path:/tmp/a.jpg normalizedLocation:1.500000 into discontiguousCadenceExportNotes for index:0\n",
         1},
        {"CadenceFrameBeforeTheFirst",
         [](auto& o) { return cadenceJob(o, R"({"version":1,"file_path":"/tmp/a.jpg","frame_index":-1})"); },
         "Error - frame_index in discontiguous_cadence_export_file_path_set index:0 out of range - value:-1\n", 1},
        {"PresetWithoutWidth",
         [](auto& o) { return jpeg(o, [](cJSON* j) { cJSON_DeleteItemFromObject(P(j), "width"); }); },
         "Error finding JSON object contained in export_preset with key:width\n", 5},
        {"UnknownFormat",
         [](auto& o) { return jpeg(o, [](cJSON* j) { set(P(j), "export_format", cJSON_CreateString("png")); }); },
         "Error - unsupported file format in export_preset - format:png\n", 1},
        {"Unknown3DHint",
         [](auto& o) { return jpeg(o, [](cJSON* j) { set(P(j), "3D_hint", cJSON_CreateString("both_eyes")); }); },
         "Error - unsupported 3D_hint in export_preset - setting:both_eyes\n", 1},
        {"UnknownQuality",
         [](auto& o) { return jpeg(o, [](cJSON* j) { set(P(j), "quality", cJSON_CreateString("best")); }); },
         "Error - unsupported quality setting in export_preset - setting:best\n", 1},
        {"FlagInCapitals",
         [](auto& o) {
             // Flag words are matched by exact case, so "True" is refused and echoed as written.
             // Member names are treated differently: VersionInCapitals below is accepted.
             return jpeg(o, [](cJSON* j) { set(P(j), "enable_ffmpeg_mp4_file_duration_patch", cJSON_CreateString("True")); });
         },
         "Error - unsupported enable_ffmpeg_mp4_file_duration_patch setting in export_preset - setting:True\n", 1},
        {"UnknownRunMode",
         [](auto& o) { return jpeg(o, [](cJSON* j) { set(P(j), "gil_runmode", cJSON_CreateString("gpu")); }); },
         "Error - unsupported gil_runmode setting in export_preset - setting:gpu\n", 1},
        {"MultipleJpegWithoutElements", [](auto& o) { return edited(renderJob("multiple_jpeg", o), [](cJSON*) {}); },
         "Error - multiple_jpeg export requested, however there were no file paths set into a "
         "discontiguous_cadence_export_file_path_set\n",
         5},
        {"OrientationWithAPath",
         [](auto& o) {
             // The path passed as out is the breach in this row: the format takes neither kind of
             // destination, and the line names both.
             Tree job = singleSourceJob("single_source_orientation_update", o, "/tmp/photo.jpg");
             set(jobtest::properties(job), "orientation", cJSON_CreateString("ninety_degrees"));
             return jobtest::print(job.get());
         },
         "Error - export_format given does NOT support export_file_path or discontiguous_cadence_export_file_path_set\n",
         5},
        {"PlayListGivenToAWaveform",
         [](auto& o) {
             // The expected line shows the format as the number 7 and not by name, so renumbering
             // the formats changes this text.
             return waveform(o, [](cJSON* j) {
                 cJSON_AddStringToObject(j, "playlist_interpretation_method", "template_edl_user");
                 cJSON_AddItemToObject(j, "playlist", jobtest::cardPlayList());
             });
         },
         "Error - playListInterpretation JSON Found, but exportFileFormat:7 specifically does not take a playlist\n", 5},
        {"WaveformWithoutASource",
         [](auto& o) { return waveform(o, [](cJSON* j) { cJSON_DeleteItemFromObject(FP(j), "single_source_path_name"); }); },
         "Error - could not find required property:single_source_path_name in export properties "
         "for:single_source_audio_waveform_data\n",
         5},
        {"AudioChannelsWithoutTheLeft",
         [](auto& o) { return waveform(o, [](cJSON* j) { set(FP(j), "audio_channels", cJSON_Parse("[1]")); }); },
         "Error - default property:audio_channels in export properties for:single_source_audio_waveform_data has "
         "invalid values\n",
         1},
        {"Mp4WithoutProperties",
         [](auto& o) { return mp4(o, [](cJSON* j) { cJSON_DeleteItemFromObject(P(j), "export_format_properties"); }); },
         "Error finding top level JSON object - key:export_format_properties\n", 5},
        {"UnknownInterpretation",
         [](auto& o) {
             // The reader lets an unknown method through, hence code 0; it is the building of the
             // play list within create() that refuses it.
             return jpeg(o, [](cJSON* j) { set(j, "playlist_interpretation_method", cJSON_CreateString("sideways")); });
         },
         "Error - playlist parsing\n", 0},
        {"UnknownVideoPreset",
         [](auto& o) { return mp4(o, [](cJSON* j) { set(FP(j), "encoding_preset_video", cJSON_CreateString("warp")); }); },
         "Error - unsupported encoding_preset_video setting in export_format_properties - preset:warp\n", 0},
        {"AnimatedGifAtWriterCreation", [](auto& o) { return edited(renderJob("animated_gif", o), [](cJSON*) {}); },
         "Error - Animated gif not supported on this platform \n", 0},
        // No writer row for these formats yet.

        // Numbers the renderer and the writers size their buffers by.
        {"WidthZero", [](auto& o) { return jpeg(o, [](cJSON* j) { set(P(j), "width", cJSON_CreateNumber(0)); }); },
         "Error - width in export_preset out of range 1 to 16384 - value:0\n", 1},
        {"HeightTooLarge",
         [](auto& o) { return jpeg(o, [](cJSON* j) { set(P(j), "height", cJSON_CreateNumber(16385)); }); },
         "Error - height in export_preset out of range 1 to 16384 - value:16385\n", 1},
        {"Mp4OddWidth", [](auto& o) { return mp4(o, [](cJSON* j) { set(P(j), "width", cJSON_CreateNumber(641)); }); },
         "Error - width and height in export_preset must be even for mp4 - size:641x36\n", 1},
        {"NegativeRate",
         [](auto& o) { return jpeg(o, [](cJSON* j) { set(P(j), "frame_rate", cJSON_CreateNumber(-1001)); }); },
         "Error - frame_rate in export_preset out of range 1 to 2147483647 - value:-1001\n", 1},
        {"ZeroAudioRate",
         [](auto& o) { return jpeg(o, [](cJSON* j) { set(P(j), "audio_sample_rate", cJSON_CreateNumber(0)); }); },
         "Error - audio_sample_rate in export_preset out of range 1 to 2147483647 - value:0\n", 1},
        {"ZeroBins",
         [](auto& o) { return waveform(o, [](cJSON* j) { set(FP(j), "number_of_output_bins", cJSON_CreateNumber(0)); }); },
         "Error - number_of_output_bins in export_format_properties out of range 1 to 16000000 - value:0\n", 1},
        {"TooManyBins",
         [](auto& o) {
             // One past the upper limit, as ZeroBins is one below the lower, so the two rows fix
             // both ends of 1 to 16000000. The reader reports this range itself with code 1,
             // whereas gop_size and video_bit_rate in the rows below pass the reading and are
             // refused in create().
             return waveform(o, [](cJSON* j) { set(FP(j), "number_of_output_bins", cJSON_CreateNumber(16000001)); });
         },
         "Error - number_of_output_bins in export_format_properties out of range 1 to 16000000 - value:16000001\n", 1},
        {"ZeroGop", [](auto& o) { return mp4(o, [](cJSON* j) { set(FP(j), "gop_size", cJSON_CreateNumber(0)); }); },
         "Error - gop_size in export_format_properties out of range 1 to 2147483647 - value:0\n", 0},
        {"ZeroBitRate",
         [](auto& o) { return mp4(o, [](cJSON* j) { set(FP(j), "video_bit_rate", cJSON_CreateNumber(0)); }); },
         "Error - video_bit_rate in export_format_properties out of range 1 to 2147483647 - value:0\n", 0},
    };
}

// Each document goes through two passes: the reader alone, quietly, for its code and message, then
// create() for the printed line, the missing exporter and the missing file.
TEST(ExportJob, RefusedJobsPrintTheirLineAndGiveNoExporter) {
    kztest::TempDir dir;
    for (const RefusedCase& c : refusedCases()) {
        SCOPED_TRACE(c.name);
        const std::string text = c.job(dir.file("out.jpg"));
        // A fresh job for each row, so a message left by an earlier row cannot satisfy the
        // comparison below.
        TRExportJob read;
        // The capture covers just the quiet read and is closed two lines on. gtest allows one
        // stdout capture at a time, so it must not still be open when the next row begins.
        testing::internal::CaptureStdout();
        EXPECT_EQ(c.readerCode, int(readExportJob(text, false, &read)));
        EXPECT_EQ("", testing::internal::GetCapturedStdout()) << "quiet unless verbose";
        // With code 0 the reader found nothing wrong, so its message has nothing to match; the
        // line is then looked for only in what create() prints.
        if (c.readerCode) {
            EXPECT_EQ(c.line, read.message);
        }

        // The same text is given again, this time for the whole path to an exporter. The line is
        // searched for rather than compared, which leaves room for other output around it.
        jobtest::Created created = create(text);
        EXPECT_EQ(nullptr, created.exporter);
        EXPECT_NE(std::string::npos, created.printed.find(c.line)) << created.printed;
        // The rows share one output path, so a file left behind by one of them would also fail
        // this check in the rows after it.
        EXPECT_NE(0, access(dir.file("out.jpg").c_str(), F_OK)) << "no output";
    }
}

// Only the two reading steps run here and no exporter is created, so the /tmp paths in these jobs
// are never written.
TEST(ExportJob, AcceptedVariantsRead) {
    struct Case {
        const char* name;
        std::function<std::string()> job;
    };
    const std::vector<Case> cases = {
        {"VersionInCapitals",
         [] {
             return jpeg("/tmp/a.jpg", [](cJSON* j) {
                 // With the lower-case member deleted, "VERSION" is the only version in the
                 // document, so the read succeeds only if names are matched without regard to
                 // case, as cJSON_GetObjectItem does.
                 cJSON_DeleteItemFromObject(j, "version");
                 cJSON_AddNumberToObject(j, "VERSION", 1);
             });
         }},
        {"UnknownMembersIgnored",
         [] { return jpeg("/tmp/a.jpg", [](cJSON* j) { cJSON_AddStringToObject(P(j), "current_date", "2026-12-18"); }); }},
        {"RunModeUnreadWithoutAPlayList",
         [] { return waveform("/tmp/w.cache", [](cJSON* j) { set(P(j), "gil_runmode", cJSON_CreateString("gpu")); }); }},
        {"AudioChannelsWithMore",
         [] { return waveform("/tmp/w.cache", [](cJSON* j) { set(FP(j), "audio_channels", cJSON_Parse("[0,1,5]")); }); }},
        {"AnalysisWithoutVersion",
         [] {
             // The properties object holds analysis_json and no version of its own, which this
             // format has to accept. The value is a JSON document carried as a string, not a
             // nested object.
             Tree job = renderJob("analysis", "");
             cJSON_AddItemToObject(preset(job), "export_format_properties", cJSON_Parse(R"({"analysis_json":"{}"})"));
             return jobtest::print(job.get());
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TRExportJob job;
        EXPECT_EQ(kTROk, readExportJob(c.job(), true, &job)) << job.message;
        // Works on the job that the first call filled in, so the order of the two calls matters.
        EXPECT_EQ(kTROk, readExportFormatProperties(&job)) << job.message;
    }
}

}  // namespace

namespace {

// Outputs only where exports are written: each hostile name fails with its
// line and leaves everything as it was; a plain new file in a root renders.
// Every hostile name points at a decoy of the test, never at a real system
// file: a regression must not be able to overwrite one.
TEST(ExportJob, OutputsStayInsideTheExportFoldersAndReplaceNothing) {
    // root becomes the one folder exports may go to, while outside holds the decoys whose contents
    // are checked at the end.
    kztest::TempDir root, outside;
    // "../../passwd" from here is the decoy folder's "passwd".
    ASSERT_EQ(0, kztest::runCommand({"mkdir", "-p", outside.file("a/b")}).exitCode);
    // The working directory belongs to the whole process, so it is kept here and put back at the
    // end for the tests that follow.
    char cwd[4096];
    ASSERT_NE(nullptr, getcwd(cwd, sizeof cwd));
    ASSERT_EQ(0, chdir(outside.file("a/b").c_str()));
    kztest::writeFile(outside.file("passwd"), "root:x:0:0");
    // As text, a path through this link begins with the root, yet it leads to the other folder.
    // The "link out" row therefore holds only if links are resolved before the folder is judged.
    ASSERT_EQ(0, symlink(outside.path().c_str(), root.file("link").c_str()));
    kztest::writeFile(root.file("existing.jpg"), "mine");
    kztest::writeFile(outside.file("victim"), "keep");
    // The target was written just above, so writing through this link would overwrite "victim".
    // The row expects the link itself to count as an existing file.
    ASSERT_EQ(0, symlink(outside.file("victim").c_str(), root.file("dangling-in.jpg").c_str()));
    ASSERT_EQ(0, mkdir(root.file(".ssh").c_str(), 0700));
    struct Case {
        const char* name;
        std::string job;
        std::string line;
    };
    auto jpegTo = [](const std::string& out) { return jobtest::print(renderJob("single_jpeg", out).get()); };
    // The image goes to a plain new name in the root, which is acceptable, so a refusal can only
    // come from the progress path.
    auto withProgress = [&](const std::string& progress) {
        Tree job = renderJob("single_jpeg", root.file("fine.jpg"));
        cJSON_AddStringToObject(job.get(), "export_progress_file_path", progress.c_str());
        return jobtest::print(job.get());
    };
    const std::string cadenceOut =
        "{\"version\":1,\"file_path\":\"" + outside.file("c.jpg") + "\",\"frame_index\":0}";
    // The lines are fragments, looked for inside the printed text. "existing file outside" expects
    // the folder message although the file exists, so the folder check has to speak before the one
    // for existing files.
    const Case cases[] = {
        {"dot dot", jpegTo("../../passwd"), "is not a plain absolute file path"},
        {"dot dot inside a root", jpegTo(root.file("../x.jpg")), "is not a plain absolute file path"},
        {"absolute outside", jpegTo(outside.file("out.jpg")), "is outside the folders exports are written to"},
        {"existing file outside", jpegTo(outside.file("passwd")), "is outside the folders exports are written to"},
        {"link out", jpegTo(root.file("link/out.jpg")), "is outside the folders exports are written to"},
        {"hidden folder in a root", jpegTo(root.file(".ssh/authorized_keys")), "is outside the folders exports"},
        {"hidden name in a root", jpegTo(root.file(".bash_login")), "is a hidden name; exports write none"},
        {"existing file", jpegTo(root.file("existing.jpg")), "exists; an export does not replace a file"},
        {"link named as output", jpegTo(root.file("dangling-in.jpg")), "exists; an export does not replace a file"},
        {"a root itself", jpegTo(root.path() + "/"), "is not a plain absolute file path"},
        {"progress file outside", withProgress(outside.file("progress")), "is outside the folders"},
        {"cadence file outside", cadenceJob("", cadenceOut.c_str()), "is outside the folders"},
    };
    // The roots are set through a static call and hold for later exporters too, so this comes
    // before the first create() and is undone further down.
    TRMediaPlayerExporterHeadless::SetExportWriteRoots({root.path()});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        jobtest::Created created = create(c.job);
        EXPECT_EQ(nullptr, created.exporter);
        EXPECT_NE(std::string::npos, created.printed.find(c.line)) << created.printed;
    }
    EXPECT_EQ("mine", kztest::readFile(root.file("existing.jpg")));
    EXPECT_EQ("keep", kztest::readFile(outside.file("victim")));
    EXPECT_EQ("root:x:0:0", kztest::readFile(outside.file("passwd")));
    // Lists everything below the decoy folder, so a stray out.jpg, c.jpg or progress file would
    // show up as an extra line. The listing is sorted because find promises no order, and the path
    // travels as $0 so the shell does not have to parse it.
    EXPECT_EQ(outside.file("a") + "\n" + outside.file("a/b") + "\n" + outside.file("passwd") + "\n" +
                  outside.file("victim") + "\n",
              kztest::runCommand({"sh", "-c", "find \"$0\" -mindepth 1 | sort", outside.path()}).output);

    // The counterpart to the refusals: with the same roots a plain new name works, so the rows
    // above did not fail merely because the root was unusable.
    jobtest::Created fine = create(jpegTo(root.file("new.jpg")));
    ASSERT_NE(nullptr, fine.exporter) << fine.printed;
    EXPECT_EQ(kTROk, fine.exporter->Wait());
    EXPECT_FALSE(kztest::readFile(root.file("new.jpg")).empty());
    // An empty list ends the override. The rest of this test relies on the default folders being
    // back in force.
    TRMediaPlayerExporterHeadless::SetExportWriteRoots({});

    // The default folders: the home's and the temporary folder, not the decoy beside them.
    const char* tmp = std::getenv("TMPDIR");
    // A copy, because the pointer from getenv may no longer be valid after setenv. Later the
    // pointer is only tested for null, which tells an unset variable from an empty one; the copy
    // alone could not.
    const std::string savedTmp = tmp ? tmp : "";
    // With TMPDIR at root, that folder counts as the temporary one and the decoy folder lies
    // beside it. Both jobs are created before the variable is put back.
    setenv("TMPDIR", root.path().c_str(), 1);
    jobtest::Created system = create(jpegTo(outside.file("passwd")));
    jobtest::Created temporary = create(jpegTo(root.file("temporary.jpg")));
    if (tmp) setenv("TMPDIR", savedTmp.c_str(), 1); else unsetenv("TMPDIR");
    EXPECT_EQ(nullptr, system.exporter);
    EXPECT_NE(std::string::npos, system.printed.find("is outside the folders exports are written to"));
    EXPECT_NE(nullptr, temporary.exporter) << temporary.printed;
    EXPECT_EQ("root:x:0:0", kztest::readFile(outside.file("passwd")));
    ASSERT_EQ(0, chdir(cwd));
}

// Watched folders widen the export folders only by the user's own media folders:
// a row of "/", of a system folder or of the home opens nothing, nor does a
// hidden folder inside a watched one.
TEST(ExportJob, OnlyWatchedMediaFoldersAreExportFolders) {
    kztest::TempDir watched, outside, temporary;
    // The temporary folder is an export folder of its own: not the one holding the decoys.
    const char* tmp = std::getenv("TMPDIR");
    const std::string savedTmp = tmp ? tmp : "";
    setenv("TMPDIR", temporary.path().c_str(), 1);
    std::unique_ptr<KavexFileManager> files(newFileManager());
    const std::string databases = files->databasesDirectory()->getPath();
    ASSERT_EQ(0, kztest::runCommand({"mkdir", "-p", databases}).exitCode);
    // The process id keeps simultaneous runs from using the same name in the shared /dev/shm.
    const std::string shm = "/dev/shm/kavex-export-decoy-" + std::to_string(getpid());
    const std::string home = std::getenv("HOME");
    ASSERT_EQ(0, kztest::runCommand({"mkdir", "-p", home + "/.ssh", watched.file(".hidden")}).exitCode);
    // Four rows, of which only the last, the watched temporary folder, may widen the export
    // folders. If "/" were taken at its word, it would cover every output tried below.
    ASSERT_EQ(0, kztest::runCommand({"sqlite3", databases + "/MediaFolders.db",
                                     "CREATE TABLE tblMediaFolders (ID INTEGER PRIMARY KEY, MediaFolderPath TEXT);"
                                     "INSERT INTO tblMediaFolders (MediaFolderPath) VALUES ('/'), ('/dev/shm'), ('" +
                                         home + "'), ('" + watched.path() + "');"})
                     .exitCode);
    auto jpegTo = [](const std::string& out) { return jobtest::print(renderJob("single_jpeg", out).get()); };
    // Each output tests one row: the decoy lies only under "/", the second under /dev/shm, the
    // third under the home, and the last under the watched folder but inside a hidden one.
    for (const std::string& out :
         {outside.file("decoy.jpg"), shm, home + "/.ssh/authorized_keys", watched.file(".hidden/new.jpg")}) {
        jobtest::Created refused = create(jpegTo(out));
        EXPECT_EQ(nullptr, refused.exporter) << out;
        EXPECT_NE(std::string::npos, refused.printed.find("is outside the folders exports are written to")) << out;
        // This proves that nothing was written only if the file was not there before, so the test
        // needs a HOME without an authorized_keys file.
        EXPECT_NE(0, access(out.c_str(), F_OK)) << out;
    }
    // Uses the same database as the refusals, so it shows that the table is really read and that
    // its one media folder is honoured.
    jobtest::Created fine = create(jpegTo(watched.file("new.jpg")));
    ASSERT_NE(nullptr, fine.exporter) << fine.printed;
    EXPECT_EQ(kTROk, fine.exporter->Wait());
    EXPECT_FALSE(kztest::readFile(watched.file("new.jpg")).empty());
    // Without this the watched rows would stay in the databases folder and be seen by later tests.
    // Removing the /dev/shm file does nothing when, as expected, it was never made.
    std::remove((databases + "/MediaFolders.db").c_str());
    std::remove(shm.c_str());
    if (tmp) setenv("TMPDIR", savedTmp.c_str(), 1); else unsetenv("TMPDIR");
}

// The offload folder of the settings is an export folder only when it is a
// media folder: set to the home or to ~/.ssh it opens neither to an export.
TEST(ExportJob, TheOffloadFolderIsAnExportFolderOnlyWhenAMediaFolder) {
    // TMPDIR is moved to a folder of its own so that the media folder is not accepted merely for
    // lying in the temporary folder; its acceptance must then come from the setting.
    kztest::TempDir temporary, media;
    const char* tmp = std::getenv("TMPDIR");
    const std::string savedTmp = tmp ? tmp : "";
    setenv("TMPDIR", temporary.path().c_str(), 1);
    const std::string home = std::getenv("HOME");
    ASSERT_EQ(0, kztest::runCommand({"mkdir", "-p", home + "/.ssh"}).exitCode);
    // notes.jpg is an ordinary new name, so its refusal rests on the folder alone, whereas
    // .profile and .ssh could also be refused for being hidden.
    const struct {
        std::string offload, output;
        bool written;
    } cases[] = {
        {home, home + "/.profile", false},
        {home, home + "/notes.jpg", false},
        {home + "/.ssh", home + "/.ssh/authorized_keys", false},
        {media.path(), media.file("new.jpg"), true},
    };
    KXUserSettings settings = newUserSettings();
    ASSERT_TRUE(settings);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.output);
        // Each pass overwrites the same key, so only one offload folder is in force at a time, and
        // it is set before create() judges the output.
        ASSERT_TRUE(settings->SetValueForKey("OffloadDirectoryURI", c.offload));
        settings->Synchronize();
        jobtest::Created created = create(jobtest::print(renderJob("single_jpeg", c.output).get()));
        ASSERT_EQ(c.written, created.exporter != nullptr) << created.printed;
        // Only the media row gets this far. Waiting for the export to end keeps the file check
        // below from running before the image has been written.
        if (created.exporter) {
            EXPECT_EQ(kTROk, created.exporter->Wait());
        }
        // Checks both directions: the file must exist when the row says written and must be absent
        // otherwise, so the home may not already hold any of the names used above.
        EXPECT_EQ(c.written, access(c.output.c_str(), F_OK) == 0);
    }
    // The last value names a temporary folder that goes away with this test, so the key is removed
    // and the settings synchronized before other tests read them.
    settings->RemoveValueForKey("OffloadDirectoryURI");
    settings->Synchronize();
    if (tmp) setenv("TMPDIR", savedTmp.c_str(), 1); else unsetenv("TMPDIR");
}

}  // namespace
