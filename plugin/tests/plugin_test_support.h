#pragma once
// Shared pieces of the plug-in framework tests: the offscreen application
// and an analytics recorder, beside the Qt-free bus helpers of the proxy tests.
#include <QApplication>
#include <QString>
#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "testsupport/analytics/recording_analytics.h"
#include "proxies_test_support.h"
#include "testsupport/testsupport.h"

namespace plugintest {

// The one QApplication of the test program, offscreen.
QApplication* app();
// Runs the Qt event loop until pred holds or the time is up.
bool processUntil(const std::function<bool()>& pred, int timeoutMs = 5000);

// Every generic analytics call as one line "category|type|session|k=v,k=v".
using RecordingAnalytics = kztest::RecordingAnalytics;

}  // namespace plugintest
