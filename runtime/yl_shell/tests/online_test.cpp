// The offline online service: bring-up and tear-down, the events it posts
// and the growth of its queue, the reads that answer zeros, and the user
// cache with its string pool.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "yl_runtime/yl_memory.h"
#include "yl_shell/online.h"

using namespace yorla;

namespace {

// The types of the queued events, drained.
std::vector<int> drainTypes(EventQueue& queue) {
    std::vector<int> types;
    // One buffer serves every event, since only the type returned by consumeEvent is kept. Its
    // size of 64 bytes is passed along as the room available for a payload.
    uint8_t payload[64];
    while (!queue.isEmpty()) {
        types.push_back(queue.consumeEvent(payload, sizeof(payload)));
    }
    return types;
}

// The types are copied into a vector while the lock is held, so callers can compare them after the
// queue is unlocked. The queue is left empty, which lets a test drain once per phase and see only
// what was posted since.
std::vector<int> drainOnline() {
    MutexedEventQueue* guarded = online_eventQueue();
    guarded->lock();
    std::vector<int> types = drainTypes(*guarded->queue());
    guarded->unlock();
    return types;
}

// Each test starts with a freshly initialised service and an empty queue. TearDown shuts down
// whichever service is up at the end, so a test may shut down and initialise again in its body as
// long as it leaves things in a state that online_shut accepts.
class OnlineTest : public ::testing::Test {
protected:
    void SetUp() override { online_init(OnlineSettings{}); }
    void TearDown() override { online_shut(); }
};

// Empty settings are filled in by online_init, and the resolved values can be read back from
// online_settings. The 4096 byte queue has to fit in the 16384 byte heap together with the service
// and the cache.
TEST_F(OnlineTest, DefaultsApplyAndTheServiceIsUp) {
    EXPECT_TRUE(online_isInitialized);
    EXPECT_STREQ(online_settings.name, "Development");
    EXPECT_EQ(online_settings.heapSize, 16384u);
    EXPECT_EQ(online_settings.allocator, ylMemory_defaultAllocator());
    ASSERT_NE(online_service(), nullptr);
    EXPECT_EQ(online_eventQueue()->queue()->capacity(), 4096u);
    EXPECT_TRUE(online_service()->setUser(UserID{42}));
    const Blob<const uint8_t> picture = online_service()->readPictureData(UserPic{}, nullptr);
    EXPECT_EQ(picture.data, nullptr);
    EXPECT_EQ(picture.size, 0u);
}

TEST_F(OnlineTest, OneAuthenticationEventInTheFirstFrameOnly) {
    online_frame();
    MutexedEventQueue* guarded = online_eventQueue();
    guarded->lock();
    AuthEvent event;
    // Filling the record with a non-zero pattern first means the zeros checked below must have
    // been written by consumeEvent and cannot be left over from the stack.
    memset(&event, 0xA5, sizeof(event));
    EXPECT_EQ(guarded->queue()->consumeEvent(&event, sizeof(event)), 0);
    EXPECT_EQ(event.user, 0u);
    EXPECT_EQ(event.state, 0u);
    EXPECT_TRUE(guarded->queue()->isEmpty());
    guarded->unlock();
    // Later frames must stay silent: the authentication event is tied to the first frame of a
    // service, not to each frame.
    for (int i = 0; i < 3; ++i) {
        online_frame();
    }
    EXPECT_TRUE(drainOnline().empty());
}

// Five calls leave three events, so at least two of the calls post nothing. No type 0 appears
// because online_frame is not called here, and that is what posts the authentication event.
TEST_F(OnlineTest, RequestsPostTheirTypesWithoutPayload) {
    OnlineService& service = *online_service();
    service.requestStats();
    service.updateAchievement("first", 1, 1);
    service.updateStat("walks", 3);
    service.resetStats();
    service.findLeaderboard("board");
    EXPECT_EQ(drainOnline(), (std::vector<int>{5, 1, 6}));
}

// The fourth element of each array is a guard. With a count of 3 only indexes 0 to 2 may be
// overwritten, so the 7 and the true at index 3 must survive.
TEST_F(OnlineTest, ReadsAnswerZerosAndFalse) {
    const char* const names[] = {"a", "b", "c"};
    int stats[4] = {7, 7, 7, 7};
    bool achieved[4] = {true, true, true, true};
    online_service()->readStats(names, stats, 3);
    online_service()->readAchievements(names, achieved, 3);
    EXPECT_EQ(std::vector<int>(stats, stats + 4), (std::vector<int>{0, 0, 0, 7}));
    EXPECT_EQ(std::vector<bool>(achieved, achieved + 4), (std::vector<bool>{false, false, false, true}));
    // Here the guard element itself is the destination, so a single write despite the count of 0
    // would show.
    online_service()->readStats(names, stats + 3, 0);
    online_service()->readAchievements(names, achieved + 3, 0);
    EXPECT_EQ(stats[3], 7) << "a count of 0 writes nothing";
    EXPECT_TRUE(achieved[3]);
}

TEST_F(OnlineTest, UserNamesNeedTheServiceUp) {
    UserInformation user{UserID{9}, "Grak", 0};
    online_userCache->storeUserInfo(user);
    char name[16] = "?";
    EXPECT_TRUE(online_getUserName(UserID{9}, name, sizeof(name)));
    EXPECT_STREQ(name, "Grak");
    EXPECT_FALSE(online_getUserName(UserID{10}, name, sizeof(name)));
    online_requestUserInfo(Span<const UserID>(&user.id, 1));
    // Shutting down in mid-test takes the cache with it. The lookup that follows must answer false
    // for a user that was known a moment ago, without needing a service.
    online_shut();
    EXPECT_FALSE(online_getUserName(UserID{9}, name, sizeof(name)));
    online_init(OnlineSettings{"Again", 32768, nullptr});
    EXPECT_STREQ(online_settings.name, "Again");
    EXPECT_FALSE(online_getUserName(UserID{9}, name, sizeof(name))) << "a new cache";
    online_frame();
    // Exactly one event proves two things: the first-frame state starts over with the new service,
    // and nothing queued earlier carries over.
    EXPECT_EQ(drainOnline(), std::vector<int>{0}) << "a new service authenticates again";
}

// The heap block comes from the settings' allocator and goes back to it.
TEST(Online, TheHeapIsOneBlockOfTheSettingsAllocator) {
    // The counter covers the whole runtime, so the test compares against a starting value instead
    // of expecting absolute numbers.
    const int32_t before = ylMemory_numRuntimeAllocations();
    online_init(OnlineSettings{nullptr, 0, nullptr});
    EXPECT_EQ(ylMemory_numRuntimeAllocations(), before + 1) << "everything else lives in the block";
    // Some work is done before the shutdown, so the final count also shows that running a frame
    // and posting an event leave no allocation behind.
    online_frame();
    online_service()->requestStats();
    online_shut();
    EXPECT_EQ(ylMemory_numRuntimeAllocations(), before);
    EXPECT_FALSE(online_isInitialized);
    EXPECT_EQ(online_service(), nullptr);
    // A second shutdown with nothing up must be harmless.
    online_shut();
}

struct GrowCase {
    uint32_t capacity;
    uint32_t payload;
    uint32_t grownTo; // capacity + max(capacity, 4 x payload)
};

// Growth adds the larger of the capacity and four payloads. For 64 and 40 that is 64 + 160 = 224;
// for 256 and 100 it is 256 + 400 = 656.
TEST(DefaultOnlineService, AFullQueueGrowsForAPayloadAndDropsAnEventWithout) {
    const GrowCase cases[] = {
        {64, 8, 128},  // 4 x 8 below the capacity: by the capacity
        {64, 16, 128}, // equal
        {64, 40, 224}, // 4 x 40 above: by that
        {256, 100, 656},
    };
    for (const GrowCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.capacity << " bytes, payload " << c.payload);
        EventQueue queue(c.capacity);
        DefaultOnlineService service(&queue);
        std::vector<uint8_t> payload(c.payload, 0x5C);
        int posted = 0;
        // The loop stops at the first growth, so the last post is the one that did not fit. It is
        // counted too: the event that triggers the growth must be stored, not lost.
        while (queue.capacity() == c.capacity) {
            service.implEnqueueEvent(payload.data(), payload.size(), 3);
            ++posted;
        }
        EXPECT_EQ(queue.capacity(), c.grownTo);
        std::vector<uint8_t> read(c.payload);
        // Reading everything back in full checks that growing keeps the queued events, their types
        // and their payload bytes intact.
        for (int i = 0; i < posted; ++i) {
            ASSERT_EQ(queue.consumeEvent(read.data(), c.payload), 3);
            EXPECT_EQ(read, payload) << i;
        }
        EXPECT_TRUE(queue.isEmpty());
    }

    EventQueue queue(64);
    DefaultOnlineService service(&queue);
    for (int i = 0; i < 100; ++i) {
        service.updateStat("s", i);
    }
    EXPECT_EQ(queue.capacity(), 64u) << "events without payload never grow the queue";
    // How many events fit in 64 bytes depends on the queue's own record size, so the test only
    // asks that some were kept and some dropped.
    const size_t kept = drainTypes(queue).size();
    EXPECT_GT(kept, 0u);
    EXPECT_LT(kept, 100u);
}

// A failed result is still a complete record: notFound keeps the leaderboard id and zeroes the
// rest, while notSubmitted has no id and uses -1 for both ranks. The volume 0.25 is exact in
// binary, so plain equality works.
TEST(OnlineEvents, FactoriesFillTheRecords) {
    const auto found = LeaderboardFoundEvent::from(LeaderboardID{5}, 12);
    EXPECT_EQ(found.leaderboard, 5u);
    EXPECT_EQ(found.value, 12u);
    EXPECT_EQ(found.found, 1u);
    const auto missing = LeaderboardFoundEvent::notFound(LeaderboardID{6});
    EXPECT_EQ(missing.leaderboard, 6u);
    EXPECT_EQ(missing.value, 0u);
    EXPECT_EQ(missing.found, 0u);
    const auto submitted = LeaderboardScoreSubmittedEvent::fromOldRankNewRank(LeaderboardID{7}, 9, 3);
    EXPECT_EQ(submitted.leaderboard, 7u);
    EXPECT_EQ(submitted.oldRank, 9);
    EXPECT_EQ(submitted.newRank, 3);
    EXPECT_TRUE(submitted.submitted);
    const auto refused = LeaderboardScoreSubmittedEvent::notSubmitted();
    EXPECT_EQ(refused.leaderboard, 0u);
    EXPECT_EQ(refused.oldRank, -1);
    EXPECT_EQ(refused.newRank, -1);
    EXPECT_FALSE(refused.submitted);
    const auto playing = MusicEvent::fromVolume(0.25f);
    EXPECT_EQ(playing.volume, 0.25f);
    EXPECT_EQ(playing.playing, 1u);
    const auto silent = MusicEvent::notPlaying();
    EXPECT_EQ(silent.volume, 0.0f);
    EXPECT_EQ(silent.playing, 0u);
    EXPECT_STREQ(ErrorEvent::from("offline").message, "offline");
    const auto received =
        LeaderboardEntriesReceivedEvent::from(LeaderboardID{8}, LeaderboardRequest{0x10002}, 4);
    EXPECT_EQ(received.leaderboard, 8u);
    EXPECT_EQ(received.request, 0x10002u);
    EXPECT_EQ(received.count, 4u);
}

// Equal texts share one pointer and a holder count. The text stays in the interner while the count
// is above zero and leaves it with the last release.
TEST(StringPool, TheLastHolderFreesTheText) {
    StringPool pool;
    const char* first = pool.acquire("Pimo");
    const char* second = pool.acquire("Pimo");
    EXPECT_EQ(first, second);
    EXPECT_EQ(pool.holders("Pimo"), 2u);
    pool.release("Pimo");
    EXPECT_EQ(pool.holders("Pimo"), 1u);
    EXPECT_EQ(pool.interner.find("Pimo"), 0);
    pool.release("Pimo");
    EXPECT_EQ(pool.holders("Pimo"), 0u);
    EXPECT_EQ(pool.interner.find("Pimo"), -1) << "freed";
    // Releasing a text that is already freed, or was never pooled, changes nothing, and the same
    // text can be acquired afresh afterwards.
    pool.release("Pimo");
    pool.release("never pooled");
    EXPECT_STREQ(pool.acquire("Pimo"), "Pimo");
}

TEST(UserCache, ThousandUsersSharingBucketsAreAllFound) {
    StringPool pool;
    UserCache cache(&pool, nullptr);
    std::map<uint64_t, std::string> model;
    // Ids that differ only above bit 12 share a bucket until the index passes 4096.
    for (uint64_t i = 0; i < 1000; ++i) {
        // The low part runs from 0 to 7 and the rest is shifted above it: i = 9 gives 1 | 1 << 12
        // = 4097. A thousand distinct ids therefore crowd into few buckets, and a lookup must
        // compare whole ids.
        const uint64_t id = (i % 8) | (i / 8) << 12;
        const std::string name = "user" + std::to_string(i);
        // The name string dies at the end of each pass, so the later lookups only work because the
        // cache keeps its own pooled text and not the caller's pointer.
        cache.storeUserInfo(UserInformation{UserID{id}, name.c_str(), i});
        model[id] = name;
    }
    EXPECT_EQ(cache.bucketCount(), 1024u) << "a power of two, at least the record count";
    for (const auto& [id, name] : model) {
        char buffer[32];
        ASSERT_TRUE(cache.getUserName(UserID{id}, buffer, sizeof(buffer))) << id;
        EXPECT_EQ(std::string(buffer), name);
        EXPECT_GE(cache.implFind(UserID{id}), 0);
    }
    // Id 8 was never stored: low parts stop at 7, and the next ids start at 4096.
    EXPECT_EQ(cache.implFind(UserID{8}), -1);
    char buffer[8] = "?";
    EXPECT_FALSE(cache.getUserName(UserID{8}, buffer, sizeof(buffer)));
    EXPECT_EQ(pool.holders("user999"), 1u);
    // Pool is declared before the cache and so outlives it, which dispose needs in order to
    // release the names.
    cache.dispose();
    EXPECT_EQ(pool.holders("user999"), 0u) << "dispose gives the names back";
}

// The size counts the terminator: "Kithling" has 8 characters and needs 9 bytes. A name that does
// not fit is not cut short; the buffer gets an empty text, and the result stays true because the
// name is known.
TEST(UserCache, ASmallBufferGetsTheEmptyTextAndTrue) {
    StringPool pool;
    UserCache cache(&pool, nullptr);
    const UserInformation users[] = {{UserID{1}, "Kithling", 0}, {UserID{2}, nullptr, 0}};
    cache.storeUserInfo(Span<const UserInformation>(users, 2));
    const struct {
        uint64_t id;
        uint64_t size;
        bool result;
        const char* text;
    } cases[] = {
        {1, 9, true, "Kithling"}, // exactly fits
        {1, 8, true, ""},         // one short
        {1, 1, true, ""},
        {2, 9, false, ""}, // known, but no name
    };
    for (const auto& c : cases) {
        char buffer[16];
        // With no zero byte in the buffer beforehand, an empty text can only come from a
        // terminator that getUserName wrote, also in the case that returns false.
        memset(buffer, 'z', sizeof(buffer));
        EXPECT_EQ(cache.getUserName(UserID{c.id}, buffer, c.size), c.result) << c.id << " " << c.size;
        EXPECT_STREQ(buffer, c.text) << c.id << " " << c.size;
    }
    EXPECT_EQ(pool.holders("Kithling"), 1u);
    // Storing the same id again takes a second hold on the name, so the count follows stored
    // records and not distinct users.
    cache.storeUserInfo(users[0]);
    EXPECT_EQ(pool.holders("Kithling"), 2u) << "each record holds its name";
}

} // namespace
