#pragma once
// Gives a value to a listener the caller keeps: a copy is told and invoked.
#include <memory>

namespace exportdetail {

template <class Listener, class T>
void tell(const Listener* listener, T value) {
    if (!listener) return;
    std::unique_ptr<Listener> copy(listener->copy());
    if (!copy) return;
    copy->setArgument(value);
    copy->invoke();
}

}  // namespace exportdetail
