#pragma once
#include <chrono>
#include <functional>
#include <thread>

namespace kztest {
// Polls pred until it holds or the time is up.
inline bool eventually(const std::function<bool()>& pred, int timeoutMs = 5000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}
}  // namespace kztest
