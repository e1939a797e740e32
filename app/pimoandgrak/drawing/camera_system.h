// The program-wide camera: a zoom factor and the board point shown at the
// middle of the view (board units, y down). Chosen at each world start from
// the settings, the level and the player's progress; panned and pinch-zoomed
// in look mode; eased by tweens; kept inside limits. Its static functions
// convert between window pixels, board units and tiles for every system.
// Main thread only.
#pragma once

#include <cstdint>

#include "pimoandgrak/board/game_state_machine.h"
#include "pimoandgrak/components/components.h"
#include "world/system.h"
#include "world/world.h"
#include "yl_core/yl_geometry.h"
#include "yl_core/yl_math_types.h"

namespace yorla {
class TweenSystem;
struct InputState;
} // namespace yorla

namespace pimoandgrak {

class BoardSystem;
struct SavegamePOD;

// The game's look-mode actions and ranges in its input states.
enum CameraInput : int {
    CameraAction_StartPan = 7,
    CameraAction_EndPan = 8,
    CameraAction_StartZoom = 9,
    CameraAction_EndZoom = 10,
    CameraRange_ZoomPointX = 2,
    CameraRange_ZoomPointY = 3,
    CameraRange_PanX = 4,
    CameraRange_PanY = 5,
    CameraRange_ZoomDistance = 6,
};

constexpr int32_t k_gameStateLookMode = 10;

class CameraSystem : public yorla::entity::DefaultSystem {
public:
    CameraSystem(BoardSystem* board, yorla::TweenSystem* tweens, const SavegamePOD* progress);

    // Chooses zoom and centre for the starting world.
    void awake3(yorla::entity::World& world) override;
    // When the board's fit to the window changed (a resize), holds the
    // centre to the new limits, unless a zoom tween has lifted them.
    void frame2(yorla::entity::World& world) override;
    void getDescription(yorla::SystemDescription& description) const override;
    // Does nothing.
    void debugUI(const yorla::entity::World& world) const;

    // Look mode: pan and pinch. True while a pinch runs or when this call
    // ended or started one.
    bool processInput(const yorla::InputState& input, GameStateMachine& gameState);
    // Eases zoom and centre over `seconds` (quartic in and out); the centre
    // limit is off from the first tween's start to its finish. Nothing when
    // the zoom is already there.
    void tweenZoom(float zoom, float seconds);
    // Clamps s_center to the limits for s_zoomFactor.
    void clampCenter();
    // p inside the limits the bounds give for the zoom (the visible board's
    // when the bounds have no extent), each axis on its own; on an axis where
    // the view is longer than the board, the board's middle.
    static yorla::Vector2 clampCamera(yorla::Vector2 p, yorla::AABB2 bounds, float zoom);
    // Centres on the tile when it lies outside columns 12..20 or rows 6..12.
    void centerOnBoard(const BoardPosition& position);

    // Identity without a layer or for parallax type 0; types 1-3 the layer's
    // parallax view; any other type stops the program (fatal assertion).
    static yorla::Matrix4x4 getViewMatrix(const Layer* layer);
    // The entity's box in window pixels.
    static yorla::AABB2 getWindowBounds(yorla::Entity entity, const yorla::entity::World& world);

    static yorla::Vector2 transformBoardToWindow(yorla::Vector2 p);
    static yorla::AABB2 transformBoardToWindow(yorla::AABB2 box);
    static yorla::Vector2 transformWindowToBoard(yorla::Vector2 w);
    // Mouse coordinates have y up.
    static yorla::Vector2 transformMouseToBoard(yorla::Vector2 m);
    static yorla::Vector2 transformWindowDirectionToBoard(yorla::Vector2 d);
    static yorla::IntVec2 transformBoardToTile(yorla::Vector2 p);
    static yorla::IntVec2 transformWindowToTile(yorla::Vector2 w);
    static yorla::IntVec2 transformMouseToTile(yorla::Vector2 m);
    static yorla::AABB2 transformTileToBoard(yorla::IntVec2 tile);
    static yorla::AABB2 transformTileToWindow(yorla::IntVec2 tile);

    bool zooming = false;
    bool zoomLimited = true;
    float minZoom = 1.0f;
    float maxZoom = 1.75f;
    bool centerLimited = true;
    yorla::AABB2 cameraBounds = {{0.0f, 0.0f}, {0.0f, 0.0f}};
    yorla::Vector2 startCenter = {0.0f, 0.0f};
    yorla::AABB2 viewBounds = {{0.0f, 0.0f}, {0.0f, 0.0f}};
    BoardSystem* boardSystem;
    yorla::TweenSystem* tweenSystem;
    const SavegamePOD* progress;
    float pinchStartZoom = 1.0f;
    float previousZoom = 1.0f;
    // The visible board's size (board units) the centre was last held for.
    yorla::Vector2 fitSize = {0.0f, 0.0f};

    static yorla::Vector2 s_center;
    static float s_zoomFactor;
};

} // namespace pimoandgrak
