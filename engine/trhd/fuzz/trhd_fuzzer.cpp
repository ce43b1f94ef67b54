// libFuzzer target: a sample from arbitrary bytes through header parsing,
// sample metadata, active metadata blocks and decoding at every resolution.
// The input is copied into a buffer of exactly its size so that ASan sees
// any read past the sample.
#include <cstdint>
#include <vector>

#include "engine/trhd/trhd.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const int resolution = 1 + data[0] % 4;
    static const uint32_t kFormats[] = {TRHD_PIXEL_BGRa, TRHD_PIXEL_RG48, TRHD_PIXEL_b64a, TRHD_PIXEL_YUY2};
    const uint32_t format = kFormats[(data[0] >> 2) % 4];
    std::vector<uint8_t> sample(data + 1, data + size);

    TRHD_MetadataRef metadata = nullptr;
    TRHD_OpenMetadata(&metadata);
    TRHD_InitSampleMetadata(metadata, 0, sample.data(), sample.size());
    uint32_t type = 0, valueSize = 0;
    const void* value = nullptr;
    TRHD_FindMetadata(metadata, TRHD_TAG("UFRM"), &type, &value, &valueSize);

    TRHD_DecoderRef decoder = nullptr;
    TRHD_OpenDecoder(&decoder, nullptr);
    // The same bytes as a metadata block.
    TRHD_SetActiveMetadata(decoder, metadata, 0, 10, sample.data(), uint32_t(sample.size()));
    TRHD_SampleHeader header;
    if (TRHD_ParseSampleHeader(sample.data(), sample.size(), &header) == TRHD_OK &&
        int64_t(header.width) * header.height <= (1 << 20)) {
        int32_t w = 0, h = 0;
        uint32_t actual = 0;
        if (TRHD_PrepareToDecode(decoder, 0, 0, format, resolution, 0, sample.data(), sample.size(), &w, &h,
                                 &actual) == TRHD_OK) {
            const int32_t pitch = w * 8;
            std::vector<uint8_t> out(size_t(pitch) * size_t(h));
            TRHD_DecodeSample(decoder, sample.data(), sample.size(), out.data(), pitch);
        }
        uint32_t info = 0;
        TRHD_GetSampleInfo(decoder, sample.data(), sample.size(), TRHD_INFO_PIXEL_ASPECT, &info, 4);
    }
    TRHD_CloseDecoder(decoder);
    TRHD_CloseMetadata(metadata);
    return 0;
}
