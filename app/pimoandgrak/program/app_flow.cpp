// The app flow's transitions, entry actions and event handling.
#include "pimoandgrak/program/app_flow.h"

#include <cstring>

#include "pimoandgrak/program/savegame.h"
#include "pimoandgrak/program/settings_types.h"
#include "yl_core/event_queue.h"
#include "yl_runtime/yl_error.h"
#include "yl_runtime/yl_log.h"

namespace pimoandgrak {

namespace {

bool isMenuWorld(int world) {
    return world >= k_firstMenuWorld && world <= k_lastMenuWorld;
}

bool isChapterWorld(int world) {
    return world >= k_firstChapterWorld && world <= k_lastChapterWorld;
}

// Only starts the load. Its end arrives later as a LoadingComplete event, which onLoadingComplete
// turns into the next state. A refused world leaves appState unchanged.
void runLoadingAction(AppFlowStateMachine& flow, AppFlowSlots& slots, int32_t& appState) {
    // The script reads its index unchecked: refuse what it does not hold.
    if (flow.levelToLoad < 0 || flow.levelToLoad >= flow.worldCount) {
        ylLog_formatTrace(0, YL_LOG_ERROR, __FILE__, __LINE__, "No world %d in the level script", flow.levelToLoad);
        return;
    }
    slots.startLoadStage(flow.levelToLoad, appFlow_loadingSlot(flow.levelToLoad));
    appState = 3;
}

// Runs once for a state change, with flow.previous still naming the state left. An action may set
// a new state itself; that one's action then runs at the next appFlow_update, so longer sequences
// unfold one step per update.
void runEntryAction(AppFlowStateMachine& flow, AppFlowSlots& slots, int32_t& appState) {
    if (flow.previous == AppFlow_MainMenu) {
        if (flow.state == AppFlow_Loading) {
            // The menu keeps running behind the load.
            runLoadingAction(flow, slots, appState);
            return;
        }
        slots.pauseSlot(WorldSlot_Menu);
    }
    switch (flow.state) {
    case AppFlow_Loading:
        runLoadingAction(flow, slots, appState);
        break;
    case AppFlow_Logo:
        slots.transitionSlot(WorldSlot_Level);
        // Four chapter worlds close the script: with 95 worlds this is 90, k_lastMenuWorld. It
        // loads into the menu slot, so the logo in the level slot plays on.
        flow.levelToLoad = flow.worldCount - 5;
        flow.goToLoading();
        break;
    case AppFlow_MainMenu:
        // True when a level started from the menu has finished loading: onLoadingComplete returned
        // to MainMenu, and levelFinished moves straight on to the movie or the loading screen.
        // Otherwise the menu itself is to be shown.
        if (flow.previous == AppFlow_Loading && flow.currentLevel != k_logoWorld && !isMenuWorld(flow.levelToLoad)) {
            flow.levelFinished();
        } else {
            slots.transitionSlot(WorldSlot_Menu);
            slots.unloadSlot(WorldSlot_Level);
            // A loading screen left running (a level skipped from the menu)
            // would be drawn over the menu.
            slots.stopSlot(WorldSlot_LoadingScreen);
        }
        break;
    case AppFlow_Movie:
        slots.transitionSlot(WorldSlot_Level);
        // Loads the next level's chapter screen while the movie plays: the intro, 81, sets
        // currentLevel to 0 and loads 94. When that load completes, Movie is entered again, and
        // currentLevel, now below 80, keeps it from loading a second time.
        if (flow.currentLevel >= k_logoWorld && flow.currentLevel <= k_midGameCutsceneWorld) {
            int next = pimoAndGrak_getNextLevelIndex(flow.currentLevel, 0);
            flow.levelToLoad = appFlow_chapterLoadingWorld(next);
            flow.currentLevel = next;
            flow.goToLoading();
        }
        break;
    case AppFlow_Outro:
        break;
    case AppFlow_QuitScreen:
        slots.transitionSlot(WorldSlot_Level);
        break;
    case AppFlow_Game:
        slots.transitionSlot(WorldSlot_Level);
        slots.stopSlot(WorldSlot_LoadingScreen);
        break;
    // Entered up to three times for one level. Going from level 19 to 20, the first entry loads
    // chapter world 93, the second shows it and loads level 20 behind it, and the third finds the
    // screen running and does nothing, leaving the next move to the player's press.
    case AppFlow_LoadingScreen: {
        // Coming from Loading, the level slot may already hold the level to be played, so only a
        // direct change from another state stops it.
        if (flow.previous != AppFlow_Loading) {
            slots.stopSlot(WorldSlot_Level);
        }
        int chapter = appFlow_chapterLoadingWorld(flow.currentLevel);
        if (!slots.slotLastLoaded(WorldSlot_LoadingScreen, chapter)) {
            flow.levelToLoad = chapter;
            flow.goToLoading();
            break;
        }
        yorla::WorldSlotState state = slots.slotState(WorldSlot_LoadingScreen);
        if (state != yorla::WorldSlotState::Running && state != yorla::WorldSlotState::Inbetween) {
            slots.transitionSlot(WorldSlot_LoadingScreen);
            flow.levelToLoad = flow.currentLevel;
            flow.goToLoading();
        }
        break;
    }
    default:
        break;
    }
}

// The state is still Loading here, so the choice rests on the world loaded and, for ordinary
// levels, on the state the load was started from.
void onLoadingComplete(AppFlowStateMachine& flow) {
    switch (flow.levelToLoad) {
    case k_logoWorld:
        flow.setState(AppFlow_Logo);
        return;
    case k_finalCutsceneWorld:
    case k_endScreenWorld:
        flow.setState(AppFlow_Game);
        return;
    case k_quitScreenWorld:
        flow.setState(AppFlow_QuitScreen);
        return;
    case k_lastMenuWorld:
        // Loaded behind the logo: the logo's end moves on.
        if (flow.previous != AppFlow_Logo) {
            flow.setState(AppFlow_MainMenu);
        }
        return;
    default:
        break;
    }
    if (isMenuWorld(flow.levelToLoad)) {
        flow.setState(AppFlow_MainMenu);
        return;
    }
    switch (flow.previous) {
    case AppFlow_Launched:
        flow.setState(AppFlow_Game);
        break;
    case AppFlow_MainMenu:
    case AppFlow_Movie:
    case AppFlow_Outro:
    case AppFlow_LoadingScreen:
        flow.setState(flow.previous);
        break;
    // A level that ends on a world of 80 or more loads it straight from Game. Of those, the
    // mid-game cut-scene after level 21 gets this far and becomes a movie; the worlds with cases
    // of their own have returned above.
    case AppFlow_Game:
        flow.setState(g_testSettings.test ? AppFlow_Game : AppFlow_Movie);
        break;
    default:
        break;
    }
}

// The level number after the finished world; 0 when it counts for nothing.
int32_t finishedLevelNumber(int32_t currentLevel, int32_t lowest) {
    // Index 4 gives 5. With lowest 1, index 0 gives 0, and so does a cut-scene such as 83 with
    // either limit.
    return currentLevel >= lowest && currentLevel < k_levelCount ? currentLevel + 1 : 0;
}

// Replaying an earlier level leaves the highest number alone. The save request is set but not
// cleared here, so one already pending survives.
void raiseHighest(SavegamePOD& progress, int32_t v, bool& saveRequested) {
    if (v > 0 && v > progress.highest) {
        progress.highest = v;
        saveRequested = true;
    }
}

// The level number to continue from, at most the last level's; 0 stores nothing.
void continueFrom(SavegamePOD& progress, int32_t v, bool& saveRequested) {
    if (v <= 0) {
        return;
    }
    v = v < k_highestLevelNumber ? v : k_highestLevelNumber;
    // Unlike the highest number this one may fall: playing an earlier level again moves the point
    // to continue from back to it.
    if (v != progress.level) {
        progress.level = v;
        saveRequested = true;
    }
}

} // namespace

const char* enumToString(AppFlowState state) {
    static const char* const names[] = {"Launched", "Loading", "Logo", "MainMenu", "Movie",
                                        "Outro", "QuitScreen", "Game", "LoadingScreen"};
    // The unsigned comparison refuses negative values as well, as -1 turns into a huge number. The
    // names have to stay in the order of the enum.
    if (uint32_t(state) >= sizeof(names) / sizeof(names[0])) {
        return "<Invalid AppFlowState>";
    }
    return names[state];
}

const char* enumToString(AppEventType type) {
    static const char* const names[] = {"LevelFinished", "VideoFinished", "LoadingScreenFinished",
                                        "Quit", "LoadingComplete", "SavegameFound",
                                        "SavegameMissing", "SavegameLoaded"};
    if (type == AppEvent_Invalid) {
        return "Invalid";
    }
    if (type < 0 || size_t(type) >= sizeof(names) / sizeof(names[0])) {
        return "<Invalid AppEventType>";
    }
    return names[type];
}

// Levels run on by one except around the cut-scenes: 21 leads to 83 and that to 22, and 79 leads
// to 82. The quit screen, 85, takes the default to 86, a menu world.
int pimoAndGrak_getNextLevelIndex(int worldIndex, int) {
    switch (worldIndex) {
    case 21:
        return k_midGameCutsceneWorld;
    case 79:
        return k_finalCutsceneWorld;
    case k_logoWorld:
    case k_endScreenWorld:
        return k_lastMenuWorld;
    case k_introWorld:
        return 0;
    case k_finalCutsceneWorld:
        return g_gameSettings.mobile ? k_quitScreenWorld : k_endScreenWorld;
    case k_midGameCutsceneWorld:
        return 22;
    default:
        return worldIndex + 1;
    }
}

// The chapter worlds run backwards through the script: level 19 gives 94 and level 20 gives 93. An
// index of -1 gives 94 too.
int appFlow_chapterLoadingWorld(int levelIndex) {
    if (levelIndex < 20) {
        return 94;
    }
    if (levelIndex < 40) {
        return 93;
    }
    if (levelIndex < 60) {
        return 92;
    }
    if (levelIndex < 80) {
        return 91;
    }
    return 94;
}

PimoAndGrakWorldSlot appFlow_loadingSlot(int worldIndex) {
    if (isMenuWorld(worldIndex)) {
        return WorldSlot_Menu;
    }
    if (isChapterWorld(worldIndex)) {
        return WorldSlot_LoadingScreen;
    }
    return WorldSlot_Level;
}

void AppFlowStateMachine::setState(AppFlowState next) {
    // Setting the present state again runs no entry action. Of two changes made before one
    // appFlow_update, only the last gets its entry action, and previous then names the state
    // between them.
    if (state != next) {
        previous = state;
        state = next;
        changed = 1;
    }
}

void AppFlowStateMachine::levelFinished() {
    switch (state) {
    // A logo, menu or movie keeps running while something loads behind it, so its end can arrive
    // in this state; previous tells which it was. After any other state the event is ignored.
    case AppFlow_Loading:
        if (previous == AppFlow_Logo || previous == AppFlow_MainMenu) {
            setState(AppFlow_MainMenu);
        } else if (previous == AppFlow_Movie || previous == AppFlow_LoadingScreen) {
            setState(AppFlow_LoadingScreen);
        }
        break;
    case AppFlow_Logo:
        setState(AppFlow_MainMenu);
        break;
    case AppFlow_MainMenu:
        setState(currentLevel == k_introWorld || currentLevel == k_midGameCutsceneWorld ? AppFlow_Movie
                                                                                      : AppFlow_LoadingScreen);
        break;
    case AppFlow_Movie:
        setState(AppFlow_LoadingScreen);
        break;
    case AppFlow_Outro:
        setState(AppFlow_QuitScreen);
        break;
    case AppFlow_QuitScreen: {
        int next = pimoAndGrak_getNextLevelIndex(currentLevel, 0);
        // After the quit screen, 85, this loads 86, and the completed load of a menu world leads
        // to MainMenu.
        levelToLoad = currentLevel = next;
        goToLoading();
        break;
    }
    case AppFlow_Game: {
        int next = pimoAndGrak_getNextLevelIndex(currentLevel, 0);
        currentLevel = next;
        // Level 4 leads to 5 by way of the loading screen, which loads the level itself. Level 21
        // leads to 83, which has no title card and is loaded directly.
        if (next >= k_levelCount) {
            levelToLoad = next;
            goToLoading();
        } else {
            setState(AppFlow_LoadingScreen);
        }
        break;
    }
    case AppFlow_LoadingScreen:
        setState(AppFlow_Game);
        break;
    default:
        ylErr_callFatalHandler(__FILE__, __LINE__, "No world finishes in app flow state %s (%d)",
                               enumToString(state), int(state));
    }
}

void appFlow_update(AppFlowStateMachine& flow, AppFlowSlots& slots, int32_t& appState) {
    if (!flow.changed) {
        return;
    }
    // Cleared before the entry action, which may change the state again; clearing it afterwards
    // would lose that change and the flow would stop there.
    flow.changed = 0;
    ylLog_formatTrace(0, YL_LOG_INFO, __FILE__, __LINE__, "App flow: %s -> %s", enumToString(flow.previous),
                      enumToString(flow.state));
    runEntryAction(flow, slots, appState);
}

// Winning index 4 raises the highest number to at least 5 and sets the level to continue from to
// 6, if there is one. A repeated call for the same win still returns true but finds both values in
// place and requests no save.
bool appFlow_levelWon(const AppFlowStateMachine& flow, SavegamePOD& progress, bool& saveRequested) {
    const int32_t won = finishedLevelNumber(flow.currentLevel, 0);
    if (flow.state != AppFlow_Game || won <= 0) {
        return false;
    }
    raiseHighest(progress, won, saveRequested);
    // The next level is the one to continue from the moment of the win
    // (after the last, the last): a run that ends in the win's animation or
    // on the next title card keeps it.
    continueFrom(progress, won + 1, saveRequested);
    return true;
}

AppEventsOutcome appFlow_processEvents(yorla::EventQueue& events, AppFlowStateMachine& flow, SavegamePOD& progress,
                                       bool& saveRequested, bool& quit) {
    AppEventsOutcome outcome;
    while (!events.isEmpty()) {
        // Large enough for the biggest payload of the event types, and zeroed anew for each event
        // so that nothing is left over from the one before.
        alignas(8) uint8_t payload[sizeof(SavegameLoadedEvent)] = {};
        // Read first, because consuming the event removes it from the queue.
        AppEventType type = AppEventType(events.peekEvent());
        ylLog_formatTrace(0, YL_LOG_INFO, __FILE__, __LINE__, "Event: %s", enumToString(type));
        events.consumeEvent(payload, sizeof(payload));
        switch (type) {
        case AppEvent_LevelFinished:
            // A level won on the board was counted at its win already; the
            // debug key's finish is counted here. Only a level played wins
            // (the first one too): the debug key on a title card or over a
            // movie finishes a world not played.
            outcome.levelWon |= appFlow_levelWon(flow, progress, saveRequested);
            // Has to follow the counting: it changes the state and the current level that
            // appFlow_levelWon reads.
            flow.levelFinished();
            break;
        case AppEvent_VideoFinished:
            // A cut-scene wins nothing: the level after it is open already as
            // the one after the level won before it.
            flow.levelFinished();
            break;
        case AppEvent_LoadingScreenFinished:
            // The limit of 1 keeps the first level's title card from storing anything: index 0
            // leaves the stored level as it is, while index 4 stores 5. Done before levelFinished
            // changes the flow.
            continueFrom(progress, finishedLevelNumber(flow.currentLevel, 1), saveRequested);
            flow.levelFinished();
            break;
        case AppEvent_Quit:
            quit = true;
            break;
        case AppEvent_LoadingComplete:
            // The slot in the payload is not needed here, as the flow goes by its own levelToLoad.
            onLoadingComplete(flow);
            break;
        case AppEvent_SavegameLoaded: {
            // Stored numbers above the last level are cut down to it, whether or not the event
            // reports success.
            progress.level = progress.level < k_highestLevelNumber ? progress.level : k_highestLevelNumber;
            progress.highest = progress.highest < k_highestLevelNumber ? progress.highest : k_highestLevelNumber;
            SavegameLoadedEvent loaded;
            memcpy(&loaded, payload, sizeof(loaded));
            outcome.progressRead |= loaded.success != 0;
            break;
        }
        default:
            break;
        }
    }
    return outcome;
}

bool AppLoadingCallback::shouldLoad(yorla::AssetID, uint64_t) {
    return true;
}

bool AppLoadingCallback::shouldLoadChildren(yorla::AssetID, uint64_t) {
    return true;
}

// Nothing to follow per resource.
void AppLoadingCallback::onLoaded(yorla::ResourceHandle, yorla::AssetID, uint64_t) {}

// Nothing shows the progress.
void AppLoadingCallback::onProgress(const LoadingProgress&) {}

void AppLoadingCallback::onComplete() {
    void* payload = events->addEvent(AppEvent_LoadingComplete, sizeof(int32_t));
    if (!payload) {
        uint32_t capacity = events->capacity();
        // A capacity of 64 grows to 128, one of 10 to 26.
        events->reserve(capacity + (capacity > 16 ? capacity : 16));
        payload = events->addEvent(AppEvent_LoadingComplete, sizeof(int32_t));
        if (!payload) {
            ylErr_callFatalHandler(__FILE__, __LINE__, "Couldn't allocate space in the event buffer");
        }
    }
    memcpy(payload, &slot, sizeof(slot));
}

void WorldSwapperFlowSlots::startLoadStage(int worldIndex, int slot) {
    // Set before the load starts, so that its completion reports the right slot. The callback
    // holds a single slot: starting another load before the first completes overwrites it.
    m_callback.slot = slot;
    m_swapper.startLoadStage(worldIndex, slot);
}

bool WorldSwapperFlowSlots::slotLastLoaded(int slot, int worldIndex) const {
    const yorla::DynArray<yorla::AssetID>& script = m_swapper.script;
    // With no script there is nothing to compare, and answering true keeps the LoadingScreen entry
    // action from asking for a chapter world.
    if (script.count() == 0) {
        return true;
    }
    auto idAt = [&](int index) {
        return index >= 0 && uint32_t(index) < script.count() ? script[uint32_t(index)].value : 0;
    };
    int last = m_swapper.scriptIndices[slot];
    // Two script entries with the same asset count as the same world. The test of last matters
    // because an index outside the script yields id 0, and two such indices would otherwise
    // compare as equal.
    return last >= 0 && idAt(last) == idAt(worldIndex);
}

} // namespace pimoandgrak
