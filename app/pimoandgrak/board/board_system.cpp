/*
 * Keeps the level as a grid of 32 columns by 18 rows of flag words and works out how that grid
 * fits the display. buildBoardArray rebuilds the grid from the active entities on awake and in
 * each frame, and the tile queries read nothing but the grid, so a moved entity shows up with the
 * next rebuild or through raiseBoardFlag and clearBoardFlag. Positions come in three forms: tiles
 * with row 0 at the bottom, normalised transforms with y upward, and board units of 2560 by 1440
 * with y downward, 80 to a tile. The display fit lives in static members shared with other
 * systems.
 */
#include "pimoandgrak/board/board_system.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "pimoandgrak/components/component_access.h"
#include "yl_graphics/display.h"
#include "yl_runtime/yl_error.h"

namespace pimoandgrak {

using yorla::AABB2;
using yorla::IntVec2;
using yorla::Vector2;
using yorla::entity::World;

// Until a display with a size is seen: the exact 16:9 fit, no scissor.
int32_t BoardSystem::DisplayWidthPixels = 0;
int32_t BoardSystem::DisplayHeightPixels = 0;
float BoardSystem::DISPLAY_WIDTH = 0.0f;
float BoardSystem::DISPLAY_HEIGHT = 0.0f;
float BoardSystem::BOARD_DISPLAY_WIDTH = 0.0f;
float BoardSystem::BOARD_DISPLAY_HEIGHT = 0.0f;
// The range the window shows, in board units. It reaches beyond 0 to 2560 or 0 to 1440 where there
// are bars.
float BoardSystem::s_boardLeft = 0.0f;
float BoardSystem::s_boardRight = 2560.0f;
float BoardSystem::s_boardTop = 0.0f;
float BoardSystem::s_boardBottom = 1440.0f;
float BoardSystem::s_boardWidth = 2560.0f;
float BoardSystem::s_boardHeight = 1440.0f;
int32_t BoardSystem::s_boardScissorX = 0;
int32_t BoardSystem::s_boardScissorY = 0;
int32_t BoardSystem::s_boardScissorWidth = 0;
int32_t BoardSystem::s_boardScissorHeight = 0;
float BoardSystem::s_tileDisplayPixels = 0.0f;
float BoardSystem::s_halfTileDisplayPixels = 0.0f;

namespace {

// Bits 9 and 11, written out as numbers, so they have to stay in step with the flags for the
// ducked Scared One and the wind.
constexpr uint32_t k_scaredDownBit = 512;
constexpr uint32_t k_windBit = 2048;

// The word must be empty or hold exactly one of the two bits; both together, 2560, are not free.
bool isFreeWord(uint32_t w) {
    return w == 0 || w == k_scaredDownBit || w == k_windBit;
}

// Not the opposite of isFreeWord: wind alone (2048) is free and solid at once, while a ducked
// Scared One alone (512) is free and not solid.
bool isSolidWord(uint32_t w) {
    return (w & ~k_scaredDownBit) != 0;
}

constexpr uint64_t bitOf(uint8_t type) {
    return uint64_t(1) << type;
}

// The kinds in their order of precedence, with the flag each raises.
struct Kind {
    uint8_t type;
    int8_t flag;
};
constexpr Kind k_kinds[] = {
    {ComponentType_Pimo, BoardFlag_Pimo},
    {ComponentType_Grak, BoardFlag_Grak},
    {ComponentType_LazyOne, BoardFlag_LazyOne},
    {ComponentType_ColdOne, BoardFlag_ColdOne},
    {ComponentType_BlowingOne, BoardFlag_BlowingOne},
    {ComponentType_BlowingWind, BoardFlag_Wind},
    {ComponentType_DeadOne, BoardFlag_DeadOne},
    {ComponentType_ScaredOne, BoardFlag_ScaredOne},
    {ComponentType_MagicOne, BoardFlag_MagicOne},
    {ComponentType_RedButton, BoardFlag_RedButton},
};

// Every type the rebuild looks at lies in the masks' first word.
constexpr uint64_t kindBits() {
    uint64_t bits = 0;
    for (const Kind& kind : k_kinds) {
        bits |= bitOf(kind.type);
    }
    return bits;
}
constexpr uint64_t k_kindBits = kindBits();
constexpr uint64_t k_requiredBits = bitOf(ComponentType_Collision) | bitOf(ComponentType_Sprite) |
                                    bitOf(ComponentType_Transform) | bitOf(ComponentType_BoardPosition);
// Kinds whose record decides their flag.
constexpr uint64_t k_lookedIntoBits = bitOf(ComponentType_BlowingWind) | bitOf(ComponentType_ScaredOne);
struct FlagTable {
    int8_t flags[64];
};
constexpr FlagTable flagTable() {
    FlagTable table{};
    for (const Kind& kind : k_kinds) {
        // Types outside k_kinds keep 0, which does not mean "no flag", so the table may be read
        // only for types in k_kindBits.
        table.flags[kind.type] = kind.flag;
    }
    return table;
}
constexpr FlagTable k_flagOfType = flagTable();
static_assert(ComponentType_MagicOne < 64 && ComponentType_Talkable < 64 && ComponentType_BoardPosition < 64,
              "the rebuild reads the first mask word only");

// The flag of a counted entity by the first kind it has; -1: a level
// element; -2: nothing at all (wind switched off).
int boardFlagOf(const World& world, uint32_t slot, uint64_t kinds) {
    // Also keeps 0 away from __builtin_ctzll below, whose result is undefined for it.
    if (kinds == 0) {
        return -1;
    }
    // One kind, the usual case: no order to follow.
    if ((kinds & (kinds - 1)) == 0 && (kinds & k_lookedIntoBits) == 0) {
        return k_flagOfType.flags[__builtin_ctzll(kinds)];
    }
    for (const Kind& kind : k_kinds) {
        if ((kinds & bitOf(kind.type)) == 0) {
            continue;
        }
        if (kind.type == ComponentType_BlowingWind) {
            // Ends the search either way: wind that is switched off leaves the tile without a flag
            // instead of turning into a level element.
            return componentAt<BlowingWind>(world, slot)->enabled ? BoardFlag_Wind : -2;
        }
        if (kind.type == ComponentType_ScaredOne) {
            const ScaredOneState state = componentAt<ScaredOne>(world, slot)->state;
            const bool down = state == ScaredOne_Ducked || state == ScaredOne_DuckedIdleVariation;
            return down ? BoardFlag_ScaredOneDown : BoardFlag_ScaredOne;
        }
        return kind.flag;
    }
    return -1;
}

// The answer for a tile: rows off the board and columns off it have their
// own (the row is looked at first), on-board tiles the test of their word.
template <class Test>
bool answer(const BoardSystem& board, int x, int y, bool offRow, bool offColumn, Test test) {
    // The order matters in the corners: isBoardFree(-1, 20) is off both ways and gets the row's
    // answer, true, while isBoardFree(-1, 5) gets the column's, false.
    if (y < 0 || y >= BoardSystem::BOARD_ARRAY_Y) {
        return offRow;
    }
    if (x < 0 || x >= BoardSystem::BOARD_ARRAY_X) {
        return offColumn;
    }
    return test(board.word(x, y));
}

} // namespace

BoardSystem::BoardSystem() {
    clearBoard();
    calculateBoardDisplayData();
}

// Rows above and below the board are open, the columns beside it are closed.
bool BoardSystem::isBoardFree(int x, int y) const {
    return answer(*this, x, y, true, false, isFreeWord);
}

// The edges mirror isBoardFree: the sides are walls, above and below there is nothing.
bool BoardSystem::isBoardSolid(int x, int y) const {
    return answer(*this, x, y, false, true, isSolidWord);
}

bool BoardSystem::isBoardLevelElement(int x, int y) const {
    // The whole word is compared, so a level element that shares its tile with anything else does
    // not count.
    return answer(*this, x, y, false, true, [](uint32_t w) { return w == 1; });
}

bool BoardSystem::isGroundBelow(int x, int y) const {
    if (y < 0) {
        return false;
    }
    if (x < 0 || x >= BOARD_ARRAY_X) {
        return true;
    }
    // The search includes the tile at y itself. A start above the board is pulled down to the top
    // row, so y = 20 begins at 17.
    for (int i = std::min(y, BOARD_ARRAY_Y - 1); i >= 0; --i) {
        if (isSolidWord(word(x, i))) {
            return true;
        }
    }
    return false;
}

bool BoardSystem::isBoardFlagRaised(int x, int y, BoardFlags flag) const {
    return isValid(x, y) && (word(x, y) & getFlagInteger(flag)) != 0;
}

bool BoardSystem::isCharacter(int x, int y) const {
    return isValid(x, y) && (word(x, y) & k_characterMask) != 0;
}

bool BoardSystem::isKithling(int x, int y) const {
    return isValid(x, y) && (word(x, y) & k_kithlingMask) != 0;
}

bool BoardSystem::isKithlingForMagic(int x, int y) const {
    return isKithling(x, y);
}

bool BoardSystem::isKithlingButNotScaredDown(int x, int y) const {
    return isValid(x, y) && (word(x, y) & k_kithlingNotDownMask) != 0;
}

void BoardSystem::raiseBoardFlag(int x, int y, BoardFlags flag) {
    // Tiles off the board are dropped silently, which lets buildBoardArray raise a large level
    // element that reaches over the edge.
    if (isValid(x, y)) {
        // A column's rows lie next to each other: tile (2, 5) is word 2 * 18 + 5 = 41.
        board[x * BOARD_ARRAY_Y + y] |= getFlagInteger(flag);
    }
}

void BoardSystem::clearBoardFlag(int x, int y, BoardFlags flag) {
    if (isValid(x, y)) {
        board[x * BOARD_ARRAY_Y + y] &= ~getFlagInteger(flag);
    }
}

void BoardSystem::clearBoard() {
    memset(board, 0, sizeof(board));
}

void BoardSystem::buildBoardArray(const World& world) {
    // Without the wipe, entities that moved or were switched off would leave their flags behind.
    clearBoard();
    const uint32_t slots = uint32_t(world.slotCount());
    // An empty world has no element 0 to take the addresses below from.
    if (slots == 0) {
        return;
    }
    // The arrays read once per slot, taken out of the world up front.
    const uint8_t* states = &world.states[0];
    const uint16_t* generations = &world.generations[0];
    const yorla::entity::ComponentMask* alive = &world.aliveMasks[0];
    // The component arrays are indexed by slot. An entry means something only if the slot's mask
    // has the component, so the mask is tested before each read.
    const Collision* collisions = componentAt<Collision>(world, 0);
    const Talkable* talkables = componentAt<Talkable>(world, 0);
    const BoardPosition* positions = componentAt<BoardPosition>(world, 0);
    for (uint32_t slot = 0; slot < slots; ++slot) {
        if (states[slot] != uint8_t(yorla::EntityState::Active) || generations[slot] == 0) {
            continue;
        }
        // Counted: an enabled Collision, a Sprite, a Transform and, as the
        // levels give every such entity, a BoardPosition (one without is
        // left off the board); an entity with a Talkable only while enabled.
        const uint64_t has = alive[slot].words[0];
        if ((has & k_requiredBits) != k_requiredBits || !collisions[slot].enabled) {
            continue;
        }
        if ((has & bitOf(ComponentType_Talkable)) && !talkables[slot].enabled) {
            continue;
        }
        const BoardPosition& position = positions[slot];
        const int flag = boardFlagOf(world, slot, has & k_kindBits);
        if (flag >= 0) {
            // A character, kithling, wind or button marks its one tile; width and height matter
            // for level elements alone.
            raiseBoardFlag(position.x, position.y, BoardFlags(flag));
        } else if (flag == -1) {
            if (position.width == 1 && position.height == 1) {
                raiseBoardFlag(position.x, position.y, BoardFlag_LevelElement);
                continue;
            }
            const bool flipD = componentAt<Transform>(world, slot)->flipD;
            // flipD swaps the sides: a 3 by 1 element then covers one column and three rows,
            // counted rightward and upward from its position.
            const int w = flipD ? position.height : position.width;
            const int h = flipD ? position.width : position.height;
            for (int i = 0; i < w; ++i) {
                for (int j = 0; j < h; ++j) {
                    raiseBoardFlag(position.x + i, position.y + j, BoardFlag_LevelElement);
                }
            }
        }
    }
}

// Gives the centre of the tile: a column is 1/32 wide and a row 1/18 high, with half of each
// added. Tile (16, 9) becomes about (0.5156, 0.5278).
Vector2 BoardSystem::fromTileToTransform(IntVec2 tile) {
    return {float(tile.x) * 0.03125f + 0.015625f, float(tile.y) * 0.055555556f + 0.027777778f};
}

// Truncates toward zero, so values just below 0 still give tile 0.
IntVec2 BoardSystem::fromTransformToTile(Vector2 position) {
    return {int32_t(position.x * 32.0f), int32_t(position.y * 18.0f)};
}

Vector2 BoardSystem::fromTransformToBoard(Vector2 position) {
    return {position.x * 2560.0f, 1440.0f - position.y * 1440.0f};
}

// Inverse of fromTransformToBoard; the factors are 1/2560 and 1/1440.
Vector2 BoardSystem::fromBoardToTransform(Vector2 board) {
    return {board.x * 0.000390625f, 1.0f - board.y * 0.00069444446f};
}

// Fits the 16:9 board into the window and stores the visible range in board units and the scissor
// in pixels. Whichever axis has room to spare gets a range larger than the board, centred on it.
void BoardSystem::calculateBoardDisplayData() {
    const yorla::Display* display = yorla::Display::instance();
    const int32_t widthPixels = display->width();
    const int32_t heightPixels = display->height();
    // Without a size every ratio below divides by zero: keep the last fit.
    if (widthPixels <= 0 || heightPixels <= 0) {
        return;
    }
    DisplayWidthPixels = widthPixels;
    DisplayHeightPixels = heightPixels;
    const float dw = float(widthPixels);
    const float dh = float(heightPixels);
    DISPLAY_WIDTH = dw;
    DISPLAY_HEIGHT = dh;
    BOARD_DISPLAY_WIDTH = dw;
    BOARD_DISPLAY_HEIGHT = dw * 0.5625f;
    const float bdh = BOARD_DISPLAY_HEIGHT;
    // The whole board shows at every shape, with bars beside it (wider than
    // 16:9) or above and below it (narrower): the levels use every tile up to
    // the edges, and cropping the board to fill the window cut them off.
    if (bdh > dh) {
        s_boardTop = 0.0f;
        s_boardBottom = 1440.0f;
        // For 2000 by 1000 pixels w is 2880, so the range runs from -160 to 2720. Each bar is
        // 111.1 pixels, rounded up to 112, which leaves a scissor 1776 wide.
        const float w = 1440.0f * dw / dh;
        s_boardLeft = 1280.0f - w * 0.5f;
        s_boardRight = 1280.0f + w * 0.5f;
        // Each bar is (DW - DH x 16/9) / 2 pixels, rounded up in whole numbers.
        s_boardScissorX = int32_t((9 * int64_t(widthPixels) - 16 * int64_t(heightPixels) + 17) / 18);
        s_boardScissorY = 0;
        s_boardScissorWidth = widthPixels - 2 * s_boardScissorX;
        s_boardScissorHeight = heightPixels;
    } else if (bdh < dh) {
        s_boardLeft = 0.0f;
        s_boardRight = 2560.0f;
        // For 1600 by 1200 pixels h is 1920, so the range runs from -240 to 1680, with bars of 150
        // pixels.
        const float h = 2560.0f * dh / dw;
        s_boardTop = 720.0f - h * 0.5f;
        s_boardBottom = 720.0f + h * 0.5f;
        s_boardScissorX = 0;
        // Each bar is (DH - DW x 9/16) / 2 pixels, rounded up.
        s_boardScissorY = int32_t((16 * int64_t(heightPixels) - 9 * int64_t(widthPixels) + 31) / 32);
        s_boardScissorWidth = widthPixels;
        s_boardScissorHeight = heightPixels - 2 * s_boardScissorY;
    } else {
        s_boardLeft = 0.0f;
        s_boardRight = 2560.0f;
        s_boardTop = 0.0f;
        s_boardBottom = 1440.0f;
        s_boardScissorX = 0;
        s_boardScissorY = 0;
        s_boardScissorWidth = widthPixels;
        s_boardScissorHeight = heightPixels;
    }
    s_boardWidth = s_boardRight - s_boardLeft;
    s_boardHeight = s_boardBottom - s_boardTop;
    s_tileDisplayPixels = dw * 0.03125f;
    s_halfTileDisplayPixels = dw * 0.015625f;
}

AABB2 BoardSystem::getBoardBounds() const {
    AABB2 box = {{0.0f, 0.0f}, {0.0f, 0.0f}};
    for (int x = 0; x < BOARD_ARRAY_X; ++x) {
        for (int y = 0; y < BOARD_ARRAY_Y; ++y) {
            if (!isSolidWord(word(x, y))) {
                continue;
            }
            // Tile (0, 0) has its centre at (40, 1400) in board units, with half extents of 40.
            const AABB2 tile = {{80.0f * float(x) + 40.0f, 1400.0f - 80.0f * float(y)}, {40.0f, 40.0f}};
            const Vector2 half = box.halfExtents;
            // A box without size means that no solid tile has been met yet. The first one replaces
            // it, as merging would pull the point (0, 0) into the result. An empty board returns
            // the box without size.
            if (half.x * half.x + half.y * half.y <= 1e-8f) {
                box = tile;
                continue;
            }
            const float left = std::min(box.centre.x - half.x, tile.centre.x - 40.0f);
            const float right = std::max(box.centre.x + half.x, tile.centre.x + 40.0f);
            const float top = std::min(box.centre.y - half.y, tile.centre.y - 40.0f);
            const float bottom = std::max(box.centre.y + half.y, tile.centre.y + 40.0f);
            box.centre = {(left + right) * 0.5f, (top + bottom) * 0.5f};
            box.halfExtents = {(right - left) * 0.5f, (bottom - top) * 0.5f};
        }
    }
    return box;
}

AABB2 BoardSystem::getEntityBounds(yorla::Entity entity, const World& world) {
    const uint32_t slot = entity.index();
    const Transform* transform = hasComponent<Transform>(world, slot);
    if (!transform) {
        return {{0.0f, 0.0f}, {0.0f, 0.0f}};
    }
    const Origin* origin = hasComponent<Origin>(world, slot);
    Vector2 o = origin ? origin->position : Vector2{0.5f, 0.5f};
    Vector2 p = {transform->position.x, transform->position.y};
    Vector2 size = {1.0f, 1.0f};
    if (const BoardPosition* position = hasComponent<BoardPosition>(world, slot)) {
        // Moves from the tile's centre to its upper left corner, which the origin of 0 then stands
        // for. For a 1 by 1 entity on tile (0, 0) this gives (0, 1360), and the box comes out
        // centred on (40, 1400), as in getBoardBounds.
        p = {p.x * 2560.0f - 40.0f, 1400.0f - p.y * 1440.0f};
        o = {0.0f, 0.0f};
        size = {float(position->width) * 80.0f, float(position->height) * 80.0f};
        if (transform->flipD) {
            std::swap(size.x, size.y);
        }
    } else if (const Bounds* bounds = hasComponent<Bounds>(world, slot)) {
        // Without a BoardPosition the transform is used as it is, and the size comes from Bounds
        // first, then from the Sprite, else it stays 1 by 1.
        size = {bounds->width, bounds->height};
    } else if (const Sprite* sprite = hasComponent<Sprite>(world, slot)) {
        size = {float(sprite->width), float(sprite->height)};
    }
    size = {size.x * transform->scale, size.y * transform->scale};
    // The origin is the fraction of the size at which the position lies: 0.5 makes the position
    // the centre, 0 makes it the upper left corner.
    return {{p.x + (0.5f - o.x) * size.x, p.y + (0.5f - o.y) * size.y}, {size.x * 0.5f, size.y * 0.5f}};
}

Vector2 BoardSystem::getHUDPosition(const HUD& hud) {
    const float s = hud.touchScale;
    // Measured from the visible edges, not the board's, so with bars the buttons move out into
    // them. With the exact fit and a touchScale of 1, the bottom left one is at (99, 1341).
    const float y = s_boardBottom - 99.0f * s;
    switch (hud.location) {
    case HUD_BottomLeft:
        return {s_boardLeft + 99.0f * s, y};
    case HUD_BottomLeftSecond:
        return {s_boardLeft + 257.0f * s, y};
    case HUD_BottomRight:
        return {s_boardRight - 99.0f * s, y};
    case HUD_BottomRightSecond:
        return {s_boardRight - 257.0f * s, y};
    }
    // Reached only when the location is none of the four above.
    ylAssert_terminate();
}

// Fills the display fit and the grid once at level start, so that queries made before the first
// frame2 have data.
void BoardSystem::awake3(World& world) {
    calculateBoardDisplayData();
    buildBoardArray(world);
}

void BoardSystem::frame2(World& world) {
    // Repeated each frame so that a resized window is picked up.
    calculateBoardDisplayData();
    buildBoardArray(world);
}

void BoardSystem::getDescription(yorla::SystemDescription& description) const {
    DefaultSystem::getDescription(description);
    description.name = "BoardSystem";
}

void BoardSystem::debugUI(const World&) const {}

} // namespace pimoandgrak
