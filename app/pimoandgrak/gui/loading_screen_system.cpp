#include "pimoandgrak/gui/loading_screen_system.h"

#include "pimoandgrak/components/component_access.h"
#include "pimoandgrak/gui/fade_system.h"
#include "pimoandgrak/gui/menu_tweens.h"
#include "pimoandgrak/gui/player_input_system.h"
#include "pimoandgrak/program/app_event_types.h"
#include "pimoandgrak/program/app_flow.h"
#include "pimoandgrak/sound/sound_system.h"
#include "world/coroutine_system.h"
#include "yl_core/event_queue.h"
#include "pimoandgrak/drawing/sprite_texture.h"

namespace pimoandgrak {

using yorla::entity::World;

namespace {

// The hint shown for a level index without one of its own.
constexpr uint32_t k_fallbackHint = 6;

} // namespace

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
    hints.clear();
    for (const char* line : LoadingScreen_Descriptions) {
        hints.push_back(world.internString(line).value);
    }
    phase = 0;
    leaving = false;
    prompt = nullptr;
    loading = nullptr;
    description = nullptr;
    const int32_t d = appFlow->currentLevel;
    // A chapter world as the start level leaves the index at -1: any index
    // without a hint shows the fallback, never a read outside the list.
    const uint32_t hint = d >= 0 && uint32_t(d) < hints.count() ? uint32_t(d) : k_fallbackHint;
    const uint32_t slots = uint32_t(world.slotCount());
    // The texts are the loading screen's only in its own world: elsewhere a
    // "Prompt" (the quit screen's) or the option screen's "resolutionText"
    // would be hidden for good, as only a loading screen shows them again.
    bool loadingScreen = false;
    for (uint32_t slot = 0; slot < slots && !loadingScreen; ++slot) {
        loadingScreen = isActiveSlot(world, slot) && activeComponent<LoadingScreen>(world, slot);
    }
    for (uint32_t slot = 0; slot < slots && loadingScreen; ++slot) {
        Text* text = hasComponent<Text>(world, slot);
        if (!text || !isActiveSlot(world, slot)) {
            continue;
        }
        switch (loadingScreen_getTextType(text, world)) {
            case LoadingText_Level:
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
                prompt = text;
                text->hide = true;
                break;
            default:
                break;
        }
    }
}

void LoadingScreenSystem::frame2(World& world) {
    const uint32_t slots = uint32_t(world.slotCount());
    for (uint32_t slot = 0; slot < slots; ++slot) {
        if (!isActiveSlot(world, slot)) {
            continue;
        }
        if (activeComponent<QuitScreen>(world, slot) && playerInput->loadingScreenExited()) {
            leave(AppEvent_LevelFinished);
        }
        if (!activeComponent<LoadingScreen>(world, slot)) {
            continue;
        }
        switch (phase) {
            case 0:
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
    coroutineSystem->startCoroutine(menu_tweenMainMenuOut);
    coroutineSystem->startCoroutine([this, event](World& world) {
        soundSystem->fadeOutSoundtrackChannel();
        fadeSystem->waitFade(world, yorla::Color4{0, 0, 0, 1}, 0.5f);
        appEvents->enqueueStatelessEvent(int16_t(event));
    });
}

} // namespace pimoandgrak
