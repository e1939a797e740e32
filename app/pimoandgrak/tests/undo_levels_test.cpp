// Every level of the sample depot played in the application through the
// generator's winning steps, the characters switched with Tab, and before each
// step a detour taken back: a walk of the selected character and a tap on
// each kithling, each undone with the undo button, and a switch, switched
// back. The input after an undo comes in the very next frame, as a quick
// player's does. Each undo leaves the world as it was before its detour in
// everything the undo keeps, and the level is still won.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "pimoandgrak/board/board_system.h"
#include "pimoandgrak/board/pimograk_system.h"
#include "pimoandgrak/components/component_table.h"
#include "played_level_fixture.h"

namespace pimoandgrak {
namespace {

using yorla::Entity;
using yorla::entity::ComponentMask;

constexpr int k_levelCount = 80;

struct Solution {
    std::string world;
    std::vector<std::string> steps;
};

// The levels' worlds and steps, in level order, from the generator's file.
std::vector<Solution> readSolutions() {
    std::ifstream file(PIMOANDGRAK_SOLUTIONS);
    std::stringstream text;
    text << file.rdbuf();
    const std::string json = text.str();
    std::vector<Solution> solutions;
    const std::regex level(R"re("world"\s*:\s*"([^"]+)"\s*,\s*"steps"\s*:\s*\[([^\]]*)\])re");
    const std::regex step(R"re("([^"]+)")re");
    for (auto l = std::sregex_iterator(json.begin(), json.end(), level); l != std::sregex_iterator(); ++l) {
        Solution solution{(*l)[1], {}};
        const std::string steps = (*l)[2];
        for (auto s = std::sregex_iterator(steps.begin(), steps.end(), step); s != std::sregex_iterator();
             ++s) {
            solution.steps.push_back((*s)[1]);
        }
        solutions.push_back(solution);
    }
    return solutions;
}

// What the undo could take back or keep of a world: the slot arrays, the
// component store, the board's tile words.
struct Capture {
    std::vector<ComponentMask> active, alive, enabled;
    std::vector<uint8_t> states;
    std::vector<uint16_t> generations;
    std::vector<uint8_t> store;
    std::vector<uint32_t> board;
};

// A rest state and the idle variation the idle system turns it into at
// random times, for the components whose state has one.
struct IdlePair {
    uint8_t type;
    int32_t rest, variation;
};
const IdlePair k_idlePairs[] = {
    {ComponentType_Pimo, PimoGrak_Idle, PimoGrak_IdleVariation},
    {ComponentType_Grak, PimoGrak_Idle, PimoGrak_IdleVariation},
    {ComponentType_LazyOne, LazyOne_Resting, LazyOne_IdleVariation},
    {ComponentType_MagicOne, MagicOne_Resting, MagicOne_IdleVariation},
    {ComponentType_ColdOne, ColdOne_Resting, ColdOne_IdleVariation},
    {ComponentType_ScaredOne, ScaredOne_Standing, ScaredOne_StandingIdleVariation},
    {ComponentType_ScaredOne, ScaredOne_Ducked, ScaredOne_DuckedIdleVariation},
};

class UndoLevelsTest : public PlayedLevelTest, public testing::WithParamInterface<int> {
protected:
    // Everything rests in play (what a snapshot waits for), the characters
    // stand where they were sent, and no mood bubble or walk mark shows.
    bool settled() const {
        if (state().gameState[0] != 1 || !SaveGameSystem::isUndoSnapshotPossible(*world)) {
            return false;
        }
        // A walk tapped for begins only at the next tick.
        const PimoGrakSystem& characters = *undo().pimoGrakSystem;
        if (!characters.pimoIsAtSuperTarget(&at<BoardPosition>(named("Pimo"))) ||
            !characters.grakIsAtSuperTarget(&at<BoardPosition>(named("Grak")))) {
            return false;
        }
        // A mood bubble shows until its animation has ended and hidden it; a
        // walk mark until it has dissolved on its character's goal.
        for (uint32_t slot = 0; slot < world->slotCount(); ++slot) {
            const Mood* mood = activeComponent<Mood>(*world, slot);
            const Sprite* sprite = activeComponent<Sprite>(*world, slot);
            if (mood && (mood->state != Mood_Finished || (sprite && !sprite->hide))) {
                return false;
            }
            const WalkMark* mark = activeComponent<WalkMark>(*world, slot);
            if (mark && mark->state != WalkMark_Hidden) {
                return false;
            }
        }
        return true;
    }
    void settle() {
        ASSERT_TRUE(frames([&] { return settled(); }, 30)) << where << ": the level never came to rest";
    }

    Entity selectedCharacter() const { return named(pimoSelected() ? "Pimo" : "Grak"); }
    const BoardSystem& board() const { return *undo().boardSystem; }

    Capture capture() const {
        const yorla::entity::World& w = *world;
        Capture c;
        const size_t slots = w.slotCount();
        c.active.assign(w.activeMasks.data(), w.activeMasks.data() + slots);
        c.alive.assign(w.aliveMasks.data(), w.aliveMasks.data() + slots);
        c.enabled.assign(w.enabledMasks.data(), w.enabledMasks.data() + slots);
        c.states.assign(w.states.data(), w.states.data() + slots);
        c.generations.assign(w.generations.data(), w.generations.data() + slots);
        c.store.assign(w.store, w.store + w.storeSize);
        for (int x = 0; x < BoardSystem::BOARD_ARRAY_X; ++x) {
            for (int y = 0; y < BoardSystem::BOARD_ARRAY_Y; ++y) {
                c.board.push_back(board().word(x, y));
            }
        }
        return c;
    }

    // The undo keeps a slot unless it is free or has a component active whose
    // type leaves its entity out.
    static bool kept(const Capture& c, size_t slot) {
        if (c.states[slot] == uint8_t(yorla::EntityState::Free)) {
            return false;
        }
        for (uint8_t t = 0; t < k_componentClassCount; ++t) {
            if ((COMPONENT_FLAGS[t] & 2) && c.active[slot].has(t)) {
                return false;
            }
        }
        return true;
    }

    const uint8_t* record(const Capture& c, size_t slot, uint8_t type) const {
        return c.store.data() + world->componentOffsets[type] + slot * world->componentSizes[type];
    }
    int32_t stateOf(const Capture& c, size_t slot, uint8_t type) const {
        int32_t value = 0;
        memcpy(&value, record(c, slot, type), sizeof(value)); // every state record starts with its state
        return value;
    }
    // A state that time at rest may have turned into an idle variation, or back.
    static bool sameAtRest(uint8_t type, int32_t a, int32_t b) {
        for (const IdlePair& pair : k_idlePairs) {
            const bool restful =
                (a == pair.rest || a == pair.variation) && (b == pair.rest || b == pair.variation);
            if (pair.type == type && restful) {
                return true;
            }
        }
        return a == b;
    }

    std::string nameOf(size_t slot) const {
        const char* name = slot < world->names.count() ? world->names[uint32_t(slot)] : nullptr;
        return name ? name : "slot " + std::to_string(slot);
    }

    // The world after an undo against the one before its detour, in all the
    // undo keeps: which entities live and their masks, every copied component,
    // the board. What time moves at rest may differ: the clip and frame an
    // animation and its sprite show, and an idle variation begun or ended.
    void expectAsBefore(const Capture& before) const {
        const Capture after = capture();
        ASSERT_EQ(after.states.size(), before.states.size()) << where;
        std::vector<std::string> differences;
        const auto differ = [&](size_t slot, const std::string& what) {
            differences.push_back(nameOf(slot) + " " + what);
        };
        for (size_t slot = 0; slot < before.states.size(); ++slot) {
            const bool keptBefore = kept(before, slot);
            if (kept(after, slot) != keptBefore) {
                differ(slot, keptBefore ? "left out" : "kept");
                continue;
            }
            if (!keptBefore) {
                continue;
            }
            if (after.states[slot] != before.states[slot] ||
                after.generations[slot] != before.generations[slot] ||
                !after.active[slot].equals(before.active[slot]) ||
                !after.alive[slot].equals(before.alive[slot]) ||
                !after.enabled[slot].equals(before.enabled[slot])) {
                differ(slot, "entity state, generation or masks");
                continue;
            }
            for (uint8_t t = 0; t < k_componentClassCount; ++t) {
                if (COMPONENT_FLAGS[t] == 0 && before.active[slot].has(t)) {
                    const std::string difference = compare(before, after, slot, t);
                    if (!difference.empty()) {
                        differ(slot, k_componentClasses[t].name + (" " + difference));
                    }
                }
            }
        }
        if (after.board != before.board) {
            differences.push_back("the board's tiles");
        }
        EXPECT_TRUE(differences.empty())
            << where << ", " << detour << ", after its undo: " << testing::PrintToString(differences);
    }

    // How one component differs ("" when it does not).
    std::string compare(const Capture& before, const Capture& after, size_t slot, uint8_t t) const {
        const uint8_t* was = record(before, slot, t);
        const uint8_t* is = record(after, slot, t);
        uint64_t from = 0;
        uint64_t to = world->componentSizes[t];
        if (t == ComponentType_Animation) {
            Animation a, b;
            memcpy(&a, was, sizeof(a));
            memcpy(&b, is, sizeof(b));
            // Which clip shows and its frame move on at rest (a landing ends in
            // the idle loop); the animations an entity has stay.
            const bool same = a.spriteAnimation.get() == b.spriteAnimation.get() &&
                              a.animations.get().value == b.animations.get().value &&
                              a.trigger == b.trigger && a.enabled == b.enabled;
            return same ? "" : "animation";
        }
        if (t == ComponentType_Sprite) {
            to = offsetof(Sprite, texture); // the texture follows the frame shown
            if (memcmp(was + offsetof(Sprite, hide), is + offsetof(Sprite, hide), sizeof(bool)) != 0) {
                return "hide";
            }
        }
        for (const IdlePair& pair : k_idlePairs) {
            if (pair.type == t) {
                const int32_t a = stateOf(before, slot, t);
                const int32_t b = stateOf(after, slot, t);
                if (!sameAtRest(t, a, b)) {
                    return "state " + std::to_string(a) + " became " + std::to_string(b);
                }
                from = sizeof(int32_t);
            }
        }
        for (uint64_t k = from; k < to; ++k) {
            if (was[k] != is[k]) {
                return "byte " + std::to_string(k) + ": " + std::to_string(was[k]) + " became " +
                       std::to_string(is[k]);
            }
        }
        return "";
    }

    // A click on the board; true when the move it started pushed an undo point.
    bool moveBy(yorla::Vector2 at) {
        const size_t points = undo().undoStack.count();
        click(at);
        return undo().undoStack.count() == points + 1;
    }

    // The undo button's click takes back the move, and the world is as it
    // was before it; the next input comes in the next frame.
    void undoDetour(const Capture& before) {
        const size_t points = undo().undoStack.count();
        click(shownAt("UndoButton"));
        ASSERT_EQ(undo().undoStack.count() + 1, points)
            << where << ", " << detour << ": the undo button took no click";
        ASSERT_NO_FATAL_FAILURE(expectAsBefore(before));
        ++undone;
    }

    // Tab; the other character is selected.
    void expectSwitch(bool toPimo) {
        pressKey(k_tab);
        EXPECT_EQ(pimoSelected(), toPimo) << where << ": Tab";
        EXPECT_EQ(grakSelected(), !toPimo) << where << ": Tab";
    }

    // The selected character walks to a tile beside it on its row, the first
    // it finds a way to, and the walk is undone.
    void walkDetour() {
        const BoardPosition at = this->at<BoardPosition>(selectedCharacter());
        const uint32_t occupied = BoardSystem::k_kithlingMask | 1u << BoardFlag_Pimo | 1u << BoardFlag_Grak;
        for (int dx : {1, -1, 2, -2, 3, -3}) {
            const int x = at.x + dx;
            if (!BoardSystem::isValid(x, at.y) || (board().word(x, at.y) & occupied)) {
                continue;
            }
            const Capture before = capture();
            detour = "a walk to " + std::to_string(x) + " " + std::to_string(at.y);
            if (moveBy(tileShownAt(x, at.y))) {
                ASSERT_NO_FATAL_FAILURE(settle());
                ASSERT_NO_FATAL_FAILURE(undoDetour(before));
                return;
            }
            // No way there: a refusal, which pushes nothing.
            ASSERT_NO_FATAL_FAILURE(settle());
        }
    }

    // The selected character taps each kithling; a talk is undone.
    void kithlingDetours() {
        for (uint32_t slot = 0; slot < world->slotCount(); ++slot) {
            if (!activeComponent<Talkable>(*world, slot) || !isActiveSlot(*world, slot)) {
                continue;
            }
            const Entity kithling = Entity::make(world->generations[slot], slot);
            const Capture before = capture();
            detour = "a tap on " + nameOf(slot);
            const bool talked = moveBy(shownAt(kithling));
            ASSERT_NE(state().gameState[0], 5) << where << ": a detour won the level";
            ASSERT_NO_FATAL_FAILURE(settle());
            if (talked) {
                ASSERT_NO_FATAL_FAILURE(undoDetour(before));
            }
        }
    }

    std::string where;
    std::string detour;
    int undone = 0;
};

TEST_P(UndoLevelsTest, DetoursUndoneLeaveTheLevelAsItWasAndItIsWon) {
    static const std::vector<Solution> solutions = readSolutions();
    ASSERT_EQ(int(solutions.size()), k_levelCount) << "levels in " << PIMOANDGRAK_SOLUTIONS;
    const Solution& solution = solutions[size_t(GetParam())];
    ASSERT_NO_FATAL_FAILURE(playLevel(solution.world.c_str()));
    ASSERT_TRUE(pimoSelected() && !grakSelected()) << "a level starts with Pimo selected";
    for (size_t i = 0; i < solution.steps.size(); ++i) {
        const std::string& step = solution.steps[i];
        where = solution.world + " before step " + std::to_string(i + 1) + " (" + step + ")";
        ASSERT_NO_FATAL_FAILURE(settle());
        ASSERT_NO_FATAL_FAILURE(walkDetour());
        const bool pimo = pimoSelected();
        ASSERT_NO_FATAL_FAILURE(expectSwitch(!pimo));
        ASSERT_NO_FATAL_FAILURE(expectSwitch(pimo));
        ASSERT_NO_FATAL_FAILURE(kithlingDetours());
        where = solution.world + " step " + std::to_string(i + 1) + " (" + step + ")";
        std::smatch tile;
        if (step == "select pimo" || step == "select grak") {
            const bool toPimo = step == "select pimo";
            if (pimoSelected() != toPimo) {
                ASSERT_NO_FATAL_FAILURE(expectSwitch(toPimo));
            }
        } else if (std::regex_match(step, tile, std::regex("(tap|talk) tile (\\d+) (\\d+)"))) {
            click(tileShownAt(std::stoi(tile[2]), std::stoi(tile[3])));
            if (i + 1 < solution.steps.size()) {
                ASSERT_NO_FATAL_FAILURE(settle());
            }
        } else {
            FAIL() << where << ": a step this test does not know";
        }
    }
    EXPECT_TRUE(frames([&] { return state().gameState[0] == 5; }, 30)) << solution.world << " was not won";
    EXPECT_GT(undone, 0) << solution.world << ": no detour was undone";
}

INSTANTIATE_TEST_SUITE_P(EveryLevel, UndoLevelsTest, testing::Range(0, k_levelCount),
                         [](const testing::TestParamInfo<int>& info) {
                             const int number = info.param + 1;
                             return std::string("level") + (number < 10 ? "0" : "") + std::to_string(number);
                         });

} // namespace
} // namespace pimoandgrak
