/*
 * Computes a reference waveform by decoding the sound to 16-bit stereo with ffmpeg and letting
 * numpy sum the squared samples per frame, scaled to a peak of 1.
 */
#include <sstream>

#include "testsupport/media/media_fixtures.h"
#include "testsupport/testsupport.h"

namespace kzmedia {

// A count of 0 keeps one value per frame. Otherwise frames are summed in equal windows and the
// remainder is dropped: 10 frames with a count of 4 give windows of 2 and leave out the last 2
// frames. Fewer frames than count give all zeros.
std::vector<double> numpyWaveform(const std::string& path, size_t count) {
    kztest::TempDir work;
    const std::string pcm = work.file("w.s16");
    if (kztest::runCommand({"ffmpeg", "-y", "-v", "error", "-i", path, "-ac", "2", "-f", "s16le", pcm}).exitCode != 0)
        return {};
    const kztest::CommandResult r = kztest::runCommand(
        {"/usr/bin/python3", "-c",
         "import sys, numpy as np\n"
         "s = np.fromfile(sys.argv[1], dtype='<i2').astype(np.float64).reshape(-1, 2)\n"
         "e = (s * s).sum(axis=1)\n"
         "n = int(sys.argv[2])\n"
         "if n and n != len(e):\n"
         "    w = len(e) // n\n"
         "    e = e[:w * n].reshape(n, w).sum(axis=1) if w else np.zeros(n)\n"
         "if e.max() > 0:\n"
         "    e = e / e.max()\n"
         "print('\\n'.join(repr(float(v)) for v in e))\n",
         pcm, std::to_string(count)});
    if (r.exitCode != 0) return {};
    std::vector<double> values;
    std::istringstream lines(r.output);
    for (double v; lines >> v;) values.push_back(v);
    return values;
}

}  // namespace kzmedia
