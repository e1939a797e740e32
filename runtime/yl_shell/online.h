// The online service's bring-up: settings, a private heap, the mutex-guarded
// event queue, the user cache, and the offline service that answers every
// request locally. Main thread only, apart from the guarded queue and caches.
#pragma once

#include <cstdint>

#include "yl_core/event_queue.h"
#include "yl_core/span.h"
#include "yl_core/string_interner.h"
#include "yl_shell/onlineservice.h"
#include "yl_shell/user_cache.h"

namespace yorla {

struct OnlineSettings {
    const char* name;       // null or empty: "Development"
    uint64_t heapSize;      // 0: 16,384 bytes
    YlAllocator* allocator; // null: the default allocator
};

// Answers offline: the stated events, zeros and false, nothing else.
class DefaultOnlineService : public OnlineService {
public:
    // Posts to the queue, under the guard's lock when one is given.
    explicit DefaultOnlineService(EventQueue* queue, MutexedEventQueue* guard = nullptr);
    ~DefaultOnlineService() override;

    // Does nothing.
    void onlineInit(YlAllocator* allocator) override;
    // Does nothing.
    void onlineShut() override;
    // Posts type 5 without payload.
    void requestStats() override;
    // Does nothing.
    void resetStats() override;
    // Does nothing.
    void createLeaderboard(const char* name, LeaderboardType type, LeaderboardSortOrder order) override;
    // Does nothing.
    void findLeaderboard(const char* name) override;
    // Does nothing.
    void submitLeaderboardScore(LeaderboardID leaderboard, const LeaderboardScore& score) override;
    // Does nothing.
    void requestLeaderboardEntries(LeaderboardID leaderboard, LeaderboardRequestType type, int first,
                                   int last) override;
    // Does nothing.
    void readLeaderboardEntries(LeaderboardRequest request, LeaderboardEntry* out, uint64_t max) override;
    // Does nothing.
    void requestUserInfo(const UserID* ids, uint64_t count, UserAvatarType type, UserCache* cache) override;
    bool setUser(UserID user) override;
    // Posts type 1 without payload.
    void updateAchievement(const char* name, int progress, int maximum) override;
    // False for each.
    void readAchievements(const char* const* names, bool* out, uint64_t count) const override;
    // Posts type 6 without payload.
    void updateStat(const char* name, int value) override;
    // 0 for each.
    void readStats(const char* const* names, int* out, uint64_t count) const override;
    // Null, 0.
    Blob<const uint8_t> readPictureData(UserPic picture, YlAllocator* allocator) const override;
    // The first call posts the authentication event (user 0, state 0).
    void pumpEvents() override;

    // A full queue grows for a payload (by the larger of its capacity and 4 x
    // size; a second failure stops the program) and drops an event without one.
    void implEnqueueEvent(const void* payload, uint64_t size, int type);

    StringInterner interner;
    EventQueue* queue;
    bool authenticated = false;

private:
    MutexedEventQueue* m_guard;
};

extern OnlineSettings online_settings;
extern YlAllocator online_allocator;
extern MutexedEventQueue* online_eventQueueInstance;
extern StringPool* online_stringPool;
extern UserCache* online_userCache;
extern OnlineService* online_serviceInstance;
extern bool online_isInitialized;

// Takes the heap block (out of memory is fatal) and builds the queue, the pool,
// the user cache and, when none is set, the offline service.
void online_init(const OnlineSettings& settings);
// Tears everything down when it is up.
void online_shut();
// The service's pumpEvents.
void online_frame();
OnlineService* online_service();
// The queue and its mutex: lock around every use.
MutexedEventQueue* online_eventQueue();
void online_requestUserInfo(Span<const UserID> ids, UserAvatarType type = UserAvatarType{0});
// False while the service is not up.
bool online_getUserName(UserID id, char* buffer, uint64_t size);

} // namespace yorla
