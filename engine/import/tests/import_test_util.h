#pragma once
// Media files made by ffmpeg for the probing and audio-entry tests, and
// ffprobe's view of them.
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "testsupport/testsupport.h"

// Runs ffmpeg quietly (overwriting the output); the test fails when it does.
inline void makeMedia(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {"ffmpeg", "-y", "-v", "error"};
    argv.insert(argv.end(), args.begin(), args.end());
    const kztest::CommandResult r = kztest::runCommand(argv);
    ASSERT_EQ(0, r.exitCode) << r.output;
}

// One map of the asked entries per stream, in the file's stream order.
inline std::vector<std::map<std::string, std::string>> ffprobeStreams(const std::string& path) {
    const kztest::CommandResult r = kztest::runCommand(
        {"ffprobe", "-v", "error", "-show_entries",
         "stream=codec_type,codec_tag_string,sample_rate,duration_ts,nb_frames,r_frame_rate,width,height", "-of",
         "compact=p=0", path});
    EXPECT_EQ(0, r.exitCode) << r.output;
    std::vector<std::map<std::string, std::string>> streams;
    std::istringstream lines(r.output);
    for (std::string line; std::getline(lines, line);) {
        std::map<std::string, std::string> fields;
        std::istringstream parts(line);
        for (std::string part; std::getline(parts, part, '|');) {
            const size_t eq = part.find('=');
            if (eq != std::string::npos) fields[part.substr(0, eq)] = part.substr(eq + 1);
        }
        streams.push_back(fields);
    }
    return streams;
}

// A clip of `frames` frames at 29.97 frames a second with one 48 kHz
// pcm_s16le track of exactly `samples` samples (none for 0).
inline std::string clipWithSound(const kztest::TempDir& dir, const std::string& name, int frames, int samples) {
    const std::string path = dir.file(name);
    std::vector<std::string> args = {"-f", "lavfi", "-i", "color=black:s=16x16:rate=30000/1001"};
    if (samples) args.insert(args.end(), {"-f", "lavfi", "-i", "anullsrc=r=48000:cl=mono"});
    args.insert(args.end(),
                {"-vf", "trim=end_frame=" + std::to_string(frames), "-c:v", "libx264", "-preset", "ultrafast"});
    if (samples) args.insert(args.end(), {"-af", "atrim=end_sample=" + std::to_string(samples), "-c:a", "pcm_s16le"});
    args.push_back(path);
    makeMedia(args);
    return path;
}

#define REQUIRE_FFMPEG()                                                       \
    do {                                                                       \
        if (!kztest::haveProgram("ffmpeg") || !kztest::haveProgram("ffprobe")) \
            GTEST_SKIP() << "ffmpeg or ffprobe missing";                       \
    } while (0)
