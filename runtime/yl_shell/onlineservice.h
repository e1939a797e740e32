// The engine's interface to an online service: player identity, statistics,
// achievements, leaderboards, user names and pictures, with the events it
// posts. DefaultOnlineService (online.h) is the offline one.
#pragma once

#include <cstdint>

#include "yl_core/handle.h"
#include "yl_runtime/yl_allocator.h"
#include "yl_shell/yl_icloud.h"

namespace yorla {

// A 64-bit identifier kept apart from others of another tag.
template <class Tag> struct GenericID { uint64_t value = 0; };

// The tags are empty and never stored; they only make UserID and LeaderboardID different types, so
// passing one where the other is expected does not compile.
struct IDTagUser {};
struct IDTagLeaderboard {};

using UserID = GenericID<IDTagUser>;
using LeaderboardID = GenericID<IDTagLeaderboard>;
using LeaderboardRequest = HandleT<uint32_t, 16, 16, HandleTagLeaderboardRequest>;
using UserPic = HandleT<uint32_t, 16, 16, HandleTagUserPic>;

// The fixed underlying type lets these enums be passed by value below without their enumerators
// being listed here.
enum class LeaderboardType : int32_t;
enum class LeaderboardSortOrder : int32_t;
enum class LeaderboardRequestType : int32_t;
enum class UserAvatarType : int32_t;

struct LeaderboardScore;
class UserCache;

// The types of the events a service posts; the payload records below.
enum class OnlineEventType : int16_t {
    Auth = 0,
    AchievementUpdated = 1, // no payload
    LeaderboardFound = 2,
    LeaderboardEntriesReceived = 3,
    LeaderboardScoreSubmitted = 4,
    StatsReceived = 5, // no payload
    StatUpdated = 6,   // no payload
    Music = 7,
    Error = 8,
};

// The user and state are kept as plain integers; from() unwraps the identifier and casts the
// state, so a reader casts the number back to State.
struct AuthEvent {
    enum class State : uint32_t;
    uint64_t user;
    uint32_t state;
    static AuthEvent from(UserID user, State state) { return AuthEvent{user.value, uint32_t(state)}; }
};

// requestLeaderboardEntries returns nothing, so a reader takes the handle for
// readLeaderboardEntries from `request` here and can size its array by `count`.
struct LeaderboardEntriesReceivedEvent {
    uint64_t leaderboard;
    uint32_t request; // LeaderboardRequest
    uint32_t count;
    static LeaderboardEntriesReceivedEvent from(LeaderboardID id, LeaderboardRequest request,
                                                uint32_t count) {
        return {id.value, request.value, count};
    }
};

// Test `found`, not `value`: a leaderboard found with value 0 gives {id, 0, 1}, and one not found
// {id, 0, 0}.
struct LeaderboardFoundEvent {
    uint64_t leaderboard;
    uint32_t value;
    uint32_t found; // 1 or 0
    static LeaderboardFoundEvent from(LeaderboardID id, uint32_t value) { return {id.value, value, 1}; }
    static LeaderboardFoundEvent notFound(LeaderboardID id) { return {id.value, 0, 0}; }
};

// Test `submitted` before the other fields: notSubmitted() carries leaderboard 0 and both ranks
// -1, so it does not tell which leaderboard was meant.
struct LeaderboardScoreSubmittedEvent {
    uint64_t leaderboard;
    int32_t oldRank;
    int32_t newRank;
    bool submitted;
    static LeaderboardScoreSubmittedEvent fromOldRankNewRank(LeaderboardID id, int32_t oldRank,
                                                             int32_t newRank) {
        return {id.value, oldRank, newRank, true};
    }
    static LeaderboardScoreSubmittedEvent notSubmitted() { return {0, -1, -1, false}; }
};

// Silence and no music differ only in `playing`: fromVolume(0.0f) gives {0, 1}, notPlaying() gives
// {0, 0}.
struct MusicEvent {
    float volume;
    uint32_t playing; // 1 or 0
    static MusicEvent fromVolume(float volume) { return {volume, 1}; }
    static MusicEvent notPlaying() { return {0.0f, 0}; }
};

// Holds the pointer alone, so the text has to stay alive until the event has been read.
struct ErrorEvent {
    const char* message;
    static ErrorEvent from(const char* message) { return {message}; }
};

struct LeaderboardEntry {
    uint64_t user;
    // A plain pointer that this record never frees; `dataSize` goes with it.
    const void* data;
    uint64_t dataSize;
    int32_t rank;
    int32_t value; // copied unchanged
};

// With 64-bit pointers the fields add up to 8 + 8 + 8 + 4 + 4 = 32 with no padding; a change of
// layout that alters the size stops the build here.
static_assert(sizeof(LeaderboardEntry) == 32);

class OnlineService {
public:
    // Virtual so that deleting through this interface runs the implementation's destructor; the
    // default body does not call onlineShut.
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
    // `max` is the room in `out`, counted in entries, not bytes.
    virtual void readLeaderboardEntries(LeaderboardRequest request, LeaderboardEntry* out, uint64_t max) = 0;
    virtual void requestUserInfo(const UserID* ids, uint64_t count, UserAvatarType type,
                                 UserCache* cache) = 0;
    virtual bool setUser(UserID user) = 0;
    virtual void updateAchievement(const char* name, int progress, int maximum) = 0;
    // The arrays run in parallel: `count` names go in, and `out` needs room for `count` results.
    // readStats has the same shape.
    virtual void readAchievements(const char* const* names, bool* out, uint64_t count) const = 0;
    virtual void updateStat(const char* name, int value) = 0;
    virtual void readStats(const char* const* names, int* out, uint64_t count) const = 0;
    virtual Blob<const uint8_t> readPictureData(UserPic picture, YlAllocator* allocator) const = 0;
    virtual void pumpEvents() = 0;
};

} // namespace yorla
