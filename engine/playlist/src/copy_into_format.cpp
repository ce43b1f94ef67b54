/*
 * Copies a play list into one whose format is still unset, converting entries to the new picture
 * size and frame rate. copyIntoFormat sets the target's format, then inserts the visual entries
 * and after them the audible ones, each converted according to its type. One FormatCopy carries
 * scale factors, rounding drift and source-to-target pointers through these steps. The visual pass
 * must come first, because the audible one needs its inserted entries and its length factor. At a
 * new rate, associations are translated last.
 */
#include "engine/playlist/copy_into_format.h"

#include <cmath>
#include <map>
#include <memory>

#include "engine/entries/entry_audible.h"
#include "engine/entries/entry_audio_file.h"
#include "engine/entries/entry_silence.h"
#include "engine/entries/entry_title.h"
#include "engine/entries/string_attribute.h"
#include "engine/playlist/play_list.h"
#include "entry_questions.h"

// 16.16 fixed point, cut toward zero: 1.5 becomes 98304.
int64_t toFixed16(float value) { return int64_t(double(value) * 65536.0); }

// Lets a title without a frame rate of its own come out as 0 instead of dividing by zero.
double divideOrZero(double a, double b) { return b == 0.0 ? 0.0 : a / b; }

// Changes the colour in place and returns the same object, so calls can be chained.
TRStringAttributeColor& setOpaqueWhite(TRStringAttributeColor& colour) {
    colour.red = colour.green = colour.blue = colour.alpha = 1.0f;
    return colour;
}

namespace {

using VisualEntry = TRMediaPlayerPlayListEntryVisual;
using AudibleEntry = TRMediaPlayerPlayListEntryAudible;

// 2.5 becomes 3. Negative values and NaN fail the comparison and give 0, which avoids an undefined
// conversion to unsigned.
uint32_t roundHalfUp(double x) { return x >= 0.0 ? uint32_t(x + 0.5) : 0u; }

// The running state of one copy.
struct FormatCopy {
    // Each rate / scale pair is the length of one frame in seconds, such as 1001 / 30000; frames
    // per second is therefore scale / rate.
    uint32_t sourceRate = 0, sourceScale = 0, rate = 0, scale = 0;
    // Horizontal and vertical size factors from source to target, and their mean, which scales
    // title text.
    double w = 1.0, v = 1.0, x = 1.0;
    // Seconds by which the target has run longer than the source so far, carried from one
    // fixed-length entry to the next; negative when it runs shorter.
    double drift = 0.0;
    // Target duration over source duration of visual track 0. It stays 1.0 until that track is
    // done, and throughout if the lists do not qualify for the measurement.
    double lengthFactor = 1.0;
    bool retimed = false;
    bool resized = false;
    std::map<const TRMediaPlayerPlayListEntry*, VisualEntry*> attachedVisual;  // source audible -> target visual
    // Source entry to inserted target entry, on both sides. It is filled just when the rate
    // changes, for translating the associations.
    std::map<const TRMediaPlayerPlayListEntry*, TRMediaPlayerPlayListEntry*> converted;

    // The length of one target frame, which is the drift allowed before a correction.
    double targetFrameSeconds() const { return double(rate) / scale; }
};

// Video and still image sets: scaled when they do not fit themselves, and
// shortened or lengthened by whole frames once the rounding of the new rate
// has drifted by more than a frame. Edits go to a working copy, never to
// the source's entry: the source is an edit still in use after the copy,
// and a corrected out point there would shorten or lengthen its clip.
uint32_t convertFixedLength(FormatCopy* c, VisualEntry* entry, std::unique_ptr<VisualEntry>* copy) {
    if (!entry->isValid()) return kPlayListNotValid;
    // use follows the source entry until an edit calls for a clone. If *copy is still null at the
    // end, the caller inserts the source entry itself.
    VisualEntry* use = entry;
    if (entry->getAutoFit() == 0 && c->resized) {
        *copy = VisualEntry::clone(entry);
        if (!*copy) return kPlayListNotAvailable;
        use = copy->get();
        double ox = 0, oy = 0, h = 1, v = 1;
        use->getOrigin(&ox, &oy);
        // Origin and scaling change together. From 1920 to 1280 pixels wide the factor is 2/3, so
        // an origin of 300 moves to 200.
        use->setOrigin(ox * c->w, oy * c->v);
        use->getScalingFactors(&h, &v);
        if (uint32_t rc = use->setScalingFactors(h * c->w, v * c->v)) return rc;
    }
    uint32_t ns = 0, nt = 0;
    uint32_t rc = playlist_detail::playLength(PlayListTrackKind::Visual, use, c->sourceRate, c->sourceScale, &ns);
    if (!rc) rc = playlist_detail::playLength(PlayListTrackKind::Visual, use, c->rate, c->scale, &nt);
    if (rc) return rc;
    // The same entry in seconds at both rates. 100 frames at 1/25 last 4 s; 120 frames at
    // 1001/30000 last 4.004 s, which adds 0.004 to the drift.
    const double ss = double(ns) * c->sourceRate / c->sourceScale;
    const double st = double(nt) * c->rate / c->scale;
    c->drift += st - ss;
    // Entries of half a second or less are not trimmed; their drift is passed on to the next
    // entry.
    if (!(std::fabs(c->drift) > c->targetFrameSeconds() && st > 0.5)) return kPlayListOk;
    // Whole target frames contained in the drift: 0.05 s at 1/25 is 1.25 frames, so k is 1.
    const uint32_t k = uint32_t(std::fabs(c->drift) * c->scale / c->rate);
    uint32_t total = 0;
    if ((rc = playlist_detail::wholeLength(PlayListTrackKind::Visual, use, c->rate, c->scale, &total))) return rc;
    if (!total) return kPlayListOk;  // no source frames to step by
    // The out point is a fraction of the whole source, so the frames become a fraction too: 1 of
    // 200 is 0.005.
    const double a = double(k) / total;
    double in = 0, out = 0;
    use->getPointIn(&in);
    use->getPointOut(&out);
    double newOut;
    // A target that runs long moves the out point earlier, but not before the in point; one that
    // runs short moves it later, but not past 1.0. Where there is no room the entry stays as it is
    // and the drift waits for a later one.
    if (c->drift > 0.0 && out - a >= in)
        newOut = out - a;
    else if (c->drift <= 0.0 && out + a <= 1.0)
        newOut = out + a;
    else
        return kPlayListOk;
    // An entry already cloned for scaling is edited further, not cloned again.
    if (use == entry) {
        *copy = VisualEntry::clone(entry);
        if (!*copy) return kPlayListNotAvailable;
        use = copy->get();
    }
    if ((rc = use->setPointOut(newOut))) return rc;
    // Removes just the part that was corrected: 0.05 s less one frame of 0.04 s leaves 0.01 s to
    // carry on.
    c->drift += (c->drift > 0.0 ? -1.0 : 1.0) * k * c->targetFrameSeconds();
    return kPlayListOk;
}

uint32_t convertTitle(FormatCopy* c, TRMediaPlayerPlayListEntryVisualTitle* title, std::unique_ptr<VisualEntry>* copy) {
    // With neither size nor rate changed, *copy stays null and the source title is inserted as it
    // is.
    if (!c->resized && !c->retimed) return kPlayListOk;
    if (!title->isValid()) return kPlayListNotValid;
    // The source's text is redrawn at its next use; its stored values stay as they are.
    title->setImageStale(true);
    *copy = VisualEntry::clone(title);
    // The cast gives null for a failed clone as well as for a wrong type, so one test covers both.
    auto* made = dynamic_cast<TRMediaPlayerPlayListEntryVisualTitle*>(copy->get());
    if (!made) return kPlayListNotAvailable;
    TRMediaPlayerStringAttribute style;
    uint32_t rc = made->getStringAttribute(&style);
    if (rc) return rc;
    const TRMediaPlayerStringAttribute scaled = style.scaled(c->x);
    if ((rc = made->setStringAttribute(&scaled))) return rc;
    uint32_t ownRate = 0, ownScale = 0, frames = 0;
    title->getFrameRate(&ownRate, &ownScale);
    title->getNumFrames(&frames);
    // The title's own frame rate counts here, not that of the source list, since the two may
    // differ.
    const double ownFps = divideOrZero(ownScale, ownRate);
    const double fps = double(c->scale) / c->rate;
    if ((rc = made->setFrameRate(c->rate, c->scale))) return rc;
    // 100 frames at 25 per second become 120 at 30 per second with a length factor of 1.
    if ((rc = made->setNumFrames(roundHalfUp(frames * c->lengthFactor * divideOrZero(fps, ownFps))))) return rc;
    double ox = 0, oy = 0, h = 1, v = 1;
    title->getOrigin(&ox, &oy);
    title->getScalingFactors(&h, &v);
    if ((rc = made->setOrigin(ox * c->w, oy * c->v))) return rc;
    // The factors are passed on unscaled: the size change is already in the text style, and
    // applying it here too would count it twice.
    return made->setScalingFactors(h, v);
}

uint32_t convertSolidColour(FormatCopy* c, VisualEntry* colour, std::unique_ptr<VisualEntry>* copy) {
    // A plain colour depends on the rate alone, so a change of picture size needs no copy.
    if (!c->retimed) return kPlayListOk;
    if (!colour->isValid()) return kPlayListNotValid;
    *copy = VisualEntry::clone(colour);
    auto* made = dynamic_cast<TRMediaPlayerPlayListEntryVisualVariableLengthSource*>(copy->get());
    if (!made) return kPlayListNotAvailable;
    uint32_t frames = 0;
    colour->getNumFrames(&frames);
    // New over old frames per second: from 25 to 50 the ratio is 2, and 40 frames become 80.
    const double ratio = (double(c->scale) / c->rate) / (double(c->sourceScale) / c->sourceRate);
    uint32_t rc = made->setFrameRate(c->rate, c->scale);
    return rc ? rc : uint32_t(made->setNumFrames(roundHalfUp(frames * c->lengthFactor * ratio)));
}

// Edits the clone in place. The source pointer serves just as the key for finding the visual entry
// that its partner became.
uint32_t convertAudible(FormatCopy* c, const TRMediaPlayerPlayListEntry* source, AudibleEntry* copy) {
    auto attached = c->attachedVisual.find(source);
    VisualEntry* partner = attached == c->attachedVisual.end() ? nullptr : attached->second;
    switch (copy->getEntryType()) {
    case TRMediaPlayerPlayListEntry::kClipAudio: {
        double out = 1.0, in = 0.0;
        // Attached sound takes the out point of the converted visual entry, so a drift correction
        // made there shortens or lengthens both alike. Without a partner, out stays 1.0 and the
        // entry keeps its own out point.
        if (partner) partner->getPointOut(&out);
        if (!copy->isValid()) return kPlayListNotValid;
        copy->getPointIn(&in);
        if (in > out) return 4;
        return partner ? uint32_t(copy->setPointOut(out)) : kPlayListOk;
    }
    case TRMediaPlayerPlayListEntry::kStandaloneAudio: {
        if (!copy->isValid()) return kPlayListNotValid;
        return static_cast<TRMediaPlayerPlayListEntryAudibleStandaloneAudio*>(copy)->setVideoFrameRate(c->rate,
                                                                                                       c->scale);
    }
    case TRMediaPlayerPlayListEntry::kSilence: {
        auto* quiet = static_cast<TRMediaPlayerPlayListEntryAudibleSilence*>(copy);
        // Attached silence takes its timing from the partner, so the sample arithmetic below is
        // for free-standing silence.
        if (partner) return partner->copyTimingTo(quiet);
        if (!copy->isValid()) return kPlayListNotValid;
        uint32_t samples = 0;
        quiet->getSampleCount(&samples);
        // The count follows the change in length of the main visual track: 48000 samples at factor
        // 0.5 become 24000. A count that falls to 0 is refused.
        samples = uint32_t(samples * c->lengthFactor);
        if (!samples) return kPlayListBadArgument;
        uint32_t rc = quiet->setVideoFrameRate(c->rate, c->scale);
        return rc ? rc : uint32_t(quiet->setSampleCount(samples));
    }
    default:
        return kPlayListNotAvailable;
    }
}

}  // namespace

uint32_t TRMediaPlayerPlayList::copyIntoFormat(TRMediaPlayerPlayList* target, TRMediaPlayerPlayList* source,
                                               uint32_t width, uint32_t height, uint32_t rate, uint32_t scale,
                                               uint32_t audioSampleRate, double pixelAspectRatio) {
    if (!target || !source || !target->IsValid() || !source->IsValid() || !width || !height || !rate || !scale)
        return kPlayListBadArgument;
    FormatCopy c;
    source->currentRateAndScale(&c.sourceRate, &c.sourceScale);
    const uint32_t sourceWidth = source->m_frameWidth, sourceHeight = source->m_frameHeight;
    if (!sourceWidth || !sourceHeight || !c.sourceRate || !c.sourceScale || !source->m_audioSampleRate)
        return kPlayListBadArgument;
    uint32_t targetRate = 0, targetScale = 0;
    target->currentRateAndScale(&targetRate, &targetScale);
    // The format can be given once: a single non-zero value is enough to refuse. Up to here
    // nothing in the target has been changed.
    if (target->m_frameWidth || target->m_frameHeight || targetRate || targetScale || target->m_audioSampleRate)
        return kPlayListFormatAlreadySet;

    target->m_frameWidth = width;
    target->m_frameHeight = height;
    target->m_audioSampleRate = audioSampleRate;
    target->m_pixelAspectRatio = pixelAspectRatio;
    {
        // Both halves are written under one lock, so a reader using that lock cannot see a new
        // rate with an old scale.
        gcore::AutoLock hold(target->m_rateLock);
        target->m_rate = rate;
        target->m_scale = scale;
    }
    {
        double in, out;
        {
            // The points are read under the source's lock and written under the target's. The
            // inner block releases the first before the second is taken, so the two are never held
            // together.
            gcore::AutoLock hold(source->m_pointLock);
            in = source->m_pointIn;
            out = source->m_pointOut;
        }
        gcore::AutoLock hold(target->m_pointLock);
        target->m_pointIn = in;
        target->m_pointOut = out;
    }
    target->m_templateLockState = source->m_templateLockState.load();
    target->m_opticallyFlowConform = source->m_opticallyFlowConform.load();
    c.rate = rate;
    c.scale = scale;
    c.w = double(width) / sourceWidth;
    c.v = double(height) / sourceHeight;
    c.x = (c.w + c.v) / 2.0;
    c.resized = width != sourceWidth || height != sourceHeight;
    // The numbers are compared, not the quotient: going from 1/25 to 2/50 counts as retimed.
    c.retimed = rate != c.sourceRate || scale != c.sourceScale;

    uint32_t rc = kPlayListOk;
    if (c.retimed) {
        // The target receives a snapshot that still points at source entries; the last step
        // replaces those pointers.
        if ((rc = source->TakeAssociationSnapShot({}, 0, 0))) return rc;
        target->SetAssociationSnapShot(source->GetAssociationSnapShot());
    }
    // Returns false if a source entry has been recorded before. Without a rate change it records
    // nothing and returns true.
    auto record = [&c](const TRMediaPlayerPlayListEntry* from, TRMediaPlayerPlayListEntry* to) {
        return !c.retimed || c.converted.emplace(from, to).second;
    };

    {
        gcore::AutoLock hold(source->m_visual.lock);
        for (auto& track : source->m_visual.tracks) {
            uint32_t index = 0;
            for (auto& owned : track.second) {
                auto* entry = static_cast<VisualEntry*>(owned.get());
                std::unique_ptr<VisualEntry> copy;
                switch (entry->getEntryType()) {
                case TRMediaPlayerPlayListEntry::kVideo:
                case TRMediaPlayerPlayListEntry::kStillImageSet:
                    rc = convertFixedLength(&c, entry, &copy);
                    break;
                case TRMediaPlayerPlayListEntry::kTitle: {
                    auto* title = dynamic_cast<TRMediaPlayerPlayListEntryVisualTitle*>(entry);
                    rc = title ? convertTitle(&c, title, &copy) : uint32_t(kPlayListNotAvailable);
                    break;
                }
                case TRMediaPlayerPlayListEntry::kSolidColor:
                    rc = convertSolidColour(&c, entry, &copy);
                    break;
                default:
                    rc = kPlayListNotAvailable;
                }
                if (rc) break;
                VisualEntry* inserted = nullptr;
                // Later steps keep inserted, the target's own entry. The working copy is freed at
                // the end of this turn, so its address must not be stored.
                if ((rc = target->InsertVisualEntry(copy ? copy.get() : entry, track.first, index, false, &inserted)))
                    break;
                if (!inserted) {
                    rc = kPlayListNotAvailable;
                    break;
                }
                TRMediaPlayerPlayListEntry* partner = nullptr;
                // Remembers the pair under its audible half, which has no target entry yet. An
                // audible partner that turns up twice fails the copy.
                if (source->GetAttachedEntry(entry, &partner) == kPlayListOk && partner) {
                    if (!dynamic_cast<AudibleEntry*>(partner) || !c.attachedVisual.emplace(partner, inserted).second) {
                        rc = kPlayListNotAvailable;
                        break;
                    }
                }
                if (!record(entry, inserted)) {
                    rc = kPlayListNotAvailable;
                    break;
                }
                ++index;
            }
            if (rc) break;
            // One layout per track, not one per entry: a long list copies in linear time.
            if (index && (rc = target->UpdateTrackLayout(1, track.first, true))) break;
            // Titles and colours converted before this point used a factor of 1.0; later ones, and
            // the audible pass, use the measured value. 250 frames at 1/25 against 300 at
            // 1001/30000 are 10 s and 10.01 s, a factor of 1.001.
            if (track.first == 0 && source->GetPlayListType() == 2 && target->GetPlayListType() == 2) {
                uint32_t sourceFrames = 0, targetFrames = 0;
                source->UpdateTrackLayout(1, 0, false);
                source->GetVisualTrackNumFrames(0, &sourceFrames, false);
                target->GetVisualTrackNumFrames(0, &targetFrames, false);
                const double sourceSeconds = double(sourceFrames) * c.sourceRate / c.sourceScale;
                if (sourceFrames && std::fabs(sourceSeconds) > 1e-9)
                    c.lengthFactor = (double(targetFrames) * rate / scale) / sourceSeconds;
            }
        }
    }

    if (!rc) {
        gcore::AutoLock hold(source->m_audible.lock);
        for (auto& track : source->m_audible.tracks) {
            uint32_t index = 0;
            for (auto& owned : track.second) {
                // Audible entries are cloned without exception, because convertAudible writes into
                // the object it is given.
                std::unique_ptr<AudibleEntry> copy = AudibleEntry::clone(owned.get());
                if (!copy) {
                    rc = kPlayListNotAvailable;
                    break;
                }
                if ((rc = convertAudible(&c, owned.get(), copy.get()))) break;
                AudibleEntry* inserted = nullptr;
                if ((rc = target->InsertAudibleEntry(copy.get(), track.first, index, false, &inserted))) break;
                if (!inserted) {
                    rc = kPlayListNotAvailable;
                    break;
                }
                auto attached = c.attachedVisual.find(owned.get());
                // This has to follow the insertion: AttachEntries looks both entries up in the
                // target's tracks and refuses those it cannot find.
                if (attached != c.attachedVisual.end() && (rc = target->AttachEntries(attached->second, inserted)))
                    break;
                if (!record(owned.get(), inserted)) {
                    rc = kPlayListNotAvailable;
                    break;
                }
                ++index;
            }
            if (rc) break;
            if (index && (rc = target->UpdateTrackLayout(2, track.first, true))) break;
        }
    }

    if (!rc && c.retimed) {
        PlayListSnapshot snapshot = target->GetAssociationSnapShot();
        // Start points are counted in frames, so they grow with the frame rate: from 25 to 50 per
        // second, start frame 10 becomes 20.
        const double ratio = (double(scale) / rate) / (double(c.sourceScale) / c.sourceRate);
        for (auto* list : {&snapshot.alteredAssociations, &snapshot.unalteredAssociations}) {
            for (PlayListAssociation& a : *list) {
                auto entry = c.converted.find(a.Entry);
                auto board = c.converted.find(a.StoryboardTrackEntry);
                // Both ends of an association must have been copied, and the storyboard end must
                // be a visual entry. Otherwise the whole copy fails, since a source pointer would
                // remain in the target.
                if (entry == c.converted.end() || board == c.converted.end() ||
                    !dynamic_cast<VisualEntry*>(board->second)) {
                    rc = kPlayListNotAvailable;
                    break;
                }
                a.Entry = entry->second;
                a.StoryboardTrackEntry = board->second;
                a.FrameIndexStartPoint = roundHalfUp(a.FrameIndexStartPoint * ratio);
            }
            if (rc) break;
        }
        if (!rc) {
            // The translated snapshot is stored first, because the restore takes no argument and
            // works from the stored one.
            target->SetAssociationSnapShot(snapshot);
            rc = target->RestoreAssociationSnapShot();
        }
    }

    // Entries inserted before the error are dropped, so the caller does not receive half a play
    // list.
    if (rc) target->Clear();
    // The target ends up marked as unmodified after success and failure alike. During a running
    // notification the pending flag is set as well.
    if (target->m_inModifiedNotification) target->m_clearModifiedPending = true;
    target->m_modified = false;
    return rc;
}
