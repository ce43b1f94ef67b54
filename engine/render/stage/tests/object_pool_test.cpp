/*
 * Checks the object pool's contract with an element type that counts its own constructions,
 * destructions and resets. The first test walks one pool from 11 objects in use down to 8 and back
 * to 10, so each step depends on the counts the steps before left. The second test swaps the
 * return policy and checks that a reused object still carries its old state.
 */
#include <gtest/gtest.h>

#include <vector>

#include "engine/render/stage/object_pool.h"

namespace {

// Counts live objects and resets, so the leak checker and the counts agree.
struct PooledThing {
    static int live;
    PooledThing() { ++live; }
    ~PooledThing() { --live; }
    // Leaves resets itself standing, so a reused object still tells how often it was returned.
    void reset() { ++resets, payload = 0; }
    int resets = 0;
    int payload = 0;
};
int PooledThing::live = 0;

TEST(ObjectPool, KeepsTenResetsOnReturnAndReusesInOrder) {
    PooledThing::live = 0;
    {
        TRMediaPlayerObjectPool<PooledThing> pool;
        // The nulls matter: acquire refuses an out pointer that already holds something, as the
        // check with full shows.
        std::vector<PooledThing*> things(11, nullptr);
        for (auto*& t : things) ASSERT_EQ(kTROk, pool.acquire(&t));
        EXPECT_EQ(11, PooledThing::live);
        PooledThing* full = things[0];
        EXPECT_EQ(kTRBadArgument, pool.acquire(&full));
        EXPECT_EQ(things[0], full);
        EXPECT_EQ(11, PooledThing::live) << "a refused acquire makes nothing";
        EXPECT_EQ(kTRBadArgument, pool.acquire(nullptr));

        // 11 in use: a return is destroyed.
        ASSERT_EQ(kTROk, pool.release(things[10]));
        EXPECT_EQ(10, PooledThing::live);
        EXPECT_EQ(0u, pool.freeCount());
        EXPECT_EQ(kTRBadArgument, pool.release(things[10])) << "not the pool's any more";
        // 10 in use: kept (9 in use, 1 free), reset.
        things[9]->payload = 5;
        ASSERT_EQ(kTROk, pool.release(things[9]));
        EXPECT_EQ(9u, pool.inUseCount());
        EXPECT_EQ(1u, pool.freeCount());
        EXPECT_EQ(1, things[9]->resets);
        EXPECT_EQ(0, things[9]->payload);
        // Returned after things[9], so the free objects now queue as 9, 8 and must come out in
        // that order.
        ASSERT_EQ(kTROk, pool.release(things[8]));

        // First in, first out.
        PooledThing* again = nullptr;
        ASSERT_EQ(kTROk, pool.acquire(&again));
        EXPECT_EQ(things[9], again);
        PooledThing* next = nullptr;
        ASSERT_EQ(kTROk, pool.acquire(&next));
        EXPECT_EQ(things[8], next);
        EXPECT_EQ(kTRBadArgument, pool.release(nullptr));
    }
    EXPECT_EQ(0, PooledThing::live) << "destruction frees what is still in use";
}

TEST(ObjectPool, KeepPolicyLeavesTheObjectAsItWas) {
    TRMediaPlayerObjectPool<PooledThing, TRMediaPlayerPoolKeepOnReturn> pool;
    PooledThing* t = nullptr;
    ASSERT_EQ(kTROk, pool.acquire(&t));
    t->payload = 3;
    ASSERT_EQ(kTROk, pool.release(t));
    PooledThing* again = nullptr;
    ASSERT_EQ(kTROk, pool.acquire(&again));
    // A payload of 3 proves reuse as well, since a new object would start at 0.
    EXPECT_EQ(3, again->payload);
    EXPECT_EQ(0, again->resets);
}

}  // namespace
