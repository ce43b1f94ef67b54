/*
 * Runs a visualizer's output calls on one dedicated thread, which takes the output's context when
 * it starts and gives it up when it ends. Work passes through a single slot: post() fills it and
 * signals workEvent, the thread executes it and signals doneEvent, and waitDone() collects that
 * signal. The slot is neither a queue nor locked, so a post() has to be followed by its waitDone()
 * before the next one.
 */
#include "engine/render/presenter.h"

#include <new>

#include "engine/render/stage/image_async_pipeline.h"
#include "engine/render/visualizer_opengl.h"

namespace {

std::atomic<bool> g_failThreadStart{false};

const TRMediaPlayerImage* imageAt(const TRMediaPlayerImageSet* set, uint32_t key) {
    auto it = set->images.find(key);
    return it == set->images.end() ? nullptr : it->second;
}

// An image without pixels counts as absent for the left/right choice.
bool isEmpty(const TRMediaPlayerImage* image) {
    int32_t w = 0, h = 0;
    return !image || image->getDimensions(&w, &h) != kTROk || w <= 0 || h <= 0;
}

}  // namespace

void TRMediaPlayerPresenter::failThreadStartForTesting(bool fail) { g_failThreadStart.store(fail); }

TRMediaPlayerPresenter* TRMediaPlayerPresenter::create(TRMediaPlayerVisualizer* visualizer) {
    if (!visualizer) return nullptr;
    auto* p = new (std::nothrow) TRMediaPlayerPresenter();
    if (!p) return nullptr;
    p->valid = p->workEvent.isInitialised() && p->doneEvent.isInitialised();
    // A record without its events is not started: its thread, which waits
    // only when valid, would run its command over and over.
    if (!p->valid) {
        delete p;
        return nullptr;
    }
    // The output gives up its context here so that the presenter thread can take it.
    if (visualizer->endPresenting() != kTROk) {
        destroy(p);
        return nullptr;
    }
    p->visualizer = visualizer;
    // Set before the thread starts, because threadMain() leaves its loop as soon as it reads
    // false.
    p->running.store(true);
    if (g_failThreadStart.load() || p->thread.create(&TRMediaPlayerPresenter::threadMain, p, "trmp_presenter") != 0) {
        // With the flag cleared, stop() returns early and does not join a thread that never
        // started.
        p->running.store(false);
        destroy(p);
        return nullptr;
    }
    return p;
}

void TRMediaPlayerPresenter::destroy(TRMediaPlayerPresenter* presenter) {
    if (!presenter) return;
    presenter->stop();
    delete presenter;
}

TRStatus TRMediaPlayerPresenter::stop() {
    if (!valid || !running.load()) return kTRNotValid;
    // The flag falls before the signal, so the woken thread sees it and leaves without executing
    // or signalling doneEvent.
    running.store(false);
    workEvent.signal();
    thread.join();
    return kTROk;
}

void TRMediaPlayerPresenter::post(Command next, TRMediaPlayerImageSet* set) {
    command = next;
    imageSet = set;
    workEvent.signal();
}

TRStatus TRMediaPlayerPresenter::waitDone() {
    if (!valid || !running.load()) return kTRNotValid;
    doneEvent.wait();
    // The thread reads the set until doneEvent, so the caller must keep it alive up to here.
    imageSet = nullptr;
    return kTROk;
}

uint32_t TRMediaPlayerPresenter::threadMain(void* argument) {
    auto* self = static_cast<TRMediaPlayerPresenter*>(argument);
    self->visualizer->beginPresenting();
    while (self->running.load()) {
        if (self->valid) self->workEvent.wait();
        if (!self->running.load()) break;
        self->execute();
        if (self->valid) self->doneEvent.signal();
    }
    self->visualizer->endPresenting();
    return 0;
}

void TRMediaPlayerPresenter::execute() {
    switch (command) {
    case kPresent:
        visualizer->present();
        break;
    case kClearAndPresent:
        visualizer->clear();
        visualizer->present();
        break;
    case kDraw:
        if (!imageSet) {
            visualizer->clear();
            visualizer->present();
        } else {
            draw();
        }
        break;
    }
}

void TRMediaPlayerPresenter::draw() {
    const uint32_t flags = visualizer->getOutputFlags();
    if (flags == 1) {
        const TRMediaPlayerImage* image = imageAt(imageSet, uint32_t(imageSet->value));
        if (!image) image = imageAt(imageSet, 8);
        if (image) visualizer->draw(image, nullptr);
    } else if (flags == 2) {
        const TRMediaPlayerImage* left = imageAt(imageSet, 8);
        if (isEmpty(left)) return;
        const TRMediaPlayerImage* right = imageAt(imageSet, 16);
        // Without a usable right view the left one serves both eyes.
        visualizer->draw(left, isEmpty(right) ? left : right);
    } else {
        if ((flags & 0x7fff8u) == 0) return;
        // The rest of the flags is one key, not a mask: 0x100010 looks up 16, while 0x18 looks up
        // 24 and, if that is absent, falls back to 8.
        const TRMediaPlayerImage* image = imageAt(imageSet, flags & ~0x100000u);
        if (!image) image = imageAt(imageSet, 8);
        if (image) visualizer->draw(image, nullptr);
    }
}
