#pragma once
// The process's video decode runtime on FFmpeg and its switches. Loading
// checks once that libavformat and libavcodec answer; loads and shutdowns are
// counted, so the runtime stays up until its last user (the engine plug-ins,
// export and music share one process) has released it. After the last
// release it is never loaded again in this process.
//
// Thread-safety: every call is safe from any thread.
#include <cstdint>

void loadMediaFoundation();
void shutdownMediaFoundation();
bool isMediaFoundationLoaded();
// Loads minus shutdowns so far (never below 0).
int32_t mediaFoundationUsers();

// The engine's graphics-processor path mode: 2 (its first value) lets the
// H.264 decode path run, 1 turns it off.
int32_t gpuPathMode();
void setGpuPathMode(int32_t mode);
// Logs the graphics-path line when the mode reads 1, else loads the runtime
// for the H.264 path; 0.
int32_t startMediaFoundationForGraphicsPath();

// The importers' decoding mode (2 decodes through the runtime).
int32_t decodingMode();
void setDecodingMode(int32_t mode);
// The hardware-decode switch is kept for the callers that set it; decoding
// stays in software.
int32_t hardwareDecodeSwitch();
void setHardwareDecodeSwitch(int32_t value);

// Frame threads of each decoder: the "DecodeThreads" setting when it holds a
// positive number, else the cores the process may run on.
int32_t decodeThreadCount();
