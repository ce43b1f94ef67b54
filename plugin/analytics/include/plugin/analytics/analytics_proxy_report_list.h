// The 12 report operations that only the analytics proxy declares (the
// event catalogue's last rows): reached only through the proxy type. Included
// with KX_ANALYTICS_REPORT(name, parameters, arguments) defined, as the main
// list is.

// "media_library"
KX_ANALYTICS_REPORT(reportDownloadCloudContentClick,
                    (std::string sessionId, uint64_t totalPictures, uint64_t totalVideos, uint64_t totalTimeLapse,
                     uint64_t totalBurst, std::string actionOriginId),
                    (sessionId, totalPictures, totalVideos, totalTimeLapse, totalBurst, actionOriginId))

// "media_delete"
KX_ANALYTICS_REPORT(reportMediaDelete,
                    (bool starting, std::string actionOriginId, uint64_t totalPictures, uint64_t totalVideos,
                     uint64_t totalTimeLapse, uint64_t totalBurst, uint64_t totalChapterVideo,
                     uint64_t totalLoopingVideo, uint64_t totalCloudPictures, uint64_t totalCloudVideos,
                     uint64_t totalCloudTimeLapse, uint64_t totalCloudBurst, uint64_t totalCloudChapterVideo,
                     uint64_t totalCloudLoopingVideo),
                    (starting, actionOriginId, totalPictures, totalVideos, totalTimeLapse, totalBurst,
                     totalChapterVideo, totalLoopingVideo, totalCloudPictures, totalCloudVideos, totalCloudTimeLapse,
                     totalCloudBurst, totalCloudChapterVideo, totalCloudLoopingVideo))

// "user_preferences"
KX_ANALYTICS_REPORT(reportAutoUploadCloudToggle, (bool allowFlag), (allowFlag))
KX_ANALYTICS_REPORT(reportAllowTransferBatteryToggle, (bool allowFlag), (allowFlag))
KX_ANALYTICS_REPORT(reportAutoDownloadToggle, (bool autoDownloadFlag), (autoDownloadFlag))
KX_ANALYTICS_REPORT(reportAutoImportToggle, (bool autoImportFlag), (autoImportFlag))
KX_ANALYTICS_REPORT(reportAutoDeleteAfterImportToggle, (bool autoDeleteAfterImportFlag), (autoDeleteAfterImportFlag))
KX_ANALYTICS_REPORT(reportAutoPlayToggle, (bool autoPlayFlag), (autoPlayFlag))

// "menu"
KX_ANALYTICS_REPORT(reportOnlineSupportClick, (), ())
KX_ANALYTICS_REPORT(reportSendFeedbackClick, (), ())
KX_ANALYTICS_REPORT(reportShowAvailableMediaToggle, (bool flag), (flag))
KX_ANALYTICS_REPORT(reportHideCloudMediaToggle, (bool flag), (flag))
