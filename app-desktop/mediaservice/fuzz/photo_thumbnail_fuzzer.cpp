// libFuzzer target: arbitrary bytes as a photo the media service makes its
// small pictures of: the JPEG check, the decoding at a reduced scale, the Exif
// orientation, the middle band and the JPEG written.
#include <cstddef>
#include <cstdint>
#include <string>

#include "app-desktop/mediaservice/photo_thumbnailer.h"
#include "testsupport/fuzz_scratch.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string photo = kztest::writeFuzzInput("photo.jpg", data, size);
    static const std::string thumbnail = kztest::fuzzScratchFolder() + "/thumbnail.jpg";
    if (!PhotoThumbnailer::looksLikeJpeg(photo)) return 0;
    PhotoThumbnailer::createThumbnail(photo, thumbnail, 48, 27);
    PhotoThumbnailer::createThumbnail(photo, thumbnail, 9, 16);
    return 0;
}
