#include "engine/playlist/play_list.h"

#include <cmath>

#include "engine/entries/entry_audible.h"
#include "engine/entries/entry_audio_file.h"
#include "engine/entries/entry_video.h"
#include "engine/entries/entry_visual.h"

TRMediaPlayerPlayList::TRMediaPlayerPlayList() { m_valid = true; }

TRMediaPlayerPlayList::~TRMediaPlayerPlayList() {
    // On a list that is not valid (a failed read) these answer 1 and keep
    // their copies; the sets and slots free them as they are destroyed.
    Clear();
    RemoveAllNormalizedPlayheadLocationListeners();
    RemoveAllFrameIndexPlayheadLocationListeners();
    RemoveAllPlayListChangedListeners();
    ClearSourceNotFoundCallback();
    ClearSourceRelinkCallback();
}

uint32_t TRMediaPlayerPlayList::setFormat(TRMediaPlayerPlayList* p, uint32_t width, uint32_t height, uint32_t rate,
                                          uint32_t scale, uint32_t audioSampleRate, double pixelAspectRatio) {
    if (!p || !p->m_valid || !width || !height || !rate || !scale) return kPlayListBadArgument;
    if (p->m_frameWidth || p->m_frameHeight || p->m_rate || p->m_scale || p->m_audioSampleRate)
        return kPlayListFormatAlreadySet;
    p->m_frameWidth = width;
    p->m_frameHeight = height;
    p->m_rate = rate;
    p->m_scale = scale;
    p->m_audioSampleRate = audioSampleRate;
    p->m_pixelAspectRatio = pixelAspectRatio;
    return kPlayListOk;
}

uint32_t TRMediaPlayerPlayList::Clear() {
    if (m_valid) {
        {
            gcore::AutoLock hold(m_visual.lock);
            m_visual.tracks.clear();
            m_visual.layouts.clear();
        }
        {
            gcore::AutoLock hold(m_audible.lock);
            m_audible.tracks.clear();
            m_audible.layouts.clear();
        }
        {
            gcore::AutoLock hold(m_attachmentsLock);
            AttachmentMapVisual.clear();
            AttachmentMapAudible.clear();
        }
    }
    {
        gcore::AutoLock hold(m_rateLock);
        m_rate = 0;
        m_scale = 0;
    }
    m_frameWidth = 0;
    m_frameHeight = 0;
    m_audioSampleRate = 0;
    {
        gcore::AutoLock hold(m_playheadLock);
        m_playheadFrame = 0;
        m_playheadNormalized = 0.0;
    }
    m_frameLength = 0;
    m_pixelAspectRatio = 1.0;
    {
        gcore::AutoLock hold(m_pointLock);
        m_pointIn = 0.0;
        m_pointOut = 1.0;
    }
    {
        gcore::AutoLock v(m_visual.lock);
        gcore::AutoLock a(m_audible.lock);
        m_visual.layouts.clear();
        m_audible.layouts.clear();
    }
    m_backgroundR = m_backgroundG = m_backgroundB = m_backgroundA = 0.0;
    return kPlayListOk;
}

void TRMediaPlayerPlayList::currentRateAndScale(uint32_t* rate, uint32_t* scale) const {
    gcore::AutoLock hold(m_rateLock);
    *rate = m_rate;
    *scale = m_scale;
}

uint32_t TRMediaPlayerPlayList::GetFrameDimensions(uint32_t* width, uint32_t* height) const {
    if (!m_valid) return kPlayListNotValid;
    if (!width || !height) return kPlayListBadArgument;
    *width = m_frameWidth;
    *height = m_frameHeight;
    return kPlayListOk;
}

uint32_t TRMediaPlayerPlayList::GetPixelAspectRatio(double* ratio) const {
    if (!m_valid) return kPlayListNotValid;
    if (!ratio) return kPlayListBadArgument;
    *ratio = m_pixelAspectRatio;
    return kPlayListOk;
}

uint32_t TRMediaPlayerPlayList::GetFrameRateAndScale(uint32_t* rate, uint32_t* scale) const {
    if (!m_valid) return kPlayListNotValid;
    if (!rate || !scale) return kPlayListBadArgument;
    currentRateAndScale(rate, scale);
    return kPlayListOk;
}

// The three derived queries answer 5 until a format is set: the division
// would otherwise turn inf or NaN into an integer.
uint32_t TRMediaPlayerPlayList::GetFramesPerSecond(double* fps) const {
    if (!m_valid) return kPlayListNotValid;
    if (!fps) return kPlayListBadArgument;
    uint32_t rate, scale;
    currentRateAndScale(&rate, &scale);
    if (!rate || !scale) return kPlayListNotAvailable;
    *fps = double(scale) / double(rate);
    return kPlayListOk;
}

uint32_t TRMediaPlayerPlayList::GetAudioSampleRate(uint32_t* rate) const {
    if (!m_valid) return kPlayListNotValid;
    if (!rate) return kPlayListBadArgument;
    *rate = m_audioSampleRate;
    return kPlayListOk;
}

uint32_t TRMediaPlayerPlayList::GetFrameDurationMilliseconds(double* ms) const {
    double fps = 0;
    if (!ms && m_valid) return kPlayListBadArgument;
    if (uint32_t s = GetFramesPerSecond(&fps)) return s;
    *ms = 1000.0 / fps;
    return kPlayListOk;
}

uint32_t TRMediaPlayerPlayList::GetRoundedFrameDurationMilliseconds(int32_t* ms) const {
    double fps = 0;
    if (!ms && m_valid) return kPlayListBadArgument;
    if (uint32_t s = GetFramesPerSecond(&fps)) return s;
    *ms = static_cast<int32_t>(1000.0 / fps + 0.5);
    return kPlayListOk;
}

double TRMediaPlayerPlayList::normalizedFromFrame(uint32_t frame, uint32_t length) {
    if (frame == 0 || length == 0) return 0.0;
    return std::min(1.0, (frame + 0.25) / length);
}

uint32_t TRMediaPlayerPlayList::SetFrameIndexPlayheadLocation(uint32_t frame, bool notify) {
    if (!m_valid) return kPlayListNotValid;
    double normalized;
    {
        gcore::AutoLock hold(m_playheadLock);
        m_playheadFrame = frame;
        normalized = normalizedFromFrame(frame, m_frameLength);
        m_playheadNormalized = normalized;
    }
    if (notify) notifyPlayhead(normalized, frame);
    return kPlayListOk;
}

uint32_t TRMediaPlayerPlayList::GetFrameIndexPlayheadLocation(uint32_t* frame) const {
    if (!m_valid) return kPlayListNotValid;
    if (!frame) return kPlayListBadArgument;
    gcore::AutoLock hold(m_playheadLock);
    *frame = m_playheadFrame;
    return kPlayListOk;
}

uint32_t TRMediaPlayerPlayList::SetNormalizedPlayheadLocation(double x, bool notify) {
    if (!m_valid) return kPlayListNotValid;
    if (!(x >= 0.0 && x <= 1.0)) return kPlayListBadArgument;
    double normalized;
    uint32_t frame;
    {
        gcore::AutoLock p(m_playheadLock);
        gcore::AutoLock v(m_visual.lock);
        gcore::AutoLock a(m_audible.lock);
        const uint32_t length = m_frameLength;
        frame = static_cast<uint32_t>(length * x);
        normalized = frame == 0 ? x : normalizedFromFrame(frame, length);
        m_playheadFrame = frame;
        m_playheadNormalized = normalized;
    }
    if (notify) notifyPlayhead(normalized, frame);
    return kPlayListOk;
}

uint32_t TRMediaPlayerPlayList::GetNormalizedPlayheadLocation(double* x) const {
    if (!m_valid) return kPlayListNotValid;
    if (!x) return kPlayListBadArgument;
    gcore::AutoLock p(m_playheadLock);
    gcore::AutoLock v(m_visual.lock);
    gcore::AutoLock a(m_audible.lock);
    *x = m_playheadNormalized;
    return kPlayListOk;
}

uint32_t TRMediaPlayerPlayList::NotifyPlayheadLocationListeners() {
    if (!m_valid) return kPlayListNotValid;
    double normalized;
    uint32_t frame;
    {
        gcore::AutoLock hold(m_playheadLock);
        normalized = m_playheadNormalized;
        frame = m_playheadFrame;
    }
    notifyPlayhead(normalized, frame);
    return kPlayListOk;
}

void TRMediaPlayerPlayList::notifyPlayhead(double normalized, uint32_t frame) {
    m_normalizedListeners.forEach([&](GlobalCallerCallType_double_Procedure& l) {
        l.setArgument(normalized);
        l.invoke();
    });
    m_frameIndexListeners.forEach([&](GlobalCallerCallType_uint32_t_Procedure& l) {
        l.setArgument(frame);
        l.invoke();
    });
}

uint32_t TRMediaPlayerPlayList::SetFrameIndexPointIn(uint32_t frame) {
    if (!m_valid) return kPlayListNotValid;
    const uint32_t length = m_frameLength;
    if (frame >= length) return kPlayListBadArgument;
    gcore::AutoLock hold(m_pointLock);
    m_pointIn = double(frame) / length;
    return kPlayListOk;
}

uint32_t TRMediaPlayerPlayList::SetFrameIndexPointOut(uint32_t frame) {
    if (!m_valid) return kPlayListNotValid;
    const uint32_t length = m_frameLength;
    if (frame >= length) return kPlayListBadArgument;
    gcore::AutoLock hold(m_pointLock);
    m_pointOut = double(frame) / length;
    return kPlayListOk;
}

uint32_t TRMediaPlayerPlayList::GetFrameIndexPointIn(int32_t* frame) const {
    if (!m_valid) return kPlayListNotValid;
    if (!frame) return kPlayListBadArgument;
    gcore::AutoLock hold(m_pointLock);
    *frame = static_cast<int32_t>(m_frameLength * m_pointIn);
    return kPlayListOk;
}

uint32_t TRMediaPlayerPlayList::GetFrameIndexPointOut(int32_t* frame) const {
    if (!m_valid) return kPlayListNotValid;
    if (!frame) return kPlayListBadArgument;
    gcore::AutoLock hold(m_pointLock);
    *frame = static_cast<int32_t>(m_frameLength * m_pointOut);
    return kPlayListOk;
}

uint32_t TRMediaPlayerPlayList::SetNormalizedPointIn(double x) {
    if (!m_valid) return kPlayListNotValid;
    if (!(x >= 0.0 && x <= 1.0)) return kPlayListBadArgument;
    gcore::AutoLock hold(m_pointLock);
    m_pointIn = x;
    return kPlayListOk;
}

uint32_t TRMediaPlayerPlayList::SetNormalizedPointOut(double x) {
    if (!m_valid) return kPlayListNotValid;
    if (!(x >= 0.0 && x <= 1.0)) return kPlayListBadArgument;
    gcore::AutoLock hold(m_pointLock);
    m_pointOut = x;
    return kPlayListOk;
}

uint32_t TRMediaPlayerPlayList::GetNormalizedPointIn(double* x) const {
    if (!m_valid) return kPlayListNotValid;
    if (!x) return kPlayListBadArgument;
    gcore::AutoLock hold(m_pointLock);
    *x = m_pointIn;
    return kPlayListOk;
}

uint32_t TRMediaPlayerPlayList::GetNormalizedPointOut(double* x) const {
    if (!m_valid) return kPlayListNotValid;
    if (!x) return kPlayListBadArgument;
    gcore::AutoLock hold(m_pointLock);
    *x = m_pointOut;
    return kPlayListOk;
}

uint32_t TRMediaPlayerPlayList::SetNormalizedBackgroundColor(double r, double g, double b, double a) {
    if (!m_valid) return kPlayListNotValid;
    for (double c : {r, g, b, a})
        if (!(c >= 0.0 && c <= 1.0)) return kPlayListBadArgument;
    m_backgroundR = r;
    m_backgroundG = g;
    m_backgroundB = b;
    m_backgroundA = 1.0;
    return kPlayListOk;
}

uint32_t TRMediaPlayerPlayList::GetNormalizedBackgroundColor(double* r, double* g, double* b, double* a) const {
    if (!m_valid) return kPlayListNotValid;
    if (r) *r = m_backgroundR;
    if (g) *g = m_backgroundG;
    if (b) *b = m_backgroundB;
    if (a) *a = m_backgroundA;
    return kPlayListOk;
}

uint32_t TRMediaPlayerPlayList::SetOpticallyFlowConform(bool flag) {
    m_opticallyFlowConform = flag;
    return kPlayListOk;
}

uint32_t TRMediaPlayerPlayList::GetOpticallyFlowConform(bool* flag) const {
    if (!flag) return kPlayListBadArgument;
    *flag = m_opticallyFlowConform;
    return kPlayListOk;
}

void TRMediaPlayerPlayList::SetModified(bool value) {
    // While an asset-editing list works on this one, it owns the flag.
    if (m_modifiedSuppressed) return;
    if (!value) return ClearModified();
    m_inModifiedNotification = true;
    const bool rise = !m_modified.exchange(true);
    if (rise) NotifyPlayListChangedListeners();
    if (m_clearModifiedPending.exchange(false)) m_modified = false;
    m_inModifiedNotification = false;
}

void TRMediaPlayerPlayList::ClearModified() {
    // A clear asked for by a changed listener wins once the call is over.
    m_modified = false;
    if (m_inModifiedNotification) m_clearModifiedPending = true;
}

uint32_t TRMediaPlayerPlayList::SetTemplateLockState(uint32_t state) {
    if (!m_valid) return kPlayListNotValid;
    const uint32_t old = m_templateLockState.exchange(state);
    if ((old == 0) != (state == 0)) SetModified(true);
    return kPlayListOk;
}

uint32_t TRMediaPlayerPlayList::LockTemplate(uint32_t visualTrack, uint32_t audibleTrack) {
    if (!m_valid) return kPlayListNotValid;
    gcore::AutoLock v(m_visual.lock);
    gcore::AutoLock a(m_audible.lock);
    for (PlayListTrackSet* set : {&m_visual, &m_audible}) {
        const bool visual = set->kind == PlayListTrackKind::Visual;
        const uint32_t chosen = visual ? visualTrack : audibleTrack;
        for (auto& track : set->tracks) {
            for (auto& e : track.second) {
                if (!e) continue;
                uint32_t s = kPlayListOk;
                if (track.first == chosen) {
                    int32_t r = 0;
                    s = e->getTemplateRestriction(&r);
                    if (s == kPlayListOk && r == TRMediaPlayerPlayListEntry::kRestrictionNone)
                        s = e->setTemplateRestriction(TRMediaPlayerPlayListEntry::kReplacementOptionalTemplateSource);
                } else if (visual) {
                    s = e->setTemplateRestriction(TRMediaPlayerPlayListEntry::kRestrictionNone);
                }
                if (s == kPlayListOk) {
                    if (auto* video = dynamic_cast<TRMediaPlayerPlayListEntryVisualVideo*>(e.get()))
                        s = video->stripFileFolder();
                    else if (auto* audio = dynamic_cast<TRMediaPlayerPlayListEntryAudibleFileBasedAudio*>(e.get()))
                        s = audio->stripFilePathToFileName();
                }
                if (s != kPlayListOk) return s;
            }
        }
    }
    m_templateLockState = 1;
    return kPlayListOk;
}

// ---- listeners and callbacks
// The Add and Set operations refuse a null argument with 2: it could not be
// asked for the copy that is stored (a null dereference).

uint32_t TRMediaPlayerPlayList::AddNormalizedPlayheadLocationListener(
    const GlobalCallerCallType_double_Procedure* listener) {
    if (!m_valid) return kPlayListNotValid;
    if (!listener) return kPlayListBadArgument;
    return m_normalizedListeners.add(*listener) ? kPlayListOk : kPlayListNotAvailable;
}

uint32_t TRMediaPlayerPlayList::RemoveNormalizedPlayheadLocationListener(
    const GlobalCallerCallType_double_Procedure* listener) {
    if (!m_valid) return kPlayListNotValid;
    if (!listener) return kPlayListBadArgument;
    m_normalizedListeners.remove(*listener);
    return kPlayListOk;
}

uint32_t TRMediaPlayerPlayList::RemoveAllNormalizedPlayheadLocationListeners() {
    if (!m_valid) return kPlayListNotValid;
    m_normalizedListeners.removeAll();
    return kPlayListOk;
}

uint32_t TRMediaPlayerPlayList::AddFrameIndexPlayheadLocationListener(
    const GlobalCallerCallType_uint32_t_Procedure* listener) {
    if (!m_valid) return kPlayListNotValid;
    if (!listener) return kPlayListBadArgument;
    return m_frameIndexListeners.add(*listener) ? kPlayListOk : kPlayListNotAvailable;
}

uint32_t TRMediaPlayerPlayList::RemoveFrameIndexPlayheadLocationListener(
    const GlobalCallerCallType_uint32_t_Procedure* listener) {
    if (!m_valid) return kPlayListNotValid;
    if (!listener) return kPlayListBadArgument;
    m_frameIndexListeners.remove(*listener);
    return kPlayListOk;
}

uint32_t TRMediaPlayerPlayList::RemoveAllFrameIndexPlayheadLocationListeners() {
    if (!m_valid) return kPlayListNotValid;
    m_frameIndexListeners.removeAll();
    return kPlayListOk;
}

uint32_t TRMediaPlayerPlayList::AddPlayListChangedListener(const GlobalCallerCallTypeProcedure* listener) {
    if (!m_valid) return kPlayListNotValid;
    if (!listener) return kPlayListBadArgument;
    m_changedListeners.add(*listener);
    return kPlayListOk;
}

uint32_t TRMediaPlayerPlayList::RemovePlayListChangedListener(const GlobalCallerCallTypeProcedure* listener) {
    if (!m_valid) return kPlayListNotValid;
    if (!listener) return kPlayListBadArgument;
    m_changedListeners.remove(*listener);
    return kPlayListOk;
}

uint32_t TRMediaPlayerPlayList::RemoveAllPlayListChangedListeners() {
    if (!m_valid) return kPlayListNotValid;
    m_changedListeners.removeAll();
    return kPlayListOk;
}

uint32_t TRMediaPlayerPlayList::NotifyPlayListChangedListeners() {
    if (!m_valid) return kPlayListNotValid;
    m_changedListeners.forEach([](GlobalCallerCallTypeProcedure& l) { l.invoke(); });
    return kPlayListOk;
}

uint32_t TRMediaPlayerPlayList::SetSourceNotFoundCallback(const GlobalCallerSourceNotFoundCallback* callback) {
    if (!m_valid) return kPlayListNotValid;
    if (!callback) return kPlayListBadArgument;
    return m_sourceNotFound.set(*callback) ? kPlayListOk : kPlayListOutOfMemory;
}

uint32_t TRMediaPlayerPlayList::ClearSourceNotFoundCallback() {
    if (!m_valid) return kPlayListNotValid;
    m_sourceNotFound.clear();
    return kPlayListOk;
}

uint32_t TRMediaPlayerPlayList::InvokeSourceNotFoundCallback(const std::string& path, void* data) {
    if (!m_valid) return kPlayListNotValid;
    if (!data) return kPlayListBadArgument;
    const bool called = m_sourceNotFound.with([&](GlobalCallerSourceNotFoundCallback& c) {
        c.setArguments(path, data);
        c.invoke();
    });
    return called ? kPlayListOk : kPlayListNotAvailable;
}

uint32_t TRMediaPlayerPlayList::SetSourceRelinkCallback(const GlobalCallerSourceRelinkCallback* callback) {
    if (!m_valid) return kPlayListNotValid;
    if (!callback) return kPlayListBadArgument;
    return m_sourceRelink.set(*callback) ? kPlayListOk : kPlayListOutOfMemory;
}

uint32_t TRMediaPlayerPlayList::ClearSourceRelinkCallback() {
    if (!m_valid) return kPlayListNotValid;
    m_sourceRelink.clear();
    return kPlayListOk;
}

uint32_t TRMediaPlayerPlayList::InvokeSourceRelinkCallback(const std::string& path, const std::string& guid,
                                                           std::string* resultPath, void* resultData) {
    if (!m_valid) return kPlayListNotValid;
    if (!resultPath || !resultData) return kPlayListBadArgument;
    const bool called = m_sourceRelink.with([&](GlobalCallerSourceRelinkCallback& c) {
        c.setArguments(path, guid, resultPath, resultData);
        c.invoke();
    });
    return called ? kPlayListOk : kPlayListNotAvailable;
}
