// The game's seven input contexts as the game builds them, for the tests and
// the benchmark of the mapper.
#pragma once

#include "input/input_context.h"
#include "input/input_mapper.h"

namespace yorla {

// Each context holds the address of its own entry in states, and the mapper is given the addresses
// of the contexts, so the object must stay in one place as long as the mapper works with them.
struct GameInputContexts {
    // The values index states, and Count gives its size. A new context needs a value before Count,
    // a member, and a place in the list at the end of the constructor.
    enum { Play, Pause, Menu, LevelSelect, Loading, Cutscene, Camera, Count };

    InputState states[Count];
    InputContext play{&states[Play], nullptr};
    InputContext pause{&states[Pause], nullptr};
    InputContext menu{&states[Menu], nullptr};
    InputContext levelSelect{&states[LevelSelect], nullptr};
    InputContext loading{&states[Loading], nullptr};
    InputContext cutscene{&states[Cutscene], nullptr};
    InputContext camera{&states[Camera], nullptr};

    // Mouse and touch feed the same two ranges, 0 for x and 1 for y, so a reader of the ranges
    // need not know which device moved.
    static void pointer(InputContext& c) {
        c.mapMouseAxisToRange(0, MouseAxis::X)
            .mapMouseAxisToRange(1, MouseAxis::Y)
            .mapTouchPositionToRange(0, TouchAxis::X)
            .mapTouchPositionToRange(1, TouchAxis::Y);
    }
    static void menuActions(InputContext& c) {
        pointer(c);
        c.mapMouseClickToAction(5, MouseButton::Left)
            .mapMouseButtonReleaseToAction(6, MouseButton::Left)
            .mapTouchPressToAction(5)
            .mapTouchReleaseToAction(6);
    }

    // Every context is added to the mapper, in the game's order.
    explicit GameInputContexts(InputMapper& mapper) {
        play.setName("Play");
        pointer(play);
        // One left click raises both 4 and 5, with 6 on its release. Touch spreads them out: 5
        // when the finger goes down, 6 when it lifts, and 4 for a tap.
        play.mapMouseClickToAction(4, MouseButton::Left)
            .mapMouseClickToAction(2, MouseButton::Right)
            .mapKeyPressToAction(2, KeyCode{9})
            .mapKeyPressToAction(3, KeyCode{27})
            .mapMouseClickToAction(5, MouseButton::Left)
            .mapMouseButtonReleaseToAction(6, MouseButton::Left)
            .mapTouchTapToAction(4)
            .mapTouchPressToAction(5)
            .mapTouchReleaseToAction(6)
            .mapTouchDragStartToAction(7)
            .mapMultiTouchGestureStartToAction(9);
        pause.setName("Pause");
        pause.mapKeyPressToAction(3, KeyCode{27});
        menu.setName("Menu");
        menuActions(menu);
        levelSelect.setName("LevelSelect");
        menuActions(levelSelect);
        levelSelect.mapTouchDragStartToAction(7).mapMultiTouchGestureStartToAction(9);
        loading.setName("Loading Screen");
        loading.mapMouseClickToAction(1).mapTouchReleaseToAction(1);
        cutscene.setName("Cutscene");
        // All six inputs raise the same action 0. The left button and a single tap are not among
        // them.
        cutscene.mapMouseClickToAction(0, MouseButton::Middle)
            .mapMouseClickToAction(0, MouseButton::Right)
            .mapKeyPressToAction(0, KeyCode{32})
            .mapKeyPressToAction(0, KeyCode{13})
            .mapKeyPressToAction(0, KeyCode{27})
            .mapTouchDoubleTapToAction(0);
        camera.setName("Camera");
        // Ranges 4 and 5 take the movement of the pinch centre as well as that of a drag, so one
        // finger or two arrive in the same place. Action 8 likewise comes from the end of a drag
        // or from a tap.
        camera.mapTouchDragStartToAction(7)
            .mapTouchDragEndToAction(8)
            .mapTouchTapToAction(8)
            .mapMultiTouchGestureStartToAction(9)
            .mapMultiTouchGestureEndToAction(10)
            .mapPinchGestureZoomToRange(6)
            .mapPinchGestureCenterToRange(2, TouchAxis::X)
            .mapPinchGestureCenterToRange(3, TouchAxis::Y)
            .mapPinchGestureCenterDeltaToRange(4, TouchAxis::X)
            .mapPinchGestureCenterDeltaToRange(5, TouchAxis::Y)
            .mapTouchDragDeltaToRange(4, TouchAxis::X)
            .mapTouchDragDeltaToRange(5, TouchAxis::Y);
        for (InputContext* c : {&play, &pause, &menu, &levelSelect, &loading, &cutscene, &camera}) {
            mapper.addContext(c);
        }
    }
};

} // namespace yorla
