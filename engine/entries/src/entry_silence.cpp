/*
 * Keeps an audible entry that holds no sound data, just a length in samples and a sample rate. The
 * factories build one from a sample count or from a span of video frames. Storing writes the
 * audible base part and one placeholder flag to a node, and loading reads them back in the same
 * shape. A load reports its outcome through isValid, because deserialize answers kTROk for any
 * node of the right class.
 */
#include "engine/entries/entry_silence.h"

#include "entry_stored_form.h"
#include "new_object.h"

using Silence = TRMediaPlayerPlayListEntryAudibleSilence;

Silence::TRMediaPlayerPlayListEntryAudibleSilence() {
    if (!isValid()) return;
    setAudioSampleRateValue(0);
    setVideoFrameRateValue(0, 0);
    setNumFrames(0);
}

std::unique_ptr<Silence> Silence::create(uint32_t sampleCount, uint32_t sampleRate) {
    std::unique_ptr<Silence> silence = trMakeObject<Silence>();
    if (!silence || !silence->isValid()) return nullptr;
    silence->setNumFrames(sampleCount);
    silence->setAudioSampleRateValue(sampleRate);
    silence->setSection(0.0, 1.0);
    return silence;
}

std::unique_ptr<Silence> Silence::createForDuration(uint32_t rate, uint32_t scale, uint32_t frames,
                                                    uint32_t sampleRate) {
    // The length is kept in samples, so the video span is converted before the entry is made; rate
    // and scale are then recorded on the finished entry.
    std::unique_ptr<Silence> silence = create(samplesForFrames(rate, scale, frames, sampleRate), sampleRate);
    if (silence) silence->setVideoFrameRateValue(rate, scale);
    return silence;
}

TRStatus Silence::fillEntryInfo(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, bool, PlayListEntryInfo* info) {
    if (!isValid()) return kTRNotValid;
    if (!info) return kTRBadArgument;
    resetPlayListEntryInfo(info);
    info->kind = kSilence;
    info->streamCount = 1;
    info->hasSource = !systemOwnedPlaceHolder;
    return kTROk;
}

TRStatus Silence::serialize(TRMediaPlayerSerializedObject* node) {
    if (!node) return kTRBadArgument;
    TRNodeWriter writer;
    writer.add("BaseClass",
               [this](TRMediaPlayerSerializedObject* c) { return TRMediaPlayerPlayListEntryAudible::serialize(c); });
    writer.addBool("SystemOwnedPlaceHolder", systemOwnedPlaceHolder);
    return writer.finish(node, getClassName(), kVersion);
}

TRStatus Silence::deserialize(TRMediaPlayerSerializedObject* node) {
    if (!node || node->getClassName() != getClassName()) return kTRBadArgument;
    TRNodeChildren children;
    // The 1 makes version 0 nodes the only ones whose children are found by number; a version
    // above kVersion fails and leaves the entry invalid.
    bool ok = trOpenEntryNode(node, kVersion, 1, &children, this, &deserializeBaseClass) == kTROk;
    const TRMediaPlayerSerializedObject* flag = ok ? children.find("SystemOwnedPlaceHolder", 1025) : nullptr;
    setValid(flag && flag->getBool(&systemOwnedPlaceHolder) == kTROk);
    return kTROk;
}
