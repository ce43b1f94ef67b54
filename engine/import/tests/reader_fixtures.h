#pragma once
// ffmpeg-made files and ffprobe/ffmpeg views of them for the file-reader tests.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "import_test_util.h"
#include "quicktime/movie_atoms.h"

struct ProbedPacket {
    uint64_t pos = 0;
    uint32_t size = 0;
    bool key = false;
};

// The packets of the first stream of the kind ("v" or "a"), in file order.
inline std::vector<ProbedPacket> probePackets(const std::string& path, const char* kind = "v") {
    const kztest::CommandResult r =
        kztest::runCommand({"ffprobe", "-v", "error", "-select_streams", std::string(kind) + ":0", "-show_entries",
                            "packet=pos,size,flags", "-of", "compact=p=0", path});
    EXPECT_EQ(r.exitCode, 0) << r.output;
    std::vector<ProbedPacket> packets;
    std::istringstream lines(r.output);
    for (std::string line; std::getline(lines, line);) {
        ProbedPacket p;
        std::istringstream parts(line);
        for (std::string part; std::getline(parts, part, '|');) {
            const size_t eq = part.find('=');
            if (eq == std::string::npos) continue;
            const std::string key = part.substr(0, eq), value = part.substr(eq + 1);
            if (key == "pos") p.pos = std::stoull(value);
            if (key == "size") p.size = uint32_t(std::stoul(value));
            if (key == "flags") p.key = value.find('K') != std::string::npos;
        }
        packets.push_back(p);
    }
    return packets;
}

// ffmpeg's own output written to a file and read back (binary safe).
inline std::string ffmpegBytes(const std::string& input, const std::vector<std::string>& outputArgs,
                               const std::string& scratch) {
    std::vector<std::string> argv = {"ffmpeg", "-y", "-v", "error", "-i", input};
    argv.insert(argv.end(), outputArgs.begin(), outputArgs.end());
    argv.push_back(scratch);
    const kztest::CommandResult r = kztest::runCommand(argv);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    return kztest::readFile(scratch);
}

// Parses the movie atom, lets the test change it, and writes it back in
// place of the old one, which must be the file's last atom (ffmpeg's default).
inline void rewriteMovie(const std::string& path, const std::function<void(TessarinQuickTime64Atom::MovieAtom&)>& change) {
    TessarinQuickTime64Atom::MovieAtom movie;
    ASSERT_EQ(movie.readFromFile(path), 0u);
    change(movie);
    std::vector<uint8_t> bytes;
    ASSERT_EQ(movie.writeToBytes(bytes), 0u);
    std::string file = kztest::readFile(path);
    const size_t at = kztest::topLevelAtomOffset(file, "moov");
    ASSERT_NE(at, std::string::npos);
    file.resize(at);
    file.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    ASSERT_TRUE(kztest::writeFile(path, file));
}
