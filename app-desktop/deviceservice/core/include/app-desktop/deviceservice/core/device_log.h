#pragma once
// The prefix of the per-device state machines' log lines: "Thread %lu: Camera
// %s: " with a thread number that tells threads apart in a log without
// printing raw thread handles.
#include <cstdint>

#include "sdk-core/gcore/logger.h"

namespace KavexDeviceService {

// 64-bit FNV-1a over the eight bytes of the calling thread's id, its upper 32
// bits folded into the lower 32 by exclusive or.
uint32_t LogThreadNumber();

}  // namespace KavexDeviceService

// One line of a machine: level tag, thread number, device id, then the text.
#define KX_DEVICE_LOG_INFO(deviceId, fmt, ...)                                                         \
    KX_LOG_INFO("Thread %lu: Camera %s: " fmt "\n", static_cast<unsigned long>(::KavexDeviceService::LogThreadNumber()), \
                (deviceId).c_str(), ##__VA_ARGS__)
#define KX_DEVICE_LOG_WARNING(deviceId, fmt, ...)                                                      \
    KX_LOG_WARNING("Thread %lu: Camera %s: " fmt "\n",                                                 \
                   static_cast<unsigned long>(::KavexDeviceService::LogThreadNumber()), (deviceId).c_str(), \
                   ##__VA_ARGS__)
#define KX_DEVICE_LOG_ERROR(deviceId, fmt, ...)                                                        \
    KX_LOG_ERROR("Thread %lu: Camera %s: " fmt "\n",                                                   \
                 static_cast<unsigned long>(::KavexDeviceService::LogThreadNumber()), (deviceId).c_str(), \
                 ##__VA_ARGS__)
#define KX_DEVICE_LOG_NOISE(deviceId, fmt, ...)                                                        \
    KX_LOG_NOISE("Thread %lu: Camera %s: " fmt "\n",                                                   \
                 static_cast<unsigned long>(::KavexDeviceService::LogThreadNumber()), (deviceId).c_str(), \
                 ##__VA_ARGS__)
