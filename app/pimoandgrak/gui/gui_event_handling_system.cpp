/*
 * Carries out what buttons and check boxes ask for. addEvent acts on some actions at once, starts
 * a coroutine for those with a transition, and puts the rest in a queue that processGUIEvents
 * works off. Leaving a world goes through both: input is switched off, a coroutine slides the menu
 * out and only then queues the action, and the queue handler picks the target world and starts
 * loading. The display settings work on a list of sizes from largest to smallest, with modeIndex
 * as the shown choice. awake3 finds the world's components again, and the pointers it keeps are
 * good for that world only.
 */
#include "pimoandgrak/gui/gui_event_handling_system.h"

#include <cstdio>
#include <algorithm>
#include <cstring>
#include <utility>

#include "pimoandgrak/board/game_state_machine.h"
#include "pimoandgrak/board/pimograk_system.h"
#include "pimoandgrak/board/save_game_system.h"
#include "pimoandgrak/components/component_access.h"
#include "pimoandgrak/drawing/render_system.h"
#include "pimoandgrak/gui/fade_system.h"
#include "pimoandgrak/gui/input_service.h"
#include "pimoandgrak/gui/menu_tweens.h"
#include "pimoandgrak/gui/player_input_system.h"
#include "pimoandgrak/program/game_app.h"
#include "pimoandgrak/program/savegame.h"
#include "pimoandgrak/program/settings_types.h"
#include "pimoandgrak/sound/sound_system.h"
#include "world/coroutine_system.h"
#include "world/world.h"
#include "world/world_swapper.h"
#include "yl_graphics/display.h"
#include "yl_runtime/yl_error.h"
#include "yl_runtime/yl_log.h"
#include "yl_shell/platform.h"

namespace pimoandgrak {

using yorla::entity::World;

namespace {

constexpr int32_t k_mainMenuWorld = 90;

// The pause menu's elements: MenuElement and PauseMenu active, no PauseTransition.
void enablePauseMenu(World& world, bool enabled) {
    for (uint32_t slot = 0; slot < world.slotCount(); ++slot) {
        MenuElement* element = activeComponent<MenuElement>(world, slot);
        if (element && activeComponent<PauseMenu>(world, slot) &&
            !activeComponent<PauseTransition>(world, slot)) {
            element->enabled = enabled;
        }
    }
}

void setTextKey(World& world, Text& text, const char* value) {
    text.text.set(world.internString(value));
}

// The world of the level to continue: the intro, the cut-scene before level
// 23 or the chapter's loading screen.
void startGameTarget(const SavegamePOD& progress, AppFlowStateMachine& flow) {
    // Progress counts levels from 1, while d counts from 0 and is held to 0 to 79. Level 0 falls
    // back to the highest one: with level 0 and highest 23, d is 22 and world 83 is loaded. With
    // both at 0, d is 0 and world 81 follows. Level 30 gives d = 29, the loading world of its
    // chapter and currentLevel 29.
    const int32_t v = progress.level != 0 ? progress.level : progress.highest;
    const int32_t d = v <= 0 ? 0 : std::min(v, int32_t(80)) - 1;
    if (d == 22) {
        flow.levelToLoad = flow.currentLevel = 83;
    } else if (d == 0) {
        flow.levelToLoad = flow.currentLevel = 81;
    } else {
        flow.levelToLoad = appFlow_chapterLoadingWorld(d);
        flow.currentLevel = d;
    }
}

void labelStartButton(World& world, uint32_t slot, const SavegamePOD& progress) {
    const Button* button = hasComponent<Button>(world, slot);
    // A button's text handle may point to no slot, so its index is checked before the label is
    // looked up. The wording depends on the highest level alone, not on the level to continue.
    if (button && button->guiAction == GUIAction_StartGame && button->text.index() < world.slotCount()) {
        if (Text* label = hasComponent<Text>(world, button->text.index())) {
            setTextKey(world, *label, progress.highest != 0 ? "CONTINUE" : "START");
        }
    }
}

// Makes the same choice as startGameTarget for a level counted from 1, but does not clamp it, so
// the caller must pass a level that exists. Level 24 gives currentLevel 23.
void selectLevelTarget(int32_t level, AppFlowStateMachine& flow) {
    if (level == 23) {
        flow.levelToLoad = flow.currentLevel = 83;
    } else if (level == 1) {
        flow.levelToLoad = flow.currentLevel = 81;
    } else {
        flow.levelToLoad = appFlow_chapterLoadingWorld(level - 1);
        flow.currentLevel = level - 1;
    }
}

} // namespace

GUIEventHandlingSystem::GUIEventHandlingSystem(PimoandgrakApp* app, const yorla::WorldSwapper* swapper,
                                               SoundSystem* soundSystem, SaveGameSystem* saveGameSystem,
                                               yorla::CoroutineSystem* coroutines,
                                               const FadeSystem* fadeSystem, const SavegamePOD* progress)
    : saveGameSystem(saveGameSystem), soundSystem(soundSystem), coroutines(coroutines),
      fadeSystem(fadeSystem), progress(progress), app(app), swapper(swapper) {
    queue.reserve(10);
    // The display must exist before this system is built. Modes that differ in something other
    // than width and height collapse into one entry.
    for (const yorla::DisplayMode& mode : yorla::Display::instance()->modes()) {
        addResolution(mode.width, mode.height);
    }
}

GUIEventHandlingSystem::~GUIEventHandlingSystem() {
    resolutions.dispose();
    queue.dispose();
}

// Appends without sorting, so the list keeps the order in which the display reports its modes.
// insertResolution and the up and down buttons rely on that order being from largest to smallest.
void GUIEventHandlingSystem::addResolution(int width, int height) {
    for (const Resolution& r : resolutions) {
        if (r.width == width && r.height == height) {
            return;
        }
    }
    resolutions.push_back({width, height});
}

// Adds a size at its sorted place and leaves the list alone if the size is already there. Putting
// 1600 x 900 into 1920 x 1080, 1280 x 720 stops at index 1, the first smaller entry, and moves
// 1280 x 720 to index 2.
void GUIEventHandlingSystem::insertResolution(int width, int height) {
    uint32_t at = 0;
    for (; at < resolutions.count(); ++at) {
        const Resolution& r = resolutions[at];
        if (r.width == width && r.height == height) {
            return;
        }
        // The list runs from the largest down, as the display's modes do.
        if (r.width < width || (r.width == width && r.height < height)) {
            break;
        }
    }
    // The push only makes room at the end. The entries from the insertion point on then move up by
    // one, last first, so none is overwritten before it has been copied.
    resolutions.push_back({width, height});
    for (uint32_t i = resolutions.count() - 1; i > at; --i) {
        resolutions[i] = resolutions[i - 1];
    }
    resolutions[at] = {width, height};
}

uint32_t GUIEventHandlingSystem::getModeIndex(int width, int height) const {
    for (uint32_t i = 0; i < resolutions.count(); ++i) {
        if (resolutions[i].width == width && resolutions[i].height == height) {
            return i;
        }
    }
    // An unknown size gives the first entry, and so does an empty list, so the index alone does
    // not prove that the size was found.
    return 0;
}

void GUIEventHandlingSystem::writeSettings() {}

void GUIEventHandlingSystem::getDescription(yorla::SystemDescription& description) const {
    DefaultSystem::getDescription(description);
    description.name = "GUIEventHandlingSystem";
}

void GUIEventHandlingSystem::shutdown() {
    queue.clear();
    resolutionText = nullptr;
    fullscreenCheckBox = qualityCheckBox = soundCheckBox = nullptr;
}

void GUIEventHandlingSystem::setResolutionText(World& world) {
    // The emptiness test guards the indexing below. Worlds without a resolution text leave here
    // too.
    if (!resolutionText || resolutions.empty()) {
        return;
    }
    char text[32];
    snprintf(text, sizeof(text), "%d x %d", resolutions[modeIndex].width, resolutions[modeIndex].height);
    setTextKey(world, *resolutionText, text);
    ylLog_formatTrace(0, YL_LOG_INFO, __FILE__, __LINE__, "Resolution shown: %s", text);
}

// Selects the size the display really has, adding it to the list for as long as it is current.
// liveSizeAdded tells an entry added here from one of the display's own modes, and only the former
// is removed again. When a drag goes from 1000 x 700 to 1010 x 705, the first entry leaves and the
// second comes in.
void GUIEventHandlingSystem::selectLiveSize(int width, int height) {
    // A drag sends many sizes: only the latest is kept.
    if (liveSizeAdded && (liveSize.width != width || liveSize.height != height)) {
        resolutions.remove(liveSize);
        liveSizeAdded = false;
    }
    if (!liveSizeAdded) {
        // insertResolution does not report whether it added anything, so the change in count
        // tells.
        const uint32_t count = resolutions.count();
        insertResolution(width, height);
        liveSizeAdded = resolutions.count() != count;
    }
    liveSize = {width, height};
    // Looked up last, because the removal and the insertion both shift the entries behind them.
    modeIndex = getModeIndex(width, height);
}

void GUIEventHandlingSystem::showDisplaySize(World& world) {
    const yorla::DisplayMode& mode = yorla::Display::instance()->mode();
    if (mode.width > 0 && mode.height > 0) {
        selectLiveSize(mode.width, mode.height);
        // Only a windowed size is remembered, so windowedSize still holds the former window while
        // the display is in full screen. apply goes back to it.
        if (!mode.fullscreen) {
            windowedSize = {mode.width, mode.height};
        }
    } else {
        modeIndex = getModeIndex(mode.width, mode.height);
    }
    // followDisplaySize compares against this pair, so each change of size is shown once and a
    // choice made with the up and down buttons is not overwritten in every frame.
    shownDisplayWidth = mode.width;
    shownDisplayHeight = mode.height;
    setResolutionText(world);
}

void GUIEventHandlingSystem::followDisplaySize(World& world) {
    // A window resized by hand, by a window manager that answers after
    // Apply, or made full screen late.
    const yorla::DisplayMode& mode = yorla::Display::instance()->mode();
    if (resolutionText && mode.width > 0 && mode.height > 0 &&
        (mode.width != shownDisplayWidth || mode.height != shownDisplayHeight)) {
        showDisplaySize(world);
    }
}

void GUIEventHandlingSystem::showProgress(World& world) {
    for (uint32_t slot = 0; slot < world.slotCount(); ++slot) {
        if (isActiveSlot(world, slot)) {
            labelStartButton(world, slot, *progress);
        }
    }
}

void GUIEventHandlingSystem::awake3(World& world) {
    gameState = nullptr;
    // The previous world's components are gone with its store.
    resolutionText = nullptr;
    fullscreenCheckBox = qualityCheckBox = soundCheckBox = nullptr;
    hasPauseMenu = hasLoadingScreen = hasVideo = hasQuitScreen = false;
    // Leaving the previous world switched input off, and this is where it comes back on.
    guiInputEnabled = true;
    usedGuiEntity = yorla::Entity{0};
    // The old handle belongs to a slide of the previous world, which pauseMenuSliding must not ask
    // about any more.
    pauseMenuSlide = yorla::CoroutineHandle{};
    for (uint32_t slot = 0; slot < world.slotCount(); ++slot) {
        if (!isActiveSlot(world, slot)) {
            continue;
        }
        hasPauseMenu |= hasComponent<PauseMenu>(world, slot) != nullptr;
        hasLoadingScreen |= hasComponent<LoadingScreen>(world, slot) != nullptr;
        hasVideo |= hasComponent<Video>(world, slot) != nullptr;
        hasQuitScreen |= hasComponent<QuitScreen>(world, slot) != nullptr;
        if (GameState* found = hasComponent<GameState>(world, slot)) {
            gameState = found;
        }
        const char* name = world.getEntityName(size_t(slot));
        // strcmp needs a string, so an entity without a name is compared as an empty one.
        name = name ? name : "";
        Text* text = hasComponent<Text>(world, slot);
        if (text && strcmp(name, "resolutionText") == 0) {
            resolutionText = text;
            showDisplaySize(world);
        }
        Button* button = hasComponent<Button>(world, slot);
        // A sound button starts with its normal image, so a world entered with the sound off has
        // to show the other one. The swap keeps the normal image in toggleImage for the next
        // toggle, and the texture handle is cleared because it belonged to the image just
        // replaced.
        if (button && button->guiAction == GUIAction_ToggleSound && button->toggleImage.get().value != 0 &&
            g_audioSettings.effectsVolume == 0) {
            if (Sprite* sprite = hasComponent<Sprite>(world, slot)) {
                std::swap(sprite->image, button->toggleImage);
                sprite->texture = yorla::TextureHandle{};
            }
        }
        labelStartButton(world, slot, *progress);
        if (CheckBox* box = hasComponent<CheckBox>(world, slot)) {
            if (strcmp(name, "fullscreenCheckBox") == 0) {
                fullscreenCheckBox = box;
                box->checked = g_graphicsSettings.fullscreen;
            } else if (strcmp(name, "qualityCheckBox") == 0) {
                qualityCheckBox = box;
                box->checked = g_rendererSettings.bloomEnabled;
            } else if (strcmp(name, "soundCheckBox") == 0) {
                soundCheckBox = box;
                box->checked = g_audioSettings.effectsVolume > 0;
            }
        }
    }
}

// Plays the way out of a world and queues the action at its end. The values are captured by copy
// because the coroutine runs on after this call has returned, and this system must outlive it.
void GUIEventHandlingSystem::startLeave(GUIAction action, int data, bool pauseMenu) {
    coroutines->startCoroutine([this, action, data, pauseMenu](World& world) {
        soundSystem->fadeOutSoundtrackChannel();
        // The fade gets a coroutine of its own so that it runs alongside the slide. Waiting for it
        // here would hold the menu still for half a second.
        coroutines->startCoroutine([this](World& w) {
            fadeSystem->waitFade(w, yorla::Color4{0, 0, 0, 1}, 0.5f);
        });
        const yorla::CoroutineHandle slide =
            coroutines->startCoroutine(pauseMenu ? menu_tweenPauseMenuOut : menu_tweenMainMenuOut);
        // Only a slide of the pause menu is recorded, as pauseMenuSliding reports on nothing else.
        if (pauseMenu) {
            pauseMenuSlide = slide;
        }
        // The event is queued only when the slide is complete, so the world is not left with its
        // menu halfway out. The fade is not waited for.
        coroutines->waitUntilComplete(slide);
        queue.push_back({int32_t(action), int32_t(data)});
    });
}

// Restarts the level behind a black screen, with the pause menu sliding out meanwhile.
void GUIEventHandlingSystem::startRestart() {
    coroutines->startCoroutine([this](World& world) {
        if (gameState) {
            gameState->pause = false;
        }
        enablePauseMenu(world, false);
        const yorla::CoroutineHandle slide = coroutines->startCoroutine(menu_tweenPauseMenuOut);
        pauseMenuSlide = slide;
        // The restart must come after this wait, or the board would be seen jumping back to its
        // start.
        fadeSystem->waitFade(world, yorla::Color4{0, 0, 0, 1}, 0.3f);
        saveGameSystem->restart(world);
        // The slide began before the fade, so only its remainder is waited for: a slide of 0.5
        // seconds adds 0.2 here, one shorter than 0.3 adds nothing. The gameplay buttons come in
        // after the pause menu has gone.
        coroutines->waitUntilComplete(slide);
        coroutines->startCoroutine(menu_tweenGameplayButtonsIn);
        fadeSystem->waitFade(world, yorla::Color4{0, 0, 0, 0}, 0.2f);
    });
}

void GUIEventHandlingSystem::addEvent(GUIAction action, int data, World& world) {
    switch (action) {
        case GUIAction_StartGame:
        case GUIAction_SelectLevel:
        case GUIAction_QuitGame:
            // Input goes off before the coroutine starts and stays off until awake3 of the next
            // world.
            guiInputEnabled = false;
            startLeave(action, data, false);
            break;
        case GUIAction_ExitToMenu:
            if (gameState) {
                gameState->pause = false;
            }
            guiInputEnabled = false;
            if (hasPauseMenu) {
                enablePauseMenu(world, false);
            }
            // A world with a pause menu slides that out, and one without uses the main menu's
            // slide. The same flag tells startLeave whether to record the handle.
            startLeave(action, data, hasPauseMenu);
            break;
        case GUIAction_Undo:
        case GUIAction_OpenStorePage:
        case GUIAction_OpenSocialPage1:
        case GUIAction_OpenSocialPage2:
            // These need no transition, but they still wait for processGUIEvents instead of acting
            // inside the button's click.
            queue.push_back({int32_t(action), int32_t(data)});
            break;
        case GUIAction_PauseGame:
            pauseGame(world);
            break;
        case GUIAction_RestartLevel:
            startRestart();
            break;
        case GUIAction_ResumeGame:
            resumeGame(world);
            break;
        case GUIAction_ApplyDisplaySettings:
            apply();
            // The platform may make another size than the one chosen (a
            // window fitted to its screen, or the screen's in full screen):
            // the one it made is shown.
            showDisplaySize(world);
            break;
        case GUIAction_ResolutionUp:
            resolutionUp(world);
            break;
        case GUIAction_ResolutionDown:
            resolutionDown(world);
            break;
        case GUIAction_ToggleSound:
            if (g_gameSettings.mobile) {
                // The phone's button alternates; its data word is not read.
                const bool on = g_audioSettings.effectsVolume != 0;
                // Switching off does not remember the former volume: from 40 the button goes to 0
                // and then to 100.
                s_audioSettings.effectsVolume = on ? 0.0f : 100.0f;
                on ? soundSystem->stopAllChannels(true) : soundSystem->playSoundtrack(0);
            } else {
                // Here data is the state wanted, 0 for off and 1 for a volume of 100, so repeating
                // the same event does not flip the sound back.
                s_audioSettings.effectsVolume = float(data) * 100.0f;
                data == 0 ? soundSystem->stopAllChannels(true) : soundSystem->playSoundtrack(0);
            }
            break;
        case GUIAction_NoAction:
            break;
        case GUIAction_ToggleBloom:
            s_rendererSettings.bloomEnabled = data != 0;
            break;
        default:
            // A world file's action outside the table, negative ones included.
            ylErr_callFatalHandler(__FILE__, __LINE__, "Invalid GUI action %d", int(action));
    }
}

void GUIEventHandlingSystem::pauseGame(World& world) {
    if (gameState) {
        gameState->pause = true;
    }
    enablePauseMenu(world, true);
    // The handle of the menu's slide is kept for pauseMenuSliding, while the gameplay buttons move
    // the other way untracked.
    pauseMenuSlide = coroutines->startCoroutine(menu_tweenPauseMenuIn);
    coroutines->startCoroutine(menu_tweenGameplayButtonsOut);
}

void GUIEventHandlingSystem::resumeGame(World& world) {
    if (gameState) {
        gameState->pause = false;
    }
    enablePauseMenu(world, false);
    pauseMenuSlide = coroutines->startCoroutine(menu_tweenPauseMenuOut);
    coroutines->startCoroutine(menu_tweenGameplayButtonsIn);
}

// Knows only the slide recorded last. Pausing, resuming, restarting and leaving through the pause
// menu each overwrite the handle, so an earlier slide that is still running is no longer reported.
bool GUIEventHandlingSystem::pauseMenuSliding() const {
    return coroutines && coroutines->isRunning(pauseMenuSlide);
}

void GUIEventHandlingSystem::setUsedGuiEntity(yorla::Entity entity) {
    usedGuiEntity = entity;
    // A click taken by an interface element must not also reach the board, so the pending one is
    // dropped.
    if (usedGuiEntitySet() && gameState) {
        gameState->mouseClickPending = false;
    }
}

// Up means a larger size, and the list starts with the largest, so the index goes down. At index 0
// the choice stays where it is and does not wrap.
void GUIEventHandlingSystem::resolutionUp(World& world) {
    if (modeIndex > 0) {
        --modeIndex;
    }
    setResolutionText(world);
}

void GUIEventHandlingSystem::resolutionDown(World& world) {
    // Adding on the left instead of subtracting from the unsigned count keeps the test right for
    // an empty list, where count minus one would wrap to a huge number.
    if (modeIndex + 1 < resolutions.count()) {
        ++modeIndex;
    }
    setResolutionText(world);
}

void GUIEventHandlingSystem::apply() {
    if (resolutions.empty()) {
        return;
    }
    Resolution size = resolutions[modeIndex];
    // A world without the check box gets a window.
    const bool fullscreen = fullscreenCheckBox && fullscreenCheckBox->checked;
    // Full screen shows the screen's size; unticked, the window comes back
    // as it was rather than as large as the screen.
    const yorla::DisplayMode& now = yorla::Display::instance()->mode();
    // Applies only if the size was left at that of the full screen. With a 1920 x 1080 screen and
    // an earlier window of 1280 x 720, unticking the box alone brings back 1280 x 720, while a
    // chosen 1600 x 900 is kept. The width test rules out the case where no windowed size has been
    // seen yet.
    if (!fullscreen && now.fullscreen && size.width == now.width && size.height == now.height &&
        windowedSize.width > 0) {
        size = windowedSize;
    }
    // The settings store the size asked for. The size the platform makes of it reaches the shown
    // text through showDisplaySize.
    s_graphicsSettings.width = size.width;
    s_graphicsSettings.height = size.height;
    s_graphicsSettings.fullscreen = fullscreen;
    const yorla::DisplayMode mode(size.width, size.height, yorla::DisplayPixelFormat::RGBA32, fullscreen, -1,
                                  -1, 8);
    ylLog_formatTrace(0, YL_LOG_INFO, __FILE__, __LINE__, "Applying display settings: %d x %d, %s", size.width,
                      size.height, fullscreen ? "full screen" : "windowed");
    // The engine's default window flags, then the application's title again.
    renderSystem->changeDisplayMode(mode);
}

void GUIEventHandlingSystem::frame2(World& world) {
    followDisplaySize(world);
    if (!gameState || !playerInput || !playerInput->state || !playerInput->pauseMenuToggled()) {
        return;
    }
    const int32_t gs = gameState->gameState[0];
    if (hasPauseMenu && gs != 4 && gs != 5) {
        // While paused the toggle resumes, as the Resume button does.
        gameState->pause ? resumeGame(world) : pauseGame(world);
    }
    // Without a pause menu the toggle slides the main menu's elements out instead, except in
    // loading, video and quit worlds and in the main menu itself.
    if (!hasPauseMenu && !hasLoadingScreen && !hasVideo && !hasQuitScreen &&
        swapper->scriptIndices[1] != k_mainMenuWorld) {
        coroutines->startCoroutine(menu_tweenMainMenuOut);
    }
}

void GUIEventHandlingSystem::processGUIEvents(World& world) {
    // Without a game state nothing is taken out, so queued events stay for a later call.
    if (!gameState) {
        return;
    }
    AppFlowStateMachine& flow = app->flow;
    while (!queue.empty()) {
        // The newest event is taken first: if an undo and then a level choice are queued, the
        // level choice is handled before the undo.
        const GUIEvent event = queue.back();
        queue.pop_back();
        // Actions that stay in the world clear this flag, and the others end in the switch to
        // loading below the switch statement.
        bool leaves = true;
        switch (event.action) {
            case GUIAction_StartGame:
                startGameTarget(*progress, flow);
                break;
            case GUIAction_SelectLevel:
                selectLevelTarget(event.data, flow);
                break;
            case GUIAction_ExitToMenu:
                // The data counts back from the number of worlds: with a worldCount of 92, data 2
                // leads to world 90.
                flow.levelToLoad = flow.worldCount - event.data;
                break;
            case GUIAction_QuitGame:
                gameState_set(gameState->gameState, 8);
                leaves = false;
                break;
            case GUIAction_Undo:
                // A switch is no move: one pressed in the frame of the undo
                // button's click, made before the queue is worked off, stays.
                // Made again over a restored selection only; an undo with
                // nothing to restore left the switch made.
                if (saveGameSystem->pullUndo(world) && playerInput && playerInput->characterSwitched()) {
                    pimoGrak_switchCharacter(world);
                }
                leaves = false;
                break;
            case GUIAction_OpenStorePage:
            case GUIAction_OpenSocialPage1:
            case GUIAction_OpenSocialPage2: {
                const char* const links[] = {s_productSettings.storePageUrl, s_productSettings.socialPage1Url,
                                             s_productSettings.socialPage2Url};
                // The subtraction turns the action into an index from 0 to 2, so the three actions
                // must keep consecutive values in the same order as the links.
                yorla::platform_openURL(links[event.action - GUIAction_OpenStorePage]);
                leaves = false;
                break;
            }
            default:
                // addEvent queues only the actions handled above, so a new queued action needs a
                // case here as well.
                ylErr_callFatalHandler(__FILE__, __LINE__, "No queued GUI action %d", int(event.action));
                return;
        }
        if (leaves) {
            // The target must be in flow by now, which is why each leaving case sets levelToLoad
            // first.
            flow.goToLoading();
            gameState_set(gameState->gameState, 7);
        }
    }
}

} // namespace pimoandgrak
