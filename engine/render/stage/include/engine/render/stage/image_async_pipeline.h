#pragma once
// Engine images and image sets that travel through the keyed queues of the
// asynchronous render stages, and what the image pool hands out. One stage
// thread owns an image or set at a time; they have no lock of their own.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/entries/time_mapper.h"
#include "engine/render/image/image.h"
#include "engine/render/image/image_attachment.h"
#include "engine/render/image/keyed_queue_entry.h"


// dest takes source's timing and a copy of its speed ramp.
TRMediaPlayerPlayListRenderInfoTimeMapper& copyTimeMapper(TRMediaPlayerPlayListRenderInfoTimeMapper& destination,
                                                          const TRMediaPlayerPlayListRenderInfoTimeMapper& source);

// An image keyed by the text of its identifier, with the render node it was
// made for and that node's attachments. An attachment belongs to exactly one
// image at any time.
class TRMediaPlayerImageAsyncPipeline : public TRMediaPlayerImage,
                                        public TRMediaPlayerKeyedQueueEntry<std::string> {
public:
    TRMediaPlayerImageAsyncPipeline();
    ~TRMediaPlayerImageAsyncPipeline() override;

    std::string getKey() const override { return guidToString(getIdentifier()); }
    // Back from a stage: forgets the frame, the node binding and the
    // attachments (destroyed); pixels, texture and identifier stay.
    virtual TRStatus recycle();
    // Destroys this image's attachments, takes the source's identifier and,
    // from a pipeline image, its frame number and attachments (moved here).
    TRStatus copyIdentityFrom(const TRMediaPlayerImage* source) override;
    // copyIdentityFrom, and from a pipeline image also its node's source
    // frame, turn, node identifier and time mapping: what a stage's new image
    // carries on from the one it replaces.
    TRStatus copyAttributesFrom(const TRMediaPlayerImage* source);
    TRStatus reset() override;

    uint32_t frameNumber = 0;
    int32_t sourceFrameNumber = 0;
    int32_t cardinalRotation = 0;
    TRMediaPlayerUUID nodeIdentifier;
    // Stages still holding a view of this image: the pool's image carries the
    // count, and the compositor's cancel leaves an arrived image whose count
    // is not zero instead of returning it to the pool. No stage here holds a
    // view past its hand-over yet, so it stays 0 and the cancel returns them.
    int32_t inFlightCount = 0;
    std::vector<std::unique_ptr<TRMediaPlayerImageAttachment>> attachments;
    TRMediaPlayerPlayListRenderInfoTimeMapper timeMapper;

private:
    void forgetNode();
};

// The images of one output frame by view key (8 single or left eye, 16 right
// eye, 32 and up stereo renderings). The set never owns its images: whoever
// filled it releases them to the image pool.
class TRMediaPlayerImageSet {
public:
    TRMediaPlayerImageSet() = default;
    virtual ~TRMediaPlayerImageSet() { images.clear(); }

    std::map<uint32_t, TRMediaPlayerImage*> images;
    uint64_t value = 8;
    bool deliverable = true;
};

// An image set keyed by its frame number, with the time it was made
// (monotonic microseconds; it only measures render durations).
class TRMediaPlayerImageSetAsyncPipeline : public TRMediaPlayerImageSet,
                                           public TRMediaPlayerKeyedQueueEntry<unsigned> {
public:
    TRMediaPlayerImageSetAsyncPipeline();
    unsigned getKey() const override { return frameNumber; }

    uint32_t frameNumber = 0;
    uint64_t creationTime = 0;
};
