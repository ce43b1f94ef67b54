#pragma once
// One session event on its way from GStreamer's threads to the message loop:
// the bus message it came from (one reference, released with the event) and,
// once the session's HandleEvent has read it, the session event it stands for.
// Owned by one thread at a time; not shared.
#include <cstdint>
#include <memory>
#include <string>

#include "lib-win-osplayer/os_player_result.h"

typedef struct _GstMessage GstMessage;

namespace osplayer {

// The session event numbers the session, the bridge and the page agree on.
enum EventType : int {
    kEventNone = 0,
    kEventError = 1,
    kEventSessionStarted = 103,
    kEventSessionPaused = 104,
    kEventSessionStopped = 105,
    kEventSessionClosed = 106,
    kEventSessionEnded = 107,
    kEventCapabilitiesChanged = 110,
    kEventTopologyStatus = 111,
    kEventBufferingStarted = 122,
    kEventBufferingStopped = 123,
    kEventEndOfPresentation = 211,
    kEventVolumeChanged = 314,
};

// Topology status of a kEventTopologyStatus event once the streams are ready.
constexpr uint32_t kTopologyReady = 100;

}  // namespace osplayer

// What a bus message says, read on the thread that posted it.
struct OSPlayerBusReport {
    enum class Kind { Other, AsyncDone, StateChanged, EndOfStream, Buffering, Error, DurationChanged, ClockLost, Closed };
    enum State { kVoid = 0, kNull = 1, kReady = 2, kPaused = 3, kPlaying = 4 };  // GStreamer's state numbers
    Kind kind = Kind::Other;
    bool fromPipeline = false;  // posted by the playbin itself, not one of its elements
    State from = kVoid, to = kVoid, pending = kVoid;
    int percent = 100;
    std::string error;  // the error's message; never its debug text, which names the address
};

struct OSPlayerEvent {
    // Takes the reference to message (which may be null for the session's own events).
    OSPlayerEvent(GstMessage* message, uint32_t generation, int hint = osplayer::kEventNone,
                  OSPlayerBusReport report = {});
    ~OSPlayerEvent();
    OSPlayerEvent(const OSPlayerEvent&) = delete;
    OSPlayerEvent& operator=(const OSPlayerEvent&) = delete;

    GstMessage* message;
    uint32_t generation;  // the open it belongs to; events of an earlier open are dropped
    int hint;             // the event number when the sender already knows it (end of stream, volume)
    OSPlayerBusReport report;
    int type = osplayer::kEventNone;  // set by HandleEvent
    osplayer::Result status = osplayer::kOk;
    uint32_t topologyStatus = 0;
};

using OSPlayerEventPtr = std::unique_ptr<OSPlayerEvent>;
