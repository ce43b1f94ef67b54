// The 2D player on llvmpipe: a 1080p BGRA frame shown (upload and draw, no
// read-back) beside a bare glTexImage2D of the same bytes and beside the same
// upload and draw written directly in GL, and the same frame drawn from an
// existing texture; the periodic timer's period jitter
// beside a clock_nanosleep loop on absolute deadlines.
#include <GLES3/gl3.h>
#include <benchmark/benchmark.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <utility>
#include <vector>

#include "engine/render/lib-openglplayer/openglplayer.h"
#include "engine/render/lib-openglplayer/pbuffer_view.h"
#include "sdk-core/gcore/periodic_timer.h"
#include "sdk-core/gcore/sync.h"

namespace {

// Times a 1080p frame through the player and through plain GL calls, then the spread of tick
// intervals from two periodic sources. The frame benchmarks each build a Rig and end every
// iteration in glFinish, so queued GL work falls inside the measured time. The raw GL ones hold
// the rig's context current for their whole loop, while the player ones leave it released between
// calls and take it to set up, finish or clean up. The jitter benchmarks collect deviations from
// the nominal period and pass them to reportJitter, so their result is in the counters, not in the
// iteration time.
constexpr int kWidth = 1920, kHeight = 1080;

// Members are destroyed in reverse order, so the player goes while the view it was created on and
// the pixel buffer still exist. Keep view and pixels declared before player and image.
struct Rig {
    Rig() : view(kWidth, kHeight), pixels(size_t(kWidth) * kHeight * 4) {
        // The shifted term changes the pattern every 2048 bytes: byte 0 is 0, byte 2048 is 63488 +
        // 1 cut to 8 bits, which is 1. Without it the bytes would repeat every 256.
        for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = uint8_t(i * 31 + (i >> 11));
        OpenGLPlayerCreateInfo info;
        info.view = &view;
        player.reset(createOpenGLPlayerStandard2D(info));
        player->setSwapOnPresent(false);
        image.wrapPixels(pixels.data(), kWidth, kHeight, 6, 8, 1);
        image.setBottomUp(false);
    }
    // Waits for the GL work of the frame, as the next read or swap would.
    void finish() {
        view.makeCurrent();
        // glFinish acts on the current context and returns once its commands are complete, hence
        // the makeCurrent before it.
        glFinish();
        view.doneCurrent();
    }
    OpenGLPbufferView view;
    std::vector<uint8_t> pixels;
    std::unique_ptr<OpenGLPlayer> player;
    openglplayer::Image image;
};

void BM_ShowFrame1080pBgra(benchmark::State& state) {
    Rig rig;
    if (!rig.player) return state.SkipWithError("no player");
    for (auto _ : state) {
        rig.player->showFrame(&rig.image, nullptr);
        rig.finish();
    }
    // Each iteration counts 1920 * 1080 * 4 = 8294400 bytes, from which the library derives a
    // throughput.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(rig.pixels.size()));
}
// Wall time is used because llvmpipe rasterises on worker threads, whose CPU time would not show
// up in that of the calling thread.
BENCHMARK(BM_ShowFrame1080pBgra)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BareTexImage1080p(benchmark::State& state) {
    Rig rig;
    rig.view.makeCurrent();
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    // Rows are 1920 * 4 = 7680 bytes, a multiple of 4, so the default alignment would read the
    // same bytes. With 1 this also holds for other widths.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    for (auto _ : state) {
        // The storage is specified anew in each iteration, so allocation is part of the cost, as
        // it is in the hand-written draw below.
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, kWidth, kHeight, 0, GL_RGBA, GL_UNSIGNED_BYTE, rig.pixels.data());
        glFinish();
    }
    glDeleteTextures(1, &texture);
    rig.view.doneCurrent();
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(rig.pixels.size()));
}
BENCHMARK(BM_BareTexImage1080p)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same GL work written out by hand: one program, a full-view quad, the
// frame uploaded with glTexImage2D and drawn with linear filtering.
GLuint bareProgram() {
    const char* vertex =
        "#version 300 es\nlayout(location = 0) in vec4 p;\nlayout(location = 1) in vec2 t;\nout vec2 v;\n"
        "void main() { gl_Position = p; v = t; }\n";
    // The BGRA bytes are uploaded under the name GL_RGBA, so the sampled red is really blue. The
    // shader swaps the two back and forces alpha to 1.
    const char* fragment =
        "#version 300 es\nprecision mediump float;\nin vec2 v;\nlayout(location = 0) out vec4 o;\n"
        "uniform sampler2D s;\nvoid main() { vec4 c = texture(s, v); o = vec4(c.b, c.g, c.r, 1.0); }\n";
    GLuint program = glCreateProgram();
    for (auto [type, source] : {std::pair<GLenum, const char*>{GL_VERTEX_SHADER, vertex}, {GL_FRAGMENT_SHADER, fragment}}) {
        GLuint shader = glCreateShader(type);
        glShaderSource(shader, 1, &source, nullptr);
        glCompileShader(shader);
        glAttachShader(program, shader);
        // An attached shader is only marked for deletion here. It lives on until the program is
        // deleted, so callers have just the program to free.
        glDeleteShader(shader);
    }
    glLinkProgram(program);
    return program;
}

void BM_BareUploadAndDraw1080p(benchmark::State& state) {
    Rig rig;
    rig.view.makeCurrent();
    glViewport(0, 0, kWidth, kHeight);
    GLuint program = bareProgram(), vertexArray = 0, buffers[2] = {}, texture = 0;
    glGenVertexArrays(1, &vertexArray);
    glBindVertexArray(vertexArray);
    glGenBuffers(2, buffers);
    // Corners run top left, bottom left, bottom right, top right, the order a triangle fan needs.
    // The top left (-1, 1) is paired with texture coordinate (0, 0), so the first row of pixels
    // lands at the top.
    const float positions[8] = {-1, 1, -1, -1, 1, -1, 1, 1};
    const float texCoords[8] = {0, 0, 0, 1, 1, 1, 1, 0};
    glBindBuffer(GL_ARRAY_BUFFER, buffers[0]);
    glBufferData(GL_ARRAY_BUFFER, sizeof positions, positions, GL_STATIC_DRAW);
    // The attribute records the buffer bound at this moment, with nullptr as offset 0 into it.
    // Binding buffers[1] later therefore leaves attribute 0 alone.
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, nullptr);
    glEnableVertexAttribArray(0);
    glBindBuffer(GL_ARRAY_BUFFER, buffers[1]);
    glBufferData(GL_ARRAY_BUFFER, sizeof texCoords, texCoords, GL_STATIC_DRAW);
    glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 0, nullptr);
    glEnableVertexAttribArray(1);
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glUseProgram(program);
    // glUniform1i writes to the program in use, so it has to follow glUseProgram.
    glUniform1i(glGetUniformLocation(program, "s"), 0);
    for (auto _ : state) {
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, kWidth, kHeight, 0, GL_RGBA, GL_UNSIGNED_BYTE, rig.pixels.data());
        // The default minifying filter wants mipmaps. With level 0 alone the texture would be
        // incomplete and would not sample the frame.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glClear(GL_COLOR_BUFFER_BIT);
        glDrawArrays(GL_TRIANGLE_FAN, 0, 4);
        glFinish();
    }
    glDeleteTextures(1, &texture);
    glDeleteBuffers(2, buffers);
    glDeleteVertexArrays(1, &vertexArray);
    glDeleteProgram(program);
    rig.view.doneCurrent();
}
BENCHMARK(BM_BareUploadAndDraw1080p)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ShowFrameFromTexture1080p(benchmark::State& state) {
    Rig rig;
    if (!rig.player) return state.SkipWithError("no player");
    rig.view.makeCurrent();
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, kWidth, kHeight, 0, GL_RGBA, GL_UNSIGNED_BYTE, rig.pixels.data());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glBindTexture(GL_TEXTURE_2D, 0);
    // The context is released before the loop because the player and finish() work on the same
    // view. It is taken again afterwards to delete the texture.
    rig.view.doneCurrent();
    rig.image.setTextureName(texture);
    for (auto _ : state) {
        rig.player->showFrame(&rig.image, nullptr);
        rig.finish();
    }
    rig.view.makeCurrent();
    glDeleteTextures(1, &texture);
    rig.view.doneCurrent();
}
BENCHMARK(BM_ShowFrameFromTexture1080p)->Unit(benchmark::kMillisecond)->UseRealTime();

// |interval - period| of consecutive ticks, in microseconds: p50 and p99.
void reportJitter(benchmark::State& state, std::vector<double> lateness) {
    std::sort(lateness.begin(), lateness.end());
    if (lateness.empty()) return;
    state.counters["p50_us"] = lateness[lateness.size() / 2];
    state.counters["p99_us"] = lateness[std::min(lateness.size() - 1, lateness.size() * 99 / 100)];
}

struct TickTimes {
    std::vector<std::chrono::steady_clock::time_point> at;
    size_t wanted = 0;
    std::atomic<bool> done{false};
    gcore::AutoResetEvent finished;
    static void onTick(void* user) {
        auto* self = static_cast<TickTimes*>(user);
        // Ticks that come after the last wanted one leave the vector untouched, so it no longer
        // changes once finished is signalled.
        if (self->done) return;
        self->at.push_back(std::chrono::steady_clock::now());
        if (self->at.size() == self->wanted) {
            self->done = true;
            self->finished.signal();
        }
    }
};

void BM_PeriodicTimerJitter(benchmark::State& state) {
    const unsigned period = unsigned(state.range(0));
    const size_t ticks = period >= 30 ? 60 : 200;
    std::vector<double> lateness;
    for (auto _ : state) {
        TickTimes times;
        // One stamp more than the wanted intervals, since each interval needs two neighbours.
        // Reserving them all keeps reallocation out of the tick callback.
        times.wanted = ticks + 1;
        times.at.reserve(times.wanted);
        gcore::PeriodicTimer timer;
        timer.start(period, &TickTimes::onTick, &times);
        times.finished.wait();
        timer.stop();
        for (size_t i = 1; i < times.at.size(); ++i) {
            const double us = std::chrono::duration<double, std::micro>(times.at[i] - times.at[i - 1]).count();
            // Early and late count alike: an interval of 33.2 ms or 32.8 ms at period 33 gives
            // about 200 us.
            lateness.push_back(std::fabs(us - period * 1000.0));
        }
    }
    reportJitter(state, lateness);
}
BENCHMARK(BM_PeriodicTimerJitter)->Arg(33)->Arg(8)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ClockNanosleepJitter(benchmark::State& state) {
    const long periodNs = long(state.range(0)) * 1000000L;
    const size_t ticks = state.range(0) >= 30 ? 60 : 200;
    std::vector<double> lateness;
    for (auto _ : state) {
        timespec deadline{};
        clock_gettime(CLOCK_MONOTONIC, &deadline);
        auto last = std::chrono::steady_clock::now();
        for (size_t i = 0; i < ticks; ++i) {
            // The next deadline grows from the previous deadline and not from the wake-up time, so
            // one late wake-up does not shift those that follow.
            deadline.tv_nsec += periodNs;
            // tv_nsec must stay below one second or the sleep is refused. For example 990000000 +
            // 33000000 becomes 23000000 with tv_sec one higher.
            while (deadline.tv_nsec >= 1000000000L) {
                deadline.tv_nsec -= 1000000000L;
                ++deadline.tv_sec;
            }
            clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr);
            const auto now = std::chrono::steady_clock::now();
            // The first interval starts at the setup code and not at a wake-up, so it is left out:
            // 60 ticks give 59 samples.
            if (i > 0)
                lateness.push_back(std::fabs(std::chrono::duration<double, std::micro>(now - last).count() -
                                             periodNs / 1000.0));
            last = now;
        }
    }
    reportJitter(state, lateness);
}
BENCHMARK(BM_ClockNanosleepJitter)->Arg(33)->Arg(8)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
