/*
 * Keeps the settings an export gives its encoder file writer, together with the listeners that the
 * writer notifies. Plain settings are stored through setUnlessStarted and read through readField,
 * both under the state's mainLock, and they are closed to change once setStarted(true) has been
 * called. The output is either one named file or a list of cadence nodes: storing one clears the
 * other and switches outputMode. The exporter hands the listener sets over before Start and clears
 * them when the export ends.
 */
#include "engine/export/file_writer.h"

// Validity is settled once, here; the notify calls and checkUsable rely on it later instead of
// testing the lock and the sets again.
TRMediaPlayerExporterEncoderFileWriterMainThreadData::TRMediaPlayerExporterEncoderFileWriterMainThreadData() {
    valid = mainLock.native() && progressListeners.isValid() && frameListeners.isValid() && startListeners.isValid();
}

// The argument is stored in a listener right before that listener is invoked. mainLock is not
// taken, so a listener may read the writer's settings without waiting for this call to end.
TRStatus TRMediaPlayerExporterEncoderFileWriterMainThreadData::NotifyProgress(double progress) {
    if (!IsValid()) return kTRNotValid;
    progressListeners.forEach([progress](GlobalCallerCallType_double_Procedure* l) {
        l->setArgument(progress);
        l->invoke();
    });
    return kTROk;
}

TRStatus TRMediaPlayerExporterEncoderFileWriterMainThreadData::NotifyFrame(uint32_t frame) {
    if (!IsValid()) return kTRNotValid;
    frameListeners.forEach([frame](GlobalCallerCallType_uint32_t_Procedure* l) {
        l->setArgument(frame);
        l->invoke();
    });
    return kTROk;
}

TRStatus TRMediaPlayerExporterEncoderFileWriterMainThreadData::NotifyStart() {
    if (!IsValid()) return kTRNotValid;
    startListeners.forEach([](GlobalCallerCallTypeBase* l) { l->invoke(); });
    return kTROk;
}

// Has to come before a use of m_shared, which may be null. Success is zero, so callers can write
// the test and the early return in one line.
TRStatus TRMediaPlayerExporterEncoderFileWriter::checkUsable() {
    if (!IsValid() || !m_shared || !m_shared->IsValid()) return kTRNotValid;
    return kTROk;
}

// The started test and the store happen under one lock, so setStarted(true) cannot slip in between
// and leave a running writer with a setting changed under it.
template <class Store>
TRStatus TRMediaPlayerExporterEncoderFileWriter::setUnlessStarted(Store store) {
    if (TRStatus s = checkUsable()) return s;
    gcore::AutoLock hold(m_shared->mainLock);
    if (m_shared->started) return kTRWriterStarted;
    store(*m_shared);
    return kTROk;
}

// Opens or closes the settings for setUnlessStarted. An unusable writer is passed over without a
// status.
void TRMediaPlayerExporterEncoderFileWriter::setStarted(bool started) {
    if (checkUsable() != kTROk) return;
    gcore::AutoLock hold(m_shared->mainLock);
    m_shared->started = started;
}

namespace {

// Copies the field under the lock, which matters for the file name and the node list: the caller
// gets a whole value even if another thread replaces it right after.
template <class T, class Field>
TRStatus readField(TRMediaPlayerExporterEncoderFileWriterMainThreadData* state, T* out, Field field) {
    if (!out) return kTRBadArgument;
    gcore::AutoLock hold(state->mainLock);
    *out = state->*field;
    return kTROk;
}

}  // namespace

TRStatus TRMediaPlayerExporterEncoderFileWriter::GetRenderScale(int32_t* out) {
    if (TRStatus s = checkUsable()) return s;
    return readField(m_shared.get(), out, &TRMediaPlayerExporterEncoderFileWriterMainThreadData::renderScale);
}

TRStatus TRMediaPlayerExporterEncoderFileWriter::SetRenderRequirements(int32_t bits) {
    return setUnlessStarted([bits](auto& st) { st.renderRequirements = bits; });
}

TRStatus TRMediaPlayerExporterEncoderFileWriter::GetRenderRequirements(int32_t* out) {
    if (TRStatus s = checkUsable()) return s;
    return readField(m_shared.get(), out, &TRMediaPlayerExporterEncoderFileWriterMainThreadData::renderRequirements);
}

// Usability is checked before the argument, so an unusable writer answers kTRNotValid even for 0.
// setUnlessStarted then checks it a second time.
TRStatus TRMediaPlayerExporterEncoderFileWriter::SetRenderRequirementsAudible(int32_t bits) {
    if (TRStatus s = checkUsable()) return s;
    if (bits == 0) return kTRBadArgument;
    return setUnlessStarted([bits](auto& st) { st.renderRequirementsAudible = bits; });
}

TRStatus TRMediaPlayerExporterEncoderFileWriter::GetRenderRequirementsAudible(int32_t* out) {
    if (TRStatus s = checkUsable()) return s;
    return readField(m_shared.get(), out,
                     &TRMediaPlayerExporterEncoderFileWriterMainThreadData::renderRequirementsAudible);
}

TRStatus TRMediaPlayerExporterEncoderFileWriter::GetSwapEyes(bool* out) {
    if (TRStatus s = checkUsable()) return s;
    return readField(m_shared.get(), out, &TRMediaPlayerExporterEncoderFileWriterMainThreadData::swapEyes);
}

TRStatus TRMediaPlayerExporterEncoderFileWriter::SetFirstFrame(int32_t frame) {
    return setUnlessStarted([frame](auto& st) { st.firstFrame = frame; });
}

// Zero is refused; for equal in and out points, such as 40 and 40, the exporter passes 1 and not
// the difference of 0.
TRStatus TRMediaPlayerExporterEncoderFileWriter::SetFrameTotal(int32_t count) {
    if (TRStatus s = checkUsable()) return s;
    if (count == 0) return kTRBadArgument;
    return setUnlessStarted([count](auto& st) { st.frameTotal = count; });
}

// The return value is the mode itself, with no room for a status, so an unusable writer answers 1.
int32_t TRMediaPlayerExporterEncoderFileWriter::GetOutputMode() {
    if (checkUsable() != kTROk) return 1;
    gcore::AutoLock hold(m_shared->mainLock);
    return m_shared->outputMode;
}

// Name, mode and nodes change in one locked step, so a reader that holds the lock does not find a
// file name next to cadence nodes. The exporter also calls this for a cadence node before it
// renders that node's frame.
TRStatus TRMediaPlayerExporterEncoderFileWriter::SetFileName(const std::string& name) {
    return setUnlessStarted([&name](auto& st) {
        st.fileName = name;
        st.outputMode = TRMediaPlayerExporterEncoderFileWriterMainThreadData::kOutputFile;
        st.cadenceNodes.clear();
    });
}

// The counterpart of SetFileName. The exporter calls it after a cadence export to restore the
// nodes that its SetFileName calls cleared.
TRStatus TRMediaPlayerExporterEncoderFileWriter::SetDiscontiguousCadenceExportNodes(
    const std::vector<TRMediaPlayerExporterCadenceNode>& nodes) {
    if (!m_shared) return kTRNotValid;
    // Unlike the other setters it does not refuse a started writer. The main lock stays: the nodes,
    // the name and the mode are read under it on the writer's own thread, and a copy made without it
    // would race with those reads; a caller sees no difference.
    gcore::AutoLock hold(m_shared->mainLock);
    m_shared->cadenceNodes = nodes;
    m_shared->fileName.clear();
    m_shared->outputMode = TRMediaPlayerExporterEncoderFileWriterMainThreadData::kOutputCadence;
    return kTROk;
}

TRStatus TRMediaPlayerExporterEncoderFileWriter::GetDiscontiguousCadenceExportNodes(
    std::vector<TRMediaPlayerExporterCadenceNode>* out) {
    if (TRStatus s = checkUsable()) return s;
    return readField(m_shared.get(), out, &TRMediaPlayerExporterEncoderFileWriterMainThreadData::cadenceNodes);
}

TRStatus TRMediaPlayerExporterEncoderFileWriter::GetFileName(std::string* out) {
    if (TRStatus s = checkUsable()) return s;
    return readField(m_shared.get(), out, &TRMediaPlayerExporterEncoderFileWriterMainThreadData::fileName);
}

// Both values are stored under one lock, so a reader that takes it does not see a new width with
// an old height.
TRStatus TRMediaPlayerExporterEncoderFileWriter::SetFrameSize(int32_t width, int32_t height) {
    if (TRStatus s = checkUsable()) return s;
    if (width == 0 || height == 0) return kTRBadArgument;
    return setUnlessStarted([=](auto& st) {
        st.width = width;
        st.height = height;
    });
}

TRStatus TRMediaPlayerExporterEncoderFileWriter::SetFrameRate(int32_t frameDuration, int32_t timeScale) {
    if (TRStatus s = checkUsable()) return s;
    if (frameDuration == 0 || timeScale == 0) return kTRBadArgument;
    return setUnlessStarted([=](auto& st) {
        st.frameDuration = frameDuration;
        st.timeScale = timeScale;
    });
}

TRStatus TRMediaPlayerExporterEncoderFileWriter::SetAudioSampleRate(int32_t rate) {
    return setUnlessStarted([rate](auto& st) { st.audioSampleRate = rate; });
}

TRStatus TRMediaPlayerExporterEncoderFileWriter::SetPictureAspectRatio(double ratio) {
    if (TRStatus s = checkUsable()) return s;
    // Written as a negated comparison so that NaN is refused along with zero and negative values:
    // a comparison with NaN is false.
    if (!(ratio > 0.0)) return kTRBadArgument;
    return setUnlessStarted([ratio](auto& st) { st.pictureAspectRatio = ratio; });
}

TRStatus TRMediaPlayerExporterEncoderFileWriter::SetHasAudio(bool hasAudio) {
    return setUnlessStarted([hasAudio](auto& st) { st.hasAudio = hasAudio; });
}

// Like the other two listener setters, this does not look at the started flag and leaves mainLock
// alone; the sets are kept apart from the settings.
TRStatus TRMediaPlayerExporterEncoderFileWriter::SetProgressListeners(const TRMediaPlayerExporterProgressListeners* set) {
    if (TRStatus s = checkUsable()) return s;
    m_shared->progressListeners.assign(set);
    return kTROk;
}

TRStatus TRMediaPlayerExporterEncoderFileWriter::SetFrameListeners(const TRMediaPlayerExporterFrameListeners* set) {
    if (TRStatus s = checkUsable()) return s;
    m_shared->frameListeners.assign(set);
    return kTROk;
}

TRStatus TRMediaPlayerExporterEncoderFileWriter::SetStartListeners(const TRMediaPlayerExporterStartListeners* set) {
    if (TRStatus s = checkUsable()) return s;
    m_shared->startListeners.assign(set);
    return kTROk;
}

// The exporter calls this after the writer has stopped, cancelled or aborted, and also when an
// export fails to begin after listeners were handed over.
TRStatus TRMediaPlayerExporterEncoderFileWriter::ClearListeners() {
    if (TRStatus s = checkUsable()) return s;
    m_shared->progressListeners.clear();
    m_shared->frameListeners.clear();
    m_shared->startListeners.clear();
    return kTROk;
}
