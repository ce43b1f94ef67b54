// One export through the real overlay engine, not a stand-in: a camera-like
// clip with a GPS telemetry track, its gauges drawn by the engine, passed
// through the render stage and the compositor and encoded, then read back.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "job_fixtures.h"
#include "telemetry/gauges/kinetrax_api.h"
#include "testsupport/media/kxmf_fixtures.h"

namespace {

using jobtest::preset;
using jobtest::set;
using jobtest::Tree;

// Runs one whole export with a telemetry overlay and judges it by pixel colour alone. The helpers
// prepare the two inputs in a temporary folder: the engine's data, with a single template, and a
// blue clip with a GPS track. The test starts the engine on that folder, adds a telemetry entry to
// the clip's playlist entry, exports at 320 x 180 and reads frames back through ffmpeg. The engine
// is shared by the whole process, so the outcome of starting it decides whether the test can run
// at all.
constexpr int kWidth = 320, kHeight = 180;

// The shipped data without its templates, a font, and the template "Box": one
// gauge, a red rectangle over the left half of a 1920 x 1080 frame.
std::string engineFolder(const kztest::TempDir& dir) {
    const std::string folder = dir.file("telemetrydata");
    // The link names the running test binary, so the data is found beside it whatever the working
    // directory is.
    const std::filesystem::path shipped = std::filesystem::read_symlink("/proc/self/exe").parent_path() / "telemetrydata";
    std::filesystem::copy(shipped, folder, std::filesystem::copy_options::recursive);
    // The shipped templates go, so the template written below is the only one the engine can pick.
    std::filesystem::remove_all(folder + "/Templates");
    std::filesystem::create_directories(folder + "/Fonts");
    // This copy throws when the font is not installed at this path, so the test then fails and is
    // not skipped.
    std::filesystem::copy("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", folder + "/Fonts/DejaVuSans.ttf");
    const std::string box = folder + "/Templates/Box";
    std::filesystem::create_directories(box + "/Gauges/half");
    // The gauge name must match the folder under Gauges that holds its gauge.xml, here "half".
    kztest::writeFile(box + "/template.cdp",
                      "<Template metric='True'><GaugeSettings><Gauge name='half' transparency='1' x='0' y='0'/>"
                      "</GaugeSettings></Template>");
    // Scaled from 1920 to 320 pixels wide, the 960 pixel edge falls at x = 160, and the rectangle
    // covers the full height. The sample points of the test rest on that edge.
    kztest::writeFile(box + "/Gauges/half/gauge.xml",
                      "<Gauge width='960' height='1080'><Components><FilledRectangle x='0' y='0' width='960'"
                      " height='1080' transparency='1' red='255' green='0' blue='0'/></Components></Gauge>");
    return folder;
}

// A blue clip of two seconds with a tone, and a metadata track of GPS fixes beside it.
std::string gpsClip(const kztest::TempDir& dir) {
    const std::string plain = dir.file("plain.mp4"), clip = dir.file("ride.mp4");
    const kztest::CommandResult made = kztest::runCommand(
        {"ffmpeg", "-y", "-v", "error", "-nostdin", "-f", "lavfi", "-i",
         "color=c=blue:size=" + std::to_string(kWidth) + "x" + std::to_string(kHeight) + ":rate=30000/1001:duration=2",
         "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=2", "-c:v", "libx264", "-preset",
         "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest", plain});
    // An empty path stands for any failure in making the clip; the caller asserts on it.
    if (made.exitCode != 0) return {};
    kzmedia::MetadataTrack track;
    track.sampleDuration = 1001;
    for (int second = 0; second < 2; ++second) {
        std::vector<kzmedia::GpsFix> fixes;
        for (int i = 0; i < 18; ++i) {
            kzmedia::GpsFix fix;
            // The division by 18.0 keeps the fraction, and the latitude rises evenly across the
            // two samples: fix 9 of second 1 lies at 45 + 1.5e-4. Longitude stays fixed, so the
            // track runs straight north.
            fix.latitude = 45 + (second + i / 18.0) * 1e-4;
            fix.longitude = 7;
            fix.altitude = 300;
            fix.speed2d = fix.speed3d = 10;
            fixes.push_back(fix);
        }
        track.samples.push_back(kzmedia::gpsSample(fixes));
    }
    return kzmedia::addMetadataTrack(plain, clip, track) ? clip : std::string();
}

// Frame n of the file as RGB bytes, read by ffmpeg.
std::string frameOf(const std::string& path, int n) {
    // The backslash keeps the comma inside eq() from ending the filter. Frames count from 0, and a
    // failed run or a frame past the end gives too few bytes, which the caller's size check
    // catches.
    return kztest::runCommand({"ffmpeg", "-v", "error", "-nostdin", "-i", path, "-vf",
                               "select=eq(n\\," + std::to_string(n) + ")", "-frames:v", "1", "-f", "rawvideo",
                               "-pix_fmt", "rgb24", "-"})
        .output;
}

TEST(RealGaugeExport, GaugePixelsReachTheExportedFrames) {
    for (const char* tool : {"ffmpeg", "ffprobe"})
        if (!kztest::haveProgram(tool)) GTEST_SKIP() << tool << " missing";
    kztest::TempDir dir;
    const std::string folder = engineFolder(dir);
    const std::string clip = gpsClip(dir);
    ASSERT_FALSE(clip.empty());
    // 2: an earlier test of this process started the engine; the folder then stays that test's.
    const int started = KinetraxApi::Initialize(folder.c_str());
    if (started == 2) GTEST_SKIP() << "the overlay engine already runs on another data folder";
    ASSERT_EQ(started, 0);
    TRMediaPlayerExporterHeadless::SetTelemetryInitializer(nullptr);
    // The exporter is given the same folder the engine was just started on.
    TRMediaPlayerExporterHeadless::SetTelemetryDataFolder(folder);

    Tree doc = jobtest::parse(exporttest::trackDocument(exporttest::clipEntry(clip, 1.0)));
    // A cJSON lookup in a null object gives null again, so one check after the chain covers a
    // missing step anywhere in it. The entry still belongs to doc.
    cJSON* entry = cJSON_GetArrayItem(
        cJSON_GetObjectItem(cJSON_GetObjectItem(cJSON_GetObjectItem(cJSON_GetObjectItem(doc.get(), "playlist"),
                                                                    "video_tracks"),
                                                "0"),
                            "entries"),
        0);
    ASSERT_NE(entry, nullptr);
    // The template name is the folder made by engineFolder, and the telemetry is read from the
    // clip itself. The path is pasted in as raw JSON text, so it must hold no quote or backslash.
    cJSON_AddItemToObject(entry, "telemetry_entry",
                          cJSON_Parse((R"({"version":1,"template_name":"Box","language":"en","files":[)"
                                       R"({"version":1,"file_name":")" + clip +
                                       R"(","file_offset_seconds":0}],"enabled":"true","gauges":[]})")
                                          .c_str()));
    const std::string out = dir.file("overlay.mp4");
    // Detaching takes the playlist out of doc, which would otherwise free it as well. The
    // telemetry entry has to be in place by now, as it travels with the playlist.
    Tree job = jobtest::renderJob("mp4", out, cJSON_DetachItemFromObject(doc.get(), "playlist"));
    set(preset(job), "width", cJSON_CreateNumber(kWidth));
    set(preset(job), "height", cJSON_CreateNumber(kHeight));
    set(preset(job), "enable_telemetry_rendering", cJSON_CreateString("true"));
    cJSON_AddItemToObject(preset(job), "export_format_properties",
                          cJSON_Parse(R"({"version":1,"video_bit_rate":2000000,"gop_size":30,"audio_bit_rate":128000,)"
                                      R"("encoding_pixel_format":"yuv_420p","encoding_preset_video":"ultra_fast",)"
                                      R"("use_optimized_trim_when_possible":"false"})"));
    jobtest::Created created = jobtest::create(jobtest::print(job.get()));
    ASSERT_NE(nullptr, created.exporter) << created.printed;
    // The file is read only after Wait has reported the end of the export.
    ASSERT_EQ(kTROk, created.exporter->Wait()) << created.printed;

    for (int n : {0, 14, 28}) {
        SCOPED_TRACE(n);
        const std::string rgb = frameOf(out, n);
        // 320 x 180 x 3 is 172800 bytes. The test stops here on a short read, because pixel()
        // indexes without a check.
        ASSERT_EQ(rgb.size(), size_t(kWidth * kHeight * 3));
        // Rows are packed without padding: (40, 90) starts at byte (90 * 320 + 40) * 3 = 86520.
        auto pixel = [&](int x, int y) {
            const size_t at = (size_t(y) * kWidth + size_t(x)) * 3;
            return std::vector<int>{uint8_t(rgb[at]), uint8_t(rgb[at + 1]), uint8_t(rgb[at + 2])};
        };
        // The gauge's half and the clip's half, away from the edge between them.
        for (const auto& at : {std::make_pair(40, 90), std::make_pair(120, 30), std::make_pair(120, 150)}) {
            // Wide limits allow for the lossy 4:2:0 encoding, which does not return exactly 255,
            // 0, 0.
            const std::vector<int> p = pixel(at.first, at.second);
            EXPECT_TRUE(p[0] > 200 && p[1] < 60 && p[2] < 60) << at.first << "," << at.second << ": " << p[0] << " "
                                                               << p[1] << " " << p[2];
        }
        // These points lie at least 40 pixels right of the edge. Blue here shows that the overlay
        // leaves the clip visible where no gauge is drawn.
        for (const auto& at : {std::make_pair(280, 90), std::make_pair(200, 30)}) {
            const std::vector<int> p = pixel(at.first, at.second);
            EXPECT_TRUE(p[2] > 200 && p[0] < 60 && p[1] < 60) << at.first << "," << at.second << ": " << p[0] << " "
                                                               << p[1] << " " << p[2];
        }
    }
}

}  // namespace
