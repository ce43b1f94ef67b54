#pragma once
// Where the OS player's session writes its log texts. Called from the caller's,
// the message loop's and GStreamer's threads: implementations are thread-safe.

class IFMediaPlayerMediaFoundationLogger {
public:
    enum Level { kError = 1, kWarning = 2, kInformation = 8 };  // any other value: noise

    virtual ~IFMediaPlayerMediaFoundationLogger() = default;
    virtual void log(const char* text, int level) = 0;
};
