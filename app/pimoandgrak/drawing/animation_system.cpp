/*
 * Plays the sprite animations of the world and turns its rotating entities. At start-up the
 * animation names are looked up in the loaded assets and their indices kept in a table shared by
 * all entities, so awake3 has to run before anything starts an animation by its enum value. After
 * that frame2 turns entities on each call but moves the animations on at most once per frame
 * period, one entity at a time. Each step reads the position from the packed imageIndex, moves it,
 * and lets the end of an animation change the state or visibility of the entity's other
 * components.
 */
#include "pimoandgrak/drawing/animation_system.h"

#include <cctype>
#include <cmath>
#include <cstring>

#include "pimoandgrak/components/component_access.h"
#include "yl_assets/manifest.h"
#include "yl_assets/resource_cache.h"
#include "yl_runtime/yl_crash.h"
#include "yl_runtime/yl_error.h"

namespace pimoandgrak {

using yorla::SpriteAnimation;
using yorla::entity::World;

// A row ties a name in the asset of one component type to a slot of the index table; the same name
// may recur under other types. The size is fixed by Animation_Count, so a surplus row fails to
// compile, but a missing one leaves a zeroed row at the end. The shared character animations are
// listed for Grak alone, so starting one on Pimo by enum uses Grak's index, and both assets must
// number them alike.
const AnimationMapping PimoAndGrak_AnimationMappings[Animation_Count] = {
    {ComponentType_BlowingOne, Animation_BlowingOneBlow, "blow"},
    {ComponentType_BlowingOne, Animation_BlowingOneWalk, "walk"},
    {ComponentType_BlowingOne, Animation_BlowingOneLand, "land"},
    {ComponentType_BlowingOne, Animation_BlowingOneBlocked, "blocked"},
    {ComponentType_BlowingOne, Animation_BlowingOneFall, "fall"},
    {ComponentType_BlowingOne, Animation_BlowingOneDeath, "death"},
    {ComponentType_Click, Animation_Click, "click"},
    {ComponentType_ColdOne, Animation_ColdOneIdle, "idle"},
    {ComponentType_ColdOne, Animation_ColdOneIdleBizzle, "idleBizzle"},
    {ComponentType_ColdOne, Animation_ColdOneBlink, "blink"},
    {ComponentType_ColdOne, Animation_ColdOneBeam, "beam"},
    {ComponentType_ColdOne, Animation_ColdOneLand, "land"},
    {ComponentType_DeadOne, Animation_DeadOneFall, "fall"},
    {ComponentType_DeadOne, Animation_DeadOneIdle, "idle"},
    {ComponentType_DeadOne, Animation_DeadOneLand, "land"},
    {ComponentType_Dust, Animation_Dust, "dust"},
    {ComponentType_Grak, Animation_Walk, "walk"},
    {ComponentType_Grak, Animation_Talk, "talk"},
    {ComponentType_Grak, Animation_Jump, "jump"},
    {ComponentType_Grak, Animation_Land, "land"},
    {ComponentType_Grak, Animation_Idle, "idle"},
    {ComponentType_Grak, Animation_Idle1, "idle1"},
    {ComponentType_Grak, Animation_Idle2, "idle2"},
    {ComponentType_Grak, Animation_Idle3, "idle3"},
    {ComponentType_Grak, Animation_Beam, "beam"},
    {ComponentType_Grak, Animation_WontFall, "wontFall"},
    {ComponentType_Grak, Animation_WontClimb, "wontClimb"},
    {ComponentType_Grak, Animation_Hover, "hover"},
    {ComponentType_Grak, Animation_Fly, "fly"},
    {ComponentType_Grak, Animation_WindLost, "windLost"},
    {ComponentType_Grak, Animation_WindLost2, "windLost2"},
    {ComponentType_Grak, Animation_Fall, "fall"},
    {ComponentType_Grak, Animation_WontTalk, "wontTalk"},
    {ComponentType_Grak, Animation_Emotion, "emotion"},
    {ComponentType_Grak, Animation_Turnaround, "turnaround"},
    {ComponentType_LazyOne, Animation_LazyOneBlink, "blink"},
    {ComponentType_LazyOne, Animation_LazyOneWalk, "walk"},
    {ComponentType_LazyOne, Animation_LazyOneLand, "land"},
    {ComponentType_LazyOne, Animation_LazyOneDeath, "death"},
    {ComponentType_MagicOne, Animation_MagicOneBlink, "blink"},
    {ComponentType_MagicOne, Animation_MagicOneIdle, "idle"},
    {ComponentType_MagicOne, Animation_MagicOneLand, "land"},
    {ComponentType_MagicOne, Animation_MagicOneMagic, "magic"},
    {ComponentType_MagicOne, Animation_MagicOneWalk, "walk"},
    {ComponentType_MagicOne, Animation_MagicOneDeath, "death"},
    {ComponentType_Mood, Animation_MoodPimo, "pimo"},
    {ComponentType_Mood, Animation_MoodGrak, "grak"},
    {ComponentType_RedButton, Animation_RedButtonUnpressed, "unpressed"},
    {ComponentType_RedButton, Animation_RedButtonPressed, "pressed"},
    {ComponentType_ScaredOne, Animation_ScaredOneIdleUp, "idleUp"},
    {ComponentType_ScaredOne, Animation_ScaredOneGoDown, "goDown"},
    {ComponentType_ScaredOne, Animation_ScaredOneIdleDown, "idleDown"},
    {ComponentType_ScaredOne, Animation_ScaredOneBlinkDown, "blinkDown"},
    {ComponentType_ScaredOne, Animation_ScaredOneGoUp, "goUp"},
    {ComponentType_Talk, Animation_TalkPimo, "pimo"},
    {ComponentType_Talk, Animation_TalkGrak, "grak"},
    {ComponentType_Talk, Animation_TalkBurst, "burst"},
    {ComponentType_Teleport, Animation_Teleport1, "teleport1"},
    {ComponentType_Teleport, Animation_Teleport2, "teleport2"},
    {ComponentType_Teleport, Animation_Teleport3, "teleport3"},
    {ComponentType_WalkMark, Animation_WalkMarkIdle, "idle"},
    {ComponentType_WalkMark, Animation_WalkMarkAppear, "appear"},
    {ComponentType_WalkMark, Animation_WalkMarkDissolve, "dissolve"},
};

// Splits at commas and drops all white space, even inside a name: " walk , id le" gives "walk" and
// "idle". Names are appended, so out keeps what it held. Empty text adds nothing.
void extractAnimationStrings(const std::string& text, std::vector<std::string>& out) {
    size_t start = 0;
    while (start < text.size()) {
        size_t comma = text.find(',', start);
        size_t end = comma == std::string::npos ? text.size() : comma;
        std::string name;
        for (size_t i = start; i < end; ++i) {
            // isspace is undefined for negative values other than EOF, and a plain char above 127
            // can be negative, hence the cast.
            if (!std::isspace(static_cast<unsigned char>(text[i]))) {
                name += text[i];
            }
        }
        // An empty piece is added as well: "a,,b" gives three names, the middle one empty. After a
        // trailing comma the loop condition ends the work, so "a," gives one.
        out.push_back(std::move(name));
        // Without this break the next line would add 1 to npos, which wraps to 0, and the scan
        // would start over without end.
        if (comma == std::string::npos) {
            break;
        }
        start = comma + 1;
    }
}

namespace {

// Where a running animation stands. An index past the asset's animations or
// a frame past its frame list (a random loop without "loop" stores the bare
// generator value) counts as finished, so nothing is read for it.
enum class FramePosition { Finished, BeforeLast, AtLast };

// The index and first frame of the animation being played, for wrap to go back to. They mean
// something only when position is not Finished, where both are 0.
struct FrameView {
    FramePosition position;
    uint32_t animation;
    uint32_t first;
};

FrameView viewOf(const Animation& animation, const SpriteAnimation& asset) {
    const uint32_t value = uint32_t(animation.imageIndex);
    // The two finished markers are tested before the value is split, as their bits are not an
    // animation and a frame.
    if (value == AnimationSystem::k_finished || value == AnimationSystem::k_finishedToo) {
        return {FramePosition::Finished, 0, 0};
    }
    // For 131109 the upper half gives animation 2 and the lower half gives frame 37.
    const uint32_t index = value >> 16;
    const uint32_t frame = value & 0xFFFF;
    if (index >= asset.animations.count() || frame >= asset.frames.count()) {
        return {FramePosition::Finished, 0, 0};
    }
    const SpriteAnimation::Animation& run = asset.animations[index];
    // The last frame as a number in the asset's whole list: a run of 8 frames from frame 30 ends
    // at 30 + 8 - 1 = 37.
    const uint32_t last = uint32_t(run.firstFrame) + run.frameCount - 1;
    // The test is >= and not ==, so a frame beyond this run but still in the asset's list also
    // counts as the last, and a loop brings it back into the run.
    return {frame >= last ? FramePosition::AtLast : FramePosition::BeforeLast, index, run.firstFrame};
}

// Adds to the lower half. Callers come here with the position BeforeLast, so the frame has a
// successor in its run. The sum is done unsigned, where overflow is defined.
void advance(Animation& animation) {
    animation.imageIndex = int32_t(uint32_t(animation.imageIndex) + 1);
}

// Packs the same animation with its first frame: animation 2 starting at frame 30 becomes 131072 +
// 30 = 131102. Unlike setFrame it leaves firstFrame alone, so a repeat does not hold its opening
// frame longer.
void wrap(Animation& animation, const FrameView& view) {
    animation.imageIndex = int32_t(view.animation << 16 | view.first);
}

// Advance before the last frame, wrap at it.
void loop(Animation& animation, const SpriteAnimation& asset) {
    // A finished animation matches neither branch below and keeps its value, so looping does not
    // revive it.
    const FrameView view = viewOf(animation, asset);
    if (view.position == FramePosition::BeforeLast) {
        advance(animation);
    } else if (view.position == FramePosition::AtLast) {
        wrap(animation, view);
    }
}

// Starts an animation at its first frame, which is a place in the asset's whole list and so seldom
// 0. The index is not checked here: it has to belong to this very asset, so callers rely on the
// lookups made in awake3.
void setFrame(Animation& animation, const SpriteAnimation& asset, int32_t index) {
    animation.imageIndex = int32_t(uint32_t(index) << 16 | asset.getFirstFrame(SpriteAnimation::AnimationIndex(index)));
    animation.firstFrame = true;
}

} // namespace

// The index table starts out zeroed, and an animation whose component type is on no entity keeps
// index 0 after awake3 as well.
AnimationSystem::AnimationSystem(yorla::ResourceCache* cache, int64_t period)
    : resourceCache(cache), animationIndices{}, framePeriod(period), lastFrameTime(0) {}

// Returns a reference into the cache's data and not a copy, so it must not be kept beyond the life
// of the loaded asset.
const SpriteAnimation& AnimationSystem::spriteAnimationOf(const Animation& animation) const {
    const uint64_t type = SpriteAnimation::k_assetType;
    // A null handle for an asset not loaded: the cache stops with "Invalid handle".
    yorla::ResourceHandle handle = resourceCache->lookupResourceTypeChecked(animation.spriteAnimation.get(), type);
    // The cast from untyped data rests on the type given to both cache calls; a different type
    // there would make it wrong.
    return *static_cast<const SpriteAnimation*>(resourceCache->getResourceDataTypeChecked(handle, type));
}

// Takes the index from the table filled by awake3 and not from this entity's asset, so entities of
// one component type need assets that number their animations alike.
void AnimationSystem::startAnimation(Animation* animation, AnimationEnum which) const {
    setFrame(*animation, spriteAnimationOf(*animation), animationIndices[which]);
}

// Searches this entity's own asset by name, so it works without the index table. The name must
// exist in the asset.
void AnimationSystem::startAnimation(Animation* animation, const char* name) const {
    const SpriteAnimation& asset = spriteAnimationOf(*animation);
    setFrame(*animation, asset, asset.getAnimationIndex(name));
}

// Works in two passes: the first checks names, fills the index table and picks random start
// frames, the second starts the decorations.
void AnimationSystem::awake3(World& world) {
    // A time left from an earlier world would hold back the first steps in one whose clock starts
    // lower.
    lastFrameTime = 0;
    // The seed is fixed, so the same entities in the same slots get the same start frames on each
    // run.
    uint64_t random = 123;
    const uint32_t slots = uint32_t(world.slotCount());
    for (uint32_t slot = 0; slot < slots; ++slot) {
        Transform* transform = hasComponent<Transform>(world, slot);
        const Sprite* sprite = hasComponent<Sprite>(world, slot);
        if (transform && sprite && hasComponent<MovingCredits>(world, slot)) {
            // The offset grows with the picture: a sprite 600 high starts at 600 + 1440 = 2040.
            transform->position.y = float(sprite->height) + 1440.0f;
        }
        Animation* animation = hasComponent<Animation>(world, slot);
        // Id 0 stands for no animation asset and has to be sorted out before the lookup below,
        // which stops on an asset that is not loaded.
        if (!animation || animation->spriteAnimation.get().value == 0) {
            continue;
        }
        const SpriteAnimation& asset = spriteAnimationOf(*animation);
        // A name the asset lacks is damaged data, in the asset's file as far
        // as can be told (the world's names are those it was made with).
        const yorla::Manifest* manifest = resourceCache->manifest;
        const char* path = manifest ? manifest->getCanonicalPath(animation->spriteAnimation.get()) : nullptr;
        // The path is pushed so that errors reported below can name the file. It is popped under
        // the same condition, so a continue or return added in between would leave the scopes
        // unbalanced.
        if (path) {
            ylDbg_fileScopePush(path);
        }
        for (const AnimationMapping& row : PimoAndGrak_AnimationMappings) {
            // An entity may carry several of the listed types, and then the rows of each are
            // looked up in its one asset.
            if (!world.activeMasks[slot].has(uint8_t(row.componentType))) {
                continue;
            }
            int index = asset.getAnimationIndex(row.name);
            // The test has to come before the cast below, as uint16_t(-1) is 65535 and no longer
            // looks like a failure.
            if (index < 0) {
                ylErr_callDataErrorHandler("Cannot find Animation %s", row.name);
            }
            // Each further entity of the type writes the same slot again, so the index from the
            // highest slot number is the one that stays.
            animationIndices[row.animation] = uint16_t(index);
        }
        const char* listed = world.findString(animation->animations.get());
        // A missing text and an empty one both mean that no animations are listed.
        if (listed && *listed) {
            std::vector<std::string> names;
            extractAnimationStrings(listed, names);
            for (const std::string& name : names) {
                if (asset.getAnimationIndex(name.c_str()) < 0) {
                    ylErr_callDataErrorHandler("Cannot find Animation %s", name.c_str());
                }
            }
        }
        // stepEntity goes over to "idle" at the end of such an animation without a check of its
        // own, so a missing one has to be found here.
        if (animation->trigger == AnimationTrigger_Once && asset.getAnimationIndex("idle") < 0) {
            ylErr_callDataErrorHandler("Cannot find Animation idle");
        }
        if (path) {
            ylDbg_fileScopePop();
        }
        if (animation->randomLoop) {
            // A linear congruential step; unsigned overflow just wraps. The first draw is 123 *
            // 4561 + 51349 = 612352, which for a loop of 12 frames gives start frame 612352 % 12 =
            // 4.
            random = random * 4561 + 51349;
            const int loopIndex = asset.getAnimationIndex("loop");
            const uint32_t n = loopIndex < 0 ? 0 : asset.getLength(SpriteAnimation::AnimationIndex(loopIndex));
            const uint32_t low = uint32_t(random);
            // The test for 0 avoids a division by zero. A small remainder leaves the upper half 0,
            // which reads as animation 0 with frames counted from the start of the asset, so the
            // draw falls inside "loop" when that is the asset's first animation.
            animation->imageIndex = int32_t(n == 0 ? low : low % n);
        }
    }
    // Comes after the first pass so that the names are checked before use. Starting a decoration
    // here replaces a random start frame it was given above.
    for (uint32_t slot = 0; slot < slots; ++slot) {
        Animation* animation = hasComponent<Animation>(world, slot);
        if (!animation || !hasComponent<Decoration>(world, slot)) {
            continue;
        }
        if (animation->trigger == AnimationTrigger_Once) {
            startAnimation(animation, "idle");
        } else if (animation->trigger == AnimationTrigger_Loop) {
            std::vector<std::string> names;
            const char* listed = world.findString(animation->animations.get());
            if (listed) {
                extractAnimationStrings(listed, names);
            }
            // A looping decoration that lists no name has nothing to start.
            if (!names.empty()) {
                // Later names in the list were checked above but are not started here.
                startAnimation(animation, names[0].c_str());
            }
        }
    }
}

void AnimationSystem::frame2(World& world) {
    const uint32_t slots = uint32_t(world.slotCount());
    const float dt = world.deltaTime;
    for (uint32_t slot = 0; slot < slots; ++slot) {
        const Rotate* rotate = hasComponent<Rotate>(world, slot);
        Transform* transform = rotate ? hasComponent<Transform>(world, slot) : nullptr;
        if (transform) {
            const float r = transform->rotation.value + dt * rotate->speed.value;
            // Takes off whole turns. As trunc rounds towards zero the sign is kept: 725 becomes 5
            // and -370 becomes -10. The angle stays between -360 and 360 and does not lose float
            // precision by growing.
            transform->rotation.value = r - std::trunc(r / 360.0f) * 360.0f;
        }
    }
    // The rotation above has already run, so it stays smooth at any frame rate, while the
    // animations wait for a full period to pass.
    if (world.currentTime < lastFrameTime + framePeriod) {
        return;
    }
    // Counts from now and not from the time the step was due, so a delay is not made up by extra
    // steps: with period 33 and last step 100, a call at 150 makes one step and the next is due at
    // 183.
    lastFrameTime = world.currentTime;
    // Neighbouring entities mostly share an asset: one cache lookup for a run.
    yorla::AssetID lastID{0};
    const SpriteAnimation* asset = nullptr;
    for (uint32_t slot = 0; slot < slots; ++slot) {
        if (!isActiveSlot(world, slot)) {
            continue;
        }
        Animation* animation = hasComponent<Animation>(world, slot);
        // The sprite is required here because stepEntity uses it without a null test.
        if (!animation || animation->spriteAnimation.get().value == 0 || !hasComponent<Sprite>(world, slot)) {
            continue;
        }
        const yorla::AssetID id = animation->spriteAnimation.get();
        if (!asset || id.value != lastID.value) {
            asset = &spriteAnimationOf(*animation);
            lastID = id;
        }
        stepEntity(world, slot, *animation, *asset);
    }
}

// The blocks run in order and do not exclude each other: dust with an enabled Loop trigger is
// advanced by both and plays at double speed. Each block reads the position afresh, so it sees
// what the earlier ones did.
void AnimationSystem::stepEntity(World& world, uint32_t slot, Animation& animation,
                                 const SpriteAnimation& asset) const {
    Sprite& sprite = *componentAt<Sprite>(world, slot);
    if (animation.enabled) {
        if (animation.trigger == AnimationTrigger_Loop) {
            loop(animation, asset);
        } else if (animation.trigger == AnimationTrigger_Once) {
            const FrameView view = viewOf(animation, asset);
            if (view.position == FramePosition::BeforeLast) {
                advance(animation);
            } else if (view.position == FramePosition::AtLast) {
                // The trigger stays Once, so when "idle" reaches its own last frame it comes
                // through here again and in effect repeats.
                setFrame(animation, asset, asset.getAnimationIndex("idle"));
            }
        }
    }
    if (activeComponent<Dust>(world, slot)) {
        const FrameView view = viewOf(animation, asset);
        if (view.position == FramePosition::BeforeLast) {
            advance(animation);
        } else if (view.position == FramePosition::AtLast) {
            // Runs one step after the last frame was reached, so that frame is seen for a full
            // step. Later steps come back here and store the same values.
            sprite.hide = true;
            animation.enabled = false;
        }
    }
    if (animation.randomLoop) {
        loop(animation, asset);
    }
    if (const RedButton* button = hasComponent<RedButton>(world, slot)) {
        if (button->state == RedButton_Unpressed) {
            // Set anew on each step, so an unpressed button stays on the first frame of its
            // animation.
            setFrame(animation, asset, animationIndices[Animation_RedButtonUnpressed]);
        } else if (button->state == RedButton_Pressed && viewOf(animation, asset).position == FramePosition::BeforeLast) {
            // Once the last frame is reached nothing moves it on, and a pressed button rests
            // there.
            advance(animation);
        }
    }
    if (Click* click = hasComponent<Click>(world, slot)) {
        if (click->state == Click_Hidden) {
            sprite.hide = true;
        } else if (click->state == Click_Playing) {
            const FramePosition position = viewOf(animation, asset).position;
            if (position == FramePosition::BeforeLast) {
                advance(animation);
                sprite.hide = false;
            } else if (position == FramePosition::AtLast) {
                // The animation is rewound now, so a later switch back to Click_Playing starts
                // from its first frame. The sprite is hidden on the next step, when the new state
                // is seen above.
                click->state = Click_Hidden;
                setFrame(animation, asset, animationIndices[Animation_Click]);
                sprite.hide = false;
            }
        }
    }
    if (Mood* mood = hasComponent<Mood>(world, slot)) {
        if (mood->state == Mood_Pimo || mood->state == Mood_Grak) {
            animation.enabled = true;
            const FramePosition position = viewOf(animation, asset).position;
            if (position == FramePosition::BeforeLast) {
                advance(animation);
                sprite.hide = false;
            } else if (position == FramePosition::AtLast) {
                // The last frame stays visible until the next step, which finds Mood_Finished and
                // hides the sprite.
                mood->state = Mood_Finished;
                animation.enabled = false;
                sprite.hide = false;
            }
        } else if (mood->state == Mood_Finished) {
            sprite.hide = true;
        }
    }
    if (Talk* talk = hasComponent<Talk>(world, slot)) {
        // The state on entry decides the whole step, so a state stored below is acted on in the
        // next one: a burst that ends now becomes Talk_Spent at once and is hidden one step later.
        const TalkState o = talk->state;
        bool spent = false;
        if (animation.firstFrame) {
            // Clearing the flag takes the place of an advance. A bubble started in step 1 clears
            // it in step 2 and shows its second frame in step 3.
            animation.firstFrame = false;
        } else if (o != Talk_Spent) {
            const FrameView view = viewOf(animation, asset);
            if (o == Talk_Bursting && view.position == FramePosition::AtLast) {
                talk->state = Talk_Spent;
                spent = true;
            } else {
                // Also runs for the request states, but the switch below then starts their new
                // animation and overrides the result.
                loop(animation, asset);
            }
        }
        if (!spent) {
            switch (o) {
            case Talk_BurstRequested:
                // A request is turned into its running state in the same step that starts the
                // animation; left as it was, it would restart the animation on each step.
                talk->state = Talk_Bursting;
                setFrame(animation, asset, animationIndices[Animation_TalkBurst]);
                break;
            case Talk_PimoStartsSpeaking:
                talk->state = Talk_PimoBubbleFlying;
                setFrame(animation, asset, animationIndices[Animation_TalkPimo]);
                // A bubble that was spent earlier is still hidden, so it has to be shown again
                // when someone starts to speak.
                sprite.hide = false;
                break;
            case Talk_GrakStartsSpeaking:
                talk->state = Talk_GrakBubbleFlying;
                setFrame(animation, asset, animationIndices[Animation_TalkGrak]);
                sprite.hide = false;
                break;
            case Talk_Spent:
                sprite.hide = true;
                break;
            default:
                break;
            }
        }
    }
    if (Teleport* teleport = hasComponent<Teleport>(world, slot)) {
        bool finished = false;
        if (animation.firstFrame) {
            animation.firstFrame = false;
        } else if (viewOf(animation, asset).position == FramePosition::BeforeLast) {
            advance(animation);
        } else {
            // Takes in both the last frame and a value marked as finished, so a teleport whose
            // animation was ended from outside still comes to Ended.
            finished = true;
        }
        // The end counts only past the middle. As the other branch is an else, a teleport that
        // passes the middle in this step can end in the next one at the earliest.
        if (teleport->state == Teleport_PastMiddle && finished) {
            sprite.hide = true;
            teleport->state = Teleport_Ended;
        } else if (teleport->state == Teleport_FirstHalf) {
            sprite.hide = false;
            const uint32_t index = animationIndices[Animation_Teleport1];
            // An index outside the asset gives length 0, which the test below uses to avoid a
            // modulo by zero.
            const uint32_t n = index < asset.animations.count() ? asset.animations[index].frameCount : 0;
            const uint32_t frame = uint32_t(animation.imageIndex) & 0xFFFF;
            // The remainder is the place within a run if the teleport animations are equally long
            // and start at multiples of n. With n = 20 the limit is 20 / 2 + 1 = 11, so frame 52,
            // with remainder 12, is past the middle. Runs need at least 5 frames: with 4 the
            // largest remainder, 3, does not exceed the limit of 3.
            if (n != 0 && frame % n > n / 2 + 1) {
                teleport->state = Teleport_PastMiddle;
            }
        }
    }
}

void AnimationSystem::getDescription(yorla::SystemDescription& description) const {
    // The base class goes first, so that the name set afterwards is the one that stays.
    DefaultSystem::getDescription(description);
    description.name = "AnimationSystem";
}

} // namespace pimoandgrak
