#pragma once
// What a camera file is, by its name alone: the kinds the offload groups and
// names folders by. Pure functions, thread-safe.
#include <cstdint>
#include <string>

#include "sdk-core/platform/file_uri.h"

namespace KavexDeviceService {

namespace MediaKind {
constexpr int32_t Video = 0;
constexpr int32_t LowResVideo = 1;
constexpr int32_t Chapter = 2;
constexpr int32_t GroupedVideo = 3;
constexpr int32_t Photo = 4;
constexpr int32_t MultiShot = 5;
constexpr int32_t TimeLapse = 6;
constexpr int32_t Burst = 7;
constexpr int32_t Thumbnail = 8;
constexpr int32_t SesFile = 9;
constexpr int32_t RawPhoto = 10;
constexpr int32_t Audio = 13;
constexpr int32_t NotMedia = 14;
}  // namespace MediaKind

// True when strtol in base 10 consumes the whole text: leading blanks and a
// sign are accepted, and the empty text counts as numeric.
bool IsNumeric(std::string text);

// The kind of a camera item by the file URI made from its name: the URI's
// extension and file name decide, case ignored. Names the camera does not make
// (readme.txt, IMG_0001.JPG) and a null URI are NotMedia.
int32_t GetMediaKind(const KavexFileURI& file);

// Character by character, ASCII only.
std::string UpperAscii(std::string text);

}  // namespace KavexDeviceService
