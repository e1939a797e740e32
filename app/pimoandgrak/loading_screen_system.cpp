/*
 * Sets up a loading screen's texts when its world awakes, then leads from it into the game on a
 * press. awake3 picks the hint for the flow's current level and keeps pointers to the texts that
 * frame2 later shows or hides. frame2 moves a small phase counter on, and presses count only in
 * its last phase, once the flow has come back from loading the level. Both ways out, the loading
 * screen's and the quit screen's, go through leave, which fades first and posts the app event
 * afterwards; the flow changes state when it handles that event.
 */
#include "pimoandgrak/loading_screen_system.h"

#include "pimoandgrak/app_flow.h"
#include "pimoandgrak/app_event_types.h"
#include "pimoandgrak/component_access.h"
#include "pimoandgrak/fade_system.h"
#include "pimoandgrak/menu_tweens.h"
#include "pimoandgrak/player_input_system.h"
#include "pimoandgrak/sound_system.h"
#include "world/coroutine_system.h"
#include "yl_core/event_queue.h"
#include "pimoandgrak/sprite_texture.h"

namespace pimoandgrak {

using yorla::entity::World;

// Entry i is the hint of level index i, so a line inserted in the middle shifts the hints of all
// later levels. With fewer than 80 lines the rest would be null pointers, which awake3 passes on
// to internString.
const char* const LoadingScreen_Descriptions[80] = {
    "Trapped in a cave the only chance is to reach the red button. Tap to walk and push it!",
    "Seems as if it's Graks turn now! Swipe left or right to select Grak, or simply tap on him.",
    "Grak can give Pimo a leg up to reach the red button.",
    "Teamwork now!",
    "See those Lazy ones? Tap on them to have a short talk.",
    "It's time for Grak to speak up!",
    "Arrange your way!",
    "Be careful now! Remember you can undo an unwanted move by tapping the undo button.",
    "You handle Pimo and Grak quite well!",
    "Seems as if Grak has to free Pimo first.",
    "Not so hard this time.",
    "Mind the gap!",
    "So close, but not close enough...",
    "Very good! Now look at this blowing one. Might be a useful one.",
    "Talking helps.",
    "Blow me away!",
    "Don't get stuck!",
    "Who will finish this one? Pimo or Grak?",
    "1, 2, 3, ... counting helps!",
    "Tricky!",
    "What a creepy castle!",
    "Come down!",
    "The dead one won't listen.",
    "You are doing well!",
    "This castle looks like a graveyard.",
    "This Scared one is blocking our way. Maybe Grak can help.",
    "Hey, don't be scared. Come back, please.",
    "Don't scare him too much!",
    "Out of the way!",
    "Hmm... you need a bit of Grak and maybe some Pimo.",
    "Free Pimo!",
    "Hold on! Grak is near.",
    "This castle needs more elevators!",
    "At last we need both.",
    "Aerodynamics.",
    "Careful here!",
    "And again: Where's the button?",
    "New stage!",
    "Come over!",
    "Take care of the blowing one!",
    "Where is Grak?",
    "Think ahead...",
    "Let's see what this cold one can do.",
    "Tons of lazyness.",
    "In the end, one is often not enough.",
    "A useful blowing one in here.",
    "Some are scared, some are cold and some are lazy.",
    "Beam me up!",
    "You are doing a good job here!",
    "Hopefully this will be over soon.",
    "Should be easy for you.",
    "Cold ones. Cold steps.",
    "Don't get lost here!",
    "A little brain twisting.",
    "Seems as if everyone likes the button...",
    "Don't get confused.",
    "Think a few steps further!",
    "This one is for clever ones.",
    "Tricky again...",
    "The Last One?",
    "A magic one. Let's talk to him!",
    "What a magical place.",
    "Frosty!",
    "I pimo the snow!",
    "We'll need some magic here.",
    "Sometimes someone has to leave.",
    "Round trip.",
    "Hopefully the winter is over soon.",
    "This looks tough.",
    "Is this the end?",
    "Teamwork now!",
    "You are doing well!",
    "Think ahead...",
    "Tricky again...",
    "Not so hard this time.",
    "Don't get stuck!",
    "This looks tough.",
    "Arrange your way!",
    "You handle Pimo and Grak quite well!",
    "The Last One?",
};

namespace {

// The hint shown for a level index without one of its own.
constexpr uint32_t k_fallbackHint = 6;

} // namespace

// The pointers are kept as they are and used without null checks, so what they point to has to
// outlive the system and the fade that leave starts. The resource cache is not used.
LoadingScreenSystem::LoadingScreenSystem(yorla::ResourceCache*, yorla::CoroutineSystem* coroutines,
                                         const PlayerInputSystem* input, yorla::EventQueue* events,
                                         FadeSystem* fades, SoundSystem* sound, AppFlowStateMachine* flow)
    : coroutineSystem(coroutines), fadeSystem(fades), soundSystem(sound), playerInput(input),
      appEvents(events), appFlow(flow) {}

void LoadingScreenSystem::getDescription(yorla::SystemDescription& out) const {
    DefaultSystem::getDescription(out);
    out.name = "LoadingScreenSystem";
}

void LoadingScreenSystem::shutdown() {
    hints.clear();
}

void LoadingScreenSystem::awake3(World& world) {
    // Emptied first, so that a second awake does not append the same lines again and the list
    // index stays equal to the level index.
    hints.clear();
    for (const char* line : LoadingScreen_Descriptions) {
        hints.push_back(world.internString(line).value);
    }
    // Starts the screen afresh: leaving is reset nowhere else, and a world that lacks one of the
    // texts keeps a null pointer, which frame2 checks before use.
    phase = 0;
    leaving = false;
    prompt = nullptr;
    loading = nullptr;
    description = nullptr;
    // A zero-based world index. Index 3 gives hint 3, "Teamwork now!"; -1 and 80 both lie outside
    // the list and give hint 6, "Arrange your way!".
    const int32_t d = appFlow->currentLevel;
    // A chapter world as the start level leaves the index at -1: any index
    // without a hint shows the fallback, never a read outside the list.
    const uint32_t hint = d >= 0 && uint32_t(d) < hints.count() ? uint32_t(d) : k_fallbackHint;
    const uint32_t slots = uint32_t(world.slotCount());
    for (uint32_t slot = 0; slot < slots; ++slot) {
        Text* text = hasComponent<Text>(world, slot);
        if (!text || !isActiveSlot(world, slot)) {
            continue;
        }
        switch (loadingScreen_getTextType(text, world)) {
            case LoadingText_Level:
                // Players count from 1, so index 0 shows as level 1.
                text->data = d + 1;
                break;
            case LoadingText_Description:
                description = text;
                text->text.set(yorla::StringGUID{hints[hint]});
                break;
            case LoadingText_Loading:
                loading = text;
                text->hide = false;
                break;
            case LoadingText_Prompt:
                // With several prompts in the world each is hidden here, but only the one in the
                // highest slot is remembered and shown again by frame2. The same holds for the
                // loading text.
                prompt = text;
                text->hide = true;
                break;
            default:
                break;
        }
    }
}

// The phase moves one step for each active LoadingScreen found, so with one in the world it takes
// one step a frame.
void LoadingScreenSystem::frame2(World& world) {
    const uint32_t slots = uint32_t(world.slotCount());
    for (uint32_t slot = 0; slot < slots; ++slot) {
        if (!isActiveSlot(world, slot)) {
            continue;
        }
        // The quit screen has no phases to wait for: a press leaves at once, and leave ignores the
        // presses that follow.
        if (activeComponent<QuitScreen>(world, slot) && playerInput->loadingScreenExited()) {
            leave(AppEvent_LevelFinished);
        }
        if (!activeComponent<LoadingScreen>(world, slot)) {
            continue;
        }
        switch (phase) {
            case 0:
                // The flow is in the Loading state while the level loads behind this screen and
                // returns to LoadingScreen when that load completes, so this test holds the prompt
                // back until there is a level to enter.
                if (appFlow->state == AppFlow_LoadingScreen) {
                    phase = 1;
                }
                break;
            case 1:
                phase = 2;
                if (prompt) {
                    prompt->hide = false;
                }
                if (loading) {
                    loading->hide = true;
                }
                break;
            // Lets a frame pass, so with one LoadingScreen a press is first read two frames after
            // the prompt appeared.
            case 2:
                phase = 3;
                break;
            case 3:
                if (playerInput->loadingScreenExited()) {
                    leave(AppEvent_LoadingScreenFinished);
                }
                break;
            default:
                break;
        }
    }
}

void LoadingScreenSystem::leave(int32_t event) {
    // A press during the fade would queue a second event, and a second
    // "LoadingScreenFinished" would skip the level just loaded.
    if (leaving) {
        return;
    }
    leaving = true;
    // Runs beside the fade below; nothing waits for it to end.
    coroutineSystem->startCoroutine(menu_tweenMainMenuOut);
    // The event number is captured by value because leave has returned by the time the coroutine
    // uses it. The event is queued after the fade to black, so the flow does not switch worlds
    // before that.
    coroutineSystem->startCoroutine([this, event](World& world) {
        soundSystem->fadeOutSoundtrackChannel();
        fadeSystem->waitFade(world, yorla::Color4{0, 0, 0, 1}, 0.5f);
        appEvents->enqueueStatelessEvent(int16_t(event));
    });
}

} // namespace pimoandgrak
