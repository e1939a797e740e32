/*
 * Keeps one online service running over a private heap and answers for it offline when the
 * application supplies none. Online_init carves the queue, string pool, user cache and, if needed,
 * a DefaultOnlineService from one block, and online_shut undoes this in reverse. The offline
 * service posts its events to the raw queue under the guard's lock, while consumers reach that
 * same queue through online_eventQueue. Online_frame and online_requestUserInfo use the service
 * pointer unchecked, so they belong between online_init and online_shut.
 */
#include "yl_shell/online.h"

#include <cstring>
#include <new>

#include "yl_runtime/yl_allocators.h"
#include "yl_runtime/yl_memory.h"

namespace yorla {

namespace {

constexpr const char* k_defaultName = "Development";
constexpr uint64_t k_defaultHeapSize = 16384;
constexpr uint32_t k_queueCapacity = 4096;

// The guard keeps the address of its sibling queue, so an object of this type must stay where it
// was built.
struct GuardedQueue {
    explicit GuardedQueue(YlAllocator* allocator) : queue(k_queueCapacity, allocator), guarded(&queue) {}
    EventQueue queue;
    MutexedEventQueue guarded; // declared after the queue: detached first
};

// Static because online_allocator is wrapped around its address for as long as the service is up.
YlHeap s_heap{};
void* s_heapBlock = nullptr;
GuardedQueue* s_queue = nullptr;
// The service online_init made; one set by the application is left to it.
DefaultOnlineService* s_ownService = nullptr;

// Works only once online_allocator wraps the heap. Exhaustion goes to ylMemory_outOfMemory, so
// callers don't test for null.
template <class T, class... Args> T* createInHeap(Args&&... args) {
    void* block = ylAllocator_alloc(&online_allocator, sizeof(T), alignof(T));
    if (!block) {
        ylMemory_outOfMemory(sizeof(T));
    }
    return new (block) T(static_cast<Args&&>(args)...);
}

// T must be the type that was created, since its size is handed back to the heap; that is why the
// offline service is kept as a DefaultOnlineService pointer and not by its base. The object must
// not be null.
template <class T> void destroyInHeap(T* object) {
    object->~T();
    ylAllocator_freeSize(&online_allocator, object, sizeof(T));
}

} // namespace

OnlineSettings online_settings{};
YlAllocator online_allocator{};
MutexedEventQueue* online_eventQueueInstance = nullptr;
StringPool* online_stringPool = nullptr;
UserCache* online_userCache = nullptr;
// Set before online_init, it is used as it stands and survives online_shut, so a later online_init
// picks it up again.
OnlineService* online_serviceInstance = nullptr;
bool online_isInitialized = false;

DefaultOnlineService::DefaultOnlineService(EventQueue* queue_, MutexedEventQueue* guard)
    : interner(nullptr), queue(queue_), m_guard(guard) {}

DefaultOnlineService::~DefaultOnlineService() {
    interner.dispose();
}

void DefaultOnlineService::onlineInit(YlAllocator*) {}

void DefaultOnlineService::onlineShut() {}

void DefaultOnlineService::requestStats() {
    implEnqueueEvent(nullptr, 0, int(OnlineEventType::StatsReceived));
}

void DefaultOnlineService::resetStats() {}

void DefaultOnlineService::createLeaderboard(const char*, LeaderboardType, LeaderboardSortOrder) {}

void DefaultOnlineService::findLeaderboard(const char*) {}

void DefaultOnlineService::submitLeaderboardScore(LeaderboardID, const LeaderboardScore&) {}

void DefaultOnlineService::requestLeaderboardEntries(LeaderboardID, LeaderboardRequestType, int, int) {}

void DefaultOnlineService::readLeaderboardEntries(LeaderboardRequest, LeaderboardEntry*, uint64_t) {}

void DefaultOnlineService::requestUserInfo(const UserID*, uint64_t, UserAvatarType, UserCache*) {}

// Accepts any user but stores nothing: the authentication event still names user 0.
bool DefaultOnlineService::setUser(UserID) {
    return true;
}

void DefaultOnlineService::updateAchievement(const char*, int, int) {
    implEnqueueEvent(nullptr, 0, int(OnlineEventType::AchievementUpdated));
}

void DefaultOnlineService::readAchievements(const char* const*, bool* out, uint64_t count) const {
    for (uint64_t i = 0; i < count; ++i) {
        out[i] = false;
    }
}

void DefaultOnlineService::updateStat(const char*, int) {
    implEnqueueEvent(nullptr, 0, int(OnlineEventType::StatUpdated));
}

void DefaultOnlineService::readStats(const char* const*, int* out, uint64_t count) const {
    for (uint64_t i = 0; i < count; ++i) {
        out[i] = 0;
    }
}

Blob<const uint8_t> DefaultOnlineService::readPictureData(UserPic, YlAllocator*) const {
    return Blob<const uint8_t>{nullptr, 0};
}

void DefaultOnlineService::pumpEvents() {
    // Makes the authentication event a one-time post for the life of the object; later frames
    // return here.
    if (authenticated) {
        return;
    }
    authenticated = true;
    const AuthEvent event = AuthEvent::from(UserID{0}, AuthEvent::State{0});
    implEnqueueEvent(&event, sizeof(event), int(OnlineEventType::Auth));
}

// Size is narrowed to 32 bits and type to 16, so a type of 65537 would arrive as 1. With no guard,
// the caller must keep other threads off the queue.
void DefaultOnlineService::implEnqueueEvent(const void* payload, uint64_t size, int type) {
    if (m_guard) {
        m_guard->lock();
    }
    // Without a payload the queue never grows: a full one drops the event.
    queue->enqueueEvent(payload, static_cast<uint32_t>(size), static_cast<int16_t>(type));
    if (m_guard) {
        m_guard->unlock();
    }
}

void online_init(const OnlineSettings& settings) {
    // Copies the name's pointer, not its text, so the caller's string must live until online_shut.
    online_settings = settings;
    if (!online_settings.name || !online_settings.name[0]) {
        online_settings.name = k_defaultName;
    }
    // The default is written back into the settings because online_shut frees the block by this
    // size: a request of 0 is both allocated and freed as 16384.
    if (online_settings.heapSize == 0) {
        online_settings.heapSize = k_defaultHeapSize;
    }
    if (!online_settings.allocator) {
        online_settings.allocator = ylMemory_defaultAllocator();
    }

    s_heapBlock = ylAllocator_alloc(online_settings.allocator, online_settings.heapSize, 16);
    if (!s_heapBlock) {
        ylMemory_outOfMemory(online_settings.heapSize);
    }
    s_heap = ylAllocator_createHeap(s_heapBlock, online_settings.heapSize);
    online_allocator = ylAllocator_heapWrap(&s_heap);

    s_queue = createInHeap<GuardedQueue>(&online_allocator);
    online_eventQueueInstance = &s_queue->guarded;
    online_stringPool = createInHeap<StringPool>(&online_allocator);
    // Built on the pool, which therefore has to exist first and be destroyed after it.
    online_userCache = createInHeap<UserCache>(online_stringPool, &online_allocator);
    if (!online_serviceInstance) {
        s_ownService = createInHeap<DefaultOnlineService>(&s_queue->queue, &s_queue->guarded);
        online_serviceInstance = s_ownService;
    }
    // Queue, pool and cache are ready for the service here, but online_getUserName still returns
    // false until the flag below is set.
    online_serviceInstance->onlineInit(&online_allocator);
    online_isInitialized = true;
}

void online_shut() {
    if (!online_isInitialized) {
        return;
    }
    // Runs while the queue and cache still exist, so a service can use them in its shutdown.
    online_serviceInstance->onlineShut();
    if (s_ownService) {
        destroyInHeap(s_ownService);
        s_ownService = nullptr;
        online_serviceInstance = nullptr;
    }
    destroyInHeap(online_userCache);
    online_userCache = nullptr;
    destroyInHeap(online_stringPool);
    online_stringPool = nullptr;
    destroyInHeap(s_queue);
    s_queue = nullptr;
    online_eventQueueInstance = nullptr;
    // Comes after the last destroyInHeap, since each of those returns memory to this heap.
    ylAllocator_destroyHeap(&s_heap);
    // Must precede the reset of online_settings, which holds the allocator and size needed here.
    ylAllocator_freeSize(online_settings.allocator, s_heapBlock, online_settings.heapSize);
    s_heapBlock = nullptr;
    online_allocator = YlAllocator{};
    online_settings = OnlineSettings{};
    online_isInitialized = false;
}

void online_frame() {
    online_serviceInstance->pumpEvents();
}

OnlineService* online_service() {
    return online_serviceInstance;
}

MutexedEventQueue* online_eventQueue() {
    return online_eventQueueInstance;
}

void online_requestUserInfo(Span<const UserID> ids, UserAvatarType type) {
    online_serviceInstance->requestUserInfo(ids.data, ids.count, type, online_userCache);
}

bool online_getUserName(UserID id, char* buffer, uint64_t size) {
    // The cache pointer is null outside online_init and online_shut; the buffer is left untouched
    // in that case.
    if (!online_isInitialized) {
        return false;
    }
    return online_userCache->getUserName(id, buffer, size);
}

} // namespace yorla
