/*
 * Checks the lifetime of the shared shell event queue, which is governed by a count of opens and
 * shuts. The cases open and close it in balanced and unbalanced order, and use a recording
 * allocator or the runtime's allocation count to see that its memory goes back. Queue and count
 * are global, so each case has to close what it opened before the next begins.
 */
#include <gtest/gtest.h>

#include "input/shell_event_queue.h"
#include "input_test_support.h"
#include "recording_allocator.h"
#include "yl_runtime/yl_memory.h"

using namespace yorla;

namespace {

// Each case starts and ends with no queue and a count of 0.
class ShellEventQueue : public testing::Test {
protected:
    void SetUp() override {
        // A fatal failure here skips the test body, so a queue left over from elsewhere isn't
        // mistaken for this case's own.
        ASSERT_EQ(shell_eventQueue(), nullptr);
        ASSERT_EQ(shell_initCounter, 0);
    }
    void TearDown() override {
        EXPECT_EQ(shell_eventQueue(), nullptr);
        // Cases with surplus closers end at -1; without the reset the next SetUp would fail.
        shell_initCounter = 0;
    }
};

TEST_F(ShellEventQueue, TheLastOfTwoClosersDestroysTheQueue) {
    EXPECT_EQ(shell_eventQueue(), nullptr);
    RecordingAllocator allocator;
    shell_open(&allocator.allocator);
    EventQueue* queue = shell_eventQueue();
    ASSERT_NE(queue, nullptr);
    EXPECT_EQ(queue->capacity(), 19456u);
    EXPECT_EQ(allocator.lastAlignment, 8u);
    // Opening allocates just the queue's record. The storage follows when the first event is
    // posted.
    EXPECT_EQ(allocator.calls, (std::vector<RecordingAllocator::Call>{{'a', sizeof(EventQueue), 0}}));
    // The second opener's allocator argument has no effect: the queue already exists and is kept.
    shell_open(nullptr);
    EXPECT_EQ(shell_initCounter, 2);
    EXPECT_EQ(shell_eventQueue(), queue);

    post(*queue, keyEvent(InputEventType::KeyDown, 97, 0x20));
    shell_shut();
    // One opener remains, so the queue and the event in it must survive the first shut.
    ASSERT_EQ(shell_eventQueue(), queue);
    EXPECT_FALSE(queue->isEmpty());
    // Storage and record go back to the first opener's allocator, whoever closes last.
    shell_shut();
    EXPECT_EQ(shell_eventQueue(), nullptr);
    EXPECT_EQ(shell_initCounter, 0);
    EXPECT_TRUE(allocator.live.empty());
    EXPECT_EQ(allocator.calls.size(), 4u); // record, storage, storage, record
}

TEST_F(ShellEventQueue, SurplusClosersOnlyCount) {
    shell_shut();
    EXPECT_EQ(shell_initCounter, -1);
    EXPECT_EQ(shell_eventQueue(), nullptr);
    // From -1 this open brings the count to 0, yet the queue is still created: creation depends on
    // there being no queue, not on the count being positive.
    shell_open(nullptr);
    EXPECT_EQ(shell_initCounter, 0);
    EXPECT_NE(shell_eventQueue(), nullptr);
    shell_shut();
    EXPECT_EQ(shell_initCounter, -1);
}

TEST_F(ShellEventQueue, AnOpenAfterSurplusClosersKeepsTheQueueItFinds) {
    RecordingAllocator allocator;
    shell_shut();
    shell_open(&allocator.allocator);
    EventQueue* queue = shell_eventQueue();
    post(*queue, keyEvent(InputEventType::KeyDown, 97, 0x20));
    // The count goes from 0 to 1 here. Creating a queue whenever the count was 0 would lose the
    // first one together with its event.
    shell_open(&allocator.allocator);
    EXPECT_EQ(shell_eventQueue(), queue);
    EXPECT_FALSE(queue->isEmpty());
    shell_shut();
    shell_shut();
    EXPECT_EQ(shell_initCounter, -1);
    // One record and one storage block, each given back once.
    EXPECT_EQ(
        allocator.calls,
        (std::vector<RecordingAllocator::Call>{
            {'a', sizeof(EventQueue), 0}, {'a', 19456, 0}, {'d', 19456, 0}, {'d', sizeof(EventQueue), 0}}));
    EXPECT_TRUE(allocator.live.empty());
}

TEST_F(ShellEventQueue, WithoutAnAllocatorTheDefaultOneServes) {
    // Taken as a baseline, since other runtime allocations may be live already.
    int32_t live = ylMemory_numRuntimeAllocations();
    shell_open(nullptr);
    // The post is needed for the count below: it brings the storage, the second allocation after
    // the record.
    post(*shell_eventQueue(), keyEvent(InputEventType::KeyDown, 97, 0x20));
    EXPECT_EQ(shell_eventQueue()->ring()->allocator, ylMemory_defaultAllocator());
    EXPECT_EQ(ylMemory_numRuntimeAllocations(), live + 2);
    shell_shut();
    EXPECT_EQ(ylMemory_numRuntimeAllocations(), live);
}

} // namespace
