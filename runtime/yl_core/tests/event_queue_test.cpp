/*
 * Exercises a ring of records, each an 8-byte header followed by its payload, through a queue
 * class, plain functions and a mutex guard. Helpers fill payloads with counting bytes, and the
 * tests compare what is consumed with what was appended, in order. Several tests start from one
 * full, wrapped 64-byte layout, the hardest one to grow, copy and read. Its offsets follow from
 * the rule that a record placed towards the block's end leaves 8 bytes behind it for a wrap
 * record. Recorded allocator calls show when a block is made, replaced or released.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <random>
#include <vector>

#include "fatal_capture.h"
#include "log_test_support.h"
#include "recording_allocator.h"
#include "yl_core/event_queue.h"
#include "yl_runtime/yl_memory.h"

using yorla::EventQueue;
using yorla::MutexedEventQueue;
using Call = RecordingAllocator::Call;
using Resize = RecordingAllocator::Resize;

namespace {

struct Event {
    int16_t type;
    std::vector<uint8_t> payload;
    bool operator==(const Event&) const = default;
};

// Counting bytes, wrapping past 255, make a shifted or truncated copy differ from the original:
// bytes(4, 0x50) is 50, 51, 52, 53 in hex.
std::vector<uint8_t> bytes(uint32_t size, uint8_t first) {
    std::vector<uint8_t> payload(size);
    for (uint32_t i = 0; i < size; ++i) {
        payload[i] = static_cast<uint8_t>(first + i);
    }
    return payload;
}

void* enqueue(EventQueue& queue, int16_t type, uint32_t size, uint8_t first = 1) {
    // The payload dies on return, so the queue must have copied it. The result points into the
    // ring, and is null when the event was refused.
    std::vector<uint8_t> payload = bytes(size, first);
    return queue.enqueueEvent(payload.data(), size, type);
}

int64_t offsetOf(const EventQueue& queue, const void* payload) {
    // The buffer is read here, after an append passed as the argument has run, so a block replaced
    // by that append is measured from its new start. A payload lies 8 bytes behind the start of
    // its record.
    return static_cast<const uint8_t*>(payload) - queue.ring()->buffer;
}

// Consumes every event, each with the size the model says it was given.
std::vector<Event> drain(EventQueue& queue, const std::vector<uint32_t>& sizes) {
    std::vector<Event> events;
    // Sizes come from the caller because a stored payloadSize can exceed what was appended: after
    // a wrapped ring grows, a 16-byte payload may be recorded as 32.
    for (uint32_t size : sizes) {
        Event event{static_cast<int16_t>(queue.peekEvent()), std::vector<uint8_t>(size)};
        EXPECT_EQ(queue.consumeEvent(event.payload.data(), size), event.type);
        events.push_back(event);
    }
    EXPECT_TRUE(queue.isEmpty());
    return events;
}

// A full, wrapped 64-byte queue: B (16 bytes) at 24, a wrap record at 48, then
// C (8 bytes) at 0 and D (no payload) at 16, which ends at the head.
void fillWrapped(EventQueue& queue) {
    enqueue(queue, 1, 16, 0x10); // A at 0, consumed below
    enqueue(queue, 2, 16, 0x20); // B at 24
    uint8_t sink[16];
    queue.consumeEvent(sink, sizeof(sink));
    // A and B take 8 + 16 = 24 bytes each, so B ends at 48. C needs 16 more and 8 behind it, and
    // 48 + 16 + 8 = 72 passes 64, so it goes to the start. D then fills 16 to 24, where B begins:
    // head and end meet in a full ring.
    EXPECT_EQ(offsetOf(queue, enqueue(queue, 3, 8, 0x30)), 8);
    EXPECT_EQ(offsetOf(queue, queue.enqueueStatelessEvent(4)), 24);
}

const std::vector<Event> k_wrappedEvents = {{2, bytes(16, 0x20)}, {3, bytes(8, 0x30)}, {4, {}}};

std::vector<Event> wrappedEventsThen(const Event& last) {
    std::vector<Event> events = k_wrappedEvents;
    events.push_back(last);
    return events;
}

// ---------------------------------------------------------------- appending

TEST(EventQueue, RecordsKeepEightBytesFreeBehindThem) {
    RecordingAllocator recorder;
    EventQueue queue(64, &recorder.allocator);
    EXPECT_TRUE(recorder.calls.empty()) << "nothing is allocated before the first event";
    void* first = enqueue(queue, 7, 40);
    EXPECT_EQ(recorder.calls, (std::vector<Call>{{'a', 64, 0}}));
    EXPECT_EQ(recorder.lastAlignment, 16u);
    EXPECT_EQ(offsetOf(queue, first), 8);

    // 48 + 12 = 60 would leave 4 bytes.
    EXPECT_EQ(queue.addEvent(8, 4), nullptr);
    // The refusal comes before the payload is read, so a null source with a size of 4 does no harm
    // here.
    EXPECT_FALSE(queue.tryEnqueueEvent(nullptr, 4, 8));
    recorder.calls.clear();
    // Unlike the two calls above, enqueueEvent may double the block: the record starts at 48 and
    // its payload at 56. The release is told the old capacity of 64, not the 48 bytes in use.
    void* second = enqueue(queue, 8, 4, 0x50);
    EXPECT_EQ(queue.capacity(), 128u);
    EXPECT_EQ(offsetOf(queue, second), 56);
    EXPECT_EQ(recorder.calls, (std::vector<Call>{{'a', 128, 0}, {'d', 64, 0}}));
    EXPECT_EQ(drain(queue, {40, 4}), (std::vector<Event>{{7, bytes(40, 1)}, {8, bytes(4, 0x50)}}));

    // On an empty 64-byte block: a payload of 48 fits exactly, 49 and 52 never do.
    struct Case {
        uint32_t payload;
        bool fits;
    };
    // Header, payload and the bytes kept free make 8 + 48 + 8 = 64, while a payload of 49 already
    // needs 65.
    for (Case c : {Case{48, true}, Case{49, false}, Case{52, false}}) {
        EventQueue empty(64, &recorder.allocator);
        EXPECT_EQ(empty.addEvent(1, c.payload) != nullptr, c.fits) << c.payload;
    }
}

TEST(EventQueue, ReadingCrossesTheWrapInAppendOrder) {
    EventQueue queue(64);
    fillWrapped(queue);
    EXPECT_EQ(queue.sizeInBytes(), 64u) << "full";
    uint32_t before = queue.sizeInBytes();

    // Full: records without payload neither fit nor grow the block.
    EXPECT_EQ(queue.enqueueEvent(nullptr, 0, 9), nullptr);
    EXPECT_EQ(queue.enqueueStatelessEvent(9), nullptr);
    EXPECT_EQ(queue.capacity(), 64u);
    EXPECT_EQ(queue.sizeInBytes(), before);

    EXPECT_EQ(drain(queue, {16, 8, 0}), k_wrappedEvents);
    EXPECT_EQ(queue.sizeInBytes(), 0u);
    // Emptied: the next record starts at the block start.
    EXPECT_EQ(offsetOf(queue, enqueue(queue, 5, 4)), 8);
}

TEST(EventQueue, SizeInBytesSpansTheRecords) {
    EventQueue queue(64);
    EXPECT_EQ(queue.sizeInBytes(), 0u);
    enqueue(queue, 1, 16);
    enqueue(queue, 2, 16);
    EXPECT_EQ(queue.sizeInBytes(), 48u);
    queue.skipEvent();
    EXPECT_EQ(queue.sizeInBytes(), 24u);
    // The span counts the unused end of the block too: event 2 takes 24 bytes, the stretch from 48
    // to 64 another 16, and the new record 16, together 56.
    enqueue(queue, 3, 8); // wraps to the start: 16 + 64 - 24
    EXPECT_EQ(queue.sizeInBytes(), 56u);
    queue.clear();
    EXPECT_EQ(queue.sizeInBytes(), 0u);
    EXPECT_EQ(queue.capacity(), 64u);
}

// ---------------------------------------------------------------- consuming

TEST(EventQueue, ConsumeFormsCopyWhatIsAskedAndNoMore) {
    EventQueue queue(256);
    enqueue(queue, 1, 12, 0x40);
    enqueue(queue, 2, 4, 0x60);
    enqueue(queue, 3, 8, 0x70);

    std::vector<uint8_t> out(16, 0xEE);
    EXPECT_EQ(queue.consumeEvent(out.data(), 5), 1);
    EXPECT_EQ(out, (std::vector<uint8_t>{0x40, 0x41, 0x42, 0x43, 0x44, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE,
                                         0xEE, 0xEE, 0xEE, 0xEE, 0xEE}));
    EXPECT_EQ(queue.peekEvent(), 2) << "the whole record went";

    out.assign(16, 0xEE);
    // Asking for type 3 while type 2 is in front leaves both the record and the output alone, in
    // either form.
    EXPECT_FALSE(queue.tryConsumeEvent(out.data(), 4, 3));
    queue.consumeEvent(out.data(), 4, 3);
    EXPECT_EQ(queue.peekEvent(), 2);
    EXPECT_EQ(out, std::vector<uint8_t>(16, 0xEE));
    EXPECT_TRUE(queue.tryConsumeEvent(out.data(), 4, 2));
    EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + 4), bytes(4, 0x60));

    // A consumer record larger than the stored payload gets the payload only.
    out.assign(16, 0xEE);
    EXPECT_EQ(queue.consumeEvent(out.data(), 16), 3);
    EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + 8), bytes(8, 0x70));
    EXPECT_EQ(out[8], 0xEE);

    // Empty: nothing to read, nothing copied.
    out.assign(16, 0xEE);
    EXPECT_EQ(queue.peekEvent(), -1);
    queue.skipEvent();
    EXPECT_EQ(queue.consumeEvent(out.data(), 16), -1);
    // peekEvent gives -1 for an empty queue, so comparing types alone would count this as a match.
    // Emptiness has to be tested as well.
    EXPECT_FALSE(queue.tryConsumeEvent(out.data(), 16, -1));
    EXPECT_EQ(out, std::vector<uint8_t>(16, 0xEE));
    EXPECT_TRUE(queue.isEmpty());
}

// ---------------------------------------------------------------- growing and copying

TEST(EventQueue, GrowingAWrappedRingKeepsTheOrder) {
    // Both modes expect the same calls. Even an allocator that can resize is not asked to, because
    // C and D at the block's start must come to lie behind B.
    for (Resize mode : {Resize::None, Resize::Moves}) {
        RecordingAllocator recorder(mode);
        EventQueue queue(64, &recorder.allocator);
        fillWrapped(queue);
        recorder.calls.clear();
        queue.reserve(200);
        // A wrapped ring is always re-laid into a new block.
        EXPECT_EQ(recorder.calls, (std::vector<Call>{{'a', 200, 0}, {'d', 64, 0}}));
        EXPECT_EQ(queue.capacity(), 200u);
        EXPECT_EQ(offsetOf(queue, enqueue(queue, 5, 4, 0x90)), 72) << "behind D, now at 56";
        // The record before the old seam now reaches over it: 40 bytes to C, less its header.
        EXPECT_EQ(reinterpret_cast<const YlRingRecord*>(queue.ring()->head)->payloadSize, 32u);
        EXPECT_EQ(drain(queue, {16, 8, 0, 4}), wrappedEventsThen({5, bytes(4, 0x90)}));
    }
}

// Reserving a full, wrapped ring a little: the last record, re-laid, ends at
// 64, and the block must keep room behind it for the next wrap record.
TEST(EventQueue, GrowingAWrappedRingALittleKeepsRoomForTheWrapRecord) {
    RecordingAllocator recorder;
    EventQueue queue(64, &recorder.allocator);
    fillWrapped(queue);
    // The events come to 64 bytes once laid out in order, and the 8 for a wrap record make 72,
    // more than the 68 asked for.
    queue.reserve(68);
    EXPECT_EQ(queue.capacity(), 72u);
    EXPECT_EQ(recorder.liveSize(queue.ring()->buffer), 72u);
    // Even a record without payload would need 64 + 8 + 8 = 80 bytes, and the head now sits at 0,
    // so there is no room in front either.
    EXPECT_EQ(queue.addEvent(6, 0), nullptr);
    EXPECT_EQ(drain(queue, {16, 8, 0}), k_wrappedEvents);

    // The same through copying: the destination is reserved to the source's 68 bytes.
    EventQueue destination(64, &recorder.allocator);
    fillWrapped(destination);
    EventQueue source(128, &recorder.allocator);
    enqueue(source, 7, 60, 0xA0);
    EXPECT_EQ(source.sizeInBytes(), 68u);
    // Copying appends behind the destination's own events. Room for the source alone is not
    // enough: 64 + 68 + 8 = 140 bytes are needed, so the block has to grow beyond that
    // reservation.
    source.copyEvents(destination);
    EXPECT_EQ(drain(destination, {16, 8, 0, 60}), wrappedEventsThen({7, bytes(60, 0xA0)}));
}

TEST(EventQueue, CopyAndMoveIntoSmallerQueues) {
    RecordingAllocator recorder;
    EventQueue source(256, &recorder.allocator);
    std::vector<Event> expected;
    for (int16_t i = 0; i < 6; ++i) {
        expected.push_back({i, bytes(static_cast<uint32_t>(i) * 6, static_cast<uint8_t>(i * 16))});
        source.enqueueEvent(expected.back().payload.data(), static_cast<uint32_t>(i) * 6, i);
    }
    std::vector<uint32_t> sizes = {0, 6, 12, 18, 24, 30};
    uint32_t sourceSize = source.sizeInBytes();

    // The payloads add up to 90 bytes and the six headers to 48, so neither the 16 bytes here nor
    // the 32 below can hold the events without growing.
    EventQueue copy(16, &recorder.allocator);
    source.copyEvents(copy);
    EXPECT_EQ(source.sizeInBytes(), sourceSize) << "the source is unchanged";
    EXPECT_EQ(drain(copy, sizes), expected);

    EventQueue moved(32, &recorder.allocator);
    uint8_t* block = source.ring()->buffer;
    // Moving copies the events over and empties the source, which keeps its own block and capacity
    // for later appends.
    source.moveEvents(moved);
    EXPECT_TRUE(source.isEmpty());
    EXPECT_EQ(source.ring()->buffer, block);
    EXPECT_EQ(source.capacity(), 256u);
    EXPECT_GE(moved.capacity(), sourceSize);
    EXPECT_EQ(drain(moved, sizes), expected);

    EventQueue empty(8, &recorder.allocator);
    empty.copyEvents(moved);
    EXPECT_TRUE(moved.isEmpty());
}

// A fixed-seed run of appends, reads, copies, moves and small and large reserves
// against a std::deque model.
TEST(EventQueue, RandomRunAgainstADequeModel) {
    for (Resize mode : {Resize::None, Resize::Moves}) {
        for (uint32_t capacity : {64u, 66u, 100u}) {
            SCOPED_TRACE(testing::Message() << "capacity " << capacity << " resize " << int(mode));
            // The seed depends on capacity and mode, so each combination runs its own sequence and
            // a failure can be repeated.
            std::mt19937 random(capacity * 7 + static_cast<uint32_t>(mode));
            RecordingAllocator recorder(mode);
            EventQueue queue(capacity, &recorder.allocator);
            std::deque<Event> model;
            auto drainCopyOf = [&](const EventQueue& original) {
                // Reading goes through a copy because consuming would disturb the queue under
                // test. A capacity of 1 to 64 often makes the copy grow on the way.
                EventQueue copy(random() % 64 + 1, &recorder.allocator);
                original.copyEvents(copy);
                for (const Event& event : model) {
                    std::vector<uint8_t> out(event.payload.size());
                    ASSERT_EQ(copy.consumeEvent(out.data(), static_cast<uint32_t>(out.size())), event.type);
                    ASSERT_EQ(out, event.payload);
                }
                ASSERT_TRUE(copy.isEmpty());
            };
            for (int step = 0; step < 3000; ++step) {
                // Mostly appends that do not grow, and steps that may double the block
                // only while it is small: the ring stays small, and often full and
                // wrapped when a reserve meets it.
                bool small = queue.capacity() < 512;
                uint32_t op = random() % 20;
                if (op < 9) {
                    Event event{static_cast<int16_t>(random() % 1000), {}};
                    uint32_t size = random() % 41;
                    for (uint32_t i = 0; i < size; ++i) {
                        event.payload.push_back(static_cast<uint8_t>(random()));
                    }
                    bool growing = op == 0 && small;
                    bool added = growing
                                     ? queue.enqueueEvent(event.payload.data(), size, event.type) != nullptr
                                     : queue.tryEnqueueEvent(event.payload.data(), size, event.type);
                    // A refusal is allowed for an append that may not grow, and for one without
                    // payload, which does not grow the block. Otherwise one doubling has to be
                    // enough: a full 64-byte ring becomes 128, and 64 + 48 + 8 = 120 fits the
                    // largest event.
                    ASSERT_TRUE(added || size == 0 || !growing);
                    if (added) {
                        model.push_back(event);
                    }
                } else if (op < 16) {
                    if (model.empty()) {
                        ASSERT_EQ(queue.peekEvent(), -1);
                        continue;
                    }
                    const Event& front = model.front();
                    ASSERT_EQ(queue.peekEvent(), front.type);
                    uint32_t size = static_cast<uint32_t>(front.payload.size());
                    // One read in seven asks for half the payload; the whole record must still go,
                    // or the next peek would disagree with the model.
                    uint32_t asked = op == 15 ? size / 2 : size;
                    std::vector<uint8_t> out(asked);
                    ASSERT_EQ(queue.consumeEvent(out.data(), asked), front.type);
                    ASSERT_TRUE(std::equal(out.begin(), out.end(), front.payload.begin()));
                    model.pop_front();
                } else if (op < 18) {
                    // Adding 0 to 12 bytes covers a request that changes nothing as well as slight
                    // growth, where room behind the last re-laid record is tightest.
                    queue.reserve(queue.capacity() + random() % 13);
                } else if (op == 18 || !small) {
                    drainCopyOf(queue);
                } else {
                    // The events go to a queue of another size and come back by swap, so the run
                    // continues on that block while the old one is released with other at the end
                    // of this branch.
                    EventQueue other(random() % 128 + 1, &recorder.allocator);
                    queue.moveEvents(other);
                    ASSERT_TRUE(queue.isEmpty());
                    queue.swap(other);
                }
                ASSERT_EQ(queue.isEmpty(), model.empty());
                // Head and end coincide in a full ring as in an empty one, so a size of 0 must go
                // with an empty model and no other.
                ASSERT_EQ(queue.sizeInBytes() == 0, model.empty());
                ASSERT_LE(queue.sizeInBytes(), queue.capacity());
            }
            drainCopyOf(queue);
        }
    }
}

// ---------------------------------------------------------------- the plain face and life cycle

TEST(RingBuffer, PlainFunctionsWorkOnTheQueueRecord) {
    RecordingAllocator recorder;
    YlRingBuffer ring;
    ylRingBuffer_open(&ring, 32, &recorder.allocator);
    EXPECT_TRUE(ylRingBuffer_isEmpty(&ring));
    EXPECT_EQ(ylRingBuffer_consume(&ring, nullptr, 0), -1);
    ylRingBuffer_skip(&ring);
    // add only makes room and returns the payload's address; the caller writes the bytes before
    // anyone consumes the record.
    memcpy(ylRingBuffer_add(&ring, 11, 4), "abcd", 4);
    EXPECT_NE(ylRingBuffer_add(&ring, 12, 0), nullptr);
    EXPECT_EQ(ylRingBuffer_add(&ring, 13, 4), nullptr); // 20 + 12 + 8 > 32
    EXPECT_EQ(ylRingBuffer_size(&ring), 20u);

    YlRingBuffer copy;
    ylRingBuffer_open(&copy, 8, &recorder.allocator);
    ylRingBuffer_copy(&ring, &copy);
    // The copy has its own block, so growing the original afterwards does not affect what is read
    // from it below.
    ylRingBuffer_reserve(&ring, 40);
    EXPECT_EQ(ring.capacity, 40u);
    char out[4] = {};
    EXPECT_EQ(ylRingBuffer_consume(&copy, out, 4), 11);
    EXPECT_EQ(memcmp(out, "abcd", 4), 0);
    ylRingBuffer_skip(&copy);
    EXPECT_TRUE(ylRingBuffer_isEmpty(&copy));

    recorder.calls.clear();
    ylRingBuffer_shut(&ring);
    EXPECT_EQ(recorder.calls, (std::vector<Call>{{'d', 40, 0}}));
    // Shutting drops the allocator along with the block but keeps the capacity.
    EXPECT_EQ(ring.allocator, nullptr);
    EXPECT_EQ(ring.capacity, 40u);
    ylRingBuffer_shut(&copy);
    EXPECT_TRUE(recorder.live.empty());
}

TEST(EventQueue, DisposeForgetsTheAllocator) {
    RecordingAllocator recorder;
    EventQueue queue(48);
    queue.setAllocator(&recorder.allocator);
    enqueue(queue, 1, 4);
    EXPECT_EQ(recorder.live.size(), 1u);
    queue.dispose();
    EXPECT_TRUE(recorder.live.empty());
    EXPECT_TRUE(queue.isEmpty());
    EXPECT_EQ(queue.capacity(), 48u);
    enqueue(queue, 1, 4);
    // With the allocator forgotten by dispose, the next append falls back to the default one, at
    // the capacity of 48 that was kept.
    EXPECT_EQ(queue.ring()->allocator, ylMemory_defaultAllocator());
    EXPECT_TRUE(recorder.live.empty());

    EventQueue other(16);
    queue.swap(other);
    EXPECT_TRUE(queue.isEmpty());
    EXPECT_EQ(queue.capacity(), 16u);
    EXPECT_EQ(other.peekEvent(), 1);
}

TEST(MutexedEventQueue, AFailingMutexDestructionIsLogged) {
    EventQueue queue(64);
    RecordingSlot slot(0, YL_LOG_DEBUG);
    {
        MutexedEventQueue guarded(&queue);
        guarded.lock();
        enqueue(*guarded.queue(), 1, 4);
        guarded.unlock();
    }
    EXPECT_TRUE(slot.recorder.entries().empty());

    // Made with new so that delete can run the destructor while the lock is still held.
    auto* busy = new MutexedEventQueue(&queue);
    busy->lock(); // destroying a locked mutex fails
    delete busy;
    std::vector<RecordedEntry> entries = slot.recorder.entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].message, "pthread_mutex_destroy: Device or resource busy (16)");
    EXPECT_EQ(entries[0].level, YL_LOG_ERROR);
    EXPECT_NE(entries[0].file.find("yl_thread"), std::string::npos) << entries[0].file;
    EXPECT_EQ(queue.peekEvent(), 1) << "the queue is not the guard's to release";
}

TEST(EventQueueDeathTest, DamagedRingsAndImpossibleGrowthStop) {
    EventQueue queue(64);
    enqueue(queue, 1, 4);
    enqueue(queue, 2, 4);
    // A payload of 100 and its header reach to 108, past the 64-byte block. Both skipping and
    // consuming have to notice this before they step to the next record.
    reinterpret_cast<YlRingRecord*>(queue.ring()->head)->payloadSize = 100;
    EXPECT_FATAL(queue.skipEvent(), "<empty message>");
    uint8_t out[4];
    EXPECT_FATAL(queue.consumeEvent(out, 4), "<empty message>");

    // 4 x 0x40000000 wraps to 0 in 32 bits: the block only doubles, and the
    // source, far smaller than the size claimed, is never read.
    EventQueue small(64);
    uint8_t source[4] = {};
    // One doubling gives 128 bytes, still far too few for 0x40000000, so the append stops instead
    // of growing further.
    EXPECT_FATAL(small.enqueueEvent(source, 0x40000000, 1), "Couldn't allocate space in the event buffer");
}

} // namespace
