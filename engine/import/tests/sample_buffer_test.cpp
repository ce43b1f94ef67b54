/*
 * Checks the memory and bookkeeping of a sample buffer through three paths: a plain reserve, a
 * reserve for reads that cover whole sectors, and the reset between samples. The two reserve tests
 * call one buffer again and again, so what an expectation sees can depend on the memory an earlier
 * call left behind. Keep the order of the calls when changing them.
 */
#include <gtest/gtest.h>

#include <cstdint>

#include "engine/import/sample_buffer.h"

TEST(SampleBuffer, ReserveReusesAlignedMemory) {
    TRMediaPlayerSampleBuffer b;
    ASSERT_EQ(b.reserve(1000), kTROk);
    void* first = b.getData();
    EXPECT_EQ(reinterpret_cast<uintptr_t>(first) % 512, 0u);
    EXPECT_EQ(b.sampleSize, 1000);
    EXPECT_EQ(b.readRemaining, 1000);

    ASSERT_EQ(b.reserve(0), kTROk);
    EXPECT_EQ(b.getData(), first) << "size 0 keeps the memory";
    EXPECT_EQ(b.sampleSize, 0);
    EXPECT_EQ(b.readRemaining, 0);

    // 600 bytes fit in the block first reserved for 1000, so the pointer must stay the same even
    // after the size went through 0.
    ASSERT_EQ(b.reserve(600), kTROk);
    EXPECT_EQ(b.getData(), first) << "a smaller size reuses";
    EXPECT_EQ(b.getUsedSize(), 600);
    EXPECT_EQ(b.data(), static_cast<uint8_t*>(first));

    ASSERT_EQ(b.reserve(5000), kTROk);
    EXPECT_EQ(b.getCapacity(), 5000);
    EXPECT_EQ(b.getAlignment(), 512);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(b.getData()) % 512, 0u);
    EXPECT_EQ(b.reserve(-1), kTRBadArgument);
#ifndef __SANITIZE_ADDRESS__  // the sanitizer aborts on such a request instead of failing it
    // The buffer held 5000 bytes before this call, so the zero capacity below shows that the old
    // block is given up too.
    EXPECT_EQ(b.reserve(int64_t(1) << 62), kTROutOfMemory);
    EXPECT_EQ(b.getCapacity(), 0) << "a failed reserve leaves no memory";
#endif
}

TEST(SampleBuffer, ReserveForReadCoversWholeSectors) {
    TRMediaPlayerSampleBuffer b;
    // The read starts 100 bytes into sector 7, and 100 + 1000 = 1100 bytes round up to 3 * 512 =
    // 1536.
    ASSERT_EQ(b.reserveForRead(1000, 512 * 7 + 100, 512), kTROk);
    EXPECT_EQ(b.readOffset, 100);
    EXPECT_EQ(b.getCapacity(), 1536) << "100 + 1000 bytes need three sectors";
    EXPECT_EQ(b.readRemaining, 1536);
    EXPECT_EQ(b.sampleSize, 1000);
    EXPECT_EQ(b.data(), b.storage() + 100);

    // 100 + 412 is exactly 512, the border case where no second sector may be added.
    ASSERT_EQ(b.reserveForRead(412, 100, 0), kTROk) << "sector size 0 counts as 512";
    EXPECT_EQ(b.readOffset, 100);
    EXPECT_EQ(b.readRemaining, 512);

    ASSERT_EQ(b.reserveForRead(4096, 8192, 4096), kTROk);
    EXPECT_EQ(b.readOffset, 0);
    EXPECT_EQ(b.readRemaining, 4096);
}

TEST(SampleBuffer, ResetForNextSample) {
    TRMediaPlayerSampleBuffer b;
    TRMediaPlayerSampleBuffer other;
    EXPECT_NE(b.key, other.key) << "each buffer starts with its own key";
    b.hasPixelAspect = true;
    b.pixelAspectHorizontal = 4;
    ASSERT_EQ(b.resetForNextSample(), kTROk);
    EXPECT_FALSE(b.hasPixelAspect);
    EXPECT_EQ(b.pixelAspectHorizontal, 1u);
    EXPECT_EQ(b.pixelAspectVertical, 1u);
    ASSERT_EQ(b.setKey(other.key, false), kTROk);
    EXPECT_EQ(b.key, other.key);
    EXPECT_FALSE(b.keyValid);
    int64_t size = -1;
    EXPECT_EQ(b.getSampleSize(&size), kTROk);
    EXPECT_EQ(size, 0);
}
