#pragma once
// The event catalogue's rows for adding and removing watch folders
// ("media_library"), reported through any AnalyticsInterface.
#include <string>

#include "plugin/analytics/analytics_interface.h"

namespace folder_analytics {
using Kavex::Analytics::Desktop::AnalyticsInterface;

void reportAddFolderStart(AnalyticsInterface& a, const std::string& sessionId, const std::string& driveType);
void reportAddFolderFinish(AnalyticsInterface& a, const std::string& sessionId, const std::string& driveType);
void reportAddFolderError(AnalyticsInterface& a, const std::string& sessionId, const std::string& errorText);
void reportRemoveFolderStart(AnalyticsInterface& a, const std::string& sessionId, const std::string& driveType);
void reportRemoveFolderFinish(AnalyticsInterface& a, const std::string& sessionId);
void reportRemoveFolderError(AnalyticsInterface& a, const std::string& sessionId);
}  // namespace folder_analytics
