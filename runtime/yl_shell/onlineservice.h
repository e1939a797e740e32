// The engine's interface to an online service: player identity, statistics,
// achievements, leaderboards, user names and pictures. Only the interface is
// here; an implementation answers each operation (the offline one answers
// locally and posts the events an application waits for).
#pragma once

#include <cstdint>

#include "yl_core/handle.h"
#include "yl_runtime/yl_allocator.h"
#include "yl_shell/yl_icloud.h"

namespace yorla {

// A 64-bit identifier kept apart from others of another tag.
template <class Tag> struct GenericID {
    uint64_t value = 0;
};

struct IDTagUser {};
struct IDTagLeaderboard {};

using UserID = GenericID<IDTagUser>;
using LeaderboardID = GenericID<IDTagLeaderboard>;
using LeaderboardRequest = HandleT<uint32_t, 16, 16, HandleTagLeaderboardRequest>;
using UserPic = HandleT<uint32_t, 16, 16, HandleTagUserPic>;

enum class LeaderboardType : int32_t;
enum class LeaderboardSortOrder : int32_t;
enum class LeaderboardRequestType : int32_t;
enum class UserAvatarType : int32_t;

struct LeaderboardScore;
class UserCache;

struct LeaderboardEntry {
    uint64_t user;
    const void* data;
    uint64_t dataSize;
    int32_t rank;
    int32_t value; // copied unchanged
};

class OnlineService {
public:
    virtual ~OnlineService() = default;
    virtual void onlineInit(YlAllocator* allocator) = 0;
    virtual void onlineShut() = 0;
    virtual void requestStats() = 0;
    virtual void resetStats() = 0;
    virtual void createLeaderboard(const char* name, LeaderboardType type, LeaderboardSortOrder order) = 0;
    virtual void findLeaderboard(const char* name) = 0;
    virtual void submitLeaderboardScore(LeaderboardID leaderboard, const LeaderboardScore& score) = 0;
    virtual void requestLeaderboardEntries(LeaderboardID leaderboard, LeaderboardRequestType type, int first,
                                           int last) = 0;
    virtual void readLeaderboardEntries(LeaderboardRequest request, LeaderboardEntry* out, uint64_t max) = 0;
    virtual void requestUserInfo(const UserID* ids, uint64_t count, UserAvatarType type, UserCache* cache) = 0;
    virtual bool setUser(UserID user) = 0;
    virtual void updateAchievement(const char* name, int progress, int maximum) = 0;
    virtual void readAchievements(const char* const* names, bool* out, uint64_t count) const = 0;
    virtual void updateStat(const char* name, int value) = 0;
    virtual void readStats(const char* const* names, int* out, uint64_t count) const = 0;
    virtual Blob<const uint8_t> readPictureData(UserPic picture, YlAllocator* allocator) const = 0;
    virtual void pumpEvents() = 0;
};

} // namespace yorla
