// Format suggestion: the prevailing frame size and rate of the video and
// still-image sources, weighed by the frames each plays, fitted to an aspect
// ratio and to limits; and the conform queries.
#include "engine/playlist/format_suggestion.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "engine/entries/entry_still_image_set.h"
#include "engine/entries/entry_video.h"
#include "engine/playlist/asset_editing.h"
#include "engine/playlist/play_list.h"
#include "entry_questions.h"
#include "source_nodes.h"

namespace {

// One candidate size with the frames played at it. Bins are keyed by pixel count, so 1920 x 1080
// and 1080 x 1920 share the key 2073600; the entry that opens the bin decides width, height and
// rotation for all that join it.
struct SizeBin {
    uint32_t width = 0, height = 0;
    uint64_t frames = 0;
    int32_t rotation = 0;
};
// The rate divides: frames per second are scale / rate, so 1001 and 30000 mean 29.97.
struct RateBin {
    uint32_t rate = 0, scale = 0;
    uint64_t frames = 0;
};
struct FormatHistograms {
    std::map<uint64_t, SizeBin> sizes;  // by pixel count
    // For 30000 / 1001 the key is 1964115, so rates that differ by less than the fixed-point step
    // fall into one bin.
    std::map<uint32_t, RateBin> rates;  // by frames per second in 16.16 fixed point
    // Tells a list without usable sources, which gets default values, from one whose sources gave
    // no usable size or rate, which is refused.
    bool seen = false;
};

bool isVideoEntry(const TRMediaPlayerPlayListEntry* e) { return e->getEntryType() == TRMediaPlayerPlayListEntry::kVideo; }
bool isStillEntry(const TRMediaPlayerPlayListEntry* e) {
    return e->getEntryType() == TRMediaPlayerPlayListEntry::kStillImageSet;
}

// Calls visit(entry, firstFree) for every video and still-image entry that
// counts: in a locked template, once a free video entry was seen, only the
// free ones (firstFree marks the first of them).
template <typename Visit>
void forEachSource(const PlayListTrackSet& set, bool locked, Visit visit) {
    // Shared by all tracks, so a free video on the first track also rules out restricted ones on
    // later tracks.
    bool freeSeen = false;
    for (const auto& t : set.tracks)
        for (const auto& owned : t.second) {
            auto* e = dynamic_cast<TRMediaPlayerPlayListEntryVisual*>(owned.get());
            if (!e || !(isVideoEntry(e) || isStillEntry(e))) continue;
            bool first = false;
            // Still images skip this test and are visited whatever their restriction.
            if (isVideoEntry(e) && locked) {
                int32_t restriction = 0;
                e->getTemplateRestriction(&restriction);
                const bool free = restriction == TRMediaPlayerPlayListEntry::kRestrictionNone ||
                                  restriction == TRMediaPlayerPlayListEntry::kReplacementOptional;
                // Restricted videos met before this one have been visited already. The flag lets
                // the visitor throw away what it gathered from them.
                if (free && !freeSeen) freeSeen = first = true;
                if (freeSeen && !free) continue;
            }
            visit(e, first);
        }
}

// The size with the most frames, preferring what plays a quarter of the
// list or fits 1080p; and the rate with the most frames (the slower on a tie).
void chooseFormat(const FormatHistograms& h, uint32_t length, SizeBin* size, RateBin* rate) {
    const SizeBin* chosen = nullptr;
    for (const auto& s : h.sizes) {
        const SizeBin& bin = s.second;
        const uint64_t current = chosen ? chosen->frames : 0;
        // The map runs from few pixels to many and a bin needs strictly more frames to win, so the
        // smaller size keeps a tie. In a list of 1000 frames, 200 at 1920 x 1080 are not beaten by
        // 240 at 3840 x 2160, since 240 x 4 is below 1000; 250 frames would win. The first bin is
        // accepted at any size, so that something is chosen.
        if (bin.frames > current &&
            (s.first <= 1920ull * 1080 || bin.frames * 4 >= uint64_t(length) || chosen == nullptr))
            chosen = &bin;
    }
    if (chosen) *size = *chosen;
    const RateBin* best = nullptr;
    for (const auto& r : h.rates)
        if (!best || r.second.frames > best->frames) best = &r.second;
    if (best) *rate = *best;
}

// Rounds the width to the nearest multiple of 16 and the height to the nearest multiple of 4,
// halves upwards: 1918 x 1081 becomes 1920 x 1080. Results are kept within 16 bits, and a width
// below 8 or a height below 2 becomes 0.
void roundFrameSize(uint32_t* width, uint32_t* height) {
    *width = ((*width + 8) & ~15u) & 0xFFFFu;
    *height = ((*height + 2) & ~3u) & 0xFFFFu;
}

void nominalRate(uint32_t n, uint32_t* rate, uint32_t* scale) {
    static const struct { uint32_t at, rate, scale; } table[] = {
        {240, 1001, 240000}, {120, 1001, 120000}, {100, 1001, 100000}, {90, 1001, 90000}, {80, 1001, 80000},
        {60, 1001, 60000},   {50, 1001, 50000},   {48, 1001, 48000},   {30, 1001, 30000}, {25, 1001, 25000},
        {24, 1001, 24000},   {15, 1000, 12500}};
    // The first row not above n wins, so the rows must stay in falling order: 70 takes the row for
    // 60 and gives 60000 / 1001.
    for (const auto& row : table)
        if (n >= row.at) {
            *rate = row.rate;
            *scale = row.scale;
            return;
        }
    // 12.5 and 12 as such; below them the whole number itself.
    *rate = 1;
    *scale = n >= 13 ? 15 : n >= 12 ? 12 : n;
}

uint32_t ceilFps(double fps) { return fps > 0 ? uint32_t(std::ceil(fps - 1e-9)) : 0; }

}  // namespace

// Fills the two histograms for both suggestion calls. The pointer must lead to a FormatHistograms,
// whose type is local to this file and so cannot appear in the declaration. With rotate set, sizes
// are counted as they stand after a quarter turn.
uint32_t TRMediaPlayerPlayList::collectFormat(bool rotate, const PlayListFormatOptions& options, void* out) {
    auto* h = static_cast<FormatHistograms*>(out);
    uint32_t rate, scale;
    currentRateAndScale(&rate, &scale);
    // A divisor of 2 halves both sides and 3 quarters them, so 3840 becomes 960. It is applied to
    // videos and not to stills.
    const uint32_t shift = options.resolutionDivisor == 2 ? 1 : options.resolutionDivisor == 3 ? 2 : 0;
    const bool locked = GetTemplateLockState() == 1;
    uint32_t result = kPlayListOk;
    gcore::AutoLock hold(m_visual.lock);
    forEachSource(m_visual, locked, [&](TRMediaPlayerPlayListEntryVisual* e, bool firstFree) {
            // In a locked template only the free entries count, once there is one.
            if (firstFree) {
                // The seen flag may stay set, because earlier entries did exist; what they added
                // to the bins is dropped.
                h->sizes.clear();
                h->rates.clear();
            }
            if (!e->isValid()) {
                // An entry that is not valid adds nothing, but the walk goes on to the others.
                result = kPlayListNotValid;
                return;
            }
            uint32_t w = 0, ht = 0, r = 0, s = 0;
            e->getFrameSize(&w, &ht);
            e->getFrameRate(&r, &s);
            if (isVideoEntry(e)) {
                w >>= shift;
                ht >>= shift;
            } else {
                // Mode 6 imports a camera still at its preview's size.
                auto* still = dynamic_cast<TRMediaPlayerPlayListEntryVisualStillImageSet*>(e);
                if (options.stillImportMode == 6 && still && still->hasScreennail()) still->getScreennailSize(&w, &ht);
                // A still keeps its own rate only from 30 frames per second upwards; a slower or
                // missing one is replaced by the play list's. Testing r first keeps the division
                // away from zero.
                if (!(r < s && r && double(s) / r >= 30.0)) {
                    r = rate;
                    s = scale;
                }
            }
            int32_t rotation = 0;
            if (rotate) {
                e->getCardinalRotation(&rotation);
                // Values 1 and 3 are the quarter turns that exchange the sides.
                if (rotation == 1 || rotation == 3) std::swap(w, ht);
            }
            uint32_t frames = 0;
            // Weights are frames played at the play list's rate, so sources of different rates are
            // compared by time on screen.
            if (uint32_t st = playlist_detail::playLength(PlayListTrackKind::Visual, e, rate, scale, &frames)) {
                result = st;
                return;
            }
            // Clears a failure left by an earlier entry, so the returned code is that of the last
            // entry visited.
            result = kPlayListOk;
            if (w && ht) {
                SizeBin& bin = h->sizes[uint64_t(w) * ht];
                // Looking up a new key creates a zeroed bin. The width is tested too, since a bin
                // opened by an entry of no frames still has a count of 0.
                if (bin.frames == 0 && bin.width == 0) {
                    bin.width = w;
                    bin.height = ht;
                    bin.rotation = rotation;
                }
                bin.frames += frames;
            }
            if (r) {
                const double fps = double(s) / r;
                const uint32_t key = uint32_t(double(float(fps)) * 65536.0);
                if (key) {
                    auto it = h->rates.find(key);
                    if (it == h->rates.end()) {
                        RateBin bin{r, s, 0};
                        // The bin stores the snapped rate under a key made from the source's own
                        // rate. Two slightly different rates can therefore snap to the same values
                        // and still be counted apart.
                        snapToStandardRate(fps, &bin.rate, &bin.scale);
                        it = h->rates.emplace(key, bin).first;
                    }
                    it->second.frames += frames;
                }
            }
            h->seen = true;
        });
    return result;
}

void TRMediaPlayerPlayList::writeFormat(uint32_t width, uint32_t height, uint32_t rate, uint32_t scale,
                                        PlayListFormat* format) const {
    // The play list's own values serve the comparison below.
    uint32_t ownRate, ownScale;
    currentRateAndScale(&ownRate, &ownScale);
    *format = PlayListFormat{width, height, rate, scale, m_audioSampleRate, m_pixelAspectRatio, false};
    // Sample rate and pixel aspect are copied from the play list, so they cannot differ. Rates are
    // compared term by term: 1 / 25 and 1000 / 25000 count as a change.
    format->changed = width != m_frameWidth || height != m_frameHeight || rate != ownRate || scale != ownScale;
}

uint32_t TRMediaPlayerPlayList::SuggestPlayListFormat(uint32_t aspectWidth, uint32_t aspectHeight,
                                                      PlayListFormat* format, const PlayListFormatOptions& options) {
    // A zero aspect side would divide by zero in the fit.
    if (!format || !aspectWidth || !aspectHeight) return kPlayListBadArgument;
    uint32_t length = 0;
    if (uint32_t s = GetNumPlayableFrames(&length)) return s;
    FormatHistograms h;
    // Kept until the end: a source that failed does not stop the suggestion, so the format may be
    // filled in although the returned code is an error.
    const uint32_t code = collectFormat(false, options, &h);
    SizeBin size;
    RateBin rate;
    chooseFormat(h, length, &size, &rate);
    // Without any source that counts, the answer is 1920 x 1080 at 29.97, before it is fitted to
    // the aspect ratio.
    if (!h.seen) {
        size.width = 1920;
        size.height = 1080;
        rate.rate = 1001;
        rate.scale = 30000;
    } else if (!size.width || !size.height || !rate.rate || !rate.scale || !m_audioSampleRate ||
               m_pixelAspectRatio.load() == 0.0) {
        return kPlayListNotAvailable;
    }
    uint32_t width = size.width;
    // Keeps the width first and, if that needs more height than the source has, keeps the height
    // instead, so neither side grows. For 9:16 from 1920 x 1080 the height would be 3413, so it
    // stays 1080 and the width becomes 607, rounded to 608 below. The 64-bit products avoid
    // overflow.
    uint32_t height = uint32_t(uint64_t(width) * aspectHeight / aspectWidth);
    if (height > size.height) {
        height = size.height;
        width = uint32_t(uint64_t(aspectWidth) * height / aspectHeight);
    }
    roundFrameSize(&width, &height);
    // Whatever runs at 60 or faster is suggested as 59.94.
    if (double(rate.scale) / rate.rate > 59.9) {
        rate.rate = 1001;
        rate.scale = 60000;
    }
    // Large frames get a lower rate, taken from the rate as limited above: 50 becomes 25, 48
    // becomes 23.976 and 60 becomes 29.97, while 24, 25 and 30 are left as they are.
    if (width >= 2700) {
        const uint32_t n = uint32_t(double(rate.scale) / rate.rate + 0.5);
        if (n % 80 == 0) {
            rate.rate = 1001;
            rate.scale = 40000;
        } else if (n % 48 == 0) {
            rate.rate = 1001;
            rate.scale = 24000;
        } else if (n % 25 == 0) {
            rate.rate = 1;
            rate.scale = 25;
        } else if (n > 30) {
            rate.rate = 1001;
            rate.scale = 30000;
        }
    }
    writeFormat(width, height, rate.rate, rate.scale, format);
    return code;
}

uint32_t TRMediaPlayerPlayList::SuggestConstrainedPlayListFormat(
    uint32_t aspectWidth, uint32_t aspectHeight, uint32_t minWidth, uint32_t minHeight, uint32_t minRate,
    uint32_t minScale, uint32_t maxWidth, uint32_t maxHeight, uint32_t maxRate, uint32_t maxScale,
    PlayListFormat* format, const PlayListFormatOptions& options) {
    if (!format || options.resolutionDivisor < 1 || options.resolutionDivisor > 3 ||
        (options.stillImportMode != 1 && options.stillImportMode != 6))
        return kPlayListBadArgument;
    // A pair with a zero in it counts as not given and sets no limit.
    const bool aspect = aspectWidth && aspectHeight;
    const bool minSize = minWidth && minHeight;
    const bool maxSize = maxWidth && maxHeight;
    const bool minRateGiven = minRate && minScale;
    const bool maxRateGiven = maxRate && maxScale;
    const double maxFps = maxRateGiven ? double(maxScale) / maxRate : 0;
    const double minFps = minRateGiven ? double(minScale) / minRate : 0;
    // The limits are compared after rounding up, so that a maximum of 29.97 passes as 30 and a
    // minimum of 23.976 as 24.
    if (maxRateGiven && ceilFps(maxFps) < 30) return kPlayListBadArgument;
    if (minRateGiven && ceilFps(minFps) < 24) return kPlayListBadArgument;
    if (minSize && maxSize && (maxWidth < minWidth || maxHeight < minHeight)) return kPlayListBadArgument;
    // The tolerance lets equal rates written with different terms serve as both minimum and
    // maximum.
    if (minRateGiven && maxRateGiven && minFps - maxFps > 1e-9) return kPlayListBadArgument;
    uint32_t length = 0;
    if (uint32_t s = GetNumPlayableFrames(&length)) return s;
    FormatHistograms h;
    // Unlike SuggestPlayListFormat, this counts rotated sources upright, and the rotation is
    // needed again for the size limit.
    const uint32_t code = collectFormat(true, options, &h);
    SizeBin size;
    RateBin rate;
    chooseFormat(h, length, &size, &rate);
    if (!h.seen) {
        size = SizeBin{1920, 1080, 0, 0};
        rate.rate = 1001;
        rate.scale = 30000;
    } else if (!size.width || !size.height || !rate.rate || !rate.scale || !m_audioSampleRate ||
               m_pixelAspectRatio.load() == 0.0) {
        return kPlayListNotAvailable;
    }
    uint32_t width = size.width, height = size.height;
    if (aspect) {
        // For this width the height is bounded by 1524 and not by the source. A 2704 x 2028 source
        // at 16:9 gives 1521, rounded to 1520 below; at 4:3 the 2028 is too tall, so it becomes
        // 2032 x 1524.
        if (width == 2704) {
            height = uint32_t(uint64_t(aspectHeight) * 2704 / aspectWidth);
            if (height > 1524) {
                height = 1524;
                width = uint32_t(uint64_t(aspectWidth) * 1524 / aspectHeight);
            }
        } else {
            height = uint32_t(uint64_t(aspectHeight) * width / aspectWidth);
            if (height > size.height) {
                height = size.height;
                width = uint32_t(uint64_t(aspectWidth) * height / aspectHeight);
            }
        }
    }
    if (maxSize) {
        uint32_t mw = maxWidth, mh = maxHeight;
        // With no aspect ratio asked for, the limit turns with the picture: a maximum of 1920 x
        // 1080 is read as 1080 x 1920, so an upright clip of that size is not shrunk.
        if (!aspect && (size.rotation == 1 || size.rotation == 3)) std::swap(mw, mh);
        if (width > mw || height > mh) {
            // The smaller ratio is applied to both sides, which keeps the shape: 3840 x 1600
            // within 1920 x 1080 is scaled by 0.5 to 1920 x 800.
            const double s = std::min(double(mw) / width, double(mh) / height);
            width = uint32_t(width * s);
            height = uint32_t(height * s);
        }
    }
    roundFrameSize(&width, &height);
    double v = double(rate.scale) / rate.rate;
    if (maxRateGiven && v > maxFps && v - maxFps > 1e-9) {
        const uint32_t x = ceilFps(maxFps), p = ceilFps(v), q = getFrameRateFamily(v, p);
        uint32_t r = q;
        if (p == 80) {
            r = x >= 80 ? 80 : maxFps >= 60.0 ? 60 : 30;
        } else {
            // Doubles from the family's base and keeps the highest step that is within the limit
            // and divides the source rate, so frames can be dropped evenly. With p = 120, x = 60
            // and a base of 30, the steps 30 and 60 both divide 120 and r ends at 60. A base of 0
            // would never grow, hence the test of k.
            for (uint32_t k = q; k && k <= x; k *= 2)
                if (p % k == 0) r = k;
        }
        nominalRate(r, &rate.rate, &rate.scale);
        // The minimum below has to be compared with the lowered rate, not with the source's.
        v = double(rate.scale) / rate.rate;
    }
    if (minRateGiven && minFps > v && minFps - v > 1e-9) {
        const uint32_t x = ceilFps(minFps), p = ceilFps(v), q = getFrameRateFamily(v, p);
        uint32_t r = 80;
        if (p != 80) {
            // Raising also goes by doubling, so that frames repeat evenly: a base of 30 and a
            // minimum of 50 lead to 60. Without a known family it starts at the minimum itself.
            r = q ? q : x;
            while (r < x) r *= 2;
        }
        nominalRate(r, &rate.rate, &rate.scale);
    }
    writeFormat(width, height, rate.rate, rate.scale, format);
    return code;
}

// Reports the size and rate of one source as they are, without rounding or limits. With no source
// that counts, size and rate are written as 0.
uint32_t TRMediaPlayerPlayList::GetLargestSourceFormat(PlayListFormat* format) {
    if (!format) return kPlayListBadArgument;
    uint32_t rate, scale;
    currentRateAndScale(&rate, &scale);
    uint32_t width = 0, height = 0, bestRate = 0, bestScale = 0, code = kPlayListOk;
    const bool locked = GetTemplateLockState() == 1;
    {
        gcore::AutoLock hold(m_visual.lock);
        // Entries counted before the first free one are not forgotten here.
        forEachSource(m_visual, locked, [&](TRMediaPlayerPlayListEntryVisual* e, bool) {
                // As in the suggestions, the code is the last entry's.
                if (!e->isValid()) {
                    code = kPlayListNotValid;
                    return;
                }
                code = kPlayListOk;
                uint32_t w = 0, h = 0, r = 0, s = 0;
                int32_t rotation = 0;
                e->getFrameSize(&w, &h);
                e->getCardinalRotation(&rotation);
                if (rotation == 1 || rotation == 3) std::swap(w, h);
                e->getFrameRate(&r, &s);
                if (isStillEntry(e) && !(r < s && r && double(s) / r >= 30.0)) {
                    r = rate;
                    s = scale;
                }
                // Being at least as large on one side is enough, and the later entry wins a tie:
                // 1080 x 1920 replaces an earlier 1920 x 1080. The rate comes with the entry
                // chosen and need not be the highest in the list.
                if (w >= width || h >= height) {
                    width = w;
                    height = h;
                    bestRate = r;
                    bestScale = s;
                }
            });
    }
    writeFormat(width, height, bestRate, bestScale, format);
    return code;
}

bool TRMediaPlayerPlayList::HasVideoNeedingTransform() {
    // Allows for rounding noise around 1; the negated form also makes NaN count as a scale that
    // needs work.
    auto outside = [](double v) { return !(v > 0.999999999 && v < 1.000000001); };
    gcore::AutoLock hold(m_visual.lock);
    for (const auto& t : m_visual.tracks)
        for (const auto& owned : t.second) {
            auto* e = dynamic_cast<TRMediaPlayerPlayListEntryVisual*>(owned.get());
            if (!e || !isVideoEntry(e) || !e->isValid()) continue;
            double sx = 1, sy = 1;
            e->getScalingFactors(&sx, &sy);
            if (outside(sx) || outside(sy)) return true;
            // An entry with factors of 1 can still be scaled by its automatic fit, so the fit is
            // worked out for the play list's frame size. Offsets alone do not count, nor does a
            // fit that cannot be computed.
            if (e->getAutoFit() != autoFitNone) {
                uint32_t w = 0, h = 0;
                e->getFrameSize(&w, &h);
                double fx = 1, fy = 1, ox = 0, oy = 0;
                if (TRMediaPlayerPlayListEntryVisual::computeFitTransform(e->getAutoFit(), w, h, m_frameWidth,
                                                                          m_frameHeight, &fx, &fy, &ox, &oy) == 0 &&
                    (outside(fx) || outside(fy)))
                    return true;
            }
        }
    return false;
}

// Tells whether at least one video needs optical flow to reach the play list's rate. Lists of the
// asset editing type always answer false.
bool TRMediaPlayerPlayList::NeedsFrameRateConform() {
    if (dynamic_cast<TRMediaPlayerPlayListAssetEditing*>(this)) return false;
    uint32_t rate, scale;
    currentRateAndScale(&rate, &scale);
    const bool conform = m_opticallyFlowConform.load();
    gcore::AutoLock hold(m_visual.lock);
    for (const auto& t : m_visual.tracks)
        for (const auto& owned : t.second) {
            auto* video = dynamic_cast<TRMediaPlayerPlayListEntryVisualVideo*>(owned.get());
            if (!video) continue;
            // A video that is not valid ends the search with false, so those after it are not
            // asked.
            if (!video->isValid()) return false;
            // The same question the export's render description asks of each frame.
            if (playlist_render::needsOpticalFlow(video, video, rate, scale, conform)) return true;
        }
    return false;
}

// Each side is the maximum on its own: 3840 x 1080 and 1920 x 2160 give 3840 x 2160, a size
// neither source has. Rotation is not considered. Either pointer may be null, and nothing is
// written when a video is not valid.
uint32_t TRMediaPlayerPlayList::GetMaxVideoSourceDimensions(uint32_t* width, uint32_t* height) {
    uint32_t w = 0, h = 0;
    gcore::AutoLock hold(m_visual.lock);
    for (const auto& t : m_visual.tracks)
        for (const auto& owned : t.second) {
            auto* e = dynamic_cast<TRMediaPlayerPlayListEntryVisual*>(owned.get());
            if (!e || !isVideoEntry(e)) continue;
            if (!e->isValid()) return kPlayListNotValid;
            uint32_t ew = 0, eh = 0;
            e->getFrameSize(&ew, &eh);
            w = std::max(w, ew);
            h = std::max(h, eh);
        }
    if (width) *width = w;
    if (height) *height = h;
    return kPlayListOk;
}

// Looks at all visual entries, not just videos. An empty list gives 0 and success, and an entry
// that is not valid ends the call with the output untouched.
uint32_t TRMediaPlayerPlayList::GetMaxNumStreams(uint32_t* streams) {
    if (!streams) return kPlayListBadArgument;
    uint32_t most = 0;
    gcore::AutoLock hold(m_visual.lock);
    for (const auto& t : m_visual.tracks)
        for (const auto& owned : t.second) {
            auto* e = dynamic_cast<TRMediaPlayerPlayListEntryVisual*>(owned.get());
            if (!e) continue;
            if (!e->isValid()) return kPlayListNotValid;
            most = std::max(most, e->getNumStreams());
        }
    *streams = most;
    return kPlayListOk;
}
