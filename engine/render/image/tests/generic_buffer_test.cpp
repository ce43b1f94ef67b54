#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "counting_allocator.h"
#include "engine/render/image/generic_buffer.h"

namespace {

TEST(GenericBuffer, AllocationRules) {
    TRMediaPlayerGenericBuffer buffer;
    EXPECT_EQ(kTROk, buffer.allocate(0, 16));
    EXPECT_EQ(nullptr, buffer.getData());

    ASSERT_EQ(kTROk, buffer.allocate(1000, 16));
    void* first = buffer.getData();
    EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(first) % 16);
    // Smaller, same or weaker alignment: the memory stays, only the used size moves.
    ASSERT_EQ(kTROk, buffer.allocate(400, 8));
    EXPECT_EQ(first, buffer.getData());
    EXPECT_EQ(400, buffer.getUsedSize());
    EXPECT_EQ(1000, buffer.getCapacity());
    EXPECT_EQ(16, buffer.getAlignment());
    // A stronger alignment or a larger size takes new memory.
    ASSERT_EQ(kTROk, buffer.allocate(400, 64));
    EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(buffer.getData()) % 64);
    EXPECT_EQ(400, buffer.getCapacity());
    ASSERT_EQ(kTROk, buffer.allocate(4000, 0));
    EXPECT_EQ(4000, buffer.getCapacity());
    EXPECT_EQ(0, buffer.getAlignment());

    EXPECT_EQ(kTRBadArgument, buffer.allocate(-1, 16));
    EXPECT_EQ(kTRBadArgument, buffer.allocate(100, 24));
}

TEST(GenericBuffer, BorrowedMemoryIsNeverFreed) {
    std::vector<uint8_t> outside(256, 1);
    TRMediaPlayerGenericBuffer buffer;
    ASSERT_EQ(kTROk, buffer.allocate(256, 16, outside.data()));
    EXPECT_TRUE(buffer.isBorrowed());
    EXPECT_EQ(outside.data(), buffer.getData());
    // Borrowed memory is never reused for the buffer's own allocations.
    ASSERT_EQ(kTROk, buffer.allocate(64, 16));
    EXPECT_FALSE(buffer.isBorrowed());
    EXPECT_NE(outside.data(), buffer.getData());
    ASSERT_EQ(kTROk, buffer.allocate(128, 16, outside.data()));
    buffer.freeMemory();
    EXPECT_EQ(nullptr, buffer.getData());
    EXPECT_EQ(0, buffer.getCapacity());
    EXPECT_FALSE(buffer.isBorrowed());
    EXPECT_EQ(1, outside[0]);  // still ours (ASan would report a free of it)
}

TEST(GenericBuffer, AllocatorInterfaceAndFailure) {
    CountingAllocator alloc;
    {
        TRMediaPlayerGenericBuffer buffer(&alloc);
        ASSERT_EQ(kTROk, buffer.allocate(100, 0));
        ASSERT_EQ(kTROk, buffer.allocate(200, 32));
        EXPECT_EQ(1, alloc.plain);
        EXPECT_EQ(1, alloc.plainFreed);
        EXPECT_EQ(1, alloc.aligned);
        // The memory goes back to the allocator that gave it, even after the
        // interface was taken away.
        buffer.setAllocator(nullptr);
    }
    EXPECT_EQ(1, alloc.alignedFreed);

    alloc.fail = true;
    TRMediaPlayerGenericBuffer buffer(&alloc);
    EXPECT_EQ(kTROutOfMemory, buffer.allocate(100, 16));
    EXPECT_EQ(nullptr, buffer.getData());
    EXPECT_EQ(0, buffer.getCapacity());
    EXPECT_EQ(0, buffer.getAlignment());
    EXPECT_FALSE(buffer.isBorrowed());
}

}  // namespace
