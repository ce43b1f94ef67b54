// The re-mux before an upload: a transcoded clip's samples with the camera
// file's metadata track, user data and timecode, checked with ffprobe/ffmpeg.
#include <dirent.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <limits>

#include "app-desktop/shareservice/mp4_muxer.h"
#include "quicktime/movie_atoms.h"
#include "quicktime/movie_file_ops.h"
#include "testsupport/media/media_fixtures.h"
#include "testsupport/testsupport.h"

using namespace kxshare;
using namespace kzmedia;
using TessarinQuickTime64Atom::MovieAtom;
using TessarinQuickTime64Atom::fourcc;

namespace {

const std::set<int> kAllParts{kRemuxMetadataTrack, kRemuxUserData, kRemuxTimecode};

std::string probe(const std::string& path, const std::string& entries) {
    return kztest::runCommand({"ffprobe", "-v", "error", "-show_entries", entries, "-of", "csv=p=0", path}).output;
}

std::string videoFramemd5(const std::string& path) {
    return kztest::runCommand({"ffmpeg", "-v", "error", "-nostdin", "-i", path, "-map", "0:v", "-c", "copy", "-f",
                               "framemd5", "-"})
        .output;
}

std::vector<std::string> folderEntries(const std::string& folder) {
    std::vector<std::string> names;
    if (DIR* d = opendir(folder.c_str())) {
        while (dirent* e = readdir(d))
            if (e->d_name[0] != '.' || (std::string(e->d_name) != "." && std::string(e->d_name) != ".."))
                names.push_back(e->d_name);
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

struct Progress {
    std::vector<std::pair<double, double>> calls;
    RemuxProgress callback() {
        return [this](const std::string&, double written, double total) { calls.push_back({written, total}); };
    }
};

class RemuxTest : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        if (!kztest::haveProgram("ffmpeg") || !kztest::haveProgram("ffprobe")) GTEST_SKIP() << "ffmpeg missing";
        camera = cameraClip(2.0);
        ASSERT_FALSE(camera.empty());
    }
    // The share service's transcode: H.264 with B-frames (composition offsets, an edit) and AAC.
    std::string transcode(bool withAudio) {
        const std::string out = dir.file(withAudio ? "transcoded.mp4" : "silent.mp4");
        std::vector<std::string> args{"-i", camera, "-map", "0:v", "-c:v", "libx264", "-preset", "ultrafast", "-bf",
                                      "2", "-g", "30", "-pix_fmt", "yuv420p"};
        if (withAudio) args.insert(args.end(), {"-map", "0:a", "-c:a", "aac", "-b:a", "64k"});
        args.insert(args.end(), {"-write_tmcd", "0", "-f", "mp4", out});
        EXPECT_TRUE(ffmpeg(args));
        // Recorded turned a quarter: the picture's matrix must reach the upload.
        const double quarterTurn[9] = {0, 1, 0, -1, 0, 0, 0, 0, 1};
        EXPECT_EQ(TessarinQuickTime64Atom::QuickTimeFileSetVideoMatrix(out, quarterTurn), 0u);
        return out;
    }
    kztest::TempDir dir;
    std::string camera;
};

}  // namespace

TEST_P(RemuxTest, CarriesTheCameraTracksBesideUnchangedSamples) {
    const bool withAudio = GetParam();
    const std::string input = transcode(withAudio), output = dir.file("upload.mp4");
    Progress progress;
    ASSERT_EQ(MP4MuxerCGIBin(input, camera, output, kAllParts, 0.0, std::numeric_limits<double>::max(),
                             progress.callback()),
              0);

    const std::string streams = probe(output, "stream=codec_type,codec_name,codec_tag_string");
    EXPECT_NE(streams.find("h264,video,avc1"), std::string::npos) << streams;
    EXPECT_EQ(streams.find("aac,audio,mp4a") != std::string::npos, withAudio) << streams;
    EXPECT_NE(streams.find("data,kxmd"), std::string::npos) << streams;
    EXPECT_NE(streams.find("data,tmcd"), std::string::npos) << streams;
    EXPECT_NE(probe(output, "stream_tags=timecode").find("01:00:00;00"), std::string::npos);

    EXPECT_EQ(probe(output, "stream=duration:stream_tags=:format=").substr(0, 8),
              probe(input, "stream=duration:stream_tags=:format=").substr(0, 8))
        << "the video lasts as long as in the transcoded clip";
    const std::string framemd5 = videoFramemd5(output);
    EXPECT_GT(framemd5.size(), 100u);
    EXPECT_EQ(framemd5, videoFramemd5(input));
    if (withAudio) {
        const auto audio = [](const std::string& path) {
            return kztest::runCommand({"ffmpeg", "-v", "error", "-nostdin", "-i", path, "-map", "0:a", "-c", "copy",
                                       "-f", "framemd5", "-"})
                .output;
        };
        const std::string expected = audio(input);
        EXPECT_GT(expected.size(), 100u);
        EXPECT_EQ(audio(output), expected);
    }

    const std::string metadata = metadataTrackBytes(camera);
    EXPECT_GT(metadata.size(), 1000u);
    EXPECT_EQ(metadataTrackBytes(output), metadata);

    MovieAtom movie;
    ASSERT_EQ(movie.readFromFile(output), 0u);
    ASSERT_TRUE(movie.UserData && movie.UserData->Firmware);
    EXPECT_EQ(movie.UserData->Firmware->text(), "HD9.01.01.51.00");
    uint64_t length = 0;
    EXPECT_EQ(movie.UserData->getChildPayload(fourcc("KXTS"), nullptr, 0, &length), 0u);
    EXPECT_EQ(length, 5u) << "user data the library does not model is carried too";
    int64_t metadataStart = 0;
    ASSERT_EQ(movie.findTrack(fourcc("meta"))->GetEditMediaTime(&metadataStart), 0u);
    EXPECT_EQ(metadataStart, 250) << "the metadata edit starts where the camera's did";

    uint32_t matrix[9], inputMatrix[9];
    MovieAtom transcoded;
    ASSERT_EQ(transcoded.readFromFile(input), 0u);
    ASSERT_EQ(transcoded.GetVideoMatrix(inputMatrix), 0u);
    ASSERT_EQ(movie.GetVideoMatrix(matrix), 0u);
    EXPECT_NE(inputMatrix[0], 0x10000u) << "the clip is turned";
    EXPECT_TRUE(std::equal(matrix, matrix + 9, inputMatrix)) << "the display matrix is carried";

    // Half-second chunks of video (15 frames at 29.97) between the sound; without sound one chunk.
    const auto& video = *movie.findTrack(fourcc("vide"))->Media.MediaInformation->SampleTable;
    ASSERT_FALSE(video.SampleToChunk.Entries.empty());
    EXPECT_EQ(video.SampleToChunk.Entries[0].SamplesPerChunk, withAudio ? 15u : 60u);
    EXPECT_EQ(video.ChunkOffset.NumberOfEntries, withAudio ? 4u : 1u);
    if (withAudio) {
        // Every sound sample is a chunk of its own.
        const auto& sound = *movie.findTrack(fourcc("soun"))->Media.MediaInformation->SampleTable;
        EXPECT_EQ(sound.ChunkOffset.NumberOfEntries, sound.GetSampleCount());
        ASSERT_EQ(sound.SampleToChunk.Entries.size(), 1u);
        EXPECT_EQ(sound.SampleToChunk.Entries[0].SamplesPerChunk, 1u);
    }

    // 01:00:00;00 at 29.97 drop-frame.
    size_t tc = 0;
    ASSERT_EQ(movie.GetTimecodeTrackIndex(&tc), 0u);
    uint64_t offset = 0;
    uint32_t size = 0;
    ASSERT_EQ(movie.Tracks[tc].Media.MediaInformation->LookupSample(0, &offset, &size), 0u);
    EXPECT_EQ(kztest::readFile(output).substr(offset, 4), std::string("\x00\x01\xA5\x74", 4));

    ASSERT_FALSE(progress.calls.empty());
    const double total = progress.calls.back().second;
    EXPECT_EQ(progress.calls.back().first, total);
    EXPECT_EQ(std::count_if(progress.calls.begin(), progress.calls.end(),
                            [](const auto& c) { return c.first == c.second; }),
              1);
    EXPECT_EQ(folderEntries(dir.path()).size(), 2u) << "no temporary file is left";
}

INSTANTIATE_TEST_SUITE_P(Sound, RemuxTest, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& p) { return p.param ? "WithAudio" : "VideoOnly"; });

TEST(Remux, FailuresLeaveNoOutput) {
    if (!kztest::haveProgram("ffmpeg")) GTEST_SKIP() << "ffmpeg missing";
    kztest::TempDir dir;
    const std::string camera = cameraClip(), junk = dir.file("junk.mp4");
    ASSERT_FALSE(camera.empty());
    ASSERT_TRUE(kztest::writeFile(junk, std::string(64, 'x')));
    const std::string existing = dir.file("kept.mp4");
    ASSERT_TRUE(kztest::writeFile(existing, "earlier upload"));
    // Movie atom first, data cut short: the copy fails after the header was written.
    const std::string cut = dir.file("cut.mp4");
    ASSERT_TRUE(ffmpeg({"-i", camera, "-map", "0:v", "-c", "copy", "-movflags", "faststart", "-write_tmcd", "0", cut}));
    const std::string whole = kztest::readFile(cut);
    ASSERT_TRUE(kztest::writeFile(cut, whole.substr(0, whole.size() - 3000)));
    const double kEnd = std::numeric_limits<double>::max();
    const struct {
        const char* name;
        std::string av, meta, out;
        std::set<int> parts;
        double start, end;
        int result;  // -1: any failure
    } cases[] = {
        {"end time other than the largest double", camera, camera, dir.file("a.mp4"), kAllParts, 0.0, 10.0, 7},
        {"start time", camera, camera, dir.file("a.mp4"), kAllParts, 1.0, kEnd, 7},
        {"no inputs", "", "", dir.file("a.mp4"), kAllParts, 0.0, kEnd, 4},
        {"no parts", camera, camera, dir.file("a.mp4"), {}, 0.0, kEnd, 4},
        {"output folder missing", camera, camera, dir.file("none/a.mp4"), kAllParts, 0.0, kEnd, 4},
        {"transcoded clip not a movie", junk, camera, dir.file("a.mp4"), kAllParts, 0.0, kEnd, -1},
        {"camera file missing", camera, dir.file("gone.mov"), existing, kAllParts, 0.0, kEnd, -1},
        {"transcoded clip cut short", cut, camera, existing, kAllParts, 0.0, kEnd, 0x10001},
        {"only user data to write", "", camera, dir.file("a.mp4"), {kRemuxUserData}, 0.0, kEnd, 6},
    };
    for (const auto& c : cases) {
        Progress progress;
        const int r = MP4MuxerCGIBin(c.av, c.meta, c.out, c.parts, c.start, c.end, progress.callback());
        if (c.result >= 0)
            EXPECT_EQ(r, c.result) << c.name;
        else
            EXPECT_NE(r, 0) << c.name;
        EXPECT_TRUE(progress.calls.empty()) << c.name;
        EXPECT_EQ(folderEntries(dir.path()), (std::vector<std::string>{"cut.mp4", "junk.mp4", "kept.mp4"}))
            << c.name;
    }
    EXPECT_EQ(kztest::readFile(existing), "earlier upload");
}

TEST(Remux, TwoCameraMetadataTracksAreNotGuessedBetween) {
    if (!kztest::haveProgram("ffprobe")) GTEST_SKIP() << "ffmpeg missing";
    kztest::TempDir dir;
    const std::string camera = cameraClip(1.0, 2), input = dir.file("in.mp4"), output = dir.file("out.mp4");
    ASSERT_FALSE(camera.empty());
    ASSERT_TRUE(ffmpeg({"-i", camera, "-map", "0:v", "-c", "copy", "-write_tmcd", "0", input}));
    ASSERT_EQ(MP4MuxerCGIBin(input, camera, output, kAllParts), 0);
    const std::string streams = probe(output, "stream=codec_type,codec_tag_string");
    EXPECT_EQ(streams.find("kxmd"), std::string::npos) << streams;
    EXPECT_NE(streams.find("tmcd"), std::string::npos) << streams;
}

TEST(Remux, MakersOwnClipIsNamedAsItsEncoding) {
    if (!kztest::haveProgram("ffmpeg")) GTEST_SKIP() << "ffmpeg missing";
    kztest::TempDir dir;
    const std::string camera = cameraClip(), input = dir.file("in.mp4"), output = dir.file("out.mp4");
    ASSERT_FALSE(camera.empty());
    ASSERT_TRUE(ffmpeg({"-i", camera, "-map", "0:v", "-c", "copy", "-write_tmcd", "0", input}));
    ASSERT_TRUE(rewriteMovie(input, "", [](MovieAtom& m, uint64_t) {
        m.setUserData(makerUserData("HD9.01.01.51.00", {}, 0, ""));
    }));
    ASSERT_EQ(MP4MuxerCGIBin(input, camera, output, {kRemuxMetadataTrack}), 0);
    MovieAtom movie;
    ASSERT_EQ(movie.readFromFile(output), 0u);
    char name[32] = {};
    ASSERT_EQ(movie.GetVideoCompressorName(name), 0u);
    EXPECT_STREQ(name, "Kavex AVC encoder");
    EXPECT_EQ(movie.findTrack(fourcc("vide"))->Media.HandlerReference->GetComponentName(), "Kavex AVC");
    EXPECT_FALSE(movie.UserData) << "user data was not asked for";
    size_t tc = 0;
    EXPECT_NE(movie.GetTimecodeTrackIndex(&tc), 0u) << "nor the timecode";
}

// A sound time table claiming billions of samples per entry: the re-mux takes
// the durations only as far as the samples go, and a sample count the file
// cannot hold fails the re-mux, each without looping or allocating by the claim.
TEST(RemuxForgedCounts, EndsWithoutLoopingOnTheClaims) {
    if (!kztest::haveProgram("ffmpeg")) GTEST_SKIP() << "ffmpeg missing";
    const std::string camera = cameraClip(2.0);
    ASSERT_FALSE(camera.empty());
    kztest::TempDir dir;
    // The camera's samples in an MP4, as a transcode would give them.
    const std::string clip = dir.file("clip.mp4"), times = dir.file("times.mp4"), sizes = dir.file("sizes.mp4");
    ASSERT_TRUE(ffmpeg({"-i", camera, "-map", "0:v", "-map", "0:a", "-c", "copy", "-write_tmcd", "0", clip}));
    std::filesystem::copy_file(clip, times);
    std::filesystem::copy_file(clip, sizes);
    ASSERT_TRUE(rewriteMovie(times, "", [](MovieAtom& movie, uint64_t) {
        auto& stts = *movie.findTrack(fourcc("soun"))->Media.MediaInformation->SampleTable->TimeToSample;
        stts.Entries.assign(64, {0xFFFFFFFF, 1024});
        stts.NumberOfEntries = 64;
    }));
    ASSERT_TRUE(forgeSoundCounts(sizes, kForgeSampleCount | kForgeTimeCount));
    const auto packets = [](const std::string& path) {
        return kztest::runCommand({"ffprobe", "-v", "error", "-select_streams", "a", "-count_packets", "-show_entries",
                                   "stream=nb_read_packets", "-of", "csv=p=0", path})
            .output;
    };
    EXPECT_EQ(kztest::runInBoundedChild(
                  [&] { return MP4MuxerCGIBin(times, camera, dir.file("out.mp4"), kAllParts) == 0 ? 0 : 10; },
                  uint64_t(512) << 20),
              0);
    EXPECT_EQ(packets(dir.file("out.mp4")), packets(clip)) << "every sound packet, once";
    EXPECT_EQ(kztest::runInBoundedChild(
                  [&] { return MP4MuxerCGIBin(sizes, camera, dir.file("bad.mp4"), kAllParts) != 0 ? 0 : 10; },
                  uint64_t(512) << 20),
              0);
    EXPECT_FALSE(std::filesystem::exists(dir.file("bad.mp4")));
}

// A last video sample that cannot be looked up is not copied, but the
// progress still counts it: the total is every sample the inputs list.
TEST(Remux, ALeftOutLastSampleStillCountsInTheProgress) {
    if (!kztest::haveProgram("ffmpeg")) GTEST_SKIP() << "ffmpeg missing";
    kztest::TempDir dir;
    const std::string camera = cameraClip(), input = dir.file("in.mp4"), output = dir.file("out.mp4");
    ASSERT_FALSE(camera.empty());
    ASSERT_TRUE(ffmpeg({"-i", camera, "-map", "0:v", "-c", "copy", "-write_tmcd", "0", input}));
    uint32_t frames = 0;
    // All but the last sample in chunk 1; the last alone in a chunk 2 that has no offset.
    ASSERT_TRUE(rewriteMovie(input, "", [&](MovieAtom& m, uint64_t) {
        auto& t = *m.findTrack(fourcc("vide"))->Media.MediaInformation->SampleTable;
        frames = t.GetSampleCount();
        t.SampleToChunk.Entries = {{1, frames - 1, 1}, {2, 1, 1}};
        t.SampleToChunk.NumberOfEntries = 2;
        t.ChunkOffset.ChunkOffsetTable.resize(1);
        t.ChunkOffset.NumberOfEntries = 1;
    }));
    ASSERT_GT(frames, 2u);
    MovieAtom cameraMovie;
    ASSERT_EQ(cameraMovie.readFromFile(camera), 0u);
    uint32_t metadata = 0;
    ASSERT_EQ(cameraMovie.findTrack(fourcc("meta"))->Media.MediaInformation->GetSampleCount(&metadata), 0u);
    Progress progress;
    ASSERT_EQ(MP4MuxerCGIBin(input, camera, output, {kRemuxMetadataTrack}, 0.0, std::numeric_limits<double>::max(),
                             progress.callback()),
              0);
    ASSERT_FALSE(progress.calls.empty());
    for (const auto& c : progress.calls) EXPECT_EQ(c.second, double(frames + metadata));
    EXPECT_EQ(progress.calls.back().first, double(frames + metadata));
    MovieAtom out;
    ASSERT_EQ(out.readFromFile(output), 0u);
    uint32_t copied = 0;
    ASSERT_EQ(out.findTrack(fourcc("vide"))->Media.MediaInformation->GetSampleCount(&copied), 0u);
    EXPECT_EQ(copied, frames - 1);
}
