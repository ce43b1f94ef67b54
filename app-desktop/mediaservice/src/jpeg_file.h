#pragma once
// Writing the library's small pictures: RGB rows to a JPEG of quality 90,
// under a temporary name renamed into place, so a reader never sees half a file.
#include <cstdint>
#include <string>

namespace mediaservice_detail {

constexpr int kPictureWritten = 0, kPictureNotWritten = 8;
// Not written because the disk is full (or the user's quota is used up).
constexpr int kPictureDiskFull = 9;

// 0 written, 8 not written, 9 the disk full.
int writeJpegFile(const std::string& path, const uint8_t* rgb, int width, int height);
// The same from full-range Y, Cb and Cr planes of 4:2:0 (chroma planes of
// half the width and height, rounded up).
int writeJpegFileFromYuv420(const std::string& path, const uint8_t* const planes[3], const int strides[3], int width,
                            int height);

// Height of the middle band kept of a picture narrower than 1.35:1, so that
// it fills a 16:9 picture; the full height otherwise.
int croppedBandHeight(int width, int height);

}  // namespace mediaservice_detail
