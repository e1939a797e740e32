// The render queue on the recording device: sort modes, the device calls of
// one job, freeing the owner's blocks, the assertion of an unknown mode, and
// the quicksort against a recursive copy of the same partition steps.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <pthread.h>
#include <random>
#include <string>
#include <vector>

#include "fatal_capture.h"
#include "recording_allocator.h"
#include "render_support/recording_device.h"
#include "yl_render/render_queue.h"

using namespace yorla;
using rendertest::handleText;
using rendertest::RecordingDevice;

namespace {

// The job starts zeroed, so it has no uniforms until a test adds them. `first` serves as a name
// tag: it is the first number of the recorded draw, "implDraw first count instances", and so tells
// which job was drawn.
RenderJob makeJob(uint64_t key, uint32_t first = 0, uint32_t count = 3) {
    RenderJob job{};
    job.key = key;
    job.first = first;
    job.count = count;
    job.instances = 1;
    job.pipeline = PipelineHandle{0x30001};
    job.bindings = BindingSet::fromVertexBuffer(BufferHandle{0x10001});
    return job;
}

// The draws' first elements, in submission order.
std::vector<std::string> draws(const RecordingDevice& device) {
    return device.callsStartingWith("implDraw");
}

// The keys 5, 1 and 3 drawn with first element = key.
std::vector<std::string> drawOrder(uint32_t mode) {
    // The queue holds pointers, so the jobs must live until flush has run; the array therefore
    // sits beside the queue in the same scope.
    RenderJob jobs[] = {makeJob(5, 5), makeJob(1, 1), makeJob(3, 3)};
    RenderQueue queue;
    queue.sortMode = mode;
    // Taken by reference: with a copy, the queue would be given the address of a loop variable
    // that is gone by the time of the flush.
    for (RenderJob& job : jobs) {
        queue.jobs.push_back(&job);
    }
    RecordingDevice device;
    queue.flush(device);
    EXPECT_EQ(queue.jobs.count(), 0u);
    return draws(device);
}

// A new queue has no allocator and no blocks. It still works for jobs that someone else owns,
// which is how most tests here use it.
TEST(RenderQueueTest, StartValues) {
    RenderQueue queue;
    EXPECT_EQ(queue.blockSettings[0], 100u);
    EXPECT_EQ(queue.blockSettings[1], 8u);
    EXPECT_EQ(queue.allocator, nullptr);
    EXPECT_EQ(queue.blockFill, 0u);
    EXPECT_EQ(queue.blocks, nullptr);
    EXPECT_EQ(queue.jobs.count(), 0u);
    EXPECT_EQ(queue.sortMode, 0u);
}

TEST(RenderQueueTest, ModesBelowThreeSortByKeyAndThreeKeepsTheOrder) {
    // The first number is the key, as drawOrder gives both the same value: 1, 3, 5 when sorted,
    // and 5, 1, 3 as pushed.
    const std::vector<std::string> sorted = {"implDraw 1 3 1", "implDraw 3 3 1", "implDraw 5 3 1"};
    const std::vector<std::string> kept = {"implDraw 5 3 1", "implDraw 1 3 1", "implDraw 3 3 1"};
    const struct {
        uint32_t mode;
        const std::vector<std::string>& expected;
    } cases[] = {{0, sorted}, {1, sorted}, {2, sorted}, {3, kept}};
    for (const auto& c : cases) {
        EXPECT_EQ(drawOrder(c.mode), c.expected) << "mode " << c.mode;
    }
}

TEST(RenderQueueTest, KeysCompareUnsigned) {
    // With only the top bit set, this key would be negative as a signed number and sort before 1.
    // Unsigned, it comes last.
    RenderJob high = makeJob(0x8000000000000000ull, 2);
    RenderJob low = makeJob(1, 1);
    EXPECT_TRUE(RenderJob::compare(&low, &high));
    EXPECT_FALSE(RenderJob::compare(&high, &low));
    // Equal keys must compare false both ways, or the function would not be a valid ordering for
    // std::sort, which a later test passes it to.
    EXPECT_FALSE(RenderJob::compare(&low, &low));
}

TEST(RenderQueueTest, EveryJobAppliesItsWholeStateInOrder) {
    static const float constants[4] = {1, 2, 3, 4};
    RenderJob bare = makeJob(1, 0, 6);
    RenderJob withUniforms = makeJob(2, 6, 9);
    withUniforms.instances = 4;
    // The fields are data, size, stage and slot, whereas the recorded call prints stage, slot,
    // size: this entry becomes "implApplyUniforms 0 2 16".
    withUniforms.uniforms[0] = UniformData{constants, 16, ShaderStageIndex(0), 2};
    withUniforms.uniforms[1] = UniformData{constants, 8, ShaderStageIndex(1), 0};
    // The count decides how many entries are applied; the other two jobs leave it at 0 and make no
    // uniform call.
    withUniforms.uniformCount = 2;
    RenderJob same = bare; // equal state is applied again
    same.key = 3;

    RenderQueue queue;
    // Pushed in the order 3, 2, 1, so the expected list also shows that sorting comes before
    // submission.
    queue.jobs.push_back(&same);
    queue.jobs.push_back(&withUniforms);
    queue.jobs.push_back(&bare);
    RecordingDevice device;
    queue.flush(device);
    const std::string pipeline = "applyPipelineState " + handleText(0x30001);
    const std::string bind = "bindResources v0=" + handleText(0x10001) + "@0";
    const std::vector<std::string> expected = {
        pipeline, bind, "implDraw 0 6 1",                                                       // key 1
        pipeline, bind, "implApplyUniforms 0 2 16", "implApplyUniforms 1 0 8", "implDraw 6 9 4", // key 2
        pipeline, bind, "implDraw 0 6 1",                                                       // key 3
    };
    EXPECT_EQ(device.calls, expected);
    ASSERT_EQ(device.uniforms.size(), 2u);
    EXPECT_EQ(device.uniforms[0].bytes, std::vector<uint8_t>(reinterpret_cast<const uint8_t*>(constants),
                                                             reinterpret_cast<const uint8_t*>(constants) + 16));
}

// The static overload works on a plain list and does not sort: key 9 is drawn before key 1.
TEST(RenderQueueTest, StaticFlushSubmitsAsGivenAndKeepsTheQueue) {
    RenderJob a = makeJob(9, 9);
    RenderJob b = makeJob(1, 1);
    const RenderJob* list[] = {&a, &b};
    RecordingDevice device;
    RenderQueue::flush(device, list, 2);
    EXPECT_EQ(draws(device), (std::vector<std::string>{"implDraw 9 3 1", "implDraw 1 3 1"}));
    RenderQueue::flush(device, list, 0);
    // The count is still 6, three calls (pipeline, bindings, draw) for each of the two jobs, so
    // the flush of zero jobs added none.
    EXPECT_EQ(device.calls.size(), 6u);
}

// Blocks and nodes linked the way an owner would, from the counting allocator.
void addBlocks(RenderQueue& queue, RecordingAllocator& memory, int count) {
    // Each round makes two allocations, the node and its block, and links the node at the head of
    // the list. A queue with two blocks therefore has four allocations to give back.
    for (int i = 0; i < count; ++i) {
        auto* node = static_cast<RenderQueue::BlockNode*>(
            ylAllocator_alloc(&memory.allocator, sizeof(RenderQueue::BlockNode), 8));
        node->block = ylAllocator_alloc(&memory.allocator, 100 * sizeof(RenderJob), 8);
        node->next = queue.blocks;
        queue.blocks = node;
    }
    // Any value other than 0 would do: it lets the tests see that the queue resets the field.
    queue.blockFill = 42;
}

TEST(RenderQueueTest, FlushAndClearFreeEveryBlockThenItsNodeWithSizeZero) {
    // The expected record of one release, with size 0. Two blocks and two nodes make four of them.
    const RecordingAllocator::Call release{'d', 0, 0};
    for (bool flush : {true, false}) {
        RecordingAllocator memory;
        RenderQueue queue;
        queue.allocator = &memory.allocator;
        addBlocks(queue, memory, 2);
        RenderJob job = makeJob(1);
        // Only the clear case holds a job: clear must drop it without a device call. The flush
        // case stays empty, so it makes no call either, but must still free the blocks.
        if (!flush) {
            queue.jobs.push_back(&job); // dropped unsubmitted
        }
        // Forgets the allocations made by addBlocks, leaving only the releases to compare.
        memory.calls.clear();
        RecordingDevice device;
        flush ? queue.flush(device) : queue.clear();
        EXPECT_TRUE(device.calls.empty()) << "an empty flush makes no call";
        EXPECT_EQ(memory.calls, (std::vector<RecordingAllocator::Call>(4, release)));
        EXPECT_TRUE(memory.live.empty()) << "blocks and nodes all released";
        EXPECT_EQ(queue.blocks, nullptr);
        EXPECT_EQ(queue.blockFill, 0u);
        EXPECT_EQ(queue.jobs.count(), 0u);
    }
}

TEST(RenderQueueTest, FlushKeepsTheJobStorage) {
    RenderJob job = makeJob(1);
    RenderQueue queue;
    // The same job may be queued repeatedly. Twenty entries give the array storage worth keeping,
    // and the unchanged capacity and address show that flush only resets the count, so the next
    // frame can fill it without allocating.
    for (int i = 0; i < 20; ++i) {
        queue.jobs.push_back(&job);
    }
    uint32_t capacity = queue.jobs.capacity();
    RenderJob* const* storage = queue.jobs.data();
    RecordingDevice device;
    queue.flush(device);
    EXPECT_EQ(draws(device).size(), 20u);
    EXPECT_EQ(queue.jobs.count(), 0u);
    EXPECT_EQ(queue.jobs.capacity(), capacity);
    EXPECT_EQ(queue.jobs.data(), storage);
}

TEST(RenderQueueDeathTest, AnUnknownSortModeStopsWhenThereAreJobs) {
    RenderJob job = makeJob(1);
    RenderQueue queue;
    queue.sortMode = 4;
    RecordingDevice device;
    // Run outside the fatal check: with no jobs the mode is never acted on, so this line must
    // return normally.
    queue.flush(device); // no jobs: nothing to sort
    queue.jobs.push_back(&job);
    EXPECT_FATAL(queue.flush(device), "<empty message>");
}

TEST(RenderQueueTest, IsValidAsksForStatesAndAnswersByCount) {
    RenderJob job = makeJob(1, 0, 0);
    // makeJob already bound 0x10001, so the buffer query covers two handles and the texture query
    // one.
    job.bindings.addVertexBuffer(BufferHandle{0x10002}, 0).addFragmentTexture(TextureHandle{0x60001});
    RecordingDevice device;
    device.setState(GraphicsResourceType::Buffer, GraphicsResourceState::Failed);
    // The count is 0, which alone makes the answer false. The queries are made all the same, and
    // their results do not change it.
    EXPECT_FALSE(job.isValid(&device));
    EXPECT_EQ(device.calls, (std::vector<std::string>{"queryResourceStates 1 2", "queryResourceStates 6 1"}));
    job.count = 1;
    EXPECT_TRUE(job.isValid(&device)) << "a failed buffer does not count";
}

// Keys at random, ordered, reversed and all equal, against std::sort: with
// distinct keys the jobs come out in std::sort's order; with equal keys the
// keys come out in its order and every job exactly once, in an order among
// equals that the sort does not promise.
TEST(RenderQueueTest, KeysEndInStdSortOrder) {
    // The fixed seed makes a failing size and kind come out the same on each run.
    std::mt19937_64 random(7);
    for (uint32_t size : {2u, 3u, 17u, 500u, 5000u}) {
        for (int kind = 0; kind < 6; ++kind) {
            std::vector<RenderJob> jobs(size);
            RenderQueue queue;
            for (uint32_t i = 0; i < size; ++i) {
                // All six keys are worked out for each job and one is picked, so the generator
                // advances equally for each kind. The kinds are: wide random, three values, a
                // thousand values, ascending, descending, and all equal.
                const uint64_t keys[] = {random(), random() % 3, random() % 1000, i, size - i, 7};
                // The index goes into `first`, so a recorded draw leads back to its job.
                jobs[i] = makeJob(keys[kind], i);
                queue.jobs.push_back(&jobs[i]);
            }
            // Copied before the flush, which reorders the queue's pointers and then empties it.
            std::vector<RenderJob*> expected(queue.jobs.begin(), queue.jobs.end());
            std::sort(expected.begin(), expected.end(), RenderJob::compare);
            // In the sorted copy equal keys are neighbours, so one adjacent pair is enough to find
            // a duplicate. This is worked out from the keys, not the kind, since a small random
            // set may happen to have none.
            const bool distinct =
                std::adjacent_find(expected.begin(), expected.end(), [](const RenderJob* a, const RenderJob* b) {
                    return a->key == b->key;
                }) == expected.end();
            RecordingDevice device;
            queue.flush(device);
            std::vector<std::string> drawn = draws(device);
            ASSERT_EQ(drawn.size(), size);
            std::vector<uint64_t> drawnKeys, expectedKeys;
            std::vector<uint32_t> drawnJobs;
            for (uint32_t i = 0; i < size; ++i) {
                // "implDraw " is nine characters long, so the number starts at index 9, and stoul
                // stops at the space after it.
                uint32_t first = uint32_t(std::stoul(drawn[i].substr(9)));
                drawnJobs.push_back(first);
                drawnKeys.push_back(jobs[first].key);
                expectedKeys.push_back(expected[i]->key);
                if (distinct) {
                    ASSERT_EQ(first, expected[i]->first) << size << " jobs, kind " << kind;
                }
            }
            EXPECT_EQ(drawnKeys, expectedKeys) << size << " jobs, kind " << kind;
            // Sorted, the indices must read 0 to size - 1; a job lost or drawn twice would shift
            // one of them.
            std::sort(drawnJobs.begin(), drawnJobs.end());
            for (uint32_t i = 0; i < size; ++i) {
                ASSERT_EQ(drawnJobs[i], i) << size << " jobs, kind " << kind;
            }
        }
    }
}

// pthread_create passes a single pointer, so the input and the device travel together. The run
// stays with the test, which reads the device after the thread has ended.
struct AscendingRun {
    std::vector<RenderJob*> jobs;
    RecordingDevice device;
};

// The queue is local to this thread, so the whole sort runs on the small stack. The function makes
// no test assertions; the caller checks the recorded draws.
void* flushAscending(void* argument) {
    auto* run = static_cast<AscendingRun*>(argument);
    RenderQueue queue;
    for (RenderJob* job : run->jobs) {
        queue.jobs.push_back(job);
    }
    queue.flush(run->device);
    return nullptr;
}

// Sorted keys, the deepest case of a last-element pivot: the recursion
// stays shallow.
TEST(RenderQueueTest, AscendingKeysSortOnASmallStack) {
    // With a last-element pivot, sorted keys split off one job per step. One nested call for each
    // of 8192 jobs would leave 65536 / 8192 = 8 bytes of stack per call, far too little, so the
    // test passes only if the depth stays small.
    std::vector<RenderJob> storage(8192);
    AscendingRun run;
    std::vector<std::string> expected;
    for (uint32_t i = 0; i < storage.size(); ++i) {
        storage[i] = makeJob(i, i);
        run.jobs.push_back(&storage[i]);
        expected.push_back("implDraw " + std::to_string(i) + " 3 1");
    }
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    ASSERT_EQ(pthread_attr_setstacksize(&attributes, 64 * 1024), 0);
    pthread_t thread;
    ASSERT_EQ(pthread_create(&thread, &attributes, flushAscending, &run), 0);
    // Joining first is required: only then is the device complete and no longer in use by the
    // thread.
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attributes);
    EXPECT_EQ(draws(run.device), expected);
}

} // namespace
