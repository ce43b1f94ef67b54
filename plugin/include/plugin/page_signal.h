#pragma once
// Signals of page objects leave on the object's own (the main) thread only.
// A page's handler is reached through the web engine's connection object;
// a signal emitted on another thread is posted to that object and may be
// delivered after its page was torn down, which crashes the engine. Posting
// to the page object instead is dropped when it goes first, and its signal
// then reaches the page's handlers directly, on the main thread. A page
// object may also outlive its page (the plug-in lets some go a turn later):
// then it emits nothing, neither what was posted before the page went nor
// what comes after.
#include <QMetaObject>
#include <QObject>
#include <QThread>

#include <tuple>
#include <type_traits>
#include <utility>

#include "plugin/kavex_js_interop.h"

namespace kxpage {

template <typename Sender>
bool pageGone(const Sender* sender) {
    if constexpr (std::is_base_of<KavexJSInteropQt, Sender>::value)
        return sender->pageGone();
    else
        return false;
}

// Emits signal with args at once when called on obj's thread; otherwise
// queues the emission (with copies of the values) behind the ones queued
// before it from the same thread.
template <typename Sender, typename Obj, typename... Params, typename... Args>
void emitOnOwnThread(Obj* obj, void (Sender::*signal)(Params...), Args&&... args) {
    static_assert(std::is_base_of<Sender, Obj>::value, "the signal must be the object's");
    Sender* sender = obj;
    if (QThread::currentThread() == sender->thread()) {
        if (!pageGone(obj)) (sender->*signal)(std::forward<Args>(args)...);
        return;
    }
    QMetaObject::invokeMethod(
        sender,
        [obj, sender, signal, values = std::tuple<std::decay_t<Params>...>(std::forward<Args>(args)...)]() mutable {
            if (pageGone(obj)) return;
            std::apply([&](auto&... v) { (sender->*signal)(v...); }, values);
        },
        Qt::QueuedConnection);
}

}  // namespace kxpage
