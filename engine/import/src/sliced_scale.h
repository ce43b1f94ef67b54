#pragma once
// A YUV picture scaled down to BT.709 limited-range 4:2:0 planes in
// horizontal bands on several threads, giving the very bytes of one scaler
// call from the picture's own matrix to BT.709.
//
// Between two different matrices the scaler goes through RGB in one call on
// one thread: the picture scaled to 8-bit RGB at the output size (bicubic),
// then RGB to the planes at that size. Both steps are made here in bands:
// the first by output rows (the scaler computes each row from the whole
// picture, so a band's rows are those of the whole call), the second on bands
// of the RGB picture with some rows of their neighbours around them, whose
// own rows are not kept (the chroma of a row pair looks at the rows beside it).
//
// Not shared between threads: one caller at a time; the helper threads are
// its own and only ever run inside scale().
#include <cstdint>
#include <memory>

struct AVFrame;

// *frame as a picture of w x h in format (an AVPixelFormat), its buffers kept
// while it has that shape already; false, and *frame freed, when it cannot be
// had.
bool ownFrame(AVFrame** frame, int w, int h, int format);

class SlicedBt709Scaler {
public:
    // bands: how many threads share a picture (the caller's and bands - 1
    // helpers, started here; fewer when the system refuses some).
    explicit SlicedBt709Scaler(int bands);
    ~SlicedBt709Scaler();
    SlicedBt709Scaler(const SlicedBt709Scaler&) = delete;
    SlicedBt709Scaler& operator=(const SlicedBt709Scaler&) = delete;

    // Whether scale() stands in for the one call: a pixel format whose way
    // through RGB is the one made here, a matrix other than BT.709 (SWS_CS_*),
    // an even output size no larger than the frame and tall enough to share.
    bool covers(const AVFrame* frame, int matrix, int w, int h) const;

    // The frame at w x h into out: the Y rows, then the U and the V rows, each
    // packed at its plane's width. fullRange: the frame's range. false when a
    // context or a picture could not be made (out then holds nothing usable).
    bool scale(const AVFrame* frame, int matrix, bool fullRange, int w, int h, uint8_t* out);

    // Threads that share a picture now (at least 1).
    int bands() const;

private:
    struct State;
    std::unique_ptr<State> m;
};
