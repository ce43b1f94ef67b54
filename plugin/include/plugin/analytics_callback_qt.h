#pragma once
// The analytics callback interface as Qt knows it: a plug-in class that carries
// it answers qt_metacast("AnalyticsServiceCallbackInterface") with that part.
#include <QtPlugin>

#include "plugin/analytics/analytics_interface.h"

Q_DECLARE_INTERFACE(Kavex::Analytics::Desktop::AnalyticsServiceCallbackInterface, "AnalyticsServiceCallbackInterface")
