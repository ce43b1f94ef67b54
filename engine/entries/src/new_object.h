#pragma once
// Engine factories answer "none" when memory runs out instead of throwing.
#include <memory>
#include <new>
#include <utility>

template <typename T, typename... Args>
std::unique_ptr<T> trMakeObject(Args&&... args) {
    try {
        return std::unique_ptr<T>(new T(std::forward<Args>(args)...));
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
