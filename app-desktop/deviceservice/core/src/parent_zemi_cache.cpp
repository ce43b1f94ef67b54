#include "app-desktop/deviceservice/core/parent_zemi_cache.h"

#include <chrono>
#include <mutex>
#include <thread>

#include "app-desktop/mediaservice/zemi/zemi.h"
#include "app-desktop/deviceservice/core/device_log.h"
#include "sdk-core/gcore/logger.h"

namespace KavexDeviceService {

namespace {
std::mutex g_zemiMutex;  // guards the three below
std::string g_cachedPath;
std::string g_cachedZemi;
ParentZemiCache::Calculator g_calculator;

std::string realZemi(const std::string& deviceId, const std::string& path) {
    ZEMICalculator calculator;
    std::string zemi;
    const uint32_t result = calculator.Calculate(path, &zemi);
    if (zemi.empty()) {
        KX_DEVICE_LOG_INFO(deviceId, "Failed to make zemi for parent file: %d", static_cast<int>(result));
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        ZEMICalculator again;
        again.Calculate(path, &zemi);
    }
    return zemi;
}
}  // namespace

ParentZemiCache& ParentZemiCache::instance() {
    static ParentZemiCache cache;
    return cache;
}

std::string ParentZemiCache::Get(const std::string& deviceId, const std::string& path) {
    std::lock_guard<std::mutex> lock(g_zemiMutex);
    if (path == g_cachedPath) return g_cachedZemi;
    g_cachedZemi = g_calculator ? g_calculator(path) : realZemi(deviceId, path);
    g_cachedPath = path;
    return g_cachedZemi;
}

void ParentZemiCache::Reset() {
    std::lock_guard<std::mutex> lock(g_zemiMutex);
    g_cachedPath.clear();
    g_cachedZemi.clear();
}

void ParentZemiCache::SetCalculator(Calculator calculator) {
    std::lock_guard<std::mutex> lock(g_zemiMutex);
    g_calculator = std::move(calculator);
    g_cachedPath.clear();
    g_cachedZemi.clear();
}

}  // namespace KavexDeviceService
