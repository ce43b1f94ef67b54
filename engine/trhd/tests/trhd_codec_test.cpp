// The intermediate codec against ffmpeg's test pictures: lossless and lossy
// round trips, reduced decodes against ffmpeg's area scaling, stereo views,
// output layouts, metadata and damaged samples.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/trhd/trhd.h"
#include "testsupport/media/media_fixtures.h"
#include "testsupport/testsupport.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Rows are tightly packed, width * 4 bytes each.
struct Picture {
    int32_t width = 0;
    int32_t height = 0;
    Bytes bgra;
};

// One frame of an ffmpeg source as 8-bit BGRA; cached for the run.
const Picture& sourcePicture(int32_t width, int32_t height, const std::string& source = "testsrc2", int frame = 0) {
    // Both statics last until the program ends, so each combination of source, size and frame
    // starts ffmpeg once.
    static kztest::TempDir dir;
    static std::map<std::string, Picture> cache;
    const std::string key = source + std::to_string(width) + "x" + std::to_string(height) + "_" + std::to_string(frame);
    auto found = cache.find(key);
    if (found != cache.end()) return found->second;
    const std::string path = dir.file(key + ".bgra");
    // The sources make even sizes only: odd ones are cut from the next even one.
    const std::string size = std::to_string((width + 1) & ~1) + "x" + std::to_string((height + 1) & ~1);
    // Cutting from the top left keeps the pixels of an odd picture the same as those of the next
    // even one: 1917 x 1079 is cut from 1918 x 1080.
    const std::string crop = "crop=" + std::to_string(width) + ":" + std::to_string(height) + ":0:0";
    // The select filter passes the one frame whose number matches. The backslash keeps ffmpeg from
    // taking the comma inside eq() as the end of the filter.
    kztest::runCommand({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", source + "=size=" + size + ":rate=30",
                        "-vf", "select=eq(n\\," + std::to_string(frame) + "),format=bgra," + crop, "-frames:v", "1",
                        "-pix_fmt", "bgra", "-f", "rawvideo", path});
    const std::string bytes = kztest::readFile(path);
    Picture p;
    p.width = width;
    p.height = height;
    p.bgra.assign(bytes.begin(), bytes.end());
    // References into a std::map stay valid when entries are added, so a test may hold several
    // pictures at once.
    return cache.emplace(key, std::move(p)).first->second;
}

// An encoder with a metadata handle already attached, so tuples added to that handle before
// encoding can travel with the sample. The destructor closes the encoder first and then the handle
// attached to it.
struct EncoderHandles {
    TRHD_EncoderRef encoder = nullptr;
    TRHD_MetadataRef metadata = nullptr;
    EncoderHandles() {
        TRHD_OpenEncoder(&encoder, nullptr);
        TRHD_MetadataOpen(&metadata);
        TRHD_MetadataAttach(encoder, metadata);
    }
    ~EncoderHandles() {
        TRHD_CloseEncoder(encoder);
        TRHD_MetadataClose(metadata);
    }
};

Bytes encode(const uint8_t* pixels, int32_t width, int32_t height, int32_t format, int32_t quality,
             uint32_t flags = 0, EncoderHandles* handles = nullptr) {
    // A caller passes its own handles when it has added metadata; otherwise this pair serves the
    // one call.
    EncoderHandles own;
    EncoderHandles& h = handles ? *handles : own;
    // With the stereo flag, height is that of one view, while pixels holds both.
    EXPECT_EQ(TRHD_PrepareToEncode(h.encoder, width, height, TRHD_PIXEL_BGRa, format, flags, quality), TRHD_OK);
    EXPECT_EQ(TRHD_EncodeSample(h.encoder, pixels, width * 4), TRHD_OK);
    const void* data = nullptr;
    size_t size = 0;
    EXPECT_EQ(TRHD_GetSampleData(h.encoder, &data, &size), TRHD_OK);
    const uint8_t* b = static_cast<const uint8_t*>(data);
    // The bytes are copied out because the returned pointer belongs to the encoder, which may be
    // closed at the end of this function.
    return Bytes(b, b + size);
}

Bytes encode(const Picture& p, int32_t format, int32_t quality) {
    // The usual case: tightly packed pixels, no flags and no extra metadata.
    return encode(p.bgra.data(), p.width, p.height, format, quality);
}

// The outcome of one decode. pixels stays empty when preparing fails, so tests check status before
// they look at it.
struct Decoded {
    int status = -1;
    int32_t width = 0;
    int32_t height = 0;
    Bytes pixels;
};

// Decodes with a fresh decoder; active metadata tuples (tag, 32-bit value) first.
Decoded decode(const Bytes& sample, uint32_t format = TRHD_PIXEL_BGRa, int32_t resolution = 1,
               const std::vector<std::pair<const char*, uint32_t>>& active = {}) {
    Decoded d;
    TRHD_DecoderRef decoder = nullptr;
    TRHD_MetadataRef metadata = nullptr;
    TRHD_OpenDecoder(&decoder, nullptr);
    TRHD_OpenMetadata(&metadata);
    // The tuples are set before the decoder is prepared, in the order given, each as a 4-byte
    // value of type 2.
    for (const auto& [tag, value] : active)
        EXPECT_EQ(TRHD_SetActiveMetadata(decoder, metadata, TRHD_TAG(tag), 2, &value, 4), TRHD_OK);
    uint32_t actual = 0;
    // Preparing reports the size of the decoded picture, which depends on the resolution, and the
    // buffer is sized from that.
    d.status = TRHD_PrepareToDecode(decoder, 0, 0, format, resolution, 0, sample.data(), sample.size(), &d.width,
                                    &d.height, &actual);
    if (d.status == TRHD_OK) {
        // YUY2 takes 2 bytes a pixel, the 8-bit formats 4, three 16-bit channels 6 and four of
        // them 8.
        const int32_t bpp = format == TRHD_PIXEL_YUY2 ? 2 : (format == TRHD_PIXEL_BGRa || format == TRHD_PIXEL_BGRA) ? 4
                            : (format == TRHD_PIXEL_RG48 || format == TRHD_PIXEL_WP13)                         ? 6
                                                                                                               : 8;
        // The buffer is filled with 0xEE so that pixels the decoder leaves unwritten show up as
        // differences.
        d.pixels.assign(size_t(d.width) * size_t(d.height) * size_t(bpp), 0xEE);
        d.status = TRHD_DecodeSample(decoder, sample.data(), sample.size(), d.pixels.data(), d.width * bpp);
    }
    TRHD_CloseDecoder(decoder);
    TRHD_CloseMetadata(metadata);
    return d;
}

// A PPM of BGRA pixels for ffmpeg's PSNR.
std::string writePpm(const kztest::TempDir& dir, const std::string& name, const uint8_t* bgra, int32_t width,
                     int32_t height) {
    return kzmedia::writeBgraPpm(dir.path(), name, bgra, width, height);
}

// ffmpeg's version of a picture at a scale (divisor 1 keeps the size), and
// for encoded format 0 through BT.709 video-range 4:2:2 and back: the codec
// is measured against what its format can hold.
std::string reference(const kztest::TempDir& dir, const std::string& source, int32_t format, int divisor) {
    // The format and divisor are part of the file name, so references made in one directory do not
    // overwrite each other: format 1 at half size is reference1_2.ppm.
    const std::string d = std::to_string(divisor);
    std::string filters = "scale=iw/" + d + ":ih/" + d + ":flags=area";
    if (format == TRHD_ENCODED_YUV422)
        filters += ",scale=out_color_matrix=bt709:out_range=tv,format=yuv422p10le,"
                   "scale=in_color_matrix=bt709:in_range=tv:flags=bilinear+full_chroma_int,format=rgb24";
    const std::string out = dir.file("reference" + std::to_string(format) + "_" + d + ".ppm");
    kztest::runCommand({"ffmpeg", "-v", "error", "-y", "-i", source, "-vf", filters, out});
    return out;
}

class TrhdCodec : public ::testing::Test {
protected:
    // Every test of this fixture depends on ffmpeg, so its absence is reported before the body
    // runs.
    void SetUp() override {
        if (!kztest::haveProgram("ffmpeg")) kztest::reportMissingTool("ffmpeg");
    }
    // A fresh directory for each test, which lets tests reuse names such as "source".
    kztest::TempDir dir;
};

TEST_F(TrhdCodec, RgbFormatsAtQualitySixAreLossless) {
    // The second size is odd in both directions and no multiple of 8, so it also covers the
    // padding, the widths the row loops stop at and the crop on output.
    for (auto [w, h] : {std::pair{1920, 1080}, std::pair{1917, 1079}}) {
        // A copy, because the alpha bytes are changed below and the cached picture is shared with
        // other tests.
        Picture p = sourcePicture(w, h);
        // If ffmpeg produced nothing, the loops below would compare nothing and pass; this stops
        // that.
        ASSERT_EQ(p.bgra.size(), size_t(w) * size_t(h) * 4);
        // Give the alpha channel content so format 2 has to keep it.
        for (size_t i = 0; i < p.bgra.size(); i += 4) p.bgra[i + 3] = uint8_t(p.bgra[i] ^ p.bgra[i + 1]);
        for (int32_t format : {TRHD_ENCODED_RGB444, TRHD_ENCODED_RGBA4444}) {
            SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h) + " format " + std::to_string(format));
            const Decoded d = decode(encode(p, format, 6));
            ASSERT_EQ(d.status, TRHD_OK);
            ASSERT_EQ(d.width, w);
            ASSERT_EQ(d.height, h);
            // Differences are counted and reported once, instead of printing a failure for each of
            // some eight million bytes.
            size_t differences = 0;
            for (size_t i = 0; i < p.bgra.size(); ++i) {
                // Format RGB444 carries no alpha, so the decoder is expected to return 255 in
                // every fourth byte.
                const uint8_t expected = (format == TRHD_ENCODED_RGB444 && i % 4 == 3) ? 255 : p.bgra[i];
                differences += d.pixels[i] != expected;
            }
            EXPECT_EQ(differences, 0u);
        }
    }
}

TEST_F(TrhdCodec, LossyQualitiesKeepFortyDecibelsAndGrowWithQuality) {
    const Picture& p = sourcePicture(1920, 1080);
    const std::string source = writePpm(dir, "source", p.bgra.data(), p.width, p.height);
    for (int32_t format : {TRHD_ENCODED_YUV422, TRHD_ENCODED_RGB444, TRHD_ENCODED_RGBA4444}) {
        // Made once per format, since the reference does not depend on the quality.
        const std::string expected = reference(dir, source, format, 1);
        size_t previous = 0;
        for (int32_t quality = 1; quality <= 6; ++quality) {
            SCOPED_TRACE("format " + std::to_string(format) + " quality " + std::to_string(quality));
            const Bytes sample = encode(p, format, quality);
            // Each quality must give a strictly larger sample than the one before. The check
            // stands ahead of the skip below, so it covers quality 6 in every format.
            EXPECT_GT(sample.size(), previous);
            previous = sample.size();
            // The RGB formats are lossless at quality 6 and already compared byte by byte in the
            // test above. YUV422 stays in, because its averaged chroma loses detail at any
            // quality.
            if (quality == 6 && format != TRHD_ENCODED_YUV422) continue;
            const Decoded d = decode(sample);
            ASSERT_EQ(d.status, TRHD_OK);
            const std::string name = "f" + std::to_string(format) + "q" + std::to_string(quality);
            // The measure is taken against the reference and not the source, so for YUV422 the
            // loss from halving the chroma does not count against the codec.
            EXPECT_GE(kztest::psnr(expected, writePpm(dir, name, d.pixels.data(), d.width, d.height)), 40.0);
        }
    }
}

TEST_F(TrhdCodec, ReducedDecodesMatchAreaScaling) {
    const Picture& p = sourcePicture(1920, 1080);
    const std::string source = writePpm(dir, "source", p.bgra.data(), p.width, p.height);
    for (int32_t format : {TRHD_ENCODED_YUV422, TRHD_ENCODED_RGB444}) {
        // One sample serves all three resolutions: the decoder reduces, not the encoder.
        const Bytes sample = encode(p, format, 4);
        for (int32_t resolution : {2, 3, 4}) {
            SCOPED_TRACE("format " + std::to_string(format) + " resolution " + std::to_string(resolution));
            const Decoded d = decode(sample, TRHD_PIXEL_BGRa, resolution);
            ASSERT_EQ(d.status, TRHD_OK);
            // Each step halves the size: 960 x 540, 480 x 270 and 240 x 135.
            EXPECT_EQ(d.width, 1920 >> (resolution - 1));
            EXPECT_EQ(d.height, 1080 >> (resolution - 1));
            // Resolutions 2, 3 and 4 correspond to divisors 2, 4 and 8.
            const std::string expected = reference(dir, source, format, 1 << (resolution - 1));
            const std::string mine = writePpm(dir, "mine" + std::to_string(resolution), d.pixels.data(), d.width,
                                              d.height);
            // The bar is lower than for full size, because the reduced picture comes from the
            // transform's low band and only approximates an area average.
            EXPECT_GE(kztest::psnr(expected, mine), 30.0);
        }
    }
}

TEST_F(TrhdCodec, StereoPairGivesTwoViewsChosenByMetadata) {
    const Picture& top = sourcePicture(320, 176);
    // A later frame of the same source, so the two views differ and a mix-up is noticed.
    const Picture& bottom = sourcePicture(320, 176, "testsrc2", 45);
    // The views are stacked: 176 rows of the first, then 176 rows of the second. The encoder is
    // still given 176 as the height.
    Bytes pair = top.bgra;
    pair.insert(pair.end(), bottom.bgra.begin(), bottom.bgra.end());
    const Bytes sample = encode(pair.data(), 320, 176, TRHD_ENCODED_RGB444, 6, TRHD_FLAG_STEREO_PAIR);
    TRHD_SampleHeader header{};
    ASSERT_EQ(TRHD_ParseSampleHeader(sample.data(), sample.size(), &header), TRHD_OK);
    EXPECT_EQ(header.channelCount, 2);
    // The header reports the height of one view, not of the stacked pair.
    EXPECT_EQ(header.height, 176);

    // Tuples to activate and the view that must come out. The table shows that CACT 2 alone
    // selects the second view, and that CMVL 1 swaps the outcome, both for the default and for
    // CACT 2.
    struct Case {
        std::vector<std::pair<const char*, uint32_t>> active;
        const Picture* expected;
    };
    const Case cases[] = {
        {{}, &top},
        {{{"CACT", 1}}, &top},
        {{{"CACT", 2}}, &bottom},
        {{{"CACT", 3}}, &top},
        {{{"CMVL", 1}}, &bottom},
        {{{"CACT", 2}, {"CMVL", 1}}, &top},
        // Stored, not applied.
        {{{"CMIX", 5}, {"SPLT", 1}}, &top},
    };
    for (const Case& c : cases) {
        const Decoded d = decode(sample, TRHD_PIXEL_BGRa, 1, c.active);
        ASSERT_EQ(d.status, TRHD_OK);
        // Whole pictures are compared, alpha included, which quality 6 makes possible. The first
        // tag names a failing case.
        EXPECT_TRUE(d.pixels == c.expected->bgra) << (c.active.empty() ? "default" : c.active[0].first);
    }
}

TEST_F(TrhdCodec, OutputFormatsFollowTheirLayouts) {
    // An 8 x 8 picture of one colour, coded losslessly with alpha.
    const uint8_t b = 40, g = 120, r = 200, a = 90;
    Bytes pixels;
    // The four channel values all differ, so a swapped channel cannot pass unnoticed.
    for (int i = 0; i < 64; ++i) pixels.insert(pixels.end(), {b, g, r, a});
    const Bytes sample = encode(pixels.data(), 8, 8, TRHD_ENCODED_RGBA4444, 6);
    // The 16-bit formats are expected with the low byte first, except b64a, which has the high
    // byte first and alpha in front.
    auto w16 = [](uint16_t v) { return Bytes{uint8_t(v), uint8_t(v >> 8)}; };
    auto be16 = [](uint16_t v) { return Bytes{uint8_t(v >> 8), uint8_t(v)}; };
    auto cat = [](std::initializer_list<Bytes> parts) {
        Bytes out;
        for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
        return out;
    };
    // Scales 0..255 to 0..8191 with rounding: 200 becomes (1638200 + 127) / 255 = 6424. The other
    // 16-bit formats multiply by 257 instead, which takes 255 to 65535.
    auto to13 = [](uint8_t v) { return uint16_t((v * 8191 + 127) / 255); };
    // BT.709 video range of (200, 120, 40): Y 16 + 219 * 0.4989, Cb, Cr.
    const struct {
        // The bytes the first pixel must decode to. For YUY2 the entry covers two pixels, stored
        // as Y, Cb, Y, Cr.
        uint32_t format;
        Bytes firstPixel;
    } table[] = {
        {TRHD_PIXEL_BGRA, {b, g, r, a}},
        {TRHD_PIXEL_BGRa, {b, g, r, a}},
        {TRHD_PIXEL_RG48, cat({w16(r * 257), w16(g * 257), w16(b * 257)})},
        {TRHD_PIXEL_RG64, cat({w16(r * 257), w16(g * 257), w16(b * 257), w16(a * 257)})},
        {TRHD_PIXEL_b64a, cat({be16(a * 257), be16(r * 257), be16(g * 257), be16(b * 257)})},
        {TRHD_PIXEL_WP13, cat({w16(to13(b)), w16(to13(g)), w16(to13(r))})},
        {TRHD_PIXEL_W13A, cat({w16(to13(b)), w16(to13(g)), w16(to13(r)), w16(to13(a))})},
        {TRHD_PIXEL_YUY2, {129, 85, 129, 166}},
    };
    for (const auto& row : table) {
        const Decoded d = decode(sample, row.format);
        ASSERT_EQ(d.status, TRHD_OK);
        ASSERT_GE(d.pixels.size(), row.firstPixel.size());
        const Bytes first(d.pixels.begin(), d.pixels.begin() + long(row.firstPixel.size()));
        // YUY2 may be off by one, as it passes through a rounded colour conversion; the other
        // layouts must match exactly.
        for (size_t i = 0; i < first.size(); ++i)
            EXPECT_NEAR(first[i], row.firstPixel[i], row.format == TRHD_PIXEL_YUY2 ? 1 : 0)
                << std::hex << row.format << " byte " << i;
        // Every pixel alike: the rows are filled at the caller's pitch.
        const size_t bytes = row.format == TRHD_PIXEL_YUY2 ? 4 : row.firstPixel.size();
        // Compares every unit with the first one decoded, not with the table, so the tolerance of
        // one does not hide uneven rows.
        for (size_t at = 0; at < d.pixels.size(); at += bytes)
            ASSERT_TRUE(std::equal(first.begin(), first.begin() + long(bytes), d.pixels.begin() + long(at)));
    }
    // A pixel format the decoder does not write is refused while preparing, before a buffer is
    // sized.
    EXPECT_EQ(decode(sample, TRHD_FOURCC('N', 'V', '1', '2')).status, TRHD_ERROR_UNSUPPORTED);
}

TEST_F(TrhdCodec, MetadataTuplesTravelWithTheSample) {
    const Picture& p = sourcePicture(64, 48);
    EncoderHandles h;
    const uint32_t frame = 77;
    // Eleven characters without a terminating zero. This length is no multiple of 4, so the stored
    // value is padded and the size must still come back as 11.
    const char timecode[11] = {'0', '1', ':', '0', '2', ':', '0', '3', ':', '0', '4'};
    const uint8_t guid[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    ASSERT_EQ(TRHD_MetadataAdd(h.metadata, TRHD_TAG("UFRM"), 2, 4, &frame, 0), TRHD_OK);
    ASSERT_EQ(TRHD_MetadataAdd(h.metadata, TRHD_TAG("TIMC"), 1, 11, timecode, 0), TRHD_OK);
    ASSERT_EQ(TRHD_MetadataAdd(h.metadata, TRHD_TAG("GUID"), 7, 16, guid, 0), TRHD_OK);
    // A type that fixes a size refuses another.
    EXPECT_EQ(TRHD_MetadataAdd(h.metadata, TRHD_TAG("UFRM"), 2, 3, &frame, 0), TRHD_ERROR_ARGUMENT);
    // The handles are passed in, so the tuples added above are written into this sample.
    const Bytes sample = encode(p.bgra.data(), p.width, p.height, TRHD_ENCODED_YUV422, 3, 0, &h);

    TRHD_MetadataRef m = nullptr;
    ASSERT_EQ(TRHD_OpenMetadata(&m), TRHD_OK);
    // The same tuples must be found for each of the three accepted track values; 3 is refused
    // further down.
    for (int32_t track : {0, 1, 2}) {
        ASSERT_EQ(TRHD_InitSampleMetadata(m, track, sample.data(), sample.size()), TRHD_OK);
        uint32_t type = 0, size = 0;
        const void* value = nullptr;
        ASSERT_EQ(TRHD_FindMetadata(m, TRHD_TAG("TIMC"), &type, &value, &size), TRHD_OK);
        EXPECT_EQ(type, 1u);
        // The string is built from the returned size, since the value has no terminator.
        EXPECT_EQ(std::string(static_cast<const char*>(value), size), "01:02:03:04");
        ASSERT_EQ(TRHD_FindMetadata(m, TRHD_TAG("UFRM"), &type, &value, &size), TRHD_OK);
        EXPECT_EQ(*static_cast<const uint32_t*>(value), 77u);
        ASSERT_EQ(TRHD_FindMetadata(m, TRHD_TAG("GUID"), &type, &value, &size), TRHD_OK);
        EXPECT_EQ(std::memcmp(value, guid, 16), 0);
    }
    EXPECT_EQ(TRHD_InitSampleMetadata(m, 3, sample.data(), sample.size()), TRHD_ERROR_ARGUMENT);
    // No sample loads nothing.
    ASSERT_EQ(TRHD_InitSampleMetadata(m, 0, nullptr, 0), TRHD_OK);
    // The handle held UFRM from the loop above, so this also shows that loading from no sample
    // drops the earlier tuples.
    EXPECT_EQ(TRHD_FindMetadata(m, TRHD_TAG("UFRM"), nullptr, nullptr, nullptr), TRHD_ERROR_NOT_FOUND);
    TRHD_CloseMetadata(m);

    TRHD_DecoderRef decoder = nullptr;
    TRHD_OpenDecoder(&decoder, nullptr);
    // kind starts at 9 because the expected answer is 0, which an untouched zero would also
    // satisfy.
    uint32_t channels = 0, kind = 9, aspect = 0;
    EXPECT_EQ(TRHD_GetSampleInfo(decoder, sample.data(), sample.size(), TRHD_INFO_CHANNELS, &channels, 4), TRHD_OK);
    EXPECT_EQ(channels, 1u);
    EXPECT_EQ(TRHD_GetSampleInfo(decoder, sample.data(), sample.size(), TRHD_INFO_ENCODED_FORMAT, &kind, 4), TRHD_OK);
    EXPECT_EQ(kind, 0u);
    // A block's "PIXR" item is honoured as the pixel aspect.
    const uint8_t block[] = {'P', 'I', 'X', 'R', 4, 0, 0, 6, 4, 0, 3, 0, 0, 0, 0, 0, 'X'};
    TRHD_MetadataRef md = nullptr;
    TRHD_OpenMetadata(&md);
    // The block holds one item: the tag, a length of 4 with type 6, and the 16-bit values 4 and 3,
    // low byte first. The five bytes after it are too short for another item and must be ignored.
    EXPECT_EQ(TRHD_SetActiveMetadata(decoder, md, 0, 10, block, sizeof block), TRHD_OK);
    EXPECT_EQ(TRHD_GetSampleInfo(decoder, sample.data(), sample.size(), TRHD_INFO_PIXEL_ASPECT, &aspect, 4), TRHD_OK);
    // The two halves come back in one 32-bit word, the first value lowest: 0x00030004.
    EXPECT_EQ(aspect, 3u << 16 | 4u);
    TRHD_CloseMetadata(md);
    TRHD_CloseDecoder(decoder);
}

TEST_F(TrhdCodec, DamagedSamplesAreRefused) {
    const Picture& p = sourcePicture(64, 48);
    const Bytes good = encode(p, TRHD_ENCODED_RGB444, 5);
    // The undamaged sample must decode; otherwise the refusals below would prove nothing.
    ASSERT_EQ(decode(good).status, TRHD_OK);
    auto truncated = [&](size_t n) { return Bytes(good.begin(), good.begin() + long(n)); };
    // Changes a single byte of a copy, so each case has exactly one fault.
    auto withByte = [&](size_t at, uint8_t v) {
        Bytes b = good;
        b[at] = v;
        return b;
    };
    // The first level chunk's word follows the seven header words.
    const size_t chunkWord = 7 * 4;
    // Offsets follow the byte order of each part. Header words are big-endian, so + 3 is a value's
    // low byte: width 64 becomes 0. Chunk sizes are little-endian, so + 3 is the top byte and 0x40
    // claims at least 1 GiB. The raw size of this level is 1156 or 2308, whose low byte is 0x84 or
    // 0x04, so 0x11 matches neither.
    const struct {
        const char* what;
        Bytes sample;
    } cases[] = {
        {"empty", {}},
        {"three bytes", truncated(3)},
        {"header only", truncated(chunkWord)},
        {"cut inside a chunk", truncated(good.size() / 2)},
        {"no end tag", truncated(good.size() - 4)},
        {"unknown chunk tag", withByte(chunkWord, 0x31)},
        {"chunk larger than the sample", withByte(chunkWord + 1, 0x7F)},
        {"zero width", withByte(2 * 4 + 3, 0)},
        {"bad version", withByte(3, 9)},
        {"compressed size past the chunk", withByte(chunkWord + 4 + 3, 0x40)},
        {"raw size of another level", withByte(chunkWord + 8, 0x11)},
        {"damaged zstd frame", withByte(chunkWord + 12 + 4, 0xFF)},
    };
    for (const auto& c : cases) {
        const Decoded d = decode(c.sample);
        // Any error code will do; the cases fail at different stages, some while parsing and
        // others only when a chunk is unpacked.
        EXPECT_NE(d.status, TRHD_OK) << c.what;
        TRHD_MetadataRef m = nullptr;
        TRHD_OpenMetadata(&m);
        // The result is not checked: some of these samples have intact metadata, and the call only
        // has to return.
        TRHD_InitSampleMetadata(m, 0, c.sample.data(), c.sample.size());
        TRHD_CloseMetadata(m);
    }
    // Every single-byte change decodes or fails cleanly (ASan watches).
    for (size_t at = 0; at < good.size(); at += 7) decode(withByte(at, uint8_t(good[at] ^ 0x5A)));
}

TEST_F(TrhdCodec, ImageDeveloperCopiesSourceToDestination) {
    TRHD_DecoderRef decoder = nullptr;
    TRHD_OpenDecoder(&decoder, nullptr);
    // The developer does not convert, so differing source and destination formats are refused.
    EXPECT_EQ(TRHD_CreateImageDeveloper(decoder, 4, 2, 1, TRHD_PIXEL_BGRa, TRHD_PIXEL_RG48), TRHD_ERROR_UNSUPPORTED);
    ASSERT_EQ(TRHD_CreateImageDeveloper(decoder, 4, 2, 1, TRHD_PIXEL_BGRa, TRHD_PIXEL_BGRa), TRHD_OK);
    // Two rows of four 4-byte pixels. The factor 7 keeps all 32 values distinct, the last being
    // 217.
    Bytes source(32);
    for (size_t i = 0; i < source.size(); ++i) source[i] = uint8_t(i * 7);
    // The destination pitch is 20 while a row has 16 bytes, so the second row must start at byte
    // 20 and not 16.
    Bytes destination(2 * 20, 0);
    // No sample structure is involved here: once the developer is created, the call takes raw
    // pixels as its input.
    ASSERT_EQ(TRHD_DecodeSample(decoder, source.data(), source.size(), destination.data(), 20), TRHD_OK);
    EXPECT_TRUE(std::equal(source.begin(), source.begin() + 16, destination.begin()));
    EXPECT_TRUE(std::equal(source.begin() + 16, source.end(), destination.begin() + 20));
    TRHD_CloseDecoder(decoder);
}

TEST(TrhdFuzz, RunsCleanForABoundedTime) {
#ifdef TRHD_FUZZER
    // Seeds: small valid samples of every format, mono and stereo.
    kztest::TempDir corpus;
    // Room for two stacked 16 x 16 views; the mono seeds use only the first half.
    Bytes pixels(16 * 16 * 4 * 2);
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = uint8_t(i * 13);
    int n = 0;
    for (int32_t format : {0, 1, 2})
        for (uint32_t flags : {0u, uint32_t(TRHD_FLAG_STEREO_PAIR)}) {
            EncoderHandles h;
            const uint32_t frame = 5;
            TRHD_MetadataAdd(h.metadata, TRHD_TAG("UFRM"), 2, 4, &frame, 0);
            // n runs from 0 to 5 over the three formats and two flag settings, so the six seeds
            // cover qualities 1 to 6 once each.
            const Bytes s = encode(pixels.data(), 16, 16, format, 1 + n % 6, flags, &h);
            // Each seed begins with one byte holding its number, and the sample follows.
            std::string seed(1, char(n));
            seed.append(s.begin(), s.end());
            kztest::writeFile(corpus.file("seed" + std::to_string(n++)), seed);
        }
    // The run ends after 20 seconds. The fixed seed makes the random choices start alike each
    // time, and inputs that fail are written into the corpus directory.
    const kztest::CommandResult r =
        kztest::runCommand({TRHD_FUZZER, "-max_total_time=20", "-max_len=4096", "-seed=1",
                            "-artifact_prefix=" + corpus.path() + "/", corpus.path()});
    // Only the last 4000 characters are shown on failure, as libFuzzer prints its report at the
    // end.
    EXPECT_EQ(r.exitCode, 0) << r.output.substr(r.output.size() > 4000 ? r.output.size() - 4000 : 0);
#else
    GTEST_SKIP() << "fuzz target not built (no clang with libFuzzer)";
#endif
}

}  // namespace
