#pragma once
#include <cstdlib>
// Helpers shared by the service proxy tests: JSON checks, signal capture and
// golden files next to this source.
#include <QCoreApplication>
#include <QObject>
#include <QString>
#include <QThread>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include "testsupport/mqtt_observer.h"
#include "testsupport/testsupport.h"
#include "wait.h"

namespace proxytest {

inline rapidjson::Document json(const std::string& text) {
    rapidjson::Document d;
    d.Parse(text.c_str());  // stops at a payload's NUL
    return d;
}

// Same JSON value (object member order ignored).
inline bool sameJson(const std::string& a, const std::string& b) {
    rapidjson::Document da = json(a), db = json(b);
    return !da.HasParseError() && !db.HasParseError() && da == db;
}

// The compiler cache may make __FILE__ relative, so ctest's KZ_SOURCE_DIR comes first.
inline std::string goldenPath(const std::string& name) {
    if (const char* src = std::getenv("KZ_SOURCE_DIR"))
        return std::string(src) + "/plugin/tests/golden/" + name;
    std::string dir = __FILE__;
    dir.resize(dir.rfind('/'));
    return dir + "/golden/" + name;
}

inline std::string golden(const std::string& name) {
    std::string text = kztest::readFile(goldenPath(name));
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    return text;
}

// Twins raise their signals on the main thread only: waits run its loop.
inline bool eventually(const std::function<bool()>& pred, int timeoutMs = 5000) {
    return kztest::eventually([&] {
        QCoreApplication::processEvents();
        return pred();
    }, timeoutMs);
}

inline bool onMainThread() { return QThread::currentThread() == QCoreApplication::instance()->thread(); }

// Signals as (name, text), recorded on the emitting thread, which must be the
// main one: a page's handlers are reached there.
class SignalLog {
public:
    template <class Obj, class Sig>
    void watch(Obj* object, Sig signal, const char* name) {
        QObject::connect(object, signal, [this, name](QString text) {
            if (!onMainThread()) ADD_FAILURE() << name << " was emitted off the main thread";
            std::lock_guard<std::mutex> lock(m_mutex);
            m_seen.emplace_back(name, text.toStdString());
        });
    }
    template <class Obj, class Sig>
    void watchBare(Obj* object, Sig signal, const char* name) {
        QObject::connect(object, signal, [this, name]() {
            if (!onMainThread()) ADD_FAILURE() << name << " was emitted off the main thread";
            std::lock_guard<std::mutex> lock(m_mutex);
            m_seen.emplace_back(name, std::string());
        });
    }
    std::vector<std::pair<std::string, std::string>> all() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_seen;
    }
    std::vector<std::string> named(const std::string& name) {
        std::vector<std::string> out;
        for (auto& s : all())
            if (s.first == name)
                out.push_back(s.second);
        return out;
    }
    // Waits until count signals of that name were seen.
    bool waitFor(const std::string& name, size_t count = 1, int timeoutMs = 5000) {
        return proxytest::eventually([&] { return named(name).size() >= count; }, timeoutMs);
    }
    void clear() {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_seen.clear();
    }

private:
    std::mutex m_mutex;
    std::vector<std::pair<std::string, std::string>> m_seen;
};

inline std::vector<kztest::ObservedMessage> onTopic(const std::vector<kztest::ObservedMessage>& all,
                                                    const std::string& topic) {
    std::vector<kztest::ObservedMessage> out;
    for (const auto& m : all)
        if (m.topic == topic)
            out.push_back(m);
    return out;
}

}  // namespace proxytest
