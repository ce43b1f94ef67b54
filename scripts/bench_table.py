#!/usr/bin/python3
"""Prints the hot paths beside their fair anchors from Google Benchmark JSON results.

Usage: bench_table.py OUT_DIR [BEFORE_DIR]

The ratio is our time over the anchor's time (lower is better); the goal is the
largest ratio we accept. Lines marked "process start" compare with a command-line
tool, whose time includes starting it. Each time is the median of the case's
repetitions with their spread (lowest to highest) beside it. The footage
playback rows are judged by their dropped frames and drift, not by a ratio.
"""
import json
import math
import os
import sys

# program, our case, anchor case, goal (largest accepted ratio; None: shown only), what it is
PAIRS = [
    ("gil_bench", "BM_Fliph8/8/real_time", "BM_MemcpyThreads/8/real_time", 2.0,
     "fliph 1080p RGBA8, 8 workers vs memcpy on 8 threads"),
    ("gil_bench", "BM_Set8/8/real_time", "BM_MemcpyThreads/8/real_time", 2.0,
     "set 1080p RGBA8, 8 workers vs memcpy on 8 threads"),
    ("gil_bench", "BM_Fliph8/2/real_time", "BM_MemcpyThreads/2/real_time", 2.0,
     "fliph 1080p RGBA8, 2 workers vs memcpy on 2 threads"),
    ("gil_bench", "BM_Set8/2/real_time", "BM_MemcpyThreads/2/real_time", 2.0,
     "set 1080p RGBA8, 2 workers vs memcpy on 2 threads"),
    ("telemetry_calculators_bench", "BM_GeoidLapRead", "BM_GeoidLapSynthesis/iterations:1", 0.01,
     "geoid column over a 10,000-row lap, nodes kept vs synthesis at every row"),
    ("telemetry_calculators_bench", "BM_GeoidLapFirstRead", "BM_GeoidLapSynthesis/iterations:1", 0.05,
     "geoid column over a 10,000-row lap, first frame vs synthesis at every row"),
    ("messages_bench", "BM_Deserialize/1000", "BM_CJsonParseIntoRecords/1000", 1.0,
     "JSON -> media records, 1k vs cJSON + extraction"),
    ("messages_bench", "BM_Deserialize/10000", "BM_CJsonParseIntoRecords/10000", 1.0,
     "JSON -> media records, 10k vs cJSON + extraction"),
    ("messages_bench", "BM_Deserialize/100000", "BM_CJsonParseIntoRecords/100000", 1.0,
     "JSON -> media records, 100k vs cJSON + extraction"),
    ("mediadb_bench", "BM_GetMediaList/1/10000", "BM_SqliteLibraryJoin/10000", 1.2,
     "GetMediaList 10k vs the JOIN through libsqlite3"),
    ("mediadb_bench", "BM_GetMediaList/1/100000", "BM_SqliteLibraryJoin/100000", 1.2,
     "GetMediaList 100k vs the JOIN through libsqlite3"),
    ("mediadb_bench", "BM_GetMediaList/1/10000", "BM_SqliteCliJoin", None,
     "GetMediaList 10k vs the sqlite3 program (process start)"),
    ("mediaservice_bench", "BM_FourVideoPictures/1080/real_time", "BM_FourLibavcodecPictures/1080/real_time", 0.5,
     "4 pictures of a 1080p clip vs libavcodec"),
    ("mediaservice_bench", "BM_FourVideoPictures/2160/real_time", "BM_FourLibavcodecPictures/2160/real_time", 0.5,
     "4 pictures of a 2160p clip vs libavcodec"),
    ("mediaservice_bench", "BM_FourVideoPictures/1080/real_time", "BM_FourFfmpegGrabs/1080/real_time", None,
     "4 pictures of a 1080p clip vs 4 ffmpeg runs (process start)"),
    ("quicktime_bench", "BM_ParseSizeWriteHourMovie", "BM_HourLibavformatOpen", 0.4,
     "moov parse+size+write, 1 h at 60 fps vs libavformat open"),
    ("quicktime_bench", "BM_ParseSizeWriteHourMovie", "BM_FfprobeShowFormatHourMovie/real_time", None,
     "moov parse+size+write vs ffprobe (process start)"),
    ("msgbus_bench", "BM_ClientRoundTrip/0/32/iterations:2000/real_time",
     "BM_BareLibmosquittoRoundTrip/0/32/iterations:2000/real_time", 1.2, "bus round trip QoS 0 vs libmosquitto pair"),
    ("msgbus_bench", "BM_ClientRoundTrip/1/32/iterations:2000/real_time",
     "BM_BareLibmosquittoRoundTrip/1/32/iterations:2000/real_time", 1.2, "bus round trip QoS 1 vs libmosquitto pair"),
    ("msgbus_bench", "BM_ClientRoundTrip/2/32/iterations:2000/real_time",
     "BM_BareLibmosquittoRoundTrip/2/32/iterations:2000/real_time", 1.2, "bus round trip QoS 2 vs libmosquitto pair"),
    ("msgbus_bench", "BM_ClientRoundTrip/0/138000/iterations:2000/real_time",
     "BM_BareLibmosquittoRoundTrip/0/138000/iterations:2000/real_time", 1.2,
     "bus round trip 138 KB vs libmosquitto pair"),
    ("msgbus_bench", "BM_Request/iterations:300/real_time", "BM_ClientRoundTrip/2/32/iterations:2000/real_time", 1.5,
     "request() vs a plain round trip (QoS 2)"),
    ("msgbus_bench", "BM_Request/iterations:300/real_time", "BM_MosquittoRr/iterations:50/real_time", None,
     "request() vs mosquitto_rr (process start)"),
    ("openglplayer_bench", "BM_ShowFrame1080pBgra/real_time", "BM_BareUploadAndDraw1080p/real_time", 1.2,
     "2D player frame 1080p BGRA on llvmpipe (upload + draw) vs the same GL calls written out"),
    ("openglplayer_bench", "BM_ShowFrame1080pBgra/real_time", "BM_BareTexImage1080p/real_time", None,
     "2D player frame 1080p BGRA (upload + draw) vs a bare glTexImage2D (no draw)"),
    ("openglplayer_bench", "BM_ShowFrameFromTexture1080p/real_time", "BM_ShowFrame1080pBgra/real_time", None,
     "2D player frame drawn from a texture vs the upload path"),
    ("compositor_bench", "blendRowOver 1080p opacity 0.5 (arg: source alpha)/1", "anchor: memcpy of the same rows",
     1.5, "row blend with source alpha, 1080p vs memcpy of the same bytes"),
    ("compositor_bench", "asynchronous assembly, per frame of four 1080p layers/iterations:3/manual_time",
     "anchor: synchronous composite of the same frames/iterations:3/manual_time", None,
     "frame assembly vs the synchronous composite, four 1080p layers"),
    ("compositor_bench", "composite four 1080p layers, 8 CPU workers (includes the download on GPU)/manual_time",
     "anchor: ffmpeg -filter_complex three overlays (includes a process start)/iterations:5/manual_time", None,
     "composite of four 1080p layers vs ffmpeg's overlays (process start)"),
    ("render_generators_bench", "BM_TitleFrame/1", "BM_FfmpegDrawtextFrame/iterations:5/manual_time", None,
     "two-line 96 px title per 1080p frame vs ffmpeg drawtext (process start)"),
    ("render_generators_bench", "BM_TitleFrame/3", "BM_FfmpegDrawtextFrame/iterations:5/manual_time", None,
     "the same title at quarter size vs ffmpeg drawtext (process start)"),
    ("render_generators_bench", "BM_OverlayFrame/0", "BM_MemcpyFrame", None,
     "gauge overlay drawn per 1080p frame (fake engine) vs memcpy of the frame"),
    ("render_generators_bench", "BM_OverlayFrame/1", "BM_MemcpyFrame", None,
     "gauge overlay reused from the cache per 1080p frame vs memcpy of the frame"),
    ("render_generators_bench", "BM_SolidColorFrame", "BM_MemsetFrame", 1.2,
     "solid-colour 1080p frame vs memset of its bytes"),
    ("trhd_bench", "BM_Decode/resolution:1/views:1", "BM_FfmpegFfv1Decode/manual_time", None,
     "intermediate-codec decode 1080p vs ffmpeg FFV1, one thread, per frame (process start)"),
    ("trhd_bench", "BM_Decode/resolution:1/views:1", "BM_SampleBytesCopy", None,
     "intermediate-codec decode 1080p vs copying the sample's bytes"),
    ("trhd_bench", "BM_ImporterTwoViews/real_time", "BM_RawFileRead", None,
     "importer fetch + two-view decode of a 30-frame clip vs reading the file"),
    ("colour_effect_bench", "33-point look, 1080p frame, 8 CPU workers/manual_time",
     "anchor: ffmpeg -threads 8 lut3d trilinear, per frame of ten (includes a process start)/iterations:3/manual_time",
     None, "33-point look per 1080p frame vs ffmpeg lut3d (process start)"),
    ("colour_effect_bench", "33-point look, 1080p frame, 8 CPU workers/manual_time",
     "anchor: libavfilter lut3d trilinear in-process, 8 threads, 1080p frame/manual_time",
     1.0, "33-point look per 1080p frame vs libavfilter lut3d in-process"),
    ("colour_effect_bench", "five filters whose plan changes every frame (a rebuild per frame), CPU/manual_time",
     "five-effect chain, 1080p frame, 8 CPU workers/manual_time", None,
     "colour chain rebuilt every frame vs a steady chain of as many filters, 1080p"),
    ("colour_effect_bench", "five-effect chain, 1080p frame on the GPU with the read-back, mean of 5 in a child (arg: rebuilt every frame)/0/iterations:3/manual_time",
     "five-effect chain, 1080p frame, 8 CPU workers/manual_time", None,
     "five-effect chain per 1080p frame, GPU (llvmpipe) vs 8 CPU workers"),
    ("colour_effect_bench", "five-effect chain, 1080p frame on the GPU with the read-back, mean of 5 in a child (arg: rebuilt every frame)/1/iterations:3/manual_time",
     "five-effect chain, 1080p frame on the GPU with the read-back, mean of 5 in a child (arg: rebuilt every frame)/0/iterations:3/manual_time", None,
     "GPU chain rebuilt (shaders compiled) every frame vs kept, 1080p"),
    ("colour_effect_bench", "lens-warp map 3840x2160 built (cache miss)", "anchor: the same map from the cache (hit)",
     None, "lens-warp map 4K built vs taken from the cache"),
    ("audio_render_bench", "BM_ImportSong/iterations:3/real_time", "BM_FfmpegResampleSong/iterations:3/real_time", None,
     "5-minute AAC song decoded and resampled to 48 kHz blocks vs ffmpeg -ar 48000 -f null (process start)"),
    ("audio_render_bench", "BM_WaveformOfSong/iterations:3/real_time", "BM_FfmpegDecodeSong/iterations:3/real_time", None,
     "waveform of a 5-minute AAC song vs ffmpeg decoding it to s16le (process start)"),
    ("retime_bench", "BM_KitInBetweenFrame/flow_scale_pct:100", "BM_FfmpegMinterpolate/iterations:1/manual_time", None,
     "retiming kit, 1080p in-between frame vs ffmpeg minterpolate mci per output frame (process start)"),
    ("retime_bench", "BM_GenerateInBetweenFrame/decoded:0", "BM_KitInBetweenFrame/flow_scale_pct:100", None,
     "optical-flow generator (imports, conversions, kit) vs the kit alone, 1080p"),
    ("retime_bench", "BM_GenerateInBetweenFrame/decoded:1", "BM_GenerateInBetweenFrame/decoded:0", None,
     "optical-flow generator with H.264 frames decoded by the importer vs frames from memory, 1080p"),
    ("retime_bench", "BM_EffectStage1080p/direct:0", "BM_EffectStage1080p/direct:1", None,
     "effect stage one-frame pass vs the null-codec effect applied directly, 1080p"),
    ("imgconvert_bench", "Lanczos 3840x2160 to 1920x1080 (arg: threads)/2/real_time",
     "anchor: ffmpeg scale lanczos 3840x2160 to 1920x1080 (arg: filter threads; process start included)/2/iterations:5/manual_time",
     None, "Lanczos 4K to 1080p, 2 threads vs ffmpeg scale (process start)"),
    ("imgconvert_bench", "bilinear 1920x1080 to 1280x720 (always two threads)/real_time",
     "anchor: ffmpeg scale bilinear 1920x1080 to 1280x720 (arg: filter threads; process start included)/2/iterations:5/manual_time",
     None, "bilinear 1080p to 720p vs ffmpeg scale (process start)"),
    ("render_stages_bench", "converter 1080p 4:2:0 to BGRA, 4 band workers/real_time",
     "anchor: ffmpeg format=bgra of a 1080p 4:2:0 frame, 4 filter threads (process start included)/iterations:5/manual_time",
     None, "converter 4:2:0 to BGRA 1080p vs ffmpeg (process start)"),
    ("render_stages_bench", "finisher red/cyan anaglyph of a 1080p pair, 4 workers/real_time",
     "anchor: ffmpeg stereo3d=sbsl:arcc of a 1080p pair, 4 filter threads (process start included)/iterations:5/manual_time",
     None, "CPU anaglyph of a 1080p pair vs ffmpeg stereo3d (process start)"),
    ("render_scaler_bench", "GPU quarter turn of 1080p, result on the GPU/real_time",
     "CPU quarter turn of 1080p (in place)/real_time", None,
     "GPU quarter turn of 1080p (upload included) vs the CPU stage"),
    ("render_scaler_bench", "GPU 1080p at 0.5 with a quarter turn, result on the GPU/real_time",
     "CPU 1080p at 0.5 with a quarter turn, bilinear/real_time", None,
     "GPU scale 0.5 and quarter turn of 1080p (upload included) vs the CPU stage's bilinear"),
    ("video_import_bench", "BM_H264_1080p_Yuv/iterations:300/real_time", "BM_Ffmpeg_H264_1080p_Yuv/iterations:3/manual_time", 1.11,
     "H.264 1080p frame, planar 4:2:0, in sequence through the importer vs ffmpeg -threads N (process start)"),
    ("video_import_bench", "BM_H264_1080p_Bgra/iterations:300/real_time", "BM_Ffmpeg_H264_1080p_Bgra/iterations:3/manual_time", 1.11,
     "H.264 1080p frame, BGRA, in sequence through the importer vs ffmpeg -threads N (process start)"),
    ("video_import_bench", "BM_H264_4K_Yuv/iterations:300/real_time", "BM_Ffmpeg_H264_4K_Yuv/iterations:3/manual_time", 1.11,
     "H.264 4K frame, planar 4:2:0, in sequence through the importer vs ffmpeg -threads N (process start)"),
    ("video_import_bench", "BM_Hevc_1080p_Yuv/iterations:300/real_time", "BM_Ffmpeg_Hevc_1080p_Yuv/iterations:3/manual_time", 1.11,
     "HEVC 1080p frame, planar 4:2:0, in sequence through the importer vs ffmpeg -threads N (process start)"),
    ("video_import_bench", "BM_Hevc_1080p_Bgra/iterations:300/real_time", "BM_Ffmpeg_Hevc_1080p_Bgra/iterations:3/manual_time", 1.11,
     "HEVC 1080p frame, BGRA, in sequence through the importer vs ffmpeg -threads N (process start)"),
    ("video_import_bench", "BM_Hevc_4K_Yuv/iterations:300/real_time", "BM_Ffmpeg_Hevc_4K_Yuv/iterations:3/manual_time", 1.11,
     "HEVC 4K frame, planar 4:2:0, in sequence through the importer vs ffmpeg -threads N (process start)"),
    ("video_import_bench", "BM_H264_1080p_RandomSeek/iterations:30/real_time",
     "BM_Ffmpeg_H264_1080p_Seek/iterations:10/manual_time", None,
     "H.264 1080p random seek and frame vs ffmpeg -ss T -frames:v 1 (process start)"),
    ("video_import_bench", "BM_Jpeg_12MP_Full", "BM_Tjbench_12MP_Full/iterations:1/manual_time", None,
     "12-Mpixel JPEG decoded to BGRA vs tjbench on the same file"),
    ("video_import_bench", "BM_Jpeg_12MP_Screennail", "BM_Tjbench_12MP_Full/iterations:1/manual_time", None,
     "its embedded 1920x1440 preview vs tjbench decoding the full photo"),
    ("story_editing_bench", "BM_TrimThroughChild", "BM_StoryboardLayout", 3.0,
     "clip trim through its editing list, 200 clips vs the storyboard's lay-out"),
    ("playlist_bench", "BM_ReadTwoThousandEntries", "BM_EntriesFromNodesAlone", 2.5,
     "play list of 2,000 entries read from its tree vs making the entries from their nodes alone"),
    ("playlist_bench", "BM_CopyTwoThousandEntries", "BM_CloneEntriesAlone", 3.0,
     "play list of 2,000 entries copied into a new list vs cloning the entries alone"),
    ("musicservice_bench", "BM_CheckPassTwentyPackages/iterations:3/manual_time",
     "BM_CurlAndUnzipTwentyPackages/iterations:3/manual_time", None,
     "music check pass installing 20 packages of 1 MB vs curl + unzip of each (process starts)"),
    ("musicservice_bench", "BM_WaveformOfFourMinuteSong/iterations:3/real_time",
     "BM_FfmpegDecodeFourMinuteSong/iterations:3/real_time", None,
     "waveform of a 4-minute mp3 song vs ffmpeg decoding it (process start)"),
    ("export_bench", "BM_ExportDriver/real_time", "BM_RenderFrameAlone/real_time", 1.1,
     "export driver, 1080p frames dropped vs renderFrame alone"),
    ("export_bench", "BM_JpegStill12MP/real_time", "BM_LibjpegRgb12MP/real_time", 1.2,
     "12-MP still (convert, compress, Exif, write) vs libjpeg compressing alone"),
    ("output_window_bench",
     "output window: 1440x720 clip decoded, drawn and swapped frame by frame under Xvfb/iterations:3/manual_time",
     "anchor: ffmpeg -benchmark decoding the same clip (real time, no start)/iterations:3/manual_time", None,
     "1440x720 frames presented into the native output window (llvmpipe, Xvfb) vs ffmpeg decoding alone"),
    ("player_controller_bench", "player: sendCommandAndWait round trip (stopped, rate 0)",
     "anchor: bare mutex-and-condition round trip between two threads", 2.0,
     "player rate command round trip vs a bare two-thread round trip"),
    ("player_controller_bench", "player: 10 s 1080p list at speed 1, depth 5, to a GL view/iterations:1/manual_time",
     "anchor: ffmpeg decode alone (arg: threads; process start included)/2/iterations:3/manual_time", None,
     "player playing 10 s of 1080p (real time: 10 s) vs ffmpeg decoding the clip (2 threads)"),
    ("export_bench", "BM_TrhdEncoderOneThread/real_time", "BM_TrhdCodecAlone/real_time", 1.1,
     "30 1080p frames, intermediate-codec encoder with one thread vs the codec alone"),
    ("export_bench", "BM_TrhdEncoderTwoThreads/real_time", "BM_TrhdCodecAlone/real_time", 0.75,
     "the same with two encoding threads vs the codec alone on one"),
    ("export2_bench", "BM_StoryExportH264/iterations:1/real_time", "BM_FfmpegTranscodeClip/1/iterations:1/real_time",
     0.9, "one-clip 1080p30 story to H.264 MP4 (very_fast, 15M, GOP 30) vs ffmpeg transcode with the story's colour "
     "change, BT.601 to BT.709 (process start)"),
    ("export2_bench", "BM_StoryExportH264/iterations:1/real_time", "BM_FfmpegTranscodeClip/0/iterations:1/real_time",
     None, "the same export vs ffmpeg transcoding with the colours left as they are (process start)"),
    ("export2_bench", "BM_StoryExportH264/iterations:1/real_time", "BM_LibavTranscodeClip/iterations:1/real_time",
     1.0, "the same export vs the same decode, scale and libx264 encode through libav* in-process"),
    ("export2_bench", "BM_WriterRawFrames/iterations:3/real_time", "BM_FfmpegRawFrames/iterations:3/real_time", 1.1,
     "H.264 writer fed 30 raw 1080p BGRA frames vs ffmpeg -f rawvideo (process start)"),
    ("export2_bench", "BM_TrimClip/iterations:3/real_time", "BM_FfmpegStreamCopyTrim/iterations:3/real_time", 1.0,
     "trim without re-encoding, 80% of a 1080p clip vs ffmpeg -c copy +faststart (process start)"),
    ("export2_bench", "BM_TrimClip/iterations:3/real_time", "BM_CopyWholeClip/iterations:3/real_time", None,
     "the same trim vs cp of the whole clip"),
    ("exportworker_bench", "BM_WorkerJob/iterations:5/real_time", "BM_HeadlessInProcess/real_time", None,
     "one-frame still job through the export worker (start, bus, quit) vs the headless exporter in-process"),
    ("exportworker_bench", "BM_ServiceJob/real_time", "BM_HeadlessInProcess/real_time", None,
     "the same job through the running exporter service vs in-process"),
    ("exportworker_bench", "BM_WorkerStartToRunning/iterations:5/real_time", "BM_HeadlessInProcess/real_time", None,
     "export worker start to its status 2 vs the whole job in-process"),
    ("thumbnail_bench", "BM_Thumbnail300x150/iterations:30/real_time", "BM_DecodeFrameOnly/iterations:30/real_time",
     None, "one thumbnail of a 1080p frame (render, RGB32 copy, Base64 JPEG) vs decoding that frame alone"),
    ("thumbnail_bench", "BM_Thumbnail300x150/iterations:30/real_time",
     "BM_FfmpegThumbnail300x150/iterations:10/manual_time", None,
     "one thumbnail of a 1080p frame vs ffmpeg -ss -frames:v 1 -s 300x150 (process start)"),
    ("thumbnail_bench", "BM_ThumbnailJpegOnly/real_time", "BM_Thumbnail300x150/iterations:30/real_time", None,
     "the Base64 JPEG of a 1080p thumbnail alone vs the whole thumbnail"),
    ("export_bench", "BM_TrhdMovExportOneThread/real_time", "BM_TrhdCodecAlone/real_time", None,
     "30 1080p frames exported to an intermediate-codec MOV (render, encode, write), one encoding thread, vs the codec alone"),
    ("export_bench", "BM_TrhdMovExportTwoThreads/real_time", "BM_TrhdCodecAlone/real_time", None,
     "the same export with two encoding threads vs the codec alone"),
    ("mov_container_bench", "BM_MovContainerAlone/iterations:5/real_time", "BM_DdSameBytes/iterations:5/real_time",
     1.1, "QuickTime container appending 256 MiB of 2 MiB samples, movie atom at the end, vs dd (process start)"),
    ("mov_container_bench", "BM_MovContainerFixedSamples/iterations:5/real_time",
     "BM_DdSameBytes/iterations:5/real_time", 1.5,
     "the same bytes through the component-fed writer (stub encoder thread, writer thread) vs dd"),
    ("veduviruvuz_player_bench", "BM_SetPlayListCold", "BM_FfprobeTenClips", 0.25,
     "player bridge SetPlayList, 10-entry story cold vs ffprobe of the 10 files (process start)"),
    ("veduviruvuz_player_bench", "BM_SetPlayListCached", "BM_SetPlayListCold", 0.05,
     "player bridge SetPlayList on a cached key vs the same story cold"),
    ("osplayer_bench", "BM_OpenUrlToFirstFrame/real_time", "BM_GstLaunchPlaybinToPlaying/real_time", 1.0,
     "OS player OpenUrl to first frame, 720p over loopback HTTPS vs gst-launch-1.0 playbin to PLAYING (process start)"),
    ("osplayer_bench", "BM_SeekToFirstFrame/real_time", "BM_GstLaunchPlaybinToPlaying/real_time", None,
     "OS player seek while paused to its frame, 720p over loopback HTTPS vs gst-launch-1.0 playbin to PLAYING (process start)"),
    ("player_clip_bench", "BM_PlayerClipSave/0/iterations:3/manual_time",
     "BM_FfmpegSameClip/0/iterations:3/manual_time", 1.0,
     "10 s clip of a 1080p source saved from the player page (request to the media service's announcement)"
     " vs ffmpeg -ss 10 -t 10 with the clip job's preset and its colour change, BT.601 to BT.709 (process start)"),
    ("player_clip_bench", "BM_PlayerClipSave/0/iterations:3/manual_time",
     "BM_FfmpegSameClipColourKept/0/iterations:3/manual_time", None,
     "the same save vs ffmpeg leaving the colours as they are (less work than the save's)"),
    ("player_clip_bench", "BM_PlayerClipSave/0/iterations:3/manual_time",
     "BM_FfmpegCopySameClip/iterations:3/manual_time", None,
     "the same save (re-encoded, frame-accurate) vs ffmpeg -ss 10 -t 10 -c copy, cut at key frames (process start)"),
    ("player_clip_bench", "BM_PlayerClipSave/1/iterations:3/manual_time",
     "BM_FfmpegSameClip/1/iterations:3/manual_time", 1.0,
     "the clip saved at 1280x720 (re-encoded) vs ffmpeg scaling, changing the colours as the save does and"
     " encoding the same 10 s (process start)"),
    ("player_clip_bench", "BM_PlayerClipSave/1/iterations:3/manual_time",
     "BM_FfmpegSameClipColourKept/1/iterations:3/manual_time", None,
     "the same 720p save vs ffmpeg scaling with the colours left as they are (less work than the save's)"),
    ("story_save_bench", "BM_StorySave/iterations:3/manual_time", "BM_FfmpegSameCutList/iterations:3/manual_time",
     None, "30 s story of six 1080p moments saved from the storyteller page (request to the page hearing of the"
     " edit) vs ffmpeg trim + concat + scale of the same cuts with the song (process start)"),
    ("story_save_bench", "BM_ScrubFreshDocument/iterations:10/manual_time",
     "BM_ScrubCachedDocument/iterations:30/manual_time", None,
     "storyboard scrub of six 1080p moments to the frame on the native output, document loaded afresh vs the loaded one"),
    ("offload_bench", "BM_MtpFiveGibVideoCopy/iterations:2/real_time", "BM_FiveGibFileCopyByCp/iterations:2/real_time",
     None, "a 5 GiB camera video over MTP from the fake camera vs cp of the same bytes (both flushed)"),
    ("library_import_bench", "BM_LibraryImport/20000/1/iterations:1/manual_time",
     "BM_LibraryImport/20000/0/iterations:1/manual_time", 1.1,
     "20,000-file folder import while the library page asks for the recent media every 3 s vs the same import unasked"),
    ("library_import_bench", "BM_LibraryImport/60000/1/iterations:1/manual_time",
     "BM_LibraryImport/60000/0/iterations:1/manual_time", 1.1,
     "60,000-file folder import while the library page asks for the recent media every 3 s vs the same import unasked"),
]

# Rows judged by a counter of one case against a fixed limit, not by a ratio
# (program, case, counter, limit (None: shown only), unit, what it is).
_IMPORT = "BM_LibraryImport/20000/1/iterations:1/manual_time"
_IMPORT60 = "BM_LibraryImport/60000/1/iterations:1/manual_time"
_IMPORT60_UNASKED = "BM_LibraryImport/60000/0/iterations:1/manual_time"
_CARD = "BM_CardImportResidentSizes/iterations:1/manual_time"
LIMITS = [
    ("library_import_bench", _IMPORT, "media_peak_mb", 150, "MB",
     "media service's peak resident size over a 20,000-file import, the page asking"),
    ("library_import_bench", _IMPORT, "media_settled_mb", 100, "MB",
     "media service's resident size 5 s after that import"),
    ("library_import_bench", _IMPORT, "folder_peak_mb", 100, "MB",
     "media folder service's peak resident size over that import"),
    ("library_import_bench", _IMPORT, "folder_settled_mb", 100, "MB",
     "media folder service's resident size 5 s after that import"),
    ("library_import_bench", _IMPORT, "list_median_s", 0.2, "s",
     "recent-media answer (a page; the page asks without a limit) during that import, median"),
    ("library_import_bench", _IMPORT, "list_max_s", None, "s",
     "the same answer, the slowest"),
    ("library_import_bench", _IMPORT, "whole_list_s", None, "s",
     "the recent list of 20,000 after that import asked without a limit (answered with a page)"),
    ("library_import_bench", _IMPORT, "media_peak_whole_mb", None, "MB",
     "media service's peak resident size with that answer"),
    ("library_import_bench", _IMPORT, "media_after_whole_mb", None, "MB",
     "media service's resident size 2 s after it"),
    ("library_import_bench", _IMPORT60, "media_peak_mb", 200, "MB",
     "media service's peak resident size over a 60,000-file import, the page asking"),
    ("library_import_bench", _IMPORT60_UNASKED, "media_peak_mb", 200, "MB",
     "media service's peak resident size over the same import unasked"),
    ("library_import_bench", _IMPORT60, "list_median_s", 0.2, "s",
     "recent-media answer to the library page during that import, median"),
    ("library_import_bench", _IMPORT60, "list_max_s", 0.2, "s",
     "the same answer, the slowest"),
    ("library_import_bench", _IMPORT60, "whole_list_s", 0.2, "s",
     "the recent list of 60,000 after that import asked without a limit (answered with a page)"),
    ("library_import_bench", _IMPORT60, "media_peak_whole_mb", 200, "MB",
     "media service's peak resident size with that answer"),
    ("card_import_bench", _CARD, "host_import_ratio", 1.3, "x",
     "host's resident size after a 20,000-photo card import, over the same library's after a restart"),
    ("card_import_bench", _CARD, "folder_import_ratio", 1.3, "x",
     "media folder service's resident size after that import, over its after the restart"),
    ("card_import_bench", _CARD, "host_card_again_ratio", 1.3, "x",
     "host's resident size once the card is announced again, over its after the restart"),
    ("card_import_bench", _CARD, "folder_card_again_ratio", 1.3, "x",
     "media folder service's resident size once the card is announced again, over its after the restart"),
    ("card_import_bench", _CARD, "host_import_mb", None, "MB", "host's resident size after that import"),
    ("card_import_bench", _CARD, "host_restart_mb", None, "MB", "host's resident size after the restart"),
    ("card_import_bench", _CARD, "host_peak_mb", None, "MB", "host's peak before the restart"),
    ("card_import_bench", _CARD, "folder_import_mb", None, "MB", "media folder service's after that import"),
    ("card_import_bench", _CARD, "folder_restart_mb", None, "MB", "media folder service's after the restart"),
    ("card_import_bench", _CARD, "folder_peak_mb", None, "MB", "media folder service's peak before the restart"),
]

# Camera clips played 10 s at speed 1 onto a GL view (llvmpipe) beside ffmpeg decoding the same file
# (program, our case, anchor case, frames a second, what it is). Their wall time is the clip's own
# length, so they are judged by the counters (see footage_goal), not by the ratio.
FOOTAGE = [
    ("player_footage_bench", f"player: {clip} camera clip, 10 s at speed 1, depth 5, to a GL view/iterations:1/manual_time",
     f"anchor: ffmpeg decode alone, {clip} (player's decode threads; process start included)/iterations:3/manual_time",
     fps, f"{clip} camera clip played 10 s to a GL view vs ffmpeg decoding it (process start)")
    for clip, fps in (("H.264 1080p30", 30), ("H.264 1080p60", 60), ("H.264 2160p30", 30), ("HEVC 1080p60", 60),
                      ("HEVC 2160p30", 30))
]
FOOTAGE_SECONDS = 10

# Counters of our case shown beside its row, by program.
COUNTERS = {
    "player_footage_bench": ("dropped", "drift_frames", "late_max_frames", "longest_skip"),
    "player_clip_bench": ("dispatched_ms", "worker_up_ms", "encoding_ms", "encoded_ms", "announced_ms", "page_heard_ms"),
    "library_import_bench": ("library_items", "list_answers"),
    "card_import_bench": ("library_items",),
}

UNITS = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}


def median(values):
    v = sorted(values)
    n = len(v)
    return None if n == 0 else (v[n // 2] if n % 2 else (v[n // 2 - 1] + v[n // 2]) / 2)


class Case:
    """One case's repetitions: seconds and counter values of each."""

    def __init__(self):
        self.seconds = []
        self.counters = {}
        self.aggregate = None  # the median aggregate, when the repetitions themselves are not in the file
        self.aggregate_counters = {}

    def add(self, seconds, counters):
        self.seconds.append(seconds)
        for k, v in counters.items():
            self.counters.setdefault(k, []).append(v)

    def time(self):
        return median(self.seconds) if self.seconds else self.aggregate

    def spread(self):
        return (min(self.seconds), max(self.seconds)) if len(self.seconds) > 1 else None

    def counter(self, name):
        if name in self.counters:
            return median(self.counters[name])
        return self.aggregate_counters.get(name)

    def counter_spread(self, name):
        v = self.counters.get(name, [])
        return (min(v), max(v)) if len(v) > 1 else None


def load(folder):
    """{program: {case: Case}} from the Google Benchmark JSON files in folder."""
    programs = {}
    if not folder or not os.path.isdir(folder):
        return programs
    for name in os.listdir(folder):
        if not name.endswith(".json"):
            continue
        try:
            with open(os.path.join(folder, name)) as f:
                data = json.load(f)
        except (OSError, ValueError):
            continue
        cases = programs.setdefault(name[: -len(".json")], {})
        for b in data.get("benchmarks", []):
            if b.get("error_occurred"):
                continue
            run = b.get("run_name", b["name"])
            seconds = b["real_time"] * UNITS.get(b.get("time_unit", "ns"), 1e-9)
            numbers = {k: v for k, v in b.items() if isinstance(v, (int, float)) and not isinstance(v, bool)}
            case = cases.setdefault(run, Case())
            if b.get("run_type") == "aggregate":
                if b.get("aggregate_name") == "median":
                    case.aggregate = seconds
                    case.aggregate_counters = numbers
            else:
                case.add(seconds, numbers)
    return programs


def show(seconds):
    if seconds is None:
        return "-"
    for unit, scale in (("s", 1.0), ("ms", 1e-3), ("µs", 1e-6)):
        if seconds >= scale:
            return f"{seconds / scale:.3g} {unit}"
    return f"{seconds / 1e-9:.3g} ns"


def show_case(case):
    """The median with the lowest and highest repetition beside it."""
    if case is None or case.time() is None:
        return "-"
    spread = case.spread()
    if not spread:
        return show(case.time())
    return f"{show(case.time())} [{show(spread[0])}–{show(spread[1])}]"


def ratio(programs, program, ours, anchor):
    cases = programs.get(program, {})
    a, b = cases.get(ours), cases.get(anchor)
    ta, tb = a and a.time(), b and b.time()
    return a, b, (ta / tb if ta is not None and tb else None)


def footage_goal(ours, anchor, fps):
    """(goal text, met) of one footage row. A clip that ffmpeg alone decodes at 1.5 times its rate or
    faster plays with none dropped and under one frame of drift; one it cannot keep up with drops at
    most 1.2 times the frames ffmpeg alone could not decode in the clip's time, no more than one more in
    a row than the drop rate asks, and stays within a frame of the clock throughout."""
    decoded = anchor.counter("decoded_fps") if anchor else None
    dropped = ours.counter("dropped") if ours else None
    drift = ours.counter("drift_frames") if ours else None
    if decoded is None or dropped is None or drift is None:
        return "-", None
    if decoded >= 1.5 * fps:
        return "dropped 0, |drift| < 1", dropped == 0 and abs(drift) < 1
    frames = ours.counter("clip_frames") or fps * FOOTAGE_SECONDS
    shortfall = max(0.0, frames - decoded * FOOTAGE_SECONDS)
    presented = ours.counter("presented") or 0
    skip = ours.counter("longest_skip")
    late = ours.counter("late_max_frames")
    even = skip is None or skip <= math.ceil(dropped / max(presented, 1)) + 1
    met = dropped <= 1.2 * shortfall and even and abs(drift) < 1 and (late is None or late < 1)
    return f"dropped ≤ {1.2 * shortfall:.0f} (1.2 × {shortfall:.0f}), even, late < 1", met


def show_counters(case, names):
    if case is None:
        return ""
    shown = []
    for k in names:
        v = case.counter(k)
        if v is None:
            continue
        spread = case.counter_spread(k)
        text = f"{k} {v:.3g}"
        if spread and spread[0] != spread[1]:
            text += f" [{spread[0]:.3g}–{spread[1]:.3g}]"
        shown.append(text)
    return ", ".join(shown)


def main():
    now = load(sys.argv[1])
    before = load(sys.argv[2]) if len(sys.argv) > 2 else {}
    header = ["hot path", "ours [spread]", "anchor [spread]", "ratio"] + (["before"] if before else []) + ["goal", ""]
    header.append("ours' counters")
    rows = []
    for program, ours, anchor, goal, what in PAIRS:
        if program not in now and program not in before:
            continue
        a, b, r = ratio(now, program, ours, anchor)
        row = [what, show_case(a), show_case(b), f"{r:.2f}" if r is not None else "-"]
        if before:
            r0 = ratio(before, program, ours, anchor)[2]
            row.append(f"{r0:.2f}" if r0 is not None else "-")
        if goal is None:
            row += ["", ""]
        else:
            row += [f"≤ {goal:g}", "" if r is None else ("met" if r <= goal else "NOT MET")]
        row.append(show_counters(a, COUNTERS.get(program, ())))
        rows.append(row)
    for program, ours, counter, limit, unit, what in LIMITS:
        if program not in now and program not in before:
            continue
        case = now.get(program, {}).get(ours)
        value = case.counter(counter) if case else None
        spread = case.counter_spread(counter) if case else None
        shown = "-" if value is None else f"{value:.3g} {unit}" + (
            f" [{spread[0]:.3g}–{spread[1]:.3g}]" if spread and spread[0] != spread[1] else "")
        row = [what, shown, "-", "-"]
        if before:
            b0 = before.get(program, {}).get(ours)
            v0 = b0.counter(counter) if b0 else None
            row.append("-" if v0 is None else f"{v0:.3g} {unit}")
        if limit is None:
            row += ["", ""]
        else:
            row += [f"≤ {limit:g} {unit}", "" if value is None else ("met" if value <= limit else "NOT MET")]
        row.append("")
        rows.append(row)
    for program, ours, anchor, fps, what in FOOTAGE:
        if program not in now and program not in before:
            continue
        a, b, _ = ratio(now, program, ours, anchor)
        row = [what, show_case(a), show_case(b) + (f" ({b.counter('decoded_fps'):.0f} fps)" if b and
                                                   b.counter("decoded_fps") else ""), "-"]
        if before:
            b0 = before.get(program, {})
            text, met = footage_goal(b0.get(ours), b0.get(anchor), fps)
            row.append("-" if met is None else ("met" if met else "NOT MET"))
        text, met = footage_goal(a, b, fps)
        row += [text, "" if met is None else ("met" if met else "NOT MET")]
        row.append(show_counters(a, COUNTERS.get(program, ())))
        rows.append(row)
    if not rows:
        print("no results in", sys.argv[1])
        return 1
    if not any(row[-1] for row in rows):
        header.pop()
        rows = [row[:-1] for row in rows]
    widths = [max(len(str(x)) for x in col) for col in zip(header, *rows)]
    line = lambda cells: "  ".join(str(c).ljust(w) for c, w in zip(cells, widths)).rstrip()
    print("ratio = our time / anchor time (medians of the repetitions, [lowest–highest]; lower is better)")
    print(line(header))
    print(line(["-" * w for w in widths]))
    for row in rows:
        print(line(row))
    return 0


if __name__ == "__main__":
    sys.exit(main())
