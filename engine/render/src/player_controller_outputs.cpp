// The controller's video outputs: registration, drawing through each
// output's presenter, clearing and the geometry queries.
#include "engine/entries/entry.h"
#include "engine/playlist/play_list.h"
#include "engine/render/player_controller.h"
#include "engine/render/presenter.h"
#include "engine/render/visualizer_opengl.h"

// Keeps a map from each output to the presenter that draws for it, and reaches the outputs'
// drawing by posting work to those presenters and waiting until it is done. The visualizer lock
// guards the map and is held while a frame is drawn, so an output cannot be removed in the middle
// of one. Adding and removing also keep the combined output flags up to date and tell the renderer
// when they change. The geometry queries ask the outputs directly.
TRStatus TRMediaPlayerController::addVisualizer(TRMediaPlayerVisualizer* visualizer) {
    if (!initialized.load()) return kTRNotValid;
    if (!visualizer) return kTRBadArgument;
    {
        // Checked before a presenter is made: making one ends the output's
        // presenting on this thread, which a running output must not see.
        gcore::AutoLock hold(visualizerLock);
        if (visualizers.count(visualizer)) return kTRFailed;
    }
    // Set before the presenter thread starts using the output.
    visualizer->setPresentDeferred(false);
    TRMediaPlayerPresenter* presenter = TRMediaPlayerPresenter::create(visualizer);
    if (!presenter) return kTRFailed;
    uint32_t flags = 0;
    {
        gcore::AutoLock hold(visualizerLock);
        // Another thread may have added the same output after the first test; the presenter made
        // here is then surplus.
        if (!visualizers.emplace(visualizer, presenter).second) {
            TRMediaPlayerPresenter::destroy(presenter);
            return kTRFailed;
        }
        flags = visualizerOutputFlags.load() | visualizer->getOutputFlags();
    }
    // The exchange hands back the former flags, so the renderer is told just when an output brings
    // a new one.
    if (flags != visualizerOutputFlags.exchange(flags)) renderer.setRequestedOutputs(flags);
    return kTROk;
}

TRStatus TRMediaPlayerController::removeVisualizer(TRMediaPlayerVisualizer* visualizer) {
    if (!initialized.load()) return kTRNotValid;
    if (!visualizer) return kTRBadArgument;
    uint32_t flags = 0;
    {
        gcore::AutoLock hold(visualizerLock);
        auto it = visualizers.find(visualizer);
        // An output that is not registered is no error: the flags are worked out again and the
        // answer is kTROk.
        if (it != visualizers.end()) {
            // Destroyed under the lock, so no draw can be posting to this presenter at the same
            // time.
            TRMediaPlayerPresenter::destroy(it->second);
            visualizers.erase(it);
        }
        // Rebuilt from zero because a flag may be shared: with outputs of flags 1 and 3, removing
        // the second must leave 1.
        for (auto& entry : visualizers) flags |= entry.first->getOutputFlags();
    }
    if (flags != visualizerOutputFlags.load()) {
        visualizerOutputFlags.store(flags);
        renderer.setRequestedOutputs(flags);
    }
    return kTROk;
}

// Works in two passes: the outputs draw one by one, then those that deferred presenting are told
// to present together, which keeps their pictures close in time. The set is borrowed, and the
// caller may release it after the return because the draws have been waited for.
TRStatus TRMediaPlayerController::presentToVisualizers(TRMediaPlayerImageSet* set) {
    if (!set) return kTRBadArgument;
    gcore::AutoLock hold(visualizerLock);
    // One output after the other: drawing is sequential across outputs.
    for (auto& [visualizer, presenter] : visualizers) {
        if (!presenter->isValid() || !presenter->isRunning()) continue;
        presenter->post(TRMediaPlayerPresenter::kDraw, set);
        presenter->waitDone();
    }
    std::vector<TRMediaPlayerPresenter*> deferred;
    for (auto& [visualizer, presenter] : visualizers) {
        if (!presenter->isValid() || !presenter->isRunning() || !visualizer->isPresentDeferred()) continue;
        presenter->post(TRMediaPlayerPresenter::kPresent);
        deferred.push_back(presenter);
    }
    // Waited for after the last post; waiting inside the loop above would present the outputs one
    // after another.
    for (TRMediaPlayerPresenter* presenter : deferred) presenter->waitDone();
    return kTROk;
}

// Posts to all running presenters before waiting, so they clear side by side. A video refresh
// falls back on this when it has no frame to show.
TRStatus TRMediaPlayerController::clearVideo() {
    if (!initialized.load()) return kTRNotValid;
    gcore::AutoLock hold(visualizerLock);
    std::vector<TRMediaPlayerPresenter*> posted;
    for (auto& [visualizer, presenter] : visualizers) {
        if (!presenter->isValid() || !presenter->isRunning()) continue;
        presenter->post(TRMediaPlayerPresenter::kClearAndPresent);
        posted.push_back(presenter);
    }
    for (TRMediaPlayerPresenter* presenter : posted) presenter->waitDone();
    return kTROk;
}

// Picks the output that shows the list's frame with the largest area and writes the results on
// success alone. Of 1920x1080 and 1280x1024 the first wins, with 2073600 against 1310720 pixels.
TRStatus TRMediaPlayerController::getLargestVisualizerSize(TRMediaPlayerPlayList* list, uint32_t* width,
                                                           uint32_t* height) {
    if (!initialized.load()) return kTRNotValid;
    if (!list || !width || !height) return kTRBadArgument;
    uint32_t frameWidth = 0, frameHeight = 0;
    if (const uint32_t s = list->GetFrameDimensions(&frameWidth, &frameHeight)) return TRStatus(s);
    gcore::AutoLock hold(visualizerLock);
    if (visualizers.empty()) return kTRNotAllowed;
    int32_t bestWidth = 0, bestHeight = 0;
    // Starts below zero so that the first answer is taken even if its area is 0; such a size is
    // refused after the loop.
    int64_t bestArea = -1;
    TRStatus last = kTROk;
    for (auto& entry : visualizers) {
        int32_t w = 0, h = 0;
        last = entry.first->getDisplayedSize(int32_t(frameWidth), int32_t(frameHeight), &w, &h);
        // An output that could not answer gave no size: what it left in w and
        // h must not win over the others' real sizes.
        if (last == kTROk && int64_t(w) * int64_t(h) > bestArea) {
            // Multiplied in 64 bits, since the product of two 32-bit sides can overflow 32 bits.
            bestArea = int64_t(w) * int64_t(h);
            bestWidth = w;
            bestHeight = h;
        }
    }
    if (last != kTROk) return last;
    if (bestWidth <= 0 || bestHeight <= 0) return kTRFailed;
    *width = uint32_t(bestWidth);
    *height = uint32_t(bestHeight);
    return kTROk;
}

TRStatus TRMediaPlayerController::mapViewPointToImage(double viewX, double viewY, uint32_t frameWidth,
                                                      uint32_t frameHeight, double pixelAspect, double* x, double* y) {
    if (!initialized.load()) return kTRNotValid;
    gcore::AutoLock hold(visualizerLock);
    // Without an output there is no first one to ask.
    if (visualizers.empty()) return kTRNotAllowed;
    // The first output is the first in the map's order, which sorts by pointer, and not
    // necessarily the one added first.
    return visualizers.begin()->first->mapViewPointToImage(viewX, viewY, frameWidth, frameHeight, pixelAspect, x, y);
}

// Answers for the same output as the point mapping above, so the two agree as long as the set of
// outputs stays the same.
TRStatus TRMediaPlayerController::getViewSize(int32_t* width, int32_t* height) {
    if (!initialized.load()) return kTRNotValid;
    gcore::AutoLock hold(visualizerLock);
    if (visualizers.empty()) return kTRNotAllowed;
    return visualizers.begin()->first->getViewSize(width, height);
}
