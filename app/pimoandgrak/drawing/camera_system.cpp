/*
 * Keeps one centre and one zoom for the whole program and derives from them the layers' view
 * matrices and the conversions between window, board and tile coordinates. awake3 picks the
 * starting values; input, tweens and direct centring change them afterwards, and clampCamera holds
 * the centre within its limits. The limits and window conversions read the visible board's size
 * and edges from BoardSystem's statics, so those must be set before a world starts, and frame2
 * clamps again when the size changes. Tile rows count against board y, so the tile conversions
 * subtract the row.
 */
#include "pimoandgrak/drawing/camera_system.h"

#include <cmath>

#include "input/input_context.h"
#include "pimoandgrak/board/board_system.h"
#include "pimoandgrak/components/component_access.h"
#include "pimoandgrak/program/savegame.h"
#include "pimoandgrak/program/settings_types.h"
#include "world/tween_system.h"
#include "yl_core/yl_math.h"
#include "yl_runtime/yl_error.h"

namespace pimoandgrak {

using yorla::AABB2;
using yorla::IntVec2;
using yorla::Vector2;
using yorla::entity::World;

// Static, so the conversions work without a CameraSystem instance; awake3 overwrites both values
// at each world start. The default centre is the middle of a 2560 by 1440 board.
Vector2 CameraSystem::s_center = {1280.0f, 720.0f};
float CameraSystem::s_zoomFactor = 1.0f;

namespace {

constexpr float k_emptyExtent = 1e-8f;

// Tests the squared length, so one axis with an extent is enough for the bounds to count as set.
bool hasExtent(Vector2 half) {
    return half.x * half.x + half.y * half.y > k_emptyExtent;
}

// A view that shows more than the board on an axis (bars beside it) has no
// room to move there: it stays on the middle, where the board shows whole
// between its bars; the low limit pushed the board's edge under one bar.
float clampAxis(float value, float centre, float extent) {
    if (extent <= 0.0f) {
        return centre;
    }
    const float low = centre - extent;
    return value < low ? low : std::min(value, centre + extent);
}

// Columns 12 to 20 and rows 6 to 12 count as centre, limits included.
bool outsideCentreTiles(int x, int y) {
    return x < 12 || x > 20 || y < 6 || y > 12;
}

// Tiles are 80 units square and row 17 has the smallest y: tile (5, 9) gives (440, 680), tile (0,
// 17) gives (40, 40).
Vector2 tileCentre(int x, int y) {
    return {80.0f * float(x) + 40.0f, 1400.0f - 80.0f * float(y)};
}

// Pass the corner with the smaller coordinates first, otherwise the half extents come out
// negative.
AABB2 boxOfCorners(Vector2 a, Vector2 b) {
    return {{(a.x + b.x) * 0.5f, (a.y + b.y) * 0.5f}, {(b.x - a.x) * 0.5f, (b.y - a.y) * 0.5f}};
}

} // namespace

// The pointers are stored as given and used later, so their targets must outlive this system.
CameraSystem::CameraSystem(BoardSystem* board, yorla::TweenSystem* tweens, const SavegamePOD* record)
    : boardSystem(board), tweenSystem(tweens), progress(record) {}

void CameraSystem::awake3(World& world) {
    zooming = false;
    const uint32_t slots = uint32_t(world.slotCount());
    float zoom = g_gameSettings.zoomFactor;
    const LevelInfo* level = nullptr;
    // The loop runs to the end, so with several active LevelInfo components the one in the highest
    // slot counts.
    for (uint32_t slot = 0; slot < slots; ++slot) {
        if (const LevelInfo* info = activeComponent<LevelInfo>(world, slot)) {
            level = info;
        }
    }
    // A zoomOverride of 0 means the level has none and the zoom from the settings stays.
    if (level && level->zoomOverride != 0.0f) {
        zoom = level->zoomOverride;
    }
    s_zoomFactor = zoom;

    // The level select opens on the button of the level to continue.
    const int32_t n = progress->level != 0 ? progress->level : progress->highest;
    // Held to 1..k_highestLevelNumber, so a record without progress looks for button 1 and a
    // number past the last level looks for the last button.
    const int32_t k = n <= 0 ? 1 : std::min(n, k_highestLevelNumber);
    bool onButton = false;
    for (uint32_t slot = 0; slot < slots && !onButton; ++slot) {
        const yorla::Entity entity = yorla::Entity::make(world.generations[slot], slot);
        if (!world.isEntityValid(entity) || !isActiveSlot(world, slot) ||
            !activeComponent<UnlockableButton>(world, slot)) {
            continue;
        }
        const Button* button = hasComponent<Button>(world, slot);
        const Transform* transform = hasComponent<Transform>(world, slot);
        if (button && transform && button->data == k) {
            startCenter = {transform->position.x, transform->position.y};
            onButton = true;
        }
    }
    // Without a matching button the view starts from the title-safe area, or else the board's
    // bounds, or else the full 2560 by 1440 board.
    if (!onButton) {
        const uint32_t none = UINT32_MAX;
        uint32_t titleSafe = none;
        uint32_t pimo = none;
        for (uint32_t slot = 0; slot < slots; ++slot) {
            if (activeComponent<TitleSafe>(world, slot)) {
                titleSafe = slot;
            }
            if (activeComponent<Pimo>(world, slot)) {
                pimo = slot;
            }
        }
        const Transform* transform = titleSafe != none ? hasComponent<Transform>(world, titleSafe) : nullptr;
        const Bounds* bounds = titleSafe != none ? hasComponent<Bounds>(world, titleSafe) : nullptr;
        if (transform && bounds) {
            // The title-safe area's position is its top-left corner.
            const Vector2 half = {bounds->width * 0.5f, bounds->height * 0.5f};
            viewBounds = {{transform->position.x + half.x, transform->position.y + half.y}, half};
        } else {
            viewBounds = boardSystem->getBoardBounds();
            if (!hasExtent(viewBounds.halfExtents)) {
                viewBounds = {{1280.0f, 720.0f}, {1280.0f, 720.0f}};
            }
        }
        // Halfway between the area's centre and the board's middle: an area centred at x 1600
        // starts the view at x 1440.
        startCenter = {(viewBounds.centre.x + 1280.0f) * 0.5f, (viewBounds.centre.y + 720.0f) * 0.5f};
        const BoardPosition* tile = pimo != none ? hasComponent<BoardPosition>(world, pimo) : nullptr;
        // Pimo near the middle is left to the start chosen above; further out the view starts on
        // Pimo's tile instead.
        if (tile && outsideCentreTiles(tile->x, tile->y)) {
            startCenter = tileCentre(tile->x, tile->y);
        }
    }
    // Uses the zoom chosen above, since the limits depend on it, and may move the start away from
    // the button or tile near the board's edge.
    s_center = clampCamera(startCenter, cameraBounds, zoom);
    // Remembers the size this clamp was made for, so frame2 acts only on a later change.
    fitSize = {BoardSystem::s_boardWidth, BoardSystem::s_boardHeight};
}

void CameraSystem::frame2(World&) {
    const Vector2 size = {BoardSystem::s_boardWidth, BoardSystem::s_boardHeight};
    if (size.x == fitSize.x && size.y == fitSize.y) {
        return;
    }
    fitSize = size;
    if (centerLimited) {
        clampCenter();
    }
}

void CameraSystem::getDescription(yorla::SystemDescription& description) const {
    DefaultSystem::getDescription(description);
    description.name = "CameraSystem";
}

void CameraSystem::debugUI(const World&) const {}

bool CameraSystem::processInput(const yorla::InputState& input, GameStateMachine& gameState) {
    const bool startPan = input.actionTriggered(CameraAction_StartPan) != 0;
    const bool endPan = input.actionTriggered(CameraAction_EndPan) != 0;
    const bool startZoom = input.actionTriggered(CameraAction_StartZoom) != 0;
    const bool endZoom = input.actionTriggered(CameraAction_EndZoom) != 0;
    if ((startPan || startZoom) && gameState.current() != k_gameStateLookMode) {
        gameState.setState(k_gameStateLookMode);
    }
    // Handled before any movement, so the call that ends a pan or pinch applies no zoom, pan or
    // clamp. States other than the four listed are left as they are.
    if (endPan || endZoom) {
        zooming = false;
        const int32_t state = gameState.current();
        if (state == 0 || state == 3 || state == 4 || state == k_gameStateLookMode) {
            gameState.setState(1);
        }
        return true;
    }
    if (gameState.current() == k_gameStateLookMode) {
        const float width = BoardSystem::DISPLAY_WIDTH;
        const float height = BoardSystem::DISPLAY_HEIGHT;
        if (zooming) {
            // The range acts as a factor on the zoom the pinch began with, not on the last step's:
            // 1.25 with a range of 1.2 gives 1.5.
            float z = pinchStartZoom * input.getRange(CameraRange_ZoomDistance);
            if (zoomLimited) {
                z = z < minZoom ? minZoom : std::min(z, maxZoom);
            }
            s_zoomFactor = z;
            // Keeps the pinch point where it is on the board.
            const float k = (z - previousZoom) / (z * z);
            s_center.x += k * (input.getRange(CameraRange_ZoomPointX) - width * 0.5f);
            s_center.y += k * (input.getRange(CameraRange_ZoomPointY) - height * 0.5f);
        }
        const float z = s_zoomFactor;
        // The centre moves against the drag so that the board follows it. Dividing by the zoom
        // makes the same drag cover half as many board units at zoom 2 as at zoom 1.
        s_center.x -= input.getRange(CameraRange_PanX) * BoardSystem::s_boardWidth / (z * width);
        s_center.y -= input.getRange(CameraRange_PanY) * BoardSystem::s_boardHeight / (z * height);
    }
    // The next pinch step measures its change from here. Refreshing it outside pinches too keeps a
    // zoom changed by a tween from counting as part of the pinch.
    previousZoom = s_zoomFactor;
    if (centerLimited) {
        clampCenter();
    }
    // Comes after the zoom step, so a new pinch first takes effect on the next call, measured from
    // the zoom in force now.
    if (startZoom) {
        zooming = true;
        pinchStartZoom = s_zoomFactor;
        return true;
    }
    return zooming;
}

void CameraSystem::tweenZoom(float zoom, float seconds) {
    if (s_zoomFactor == zoom) {
        return;
    }
    // Starts the easing from a centre inside the present limits; the target is then clamped for
    // the new zoom, so the view also ends inside them.
    clampCenter();
    const Vector2 target = clampCamera(s_center, cameraBounds, zoom);
    yorla::Tween tweens[3] = {
        yorla::tween_to(zoom, &s_zoomFactor, seconds),
        yorla::tween_to(target.x, &s_center.x, seconds),
        yorla::tween_to(target.y, &s_center.y, seconds),
    };
    for (yorla::Tween& tween : tweens) {
        tween.easing = yorla::tween_quarticEaseInOut;
    }
    const yorla::TweenHandle first = tweenSystem->addTweens(tweens);
    // The callback sits on the zoom tween, but all three share one duration. With the limit off,
    // frame2 and processInput don't clamp the centre for a half-way zoom and disturb its easing.
    // It captures this, so the system must outlive the tween.
    tweenSystem->setCallback(first, [this](yorla::TweenEvent event) {
        if (event == yorla::TweenEvent::Started) {
            centerLimited = false;
        } else if (event == yorla::TweenEvent::Finished) {
            centerLimited = true;
        }
    });
}

void CameraSystem::clampCenter() {
    s_center = clampCamera(s_center, cameraBounds, s_zoomFactor);
}

// Bounds with an extent are taken as the centre's own range, and the zoom plays no part. Otherwise
// the range shrinks by half the visible size: a width of 2560 at zoom 1.25 leaves 1280 - 1024 =
// 256, so x stays within 1024..1536. The zoom must not be 0 there.
Vector2 CameraSystem::clampCamera(Vector2 p, AABB2 bounds, float zoom) {
    Vector2 centre = bounds.centre;
    Vector2 extent = bounds.halfExtents;
    if (!hasExtent(extent)) {
        centre = {1280.0f, 720.0f};
        extent = {1280.0f - BoardSystem::s_boardWidth * 0.5f / zoom, 720.0f - BoardSystem::s_boardHeight * 0.5f / zoom};
    }
    return {clampAxis(p.x, centre.x, extent.x), clampAxis(p.y, centre.y, extent.y)};
}

void CameraSystem::centerOnBoard(const BoardPosition& position) {
    if (outsideCentreTiles(position.x, position.y)) {
        // Set without clamping; the limits take hold at the next clampCenter.
        s_center = tileCentre(position.x, position.y);
    }
}

yorla::Matrix4x4 CameraSystem::getViewMatrix(const Layer* layer) {
    if (!layer || layer->parallaxType == Parallax_None) {
        return yorla::Matrix4x4_Identity;
    }
    float z;
    Vector2 centre = s_center;
    switch (layer->parallaxType) {
    // A fixed zoom: the layer pans with the camera but ignores the camera's zoom.
    case Parallax_Zoom:
        z = layer->zoomFactor;
        break;
    // Dividing the centre's offset by parallaxZoom cancels that factor in the scale, so panning
    // shifts the layer by zoomFactor alone while it is drawn larger. parallaxZoom must not be 0.
    case Parallax_ScaledZoom:
        z = layer->zoomFactor * layer->parallaxZoom;
        centre = {(s_center.x - 1280.0f) / layer->parallaxZoom + 1280.0f,
                  (s_center.y - 720.0f) / layer->parallaxZoom + 720.0f};
        break;
    // The layer takes a share of the camera's zoom: camera 1.5 with a factor of 0.5 gives 1.25,
    // and a factor of 0 stays at 1.
    case Parallax_CameraZoom:
        z = (s_zoomFactor - 1.0f) * layer->zoomFactor + 1.0f;
        break;
    default:
        ylAssert_terminate();
    }
    // Translate by -centre, scale by z, translate to the board's middle.
    yorla::Matrix4x4 view = yorla::Matrix4x4_Identity;
    view.m[0] = z;
    view.m[5] = z;
    view.m[12] = 1280.0f - z * centre.x;
    view.m[13] = 720.0f - z * centre.y;
    return view;
}

AABB2 CameraSystem::getWindowBounds(yorla::Entity entity, const World& world) {
    const uint32_t slot = entity.index();
    // The box in board units is the board's own (zeros without a Transform).
    AABB2 box = BoardSystem::getEntityBounds(entity, world);
    // Entities on tiles get the full camera transform; layered ones get the share of the zoom
    // computed below; the rest ignore pan and zoom and are only fitted to the window.
    if (activeComponent<BoardPosition>(world, slot)) {
        return transformBoardToWindow(box);
    }
    const Layer* layer = hasComponent<Layer>(world, slot);
    if (layer && layer->zoomFactor != 0.0f) {
        const float h = (s_zoomFactor - 1.0f) * layer->zoomFactor + 1.0f;
        box.centre = {(box.centre.x - s_center.x) * h + 1280.0f, (box.centre.y - s_center.y) * h + 720.0f};
        box.halfExtents = {box.halfExtents.x * h, box.halfExtents.y * h};
    }
    const float bw = BoardSystem::s_boardWidth;
    const float bh = BoardSystem::s_boardHeight;
    box.centre = {BoardSystem::DISPLAY_WIDTH * (box.centre.x - BoardSystem::s_boardLeft) / bw,
                  BoardSystem::DISPLAY_HEIGHT * (box.centre.y - BoardSystem::s_boardTop) / bh};
    box.halfExtents = {box.halfExtents.x * float(BoardSystem::DisplayWidthPixels) / bw,
                       box.halfExtents.y * float(BoardSystem::DisplayHeightPixels) / bh};
    return box;
}

// Zooms around the centre, then maps the visible board onto the display. With zoom 1.25, centre x
// 1280, left edge 0, board width 2560 and display width 1280, x 1480 becomes 1530 and then 765.
Vector2 CameraSystem::transformBoardToWindow(Vector2 p) {
    const float z = s_zoomFactor;
    return {(z * (p.x - s_center.x) + 1280.0f - BoardSystem::s_boardLeft) * BoardSystem::DISPLAY_WIDTH /
                BoardSystem::s_boardWidth,
            (z * (p.y - s_center.y) + 720.0f - BoardSystem::s_boardTop) * BoardSystem::DISPLAY_HEIGHT /
                BoardSystem::s_boardHeight};
}

AABB2 CameraSystem::transformBoardToWindow(AABB2 box) {
    const Vector2 low = {box.centre.x - box.halfExtents.x, box.centre.y - box.halfExtents.y};
    const Vector2 high = {box.centre.x + box.halfExtents.x, box.centre.y + box.halfExtents.y};
    return boxOfCorners(transformBoardToWindow(low), transformBoardToWindow(high));
}

// The exact inverse of the point conversion above: with the same numbers, 765 goes back to 1480.
// The zoom must not be 0.
Vector2 CameraSystem::transformWindowToBoard(Vector2 w) {
    const float z = s_zoomFactor;
    return {s_center.x +
                (BoardSystem::s_boardLeft - 1280.0f + BoardSystem::s_boardWidth * w.x / BoardSystem::DISPLAY_WIDTH) / z,
            s_center.y +
                (BoardSystem::s_boardTop - 720.0f + BoardSystem::s_boardHeight * w.y / BoardSystem::DISPLAY_HEIGHT) / z};
}

// Flips y first, because the window conversion expects it to grow the other way.
Vector2 CameraSystem::transformMouseToBoard(Vector2 m) {
    return transformWindowToBoard({m.x, BoardSystem::DISPLAY_HEIGHT - m.y});
}

// For differences between points, so the centre and the board's edges drop out and only the scale
// remains.
Vector2 CameraSystem::transformWindowDirectionToBoard(Vector2 d) {
    const float z = s_zoomFactor;
    return {BoardSystem::s_boardWidth * d.x / (z * BoardSystem::DISPLAY_WIDTH),
            BoardSystem::s_boardHeight * d.y / (z * BoardSystem::DISPLAY_HEIGHT)};
}

// 0.0125 is 1/80: (440, 680) gives column 5 and row 17 - 8 = 9. The casts cut toward zero and
// nothing limits the result to the board, so callers must check the range.
IntVec2 CameraSystem::transformBoardToTile(Vector2 p) {
    return {int32_t(p.x * 0.0125f), 17 - int32_t(p.y * 0.0125f)};
}

IntVec2 CameraSystem::transformWindowToTile(Vector2 w) {
    return transformBoardToTile(transformWindowToBoard(w));
}

IntVec2 CameraSystem::transformMouseToTile(Vector2 m) {
    return transformBoardToTile(transformMouseToBoard(m));
}

AABB2 CameraSystem::transformTileToBoard(IntVec2 tile) {
    return {tileCentre(tile.x, tile.y), {40.0f, 40.0f}};
}

AABB2 CameraSystem::transformTileToWindow(IntVec2 tile) {
    // The corners lie 40 units either side of the tile's centre, smaller coordinates first as
    // boxOfCorners needs: row 17 spans y 0 to 80.
    const Vector2 low = {80.0f * float(tile.x), 1360.0f - 80.0f * float(tile.y)};
    const Vector2 high = {80.0f * float(tile.x) + 80.0f, 1440.0f - 80.0f * float(tile.y)};
    return boxOfCorners(transformBoardToWindow(low), transformBoardToWindow(high));
}

} // namespace pimoandgrak
