// The application's event vocabulary: the i16 type of each record in the app
// event queue, and the payloads that carry one.
#pragma once

#include <cstdint>

namespace pimoandgrak {

enum AppEventType : int16_t {
    AppEvent_Invalid = -1,
    AppEvent_LevelFinished = 0,
    AppEvent_VideoFinished = 1,
    AppEvent_LoadingScreenFinished = 2,
    AppEvent_Quit = 3,
    AppEvent_LoadingComplete = 4, // i32 loading slot
    AppEvent_SavegameFound = 5,
    AppEvent_SavegameMissing = 6,
    AppEvent_SavegameLoaded = 7, // SavegameLoadedEvent
};

// The storage entry's message and whether the stored progress was taken.
struct SavegameLoadedEvent {
    const char* message;
    uint64_t success; // 0 or 1
};

static_assert(sizeof(SavegameLoadedEvent) == 16);

} // namespace pimoandgrak
