#include "app-desktop/deviceservice/core/device_log.h"

#include <pthread.h>

#include <cstring>

namespace KavexDeviceService {

uint32_t LogThreadNumber() {
    const pthread_t self = pthread_self();
    unsigned char bytes[8] = {};
    std::memcpy(bytes, &self, sizeof self < sizeof bytes ? sizeof self : sizeof bytes);
    uint64_t hash = 14695981039346656037ull;
    for (unsigned char b : bytes) {
        hash ^= b;
        hash *= 1099511628211ull;
    }
    return static_cast<uint32_t>(hash ^ (hash >> 32));
}

}  // namespace KavexDeviceService
