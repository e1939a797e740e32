// The loading screen before each level: the level number and its hint, a
// loading text while the level loads, then the prompt once the flow has
// reached its loading-screen state. Main thread only.
#pragma once

#include <cstdint>

#include "pimoandgrak/components/components.h"
#include "world/system.h"
#include "world/world.h"
#include "yl_core/dynarray.h"

namespace yorla {
class CoroutineSystem;
class EventQueue;
class ResourceCache;
} // namespace yorla

namespace pimoandgrak {

struct AppFlowStateMachine;
class FadeSystem;
class PlayerInputSystem;
class SoundSystem;

// One hint per level index 0 to 79.
extern const char* const LoadingScreen_Descriptions[80];

class LoadingScreenSystem : public yorla::entity::DefaultSystem {
public:
    // Stores the pointers; the resource cache is not kept.
    LoadingScreenSystem(yorla::ResourceCache* cache, yorla::CoroutineSystem* coroutines,
                        const PlayerInputSystem* input, yorla::EventQueue* appEvents, FadeSystem* fades,
                        SoundSystem* sound, AppFlowStateMachine* flow);

    // Interns the hints, and fills the texts for the flow's current level: a
    // level outside 0..79 shows the hint at index 6.
    void awake3(yorla::entity::World& world) override;
    // Phases 0-3: waits for the flow's loading-screen state, then swaps the
    // loading text for the prompt the next frame and is ready a frame later;
    // then the exit action leaves ("LoadingScreenFinished"), as it leaves the
    // quit screen at any time ("LevelFinished"). Only the first press leaves.
    void frame2(yorla::entity::World& world) override;
    // The hint list emptied.
    void shutdown() override;
    void getDescription(yorla::SystemDescription& description) const override;

    yorla::CoroutineSystem* coroutineSystem;
    FadeSystem* fadeSystem;
    SoundSystem* soundSystem;
    const PlayerInputSystem* playerInput;
    yorla::EventQueue* appEvents;
    AppFlowStateMachine* appFlow;
    int32_t phase = 0;
    Text* prompt = nullptr;
    Text* loading = nullptr;
    Text* description = nullptr;
    yorla::DynArray<uint64_t> hints;
    bool leaving = false; // a leave has begun in this world; reset at awake

private:
    void leave(int32_t event);
};

} // namespace pimoandgrak
