// Media service: the identifier of a 4 GiB movie (only the movie atom and a
// few KiB are read) beside ffprobe opening the same file; a request answered
// with 1,000 items beside a bare publish/receive of the same size; a video's
// four pictures (1080p and 4K H.264) beside libavcodec doing the same work in
// process and four ffmpeg grabs of the same times; and the import of 100 mixed files with the time of each stage.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include <chrono>
#include <cstdio>
#include <condition_variable>
#include <map>
#include <mutex>

#include "app-desktop/mediaservice/media_service_process.h"
#include "app-desktop/mediaservice/photo_thumbnailer.h"
#include "app-desktop/mediaservice/video_thumbnailer.h"
#include "app-desktop/mediaservice/zemi/media_metadata.h"
#include "app-desktop/mediaservice/zemi/zemi.h"
#include "quicktime/jpeg_reader.h"
#include "quicktime/byte_io.h"
#include "quicktime/movie_atoms.h"
#include "sdk-core/msgbus/msgbus.h"
#include "testsupport/testsupport.h"

using namespace TessarinQuickTime64Atom;

namespace {

// ftyp, a sparse 4 GiB mdat, then the movie atom. Empty on failure.
std::string makeLargeMovie(const kztest::TempDir& dir) {
    const std::string path = dir.file("large.mp4");
    // Bytes before the media data: 32 set aside for ftyp and 16 for the mdat header in its 64-bit
    // form. The sample offsets in the movie atom start from this sum, so it has to agree with the
    // bytes written further down.
    const uint64_t headerBytes = 32 + 16, mdatPayload = 4ull << 30;
    // 4294967296 / 3000 rounds down to 1431655 bytes a sample, leaving the last 2,296 bytes of the
    // payload outside any sample.
    const uint32_t samples = 3000, sampleSize = uint32_t(mdatPayload / samples);
    MovieAtom movie;
    movie.MovieHeader.TimeScale = 1000;
    movie.addVideoTrack(3840, 2160, 1, 1, 24, fourcc("avc1"), 0, 0, "AVC", "Video");
    // At 30000 ticks a second, 1001 ticks a sample is 29.97 frames a second; 3000 samples last
    // 3,003,000 ticks, or 100.1 seconds.
    movie.Tracks[0].Media.MediaHeader.TimeScale = 30000;
    movie.addVideoSamples(headerBytes, std::vector<uint32_t>(samples, sampleSize), 1001);
    movie.Tracks[0].Media.MediaHeader.Duration = 1001ull * samples;
    std::vector<uint8_t> moov;
    if (movie.writeToBytes(moov) != 0) return {};
    FtypAtom ftyp;
    std::vector<uint8_t> head(32);
    MemoryByteWriter w(head.data(), head.size());
    ftyp.Write(w);
    // Cut to what the atom really wrote, so the mdat header follows it without a gap.
    head.resize(w.position());
    // The size counts its own 16-byte header: 2^32 + 16, one reason why the 32-bit size field
    // cannot hold it.
    const uint64_t mdatSize = 16 + mdatPayload;
    // Written big-endian, as the format demands. A size field of 1 says that the real size follows
    // the type as 64 bits, here a high word of 1 and a low word of 16.
    for (uint32_t v : {1u, 0x6D646174u, uint32_t(mdatSize >> 32), uint32_t(mdatSize)})
        for (int s = 24; s >= 0; s -= 8) head.push_back(uint8_t(v >> s));
    int fd = ::open(path.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0600);
    if (fd < 0) return {};
    // Writing the movie atom at its far offset leaves a hole where the payload would be. On a file
    // system with sparse files the 4 GiB take almost no disk space or time, and reading the hole
    // yields zeros.
    bool ok = ::pwrite(fd, head.data(), head.size(), 0) == ssize_t(head.size()) &&
              ::pwrite(fd, moov.data(), moov.size(), off_t(head.size() + mdatPayload)) == ssize_t(moov.size());
    ::close(fd);
    return ok ? path : std::string();
}

void BM_ZemiOf4GiBMovie(benchmark::State& state) {
    kztest::TempDir dir;
    const std::string path = makeLargeMovie(dir);
    if (path.empty()) return state.SkipWithError("could not write the movie");
    for (auto _ : state) {
        // A new calculator for every pass, so no state of the object carries over from the pass
        // before.
        ZEMICalculator calculator;
        std::string zemi;
        if (calculator.Calculate(path, &zemi) != 0) return state.SkipWithError("no identifier");
        benchmark::DoNotOptimize(zemi);
    }
}
BENCHMARK(BM_ZemiOf4GiBMovie)->Unit(benchmark::kMillisecond);

void BM_FfprobeOpensSameMovie(benchmark::State& state) {
    if (!kztest::haveProgram("ffprobe")) return state.SkipWithError("ffprobe missing");
    kztest::TempDir dir;
    const std::string path = makeLargeMovie(dir);
    for (auto _ : state)
        benchmark::DoNotOptimize(
            kztest::runCommand({"ffprobe", "-v", "quiet", "-show_entries", "format=duration", path}).exitCode);
}
BENCHMARK(BM_FfprobeOpensSameMovie)->Unit(benchmark::kMillisecond);

// A library that answers every list query with the same 1,000 items.
struct ThousandItems : MediaStore {
    // The texts are built once, before any request, so making them is not part of the answer time.
    ThousandItems() {
        for (int i = 0; i < 1000; ++i)
            items.push_back("{\"Url\":\"/media/KAVX" + std::to_string(i) + ".MP4\",\"Zemi\":\"" + std::to_string(i) +
                            "\",\"MediaType\":\"video\",\"SyncStatus\":8,\"Width\":3840,\"Height\":2160}");
    }
    std::string getUserId() override { return "user"; }
    void setUserId(const std::string&) override {}
    int addMedia(const std::string&) override { return 0; }
    // Copies all 1,000 texts for each request whatever the filter says, and that copy is counted
    // in the answer time. The total is optional and skipped when null.
    int getMediaList(const std::string&, std::vector<std::string>* out, int64_t* total) override {
        *out = items;
        if (total) *total = int64_t(items.size());
        return 0;
    }
    // From here on the calls report success and leave their output arguments untouched; the
    // benchmark sends nothing but list requests.
    int getRecentMedia(const std::string&, std::vector<std::string>*, int64_t*) override { return 0; }
    int getMediaByZemis(const std::vector<std::string>&, std::vector<std::string>*) override { return 0; }
    int getMediaByZemiOrFilename(const std::string&, std::string*) override { return 0; }
    int replaceFolderPath(const std::string&, const std::string&) override { return 0; }
    int addLumitag(const std::string&, int32_t) override { return 0; }
    int deleteLumitag(const std::string&, int32_t) override { return 0; }
    int createCollection(const std::string&, int64_t*) override { return 0; }
    int renameCollection(int64_t, const std::string&) override { return 0; }
    int addMediaToCollection(int64_t, int64_t) override { return 0; }
    int deleteMediaFromCollection(int64_t, int64_t) override { return 0; }
    int deleteCollection(int64_t) override { return 0; }
    int getCollections(std::vector<std::string>*) override { return 0; }
    int getCollectionMedia(int64_t, std::vector<std::string>*) override { return 0; }
    std::vector<std::string> items;
};

// Counts the messages on one topic and lets the benchmark thread sleep until the next one. The
// counter and the last length are shared between threads and guarded by one mutex.
class Waiter : public KXMsgBusClient {
public:
    Waiter(KXMsgBus* bus, const std::string& topic) : KXMsgBusClient(bus, "waiter"), m_topic(topic) {}
    // Detaches here because the base destructor runs only after the mutex and the condition
    // variable used by onMessageReceipt are gone.
    ~Waiter() override { detach(); }
    // Subscribing on connect rather than in the constructor means there is a connection to carry
    // the request.
    void onConnect(int) override { subscribe(m_topic, 2); }
    void onDisconnect(int) override {}
    void onPublish(int) override {}
    void onMessageReceipt(const std::string&, KXMsgBusMessage* message, int) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Length first, then count, both under the lock: whoever sees the new count also sees the
        // length of that message or of a later one.
        m_bytes = size_t(message->getLength());
        ++m_count;
        m_cond.notify_all();
    }
    // Waits (10 s at most) for the message after the n-th.
    bool waitBeyond(int n) {
        std::unique_lock<std::mutex> lock(m_mutex);
        // The counter is tested before sleeping, so an answer that came between the publish and
        // this call is not missed. False means that 10 seconds passed without one.
        return m_cond.wait_for(lock, std::chrono::seconds(10), [&] { return m_count > n; });
    }
    int count() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_count;
    }
    size_t bytes() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_bytes;
    }

private:
    std::string m_topic;
    std::mutex m_mutex;
    std::condition_variable m_cond;
    int m_count = 0;
    size_t m_bytes = 0;
};

// Carries the size of the last answer from the request benchmark to the echo benchmark registered
// after it. It stays 0 when the request benchmark did not run or stopped early, and the echo then
// uses 400,000 bytes.
size_t g_answerBytes = 0;

void BM_RequestThousandItemAnswer(benchmark::State& state) {
    kztest::MosquittoBroker broker;
    kztest::TempDir dir;
    KXMsgBus serviceBus("media", "127.0.0.1", broker.port(), "", "");
    MediaServiceOptions options;
    // The canned library stands in for the database, leaving the service's own handling and the
    // broker to be measured.
    options.store.reset(new ThousandItems);
    MediaServiceMsgBusClient endpoint(&serviceBus, std::move(options));
    KXMsgBus bus("benchpage", "127.0.0.1", broker.port(), "", "");
    Waiter waiter(&bus, "kavex/media/command/mediainfo");
    if (serviceBus.connect() != 0 || bus.connect() != 0) return state.SkipWithError("no broker");
    const KXMsgBusMessage request(
        "{\"msgGUID\":\"MediaService::MediaRequest\",\"requestid\":\"b\",\"MediaFilter\":{\"filterID\":\"b\"}}");
    for (auto _ : state) {
        // Taken before the publish, since an answer arriving between a publish and a later count
        // would be treated as old and the wait would time out.
        const int before = waiter.count();
        bus.publish("kavex/media/command/mediareq", request);
        if (!waiter.waitBeyond(before)) return state.SkipWithError("no answer");
    }
    g_answerBytes = waiter.bytes();
    state.counters["answer_bytes"] = double(g_answerBytes);
    // The service is shut down while both buses are still connected, and the buses follow.
    endpoint.shutdown();
    bus.disconnect();
    serviceBus.disconnect();
}
BENCHMARK(BM_RequestThousandItemAnswer)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same payload size through the broker and back, with no service between.
void BM_BareEchoOfSameSize(benchmark::State& state) {
    kztest::MosquittoBroker broker;
    KXMsgBus bus("benchecho", "127.0.0.1", broker.port(), "", "");
    Waiter waiter(&bus, "bench/echo");
    if (bus.connect() != 0) return state.SkipWithError("no broker");
    const KXMsgBusMessage payload(std::string(g_answerBytes ? g_answerBytes : 400000, 'x'));
    for (auto _ : state) {
        const int before = waiter.count();
        bus.publish("bench/echo", payload);
        if (!waiter.waitBeyond(before)) return state.SkipWithError("no echo");
    }
    bus.disconnect();
}
BENCHMARK(BM_BareEchoOfSameSize)->Unit(benchmark::kMillisecond)->UseRealTime();

// ---- pictures and import

// A 4-second H.264 clip of the given height (16:9), made once per run.
std::string clipOfHeight(int height) {
    // The folder and the map live for the whole run, so the clips stay on disk for every benchmark
    // that asks for the same height.
    static kztest::TempDir dir;
    static std::map<int, std::string> made;
    auto it = made.find(height);
    if (it != made.end()) return it->second;
    const std::string path = dir.file("clip" + std::to_string(height) + ".mp4");
    // Multiplied before dividing so that integer arithmetic stays exact: 1080 * 16 / 9 = 1920 and
    // 2160 * 16 / 9 = 3840.
    const std::string size = std::to_string(height * 16 / 9) + "x" + std::to_string(height);
    const bool ok = kztest::runCommand({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                                        "testsrc2=d=4:r=30:s=" + size, "-c:v", "libx264", "-preset", "ultrafast",
                                        "-g", "30", "-pix_fmt", "yuv420p", path})
                        .exitCode == 0;
    // A failure is remembered too, as an empty path, so a missing ffmpeg is tried once per height
    // and not by each benchmark.
    return made[height] = ok ? path : std::string();
}

// Fractions of the clip length. In the 4-second clips they fall at 0, 1, 2 and 3 seconds, where a
// keyframe interval of 30 at 30 frames a second also puts a keyframe, so little decoding is needed
// to reach them.
const double kPositions[] = {0.0, 0.25, 0.5, 0.75};

// The allocator set up as the media service program sets it at start.
const bool kProgramAllocator = (VideoThumbnailer::keepFrameBuffersInHeap(), true);

void BM_FourVideoPictures(benchmark::State& state) {
    const std::string clip = clipOfHeight(int(state.range(0)));
    if (clip.empty()) return state.SkipWithError("ffmpeg could not make the clip");
    kztest::TempDir out;
    for (auto _ : state) {
        // Created and opened in every pass, so the time includes opening the file, as it does for
        // the libavcodec counterpart.
        VideoThumbnailer grabber(480, 270);
        if (grabber.open(clip) != 0) return state.SkipWithError("not opened");
        std::vector<VideoThumbnailer::Picture> pictures;
        // All four are gathered first and handed over in one call, which returns a result code per
        // picture. The names, such as 0.250000.jpg, repeat in each pass and the files are
        // overwritten.
        for (double p : kPositions) pictures.push_back({out.file(std::to_string(p) + ".jpg"), p});
        for (int rc : grabber.createThumbnails(pictures))
            if (rc != 0) return state.SkipWithError("no picture");
    }
}
BENCHMARK(BM_FourVideoPictures)->Arg(1080)->Arg(2160)->Unit(benchmark::kMillisecond)->UseRealTime();

// The fair anchor: libavcodec doing the straightforward work in process, the file
// and decoder opened once: per position seek, decode to the time, scale to
// 480x270 and encode a JPEG.
struct AnchorClip {
    // The pointers start as null so that the destructor can run after open() stopped at any step;
    // the free functions accept a pointer to null.
    AVFormatContext* format = nullptr;
    AVCodecContext* decoder = nullptr;
    AVCodecContext* jpeg = nullptr;
    int stream = -1;
    ~AnchorClip() {
        avcodec_free_context(&jpeg);
        avcodec_free_context(&decoder);
        avformat_close_input(&format);
    }
    // Opens the file, its best video stream with a decoder, and a JPEG encoder of fixed size.
    // False at the first step that fails, with whatever was already allocated left to the
    // destructor.
    bool open(const std::string& path) {
        const AVCodec* codec = nullptr;
        if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) != 0) return false;
        stream = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
        if (stream < 0 || !(decoder = avcodec_alloc_context3(codec)) ||
            avcodec_parameters_to_context(decoder, format->streams[stream]->codecpar) < 0 ||
            avcodec_open2(decoder, codec, nullptr) < 0)
            return false;
        const AVCodec* mjpeg = avcodec_find_encoder(AV_CODEC_ID_MJPEG);
        if (!mjpeg || !(jpeg = avcodec_alloc_context3(mjpeg))) return false;
        jpeg->width = 480;
        jpeg->height = 270;
        // Full-range 4:2:0, the form the JPEG encoder takes; the scaled frame in grab() must use
        // the same format and size.
        jpeg->pix_fmt = AV_PIX_FMT_YUVJ420P;
        // The encoder refuses to open without a time base. The value has no effect on a single
        // still picture.
        jpeg->time_base = AVRational{1, 25};
        return avcodec_open2(jpeg, mjpeg, nullptr) == 0;
    }
    // Takes one picture at a fraction of the stream's length. The format context and both codecs
    // are reused from call to call, so open() must have succeeded first.
    bool grab(double position, const std::string& out) {
        AVStream* st = format->streams[stream];
        // In units of the stream's own time base, the same as the frame timestamps it is compared
        // with: a duration of 61440 at position 0.5 gives 30720.
        const int64_t target = int64_t(position * double(st->duration));
        // Backward makes the seek land on a keyframe at or before the target, from which the
        // decoder can work forward to it.
        av_seek_frame(format, stream, target, AVSEEK_FLAG_BACKWARD);
        // Drops frames and references left from the previous position, and takes the decoder out
        // of the draining state that a null packet puts it in. Without this the old references
        // would mix with the new packets.
        avcodec_flush_buffers(decoder);
        AVPacket* packet = av_packet_alloc();
        AVFrame* frame = av_frame_alloc();
        bool have = false;
        while (!have && av_read_frame(format, packet) >= 0) {
            if (packet->stream_index == stream) avcodec_send_packet(decoder, packet);
            // Each read hands over a new reference, which must be released whether or not the
            // packet belonged to the video stream.
            av_packet_unref(packet);
            // One packet may yield no frame or several, so frames are drained until the decoder
            // wants more input or the first one at or past the target appears.
            while (!have && avcodec_receive_frame(decoder, frame) == 0)
                if (frame->best_effort_timestamp >= target) have = true;
        }
        if (!have) {
            avcodec_send_packet(decoder, nullptr);
            while (avcodec_receive_frame(decoder, frame) == 0) have = true;
        }
        bool ok = false;
        AVFrame* small = av_frame_alloc();
        // Size and format have to be set before av_frame_get_buffer, which works out the planes
        // from them.
        small->width = 480;
        small->height = 270;
        small->format = AV_PIX_FMT_YUVJ420P;
        // Stays null when no frame was found, which skips the scaling and encoding and makes the
        // call return false.
        SwsContext* sws = have ? sws_getContext(frame->width, frame->height, AVPixelFormat(frame->format), 480, 270,
                                                AV_PIX_FMT_YUVJ420P, SWS_BICUBIC, nullptr, nullptr, nullptr)
                               : nullptr;
        if (sws && av_frame_get_buffer(small, 0) == 0) {
            sws_scale(sws, frame->data, frame->linesize, 0, frame->height, small->data, small->linesize);
            // Each JPEG stands alone, so one frame in gives one packet out without feeding further
            // frames or flushing. The packet object from the reading loop is empty by now and is
            // used again.
            if (avcodec_send_frame(jpeg, small) == 0 && avcodec_receive_packet(jpeg, packet) == 0) {
                FILE* f = std::fopen(out.c_str(), "wb");
                // Counts as done only when every byte of the picture was accepted; a file that
                // could not be opened gives false as well.
                ok = f && std::fwrite(packet->data, 1, size_t(packet->size), f) == size_t(packet->size);
                if (f) std::fclose(f);
                av_packet_unref(packet);
            }
        }
        // These calls accept null, so one exit path serves both success and failure.
        sws_freeContext(sws);
        av_frame_free(&small);
        av_frame_free(&frame);
        av_packet_free(&packet);
        return ok;
    }
};

void BM_FourLibavcodecPictures(benchmark::State& state) {
    const std::string clip = clipOfHeight(int(state.range(0)));
    if (clip.empty()) return state.SkipWithError("ffmpeg could not make the clip");
    kztest::TempDir out;
    for (auto _ : state) {
        // Inside the loop, so opening the file and both codecs is paid once per pass and spread
        // over four pictures.
        AnchorClip anchor;
        if (!anchor.open(clip)) return state.SkipWithError("not opened");
        for (double p : kPositions)
            if (!anchor.grab(p, out.file(std::to_string(p) + ".jpg"))) return state.SkipWithError("no picture");
    }
}
BENCHMARK(BM_FourLibavcodecPictures)->Arg(1080)->Arg(2160)->Unit(benchmark::kMillisecond)->UseRealTime();

// The ffmpeg program, a run per picture: includes four process starts.
void BM_FourFfmpegGrabs(benchmark::State& state) {
    const std::string clip = clipOfHeight(int(state.range(0)));
    if (clip.empty()) return state.SkipWithError("ffmpeg could not make the clip");
    kztest::TempDir out;
    for (auto _ : state)
        for (double p : kPositions)
            kztest::runCommand({"ffmpeg", "-v", "error", "-y", "-ss", std::to_string(4.0 * p), "-i", clip,
                                "-frames:v", "1", "-vf", "scale=480:270", out.file(std::to_string(p) + ".jpg")});
}
BENCHMARK(BM_FourFfmpegGrabs)->Arg(1080)->Arg(2160)->Unit(benchmark::kMillisecond)->UseRealTime();

// 50 one-second clips and 50 photos, all different, made by two ffmpeg runs.
struct MixedFiles {
    kztest::TempDir dir;
    std::vector<std::pair<std::string, std::string>> files;  // path, type
    MixedFiles() {
        // 50 seconds at 25 frames a second with a keyframe every 25 frames. The segmenter cuts at
        // keyframes, so this interval is what lets each clip be one second long.
        const bool clips = kztest::runCommand({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                                               "testsrc2=d=50:r=25:s=640x360", "-c:v", "libx264", "-preset",
                                               "ultrafast", "-g", "25", "-f", "segment", "-segment_time", "1",
                                               "-reset_timestamps", "1", dir.file("clip%03d.mp4")})
                               .exitCode == 0;
        // One frame a second for 50 seconds gives 50 photos in a single run.
        const bool photos = kztest::runCommand({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                                                "testsrc2=d=50:r=1:s=1920x1080", "-q:v", "3",
                                                dir.file("photo%03d.jpg")})
                                .exitCode == 0;
        // After a failed run the list stays empty, and the benchmark notices that by checking for
        // 100 entries.
        if (!clips || !photos) return;
        for (int i = 0; i < 50; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "clip%03d.mp4", i);
            files.push_back({dir.file(name), "video"});
            // ffmpeg numbers the segments from 0 but the pictures from 1, so the first pair is
            // clip000.mp4 and photo001.jpg.
            std::snprintf(name, sizeof name, "photo%03d.jpg", i + 1);
            files.push_back({dir.file(name), "photo"});
        }
    }
};

// Uses the steady clock, which never runs backwards when the system time is changed.
double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The whole add of 100 files into a fresh library; the counters split one
// extra pass by stage (identifier, metadata readers, pictures; the rest is
// the database and the notices).
void BM_Import100MixedFiles(benchmark::State& state) {
    static MixedFiles mixed;
    if (mixed.files.size() != 100) return state.SkipWithError("ffmpeg could not make the files");
    KXMediaServiceCallbackDummy quiet;
    int run = 0;
    // Seconds spent in the AddMedia calls alone, kept apart from the framework's timer because the
    // stage split below needs the plain sum.
    double total = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // A new folder and database for each pass, so no file is already known when it is added.
        // Declared before the service, the folder is also removed after the service is destroyed.
        kztest::TempDir lib;
        MediaServiceOptions options;
        options.databasePath = lib.file("media" + std::to_string(run++) + ".db");
        options.cacheFolder = lib.file("cache");
        KXMediaService service(&quiet, &quiet, std::move(options));
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        for (const auto& [path, type] : mixed.files) {
            KXMessageBus::MediaService::KXMsgAddMediaReq add;
            add.setPath(path);
            add.setType(type);
            service.AddMedia(add);
        }
        total += secondsSince(start);
        state.PauseTiming();
        // Stopped with the timer paused, so the shutdown is in neither measurement.
        service.stop();
        state.ResumeTiming();
    }
    kztest::TempDir scratch;
    double zemi = 0, metadata = 0, pictures = 0;
    // Repeats the stages one by one in this thread, outside the timed loop, restarting the clock
    // for each so that their sums do not overlap.
    for (const auto& [path, type] : mixed.files) {
        auto start = std::chrono::steady_clock::now();
        ZEMICalculator calculator;
        std::string id;
        calculator.Calculate(path, &id);
        zemi += secondsSince(start);
        start = std::chrono::steady_clock::now();
        if (type == "video") {
            KXMediaFileReaderMOV reader;
            reader.Open(path);
        } else {
            KXMediaFileReaderJPEG reader;
            reader.Open(path);
        }
        metadata += secondsSince(start);
        start = std::chrono::steady_clock::now();
        if (type == "video") {
            VideoThumbnailer grabber(480, 270);
            // Pictures are taken only from a clip that opened. Here they are asked for one at a
            // time, each overwriting the last, unlike the single batched call of the four-picture
            // benchmark.
            if (grabber.open(path) == 0)
                for (double p : kPositions) grabber.createThumbnailAt(scratch.file("v.jpg"), p);
        } else {
            PhotoThumbnailer::createThumbnail(path, scratch.file("p.jpg"));
        }
        pictures += secondsSince(start);
    }
    // Average seconds for one import of all files; the test avoids dividing by zero when no pass
    // was completed.
    const double perRun = state.iterations() ? total / double(state.iterations()) : 0;
    // An average of 2 seconds gives 100 / 2 = 50 files a second.
    state.counters["files_per_s"] = perRun > 0 ? 100.0 / perRun : 0;
    state.counters["zemi_ms"] = zemi * 1000;
    state.counters["metadata_ms"] = metadata * 1000;
    state.counters["pictures_ms"] = pictures * 1000;
    // What remains of an average import after the three stages: 2.0 s less 0.1, 0.2 and 1.2 leaves
    // 0.5 s, shown as 500. The stages were timed in a separate pass and may add up to more than
    // the import took, so the result is held at 0 or above.
    state.counters["database_and_rest_ms"] = std::max(0.0, perRun - zemi - metadata - pictures) * 1000;
}
// Two passes are enough for an average, since each one imports all 100 files.
BENCHMARK(BM_Import100MixedFiles)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

}  // namespace
