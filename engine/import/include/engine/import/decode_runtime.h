#pragma once
// The process's video decode runtime on FFmpeg and its switches. Loading
// checks once that libavformat and libavcodec answer; loads and shutdowns are
// counted, so the runtime stays up until its last user (the engine plug-ins,
// export and music share one process) has released it; the next first user
// after that loads it again.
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
// The engine's start-up for the graphics path: in mode 2 takes one load of
// the runtime for it (once, however often it runs); in mode 1 clears the
// graphics-path flag and logs "Gpu Path = false". Always 0.
int32_t startMediaFoundationForGraphicsPath();
// Gives the graphics path's load back (the engine's statics release).
void releaseMediaFoundationForGraphicsPath();
// The graphics path holds its load.
bool graphicsPathStarted();
// True at load; cleared by the graphics path's start-up in mode 1.
bool graphicsPathFlag();

// The importers' decoding mode (2 decodes through the runtime).
int32_t decodingMode();
void setDecodingMode(int32_t mode);
// The hardware-decode switch is kept for the callers that set it; decoding
// stays in software.
int32_t hardwareDecodeSwitch();
void setHardwareDecodeSwitch(int32_t value);

// Frame threads of each decoder: the "DecodeThreads" setting when it holds a
// positive number, else the cores the process may run on. The setting is the
// tests' and the fuzzer's seam: a jump-ahead check needs one frame thread, or
// a thread per core could hold every picture before the one asked for.
int32_t decodeThreadCount();
