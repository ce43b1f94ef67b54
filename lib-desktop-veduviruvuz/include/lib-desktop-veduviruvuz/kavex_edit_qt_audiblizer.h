#pragma once
// "KavexEditAudibilizer": the OpenAL audio output on the default device and
// its volume.
//
// Thread-safety: the slots run on the main thread; the player controller's
// audio thread uses the output meanwhile, so every slot and the destructor
// hold lock() around the output. The player bridge reads audioOutput()
// under lock() when it hands the output to its controller, and a page calls
// RemoveAudiblizer on the player bridge before NullifyObject.
#include <QMutex>
#include <memory>

#include "plugin/kavex_js_interop.h"

class QWebFrame;
class TRMediaPlayerAudiblizerOpenAL;

class KavexEditQtAudiblizer : public KavexJSInteropQt {
    Q_OBJECT
public:
    // The output's buffer pool and its stereo output layout.
    static constexpr unsigned kBufferCount = 1000;
    static constexpr unsigned kOutputLayout = 4;

    explicit KavexEditQtAudiblizer(QWebFrame* frame);
    ~KavexEditQtAudiblizer() override;

    // Guards audioOutput(); recursive.
    QMutex* lock() { return &m_lock; }
    // Null until InitWithOpenAL made one and after NullifyObject.
    TRMediaPlayerAudiblizerOpenAL* audioOutput();
    bool verboseErrors() const { return m_verboseErrors; }

public slots:
    // 0 made; 6 no device or context could be made; 8 one exists already
    // (it is kept).
    int InitWithOpenAL();
    // Destroys the output; 0.
    int NullifyObject();
    // The output's volume 0..1 (its status); 1 without an output.
    int SetNormalizedVolume(double value);
    // 0.0 without an output.
    double GetNormalizedVolume();
    int VerboseErrors(bool b);

private:
    std::unique_ptr<TRMediaPlayerAudiblizerOpenAL> m_audioOutput;
    QMutex m_lock{QMutex::Recursive};
    bool m_verboseErrors = false;
};
