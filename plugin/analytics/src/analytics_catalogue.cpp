// The rows of the event catalogue, written in the notation of the catalogue
// itself: parameters in argument order, "key" a text field, "key?" a text left
// out when empty, "key:int", "key:u64" and "key:bool" numbers and flags, and the
// words session, ignored, kind, starting and type for arguments that add no
// field. A payload list reorders the fields where the event's layout differs
// from the argument order.
#include "plugin/analytics/analytics_catalogue.h"

#include <algorithm>
#include <string_view>
#include <unordered_map>

#include "sdk-core/gcore/logger.h"

namespace Kavex {
namespace Analytics {
namespace Desktop {

namespace {

// One catalogue row exactly as typed in the table: pointers to string literals, nothing parsed
// yet. Rows are filled by position, so the order of these members is the order of the values in
// the braces, and inserting a member in the middle shifts the meaning of the existing rows. The
// members with defaults must stay last, since a row that doesn't need them simply stops early.
// parseRow turns each of these into an AnalyticsCatalogueRow.
struct RowText {
    // The key findAnalyticsRow looks a row up by, and the name printed when the row fails to
    // parse. It must be unique, because the lookup keeps only one row per name. Event types may
    // repeat: reportUseKavexAppFlag and reportUseKavexAppOs both use use_kavex_app.
    const char* name;
    const char* category;
    // The number of alternatives has to agree with the params: three when they contain kind, two
    // when they contain starting, none when they contain type, and one otherwise. An empty literal
    // stands for none. A null pointer is not allowed here, because parseRow reads the first
    // character without a check.
    const char* types;  // "a", "a|b|c" by kind, "start|finish" by flag, "" given
    // One entry for each argument, in order, including those that yield no field, since the
    // payload positions are counted over all of them. An empty literal means the event takes no
    // arguments. Like types, this must not be null.
    const char* params;
    // Null means the fields go out in argument order. An empty literal is not the same thing: it
    // would be split into one empty key, match no field and make the row invalid. Keys are written
    // bare here, without the question mark or number suffix used in params.
    const char* payload = nullptr;
    // A row that sets this but needs no reordering has to write nullptr for payload first, as
    // reportApplicationFinish does, because the values are positional.
    CatalogueSync sync = CatalogueSync::Never;
    // Names one key of the row, such as music_title_text. parseRow copies it without comparing it
    // with the params, so a misspelt key here doesn't make the row invalid.
    const char* quotesStrippedFrom = nullptr;
};

// clang-format off
const RowText kRows[] = {
    {"reportVestraNewInstall", "installer", "vestra_new_install", "ignored"},
    {"reportVestraReinstall", "installer", "vestra_reinstall", "ignored"},
    {"reportZmrNewInstall", "installer", "zmr_new_install", "ignored"},
    {"reportZmrReinstall", "installer", "zmr_reinstall", "ignored"},
    {"reportStartOpenGlError", "application_ zmr", "start_open_gl_error", "error_text?"},
    {"reportPlayerInitialize", "player", "initialize", "playback_mode?"},
    {"reportSoftwareUpdatePrompt", "software_update", "prompt",
     "action_origin_id?, session, current_version_id?, new_version_id?"},
    {"reportSoftwareUpdateStart", "software_update", "start",
     "action_origin_id?, session, current_version_id?, new_version_id?"},
    {"reportSoftwareUpdateCancelStart", "software_update", "cancel_start", "action_origin_id?, session"},
    {"reportSoftwareUpdateCancelFinish", "software_update", "cancel_finish", "action_origin_id?, session"},
    {"reportSoftwareUpdateCancelError", "software_update", "cancel_error", "session, error_text?"},
    {"reportSoftwareUpdateFinish", "software_update", "finish", "session"},
    {"reportSoftwareUpdateError", "software_update", "error", "session, error_text?"},
    {"reportCameraConnect", "camera", "connect", "ignored, session, camera_type?"},
    {"reportCameraImportStart", "camera", "import_start", "session"},
    {"reportCameraImportFinish", "camera", "import_finish",
     "session, source_files_size_bytes_metric:u64, total_pictures_metric:int, total_videos_metric:int, "
     "total_burst_metric:int, total_time_lapse_metric:int, total_chapter_video_metric:int, "
     "total_looping_video_metric:int, total_clarisk_audio_metric:int, total_raw_picture_metric:int, "
     "total_session_metric:int, previous_file_size_bytes_metric:u64, total_previous_metric:int"},
    {"reportCameraImportError", "camera", "import_error", "session, error_text?"},
    {"reportFirmwareUpdatePrompt", "firmware_update", "prompt",
     "current_firmware_version_id, new_firmware_version_id, device_type"},
    {"reportFirmwareUpdateStart", "firmware_update", "start",
     "session, action_origin_id?, current_firmware_version_id?, new_firmware_version_id?, device_type?"},
    {"reportFirmwareUpdateCancelStart", "firmware_update", "cancel_start",
     "session, action_origin_id?, device_type?"},
    {"reportFirmwareUpdateCancelFinish", "firmware_update", "cancel_finish", "session, device_type?",
     nullptr, CatalogueSync::Always},
    {"reportFirmwareUpdateCancelError", "firmware_update", "cancel_error", "session, error_text?, device_type?"},
    {"reportFirmwareUpdateSendCommand", "firmware_update", "send_update_command", "session, device_type?"},
    {"reportFirmwareUpdateFinish", "firmware_update", "finish", "session, device_type?"},
    {"reportFirmwareUpdateError", "firmware_update", "error", "session, error_text?, device_type?"},
    {"reportCreateAccountStart", "cloud_services", "create_account_start",
     "session, action_origin_id?, account_type"},
    {"reportCreateAccountFinish", "cloud_services", "create_account_finish", "session, error_text?, account_type"},
    {"reportCreateAccountError", "cloud_services", "create_account_error", "session, error_text?, account_type"},
    {"reportSignInStart", "cloud_services", "sign_in_start", "session, action_origin_id?, account_type"},
    {"reportSignInFinish", "cloud_services", "sign_in_finish", "session, error_text?, account_type"},
    {"reportSignInError", "cloud_services", "sign_in_error", "session, error_text?, account_type"},
    {"reportAutoSignInError", "cloud_services", "auto_sign_in_error", "error_text?"},
    {"reportSignInSkipped", "cloud_services", "sign_in_skipped", "action_origin_id?"},
    {"reportForgotPassword", "cloud_services", "forgot_password", "session"},
    {"reportSignOutStart", "cloud_services", "sign_out_start", "session, action_origin_id?, account_type"},
    {"reportSignOutFinish", "cloud_services", "sign_out_finish", "session, error_text?, account_type"},
    {"reportSignOutError", "cloud_services", "sign_out_error", "session, error_text?"},
    {"reportSignInPrompt", "cloud_services", "sign_in_prompt", "session"},
    {"reportCreateAccountPrompt", "cloud_services", "create_account_prompt", "session"},
    {"reportSignInVerificationPrompt", "cloud_services", "sign_in_verification_prompt", ""},
    {"reportResendVerificationEmail", "cloud_services", "resend_verification_email", ""},
    {"reportApplicationStart", "application_ zmr", "start", "session"},
    {"reportApplicationFinish", "application_ zmr", "finish", "session",
     nullptr, CatalogueSync::Always},
    {"reportApplicationForeground", "application_ zmr", "foreground", "session"},
    {"reportApplicationBackground", "application_ zmr", "background", "session"},
    {"reportLibrarySummary", "media_library", "",
     "session, type, total_pictures_metric:u64, total_cloud_pictures_metric:u64, total_videos_metric:u64, "
     "total_cloud_videos_metric:u64, total_burst_metric:u64, total_cloud_burst_metric:u64, "
     "total_time_lapse_metric:u64, total_cloud_time_lapse_metric:u64, total_chapter_video_metric:u64, "
     "total_cloud_chapter_video_metric:u64, total_looping_video_metric:u64, total_cloud_looping_video_metric:u64, "
     "total_bytes_metric:u64, total_cloud_bytes_metric:u64, total_pictures_highlight_media_object_metric:u64, "
     "total_pictures_highlight_media_object_cloud_metric:u64, total_video_highlight_media_object_metric:u64, "
     "total_video_highlight_media_object_cloud_metric:u64, total_burst_highlight_media_object_metric:u64, "
     "total_burst_highlight_media_object_cloud_metric:u64, total_time_lapse_highlight_media_object_metric:u64, "
     "total_time_lapse_highlight_media_object_cloud_metric:u64, "
     "total_chapter_video_highlight_media_object_metric:u64, "
     "total_chapter_video_highlight_media_object_cloud_metric:u64",
     "total_pictures_metric, total_cloud_pictures_metric, total_videos_metric, total_cloud_videos_metric, "
     "total_time_lapse_metric, total_cloud_time_lapse_metric, total_burst_metric, total_cloud_burst_metric, "
     "total_chapter_video_metric, total_cloud_chapter_video_metric, total_looping_video_metric, "
     "total_cloud_looping_video_metric, total_bytes_metric, total_cloud_bytes_metric, "
     "total_pictures_highlight_media_object_metric, total_pictures_highlight_media_object_cloud_metric, "
     "total_video_highlight_media_object_metric, total_video_highlight_media_object_cloud_metric, "
     "total_time_lapse_highlight_media_object_metric, total_time_lapse_highlight_media_object_cloud_metric, "
     "total_burst_highlight_media_object_metric, total_burst_highlight_media_object_cloud_metric, "
     "total_chapter_video_highlight_media_object_metric, total_chapter_video_highlight_media_object_cloud_metric",
     CatalogueSync::OnLibraryFinish},
    {"reportAddFolderStart", "media_library", "add_folder_start", "session, drive_type?"},
    {"reportAddFolderFinish", "media_library", "add_folder_finish", "session, drive_type?"},
    {"reportAddFolderError", "media_library", "add_folder_error", "session, error_text?"},
    {"reportReIndexFolderStart", "media_library", "re_index_folder_start", "session, drive_type?"},
    {"reportReIndexFolderFinish", "media_library", "re_index_folder_finish",
     "session, source_files_size_bytes_metric:u64, target_drive_capacity_bytes_metric:u64, "
     "target_drive_free_bytes_metric:u64, total_non_kavex_skipped_metric:u64, total_error_metric:u64, "
     "total_videos_metric:u64, total_videos_thumbnails_metric:u64, total_videos_thumbnails_error_metric:u64, "
     "total_pictures_metric:u64, total_pictures_thumbnails_metric:u64, total_burst_images_metric:u64, "
     "total_burst_metric:u64, total_burst_thumbnail_error_metric:u64, total_time_lapse_images_metric:u64, "
     "total_time_lapse_metric:u64, total_time_lapse_thumbnail_error_metric:u64"},
    {"reportReIndexStartExistingList", "media_library", "re_index_start_existing_list", "session"},
    {"reportReIndexEndExistingList", "media_library", "re_index_end_existing_list", "session, total_file_metric:u64"},
    {"reportReIndexEndDelete", "media_library", "re_index_end_delete",
     "session, total_videos_metric:u64, total_pictures_metric:u64"},
    {"reportReIndexScanStart", "media_library", "re_index_scan_start", "session"},
    {"reportReIndexScanFinish", "media_library", "re_index_scan_finish", "session, total_file_metric:u64"},
    {"reportReIndexPruneFinish", "media_library", "re_index_prune_finish", "session, total_file_metric:u64"},
    {"reportIndexFolderStart", "media_library", "index_folder_start", "session, drive_type?"},
    {"reportIndexFolderFinish", "media_library", "index_folder_finish",
     "session, source_files_size_bytes_metric:u64, target_drive_capacity_bytes_metric:u64, "
     "target_drive_free_bytes_metric:u64, total_non_kavex_skipped_metric:u64, total_error_metric:u64, "
     "total_videos_metric:u64, total_videos_thumbnails_metric:u64, total_videos_thumbnails_error_metric:u64, "
     "total_pictures_metric:u64, total_pictures_thumbnails_error_metric:u64, total_burst_images_metric:u64, "
     "total_burst_metric:u64, total_burst_thumbnail_error_metric:u64, total_time_lapse_images_metric:u64, "
     "total_time_lapse_metric:u64, total_time_lapse_thumbnail_error_metric:u64, total_chapter_video_metric:u64, "
     "total_looping_video_metric:u64, total_clarisk_audio_metric:u64, total_raw_picture_metric:u64, "
     "total_session_metric:u64"},
    {"reportIndexStartExistingList", "media_library", "index_start_existing_list", "session"},
    {"reportIndexEndExistingList", "media_library", "index_end_existing_list", "session, total_file_metric:u64"},
    {"reportIndexEndDelete", "media_library", "index_end_delete",
     "session, total_videos_metric:u64, total_pictures_metric:u64"},
    {"reportIndexScanStart", "media_library", "index_scan_start", "session"},
    {"reportIndexScanFinish", "media_library", "index_scan_finish", "session, total_file_metric:u64"},
    {"reportIndexPruneFinish", "media_library", "index_prune_finish", "session, total_file_metric:u64"},
    {"reportRemoveFolderStart", "media_library", "remove_folder_start", "session, drive_type?"},
    {"reportRemoveFolderFinish", "media_library", "remove_folder_finish", "session"},
    {"reportRemoveFolderError", "media_library", "remove_folder_error", "session"},
    {"reportOpenInDirectoryClick", "media_library", "open_in_directory_click", "action_origin_id"},
    {"reportShareStart", "media_library", "upload_start|share_to_youtube_start|share_to_facebook_start",
     "action_origin_id?, session, media_id, kind, total_pictures_metric:int, total_videos_metric:int, "
     "total_time_lapse_metric:int, total_burst_metric:int, total_chapter_video_metric:int, "
     "total_looping_video_metric:int, total_clips_metric:int, total_edits_metric:int, total_exports_metric:int, "
     "total_extracts_metric:int, total_upload_size_bytes_metric:u64, telemetry_enabled_flag:bool",
     "action_origin_id, media_id, total_pictures_metric, total_videos_metric, total_time_lapse_metric, "
     "total_burst_metric, total_chapter_video_metric, total_looping_video_metric, total_upload_size_bytes_metric, "
     "total_clips_metric, total_edits_metric, total_exports_metric, total_extracts_metric, telemetry_enabled_flag",
     CatalogueSync::Never},
    {"reportShareFinish", "media_library", "upload_finish|share_to_youtube_finish|share_to_facebook_finish",
     "session, media_id, kind, total_pictures_metric:int, total_videos_metric:int, total_time_lapse_metric:int, "
     "total_burst_metric:int, total_chapter_video_metric:int, total_looping_video_metric:int, "
     "total_clips_metric:int, total_edits_metric:int, total_exports_metric:int, total_extracts_metric:int, "
     "total_upload_size_bytes_metric:u64, telemetry_enabled_flag:bool",
     "media_id, total_pictures_metric, total_videos_metric, total_time_lapse_metric, total_burst_metric, "
     "total_chapter_video_metric, total_looping_video_metric, total_upload_size_bytes_metric, total_clips_metric, "
     "total_edits_metric, total_exports_metric, total_extracts_metric, telemetry_enabled_flag", CatalogueSync::Never},
    {"reportShareError", "media_library", "upload_error|share_to_youtube_error|share_to_facebook_error",
     "session, media_id, kind, error_text?"},
    {"reportUseKavexAppFlag", "user_preferences", "use_kavex_app", "action_origin_id?, use_kavex_app_flag:bool"},
    {"reportAutoImportSetting", "user_preferences", "auto_import", "action_origin_id?, auto_import_flag:bool"},
    {"reportAutoDeleteAfterImportSetting", "user_preferences", "auto_delete_after_import",
     "action_origin_id?, auto_delete_after_import_flag:bool"},
    {"reportUseKavexAppFlag2", "user_preferences", "use_kavex_app", "action_origin_id?, use_kavex_app_flag:bool"},
    {"reportImportFolderPath", "user_preferences", "import_folder_path",
     "action_origin_id?, import_folder_path_text?"},
    {"reportAutoSyncCameraTimeSetting", "user_preferences", "auto_sync_camera_time",
     "action_origin_id?, auto_sync_camera_time_flag:bool"},
    {"reportAllowTelemetrySetting", "user_preferences", "allow_telemetry_flag", "allow_flag:bool, measurement_unit"},
    {"reportAnalyticsOptIn", "user_preferences", "analytics_opt_in", "ignored, analytics_opt_in_flag:bool"},
    {"reportImportStart", "import", "import_start", "session, action_origin_id?"},
    {"reportImportError", "import", "import_error", "session, error_text?"},
    {"reportImportCancelStart", "import", "import_cancel_start", "session, action_origin_id?"},
    {"reportImportCancelFinish", "import", "import_cancel_finish", "session, error_text?"},
    {"reportImportCancelError", "import", "import_cancel_error", "session, error_text?"},
    {"reportImportFinish", "import", "import_finish", "session, error_text?"},
    {"reportUseKavexAppOs", "user_preferences", "use_kavex_app", "action_origin_id?, ignored, os_type"},
    {"reportUseKavexAppOs2", "user_preferences", "use_kavex_app", "action_origin_id?, ignored, os_type"},
    {"reportOpenInVestraStart", "open_in_vestra", "start",
     "action_origin_id?, session, total_media_object_metric:int"},
    {"reportOpenInVestraFinish", "open_in_vestra", "finish", "session"},
    {"reportLumitagButtonClick", "player", "lumitag_button_click", "session"},
    {"reportViewStart", "player", "view_start",
     "session, media_id, action_origin_id, download_state, media_resolution_text?",
     "action_origin_id, media_id, download_state, media_resolution_text", CatalogueSync::Never},
    {"reportViewFinish", "player", "view_finish",
     "session, media_id, setting_state, telemetry_enabled_flag, kavex_speedometer, kavex_gplot, kavex_speed_chart, "
     "small_white_map, kavex_stat_box, kavex_logo, media_resolution_text?"},
    {"reportClipStart", "player", "clip_start",
     "session, media_id, media_type, media_resolution_text, media_dimensions_text, video_duration_text, error_text"},
    {"reportClipFinish", "player", "clip_finish",
     "session, media_id, video_duration_text, telemetry_enabled_flag, kavex_speedometer, kavex_gplot, "
     "kavex_speed_chart, small_white_map, kavex_stat_box, kavex_logo, error_text"},
    {"reportClipCancel", "player", "clip_cancel", "session"},
    {"reportDeleteFromBurstStart", "player", "delete_media_from_burst_start",
     "session, media_type, burst_selection_type, video_type, video_duration_text, media_resolution_text, "
     "media_dimensions_text, frame_per_second_text, bit_rate_text, pre_delete_file_count_metric:int, "
     "post_delete_file_count_metric:int"},
    {"reportDeleteFromBurstFinish", "player", "delete_media_from_burst_finish", "session"},
    {"reportDeleteFromTimeLapseStart", "player", "delete_media_from_time_lapse_start",
     "session, media_type, burst_selection_type, video_type, video_duration_text, media_resolution_text, "
     "media_dimensions_text, frame_per_second_text, bit_rate_text, pre_delete_file_count_metric:int, "
     "post_delete_file_count_metric:int"},
    {"reportDeleteFromTimeLapseFinish", "player", "delete_media_from_time_lapse_finish", "session"},
    {"reportSaveContentStart", "player", "save_content_start",
     "session, media_id, media_type, burst_selection_type, video_type, video_duration_text, media_resolution_text, "
     "media_dimensions_text, frame_per_second_text, bit_rate_text, file_size_bytes_metric:u64, "
     "total_lumitag_count_metric:int, telemetry_enabled_flag, kavex_speedometer, kavex_gplot, kavex_speed_chart, "
     "small_white_map, kavex_stat_box, kavex_logo"},
    {"reportSaveContentFinish", "player", "save_content_finish",
     "session, media_id, telemetry_enabled_flag, kavex_speedometer, kavex_gplot, kavex_speed_chart, small_white_map, "
     "kavex_stat_box, kavex_logo"},
    {"reportExtractPhotoStart", "player", "extract_photo_start",
     "session, media_id, media_type, media_resolution_text, media_dimensions_text"},
    {"reportExtractPhotoFinish", "player", "extract_photo_finish",
     "session, media_id, telemetry_enabled_flag, kavex_speedometer, kavex_gplot, kavex_speed_chart, small_white_map, "
     "kavex_stat_box, kavex_logo"},
    {"reportExtractPhotoCancel", "player", "extract_photo_cancel", "session"},
    {"reportRotateMedia", "player", "rotate_media", "session, media_type"},
    {"reportTelemetryIconVisible", "player", "telemetry_icon_visible", "visible_flag"},
    {"reportTelemetryModalOpen", "player", "telemetry_modal_open", "session"},
    {"reportTelemetryModalClosed", "player", "telemetry_modal_closed",
     "session, telemetry_enabled_flag, kavex_speedometer, kavex_gplot, kavex_speed_chart, small_white_map, "
     "kavex_stat_box, kavex_logo"},
    {"reportStoryOpenStart", "veduviruvuz", "open_start", "action_origin_id, session, auto_import_flag:bool"},
    {"reportStoryOpenFinish", "veduviruvuz", "open_finish",
     "session, files_added_count_metric:int, files_added_total_bytes_metric:u64, "
     "files_added_average_duration_metric:int, files_added_max_duration_metric:int, "
     "files_added_min_duration_metric:int, files_added_total_duration_metric:int, files_added_max_bytes_metric:u64, "
     "files_added_min_bytes_metric:u64, total_pictures_metric:int, total_videos_metric:int, total_burst_metric:int, "
     "total_video_time_lapse_metric:int, total_time_lapse_metric:int, total_chapter_video_metric:int, "
     "total_looping_video_metric:int, total_clips_metric:int, total_edits_metric:int, total_exports_metric:int, "
     "total_extracts_metric:int, error_text?"},
    {"reportStoryExitStart", "veduviruvuz", "exit_start", "session"},
    {"reportStoryExitFinish", "veduviruvuz", "exit_finish", "session, prompt_selection_text:bool"},
    {"reportStorySaveStart", "veduviruvuz", "save_start", "session, outro_used"},
    {"reportOpenInLibrary", "veduviruvuz", "open_in_ml", "action_origin_id, session"},
    {"reportStorySaveFile", "veduviruvuz", "save_file",
     "session, media_id, media_resolution_text, video_duration_text, file_size_bytes_metric:u64, "
     "frame_per_second_text, moments_count_metric:int, media_type"},
    {"reportStorySaveFinish", "veduviruvuz", "save_finish",
     "session, media_resolution_text, media_dimensions_text, video_duration_text, frame_per_second_text, "
     "music_title_text, music_duration_text, moments_count_metric:int, file_size_bytes_metric:u64, outro_used",
     nullptr, CatalogueSync::Never, "music_title_text"},
    {"reportStorySaveError", "veduviruvuz", "save_error", "session, error_text"},
    {"reportMusicPreview", "veduviruvuz", "preview",
     "action_origin_id, music_title_text, music_duration_text, music_percentage_played_metric, "
     "moments_count_metric:int",
     nullptr, CatalogueSync::Never, "music_title_text"},
    {"reportMusicDownloadStart", "veduviruvuz", "catalog_download_start",
     "session, download_id:int, music_title_text, music_duration_text, error_text"},
    {"reportMusicDownloadFinish", "veduviruvuz", "catalog_download_finish",
     "session, download_id:int, music_title_text, music_duration_text, files_added_count_metric:int, error_text"},
    {"reportMusicTabPageview", "veduviruvuz", "music_tab_pageview", "session"},
    {"reportRecentlyAddedPageview", "veduviruvuz", "recently_added_pageview", "session"},
    {"reportAddMusicToVideo", "veduviruvuz", "add_music_to_video", "session, music_title_text, music_duration_text",
     nullptr, CatalogueSync::Never, "music_title_text"},
    {"reportSortMusic", "veduviruvuz", "sort_music", "session, music_category"},
    {"reportDownloadCloudContentClick", "media_library", "download_cloud_content_click",
     "session, total_pictures_metric:u64, total_videos_metric:u64, total_time_lapse_metric:u64, "
     "total_burst_metric:u64, action_origin_id"},
    {"reportMediaDelete", "media_delete", "start|finish",
     "starting, action_origin_id, total_pictures_metric:u64, total_videos_metric:u64, total_time_lapse_metric:u64, "
     "total_burst_metric:u64, total_chapter_video_metric:u64, total_looping_video_metric:u64, "
     "total_cloud_pictures_metric:u64, total_cloud_videos_metric:u64, total_cloud_time_lapse_metric:u64, "
     "total_cloud_burst_metric:u64, total_cloud_chapter_video_metric:u64, total_cloud_looping_video_metric:u64",
     "total_pictures_metric, total_videos_metric, total_time_lapse_metric, total_burst_metric, "
     "total_chapter_video_metric, total_looping_video_metric, total_cloud_pictures_metric, "
     "total_cloud_videos_metric, total_cloud_time_lapse_metric, total_cloud_burst_metric, "
     "total_cloud_chapter_video_metric, total_cloud_looping_video_metric, action_origin_id", CatalogueSync::Never},
    {"reportAutoUploadCloudToggle", "user_preferences", "auto_upload_cloud", "allow_flag:bool"},
    {"reportAllowTransferBatteryToggle", "user_preferences", "allow_trasfer_battery", "allow_flag:bool"},
    {"reportAutoDownloadToggle", "user_preferences", "auto_download", "auto_download_flag:bool"},
    {"reportAutoImportToggle", "user_preferences", "auto_import", "auto_import_flag:bool"},
    {"reportAutoDeleteAfterImportToggle", "user_preferences", "auto_delete_after_import",
     "auto_delete_after_import_flag:bool"},
    {"reportAutoPlayToggle", "user_preferences", "auto_play", "auto_play_flag:bool"},
    {"reportOnlineSupportClick", "menu", "online_support_click", ""},
    {"reportSendFeedbackClick", "menu", "send_feedback_click", ""},
    {"reportShowAvailableMediaToggle", "menu", "show_available_media", "flag:bool"},
    {"reportHideCloudMediaToggle", "menu", "hide_cloud_media", "flag:bool"},
};
// clang-format on

std::vector<std::string> split(const std::string& text, char separator) {
    // Cuts the text at every separator and trims spaces, and only spaces, from both ends of each
    // piece, so "session, drive_type?" gives "session" and "drive_type?". Empty pieces are kept:
    // the result has one more element than there are separators, and an empty text gives one empty
    // string rather than an empty vector. Callers that want "nothing" for an empty text must test
    // for it first.
    std::vector<std::string> out;
    size_t start = 0;
    for (;;) {
        const size_t end = text.find(separator, start);
        // For the last piece, find returned npos, so the length is npos too and substr runs to the
        // end of the text.
        std::string piece = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        const size_t first = piece.find_first_not_of(' ');
        const size_t last = piece.find_last_not_of(' ');
        // A piece that is empty or all spaces has no first non-space character, so it becomes an
        // empty string. Calling substr with npos as its position would throw instead.
        out.push_back(first == std::string::npos ? std::string() : piece.substr(first, last - first + 1));
        // The test comes after the push so that the text behind the last separator is also
        // returned.
        if (end == std::string::npos)
            return out;
        // After a separator at the very end, start equals text.size(). Both find and substr accept
        // that position, and the next pass adds one empty piece. In a params list that piece is
        // then refused by parseParam, so a trailing comma makes the row invalid.
        start = end + 1;
    }
}

// Fills param from one trimmed token and returns false if the token isn't valid notation. The key
// is written only on the successful path for fields. The reserved words succeed without setting
// it, and parseRow relies on that empty key to tell arguments without a field from real ones. The
// caller should pass a freshly constructed param, as optional is only ever set to true here, never
// reset.
bool parseParam(const std::string& token, CatalogueParam* param) {
    // Compared before anything else, so a bare reserved word can't serve as the key of a text
    // field. A word added here also takes that spelling away from existing rows.
    static const std::pair<const char*, CatalogueField> kWords[] = {
        {"session", CatalogueField::Session},    {"ignored", CatalogueField::Ignored},
        {"kind", CatalogueField::KindChoice},    {"starting", CatalogueField::FlagChoice},
        {"type", CatalogueField::GivenType},
    };
    for (const auto& w : kWords) {
        // The whole token must match, so device_type and account_type are not mistaken for the
        // word type and go on to be read as text fields.
        if (token == w.first) {
            param->field = w.second;
            return true;
        }
    }
    static const std::pair<const char*, CatalogueField> kSuffixes[] = {
        {":int", CatalogueField::Int}, {":u64", CatalogueField::UInt64}, {":bool", CatalogueField::Bool}};
    // Works on a copy, from which the suffix or the question mark is stripped until only the bare
    // key is left.
    std::string key = token;
    // Text is the starting assumption and stays in place when no number or flag suffix matches
    // below.
    param->field = CatalogueField::Text;
    for (const auto& s : kSuffixes) {
        const std::string suffix = s.first;
        // The strict size comparison keeps the subtraction from wrapping around and also requires
        // at least one character before the suffix. For "total_file_metric:u64" the size is 21 and
        // the suffix 4, so the last 4 characters are compared from position 17, the key is cut to
        // 17 characters and the field becomes UInt64. A bare ":int" is not stripped and fails the
        // character check later.
        if (key.size() > suffix.size() && key.compare(key.size() - suffix.size(), suffix.size(), suffix) == 0) {
            key.resize(key.size() - suffix.size());
            param->field = s.second;
        }
    }
    // Only text can be optional. The mark is looked at after the suffixes, so "error_text?" gives
    // the key error_text with optional set, while "x?:int" keeps its question mark and "x:int?"
    // keeps its colon, and both are then refused by the character check.
    if (param->field == CatalogueField::Text && !key.empty() && key.back() == '?') {
        key.pop_back();
        param->optional = true;
    }
    // The one place where misspelt notation is caught: whatever wasn't recognised above, such as
    // an unknown suffix, a stray space inside the token or a capital letter, is still in the key
    // and isn't in the permitted set. The empty test is separate because find_first_not_of returns
    // npos for an empty string and would let it through.
    if (key.empty() || key.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789_") != std::string::npos)
        return false;
    // Assigned last, so a refused token leaves the key of the param as the caller passed it.
    param->key = key;
    return true;
}

// Translates one typed row into its parsed form and cross-checks its parts: every token must be
// readable, the number of event types must fit the kind of choice among the arguments, and a
// payload list must be a permutation of the fields. A failure doesn't throw or drop the row. It is
// returned with valid set to false, and its params and payload may then be incomplete or hold an
// index past the end, so they must not be used without checking valid.
AnalyticsCatalogueRow parseRow(const RowText& text) {
    AnalyticsCatalogueRow row;
    row.name = text.name;
    row.category = text.category;
    row.sync = text.sync;
    // Null means the row names no such field, and the default value of the parsed row is left
    // alone.
    if (text.quotesStrippedFrom)
        row.quotesStrippedFrom = text.quotesStrippedFrom;
    // The guard matters because split returns one empty string for an empty text. Without it,
    // eventTypes would have size 1 instead of 0, and reportLibrarySummary, whose type comes from
    // an argument, would fail the count below.
    if (*text.types)
        row.eventTypes = split(text.types, '|');
    // Collects the result of all checks instead of returning early, so a broken row is logged once
    // at the end however many mistakes it has.
    bool ok = true;
    // One fixed event type unless an argument below says that the type is chosen by a kind, by a
    // flag or by the caller.
    size_t expectedTypes = 1;
    // Positions in row.params of the arguments that produce a field. They are appended in argument
    // order, so the list is always ascending and free of repeats, which the payload comparison
    // below depends on.
    std::vector<size_t> fields;
    // An event without arguments skips the loop. Splitting an empty text would yield one empty
    // token, which parseParam refuses, and rows such as reportOnlineSupportClick would become
    // invalid.
    if (*text.params) {
        for (const std::string& token : split(text.params, ',')) {
            CatalogueParam param;
            // Once a token has failed, the short circuit leaves the remaining ones unparsed. They
            // are still pushed below as default params, which is harmless to the verdict because
            // the row is already invalid.
            ok = ok && parseParam(token, &param);
            // The choice words set how many event types the row must list: reportShareStart has
            // kind and three types, reportMediaDelete has starting and two, reportLibrarySummary
            // has type and none. If a row held more than one of these words, the last would decide
            // the count.
            if (param.field == CatalogueField::KindChoice)
                expectedTypes = 3;
            else if (param.field == CatalogueField::FlagChoice)
                expectedTypes = 2;
            else if (param.field == CatalogueField::GivenType)
                expectedTypes = 0;
            // Runs before the push so that size() is the index this param is about to get. For
            // reportShareError, "session, media_id, kind, error_text?" gives fields {1, 3}, as
            // session and kind have no key.
            if (!param.key.empty())
                fields.push_back(row.params.size());
            // Arguments without a field are stored too, so that the index of a param equals the
            // position of its argument.
            row.params.push_back(param);
        }
    }
    // Catches a missing or surplus alternative. A stray bar counts as well, because split keeps
    // the empty piece beside it.
    ok = ok && row.eventTypes.size() == expectedTypes;
    // The payload holds indices into row.params, not keys. Without a list it is simply the field
    // positions in argument order.
    if (!text.payload) {
        row.payload = fields;
    } else {
        // A payload order names every field exactly once.
        for (const std::string& key : split(text.payload, ',')) {
            // The size of params serves as "not found", since no valid index can equal it. Only
            // field positions are searched, so an argument without a field can't be named in the
            // payload.
            size_t found = row.params.size();
            for (size_t i : fields)
                if (row.params[i].key == key)
                    found = i;
            // An unknown key marks the row invalid, yet its out-of-range index is still appended
            // on the next line. That is one reason why the payload of an invalid row must not be
            // followed.
            ok = ok && found < row.params.size();
            row.payload.push_back(found);
        }
        // Sorted in a copy, because the order of row.payload itself is the event layout and must
        // survive the check.
        std::vector<size_t> sorted = row.payload;
        std::sort(sorted.begin(), sorted.end());
        // Equal lists mean that no field is missing, repeated or foreign. For reportViewStart the
        // fields are {1, 2, 3, 4} and the payload puts action_origin_id before media_id, giving
        // {2, 1, 3, 4}, which sorts back to the same list. Leaving out download_state would give
        // {1, 2, 4} and fail. Adding a field to params therefore requires adding it to the payload
        // list as well.
        ok = ok && sorted == fields;
    }
    row.valid = ok;
    // This message is the only notice given here of a mistake in the table, so it is the place to
    // look after editing a row.
    if (!ok)
        KX_LOG_ERROR("analyticsCatalogue: the row of %s does not parse\n", text.name);
    // Returned even when invalid, so the name can still be found and the caller can tell a broken
    // row from an unknown one.
    return row;
}

}  // namespace

// Parses the whole table on the first call and hands out the same vector from then on, in table
// order and with invalid rows included. The reference and the addresses of the rows stay good for
// the rest of the program, because the vector is const once built.
const std::vector<AnalyticsCatalogueRow>& analyticsCatalogue() {
    // A function-local static is initialised exactly once even if several threads arrive together,
    // so the parsing and any error messages happen a single time and no lock is needed for reading
    // afterwards.
    static const std::vector<AnalyticsCatalogueRow> rows = [] {
        std::vector<AnalyticsCatalogueRow> out;
        for (const RowText& text : kRows)
            out.push_back(parseRow(text));
        return out;
    }();
    return rows;
}

// Finds a row by its exact, case-sensitive name and returns a pointer into the shared catalogue,
// which the caller must not delete. The result is nullptr for an unknown name. A row that failed
// to parse is still returned, so valid has to be checked separately.
const AnalyticsCatalogueRow* findAnalyticsRow(const std::string& name) {
    // The keys only view the names held by the rows and the values point at the rows themselves,
    // so nothing is copied. This holds together because the catalogue never changes after it is
    // built. Making it mutable, or filling this index from a temporary copy, would leave both
    // dangling.
    static const std::unordered_map<std::string_view, const AnalyticsCatalogueRow*> byName = [] {
        std::unordered_map<std::string_view, const AnalyticsCatalogueRow*> out;
        // The first use of the index also builds the catalogue, so no set-up call is needed. As
        // the catalogue is finished before this static is, it is also destroyed later, and the
        // views don't outlive their text at exit. emplace does not overwrite, so if two rows
        // shared a name the earlier one in the table would win and the later one could not be
        // reached from here.
        for (const AnalyticsCatalogueRow& row : analyticsCatalogue())
            out.emplace(row.name, &row);
        return out;
    }();
    // The string converts to a view for the search without allocating. The view isn't kept, so the
    // argument may be a temporary.
    const auto it = byName.find(name);
    return it == byName.end() ? nullptr : it->second;
}

}  // namespace Desktop
}  // namespace Analytics
}  // namespace Kavex
