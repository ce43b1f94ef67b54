#pragma once
// The camera clock check: how far a camera's clock ("YYYYMMDDThhmmss", its
// local time) is from the computer's, and whether the user is asked to sync.
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>

namespace KavexDeviceService {

// The camera's time as local time with the daylight-saving flag of
// nowLocal; empty when the text is not six whole fields in range.
std::optional<time_t> ParseCameraDateTime(const std::string& text, const std::tm& nowLocal);

struct ClockCheck {
    bool valid = false;        // parsed, and the difference fits int32
    double difference = 0;     // computer minus camera in seconds (positive: camera behind)
    int32_t secondsOffset = 0; // the difference truncated
    bool askToSync = false;    // a day or more off, either way
};

// now: the computer's time.
ClockCheck CheckCameraClock(const std::string& text, time_t now);

}  // namespace KavexDeviceService
