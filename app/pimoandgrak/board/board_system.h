// The board: 32 x 18 tiles, each a word of BoardFlags bits saying what stands
// on it, rebuilt from the running world every frame; the tile queries every
// rule asks; the maps between tiles, normalised positions (y up) and board
// units (2560 x 1440, y down); and the fit of the 16:9 board onto the
// display, kept in program-wide statics. Main thread only.
#pragma once

#include <cstdint>

#include "pimoandgrak/components/components.h"
#include "world/system.h"
#include "world/world.h"
#include "yl_core/yl_geometry.h"
#include "yl_core/yl_math_types.h"

namespace pimoandgrak {

enum BoardFlags : int32_t {
    BoardFlag_LevelElement = 0,
    BoardFlag_Pimo = 1,
    BoardFlag_Grak = 2,
    BoardFlag_LazyOne = 3,
    BoardFlag_BlowingOne = 4,
    BoardFlag_DeadOne = 5,
    BoardFlag_ColdOne = 6,
    BoardFlag_RedButton = 7,
    BoardFlag_ScaredOne = 8,
    BoardFlag_ScaredOneDown = 9,
    BoardFlag_MagicOne = 10,
    BoardFlag_Wind = 11,
};

class BoardSystem : public yorla::entity::DefaultSystem {
public:
    static constexpr int BOARD_ARRAY_X = 32;
    static constexpr int BOARD_ARRAY_Y = 18;

    // The tile classes of a word.
    static constexpr uint32_t k_characterMask = 0x77E;
    static constexpr uint32_t k_kithlingMask = 0x778;
    static constexpr uint32_t k_kithlingNotDownMask = 0x578;

    // Zeroes the board and fits it to the display.
    BoardSystem();

    // Queries: total, every off-board tile has an answer. Rows off the board
    // (y) count as open air, columns off it (x) as walls.
    bool isBoardFree(int x, int y) const;
    bool isBoardFree(yorla::IntVec2 tile) const { return isBoardFree(tile.x, tile.y); }
    bool isBoardSolid(int x, int y) const;
    bool isBoardLevelElement(int x, int y) const;
    // Some tile from (x, y) itself down to row 0 is solid.
    bool isGroundBelow(int x, int y) const;
    bool isBoardFlagRaised(int x, int y, BoardFlags flag) const;
    bool isCharacter(int x, int y) const;
    bool isKithling(int x, int y) const;
    bool isKithlingForMagic(int x, int y) const;
    bool isKithlingButNotScaredDown(int x, int y) const;
    static bool isValid(int x, int y) { return x >= 0 && x < BOARD_ARRAY_X && y >= 0 && y < BOARD_ARRAY_Y; }
    static uint32_t getFlagInteger(BoardFlags flag) { return 1u << flag; }

    // Off-board tiles are ignored.
    void raiseBoardFlag(int x, int y, BoardFlags flag);
    void clearBoardFlag(int x, int y, BoardFlags flag);
    void clearBoard();
    // Rebuilds the board from the active entities of the world.
    void buildBoardArray(const yorla::entity::World& world);
    uint32_t word(int x, int y) const { return board[x * BOARD_ARRAY_Y + y]; } // on-board tiles only

    static yorla::Vector2 fromTileToTransform(yorla::IntVec2 tile);
    static yorla::IntVec2 fromTransformToTile(yorla::Vector2 position);
    static yorla::Vector2 fromTransformToBoard(yorla::Vector2 position);
    static yorla::Vector2 fromBoardToTransform(yorla::Vector2 board);

    // Refits the board to the display's size in pixels. A display without a
    // size (minimised, or not yet given a mode) leaves every static as it is.
    static void calculateBoardDisplayData();
    // The union of the solid tiles' boxes in board units; all zeros for none.
    yorla::AABB2 getBoardBounds() const;
    // The entity's box in board units; all zeros without a Transform.
    static yorla::AABB2 getEntityBounds(yorla::Entity entity, const yorla::entity::World& world);
    // Where a HUD button of that location sits, in board units. A location
    // outside 0..3 stops the program (fatal assertion).
    static yorla::Vector2 getHUDPosition(const HUD& hud);

    void awake3(yorla::entity::World& world) override;
    void frame2(yorla::entity::World& world) override;
    void getDescription(yorla::SystemDescription& description) const override;
    // Does nothing.
    void debugUI(const yorla::entity::World& world) const;

    uint32_t board[BOARD_ARRAY_X * BOARD_ARRAY_Y]; // column by column: tile (x, y) at x * 18 + y

    static int32_t DisplayWidthPixels;
    static int32_t DisplayHeightPixels;
    static float DISPLAY_WIDTH;
    static float DISPLAY_HEIGHT;
    static float BOARD_DISPLAY_WIDTH;
    static float BOARD_DISPLAY_HEIGHT;
    static float s_boardLeft;
    static float s_boardRight;
    static float s_boardTop;
    static float s_boardBottom;
    static float s_boardWidth;
    static float s_boardHeight;
    static int32_t s_boardScissorX;
    static int32_t s_boardScissorY;
    static int32_t s_boardScissorWidth;
    static int32_t s_boardScissorHeight;
    static float s_tileDisplayPixels;
    static float s_halfTileDisplayPixels;
};

} // namespace pimoandgrak
