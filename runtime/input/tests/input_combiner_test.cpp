/*
 * Tests InputCombiner, which presents several back ends as one, using fakes that log calls and
 * play back queued events. Events travel from each member through a scratch queue to the caller's
 * queue, and the connects and disconnects passing by keep a list of which member owns which
 * handle. Descriptions are answered through that list, while relative mouse mode and key names are
 * put to the members in the order they were added.
 */
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "input/input_combiner.h"
#include "input_test_support.h"
#include "recording_allocator.h"

using namespace yorla;

namespace {

using Log = std::vector<std::string>;

TEST(InputCombiner, MergesMembersInOrderAndRemembersWhoOwnsEachDevice) {
    Log log;
    FakePlumbing a("a", &log);
    FakePlumbing b("b", &log);
    a.addDevice(0x20, "Keyboard", InputDeviceType::Keyboard);
    b.addDevice(0x20, "Virtual keyboard", InputDeviceType::Keyboard); // the same handle: a owns it first
    b.addDevice(0x41, "Pad", InputDeviceType::Gamepad);
    a.queueDevice(connected(0x20));
    a.queueEvent(keyEvent(InputEventType::KeyDown, 97, 0x20));
    b.queueDevice(connected(0x20));
    b.queueDevice(connected(0x41));

    InputCombiner combiner;
    combiner.addMember(&a);
    combiner.addMember(&b);
    RecordingAllocator allocator;
    EventQueue queue(1024);
    ASSERT_TRUE(combiner.openPlumbing(&allocator.allocator, queue).ok());
    EXPECT_EQ(a.openedWith, &allocator.allocator);
    EXPECT_EQ(b.openedWith, &allocator.allocator);

    std::vector<Entry> entries = drain(queue);
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_EQ(entries[0].type, 15);
    EXPECT_EQ(entries[0].device.device, 0x20u);
    EXPECT_EQ(entries[1].type, 0);
    EXPECT_EQ(entries[1].event.key.key, KeyCode{97});
    EXPECT_EQ(entries[2].device.device, 0x20u);
    EXPECT_EQ(entries[3].device.device, 0x41u);
    // Three connects passed, so there are three records, the duplicate handle included: 0x20 of a,
    // 0x20 of b, 0x41 of b. The key press adds none.
    ASSERT_EQ(combiner.owners.count(), 3u);
    EXPECT_EQ(combiner.owners[2].member, &b);
    // The ownership list lives on the open's allocator.
    EXPECT_EQ(allocator.live.count(combiner.owners.data()), 1u);

    InputDevice description;
    memset(&description, 0x5A, sizeof(description));
    log.clear();
    ASSERT_TRUE(combiner.getDeviceDescription(InputDeviceHandle{0x20}, &description));
    EXPECT_STREQ(description.name, "Keyboard"); // the first owner answers
    EXPECT_EQ(log, Log{"a.describe"});
    // Cleared before the owner fills what it knows.
    for (uint8_t byte : description.reserved) {
        EXPECT_EQ(byte, 0);
    }
    log.clear();
    ASSERT_TRUE(combiner.getDeviceDescription(InputDeviceHandle{0x41}, &description));
    EXPECT_STREQ(description.name, "Pad");
    EXPECT_EQ(log, Log{"b.describe"});
    memset(&description, 0x5A, sizeof(description));
    // Nobody owns 0x42, so the call fails, yet the struct has been cleared already: the 0x5A
    // pattern is gone and the name is null.
    EXPECT_FALSE(combiner.getDeviceDescription(InputDeviceHandle{0x42}, &description));
    EXPECT_EQ(description.name, nullptr);

    // A disconnect removes the first record of its handle (a's), so b answers next.
    b.queueDevice(disconnected(0x20));
    b.queueDevice(disconnected(0x63)); // nobody's: nothing removed, still passed on
    b.queueEvent(keyEvent(InputEventType::KeyUp, 98, 0x20));
    combiner.dispatchEvents(queue);
    entries = drain(queue);
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].type, 16);
    EXPECT_EQ(entries[1].type, 16);
    EXPECT_EQ(entries[1].device.device, 0x63u);
    EXPECT_EQ(entries[2].type, 1);
    // The match is by handle alone, so the disconnect sent by b took a's record. What remains is
    // 0x20 of b, then 0x41 of b.
    ASSERT_EQ(combiner.owners.count(), 2u);
    EXPECT_EQ(combiner.owners[0].member, &b);
    log.clear();
    ASSERT_TRUE(combiner.getDeviceDescription(InputDeviceHandle{0x20}, &description));
    EXPECT_STREQ(description.name, "Virtual keyboard");
    EXPECT_EQ(log, Log{"b.describe"});

    log.clear();
    // Members are shut in the order they were added. The ownership list has to go back to the
    // open's allocator before the combiner forgets that pointer.
    combiner.shutPlumbing();
    EXPECT_EQ(log, (Log{"a.shut", "b.shut"}));
    EXPECT_EQ(combiner.owners.count(), 0u);
    EXPECT_EQ(combiner.allocator, nullptr);
    EXPECT_TRUE(allocator.live.empty());
}

// An open goes member by member and stops at the first non-zero code, which becomes the combiner's
// own result. Events of members opened earlier have already reached the caller; those of the
// failing one are dropped.
TEST(InputCombiner, TheFirstFailingMemberStopsTheOpen) {
    Log log;
    FakePlumbing good("good", &log);
    FakePlumbing failing("failing", &log);
    FakePlumbing never("never", &log);
    good.queueDevice(connected(0x20));
    failing.queueDevice(connected(0x21)); // written before failing: not passed on
    failing.openResult = InputResult{3, "no hardware"};
    InputCombiner combiner;
    combiner.addMember(&good);
    combiner.addMember(&failing);
    combiner.addMember(&never);
    EventQueue queue(1024);
    InputResult result = combiner.openPlumbing(nullptr, queue);
    EXPECT_EQ(result.code, 3);
    EXPECT_STREQ(result.message, "no hardware");
    // No "good.shut" appears: a failed open does not undo the members already opened, so the
    // caller still has to shut the combiner.
    EXPECT_EQ(log, (Log{"good.open", "failing.open"}));
    std::vector<Entry> entries = drain(queue);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].device.device, 0x20u);
    combiner.shutPlumbing();

    // A failing first member: the generator behind it is never opened.
    log.clear();
    FakePlumbing first("first", &log);
    FakePlumbing generator("generator", &log);
    first.openResult = InputResult{1, "broken"};
    InputCombiner testMode;
    testMode.addMember(&first);
    testMode.addMember(&generator);
    EXPECT_EQ(testMode.openPlumbing(nullptr, queue).code, 1);
    EXPECT_EQ(log, Log{"first.open"});
    testMode.shutPlumbing();
}

TEST(InputCombiner, QuestionsGoToTheMembersInOrder) {
    Log log;
    FakePlumbing a("a", &log);
    FakePlumbing b("b", &log);
    FakePlumbing c("c", &log);
    b.relativeAnswer = false;
    b.keyName = "Escape";
    c.keyName = "Esc";
    a.origin = InputOrigin{5};
    InputCombiner combiner;
    EXPECT_TRUE(combiner.setRelativeMouseMode(true));
    EXPECT_STREQ(combiner.getKeyCodeName(KeyCode{27}), "");
    combiner.addMember(&a);
    combiner.addMember(&b);
    combiner.addMember(&c);
    // The first refusal decides: a agrees, b refuses, and c is not asked.
    EXPECT_FALSE(combiner.setRelativeMouseMode(true));
    EXPECT_EQ(log, (Log{"a.relative", "b.relative"}));
    // The first name that is not empty wins, so b's "Escape" hides c's "Esc".
    EXPECT_STREQ(combiner.getKeyCodeName(KeyCode{27}), "Escape");
    // No connect came through this combiner, so 0x20 has no owner. The origin is then Unknown
    // rather than a's 5, and a gets no rumble either.
    EXPECT_EQ(combiner.getInputOrigin(InputDeviceHandle{0x20}, InputEventType::KeyDown, 27),
              InputOrigin::Unknown);
    combiner.rumble(InputDeviceHandle{0x20}, 1000, 10);
    EXPECT_TRUE(a.rumbles.empty());
}

// The key codes 0 to 299 double as positions, so an event lost, doubled or swapped while the
// 25,200 bytes outgrow the first block would show. Dispatching here also has to work without an
// open before it.
TEST(InputCombiner, ManyEventsPassThroughTheScratchQueueInOrder) {
    FakePlumbing member("member", nullptr);
    // 300 events of 84 bytes each: three times the scratch queue's first block.
    for (uint32_t i = 0; i < 300; ++i) {
        member.queueEvent(keyEvent(InputEventType::KeyDown, i, 0x20));
    }
    InputCombiner combiner;
    combiner.addMember(&member);
    EventQueue queue(1024);
    combiner.dispatchEvents(queue);
    std::vector<Entry> entries = drain(queue);
    ASSERT_EQ(entries.size(), 300u);
    for (uint32_t i = 0; i < 300; ++i) {
        EXPECT_EQ(entries[i].event.key.key, KeyCode{i});
    }
}

} // namespace
