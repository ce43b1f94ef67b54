#pragma once
// The media identifier of the last group parent an offload asked for, shared
// by every camera of the process: the photos of a burst follow each other, so
// the parent file is read once per group. Thread-safe (one mutex).
#include <functional>
#include <string>

namespace KavexDeviceService {

class ParentZemiCache {
public:
    using Calculator = std::function<std::string(const std::string& path)>;
    static ParentZemiCache& instance();

    // The identifier of path: the cached one when path was the last asked,
    // else computed (a second try 200 ms later when the first is empty, the
    // failure logged for the camera deviceId).
    std::string Get(const std::string& deviceId, const std::string& path);
    // Tests: forget the entry, or replace the calculator (null: the real one).
    void Reset();
    void SetCalculator(Calculator calculator);

};

}  // namespace KavexDeviceService
