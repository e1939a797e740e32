// The GUI actions of buttons and check boxes: those that change the world or
// the settings run at once or through a short coroutine; those that leave
// the world slide the menu out, fade to black and queue the action, which
// the application works off after the world's systems ran. Also the pause
// toggle of keyboard and gamepad and the option screen's texts and check
// boxes at world start. Main thread only.
#pragma once

#include <cstdint>

#include "pimoandgrak/components/components.h"
#include "world/coroutine_system.h"
#include "world/entity.h"
#include "world/system.h"
#include "yl_core/dynarray.h"

namespace yorla {
class CoroutineSystem;
class WorldSwapper;
} // namespace yorla

namespace pimoandgrak {

class FadeSystem;
class PimoandgrakApp;
class PlayerInputSystem;
class RenderSystem;
class SaveGameSystem;
class SoundSystem;
struct SavegamePOD;

struct GUIEvent {
    int32_t action;
    int32_t data;
};
static_assert(sizeof(GUIEvent) == 8);

struct Resolution {
    int32_t width;
    int32_t height;
};
static_assert(sizeof(Resolution) == 8, "the list removes an entry by its bytes");

class GUIEventHandlingSystem : public yorla::entity::DefaultSystem {
public:
    // Builds the resolution list from the display's modes, each size once.
    GUIEventHandlingSystem(PimoandgrakApp* app, const yorla::WorldSwapper* swapper, SoundSystem* soundSystem,
                           SaveGameSystem* saveGameSystem, yorla::CoroutineSystem* coroutines,
                           const FadeSystem* fadeSystem, const SavegamePOD* progress);
    ~GUIEventHandlingSystem() override;
    GUIEventHandlingSystem(const GUIEventHandlingSystem&) = delete;
    GUIEventHandlingSystem& operator=(const GUIEventHandlingSystem&) = delete;

    // Appends the size unless the list has it.
    void addResolution(int width, int height);
    // Puts the size in its place in the list, largest first, unless the list has it.
    void insertResolution(int width, int height);
    // Selects the size the game has, the list's one entry of its own: the
    // entry added for the size before leaves the list (a size the list had
    // already stays), and this one is put in its place unless the list has it.
    void selectLiveSize(int width, int height);
    // The size's place in the list; 0 when absent.
    uint32_t getModeIndex(int width, int height) const;

    // Runs or queues the action; an action outside 0..16 is fatal.
    void addEvent(GUIAction action, int data, yorla::entity::World& world);
    // Works off the queued events, newest first; nothing without a GameState.
    void processGUIEvents(yorla::entity::World& world);

    void pauseGame(yorla::entity::World& world);
    void resumeGame(yorla::entity::World& world);
    // Switches the display to the selected size and the full-screen box.
    // Leaving full screen with the screen's size still selected makes the
    // window the size it last had, where Options saw one.
    void apply();
    // A step at either end of the list does nothing.
    void resolutionUp(yorla::entity::World& world);
    void resolutionDown(yorla::entity::World& world);
    // Does nothing.
    void writeSettings();

    // Stores the element that took the pointer; a set one also takes back
    // the frame's board tap, which the player input noted before the
    // buttons ran (a press and release in one frame).
    void setUsedGuiEntity(yorla::Entity entity);
    // An interface element took the pointer this frame.
    bool usedGuiEntitySet() const {
        return usedGuiEntity.index() != yorla::Entity::k_invalidIndex && usedGuiEntity.generation() != 0;
    }
    // A slide of the pause menu, in or out, has not ended.
    bool pauseMenuSliding() const;

    // The world's start buttons read CONTINUE where the player has reached a
    // level, else START: at awake, and again when the stored progress is read.
    void showProgress(yorla::entity::World& world);

    // Reads the world's flags and game state and fills the option screen.
    void awake3(yorla::entity::World& world) override;
    // The pause toggle of keyboard and gamepad.
    void frame2(yorla::entity::World& world) override;
    // Empties the queue and forgets the option screen's components.
    void shutdown() override;
    void getDescription(yorla::SystemDescription& description) const override;

    SaveGameSystem* saveGameSystem;
    RenderSystem* renderSystem = nullptr;     // set by the application
    PlayerInputSystem* playerInput = nullptr; // set by the application
    SoundSystem* soundSystem;
    yorla::CoroutineSystem* coroutines;
    const FadeSystem* fadeSystem;
    const SavegamePOD* progress;
    bool guiInputEnabled = true;
    PimoandgrakApp* app;
    const yorla::WorldSwapper* swapper;
    GameState* gameState = nullptr;
    yorla::DynArray<GUIEvent> queue;
    Text* resolutionText = nullptr;
    CheckBox* fullscreenCheckBox = nullptr;
    CheckBox* qualityCheckBox = nullptr;
    CheckBox* soundCheckBox = nullptr;
    // The interface element that took the pointer this frame; the player
    // input clears it at the end of each of its frames.
    yorla::Entity usedGuiEntity{0};
    // The pause menu's latest slide.
    yorla::CoroutineHandle pauseMenuSlide{};
    uint32_t modeIndex = 0;
    // The display's size when Options last showed it.
    int32_t shownDisplayWidth = 0;
    int32_t shownDisplayHeight = 0;
    yorla::DynArray<Resolution> resolutions;
    // The size the game has, selected; added to the list when it lacked it.
    Resolution liveSize{0, 0};
    bool liveSizeAdded = false;
    // The window's size when Options last saw it windowed; 0 x 0 when never.
    Resolution windowedSize{0, 0};
    bool hasPauseMenu = false;
    bool hasLoadingScreen = false;
    bool hasVideo = false;
    bool hasQuitScreen = false;

private:
    void startLeave(GUIAction action, int data, bool pauseMenu);
    void startRestart();
    void setResolutionText(yorla::entity::World& world);
    // Selects and shows the display's size as it is (selectLiveSize).
    void showDisplaySize(yorla::entity::World& world);
    // Shows the display's size again once it changes, full screen included.
    void followDisplaySize(yorla::entity::World& world);
};

} // namespace pimoandgrak
