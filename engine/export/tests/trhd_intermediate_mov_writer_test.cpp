// The intermediate-codec MOV writer end to end: a 1080p clip (ffmpeg,
// testsrc2 and a tone) exported by the real driver into a file that ffprobe,
// ffmpeg, the atom library and the MOV reader read back: the codec tag, size,
// rate and frame count, the sound byte for byte, the samples where ffprobe
// finds them with their frame numbers and one GUID, half-second sound chunks.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "engine/export/trhd_intermediate_mov_writer.h"
#include "engine/import/engine_utilities.h"
#include "engine/import/mov_file_reader.h"
#include "engine/import/sample_buffer.h"
#include "export_fixtures.h"
#include "trhd_samples.h"

namespace trhdmovtest {

using exporttest::readPlayList;
using exporttest::setRange;
using exporttest::trackDocument;

// Exports playlists through the real driver into the MOV writer and checks the finished file, or
// the absence of one. Two writer subclasses sit between driver and writer: one copies the sound
// passing through, the other spoils it to force a failure. exportInto runs an export from range to
// final status, while the cancel test drives the exporter itself because it must act between
// Export and Wait. The largest test renders the same frames twice, first into a recording writer
// for reference pictures and then into the MOV, and compares the two. The core count query below
// replaces the machine's own, so that thread counts can be predicted.
int32_t fourCores(uint32_t* n) {
    *n = 4;
    return 0;
}

// Keeps the sound the driver hands over.
class CapturingWriter : public TRMediaPlayerExporterEncoderFileWriterTRHDIntermediateMOV {
public:
    CapturingWriter() : TRMediaPlayerExporterEncoderFileWriterTRHDIntermediateMOV(3) {}
    // Stopping here, while the override and the sound buffer still exist, matters because a
    // virtual call made during the base destructor would no longer reach this class.
    ~CapturingWriter() override { Stop(); }
    TRStatus EncodeAndWrite(TRMediaPlayerImageSetAsyncPipeline* set, TRMediaPlayerAudioChunk* chunk,
                            int32_t reserved) override {
        // The bytes are copied before the base class sees the chunk, so they are what the driver
        // delivered whatever the writer does with it. A missing chunk, or one whose size cannot be
        // read, adds nothing.
        uint64_t bytes = 0;
        if (chunk && chunk->getByteSize(&bytes) == kTROk) sound.insert(sound.end(), chunk->data(), chunk->data() + bytes);
        return TRMediaPlayerExporterEncoderFileWriterTRHDIntermediateMOV::EncodeAndWrite(set, chunk, reserved);
    }
    // Interleaved 16-bit stereo, so 4 bytes make one sound frame.
    std::vector<uint8_t> sound;
};

// Turns the driver's sound into 32-bit sound from a frame on, which the
// writer cannot put in the 16-bit chunk it is filling.
class FailingSoundWriter : public TRMediaPlayerExporterEncoderFileWriterTRHDIntermediateMOV {
public:
    FailingSoundWriter() : TRMediaPlayerExporterEncoderFileWriterTRHDIntermediateMOV(1) {}
    ~FailingSoundWriter() override { Stop(); }
    TRStatus EncodeAndWrite(TRMediaPlayerImageSetAsyncPipeline* set, TRMediaPlayerAudioChunk* chunk,
                            int32_t reserved) override {
        // Frames 0 to 15 pass unchanged, so the failure comes in the middle of an export that has
        // already taken sound. The frame number comes from the image set, so a call without one is
        // left alone.
        if (chunk && set && set->frameNumber >= 16) chunk->convert(32);
        return TRMediaPlayerExporterEncoderFileWriterTRHDIntermediateMOV::EncodeAndWrite(set, chunk, reserved);
    }
};

// Runs an export to its end and returns the first failure, either from starting it or from Wait.
// The range excludes its end: 0 to 60 gives 60 frames. The exporter lives only for this call,
// while the writer and the list stay the caller's and can be inspected afterwards.
TRStatus exportInto(TRMediaPlayerExporterEncoderFileWriter* writer, TRMediaPlayerPlayList* list, uint32_t in,
                    uint32_t out, bool audio = true) {
    setRange(list, in, out);
    TRMediaPlayerExporter exporter;
    EXPECT_EQ(kTROk, exporter.SetPlaylist(list));
    EXPECT_EQ(kTROk, exporter.SetEncoderFileWriter(writer));
    EXPECT_EQ(kTROk, exporter.ExportAudio(audio));
    if (TRStatus s = exporter.Export()) return s;
    return exporter.Wait();
}

// md5sum prints the digest, a space and the name. If it prints nothing the result is empty, so two
// failed calls would compare equal; callers need to check the length as well.
std::string md5Of(const std::string& path) {
    const std::string out = kztest::runCommand({"md5sum", path}).output;
    return out.substr(0, out.find(' '));
}

// ffprobe's packets of one stream: offset and size.
std::vector<std::pair<uint64_t, uint32_t>> packets(const std::string& path, const char* stream) {
    std::vector<std::pair<uint64_t, uint32_t>> v;
    std::istringstream lines(kztest::runCommand({"ffprobe", "-v", "error", "-select_streams", stream, "-show_entries",
                                                 "packet=pos,size", "-of", "csv=p=0", path})
                                 .output);
    std::string line;
    while (std::getline(lines, line)) {
        const size_t comma = line.find(',');
        if (comma == std::string::npos) continue;
        // ffprobe prints the size before the position, whatever order was asked for: "1234,48"
        // becomes offset 48 and size 1234.
        v.emplace_back(std::stoull(line.substr(comma + 1)), uint32_t(std::stoul(line.substr(0, comma))));
    }
    return v;
}

// Made once and shared by the tests of this process. The folder is static too, so the clip stays
// on disk until the process ends.
const std::string& hdClip() {
    static kztest::TempDir dir;
    static const std::string path = [] {
        exporttest::testClip();  // starts the decode runtime
        // At 2.2 seconds the clip outlasts the 60 exported frames, which take 60 * 1001 / 30000 =
        // 2.002 seconds.
        return exporttest::makeToneClip(dir.file("hd.mp4"), "1920x1080", "2.2");
    }();
    return path;
}

TEST(TRHDIntermediateMOVWriter, MakesItsComponentsAndLetsTestsSetTheCoreCount) {
    TRMediaPlayerExporterEncoderFileWriterTRHDIntermediateMOV writer(3);
    ASSERT_TRUE(writer.IsValid());
    EXPECT_TRUE(writer.SupportsAudio());
    int32_t v[6] = {};
    ASSERT_EQ(kTROk, writer.GetVideoPixelFormat(&v[0]));
    ASSERT_EQ(kTROk, writer.GetVideoBitDepth(&v[1]));
    ASSERT_EQ(kTROk, writer.GetAudioBitsPerSample(&v[2]));
    ASSERT_EQ(kTROk, writer.GetAudioTrackCount(&v[3]));
    ASSERT_EQ(kTROk, writer.GetAudioChannelCount(&v[4]));
    ASSERT_EQ(kTROk, writer.GetAudioByteOrder(&v[5]));
    // In the order asked above: pixel format, video bit depth, bits per sound sample, tracks,
    // channels and byte order. The 16 bits and 2 channels are what the 4 bytes per sound frame
    // elsewhere rest on.
    EXPECT_EQ((std::vector<int32_t>{6, 8, 16, 1, 2, 1}), std::vector<int32_t>(v, v + 6));

    writer.setCoreCountQuery(fourCores);
    TRMediaPlayerEncoderTRHD* encoder = writer.videoEncoder();
    ASSERT_NE(nullptr, encoder);
    for (const auto& c : {std::pair<uint32_t, uint32_t>{1080, 2}, {2160, 1}}) {
        // Multiplying before dividing keeps the width exact: 1080 * 16 / 9 is 1920 and 2160 * 16 /
        // 9 is 3840. With four cores reported, the larger picture gets one thread and the smaller
        // one two.
        ASSERT_EQ(kTROk, encoder->Prepare(c.first * 16 / 9, c.first, 8));
        EXPECT_EQ(c.second, encoder->threadCount()) << c.first << " lines";
        // Each round stops the encoder, so the next Prepare does not start on a running one.
        EXPECT_EQ(kTROk, encoder->Stop());
    }
}

// 60 frames of 1080p at 30000/1001 with sound.
TEST(TRHDIntermediateMOVWriter, ExportOfAClipReadsBackWithOutsideTools) {
    REQUIRE_FFMPEG();
    if (hdClip().empty() || !kztest::haveProgram("ffprobe") || !kztest::haveProgram("md5sum"))
        GTEST_SKIP() << "needs ffmpeg, ffprobe and md5sum";
    const exporttest::Format hd{1920, 1080, 1001, 30000, 48000};
    const std::string document = trackDocument(exporttest::clipEntry(hdClip(), 2.2));
    // The first frame, one near the middle and the last of the 60.
    const std::vector<uint32_t> measured = {0, 31, 59};
    // Uncompressed reference pictures by frame number. Only the measured frames are kept, as each
    // takes 1920 * 1080 * 4 bytes, about 8 MB.
    std::map<uint32_t, std::vector<uint8_t>> alone;
    {
        auto list = readPlayList(document, hd);
        ASSERT_NE(nullptr, list);
        exporttest::RecordingWriter reference;
        reference.onFrame = [&](TRMediaPlayerImageSetAsyncPipeline* set, TRMediaPlayerImage* image) {
            if (std::find(measured.begin(), measured.end(), set->frameNumber) == measured.end()) return;
            void* p = nullptr;
            image->getPixels(&p, nullptr);
            // The pixels belong to the image, so they are copied while the callback runs.
            alone[set->frameNumber].assign(static_cast<uint8_t*>(p),
                                           static_cast<uint8_t*>(p) + image->getPixelDataSize());
        };
        ASSERT_EQ(kTROk, reference.SetFileName("/nonexistent/out"));
        ASSERT_EQ(kTROk, exportInto(&reference, list.get(), 0, 60, false));
        // Without this check a frame that was never recorded would silently drop out of the
        // picture comparison at the end, which skips numbers not found here.
        ASSERT_EQ(measured.size(), alone.size());
    }

    kztest::TempDir dir;
    const std::string out = dir.file("out.mov");
    // The second export reads a fresh playlist from the same document, so nothing the first run
    // did to its list carries over.
    auto list = readPlayList(document, hd);
    ASSERT_NE(nullptr, list);
    CapturingWriter writer;
    writer.setCoreCountQuery(fourCores);
    ASSERT_TRUE(writer.IsValid());
    ASSERT_EQ(kTROk, writer.SetFileName(out));
    ASSERT_EQ(kTROk, exportInto(&writer, list.get(), 0, 60));

    EXPECT_EQ("codec_tag_string=TRHD\nwidth=1920\nheight=1080\nr_frame_rate=30000/1001\nnb_frames=60\n",
              kztest::runCommand({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                                  "stream=codec_tag_string,width,height,r_frame_rate,nb_frames", "-of",
                                  "default=nw=1", out})
                  .output);
    EXPECT_EQ("codec_name=pcm_s16le\nsample_rate=48000\nchannels=2\n",
              kztest::runCommand({"ffprobe", "-v", "error", "-select_streams", "a:0", "-show_entries",
                                  "stream=codec_name,sample_rate,channels", "-of", "default=nw=1", out})
                  .output);

    // The sound as ffmpeg reads it is the sound the audio renderer produced.
    ASSERT_FALSE(writer.sound.empty());
    const std::string rendered = dir.file("rendered.pcm"), extracted = dir.file("extracted.pcm");
    // The temporary stream closes at the end of this statement, so the file is complete before
    // md5sum reads it.
    std::ofstream(rendered, std::ios::binary)
        .write(reinterpret_cast<const char*>(writer.sound.data()), std::streamsize(writer.sound.size()));
    ASSERT_EQ(0, kztest::runCommand({"ffmpeg", "-v", "error", "-y", "-i", out, "-map", "0:a", "-f", "s16le", extracted})
                     .exitCode);
    // A full digest proves that md5sum really ran; the comparison after it would also hold for two
    // empty strings.
    EXPECT_EQ(32u, md5Of(rendered).size());
    EXPECT_EQ(md5Of(rendered), md5Of(extracted));

    // Sound chunks of half a second, the last one shorter.
    TRMediaPlayerMOVFileReader reader;
    ASSERT_EQ(kTROk, reader.open(out));
    const uint64_t soundFrames = writer.sound.size() / 4;
    // The loop has no bound of its own: the first chunk the reader refuses ends it, and its number
    // is then the count of chunks. It must equal the sound length divided by 24000, rounded up.
    // For 96096 sound frames that is 5, the last one holding 96.
    for (uint32_t chunk = 0;; ++chunk) {
        uint64_t offset = 0, bytes = 0;
        uint32_t first = 0;
        if (reader.movie.GetSoundChunk(0, chunk, &offset, &bytes, &first)) {
            EXPECT_EQ(chunk, uint32_t((soundFrames + 23999) / 24000));
            break;
        }
        EXPECT_EQ(chunk * 24000u, first);
        // Every chunk but the last is 24000 * 4 = 96000 bytes; the last holds what remains.
        EXPECT_EQ(std::min<uint64_t>(24000, soundFrames - first) * 4, bytes) << "chunk " << chunk;
    }

    // The reader finds every sample where ffprobe does; each carries its frame
    // number, the processing mark and the export's one GUID.
    uint32_t codec = 0, width = 0, height = 0, duration = 0, scale = 0, count = 0;
    ASSERT_EQ(kTROk, reader.getCodec(&codec));
    ASSERT_EQ(kTROk, reader.getFrameSize(&width, &height));
    ASSERT_EQ(kTROk, reader.getFrameRate(&duration, &scale));
    ASSERT_EQ(kTROk, reader.getFrameCount(&count));
    EXPECT_EQ(trFourCC("TRHD"), codec);
    EXPECT_EQ((std::vector<uint32_t>{1920, 1080, 1001, 30000, 60}),
              (std::vector<uint32_t>{width, height, duration, scale, count}));
    const auto probed = packets(out, "v:0");
    // The test stops here on a wrong count because the loop below indexes this list by sample
    // number.
    ASSERT_EQ(60u, probed.size());
    std::vector<uint8_t> guid;
    for (uint32_t i = 0; i < count; ++i) {
        uint64_t offset = 0;
        uint32_t size = 0;
        ASSERT_EQ(0u, reader.movie.LookupVideoSample(i, &offset, &size));
        EXPECT_EQ(probed[i], std::make_pair(offset, size)) << "sample " << i;
        TRMediaPlayerSampleBuffer buffer;
        ASSERT_EQ(kTROk, reader.readVideoSample(i, &buffer));
        uint32_t tupleSize = 0, type = 0, frame = 0, prcs = 0;
        // The result points into the sample buffer and need not be aligned for a 32-bit read,
        // hence the memcpy into frame.
        const uint8_t* v = findSampleMetadataTuple(buffer.data(), size, "UFRM", &tupleSize, &type);
        ASSERT_NE(nullptr, v);
        std::memcpy(&frame, v, 4);
        EXPECT_EQ(i, frame);
        v = findSampleMetadataTuple(buffer.data(), size, "PRCS", &tupleSize, &type);
        ASSERT_NE(nullptr, v);
        std::memcpy(&prcs, v, 4);
        EXPECT_EQ(65535u, prcs);
        v = findSampleMetadataTuple(buffer.data(), size, "GUID", &tupleSize, &type);
        ASSERT_NE(nullptr, v);
        ASSERT_EQ(16u, tupleSize);
        // The first sample sets the GUID and the later ones are held against it, so the value
        // itself is not tested, only that it stays the same. The size check before it keeps the
        // 16-byte copy within the tuple.
        if (guid.empty()) guid.assign(v, v + 16);
        EXPECT_EQ(guid, std::vector<uint8_t>(v, v + 16));
        // All samples have their metadata checked, but only the measured frames are decoded and
        // compared as pictures.
        if (!alone.count(i)) continue;
        const std::vector<uint8_t> sample(buffer.data(), buffer.data() + size);
        const std::string name = "f" + std::to_string(i);
        // The reference goes through 10-bit 4:2:2 in ffmpeg first, so the colour detail that
        // format cannot hold is not counted against the codec.
        const std::string ref =
            trhdtest::yuv422Reference(dir, name, trhdtest::writePpm(dir, name, alone[i], 1920, 1080));
        const std::string mine = trhdtest::writePpm(dir, name + "_mine", trhdtest::decode(sample), 1920, 1080);
        // With a peak of 255, 40 dB means a mean squared error of about 6.5, or some 2.5 levels
        // per channel.
        EXPECT_GE(kztest::psnr(ref, mine), 40.0) << "frame " << i;
    }
}

// A video-only export at render scale 2: no sound track, half the size.
TEST(TRHDIntermediateMOVWriter, VideoOnlyHalfScaleExportHasNoSoundTrack) {
    if (!kztest::haveProgram("ffprobe")) return kztest::reportMissingTool("ffprobe");
    const exporttest::Format hd{1920, 1080, 1001, 30000, 48000};
    // A plain colour card needs no source clip, so ffprobe is the only outside tool here.
    auto list = readPlayList(trackDocument(exporttest::colourCard(0.2, 0.4, 0.6, 0.5)), hd);
    ASSERT_NE(nullptr, list);
    kztest::TempDir dir;
    const std::string out = dir.file("out.mov");
    TRMediaPlayerExporterEncoderFileWriterTRHDIntermediateMOV writer(1);
    ASSERT_EQ(kTROk, writer.SetFileName(out));
    // The scale has to be set before the export starts. It divides both sides: 1920 x 1080 becomes
    // 960 x 540.
    writer.sharedState()->renderScale = 2;
    ASSERT_EQ(kTROk, exportInto(&writer, list.get(), 0, 5, false));
    // ffprobe is not limited to one stream here, so a sound track would add a second line and
    // break the comparison.
    EXPECT_EQ("video,TRHD,960,540,5\n",
              kztest::runCommand({"ffprobe", "-v", "error", "-show_entries",
                                  "stream=codec_type,codec_tag_string,width,height,nb_frames", "-of", "csv=p=0", out})
                  .output);
}

// Sound that changes format mid-export ends the export as failed, and it
// leaves nothing: no file under the name, no temporary beside it.
TEST(TRHDIntermediateMOVWriter, AFailedExportLeavesNothing) {
    auto list = readPlayList(trackDocument(exporttest::colourCard(0.2, 0.4, 0.6, 2.0)));
    ASSERT_NE(nullptr, list);
    kztest::TempDir dir;
    const std::string out = dir.file("out.mov");
    FailingSoundWriter writer;
    ASSERT_EQ(kTROk, writer.SetFileName(out));
    // The range runs well past frame 16, where the sound changes. The writer's failure has to
    // travel through the driver and come back as the status of the export.
    EXPECT_EQ(TRStatus(30), exportInto(&writer, list.get(), 0, 50));
    // An empty folder covers a temporary file of any name. The writer still exists at this point,
    // so the clean-up cannot have waited for its destructor.
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

// A cancelled export leaves nothing either.
TEST(TRHDIntermediateMOVWriter, ACancelledExportLeavesNothing) {
    auto list = readPlayList(trackDocument(exporttest::colourCard(0.2, 0.4, 0.6, 10.0)));
    ASSERT_NE(nullptr, list);
    kztest::TempDir dir;
    const std::string out = dir.file("out.mov");
    TRMediaPlayerExporterEncoderFileWriterTRHDIntermediateMOV writer(1);
    ASSERT_EQ(kTROk, writer.SetFileName(out));
    // 300 frames make the export long enough to be still running when the cancel arrives.
    setRange(list.get(), 0, 300);
    TRMediaPlayerExporter exporter;
    ASSERT_EQ(kTROk, exporter.SetPlaylist(list.get()));
    ASSERT_EQ(kTROk, exporter.SetEncoderFileWriter(&writer));
    exporttest::Heard<double> progress;
    // The listener writes into progress, which is declared first and so outlives it.
    GlobalCallerCallType_double_Procedure listener(&progress, [&](double p) { progress.push(p); });
    exporter.AddNormalizedExportProgressNotificationRequest(&listener);
    ASSERT_EQ(kTROk, exporter.Export());
    // Ten progress reports show that the export is well under way, so the cancel meets an export
    // at work and not one about to start.
    ASSERT_TRUE(kztest::eventually([&] { return progress.get().size() >= 10; }, 20000));
    EXPECT_EQ(kTROk, exporter.Cancel());
    // Cancel only reports that the request was taken; the export's own end comes from Wait. The
    // folder may be looked at only after that.
    EXPECT_EQ(kTRExportCancelled, exporter.Wait());
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

}  // namespace trhdmovtest
