// Flip-book animations of the game's sprites: the names the game's code uses
// by number, resolved per world; animations started by number or name; every
// running animation stepped at 24 frames per second of world time, with the
// frame rules of dust, red buttons, tap markers, mood and speech bubbles and
// teleport effects; the turning of Rotate entities; the start of moving
// credits. Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "pimoandgrak/components/components.h"
#include "world/sprite_animation.h"
#include "world/system.h"
#include "world/world.h"

namespace yorla {
class ResourceCache;
}

namespace pimoandgrak {

enum AnimationEnum : uint32_t {
    Animation_BlowingOneBlow = 0,
    Animation_BlowingOneWalk = 1,
    Animation_BlowingOneLand = 2,
    Animation_BlowingOneBlocked = 3,
    Animation_BlowingOneFall = 4,
    Animation_BlowingOneDeath = 5,
    Animation_Click = 6,
    Animation_ColdOneIdle = 7,
    Animation_ColdOneIdleBizzle = 8,
    Animation_ColdOneBlink = 9,
    Animation_ColdOneBeam = 10,
    Animation_ColdOneLand = 11,
    Animation_DeadOneFall = 12,
    Animation_DeadOneIdle = 13,
    Animation_DeadOneLand = 14,
    Animation_Dust = 15,
    Animation_Walk = 16,
    Animation_Talk = 17,
    Animation_Jump = 18,
    Animation_Land = 19,
    Animation_Idle = 20,
    Animation_Idle1 = 21,
    Animation_Idle2 = 22,
    Animation_Idle3 = 23,
    Animation_Beam = 24,
    Animation_WontFall = 25,
    Animation_WontClimb = 26,
    Animation_Hover = 27,
    Animation_Fly = 28,
    Animation_WindLost = 29,
    Animation_WindLost2 = 30,
    Animation_Fall = 31,
    Animation_WontTalk = 32,
    Animation_Emotion = 33,
    Animation_Turnaround = 34,
    Animation_LazyOneBlink = 35,
    Animation_LazyOneDeath = 36,
    Animation_LazyOneWalk = 37,
    Animation_LazyOneLand = 38,
    Animation_MagicOneBlink = 39,
    Animation_MagicOneIdle = 40,
    Animation_MagicOneMagic = 41,
    Animation_MagicOneLand = 42,
    Animation_MagicOneWalk = 43,
    Animation_MagicOneDeath = 44,
    Animation_MoodGrak = 45,
    Animation_MoodPimo = 46,
    Animation_RedButtonUnpressed = 47,
    Animation_RedButtonPressed = 48,
    Animation_ScaredOneIdleUp = 49,
    Animation_ScaredOneGoDown = 50,
    Animation_ScaredOneIdleDown = 51,
    Animation_ScaredOneBlinkDown = 52,
    Animation_ScaredOneGoUp = 53,
    Animation_TalkPimo = 54,
    Animation_TalkGrak = 55,
    Animation_TalkBurst = 56,
    Animation_Teleport1 = 57,
    Animation_Teleport2 = 58,
    Animation_Teleport3 = 59,
    Animation_WalkMarkIdle = 60,
    Animation_WalkMarkAppear = 61,
    Animation_WalkMarkDissolve = 62,
    Animation_Count = 63,
};

// A row applies to entities whose component of that type is active.
struct AnimationMapping {
    uint32_t componentType;
    uint32_t animation; // AnimationEnum
    const char* name;
};

extern const AnimationMapping PimoAndGrak_AnimationMappings[Animation_Count];

// Splits at commas and appends each piece with every white-space character
// removed; an empty text appends nothing, nor does a comma at the very end.
void extractAnimationStrings(const std::string& text, std::vector<std::string>& out);

class AnimationSystem : public yorla::entity::DefaultSystem {
public:
    static constexpr uint32_t k_finished = 0xFFFFFFFF;
    static constexpr uint32_t k_finishedToo = 0xFFFFFFFE;

    // framePeriod: microseconds of world time per frame step.
    AnimationSystem(yorla::ResourceCache* cache, int64_t framePeriod);

    // The animation's first frame, shown once before the next step. The
    // entity's sprite animation must be loaded (else fatal "Invalid handle").
    void startAnimation(Animation* animation, AnimationEnum which) const;
    // The same for an animation the entity's asset names.
    void startAnimation(Animation* animation, const char* name) const;

    // Resolves the table's names per entity, checks the listed names, seeds
    // the random loops and starts the decorations. A name the asset lacks is
    // a data error in the asset's file scope: "Cannot find Animation %s".
    void awake3(yorla::entity::World& world) override;
    // Turns the Rotate entities; at most one frame step per call.
    void frame2(yorla::entity::World& world) override;
    void getDescription(yorla::SystemDescription& description) const override;

    // The sprite animation of the entity's record; fatal when it is not loaded.
    const yorla::SpriteAnimation& spriteAnimationOf(const Animation& animation) const;

    yorla::ResourceCache* resourceCache;
    uint16_t animationIndices[Animation_Count];
    int64_t framePeriod;
    int64_t lastFrameTime;

private:
    void stepEntity(yorla::entity::World& world, uint32_t slot, Animation& animation,
                    const yorla::SpriteAnimation& asset) const;
};

} // namespace pimoandgrak
