#pragma once
// ffmpeg arguments that change an untagged source's colours as our exports do:
// read as BT.601, written as BT.709 and tagged so. The fastest way ffmpeg has
// (its colorspace filter on the output size, only the matrix changed; the
// scaler's own matrices are much slower and would flatter us).
#include <string>
#include <vector>

namespace kzbench {

// `scale` is a filter to run first ("scale=1280:720"), or empty.
inline std::vector<std::string> ffmpegBt601ToBt709(const std::string& scale) {
    const std::string matrix =
        "colorspace=ispace=smpte170m:iprimaries=bt709:itrc=bt709:irange=tv:space=bt709:primaries=bt709:trc=bt709:"
        "range=tv:fast=1";
    return {"-vf", scale.empty() ? matrix : scale + "," + matrix, "-colorspace", "bt709", "-color_primaries", "bt709",
            "-color_trc", "bt709"};
}

}  // namespace kzbench
