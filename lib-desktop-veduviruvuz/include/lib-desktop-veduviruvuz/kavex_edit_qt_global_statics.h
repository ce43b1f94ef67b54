#pragma once
// "KavexEditGlobalStatics": the one-time start-up of the engine's
// process-wide services for a plug-in (decoding, the shared GL context, the
// decode runtime, the retiming kit, the telemetry overlay engine).
//
// Thread-safety: main thread only. The process-wide steps themselves run once
// per process however many bridges acquire.
#include "plugin/kavex_js_interop.h"

class QWebFrame;

class KavexEditQtGlobalStatics : public KavexJSInteropQt {
    Q_OBJECT
public:
    explicit KavexEditQtGlobalStatics(QWebFrame* frame);
    // Gives back the decode runtime load of this bridge's AcquireStatics.
    ~KavexEditQtGlobalStatics() override;

public slots:
    bool StaticsAcquired();
    // pipeline 3 lets the filter pipeline choose its run mode once by
    // benchmark. False when this bridge acquired already or the shared GL
    // context could not be had; a missing retiming kit or telemetry engine is
    // not a failure.
    bool AcquireStatics(int pipeline);

private:
    bool m_acquired = false;
    bool m_loadedRuntime = false;
};
