/*
 * Makes, holds and drops the bridge's one OpenAL output, and sets or reads its volume. The methods
 * share it under m_lock, so the output is not destroyed while one of them is using it.
 */
#include "lib-desktop-veduviruvuz/kavex_edit_qt_audiblizer.h"

#include <QMutexLocker>

#include "engine/import/audiblizer.h"
#include "sdk-core/gcore/logger.h"

namespace {
constexpr int kOk = 0;
constexpr int kNotValid = 1;
constexpr int kNoOutput = 6;
constexpr int kExists = 8;
}  // namespace

KavexEditQtAudiblizer::KavexEditQtAudiblizer(QWebFrame* frame) : KavexJSInteropQt(frame, "KavexEditAudibilizer") {}

KavexEditQtAudiblizer::~KavexEditQtAudiblizer() {
    QMutexLocker hold(&m_lock);
    m_audioOutput.reset();
}

TRMediaPlayerAudiblizerOpenAL* KavexEditQtAudiblizer::audioOutput() {
    // Locks again when the player's SetAudiblizer already holds the lock, so m_lock has to be
    // recursive. Hold it for as long as the pointer is used, since NullifyObject destroys the
    // output.
    QMutexLocker hold(&m_lock);
    return m_audioOutput.get();
}

int KavexEditQtAudiblizer::InitWithOpenAL() {
    QMutexLocker hold(&m_lock);
    // A second call keeps the present output and its volume; NullifyObject comes first for a new
    // one.
    if (m_audioOutput) return kExists;
    m_audioOutput.reset(createAudiblizerOpenAL(kBufferCount, kOutputLayout));
    if (m_audioOutput) return kOk;
    // With verbose errors only: the 6 alone does not say that the device was missing.
    if (m_verboseErrors) KX_LOG_WARNING("KavexEditAudibilizer: no OpenAL device or context could be made\n");
    return kNoOutput;
}

int KavexEditQtAudiblizer::NullifyObject() {
    QMutexLocker hold(&m_lock);
    m_audioOutput.reset();
    return kOk;
}

int KavexEditQtAudiblizer::SetNormalizedVolume(double value) {
    QMutexLocker hold(&m_lock);
    if (!m_audioOutput) return kNotValid;
    return int(m_audioOutput->setGain(value));
}

double KavexEditQtAudiblizer::GetNormalizedVolume() {
    QMutexLocker hold(&m_lock);
    double gain = 0.0;
    if (!m_audioOutput || m_audioOutput->getGain(&gain) != kTROk) return 0.0;
    return gain;
}

int KavexEditQtAudiblizer::VerboseErrors(bool b) {
    QMutexLocker hold(&m_lock);
    m_verboseErrors = b;
    return kOk;
}
