/*
 * Applies the interaction rules of a level to component slots: awake3 caches the GameState, and
 * frame2 walks the active slots and runs the rule that fits each component it finds. A tap goes
 * from selectorRule through tapRules, which picks the character, into talkTap or walkTap. Talking
 * spans several frames: talkTap stores the target tile in a Talk, bubbleRule flies the bubble
 * toward it, and talkableRule spends the bubble on the kithling whose tile it enters. The rules
 * share data through components and gameState[0], so slot order decides whether a change is seen
 * in the same frame or in the next.
 */
#include "pimoandgrak/board/ai_system.h"

#include <algorithm>
#include <cmath>

#include "pimoandgrak/board/board_system.h"
#include "pimoandgrak/board/game_state_machine.h"
#include "pimoandgrak/board/pimograk_system.h"
#include "pimoandgrak/board/save_game_system.h"
#include "pimoandgrak/components/component_access.h"
#include "pimoandgrak/drawing/animation_system.h"
#include "pimoandgrak/drawing/camera_system.h"
#include "pimoandgrak/gui/player_input_system.h"

namespace pimoandgrak {

using yorla::Entity;
using yorla::IntVec2;
using yorla::Vector2;
using yorla::entity::World;

namespace {

// Both axes run from 0 to 1 over 32 columns and 18 rows, so this is 4.75 tiles per second sideways
// but about 2.7 tiles per second upward.
constexpr float k_bubbleSpeed = 0.1484375f; // normalised units per second
constexpr float k_bubbleMaxScale = 0.83f;
// bubbleRule compares the whole word with this, so a tile that carries a further flag besides the
// level element does not match.
constexpr uint32_t k_wordLevelElement = 1;
constexpr uint32_t k_flagRedButton = 1u << BoardFlag_RedButton;
constexpr uint32_t k_flagScaredDown = 1u << BoardFlag_ScaredOneDown;
constexpr uint32_t k_flagPimo = 1u << BoardFlag_Pimo;
constexpr uint32_t k_flagGrak = 1u << BoardFlag_Grak;

// The slot of a valid entity; false for an invalid one.
bool slotOf(const World& world, Entity e, uint32_t& slot) {
    if (!world.isEntityValid(e)) {
        return false;
    }
    slot = e.index();
    return true;
}

// Gives null both for an invalid handle and for an entity that lacks the component, so callers
// need a single test.
template <class T> T* componentOf(const World& world, Entity e) {
    uint32_t slot = 0;
    return slotOf(world, e, slot) ? hasComponent<T>(world, slot) : nullptr;
}

// The red button counts a character in these states; one that has just begun to talk
// (PimoGrak_TalkStart), for example, does not press it.
bool restsOrWalks(PimoGrakState state) {
    return state == PimoGrak_Idle || state == PimoGrak_JumpDone || state == PimoGrak_Landed ||
           state == PimoGrak_Walking;
}

// The casts truncate toward zero: x = 0.5 gives column 16, and x = -0.01 gives -0.32 and so still
// column 0. A bubble leaves the board on the left only beyond -1/32, but on the right as soon as x
// reaches 1.
IntVec2 bubbleTile(const Transform& transform) {
    return {int32_t(transform.position.x * 32.0f), int32_t(transform.position.y * 18.0f)};
}

// flipH set means facing left. A target in the character's own column never counts as behind it.
bool facesAway(const Transform& transform, int fromX, int toX) {
    return (toX > fromX && transform.flipH) || (toX < fromX && !transform.flipH);
}

} // namespace

// The selected character, the one a tap moves.
struct AISystem::Mover {
    bool isPimo;
    // Points into the Pimo or Grak component, so one code path can drive either character.
    // tapRules gives up unless this and the next three pointers are set.
    PimoGrakState* state;
    Controllable* controllable;
    BoardPosition* position;
    Transform* transform;
    // May be null, so it is tested before an animation is started.
    Animation* animation;
};

AISystem::AISystem(BoardSystem* board, PimoGrakSystem* characters, AnimationSystem* animations,
                   SaveGameSystem* saveGame, PlayerInputSystem* input)
    : boardSystem(board), pimoGrakSystem(characters), animationSystem(animations), saveGameSystem(saveGame),
      playerInputSystem(input) {}

void AISystem::getDescription(yorla::SystemDescription& description) const {
    DefaultSystem::getDescription(description);
    description.name = "AISystem";
}

// With the pointer cleared, frame2 returns at once until awake3 finds a GameState again.
void AISystem::shutdown() {
    gameState = nullptr;
}

void AISystem::awake3(World& world) {
    // Cleared first so that a level without a GameState does not keep the pointer into the
    // previous one.
    gameState = nullptr;
    const uint32_t slots = uint32_t(world.slotCount());
    for (uint32_t slot = 0; slot < slots; ++slot) {
        if (!isActiveSlot(world, slot)) {
            continue;
        }
        if (GameState* state = activeComponent<GameState>(world, slot)) {
            gameState = state;
        }
        const bool marker =
            activeComponent<Selector>(world, slot) || activeComponent<Teleport>(world, slot) ||
            activeComponent<ColdOneLaser>(world, slot) || activeComponent<Talk>(world, slot) ||
            activeComponent<Mood>(world, slot) || activeComponent<HUD>(world, slot);
        if (marker) {
            if (Layer* layer = activeComponent<Layer>(world, slot)) {
                layer->visible = true;
            }
        }
    }
    pimoGrak_selectPimo(world);
}

// The board word tells who stands on the tile above, and the character's own component tells what
// it is doing there. A button at (5, 3) looks at (5, 4); one in the top row has no tile above it
// and is never pressed. Both pointers must be non-null, which redButtonRule checks.
bool AISystem::redButtonPressed(const BoardPosition* button, const RedButton* redButton,
                                const World& world) const {
    const int x = button->x;
    const int y = button->y + 1;
    if (!BoardSystem::isValid(x, y)) {
        return false;
    }
    const uint32_t word = boardSystem->word(x, y);
    const Pimo* pimo = componentOf<Pimo>(world, redButton->pimo);
    const Grak* grak = componentOf<Grak>(world, redButton->grak);
    // Flag and state have to belong to the same character, so Grak walking elsewhere does not make
    // a jumping Pimo press the button.
    return ((word & k_flagPimo) && pimo && restsOrWalks(pimo->state)) ||
           ((word & k_flagGrak) && grak && restsOrWalks(grak->state));
}

bool AISystem::checkClimbUp(int targetX, const BoardPosition* character) const {
    const int x = character->x;
    const int y = character->y;
    if (targetX == x || y < 0 || y >= BoardSystem::BOARD_ARRAY_Y) {
        return false;
    }
    // Only the next column matters, however far the target is: from column 4 toward column 9 the
    // tile tested is in column 5.
    const int beside = targetX > x ? x + 1 : x - 1;
    return beside < 0 || beside >= BoardSystem::BOARD_ARRAY_X || boardSystem->isBoardSolid(beside, y);
}

void AISystem::redButtonRule(World& world, uint32_t slot) {
    RedButton* redButton = activeComponent<RedButton>(world, slot);
    const BoardPosition* position = activeComponent<BoardPosition>(world, slot);
    if (!redButton || !position || redButton->state != RedButton_Unpressed ||
        !redButtonPressed(position, redButton, world)) {
        return;
    }
    gameState_set(gameState->gameState, 5);
    // The early return above looks for RedButton_Unpressed, so this write keeps the game state and
    // the animation from being set again in the next frame.
    redButton->state = RedButton_Pressed;
    if (Animation* animation = activeComponent<Animation>(world, slot)) {
        animationSystem->startAnimation(animation, Animation_RedButtonPressed);
    }
}

// Turns the kithling to its stored direction, then checks whether a speech bubble has reached its
// tile. The turn comes before the early returns, so a disabled kithling or one outside a
// conversation still faces the right way; a direction of 0 leaves the flip as it is.
void AISystem::talkableRule(World& world, uint32_t slot) {
    Talkable& talkable = *activeComponent<Talkable>(world, slot);
    if (Transform* transform = activeComponent<Transform>(world, slot)) {
        if (talkable.direction == 1) {
            transform->flipH = false;
        } else if (talkable.direction == -1) {
            transform->flipH = true;
        }
    }
    const BoardPosition* position = activeComponent<BoardPosition>(world, slot);
    Talk* talk = componentOf<Talk>(world, talkable.talk);
    const Transform* bubble = componentOf<Transform>(world, talkable.talk);
    // 3 is the value talkTap sets when a conversation starts; in other game states bubbles are
    // ignored here.
    if (!talkable.enabled || gameState->gameState[0] != 3 || !position || !talk || !bubble) {
        return;
    }
    const IntVec2 tile{position->x, position->y};
    if (activeComponent<ScaredOne>(world, slot) && BoardSystem::isValid(tile.x, tile.y)) {
        // A ducked Scared One lets the bubble pass, unless it alone was addressed.
        const uint32_t word = boardSystem->word(tile.x, tile.y);
        // Equality with the single flag means nobody shares the tile. If Pimo stood there too, the
        // word would hold a second bit and the bubble would pass even when this tile was its
        // target.
        const bool addressed =
            word == k_flagScaredDown && talk->target.x == tile.x && talk->target.y == tile.y;
        if ((word & k_flagScaredDown) && !addressed) {
            return;
        }
    }
    const IntVec2 at = bubbleTile(*bubble);
    // A hit is a shared tile, not a distance. Since the hit below sets Talk_Spent, the first
    // matching kithling in slot order takes the bubble and later ones skip it.
    if (talk->state == Talk_Spent || at.x != tile.x || at.y != tile.y) {
        return;
    }
    const Entity self = Entity::make(world.generations[slot], slot);
    const bool byGrak = talk->state == Talk_GrakBubbleFlying;
    const bool byPimo = talk->state == Talk_PimoBubbleFlying;
    const BoardPosition* speaker = componentOf<BoardPosition>(world, byGrak ? talkable.grak : talkable.pimo);
    // A speaker in the kithling's own column is on neither side of it, so no direction follows;
    // the bubble is then spent without an address.
    if ((byGrak || byPimo) && speaker && speaker->x != tile.x) {
        talkable.state = byGrak ? Talkable_AddressedByGrak : Talkable_AddressedByPimo;
        if (Mood* mood = componentOf<Mood>(world, talk->mood)) {
            mood->state = byGrak ? Mood_Grak : Mood_Pimo;
            mood->target = self;
            if (Animation* animation = componentOf<Animation>(world, talk->mood)) {
                animationSystem->startAnimation(animation, byGrak ? Animation_MoodGrak : Animation_MoodPimo);
            }
        }
        // Grak's address turns the kithling away from him, Pimo's toward her.
        const int towardSpeaker = speaker->x < tile.x ? -1 : 1;
        // With the speaker in column 3 and the kithling in column 6, towardSpeaker is -1: Pimo's
        // address sets -1, Grak's sets 1. The flip at the top of this method follows on the next
        // call.
        talkable.direction = byGrak ? -towardSpeaker : towardSpeaker;
    }
    talk->state = Talk_Spent;
}

// Moves and scales a bubble according to its Talk state. The two flying states take a step toward
// the target tile, a burst is shown at full size, a spent bubble is hidden by scale 0, and other
// states leave the transform alone.
void AISystem::bubbleRule(World& world, uint32_t slot) const {
    Talk& talk = *activeComponent<Talk>(world, slot);
    Transform* transform = activeComponent<Transform>(world, slot);
    if (!transform) {
        return;
    }
    switch (talk.state) {
        case Talk_BurstRequested:
        case Talk_Bursting:
            transform->scale = 1.0f;
            return;
        case Talk_Spent:
            transform->scale = 0.0f;
            return;
        case Talk_PimoBubbleFlying:
        case Talk_GrakBubbleFlying:
            break;
        default:
            return;
    }
    const float dt = world.deltaTime;
    const Vector2 centre = BoardSystem::fromTileToTransform(talk.target);
    const float dx = centre.x - transform->position.x;
    const float dy = centre.y - transform->position.y;
    const float distance = std::sqrt(dx * dx + dy * dy);
    const float step = k_bubbleSpeed * dt;
    // Within one step the bubble lands on the centre: no direction to
    // normalise there, and no overshoot.
    if (distance <= step) {
        transform->position.x = centre.x;
        transform->position.y = centre.y;
    } else {
        transform->position.x += dx / distance * step;
        transform->position.y += dy / distance * step;
    }
    // Growth from 0 to the limit of 0.83 takes about a third of a second.
    transform->scale = std::max(std::min(transform->scale + 2.5f * dt, k_bubbleMaxScale), 0.0f);
    const IntVec2 at = bubbleTile(*transform);
    // The word lookup below needs a row on the board, so a bubble above or below the grid flies on
    // without a burst test.
    if (at.y < 0 || at.y >= BoardSystem::BOARD_ARRAY_Y) {
        return;
    }
    const bool offColumns = at.x < 0 || at.x >= BoardSystem::BOARD_ARRAY_X;
    // offColumns is tested first because the lookups are valid only for columns on the board.
    // Kithlings do not burst the bubble here; talkableRule handles them.
    if (offColumns || boardSystem->word(at.x, at.y) == k_wordLevelElement ||
        (boardSystem->word(at.x, at.y) & k_flagRedButton)) {
        talk.state = Talk_BurstRequested;
    }
}

// Taps are ignored while a character's position is the tile above the red button, whatever state
// the character is in, unlike in redButtonPressed. The selector keeps easing meanwhile.
void AISystem::selectorRule(World& world, uint32_t slot) {
    const Selector& selector = *activeComponent<Selector>(world, slot);
    const BoardPosition* button = componentOf<BoardPosition>(world, selector.redButton);
    bool onButton = false;
    for (Entity character : {selector.pimo, selector.grak}) {
        const BoardPosition* at = componentOf<BoardPosition>(world, character);
        onButton = onButton || (button && at && at->x == button->x && at->y == button->y + 1);
    }
    if (!onButton) {
        tapRules(world, selector);
    }
    easeSelector(world, slot, selector);
}

// Handles input in a fixed order: mark the tap, switch characters, select by tapping a character,
// and last send the selected one to talk or walk. The tap position is worked out even without a
// tap.
void AISystem::tapRules(World& world, const Selector& selector) {
    GameState& state = *gameState;
    const int32_t current = state.gameState[0];
    // Taken before the click is consumed further down, so the later test for a move still knows
    // that there was one.
    const bool tapped = (current == 1 || current == 3) && state.mouseClickPending && !state.pause;
    const float zoom = CameraSystem::s_zoomFactor;
    const Vector2 tap = state.mousePressed;
    // Turns window coordinates into board units, 2560 wide: the tap is placed within the visible
    // range, taken relative to the board's middle, divided by the zoom and added to the camera
    // centre. With the exact fit, zoom 1 and a centre of 1280, a tap at three quarters of the
    // width gives 1280 + (0 - 1280 + 1920) = 1920, which is column 24.
    const float x =
        CameraSystem::s_center.x + (BoardSystem::s_boardLeft - 1280.0f +
                                    BoardSystem::s_boardWidth * tap.x / BoardSystem::DISPLAY_WIDTH) /
                                       zoom;
    // The same for the height, with the tap flipped first because board units grow downward.
    const float y =
        CameraSystem::s_center.y +
        (BoardSystem::s_boardTop - 720.0f +
         BoardSystem::s_boardHeight * (BoardSystem::DISPLAY_HEIGHT - tap.y) / BoardSystem::DISPLAY_HEIGHT) /
            zoom;
    if (tapped) {
        if (Click* click = componentOf<Click>(world, selector.click)) {
            click->state = Click_Playing;
        }
        if (Transform* mark = componentOf<Transform>(world, selector.click)) {
            mark->position.x = x;
            mark->position.y = y;
        }
    }
    // Comes before the tile test, so switching also works while the pointer is off the board.
    // Toggling both flags keeps one character selected if exactly one was before.
    if (playerInputSystem->characterSwitched()) {
        for (Entity character : {selector.pimo, selector.grak}) {
            if (Controllable* c = componentOf<Controllable>(world, character)) {
                c->selected = !c->selected;
            }
        }
    }
    // Truncation toward zero: a point just off the top or left edge still
    // counts as row 17 or column 0.
    const int column = int(x / 80.0f);
    const int rowDown = int(y / 80.0f);
    if (column < 0 || column >= BoardSystem::BOARD_ARRAY_X || rowDown < 0 ||
        rowDown >= BoardSystem::BOARD_ARRAY_Y) {
        return;
    }
    // Board units count rows from the top, tiles from the bottom: y = 200 gives rowDown 2 and so
    // row 15.
    const IntVec2 tile{column, 17 - rowDown};
    Controllable* pimo = componentOf<Controllable>(world, selector.pimo);
    Controllable* grak = componentOf<Controllable>(world, selector.grak);
    const BoardPosition* pimoAt = componentOf<BoardPosition>(world, selector.pimo);
    const BoardPosition* grakAt = componentOf<BoardPosition>(world, selector.grak);
    if (state.mouseClickPending && !state.pause) {
        // The click is consumed in any game state once it lies on the board; a click beside the
        // board has returned above and stays pending.
        state.mouseClickPending = false;
        const bool onPimo = pimoAt && pimoAt->x == tile.x && pimoAt->y == tile.y;
        // Pimo wins when both characters stand on the tapped tile.
        const bool onGrak = !onPimo && grakAt && grakAt->x == tile.x && grakAt->y == tile.y;
        if (onPimo || onGrak) {
            if (pimo) {
                pimo->selected = onPimo;
            }
            if (grak) {
                grak->selected = onGrak;
            }
            return;
        }
    }
    if (current != 1 || !tapped) {
        return;
    }
    // Grak moves whenever Pimo is not selected, without a look at Grak's own flag; easeSelector
    // chooses the same way.
    const bool pimoMoves = pimo && pimo->selected;
    const Entity who = pimoMoves ? selector.pimo : selector.grak;
    Mover m{pimoMoves,
            nullptr,
            componentOf<Controllable>(world, who),
            componentOf<BoardPosition>(world, who),
            componentOf<Transform>(world, who),
            componentOf<Animation>(world, who)};
    if (Pimo* p = pimoMoves ? componentOf<Pimo>(world, who) : nullptr) {
        m.state = &p->state;
    } else if (Grak* g = pimoMoves ? nullptr : componentOf<Grak>(world, who)) {
        m.state = &g->state;
    }
    if (!m.state || !m.controllable || !m.position || !m.transform) {
        return;
    }
    const uint32_t word = boardSystem->word(tile.x, tile.y);
    const bool onlyDuckedScared = (word & k_flagScaredDown) && !(word & BoardSystem::k_kithlingNotDownMask);
    // A tap on a kithling means talking. The exception is Grak tapping a tile whose only kithling
    // is a ducked Scared One: that is a place to walk to.
    if ((word & BoardSystem::k_kithlingMask) && !(!m.isPimo && onlyDuckedScared)) {
        talkTap(world, m, tile);
    } else {
        walkTap(world, m, tile);
    }
}

void AISystem::talkTap(World& world, Mover& m, IntVec2 tile) {
    const bool atGoal = m.isPimo ? pimoGrakSystem->pimoIsAtSuperTarget(m.position)
                                 : pimoGrakSystem->grakIsAtSuperTarget(m.position);
    if (!atGoal) {
        return;
    }
    // Speech needs a side to face, so a kithling straight above or below gets a refusal. This path
    // pushes no undo and leaves the game state alone.
    if (tile.x == m.position->x) {
        *m.state = PimoGrak_WontTalk;
        if (m.animation) {
            animationSystem->startAnimation(m.animation, tile.y < m.position->y ? Animation_WontFall
                                                                                : Animation_WontClimb);
        }
        return;
    }
    // Pushed before the game state, the character's state and the talk target change, so that undo
    // can lead back to before the conversation.
    saveGameSystem->pushUndo(world);
    gameState_set(gameState->gameState, 3);
    if (facesAway(*m.transform, m.position->x, tile.x)) {
        *m.state = PimoGrak_TurnToTalk;
        if (m.animation) {
            animationSystem->startAnimation(m.animation, Animation_Turnaround);
        }
    } else {
        *m.state = PimoGrak_TalkStart;
    }
    if (Talk* talk = componentOf<Talk>(world, m.controllable->talk)) {
        talk->target = tile;
    }
}

// Asks for a route to the tile and commits to it if there is one. Otherwise an idle character
// shows why it stays: the way is too high or it would have to drop.
void AISystem::walkTap(World& world, Mover& m, IntVec2 tile) {
    if (m.isPimo) {
        pimoGrakSystem->setPimoTarget(world, tile.x, tile.y, m.controllable, m.position);
    } else {
        pimoGrakSystem->setGrakTarget(world, tile.x, tile.y, m.controllable, m.position);
    }
    const NavigationList& route = m.isPimo ? pimoGrakSystem->pimoRoute : pimoGrakSystem->grakRoute;
    // The route filled by the call above is its result, and an empty one means there is no way.
    // Undo is pushed in this branch alone, so a refused tap adds no undo step.
    if (!route.empty()) {
        saveGameSystem->pushUndo(world);
        if (m.isPimo) {
            pimoGrakSystem->setPimoSuperTarget(m.position);
        } else {
            pimoGrakSystem->setGrakSuperTarget(m.position);
        }
        return;
    }
    // A refusal must not interrupt a walk, a jump or a talk that is under way.
    if (*m.state != PimoGrak_Idle && *m.state != PimoGrak_IdleVariation) {
        return;
    }
    // In the own column the character's tile and those above it count as a climb, those below as a
    // fall. Elsewhere the neighbouring tile decides: from (4, 2) a tap at (9, 2) is a climb if (5,
    // 2) is solid, else a fall.
    const bool climb = tile.x == m.position->x ? tile.y >= m.position->y : checkClimbUp(tile.x, m.position);
    AnimationEnum animation = climb ? Animation_WontClimb : Animation_WontFall;
    if (facesAway(*m.transform, m.position->x, tile.x)) {
        *m.state = climb ? PimoGrak_TurnToWontClimb : PimoGrak_TurnToWontFall;
        animation = Animation_Turnaround;
    } else {
        *m.state = climb ? PimoGrak_WontClimb : PimoGrak_WontFall;
    }
    if (m.animation) {
        animationSystem->startAnimation(m.animation, animation);
    }
}

void AISystem::easeSelector(World& world, uint32_t slot, const Selector& selector) const {
    Transform* selectorAt = activeComponent<Transform>(world, slot);
    const Controllable* pimo = componentOf<Controllable>(world, selector.pimo);
    const Transform* chosen =
        componentOf<Transform>(world, pimo && pimo->selected ? selector.pimo : selector.grak);
    if (!selectorAt || !chosen) {
        return;
    }
    // A long frame (a load hitch) must not carry the selector past its target.
    const float factor = std::min(world.deltaTime * 20.0f, 1.0f);
    // The selector's position is in board units with y downward, the character's is normalised
    // with y upward. The easing is done in normalised units and converted back.
    const float nx = selectorAt->position.x / 2560.0f;
    const float ny = 1.0f - selectorAt->position.y / 1440.0f;
    const float dx = chosen->position.x - nx;
    const float dy = chosen->position.y - ny;
    selectorAt->position.x = (nx + dx * factor) * 2560.0f;
    selectorAt->position.y = 1440.0f - (ny + dy * factor) * 1440.0f;
    if (Rotate* rotate = activeComponent<Rotate>(world, slot)) {
        // The spin grows with the distance left before this step: 10 at rest, 260 at a distance of
        // 0.1. The sign follows the side on which the target lies.
        const float spin = 10.0f * (250.0f * std::sqrt(dx * dx + dy * dy) + 1.0f);
        rotate->speed.value = dx >= 0.0f ? -spin : spin;
    }
}

void AISystem::frame2(World& world) {
    if (!gameState) {
        return;
    }
    const uint32_t slots = uint32_t(world.slotCount());
    for (uint32_t slot = 0; slot < slots; ++slot) {
        if (!isActiveSlot(world, slot)) {
            continue;
        }
        if (activeComponent<RedButton>(world, slot)) {
            redButtonRule(world, slot);
        }
        if (Mood* mood = activeComponent<Mood>(world, slot)) {
            Transform* transform = activeComponent<Transform>(world, slot);
            const Transform* owner = componentOf<Transform>(world, mood->target);
            if (transform && owner) {
                // Copied anew each frame so that the mood bubble follows a moving owner; an owner
                // moved later in the frame is caught up with in the next one.
                transform->position = owner->position;
            }
        }
        if (activeComponent<Talkable>(world, slot)) {
            talkableRule(world, slot);
        }
        if (activeComponent<Talk>(world, slot)) {
            bubbleRule(world, slot);
        }
        if (activeComponent<Selector>(world, slot)) {
            selectorRule(world, slot);
        }
    }
}

} // namespace pimoandgrak
