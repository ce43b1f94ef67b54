#include "qt_test_util.h"

#include <fstream>
#include <sstream>

#include "testsupport/testsupport.h"

namespace qttest {

bool makeMp4(const std::string& path, bool faststart) {
    std::vector<std::string> argv{"ffmpeg", "-y", "-v", "error", "-f", "lavfi", "-i",
                                  "testsrc=size=160x120:rate=25:duration=2", "-f", "lavfi", "-i",
                                  "sine=frequency=440:duration=2", "-c:v", "libx264", "-g", "12", "-bf", "2",
                                  "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest"};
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

std::string fileBytes(const std::string& path) {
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
