// Export II:
// - a one-clip 1080p30 story (KZ_EXPORT2_SECONDS, 10 s unless set) exported
//   through the driver into the H.264 MP4 writer at "very_fast", 15 Mbit/s,
//   GOP 30, with sound, beside ffmpeg transcoding the clip with the same
//   encoder options (process start included) and beside the same transcode
//   through libavformat, libavcodec, libswscale and libx264 in this process
//   (decode on the cores the process may use, scale, encode, AAC, mux);
// - the writer fed 30 raw 1080p BGRA frames read from a file, beside ffmpeg
//   encoding the same file as -f rawvideo -pix_fmt bgra;
// - a trim without re-encoding of 80% of a high-rate 1080p clip
//   (KZ_EXPORT2_TRIM_SECONDS, 60 s unless set) beside ffmpeg -ss -to -c copy
//   -movflags +faststart and cp of the same bytes.
#include <benchmark/benchmark.h>
#include <cjson/cJSON.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "engine/entries/entry.h"
#include "engine/export/exporter.h"
#include "engine/export/h264_mp4_writer.h"
#include "engine/export/mp4_trimmer.h"
#include "engine/gil/gil_runmode.h"
#include "engine/import/decode_runtime.h"
#include "engine/import/media_probe.h"
#include "ffmpeg_colour.h"
#include "engine/playlist/play_list_storyboard.h"
#include "engine/render/image/image.h"
#include "engine/render/stage/image_async_pipeline.h"
#include "engine/story/edit_list_reader.h"
#include "sdk-core/gcore/thread.h"
#include "testsupport/testsupport.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

namespace {

using Writer = TRMediaPlayerExporterEncoderFileWriterH264MP4MediaFoundation;

// Used both to generate the raw file and to bound the writer's loop, so the two stay in step. The
// source clip is 1 s at 30 frames a second and can supply no more than 30.
constexpr int kRawFrames = 30;

// Falls back when the variable is unset, zero, negative or not a number, since atoi gives 0 for
// text such as "abc". A value such as "12s" counts as 12.
int secondsFrom(const char* name, int fallback) {
    const char* v = std::getenv(name);
    return v && std::atoi(v) > 0 ? std::atoi(v) : fallback;
}

bool ffmpeg(const std::vector<std::string>& args) {
    // With -y an output left by an earlier iteration is overwritten, so the loops can reuse one
    // file name. With -nostdin ffmpeg does not read from the terminal.
    std::vector<std::string> argv{"ffmpeg", "-y", "-v", "error", "-nostdin"};
    argv.insert(argv.end(), args.begin(), args.end());
    return kztest::runCommand(argv).exitCode == 0;
}

struct Fixtures {
    kztest::TempDir dir;
    std::string clip, raw, big;
    int seconds = 0;
};

// Generates the clips on the first call and returns the same object afterwards. The object is not
// deleted, so references to it stay valid until the process ends. Benchmarks call this before
// their timed loop, which keeps the generation out of the results.
Fixtures& fixtures() {
    static Fixtures* f = [] {
        auto* x = new Fixtures;
        x->seconds = secondsFrom("KZ_EXPORT2_SECONDS", 10);
        x->clip = x->dir.file("clip.mp4");
        x->raw = x->dir.file("frames.bgra");
        x->big = x->dir.file("big.mp4");
        const std::string s = std::to_string(x->seconds), t = std::to_string(secondsFrom("KZ_EXPORT2_TRIM_SECONDS", 60));
        ffmpeg({"-f", "lavfi", "-i", "testsrc2=s=1920x1080:rate=30:duration=" + s, "-f", "lavfi", "-i",
                "sine=sample_rate=48000:duration=" + s, "-c:v", "libx264", "-preset", "veryfast", "-pix_fmt",
                "yuv420p", "-c:a", "aac", "-shortest", x->clip});
        // Each BGRA frame takes 1920 * 1080 * 4 = 8,294,400 bytes, so the 30 frames fill
        // 248,832,000 bytes with no header between them.
        ffmpeg({"-f", "lavfi", "-i", "testsrc2=s=1920x1080:rate=30:duration=1", "-frames:v", std::to_string(kRawFrames),
                "-f", "rawvideo", "-pix_fmt", "bgra", x->raw});
        // A low fixed quantizer with the fastest preset gives a large file for its length, so the
        // trims have many bytes to move. A GOP of 30 at 30 frames a second puts a keyframe at
        // least once a second, which gives a cut without re-encoding a nearby place to start.
        ffmpeg({"-f", "lavfi", "-i", "testsrc2=s=1920x1080:rate=30:duration=" + t, "-f", "lavfi", "-i",
                "sine=sample_rate=48000:duration=" + t, "-c:v", "libx264", "-preset", "ultrafast", "-qp", "12", "-g",
                "30", "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest", x->big});
        // Done along with the clips so that it happens once, before any benchmark body that begins
        // with fixtures() goes on.
        installEntryMediaServices();
        loadMediaFoundation();
        gil_set_runmode(GIL_RUNMODE_CPU);
        return x;
    }();
    return *f;
}

void BM_StoryExportH264(benchmark::State& state) {
    Fixtures& f = fixtures();
    // The path goes in without JSON escaping, so it must contain no quote or backslash. With the
    // default length the entry ends in "playback_duration_seconds":10.
    const std::string doc =
        R"({"version":1,"video_tracks":{"0":{"version":1,"has_attached_audio_track":"true","entries":[)"
        R"({"version":1,"type":"video","file_path":")" +
        f.clip + R"(","point_in_seconds":0,"playback_duration_seconds":)" + std::to_string(f.seconds) + "}]}}}";
    // Declared before the play list, so the parsed tree is freed after the list is gone.
    std::unique_ptr<cJSON, decltype(&cJSON_Delete)> json(cJSON_Parse(doc.c_str()), cJSON_Delete);
    auto list = kz::story::CreatePlayList(json.get(), nullptr, "template_edl_user", 1920, 1080, 1, 30, 48000, 1.0,
                                          false);
    if (!list) {
        state.SkipWithError("no play list");
        return;
    }
    for (auto _ : state) {
        std::remove(f.dir.file("story.mp4").c_str());  // an export never writes over a file
        // A new writer and exporter per iteration. The exporter holds a pointer to the writer and
        // is declared after it, so it is destroyed first.
        Writer writer(30, 3);
        writer.SetVideoBitRate(15000000);
        writer.SetFileName(f.dir.file("story.mp4"));
        TRMediaPlayerExporter exporter;
        exporter.SetPlaylist(list.get());
        exporter.SetEncoderFileWriter(&writer);
        // Export starts the work and Wait returns its outcome, so both must succeed. If Export
        // fails, Wait is not called.
        if (exporter.Export() != kTROk || exporter.Wait() != kTROk) state.SkipWithError("export failed");
    }
}
// Wall time is used because much of the work happens off the benchmark's own thread, and its CPU
// time would leave that out. The same applies to the cases that start child processes.
BENCHMARK(BM_StoryExportH264)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// The story reads the untagged clip as BT.601 and writes BT.709; Arg 1 makes
// the same colour change, Arg 0 leaves the colours.
void BM_FfmpegTranscodeClip(benchmark::State& state) {
    Fixtures& f = fixtures();
    std::vector<std::string> args{"-i", f.clip};
    if (state.range(0) != 0) {
        const auto change = kzbench::ffmpegBt601ToBt709("");
        // Inserted after -i and before the output name, because ffmpeg applies options to the next
        // file on the command line.
        args.insert(args.end(), change.begin(), change.end());
    }
    args.insert(args.end(), {"-c:v", "libx264", "-preset", "veryfast", "-b:v", "15M", "-g", "30", "-profile:v", "main",
                             "-c:a", "aac", "-b:a", "128k", f.dir.file("ffmpeg.mp4")});
    for (auto _ : state)
        if (!ffmpeg(args)) state.SkipWithError("ffmpeg failed");
}
BENCHMARK(BM_FfmpegTranscodeClip)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// The clip transcoded in this process as ffmpeg would: every video frame
// decoded (frame threads on the usable cores), scaled to 4:2:0 and encoded
// with the writer's x264 options; the sound decoded, resampled to float
// planes and encoded to AAC at 128 kbit/s; both muxed into an MP4.
struct InProcessTranscode {
    // Every pointer starts as null or as an allocation the destructor frees, so run() can return
    // false at any step without cleaning up. One object serves one run.
    AVFormatContext* in = nullptr;
    AVFormatContext* out = nullptr;
    AVCodecContext* vdec = nullptr;
    AVCodecContext* adec = nullptr;
    AVCodecContext* venc = nullptr;
    AVCodecContext* aenc = nullptr;
    SwsContext* scale = nullptr;
    SwrContext* resample = nullptr;
    // Holds sound between the resampler, whose output varies in size, and the AAC encoder, which
    // takes frames of a fixed size.
    AVAudioFifo* fifo = nullptr;
    AVFrame* frame = av_frame_alloc();
    AVFrame* picture = av_frame_alloc();
    AVFrame* sound = av_frame_alloc();
    AVPacket* packet = av_packet_alloc();
    int vin = -1, ain = -1;
    AVStream* vout = nullptr;
    AVStream* aout = nullptr;
    // Counts the samples handed to the encoder so far. The encoder's time base is one over the
    // sample rate, so this count is directly the next timestamp.
    int64_t audioPts = 0;

    ~InProcessTranscode() {
        av_frame_free(&frame);
        av_frame_free(&picture);
        av_frame_free(&sound);
        av_packet_free(&packet);
        avcodec_free_context(&vdec);
        avcodec_free_context(&adec);
        avcodec_free_context(&venc);
        avcodec_free_context(&aenc);
        sws_freeContext(scale);
        swr_free(&resample);
        if (fifo) av_audio_fifo_free(fifo);
        avformat_close_input(&in);
        if (out) {
            // The output file is closed before its context is freed, since avformat_free_context
            // does not close it.
            if (out->pb) avio_closep(&out->pb);
            avformat_free_context(out);
        }
    }

    // Stores the context in the member before anything can fail, so the destructor frees it even
    // when this returns false.
    bool openDecoder(int index, AVCodecContext** ctx) {
        const AVCodec* codec = avcodec_find_decoder(in->streams[index]->codecpar->codec_id);
        *ctx = avcodec_alloc_context3(codec);
        if (!*ctx || avcodec_parameters_to_context(*ctx, in->streams[index]->codecpar) < 0) return false;
        (*ctx)->thread_count = gcore::usableCoreCount();
        (*ctx)->thread_type = FF_THREAD_FRAME;
        return avcodec_open2(*ctx, codec, nullptr) >= 0;
    }

    // Sends one frame and writes out every packet the encoder has ready. A null frame starts the
    // flush, after which the encoder takes no more input.
    int write(AVCodecContext* enc, AVStream* stream, AVFrame* f) {
        int err = avcodec_send_frame(enc, f);
        while (err >= 0) {
            err = avcodec_receive_packet(enc, packet);
            // EAGAIN means the encoder wants another frame and EOF that it is fully drained. Both
            // are normal ends and count as success.
            if (err == AVERROR(EAGAIN) || err == AVERROR_EOF) return 0;
            if (err < 0) return err;
            // Needed because the muxer may change a stream's time base when the header is written,
            // so packet times in encoder units could otherwise be wrong in the file.
            av_packet_rescale_ts(packet, enc->time_base, stream->time_base);
            packet->stream_index = stream->index;
            // Takes over the packet's reference and leaves it blank, so the same packet can be
            // used for the next receive without an unref.
            err = av_interleaved_write_frame(out, packet);
        }
        return err;
    }

    // Encodes whole frames and leaves the rest queued until flush is set. With AAC's 1024 samples
    // per frame, 2500 queued samples give two frames and leave 452; a flush sends those as one
    // short last frame.
    int drainAudio(bool flush) {
        while (av_audio_fifo_size(fifo) >= aenc->frame_size || (flush && av_audio_fifo_size(fifo) > 0)) {
            const int n = std::min(aenc->frame_size, av_audio_fifo_size(fifo));
            // The encoder may still hold the previous buffer, so the frame drops its reference and
            // gets a new buffer instead of writing over the old one. The unref also clears the
            // fields, which is why they are set again each time.
            av_frame_unref(sound);
            sound->nb_samples = n;
            sound->format = aenc->sample_fmt;
            sound->sample_rate = aenc->sample_rate;
            av_channel_layout_copy(&sound->ch_layout, &aenc->ch_layout);
            if (av_frame_get_buffer(sound, 0) < 0) return -1;
            av_audio_fifo_read(fifo, reinterpret_cast<void**>(sound->data), n);
            sound->pts = audioPts;
            audioPts += n;
            if (int err = write(aenc, aout, sound); err < 0) return err;
        }
        return 0;
    }

    int onFrame(bool video) {
        if (video) {
            // The encoder may still refer to the last picture's buffer. This call gives picture a
            // buffer of its own in that case, so scaling does not change a frame waiting to be
            // encoded.
            av_frame_make_writable(picture);
            sws_scale(scale, frame->data, frame->linesize, 0, frame->height, picture->data, picture->linesize);
            // Passed on unchanged because the encoder was given the input stream's time base.
            picture->pts = frame->best_effort_timestamp;
            return write(venc, vout, picture);
        }
        uint8_t** planes = nullptr;
        // An upper bound that also counts samples the resampler still holds, so the planes are
        // large enough. The number really produced is the return value of swr_convert.
        const int most = swr_get_out_samples(resample, frame->nb_samples);
        if (av_samples_alloc_array_and_samples(&planes, nullptr, 2, most, AV_SAMPLE_FMT_FLTP, 0) < 0) return -1;
        const int got = swr_convert(resample, planes, most, const_cast<const uint8_t**>(frame->extended_data),
                                    frame->nb_samples);
        if (got > 0) av_audio_fifo_write(fifo, reinterpret_cast<void**>(planes), got);
        // Two frees for two allocations: the block holding the samples of both planes, then the
        // array of plane pointers.
        av_freep(&planes[0]);
        av_freep(&planes);
        return drainAudio(false);
    }

    // Takes frames until the decoder wants another packet or reaches its end, and passes each one
    // on to onFrame. The frame is released before the result is checked, so an error leaves
    // nothing behind in it.
    int decodeAll(AVCodecContext* dec, bool video) {
        for (;;) {
            const int err = avcodec_receive_frame(dec, frame);
            if (err == AVERROR(EAGAIN) || err == AVERROR_EOF) return 0;
            if (err < 0) return err;
            const int r = onFrame(video);
            av_frame_unref(frame);
            if (r < 0) return r;
        }
    }

    // Opens the input, decoders, encoders and muxer in that order, then pumps packets until the
    // input ends and flushes each stage. The source must have both a video and an audio stream, or
    // the run fails.
    bool run(const std::string& source, const std::string& target) {
        if (avformat_open_input(&in, source.c_str(), nullptr, nullptr) < 0 || avformat_find_stream_info(in, nullptr) < 0)
            return false;
        vin = av_find_best_stream(in, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
        ain = av_find_best_stream(in, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
        if (vin < 0 || ain < 0 || !openDecoder(vin, &vdec) || !openDecoder(ain, &adec)) return false;
        if (avformat_alloc_output_context2(&out, nullptr, "mp4", target.c_str()) < 0) return false;
        const AVCodec* x264 = avcodec_find_encoder_by_name("libx264");
        venc = avcodec_alloc_context3(x264);
        venc->width = vdec->width;
        venc->height = vdec->height;
        venc->pix_fmt = AV_PIX_FMT_YUV420P;
        venc->time_base = in->streams[vin]->time_base;
        venc->framerate = in->streams[vin]->avg_frame_rate;
        venc->sample_aspect_ratio = AVRational{1, 1};
        venc->bit_rate = 15000000;
        venc->gop_size = 30;
        venc->thread_count = h264EncoderFrameThreads(gcore::usableCoreCount());
        // MP4 keeps codec parameters in its header and not in the packets. The flag must be set
        // before avcodec_open2, which produces those parameters.
        if (out->oformat->flags & AVFMT_GLOBALHEADER) venc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        AVDictionary* options = nullptr;
        av_dict_set(&options, "profile", "main", 0);
        av_dict_set(&options, "x264-params", "cabac=1", 0);
        av_dict_set(&options, "preset", "veryfast", 0);
        const int opened = avcodec_open2(venc, x264, &options);
        // Freed before the result is checked, so the options are released on failure as well.
        av_dict_free(&options);
        if (opened < 0) return false;
        const AVCodec* aac = avcodec_find_encoder_by_name("aac");
        aenc = avcodec_alloc_context3(aac);
        aenc->sample_fmt = AV_SAMPLE_FMT_FLTP;
        aenc->sample_rate = adec->sample_rate;
        av_channel_layout_default(&aenc->ch_layout, 2);
        aenc->bit_rate = 128000;
        aenc->time_base = AVRational{1, adec->sample_rate};
        if (out->oformat->flags & AVFMT_GLOBALHEADER) aenc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        if (avcodec_open2(aenc, aac, nullptr) < 0) return false;
        vout = avformat_new_stream(out, nullptr);
        aout = avformat_new_stream(out, nullptr);
        vout->time_base = venc->time_base;
        aout->time_base = aenc->time_base;
        // Copied after both encoders are open, because only then do they hold the extra data the
        // MP4 header needs.
        avcodec_parameters_from_context(vout->codecpar, venc);
        avcodec_parameters_from_context(aout->codecpar, aenc);
        picture->format = AV_PIX_FMT_YUV420P;
        picture->width = venc->width;
        picture->height = venc->height;
        if (av_frame_get_buffer(picture, 0) < 0) return false;
        scale = sws_getContext(vdec->width, vdec->height, vdec->pix_fmt, venc->width, venc->height, AV_PIX_FMT_YUV420P,
                               SWS_BICUBIC, nullptr, nullptr, nullptr);
        if (swr_alloc_set_opts2(&resample, &aenc->ch_layout, AV_SAMPLE_FMT_FLTP, aenc->sample_rate, &adec->ch_layout,
                                adec->sample_fmt, adec->sample_rate, 0, nullptr) < 0 ||
            swr_init(resample) < 0)
            return false;
        // Room for four encoder frames to begin with; av_audio_fifo_write enlarges it when more
        // arrives. frame_size is set by opening the encoder, so this cannot move above that step.
        fifo = av_audio_fifo_alloc(AV_SAMPLE_FMT_FLTP, 2, aenc->frame_size * 4);
        if (!scale || !fifo || avio_open(&out->pb, target.c_str(), AVIO_FLAG_WRITE) < 0 ||
            avformat_write_header(out, nullptr) < 0)
            return false;
        while (av_read_frame(in, packet) >= 0) {
            const bool video = packet->stream_index == vin;
            // Packets of any other stream get no decoder and are only released.
            AVCodecContext* dec = video ? vdec : packet->stream_index == ain ? adec : nullptr;
            if (dec) avcodec_send_packet(dec, packet);
            av_packet_unref(packet);
            // Emptying the decoder after every packet makes sure it can accept the next one.
            if (dec && decodeAll(dec, video) < 0) return false;
        }
        // A null packet tells each decoder that no more input follows, so it gives up the frames
        // it held back for reordering or threading.
        avcodec_send_packet(vdec, nullptr);
        avcodec_send_packet(adec, nullptr);
        // Decoders are emptied first, then the leftover sound, and only then are the encoders
        // flushed. An encoder flushed earlier would reject the remaining frames.
        if (decodeAll(vdec, true) < 0 || decodeAll(adec, false) < 0 || drainAudio(true) < 0) return false;
        if (write(venc, vout, nullptr) < 0 || write(aenc, aout, nullptr) < 0) return false;
        return av_write_trailer(out) >= 0;
    }
};

void BM_LibavTranscodeClip(benchmark::State& state) {
    Fixtures& f = fixtures();
    for (auto _ : state) {
        // Opening the files and codecs and freeing them are inside the timed loop, as they are for
        // the ffmpeg process.
        InProcessTranscode t;
        if (!t.run(f.clip, f.dir.file("libav.mp4"))) state.SkipWithError("the in-process transcode failed");
    }
}
BENCHMARK(BM_LibavTranscodeClip)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

void BM_WriterRawFrames(benchmark::State& state) {
    Fixtures& f = fixtures();
    TRMediaPlayerImageAsyncPipeline image;
    image.configureSquarePixels(1920, 1080, 6, 8, 1);
    image.setRowOrder(1);
    void* pixels = nullptr;
    // The pixel pointer is fetched once, and each frame is read into the same image, so no image
    // is allocated in the timed loop.
    image.getPixelsForWriting(&pixels, nullptr);
    for (auto _ : state) {
        std::remove(f.dir.file("raw.mp4").c_str());  // an export never writes over a file
        Writer writer(30, 3);
        writer.SetVideoBitRate(15000000);
        writer.SetFileName(f.dir.file("raw.mp4"));
        writer.SetFrameSize(1920, 1080);
        writer.SetFrameRate(1, 30);
        writer.SetHasAudio(false);
        // Opened anew per iteration so that reading starts at the first frame. The read is timed,
        // just as ffmpeg reads its input while being timed.
        std::ifstream in(f.raw, std::ios::binary);
        if (writer.Start() != kTROk) state.SkipWithError("start failed");
        // A short read ends the loop, so a truncated file never sends a partly filled frame.
        for (int i = 0; i < kRawFrames && in.read(static_cast<char*>(pixels), 1920 * 1080 * 4); ++i) {
            auto* set = new TRMediaPlayerImageSetAsyncPipeline();
            set->images[8] = &image;
            if (writer.EncodeAndWrite(set, nullptr, 0) != kTROk) {
                // The set is deleted here only when the call fails; after a success this code does
                // not touch it again. The break leaves just the frame loop, so Stop still runs.
                delete set;
                state.SkipWithError("encode failed");
                break;
            }
        }
        writer.Stop();
    }
}
BENCHMARK(BM_WriterRawFrames)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_FfmpegRawFrames(benchmark::State& state) {
    Fixtures& f = fixtures();
    for (auto _ : state)
        if (!ffmpeg({"-f", "rawvideo", "-pix_fmt", "bgra", "-s", "1920x1080", "-r", "30", "-i", f.raw, "-c:v",
                     "libx264", "-preset", "veryfast", "-b:v", "15M", "-g", "30", "-profile:v", "main", "-pix_fmt",
                     "yuv420p", f.dir.file("rawffmpeg.mp4")}))
            state.SkipWithError("ffmpeg failed");
}
BENCHMARK(BM_FfmpegRawFrames)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// Reads the same variable with the same fallback as the fixture, so the trim points always fit the
// length the clip was generated with.
double trimSeconds() { return double(secondsFrom("KZ_EXPORT2_TRIM_SECONDS", 60)); }

void BM_TrimClip(benchmark::State& state) {
    Fixtures& f = fixtures();
    char a[32], b[32];
    // The cut runs from 10% to 90% of the clip. With the default 60 s the arguments are "6.000000"
    // and "54.000000", which keeps 48 s.
    std::snprintf(a, sizeof a, "%0.6f", trimSeconds() * 0.1);
    std::snprintf(b, sizeof b, "%0.6f", trimSeconds() * 0.9);
    // The trimmer never replaces a file, so every iteration writes a name of its own.
    static int n = 0;  // across repetitions too: each run of a case is a new call
    for (auto _ : state)
        if (MP4TrimmerCGIBin({"MP4TrimmerCGIBin", f.big, a, b, f.dir.file("trim-" + std::to_string(n++) + ".mp4")}) != 0) {
            state.SkipWithError("trim failed");
            break;
        }
}
BENCHMARK(BM_TrimClip)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_FfmpegStreamCopyTrim(benchmark::State& state) {
    Fixtures& f = fixtures();
    // std::to_string also writes six decimals, so both trims get the same texts. Placed before -i,
    // both options are positions in the input, so -to 54 means the 54 s mark and not a length.
    const std::string a = std::to_string(trimSeconds() * 0.1), b = std::to_string(trimSeconds() * 0.9);
    for (auto _ : state)
        if (!ffmpeg({"-ss", a, "-to", b, "-i", f.big, "-map", "0:v", "-map", "0:a", "-c", "copy", "-movflags",
                     "+faststart", f.dir.file("copytrim.mp4")}))
            state.SkipWithError("ffmpeg failed");
}
BENCHMARK(BM_FfmpegStreamCopyTrim)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// Copies all of the large clip, including the 20% the trims drop, which shows what moving the
// bytes alone costs.
void BM_CopyWholeClip(benchmark::State& state) {
    Fixtures& f = fixtures();
    for (auto _ : state)
        if (kztest::runCommand({"cp", f.big, f.dir.file("copy.mp4")}).exitCode != 0) state.SkipWithError("cp failed");
}
BENCHMARK(BM_CopyWholeClip)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace
