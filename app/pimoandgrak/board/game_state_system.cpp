/*
 * Keeps the world's game state in step with what its entities are doing and runs the effects of
 * each change. awake3() finds the GameState component and sets the first state; until it has found
 * one, frame() only counts time. Each frame() first handles a change recorded earlier, through
 * enter(), and then, in states 0, 1 and 3, lets updateGameState() choose the next state from the
 * component pool. Fades and the events that follow them run as coroutines, so frame() does not
 * wait for them.
 */
#include "pimoandgrak/board/game_state_system.h"

#include "pimoandgrak/components/component_access.h"
#include "pimoandgrak/gui/fade_system.h"
#include "pimoandgrak/gui/menu_tweens.h"
#include "pimoandgrak/gui/teleport_system.h"
#include "pimoandgrak/program/app_event_types.h"
#include "pimoandgrak/program/game_app.h"
#include "pimoandgrak/program/settings_types.h"
#include "pimoandgrak/sound/menu_sound_system.h"
#include "pimoandgrak/sound/sound_system.h"
#include "world/coroutine_system.h"
#include "world/tween_system.h"
#include "yl_core/event_queue.h"

namespace pimoandgrak {

using yorla::entity::World;

namespace {

constexpr float k_fadeSeconds = 0.5f;
constexpr float k_quitScreenSeconds = 2.0f;

// The record when the component is active on the slot of the pool, else null.
template <class T> const T* activeIn(const yorla::ComponentPool& pool, uint32_t slot) {
    // Each type has one array of records indexed by slot: with an offset of 4096 and 16-byte
    // records, slot 3 starts at byte 4144. That address exists for inactive components too, so the
    // mask has to be tested first.
    constexpr uint8_t type = ComponentTypeOf<T>::value;
    if (!pool.activeMasks[slot].has(type)) {
        return nullptr;
    }
    return reinterpret_cast<const T*>(pool.store + pool.offsets[type] + uint64_t(slot) * sizeof(T));
}

bool characterBusy(PimoGrakState s) {
    return s != PimoGrak_Hovering && s != PimoGrak_Idle && s != PimoGrak_IdleVariation;
}

// The states are compared as bare numbers, so reordering one of these enums silently changes which
// kithlings count as busy.
bool kithlingBusy(const yorla::ComponentPool& pool, uint32_t slot) {
    if (const BlowingOne* b = activeIn<BlowingOne>(pool, slot); b && int32_t(b->state) > 2) {
        return true;
    }
    if (const ColdOne* c = activeIn<ColdOne>(pool, slot);
        c && int32_t(c->state) != 5 && int32_t(c->state) != 6) {
        return true;
    }
    if (const DeadOne* d = activeIn<DeadOne>(pool, slot); d && int32_t(d->state) != 1) {
        return true;
    }
    const auto restsAt023 = [](int32_t s) { return s == 0 || s == 2 || s == 3; };
    if (const LazyOne* l = activeIn<LazyOne>(pool, slot); l && !restsAt023(int32_t(l->state))) {
        return true;
    }
    if (const MagicOne* m = activeIn<MagicOne>(pool, slot); m && !restsAt023(int32_t(m->state))) {
        return true;
    }
    if (const ScaredOne* s = activeIn<ScaredOne>(pool, slot)) {
        const int32_t v = int32_t(s->state);
        return v != 3 && v != 4 && v != 7 && v != 8;
    }
    return false;
}

} // namespace

GameStateSystem::GameStateSystem(PimoandgrakApp* application, MenuSoundSystem* menuSound, BoardSystem* board,
                                 TeleportSystem* teleport, FadeSystem* fade, yorla::EventQueue* events,
                                 SoundSystem* sound, yorla::TweenSystem* tweens)
    : menuSoundSystem(menuSound), boardSystem(board), teleportSystem(teleport), fadeSystem(fade),
      soundSystem(sound), coroutineSystem(teleport->coroutines), tweenSystem(tweens), app(application),
      appEvents(events) {}

void GameStateSystem::getDescription(yorla::SystemDescription& description) const {
    DefaultSystem::getDescription(description);
    description.name = "GameStateSystem";
}

void GameStateSystem::debugMenu(GameStateMachine&) {}

void GameStateSystem::awake3(World& world) {
    seconds = 0.0f;
    gameState = nullptr;
    const uint32_t slots = uint32_t(world.slotCount());
    // With several active GameState components the one on the highest slot wins.
    for (uint32_t slot = 0; slot < slots; ++slot) {
        if (GameState* state = activeComponent<GameState>(world, slot)) {
            gameState = state;
        }
    }
    if (gameState) {
        const int32_t first = app->flow.levelToLoad < k_levelCount ? 4 : 1;
        // Current and previous start out equal and the change mark is clear, so enter() does not
        // run for the first state.
        gameState->gameState[0] = first;
        gameState->gameState[1] = first;
        gameState->gameState[2] = 0;
        gameState->pause = false;
    }
    coroutineSystem->startCoroutine([this](World& w) {
        fadeSystem->waitFade(w, yorla::Color4{0, 0, 0, 0}, k_fadeSeconds);
    });
}

void GameStateSystem::tweenHUD(World& world, float opacity) const {
    const uint32_t slots = uint32_t(world.slotCount());
    for (uint32_t slot = 0; slot < slots; ++slot) {
        Layer* layer = hasComponent<Layer>(world, slot);
        if (!layer || !activeComponent<HUD>(world, slot)) {
            continue;
        }
        yorla::Tween tween;
        // The tween is given the address of the opacity itself, so the Layer must stay where it is
        // until the tween ends.
        tween.init(&layer->opacity, k_fadeSeconds);
        tween.setStaticTarget(opacity);
        tweenSystem->addTween(tween);
    }
}

void GameStateSystem::fadeOutAndPost(void (SoundSystem::*fadeSound)(), int32_t event) {
    // The sound and the event are captured by value, because the coroutine can outlive this call.
    // The event is queued only after waitFade() returns.
    coroutineSystem->startCoroutine([this, fadeSound, event](World& w) {
        (soundSystem->*fadeSound)();
        fadeSystem->waitFade(w, yorla::Color4{0, 0, 0, 1}, k_fadeSeconds);
        appEvents->enqueueStatelessEvent(int16_t(event));
    });
}

void GameStateSystem::enter(World& world, int32_t state) {
    switch (state) {
        case 6:
            menuSoundSystem->closeMenu();
            // Two separate coroutines, so the menu's tween and the fade to black do not wait for
            // each other.
            coroutineSystem->startCoroutine(menu_tweenMainMenuOut);
            coroutineSystem->startCoroutine([this](World& w) {
                fadeSystem->waitFade(w, yorla::Color4{0, 0, 0, 1}, k_fadeSeconds);
            });
            break;
        case 8:
            fadeOutAndPost(&SoundSystem::fadeOutSoundtrackChannel, AppEvent_Quit);
            break;
        case 9:
            fadeOutAndPost(&SoundSystem::fadeOutVideoChannel, AppEvent_VideoFinished);
            break;
        case 5:
            // The red button is pressed: the level is won from here on,
            // whenever the run ends during the animation that follows.
            if (appFlow_levelWon(app->flow, app->progress, app->cloudSave.saveRequested)) {
                app->levelWon = true;
            }
            break;
        case 10:
            tweenHUD(world, 0.5f);
            break;
        default:
            break;
    }
}

void GameStateSystem::frame(const yorla::ComponentPool& pool, World& world) {
    seconds += world.deltaTime;
    if (!gameState) {
        return;
    }
    int32_t* triple = gameState->gameState;
    const bool changed = triple[2] != 0;
    // Cleared before anything below can set a state, so a change made by updateGameState()
    // survives until the next frame. A pressed button in state 1 leaves {5, 1, 1}; the next frame
    // clears the mark and calls enter() with 5.
    triple[2] = 0;
    if (changed) {
        // Leaving look mode undims the HUD, even if the dimming never ran.
        if (triple[1] == 10) {
            tweenHUD(world, 1.0f);
        }
        enter(world, triple[0]);
    }
    // In any other state the entities are not consulted, so state 5, for one, stays until
    // something else sets a new one.
    if (triple[0] == 0 || triple[0] == 1 || triple[0] == 3) {
        GameStateMachine machine{triple, &app->flow};
        updateGameState(pool, machine);
    }
}

// Slots are scanned in rising order and the first finding decides. A pressed button on slot 3
// gives state 5 even if a kithling on slot 9 is busy; with the slots exchanged the result is 0.
void GameStateSystem::updateGameState(const yorla::ComponentPool& pool, GameStateMachine& machine) const {
    const uint32_t slots = uint32_t(pool.slotCount);
    for (uint32_t slot = 0; slot < slots; ++slot) {
        // A busy character or an unsettled Talkable ends the scan without touching the state,
        // whereas a busy kithling sets it to 0.
        if (const Pimo* p = activeIn<Pimo>(pool, slot); p && characterBusy(p->state)) {
            return;
        }
        if (const Grak* g = activeIn<Grak>(pool, slot); g && characterBusy(g->state)) {
            return;
        }
        if (const Talkable* t = activeIn<Talkable>(pool, slot); t && t->state != Talkable_Settled) {
            return;
        }
        if (kithlingBusy(pool, slot)) {
            machine.setState(0);
            return;
        }
        if (const RedButton* r = activeIn<RedButton>(pool, slot); r && r->state == RedButton_Pressed) {
            machine.setState(5);
            return;
        }
        if (const Talk* t = activeIn<Talk>(pool, slot); t && t->state != Talk_Spent) {
            machine.setState(3);
            return;
        }
        // `seconds` runs from awake3(), so the quit screen stays up for more than two seconds
        // before state 8 starts the fade and the quit event.
        if (!g_gameSettings.console && !g_gameSettings.mobile && activeIn<QuitScreen>(pool, slot) &&
            seconds > k_quitScreenSeconds) {
            machine.setState(8);
            return;
        }
    }
    // Reached only when no slot had anything to report: a state such as 0, set while a kithling
    // was busy, goes back to 1 here.
    const int32_t current = machine.current();
    if (current == 0 || current == 3 || current == 4 || current == 10) {
        machine.setState(1);
    }
}

} // namespace pimoandgrak
