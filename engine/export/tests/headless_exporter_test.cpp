// The headless exporter end to end in-process: the progress file, still and
// analysis jobs through the writer table, waveform jobs into the waveform
// cache, orientation updates, outputs that would overwrite the job's media,
// and the telemetry entry that needs the telemetry engine.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <utility>

#include "engine/entries/media_services.h"
#include "engine/export/progress_file_output.h"
#include "engine/import/decode_runtime.h"
#include "engine/render/pipeline/pipeline_renderer.h"
#include "engine/export/h264_mp4_writer.h"
#include "engine/export/jpeg_still_writer.h"
#include "engine/export/progress_file_output.h"
#include "engine/export/trhd_intermediate_mov_writer.h"
#include "job_fixtures.h"

namespace {

using exporttest::Heard;
using jobtest::create;
using jobtest::preset;
using jobtest::properties;
using jobtest::renderJob;
using jobtest::set;
using jobtest::singleSourceJob;
using jobtest::Tree;

// Names the first missing tool in the report and looks no further. It returns a bool because the
// skip has to be made in the test itself: GTEST_SKIP leaves only the function it stands in.
bool haveTools(std::initializer_list<const char*> tools) {
    for (const char* t : tools)
        if (!kztest::haveProgram(t)) {
            kztest::reportMissingTool(t);
            return false;
        }
    return true;
}

// Collects what an exporter reports. Both callbacks hold a pointer to this object, so it must not
// be moved and has to outlive the exporter; the tests declare it before the exporter for that
// reason, since locals are destroyed in reverse order.
struct Listeners {
    Heard<double> progress;
    Heard<uint32_t> finished;
    GlobalCallerCallType_double_Procedure progressListener{this, [this](double v) { progress.push(v); }};
    GlobalCallerCallType_uint32_t_Procedure finishedListener{this, [this](uint32_t v) { finished.push(v); }};
};

// 100 frames of a grey card at 100 frames per second.
Tree hundredFrameJob(const std::string& format, const std::string& out) {
    // One second of card with frames of 1/100 s: frame_rate is the length of a frame, counted in
    // units of 1/frame_scale seconds.
    Tree job = renderJob(format, out, jobtest::cardPlayList(1.0));
    set(preset(job), "frame_rate", cJSON_CreateNumber(1));
    set(preset(job), "frame_scale", cJSON_CreateNumber(100));
    return job;
}

// -1 means that the file is missing, which sets it apart from an empty file at 0.
off_t sizeOf(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 ? st.st_size : -1;
}

TEST(ProgressFile, HoldsTheLatestPercentage) {
    kztest::TempDir dir;
    const std::string path = dir.file("progress.txt");
    NormalizedExportProgressFileOutput output(path);
    const struct {
        double fraction;
        const char* text;
    } cases[] = {{0.0, "  0\n"}, {0.5, " 50\n"}, {0.42, " 42\n"}, {0.999, " 99\n"}, {1.0, "100\n"}, {1.7, "100\n"}};
    // The same object writes each case over the last, so the exact comparison also shows that the
    // file is replaced and not appended to. The number is cut and not rounded (0.999 gives 99), is
    // held at 100 (1.7 gives 100), and is padded to three places, so the text is 4 bytes long in
    // each case.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fraction);
        output.setArgument(c.fraction);
        output.invoke();
        EXPECT_EQ(c.text, kztest::readFile(path));
    }
    output.setArgument(0.5);
    // The copy has to carry the argument along: it is invoked without one of its own and must
    // still write 50 over the 100 left by the last case.
    std::unique_ptr<GlobalCallerCallType_double_Procedure> copy(output.copy());
    copy->invoke();
    if (haveTools({"od"})) {
        // The offset in the last line shows exactly four bytes: a blank, 5, 0 and the line end.
        EXPECT_EQ("0000000       5   0  \\n\n0000004\n", kztest::runCommand({"od", "-c", path}).output);
    }

    // "null" writes nothing, even where a file of that name could be made.
    char* here = get_current_dir_name();
    // The current folder belongs to the whole process, so it is kept and restored for the tests
    // that follow. get_current_dir_name returns memory that has to be freed.
    const std::string cwd = here ? here : ".";
    free(here);
    // A relative name lands in the current folder, so a file wrongly made for "null" would turn up
    // in the temporary one, where access looks for it.
    ASSERT_EQ(0, chdir(dir.path().c_str()));
    NormalizedExportProgressFileOutput none("null");
    none.setArgument(0.5);
    none.invoke();
    EXPECT_NE(0, access("null", F_OK));
    ASSERT_EQ(0, chdir(cwd.c_str()));
    // A file that cannot be opened is skipped.
    NormalizedExportProgressFileOutput unwritable(dir.file("missing/progress.txt"));
    unwritable.setArgument(0.5);
    // Nothing is checked afterwards: the case passes if the call comes back, as a progress report
    // has no result to return.
    unwritable.invoke();
}

TEST(HeadlessExporter, AnAnalysisOfAHundredFramesEndsAtNinetyNine) {
    kztest::TempDir dir;
    // An analysis job has no output file, hence the empty path.
    Tree job = hundredFrameJob("analysis", "");
    cJSON_AddItemToObject(preset(job), "export_format_properties", cJSON_Parse(R"({"analysis_json":"{}"})"));
    cJSON_AddStringToObject(job.get(), "export_progress_file_path", dir.file("progress").c_str());
    Listeners heard;
    jobtest::Created c = create(jobtest::print(job.get()), &heard.progressListener, &heard.finishedListener);
    ASSERT_NE(nullptr, c.exporter) << c.printed;
    EXPECT_EQ(kTROk, c.exporter->Wait());
    // Progress is the index of the frame over the count, so the last of 100 frames reports 99/100
    // and no closing 100 follows it.
    EXPECT_EQ(" 99\n", kztest::readFile(dir.file("progress")));
    EXPECT_EQ(std::vector<uint32_t>{0}, heard.finished.get());
    // One report for each frame.
    ASSERT_EQ(100u, heard.progress.get().size());
    EXPECT_DOUBLE_EQ(0.99, heard.progress.get().back());
    // After Wait has returned there is nothing left to cancel, and the call says so with a status
    // of its own.
    EXPECT_EQ(kTRExportNotRunning, c.exporter->Cancel());
}

TEST(HeadlessExporter, StillJobsRenderTheFramesTheyName) {
    kztest::TempDir dir;
    // The exporters own the writers through the unique_ptr that the recorder returns; these plain
    // pointers are good for as long as s and m live. The order is that of the jobs: 0 for the
    // single still, 1 for the set.
    std::vector<exporttest::RecordingWriter*> writers;
    auto recorder = [&](const TRExportJob&) {
        auto* w = new exporttest::RecordingWriter();
        w->audio = false;
        w->markStarted = false;  // as the still writer: cadence files are named while it runs
        writers.push_back(w);
        return std::unique_ptr<TRMediaPlayerExporterEncoderFileWriter>(w);
    };
    // Puts the recorder in the writer table's row for the format, so the job takes its usual path
    // through Create and the frames are noted instead of encoded.
    jobtest::WriterRowOverride single(kTRExportFormatSingleJpeg, recorder);
    jobtest::WriterRowOverride multiple(kTRExportFormatMultipleJpeg, recorder);

    // No in point: frame 0, and only that frame.
    jobtest::Created s = create(jobtest::print(hundredFrameJob("single_jpeg", dir.file("a.jpg")).get()));
    ASSERT_NE(nullptr, s.exporter) << s.printed;
    EXPECT_EQ(kTROk, s.exporter->Wait());
    EXPECT_EQ(std::vector<uint32_t>{0}, writers.at(0)->frames);

    Tree job = hundredFrameJob("multiple_jpeg", "");
    // The entries are deliberately not in frame order and use both ways of naming a frame.
    // Location 1.0 of 100 frames would be frame 100, one past the end, and has to come out as the
    // last one, 99.
    const std::string set = "[{\"version\":1,\"file_path\":\"" + dir.file("last.jpg") + "\",\"normalized_location\":1.0}," +
                            "{\"version\":1,\"file_path\":\"" + dir.file("first.jpg") + "\",\"normalized_location\":0}," +
                            "{\"version\":1,\"file_path\":\"" + dir.file("third.jpg") + "\",\"frame_index\":3}]";
    cJSON_AddItemToObject(job.get(), "discontiguous_cadence_export_file_path_set", cJSON_Parse(set.c_str()));
    jobtest::Created m = create(jobtest::print(job.get()));
    ASSERT_NE(nullptr, m.exporter) << m.printed;
    EXPECT_EQ(kTROk, m.exporter->Wait());
    // Keyed by file name, so the check depends on which frame went to which file and not on the
    // order they were rendered in. The call to at throws if a frame has no name recorded for it.
    std::map<std::string, uint32_t> frameOf;
    for (size_t i = 0; i < writers.at(1)->frames.size(); ++i)
        frameOf[writers[1]->fileNames.at(i)] = writers[1]->frames[i];
    EXPECT_EQ((std::map<std::string, uint32_t>{{dir.file("first.jpg"), 0}, {dir.file("last.jpg"), 99}, {dir.file("third.jpg"), 3}}),
              frameOf);
}

TEST(HeadlessExporter, JpegJobsOfARenderedClip) {
    REQUIRE_FFMPEG();
    if (!haveTools({"exiftool", "ffprobe"})) GTEST_SKIP();
    kztest::TempDir dir;
    // Takes the tree by value and hands it back, since the tree has one owner at a time.
    auto sized = [](Tree job) {
        set(preset(job), "width", cJSON_CreateNumber(1280));
        set(preset(job), "height", cJSON_CreateNumber(720));
        return job;
    };
    Tree single = sized(renderJob("single_jpeg", dir.file("still.jpg"), jobtest::clipPlayList(exporttest::testClip(), 1.0)));
    // The still is taken from the middle of the clip, while the expected date is the one given: no
    // offset into the clip is added to it.
    cJSON_AddNumberToObject(preset(single), "point_in_normalized", 0.5);
    cJSON_AddStringToObject(preset(single), "jpeg_import_resolution_hint", "screennail");
    // The time the frame was taken, as clip-and-share gives it.
    cJSON_AddStringToObject(preset(single), "date_time_original", "2024:05:01 10:00:02");
    jobtest::Created s = create(jobtest::print(single.get()));
    ASSERT_NE(nullptr, s.exporter) << s.printed;
    EXPECT_EQ(kTROk, s.exporter->Wait());
    // The one date given fills both DateTimeOriginal and CreateDate. The -n switch makes exiftool
    // print the orientation as a number, 1 for upright.
    EXPECT_EQ("1280 720 1 Kavex 2024:05:01 10:00:02 2024:05:01 10:00:02\n",
              kztest::runCommand({"exiftool", "-q", "-n", "-p",
                                  "$ImageWidth $ImageHeight $Orientation $Make $DateTimeOriginal $CreateDate",
                                  dir.file("still.jpg")})
                  .output);

    Tree multiple = sized(renderJob("multiple_jpeg", "", jobtest::clipPlayList(exporttest::testClip(), 1.0)));
    cJSON* set = cJSON_CreateArray();
    // Both entries name the same place in the clip, so one frame has to end up in two files;
    // treating them as duplicates would lose one.
    for (const char* name : {"t0.jpg", "t1.jpg"}) {
        cJSON* e = cJSON_Parse(R"({"version":1,"normalized_location":0.5})");
        cJSON_AddStringToObject(e, "file_path", dir.file(name).c_str());
        // Adding an item hands over its ownership: the entry now belongs to the array, and the
        // array goes to the job below, so nothing is deleted here.
        cJSON_AddItemToArray(set, e);
    }
    cJSON_AddItemToObject(multiple.get(), "discontiguous_cadence_export_file_path_set", set);
    jobtest::Created m = create(jobtest::print(multiple.get()));
    ASSERT_NE(nullptr, m.exporter) << m.printed;
    EXPECT_EQ(kTROk, m.exporter->Wait());
    for (const char* name : {"t0.jpg", "t1.jpg"})
        EXPECT_EQ("1280,720\n", kztest::runCommand({"ffprobe", "-v", "error", "-show_entries", "stream=width,height",
                                                    "-of", "csv=p=0", dir.file(name)})
                                    .output)
            << name;
}

// The first video packet's hash: a stream copy keeps the source's, a render makes its own.
std::string firstVideoPacket(const std::string& path) {
    // With a stream copy ffmpeg hashes the compressed packets and not decoded pictures, so
    // re-encoding changes the hash even where the picture looks the same.
    const std::string out = kztest::runCommand({"ffmpeg", "-v", "error", "-nostdin", "-i", path, "-map", "0:v:0",
                                                "-c", "copy", "-f", "framemd5", "-"})
                                .output;
    // The framemd5 header lines start with a number sign. The first line after them is the first
    // packet, with its fields separated by commas.
    size_t at = 0;
    while (at < out.size() && out[at] == '#') at = out.find('\n', at) + 1;
    const size_t end = out.find('\n', at);
    const std::string line = out.substr(at, end == std::string::npos ? std::string::npos : end - at);
    // The hash is the last field. The blank in front of it stays, which does no harm as both sides
    // of the comparison have it. Empty output gives an empty text, which the caller has to rule
    // out.
    return line.substr(line.rfind(',') + 1);
}

// "mp4" jobs: rendered into an H.264 file, or, when asked and possible, cut
// from the clip without re-encoding; a cut reads none of the encoding
// properties, which only a render uses.
TEST(HeadlessExporter, Mp4JobsRenderOrTrim) {
    REQUIRE_FFMPEG();
    if (!haveTools({"ffprobe"})) GTEST_SKIP();
    kztest::TempDir dir;
    auto mp4Job = [&](const std::string& out, bool trim) {
        Tree job = renderJob("mp4", out, jobtest::clipPlayList(exporttest::testClip(), 1.0));
        set(preset(job), "width", cJSON_CreateNumber(1280));
        set(preset(job), "height", cJSON_CreateNumber(720));
        cJSON* p = cJSON_Parse(R"({"version":1,"video_bit_rate":4000000,"gop_size":30,"audio_bit_rate":128000,)"
                               R"("encoding_pixel_format":"yuv_420p"})");
        // The trim job names a different preset, "warp", and still has to succeed, because a cut
        // does not read it. The trim switch itself is passed as text and not as a JSON boolean.
        cJSON_AddStringToObject(p, "encoding_preset_video", trim ? "warp" : "ultra_fast");
        cJSON_AddStringToObject(p, "use_optimized_trim_when_possible", trim ? "true" : "false");
        cJSON_AddItemToObject(preset(job), "export_format_properties", p);
        // The job goes on as text, and its tree is freed when the lambda returns.
        return jobtest::print(job.get());
    };
    const std::string source = firstVideoPacket(exporttest::testClip());
    // Two empty hashes would be equal, and the trimmed case would then pass without having
    // compared anything.
    ASSERT_FALSE(source.empty());
    for (bool trim : {false, true}) {
        SCOPED_TRACE(trim ? "trimmed" : "rendered");
        const std::string out = dir.file(trim ? "trimmed.mp4" : "rendered.mp4");
        Listeners heard;
        jobtest::Created c = create(mp4Job(out, trim), &heard.progressListener, &heard.finishedListener);
        ASSERT_NE(nullptr, c.exporter) << c.printed;
        EXPECT_EQ(kTROk, c.exporter->Wait());
        // The size is the same in both cases. A cut cannot scale, so the clip itself has to be
        // 1280x720 for the trimmed file to pass.
        EXPECT_EQ("h264,1280,720\naac\n",
                  kztest::runCommand({"ffprobe", "-v", "error", "-show_entries", "stream=codec_name,width,height",
                                      "-of", "csv=p=0", out})
                      .output);
        // Checks both directions: the cut must keep the source's first packet, and the render must
        // not.
        EXPECT_EQ(trim, firstVideoPacket(out) == source);
        EXPECT_EQ(std::vector<uint32_t>{0}, heard.finished.get());
        // A cut has no frames to report on and gives a single 1.0 at its end.
        if (trim) EXPECT_EQ(std::vector<double>{1.0}, heard.progress.get());
    }
}

// H.264 clips carrying the intermediate codec's settings are developed
// through the effect stage: every frame is written, and a halved exposure
// comes out darker than a neutral one.
TEST(HeadlessExporter, ClipsWithIntermediateCodecSettingsAreDeveloped) {
    REQUIRE_FFMPEG();
    if (!haveTools({"ffprobe"})) GTEST_SKIP();
    kztest::TempDir dir;
    // The amount is passed as text because it goes into the JSON as well as into the file names,
    // which keeps the files of the two runs apart.
    auto exportWithExposure = [&](const std::string& amount) {
        std::string entry = exporttest::clipEntry(exporttest::testClip(), 0.5);
        // Inserts the effects just before the closing brace of the clip's entry. The text after
        // the amount closes the effect's settings, the effect and the list, in that order.
        entry.insert(entry.size() - 1, R"(,"effects":[{"version":1,"type":"kavex_metadata_2","fxorder":["a"],)"
                                       R"("a":{"fx":"exposure","enable":1,"amount":)" + amount + "}}]");
        jobtest::Tree doc = jobtest::parse(exporttest::trackDocument(entry));
        const std::string out = dir.file("exposure" + amount + ".mp4");
        // Detaching takes the play list out of the document and gives it to the job. Left
        // attached, it would be freed with both of them.
        Tree job = renderJob("mp4", out, cJSON_DetachItemFromObject(doc.get(), "playlist"));
        cJSON_AddItemToObject(preset(job), "export_format_properties",
                              cJSON_Parse(R"({"version":1,"video_bit_rate":1000000,"gop_size":30,)"
                                          R"("audio_bit_rate":128000,"encoding_pixel_format":"yuv_420p",)"
                                          R"("encoding_preset_video":"ultra_fast",)"
                                          R"("use_optimized_trim_when_possible":"false"})"));
        Listeners heard;
        jobtest::Created c = create(jobtest::print(job.get()), &heard.progressListener, &heard.finishedListener);
        // An ASSERT cannot be used here, since it returns without a value and the lambda returns a
        // double. A failed job is recorded and gives 0.0.
        EXPECT_NE(nullptr, c.exporter) << c.printed;
        if (!c.exporter) return 0.0;
        EXPECT_EQ(kTROk, c.exporter->Wait());
        // Half a second at 30000/1001 frames per second is 14.985 frames, of which the 14 whole
        // ones are written.
        EXPECT_EQ("14\n", kztest::runCommand({"ffprobe", "-v", "error", "-count_frames", "-select_streams", "v",
                                              "-show_entries", "stream=nb_read_frames", "-of", "csv=p=0", out})
                              .output);
        const std::string raw = dir.file("luma" + amount + ".raw");
        // One byte of luma for each pixel of the first frame, without a header, so the mean of the
        // bytes is the brightness of the picture.
        kztest::runCommand({"ffmpeg", "-y", "-v", "error", "-i", out, "-frames:v", "1", "-pix_fmt", "gray", "-f",
                            "rawvideo", raw});
        const std::string bytes = kztest::readFile(raw);
        double sum = 0;
        for (unsigned char b : bytes) sum += b;
        return bytes.empty() ? 0.0 : sum / double(bytes.size());
    };
    const double neutral = exportWithExposure("1.0");
    // Makes sure there is a picture at all: against a nearly black frame the comparison below
    // would mean little.
    EXPECT_GT(neutral, 20.0);
    // A fifth darker is the least that counts, which is well beyond what the codec's loss could do
    // to the mean.
    EXPECT_LT(exportWithExposure("0.5"), neutral * 0.8);
}

// A "tessarin_mov" job: an intermediate-codec QuickTime file with PCM sound.
TEST(HeadlessExporter, TessarinMovJobWritesAnIntermediateCodecFile) {
    REQUIRE_FFMPEG();
    if (!haveTools({"ffprobe"})) GTEST_SKIP();
    kztest::TempDir dir;
    const std::string out = dir.file("clip.mov");
    Tree job = renderJob("tessarin_mov", out, jobtest::clipPlayList(exporttest::testClip(), 1.0));
    set(preset(job), "width", cJSON_CreateNumber(320));
    set(preset(job), "height", cJSON_CreateNumber(180));
    cJSON_AddItemToObject(preset(job), "export_format_properties",
                          cJSON_Parse(R"({"version":1,"encoded_format":"yuv_422p","encoding_quality":"high"})"));
    cJSON_AddStringToObject(job.get(), "export_progress_file_path", dir.file("progress").c_str());
    Listeners heard;
    jobtest::Created c = create(jobtest::print(job.get()), &heard.progressListener, &heard.finishedListener);
    ASSERT_NE(nullptr, c.exporter) << c.printed;
    EXPECT_EQ(kTROk, c.exporter->Wait());
    EXPECT_EQ(std::vector<uint32_t>{0}, heard.finished.get());
    // 28/29 is 0.9655, and the percentage is cut to 96. As with the analysis job, the last frame's
    // own position is what stays in the file.
    EXPECT_EQ(" 96\n", kztest::readFile(dir.file("progress"))) << "the last frame's progress, 28 of 29";
    // 29 whole frames in the second, and their sound: 29 x 1001 / 30000 s at 48 kHz.
    EXPECT_EQ("video,TRHD,320,180,29\naudio,sowt,46446\n",
              kztest::runCommand({"ffprobe", "-v", "error", "-show_entries",
                                  "stream=codec_type,codec_tag_string,width,height,nb_frames", "-of", "csv=p=0", out})
                  .output);
}

// Makes a two-second tone for each test, in a folder of its own. A skip in SetUp also keeps the
// test's body from running.
class WaveformJobs : public testing::Test {
protected:
    void SetUp() override {
        if (!haveTools({"ffmpeg", "jq"})) GTEST_SKIP();
        ASSERT_EQ(0, kztest::runCommand({"ffmpeg", "-y", "-v", "error", "-nostdin", "-f", "lavfi", "-i",
                                         "sine=frequency=440:sample_rate=48000:duration=2", "-c:a", "aac", song})
                         .exitCode);
    }
    kztest::TempDir dir;
    // Has to stay below dir: members are initialized in the order of their declaration, and this
    // path is made from the folder.
    const std::string song = dir.file("song.m4a");
};

TEST_F(WaveformJobs, TheCacheFileIsWrittenAndWaitReturnsAtOnce) {
    Tree job = singleSourceJob("single_source_audio_waveform_data", dir.file("wave.cache"), song);
    cJSON_AddStringToObject(job.get(), "export_progress_file_path", dir.file("progress").c_str());
    Listeners heard;
    // A host that reads the progress file when told the job ended must see it done.
    std::string progressWhenFinished;
    // The progress file is read inside the callback, because a read after create has returned
    // could not tell whether the 100 was written before or after the job was reported as ended.
    GlobalCallerCallType_uint32_t_Procedure finished{this, [&](uint32_t v) {
                                                         progressWhenFinished = kztest::readFile(dir.file("progress"));
                                                         heard.finished.push(v);
                                                     }};
    jobtest::Created c = create(jobtest::print(job.get()), &heard.progressListener, &finished);
    ASSERT_NE(nullptr, c.exporter) << c.printed;
    // Already filled in before Wait is called: a waveform job runs to its end inside create, and
    // Wait then just returns the result.
    EXPECT_EQ("100\n", progressWhenFinished);
    EXPECT_EQ("100\n", kztest::readFile(dir.file("progress")));
    EXPECT_EQ(std::vector<uint32_t>{0}, heard.finished.get());
    EXPECT_EQ(std::vector<double>{1.0}, heard.progress.get());
    EXPECT_EQ(kTROk, c.exporter->Wait());

    const std::string cache = kztest::readFile(dir.file("wave.cache"));
    // Two floats of 4 bytes come first, and 1000 values of 4 bytes follow: 4008 bytes.
    ASSERT_EQ(8u + 4u * 1000u, cache.size());
    float head[2];
    std::memcpy(head, cache.data(), sizeof head);
    // The bytes of 1.0f in little-endian order. The length has to be given, because the text
    // starts with a zero byte and would otherwise be taken as empty.
    EXPECT_EQ(std::string("\x00\x00\x80\x3F", 4), cache.substr(0, 4));
    // The second float is the number of values that follow, and agrees with the file's size.
    EXPECT_EQ(1000.0f, head[1]);
}

TEST_F(WaveformJobs, TheTestFormatWritesTheJsonOfItsBins) {
    Tree job = singleSourceJob("single_source_audio_waveform_data_test", dir.file("wave.cache"), song);
    cJSON_AddStringToObject(properties(job), "json_output_text_file_path", dir.file("wave.json").c_str());
    // The bins of the JSON are a number of their own and leave the cache alone, which keeps its
    // 1000 values.
    cJSON_AddNumberToObject(properties(job), "number_of_json_output_bins", 50);
    jobtest::Created c = create(jobtest::print(job.get()));
    ASSERT_NE(nullptr, c.exporter) << c.printed;
    EXPECT_EQ(kTROk, c.exporter->Wait());
    EXPECT_EQ(8 + 4 * 1000, sizeOf(dir.file("wave.cache")));
    // The size field, the real length of the list and its largest value, one on each line. A
    // maximum of exactly 1 shows that the values are scaled to their peak.
    EXPECT_EQ("50\n50\n1\n", kztest::runCommand({"jq", "-r", ".waveform.size, (.waveform.values | length), "
                                                 "(.waveform.values | max)",
                                                 dir.file("wave.json")})
                                 .output);
}

TEST_F(WaveformJobs, ASourceWithoutSoundFailsTheJob) {
    const std::string silent = dir.file("silent.mp4");
    ASSERT_TRUE(kztest::makeTestMp4(silent, 0.5, 64, 48, 30, false));
    Tree job = singleSourceJob("single_source_audio_waveform_data", dir.file("wave.cache"), silent);
    cJSON_AddStringToObject(job.get(), "export_progress_file_path", dir.file("progress").c_str());
    Listeners heard;
    jobtest::Created c = create(jobtest::print(job.get()), &heard.progressListener, &heard.finishedListener);
    // The job fails inside create, so no exporter comes back, and the finished listener is the one
    // that gets the reason. No progress is reported, and neither the cache nor the progress file
    // is left behind.
    EXPECT_EQ(nullptr, c.exporter);
    EXPECT_EQ(std::vector<uint32_t>{kTRCannotOpen}, heard.finished.get());
    EXPECT_TRUE(heard.progress.get().empty());
    EXPECT_EQ(-1, sizeOf(dir.file("wave.cache")));
    EXPECT_EQ(-1, sizeOf(dir.file("progress")));
}

TEST(HeadlessExporter, OrientationJobs) {
    if (!haveTools({"ffmpeg", "exiftool", "ffprobe"})) GTEST_SKIP();
    kztest::TempDir dir;
    auto orientationJob = [](const std::string& source) {
        Tree job = singleSourceJob("single_source_orientation_update", "", source);
        cJSON_AddStringToObject(properties(job), "orientation", "ninety_degrees");
        return jobtest::print(job.get());
    };
    // The two byte orders of Exif data, little-endian and big-endian. The orientation has to be
    // written in the order the photo already uses.
    for (const char* order : {"II", "MM"}) {
        SCOPED_TRACE(order);
        const std::string photo = dir.file(std::string(order) + ".jpg");
        ASSERT_EQ(0, kztest::runCommand({"ffmpeg", "-y", "-v", "error", "-f", "lavfi", "-i", "testsrc=size=96x64",
                                         "-frames:v", "1", photo})
                         .exitCode);
        // The number sign after the tag name makes exiftool take 1 as the raw value. The photo
        // then has an orientation tag before the job runs.
        ASSERT_EQ(0, kztest::runCommand({"exiftool", "-q", "-overwrite_original", std::string("-ExifByteOrder=") + order,
                                         "-Orientation#=1", photo})
                         .exitCode);
        // An unchanged size and unchanged pixels together show that the tag is altered in place
        // and the picture is not encoded again.
        const off_t size = sizeOf(photo);
        auto pixels = [&] {
            // Without -noautorotate ffmpeg would turn the picture by its new orientation, and the
            // hash would change although the stored pixels had not.
            return kztest::runCommand({"ffmpeg", "-v", "error", "-noautorotate", "-i", photo, "-f", "framemd5", "-"})
                .output;
        };
        const std::string before = pixels();
        Listeners heard;
        jobtest::Created c = create(orientationJob(photo), nullptr, &heard.finishedListener);
        ASSERT_NE(nullptr, c.exporter) << c.printed;
        EXPECT_EQ(kTROk, c.exporter->Wait());
        EXPECT_EQ(std::vector<uint32_t>{0}, heard.finished.get());
        // ninety_degrees is stored as Exif orientation 6, a quarter turn clockwise on display.
        EXPECT_EQ("6\n", kztest::runCommand({"exiftool", "-q", "-n", "-p", "$Orientation", photo}).output);
        EXPECT_EQ(std::string(order) + "\n",
                  kztest::runCommand({"exiftool", "-q", "-p", "$ExifByteOrder", "-n", photo}).output);
        EXPECT_EQ(size, sizeOf(photo));
        EXPECT_EQ(before, pixels());
    }

    const std::string movie = dir.file("movie.mp4");
    ASSERT_TRUE(kztest::makeTestMp4(movie, 0.3, 64, 48));
    jobtest::Created m = create(orientationJob(movie));
    ASSERT_NE(nullptr, m.exporter) << m.printed;
    const std::string rotation = kztest::runCommand({"ffprobe", "-v", "error", "-select_streams", "v:0",
                                                     "-show_entries", "stream_side_data=rotation", "-of", "csv=p=0",
                                                     movie})
                                     .output;
    // ffprobe counts the rotation anticlockwise, so the same clockwise quarter turn reads -90
    // here. Cutting at the line end leaves the first value alone.
    EXPECT_EQ("-90", rotation.substr(0, rotation.find_first_of("\n"))) << rotation;

    const std::string text = dir.file("notes.txt");
    ASSERT_TRUE(kztest::writeFile(text, "not a picture\n"));
    Listeners heard;
    jobtest::Created t = create(orientationJob(text), nullptr, &heard.finishedListener);
    EXPECT_EQ(nullptr, t.exporter);
    EXPECT_NE(std::string::npos,
              t.printed.find("Error - call to TRMediaPlayerFileUtilities::MediaFiles::SetOrientation(" + text + ", 6) failed\n"));
    // Unlike the waveform job without sound, this failure is told through the printed error and
    // the missing exporter, and the finished listener is not called.
    EXPECT_TRUE(heard.finished.get().empty());
    EXPECT_EQ("not a picture\n", kztest::readFile(text));
}

TEST(HeadlessExporter, AnOutputThatIsOneOfTheJobsMediaIsRefused) {
    REQUIRE_FFMPEG();
    kztest::TempDir dir;
    // The play list's clip under another name.
    const std::string clip = dir.file("clip.mp4");
    // A hard link and not a copy: both names lead to the same file, so the clip has to be
    // recognized by the file behind the name and not by its path. Hard links need the temporary
    // folder to be on the clip's own file system.
    ASSERT_EQ(0, link(exporttest::testClip().c_str(), clip.c_str()));
    const off_t size = sizeOf(clip);
    const std::string linked = dir.file("still.jpg");
    // A third name for that file, this time with the ending of a still, serves as the output.
    ASSERT_EQ(0, link(clip.c_str(), linked.c_str()));
    Tree still = renderJob("single_jpeg", linked, jobtest::clipPlayList(clip, 1.0));
    jobtest::Created s = create(jobtest::print(still.get()));
    EXPECT_EQ(nullptr, s.exporter);
    EXPECT_NE(std::string::npos, s.printed.find("Error - output path:" + linked + " is the medium:" + clip));
    // The unchanged size shows that the refusal came before the output was opened for writing.
    EXPECT_EQ(size, sizeOf(clip));

    // The plain case: source and output are the same path.
    Tree wave = singleSourceJob("single_source_audio_waveform_data", clip, clip);
    jobtest::Created w = create(jobtest::print(wave.get()));
    EXPECT_EQ(nullptr, w.exporter);
    EXPECT_NE(std::string::npos, w.printed.find("Error - output path:" + clip + " is the medium:" + clip));
    EXPECT_EQ(size, sizeOf(clip));

    // A progress file over the clip would truncate it at the first report.
    Tree progress = renderJob("single_jpeg", dir.file("fine.jpg"), jobtest::clipPlayList(clip, 1.0));
    cJSON_AddStringToObject(progress.get(), "export_progress_file_path", clip.c_str());
    // No exporter may come back, and the size below shows that no progress had been written by
    // then.
    EXPECT_EQ(nullptr, create(jobtest::print(progress.get())).exporter);
    EXPECT_EQ(size, sizeOf(clip));
}

// What the exporter's start-up installs, in a process of its own (the
// statics are once per process). Exit codes name the first check that failed.
KZTEST_CHILD_ROLE(HeadlessStaticsStartUp) {
    // Whatever mode was left before, the start-up runs the graphics path in mode 2.
    setGpuPathMode(1);
    // Everything has to be absent at first, or the checks after the start-up would prove nothing.
    if (getNullCodecEffectFactory() || trMediaServices() || graphicsPathStarted()) return 10;
    // Called once, as its effects last for the rest of the process; the parent test therefore runs
    // this role in a child.
    TRMediaPlayerExporterHeadless::AcquireStatics(false);
    if (!getNullCodecEffectFactory()) return 11;
    if (!trMediaServices()) return 12;
    if (!isMediaFoundationLoaded()) return 13;
    // The mode was set to 1 above, so finding 2 shows that the start-up has set it and not merely
    // left it alone.
    if (gpuPathMode() != 2 || !graphicsPathStarted() || !graphicsPathFlag()) return 14;
    return 0;
}

TEST(HeadlessExporter, StartUpInstallsTheEngineServicesAndTheGraphicsPath) {
    const int pid = kztest::spawnChildRole("HeadlessStaticsStartUp", {"KAVEX_GIL_RUNMODE=cpu"});
    ASSERT_GT(pid, 0);
    const int status = kztest::waitChild(pid, 60000);
    // The exit status means something only after a normal exit, so this has to be asserted before
    // the code is read. A child still running after 60 seconds fails here too.
    ASSERT_TRUE(WIFEXITED(status)) << "crashed or hung";
    EXPECT_EQ(0, WEXITSTATUS(status)) << "10 installed before, 11 null-codec effect factory, 12 entry media "
                                         "services, 13 decode runtime, 14 graphics path";
}

// A writer whose start first lets the test change the output's place: what a
// hostile program could do between the job's check and the file's open.
template <class W>
class ChangedBeforeOpen : public W {
public:
    // The change comes first, and the remaining arguments go to the writer's own constructor, so
    // one template serves writers with different parameters.
    template <class... Args>
    explicit ChangedBeforeOpen(std::function<void()> change, Args... args) : W(args...), m_change(std::move(change)) {}
    TRStatus Start() override {
        // The function is taken out before it is called, so the change happens at the first Start
        // and a second one would not repeat it. The writer's own Start runs after it and meets the
        // altered folder.
        if (m_change) std::exchange(m_change, nullptr)();
        return W::Start();
    }

private:
    std::function<void()> m_change;
};

// Whatever is put at an output's name or folder after the check is neither
// followed nor replaced, by every writer and by the progress file.
TEST(HeadlessExporter, OutputsMadeAfterTheCheckAreNeitherFollowedNorReplaced) {
    REQUIRE_FFMPEG();
    using Jpeg = TRMediaPlayerExporterEncoderFileWriterSingleJPEGTurboJPEG;
    using H264 = TRMediaPlayerExporterEncoderFileWriterH264MP4MediaFoundation;
    using Mov = TRMediaPlayerExporterEncoderFileWriterTRHDIntermediateMOV;
    using WriterPtr = std::unique_ptr<TRMediaPlayerExporterEncoderFileWriter>;
    // One row for each output format: the name used in the job, the code of its row in the writer
    // table, the file ending, a way to make the wrapped writer, and the export properties, null
    // where the job needs none.
    struct Format {
        const char* name;
        int32_t code;
        const char* extension;
        std::function<WriterPtr(std::function<void()>)> writer;
        const char* properties;
    } formats[] = {
        {"single_jpeg", kTRExportFormatSingleJpeg, "jpg",
         [](std::function<void()> change) { return WriterPtr(new ChangedBeforeOpen<Jpeg>(change)); }, nullptr},
        {"mp4", kTRExportFormatMP4, "mp4",
         [](std::function<void()> change) { return WriterPtr(new ChangedBeforeOpen<H264>(change, 30, 1)); },
         R"({"version":1,"video_bit_rate":1000000,"gop_size":30,"audio_bit_rate":128000,)"
         R"("encoding_pixel_format":"yuv_420p","encoding_preset_video":"ultra_fast"})"},
        {"tessarin_mov", kTRExportFormatTessarinMOV, "mov",
         [](std::function<void()> change) { return WriterPtr(new ChangedBeforeOpen<Mov>(change, 3u)); },
         R"({"version":1,"encoded_format":"yuv_422p","encoding_quality":"high"})"},
    };
    enum class Change { LinkAtTheName, FolderMadeALink, FileAtTheName, LinkAtTheProgressFile };
    const std::pair<Change, const char*> changes[] = {{Change::LinkAtTheName, "a link at the name"},
                                                      {Change::FolderMadeALink, "the folder made a link"},
                                                      {Change::FileAtTheName, "a file at the name"},
                                                      {Change::LinkAtTheProgressFile, "a link at the progress file"}};
    for (const Format& f : formats) {
        // Three formats with four changes give twelve runs, each with fresh folders, so nothing
        // left by one run can affect the next.
        for (const auto& [change, why] : changes) {
            SCOPED_TRACE(std::string(f.name) + ": " + why);
            // Only root is made a write root below, so whatever turns up in outside was written
            // through a link.
            kztest::TempDir root, outside;
            const std::string folder = root.file("sub"), out = folder + "/out." + f.extension;
            const std::string progress = folder + "/progress", victim = outside.file("victim");
            ASSERT_EQ(0, mkdir(folder.c_str(), 0700));
            kztest::writeFile(victim, "keep");
            // The change is captured as a copy of its own, because a structured binding cannot be
            // captured like an ordinary variable in C++17.
            auto act = [&, change = change] {
                if (change == Change::LinkAtTheName) symlink(victim.c_str(), out.c_str());
                if (change == Change::LinkAtTheProgressFile) symlink(victim.c_str(), progress.c_str());
                if (change == Change::FileAtTheName) kztest::writeFile(out, "someone's");
                if (change == Change::FolderMadeALink) {
                    // The checked folder is moved aside and its name becomes a link to the outside
                    // one. A writer that looks the path up again would then create its file there.
                    rename(folder.c_str(), root.file("sub-before").c_str());
                    symlink(outside.path().c_str(), folder.c_str());
                }
            };
            // The factory refers to f and act, which both outlive the job, and the writer gets its
            // own copy of act. The change therefore happens when the writer starts, after the job
            // has been checked.
            jobtest::WriterRowOverride row(f.code, [&](const TRExportJob&) { return f.writer(act); });
            Tree job = renderJob(f.name, out);
            if (f.properties) cJSON_AddItemToObject(preset(job), "export_format_properties", cJSON_Parse(f.properties));
            cJSON_AddStringToObject(job.get(), "export_progress_file_path", progress.c_str());
            // This setting holds for the whole process and is emptied again below. There is no
            // ASSERT in between, since leaving early would keep the limit in place for later
            // tests.
            TRMediaPlayerExporterHeadless::SetExportWriteRoots({root.path()});
            // Some writers start inside Create: a refused start then gives no exporter.
            jobtest::Created c = create(jobtest::print(job.get()));
            // A job refused inside create counts as failed, so both ways of failing can be checked
            // alike.
            const TRStatus waited = c.exporter ? c.exporter->Wait() : kTRFailed;
            // The exporter is destroyed before the folders are looked at, so that whatever it does
            // on its way out is already on the disk.
            c.exporter.reset();
            TRMediaPlayerExporterHeadless::SetExportWriteRoots({});
            EXPECT_EQ("keep", kztest::readFile(victim));
            // Lists everything below the folder, so an output, a temporary file or a progress file
            // made through a link would show up beside the victim. The path is passed as an
            // argument and needs no quoting in the script.
            EXPECT_EQ(outside.file("victim") + "\n",
                      kztest::runCommand({"sh", "-c", "find \"$0\" -mindepth 1 | sort", outside.path()}).output);
            // The file that was there first keeps its content: the writer fails instead of
            // replacing it.
            if (change == Change::FileAtTheName) EXPECT_EQ("someone's", kztest::readFile(out));
            if (change == Change::LinkAtTheProgressFile) {
                // This is the one change the export survives. The link is not followed, the
                // progress goes unreported, and the output is still written.
                EXPECT_EQ(kTROk, waited) << "a progress file that cannot be made is skipped\n" << c.printed;
                EXPECT_GT(sizeOf(out), 0);
            } else {
                EXPECT_NE(kTROk, waited);
            }
        }
    }
}

// At namespace scope because the initializer below is a lambda without captures, which can reach a
// global but not a local counter.
int g_telemetryStarts = 0;

TEST(HeadlessExporter, ATelemetryEntryNeedsTheTelemetryEngine) {
    // The engine stays started for the whole process, so after an earlier start the refusal
    // expected first could not happen.
    if (TRMediaPlayerExporterHeadless::telemetryStarted()) GTEST_SKIP() << "an earlier job started the engine";
    kztest::TempDir dir;
    Tree job = hundredFrameJob("analysis", "");
    cJSON_AddItemToObject(preset(job), "export_format_properties", cJSON_Parse(R"({"analysis_json":"{}"})"));
    // An empty object is enough: the presence of the entry is what makes the job need the engine.
    cJSON_AddItemToObject(preset(job), "telemetry_entry", cJSON_CreateObject());
    const std::string text = jobtest::print(job.get());
    jobtest::Created refused = create(text);
    EXPECT_EQ(nullptr, refused.exporter);
    EXPECT_NE(std::string::npos,
              refused.printed.find("Error - telemetry is not initialized, but telemetry present in playlist.\n"));

    // A job that wants telemetry starts the engine for the jobs after it.
    TRMediaPlayerExporterHeadless::SetTelemetryInitializer([](const char*) { return ++g_telemetryStarts, 0; });
    Tree wanting = hundredFrameJob("analysis", "");
    cJSON_AddItemToObject(preset(wanting), "export_format_properties", cJSON_Parse(R"({"analysis_json":"{}"})"));
    set(preset(wanting), "enable_telemetry_rendering", cJSON_CreateString("true"));
    jobtest::Created first = create(jobtest::print(wanting.get()));
    ASSERT_NE(nullptr, first.exporter) << first.printed;
    EXPECT_EQ(kTROk, first.exporter->Wait());
    // The very text that was refused above now has to be accepted, so what has changed is the
    // state of the engine and not the job.
    jobtest::Created second = create(text);
    // Taken out before the checks on the second job, so that a failure there does not leave the
    // counting function in place for later tests.
    TRMediaPlayerExporterHeadless::SetTelemetryInitializer(nullptr);
    ASSERT_NE(nullptr, second.exporter) << second.printed;
    EXPECT_EQ(kTROk, second.exporter->Wait());
    // The second job found the engine running and did not start it again.
    EXPECT_EQ(1, g_telemetryStarts);
}

}  // namespace
