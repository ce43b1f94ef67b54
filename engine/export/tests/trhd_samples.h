#pragma once
// Reading intermediate-codec samples back in the export tests: decoding a
// view, comparing pictures and reading the metadata the encoder wrote.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "engine/trhd/trhd.h"
#include "testsupport/media/media_fixtures.h"
#include "testsupport/testsupport.h"

namespace trhdtest {

using Bytes = std::vector<uint8_t>;

// PSNR over the colour channels of two BGRA buffers.
inline double psnr(const Bytes& a, const Bytes& b) {
    if (a.size() != b.size() || a.empty()) return 0;
    double sum = 0;
    size_t n = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        if (i % 4 == 3) continue;
        const double d = double(a[i]) - double(b[i]);
        sum += d * d;
        ++n;
    }
    return sum == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / (sum / double(n)));
}

// Decodes one view (1 first, 2 second) of a sample as BGRa.
inline Bytes decode(const Bytes& sample, int32_t view = 1) {
    TRHD_DecoderRef d = nullptr;
    TRHD_MetadataRef m = nullptr;
    EXPECT_EQ(TRHD_OK, TRHD_OpenDecoder(&d, nullptr));
    EXPECT_EQ(TRHD_OK, TRHD_OpenMetadata(&m));
    uint32_t active = uint32_t(view);
    EXPECT_EQ(TRHD_OK, TRHD_SetActiveMetadata(d, m, TRHD_TAG("CACT"), 2, &active, 4));
    int32_t w = 0, h = 0;
    uint32_t f = 0;
    EXPECT_EQ(TRHD_OK, TRHD_PrepareToDecode(d, 0, 0, TRHD_PIXEL_BGRa, 1, 0, sample.data(), sample.size(), &w, &h, &f));
    Bytes out(size_t(w) * h * 4);
    EXPECT_EQ(TRHD_OK, TRHD_DecodeSample(d, sample.data(), sample.size(), out.data(), w * 4));
    TRHD_CloseMetadata(m);
    TRHD_CloseDecoder(d);
    return out;
}

// The sample's metadata values of type 2 (or the 16 GUID bytes as text).
struct Tags {
    std::map<std::string, uint32_t> words;
    Bytes guid;
};
inline Tags tagsOf(const Bytes& sample) {
    Tags t;
    TRHD_MetadataRef m = nullptr;
    EXPECT_EQ(TRHD_OK, TRHD_OpenMetadata(&m));
    EXPECT_EQ(TRHD_OK, TRHD_InitSampleMetadata(m, 0, sample.data(), sample.size()));
    for (const char* tag : {"UFRM", "PRCS", "VCHN", "VCGP"}) {
        uint32_t type = 0, size = 0;
        const void* value = nullptr;
        if (TRHD_FindMetadata(m, TRHD_TAG(tag), &type, &value, &size) == TRHD_OK && type == 2 && size == 4)
            std::memcpy(&t.words[tag], value, 4);
    }
    uint32_t type = 0, size = 0;
    const void* value = nullptr;
    if (TRHD_FindMetadata(m, TRHD_TAG("GUID"), &type, &value, &size) == TRHD_OK && type == 7)
        t.guid.assign(static_cast<const uint8_t*>(value), static_cast<const uint8_t*>(value) + size);
    TRHD_CloseMetadata(m);
    return t;
}

// A BGRA picture as a PPM file.
inline std::string writePpm(const kztest::TempDir& dir, const std::string& name, const Bytes& bgra, int32_t width,
                            int32_t height) {
    return kzmedia::writeBgraPpm(dir.path(), name, bgra.data(), width, height);
}

// What the encoded format (BT.709 video-range 4:2:2, 10-bit) can hold of a
// picture, made by ffmpeg: the codec is measured against it.
inline std::string yuv422Reference(const kztest::TempDir& dir, const std::string& name, const std::string& source) {
    const std::string out = dir.file(name + "_ref.ppm");
    kztest::runCommand({"ffmpeg", "-v", "error", "-y", "-i", source, "-vf",
                        "scale=out_color_matrix=bt709:out_range=tv,format=yuv422p10le,"
                        "scale=in_color_matrix=bt709:in_range=tv:flags=bilinear+full_chroma_int,format=rgb24",
                        out});
    return out;
}

}  // namespace trhdtest
