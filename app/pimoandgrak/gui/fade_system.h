// Three small presentation systems: the full-screen fade colour, kept across
// worlds and eased by a coroutine wait; clouds drifting sideways at random
// speeds and wrapping around the board; and a pause overlay with the pause
// menu sliding to its place (the application does not create that one).
// Main thread only; waitFade runs inside a coroutine of the world.
#pragma once

#include <cstdint>

#include "pimoandgrak/components/components.h"
#include "world/system.h"
#include "yl_core/yl_math_types.h"

namespace yorla {
class EventQueue;
}

namespace pimoandgrak {

class FadeSystem : public yorla::entity::DefaultSystem {
public:
    explicit FadeSystem(yorla::EventQueue* appEvents) : appEvents(appEvents) {}

    // The last slot with a ScreenFade starts with s_fadeColor.
    void awake3(yorla::entity::World& world) override;
    // Hands the world's ScreenFade colour back to s_fadeColor.
    void frame(const yorla::ComponentPool& pool, yorla::entity::World& world) override;
    void getDescription(yorla::SystemDescription& description) const override;

    // Inside a coroutine: eases the ScreenFade colour linearly from its value
    // at the first step to the target over `seconds` of world time; the first
    // step comes one step after the call, the last lands on the target. A
    // world without ScreenFade waits as long and changes no colour.
    void waitFade(yorla::entity::World& world, const yorla::Color4& target, float seconds) const;
    void waitFadeIn(yorla::entity::World& world, float seconds, const yorla::Color3& rgb) const;
    void waitFadeOut(yorla::entity::World& world, float seconds, const yorla::Color3& rgb) const;

    yorla::EventQueue* appEvents;
    yorla::Entity screenFade{0};

    // The colour drawn over the picture; survives world changes.
    static yorla::Color4 s_fadeColor;
};

class CloudSystem : public yorla::entity::DefaultSystem {
public:
    // Seeds the random state from the calendar clock.
    CloudSystem();

    // One direction for the world, a random speed for each cloud.
    void awake3(yorla::entity::World& world) override;
    // Moves the clouds and wraps those that left the board.
    void frame2(yorla::entity::World& world) override;
    void getDescription(yorla::SystemDescription& description) const override;

    float minSpeedFactor = 0.4f;
    float maxSpeedFactor = 0.75f;
    float direction = 1.0f;
    uint64_t random;
};

class PauseTransitionSystem : public yorla::entity::DefaultSystem {
public:
    // `alphaRate`: overlay alpha units per second.
    explicit PauseTransitionSystem(float alphaRate) : alphaRate(alphaRate) {}

    void awake3(yorla::entity::World& world) override;
    void frame(const yorla::ComponentPool& pool, yorla::entity::World& world) override;
    void getDescription(yorla::SystemDescription& description) const override;

    float* alpha = nullptr;
    GameState* gameState = nullptr;
    float alphaRate;
    bool pauseMenuPlaced = false;
};

} // namespace pimoandgrak
