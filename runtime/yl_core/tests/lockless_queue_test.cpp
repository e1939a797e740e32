#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <random>

#include "yl_core/lockless_queue.h"

namespace {

using Pipe = yorla::LocklessQueue<uint32_t, 8>;

// One thread drives the owner's and a taker's side at random; a deque is the
// model: push at the back, the owner takes the back, a taker the front.
void runAgainstModel(Pipe& pipe, uint32_t seed, int steps) {
    std::deque<uint32_t> model;
    std::mt19937 random(seed);
    uint32_t next = 0;
    for (int step = 0; step < steps; ++step) {
        uint32_t got = 0;
        // Pushes win half the time, so the pipe also runs full for long stretches.
        switch (random() % 4) {
            case 0:
            case 1: {
                bool pushed = pipe.push(next);
                ASSERT_EQ(pushed, model.size() < 256) << "step " << step;
                if (pushed) {
                    model.push_back(next);
                }
                ++next;
                break;
            }
            case 2:
                ASSERT_EQ(pipe.popNewest(&got), !model.empty()) << "step " << step;
                if (!model.empty()) {
                    ASSERT_EQ(got, model.back()) << "step " << step;
                    model.pop_back();
                }
                break;
            default:
                ASSERT_EQ(pipe.steal(&got), !model.empty()) << "step " << step;
                if (!model.empty()) {
                    ASSERT_EQ(got, model.front()) << "step " << step;
                    model.pop_front();
                }
                break;
        }
        ASSERT_EQ(pipe.hasWork(), !model.empty()) << "step " << step;
    }
}

TEST(LocklessQueue, HoldsTwoHundredFiftySixAndRefusesTheNext) {
    auto pipe = std::make_unique<Pipe>();
    for (uint32_t i = 0; i < 256; ++i) {
        ASSERT_TRUE(pipe->push(i));
    }
    EXPECT_FALSE(pipe->push(256));
    uint32_t got = 0;
    ASSERT_TRUE(pipe->steal(&got));
    EXPECT_EQ(got, 0u);
    // The oldest slot is free again: the next push wraps into it.
    EXPECT_TRUE(pipe->push(256));
    EXPECT_FALSE(pipe->push(257));
    ASSERT_TRUE(pipe->popNewest(&got));
    EXPECT_EQ(got, 256u);
}

TEST(LocklessQueue, EmptyPipeGivesNothing) {
    auto pipe = std::make_unique<Pipe>();
    uint32_t got = 7;
    EXPECT_FALSE(pipe->hasWork());
    EXPECT_FALSE(pipe->popNewest(&got));
    EXPECT_FALSE(pipe->steal(&got));
    EXPECT_EQ(got, 7u);
}

TEST(LocklessQueue, OwnerTakesNewestAndTakersOldestAgainstADeque) {
    auto pipe = std::make_unique<Pipe>();
    runAgainstModel(*pipe, 1234, 200000);
}

TEST(LocklessQueue, IndicesWrapAroundTheirThirtyTwoBits) {
    auto pipe = std::make_unique<Pipe>();
    // Indices only grow: start just below the wrap and cross it many times over.
    pipe->writeIndex.store(0xFFFFFF00u);
    pipe->readCount.store(0xFFFFFF00u);
    pipe->readIndex.store(0xFFFFFF00u);
    runAgainstModel(*pipe, 99, 20000);
    EXPECT_LT(pipe->writeIndex.load(), 0x80000000u);
}

} // namespace
