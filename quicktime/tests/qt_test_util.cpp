/*
 * Makes test clips and reads them back for the QuickTime tests. The two clip makers run ffmpeg and
 * report whether it exited with 0, so a caller can stop before using a bad file. The packet lister
 * turns ffprobe's text into structs, giving an independent view of sizes and positions. The last
 * two functions move whole files as raw bytes.
 */
#include "qt_test_util.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <new>
#include <sstream>

#include "testsupport/testsupport.h"

namespace qttest {

bool makeMp4(const std::string& path, bool faststart) {
    std::vector<std::string> argv{"ffmpeg", "-y", "-v", "error", "-f", "lavfi", "-i",
                                  "testsrc=size=160x120:rate=25:duration=2", "-f", "lavfi", "-i",
                                  "sine=frequency=440:duration=2", "-c:v", "libx264", "-g", "12", "-bf", "2",
                                  "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest"};
    // With faststart ffmpeg puts the movie atom ahead of the media data.
    if (faststart) argv.insert(argv.end(), {"-movflags", "+faststart"});
    argv.push_back(path);
    return kztest::runCommand(argv).exitCode == 0;
}

bool makeMov(const std::string& path) {
    return kztest::runCommand({"ffmpeg", "-y", "-v", "error", "-f", "lavfi", "-i",
                               "testsrc=size=160x120:rate=25:duration=2", "-f", "lavfi", "-i",
                               "sine=frequency=440:duration=2", "-c:v", "libx264", "-g", "10", "-pix_fmt", "yuv420p",
                               "-c:a", "pcm_s16le", "-timecode", "01:00:00:00", path})
               .exitCode == 0;
}

std::vector<Packet> packets(const std::string& path, const std::string& stream) {
    kztest::CommandResult r = kztest::runCommand({"ffprobe", "-v", "error", "-select_streams", stream,
                                                  "-show_entries", "packet=dts,size,pos,flags", "-of", "csv=p=0", path});
    std::istringstream in(r.output);
    std::vector<Packet> out;
    std::string line;
    while (std::getline(in, line)) {
        // dts reads "N/A" where the container has none (AVI).
        long long dts = 0;
        unsigned long long size = 0, pos = 0;
        // Room for the seven characters %7s may store, plus the terminator.
        char flags[8] = {};
        const size_t comma = line.find(',');
        if (comma == std::string::npos) continue;
        // On "N/A" nothing is converted and dts stays 0. The other fields are parsed from behind
        // the first comma, so they are still read.
        std::sscanf(line.c_str(), "%lld", &dts);
        if (std::sscanf(line.c_str() + comma + 1, "%llu,%llu,%7s", &size, &pos, flags) == 3)
            out.push_back({size, pos, flags[0] == 'K', dts});
    }
    return out;
}

std::string fileBytes(const std::string& path) {
    // A file that cannot be opened gives an empty string, the same as an empty file.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

bool writeBytes(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
    return bool(out);
}

}  // namespace qttest
