// The 80 levels: floors and blocks from five templates that grow with the
// index, the two characters with everything they need, the button, the
// selector, the teleport, the pause menu, the HUD and the scenery; and the
// steps that win each level.
#include <algorithm>
#include <cstdio>
#include <iterator>

#include "contentgen/contentgen_internal.h"
#include "pimoandgrak/board/board_system.h"

namespace pimoandgrak {

const int k_chapterFirstLevels[7] = {0, 4, 13, 22, 25, 42, 60};

namespace {

struct Block {
    int x, y, width, height;
};

enum class KithlingKind { Lazy, Blowing, Dead, Scared, Cold, Magic };

struct KithlingPlan {
    KithlingKind kind;
    yorla::IntVec2 tile;
    bool down = false; // a Scared One that starts ducked
};

struct LevelPlan {
    std::vector<Block> blocks;
    yorla::IntVec2 pimo, grak, button;
    std::vector<KithlingPlan> kithlings;
    std::vector<std::string> steps;
};

std::string tap(int x, int y) {
    return "tap tile " + std::to_string(x) + " " + std::to_string(y);
}

// An address to the kithling on the tile by the selected character: Pimo's
// sends it toward Pimo, Grak's away from Grak.
std::string talk(yorla::IntVec2 tile) { return "talk tile " + std::to_string(tile.x) + " " + std::to_string(tile.y); }

// Ground along row 0 with no ground at all under the hole columns: nobody
// walks into a column without ground, and a speech bubble flies over it.
void groundWithHoles(LevelPlan& plan, std::initializer_list<int> holes) {
    int x = 0;
    for (int hole : holes) {
        plan.blocks.push_back({x, 0, hole - x, 1});
        x = hole + 1;
    }
    plan.blocks.push_back({x, 0, 32 - x, 1});
}

// The kithling levels' start: Grak on a pillar two high beyond a hole, so
// Pimo gets no leg-up, yet Grak's speech bubble flies down over Pimo's head
// to the kithlings; Pimo on the ground.
LevelPlan pillarLevel(std::initializer_list<int> holes = {2}) {
    LevelPlan plan;
    groundWithHoles(plan, holes);
    plan.blocks.push_back({0, 1, 2, 2});
    plan.grak = {1, 3};
    plan.pimo = {4, 1};
    return plan;
}

// A ledge `height` tiles high with the button on top, out of Pimo's reach
// until kithlings help him up. It moves away as the index grows within the
// chapter; returns its first column.
int ledgeWithButton(LevelPlan& plan, int index, int first, int height) {
    int ledge = 8 + (index - first) / 3;
    plan.blocks.push_back({ledge, 1, 4, height});
    plan.button = {ledge + 2, height + 1};
    return ledge;
}

// A tunnel one tile high with a ceiling two thick (so nothing standing
// before it reaches its top), and the button on the ground past it.
void tunnel(LevelPlan& plan, int first, int length) {
    plan.blocks.push_back({first, 2, length, 2});
    plan.button = {first + length + 3, 1};
}

// Grak's address walks the kithling one tile away from him, up against the
// ledge: a Lazy One there is a step Pimo climbs, a Blowing One's wind lifts
// him up a ledge four high.
LevelPlan planPushLevel(int index, int first, KithlingKind kind, int height) {
    LevelPlan plan = pillarLevel();
    int ledge = ledgeWithButton(plan, index, first, height);
    yorla::IntVec2 at{ledge - 2, 1};
    plan.kithlings.push_back({kind, at});
    plan.steps = {"select grak", talk(at), "select pimo", tap(ledge + 2, height + 2)};
    return plan;
}
LevelPlan planLazyLevel(int index) { return planPushLevel(index, k_chapterFirstLevels[1], KithlingKind::Lazy, 2); }
LevelPlan planBlowingLevel(int index) { return planPushLevel(index, k_chapterFirstLevels[2], KithlingKind::Blowing, 4); }

// Dead One: it rests on a Lazy One against the ledge, a wall two high. Pimo's
// address walks the Lazy One toward him; the Dead One falls into its place
// and the two make a stair.
LevelPlan planDeadLevel(int index) {
    LevelPlan plan = pillarLevel();
    int ledge = ledgeWithButton(plan, index, 22, 2);
    yorla::IntVec2 lazy{ledge - 1, 1};
    plan.kithlings.push_back({KithlingKind::Lazy, lazy});
    plan.kithlings.push_back({KithlingKind::Dead, {ledge - 1, 2}});
    plan.steps = {"select pimo", talk(lazy), tap(ledge + 2, 4)};
    return plan;
}

// Scared One: standing in a tunnel it blocks the way until Grak ducks it;
// later, ducked against a ledge, it is a step once Pimo raises it.
LevelPlan planScaredLevel(int index) {
    LevelPlan plan = pillarLevel();
    if (index < 33) {
        int first = 8 + (index - 25) / 3;
        tunnel(plan, first, 3);
        yorla::IntVec2 scared{first + 1, 1};
        plan.kithlings.push_back({KithlingKind::Scared, scared});
        plan.steps = {"select grak", talk(scared), "select pimo", tap(plan.button.x, 2)};
        return plan;
    }
    int ledge = ledgeWithButton(plan, index, 33, 2);
    yorla::IntVec2 scared{ledge - 1, 1};
    plan.kithlings.push_back({KithlingKind::Scared, scared, true});
    plan.steps = {"select pimo", talk(scared), tap(ledge + 2, 4)};
    return plan;
}

// Cold One: Pimo stands between two holes; his address swaps him with the
// Cold One beyond them, through its laser.
LevelPlan planColdLevel(int index) {
    LevelPlan plan = pillarLevel({2, 5, 7});
    plan.pimo = {6, 1};
    yorla::IntVec2 cold{9 + (index - 42) / 3, 1};
    plan.kithlings.push_back({KithlingKind::Cold, cold});
    plan.button = {cold.x + 3, 1};
    plan.steps = {"select pimo", talk(cold), tap(plan.button.x, 2)};
    return plan;
}

// Magic One: a Dead One stops up a tunnel. Grak's first address makes the
// Magic One cast on it and take its tile; the next ones walk it through the
// tunnel and one tile past, where Pimo climbs over it.
LevelPlan planMagicLevel(int index) {
    LevelPlan plan = pillarLevel();
    // Far enough from Grak's pillar that his bubbles reach row 1 before the
    // tunnel's ceiling.
    int first = 10 + (index - 60) / 5;
    int length = 2;
    tunnel(plan, first, length);
    plan.kithlings.push_back({KithlingKind::Dead, {first, 1}});
    plan.kithlings.push_back({KithlingKind::Magic, {first - 1, 1}});
    plan.steps = {"select grak"};
    for (int x = first - 1; x <= first + length; ++x) {
        plan.steps.push_back(talk({x, 1}));
    }
    plan.steps.push_back("select pimo");
    plan.steps.push_back(tap(plan.button.x, 2));
    return plan;
}

// The first level of each kithling chapter, from the last to the first.
struct Chapter {
    int first;
    LevelPlan (*plan)(int index);
};
const Chapter k_chapters[] = {{k_chapterFirstLevels[6], planMagicLevel},  {k_chapterFirstLevels[5], planColdLevel},
                              {k_chapterFirstLevels[4], planScaredLevel}, {k_chapterFirstLevels[3], planDeadLevel},
                              {k_chapterFirstLevels[2], planBlowingLevel}, {k_chapterFirstLevels[1], planLazyLevel}};

// 0 for the walking levels, then 1-6 for the kithlings' chapters.
int chapterOf(int index) {
    int chapter = 0;
    while (chapter < 6 && index >= k_chapterFirstLevels[chapter + 1]) {
        ++chapter;
    }
    return chapter;
}

// Burst torches in every other level, continuous ones between.
bool torchBursts(int index) { return index % 2 == 1; }
constexpr float k_torchBurst = 48;

bool isChapterEnd(int index) {
    if (index == 79) {
        return true;
    }
    for (const Chapter& chapter : k_chapters) {
        if (index + 1 == chapter.first) {
            return true;
        }
    }
    return false;
}

// The plans lay a level out on the board's bottom row. In play the ground's
// top is this row: the gameplay buttons take the screen's bottom corners,
// and taps there would reach them instead of the level.
constexpr int k_levelFloor = 3;

// A "tap tile" or "talk tile" step raised with the level; others as they are.
std::string raisedStep(const std::string& step) {
    char verb[8];
    int x, y;
    if (sscanf(step.c_str(), "%7s tile %d %d", verb, &x, &y) != 3) {
        return step;
    }
    return std::string(verb) + " tile " + std::to_string(x) + " " + std::to_string(y + k_levelFloor);
}

// The plan raised to the floor row: ground on row 0 becomes earth from row 0
// up to the floor; everything else moves up.
LevelPlan raised(LevelPlan plan) {
    for (Block& b : plan.blocks) {
        if (b.y == 0) {
            b.height += k_levelFloor;
        } else {
            b.y += k_levelFloor;
        }
    }
    for (yorla::IntVec2* tile : {&plan.pimo, &plan.grak, &plan.button}) {
        tile->y += k_levelFloor;
    }
    for (KithlingPlan& k : plan.kithlings) {
        k.tile.y += k_levelFloor;
    }
    for (std::string& step : plan.steps) {
        step = raisedStep(step);
    }
    return plan;
}

// The button lies on the ground; standing on it (the tile above) wins.
LevelPlan planLevel(int index) {
    for (const Chapter& chapter : k_chapters) {
        if (index >= chapter.first) {
            return chapter.plan(index);
        }
    }
    LevelPlan plan;
    plan.blocks.push_back({0, 0, 32, 1});
    int d = 3 + index / 8; // the way grows with the index
    if (index == 0) {
        // A cave: walls, a ceiling, and the button a few tiles away.
        plan.blocks.push_back({0, 1, 1, 13});
        plan.blocks.push_back({31, 1, 1, 13});
        plan.blocks.push_back({0, 14, 32, 1});
        plan.pimo = {10, 1};
        plan.grak = {8, 1};
        plan.button = {14, 1};
        plan.steps = {tap(14, 2)};
        return plan;
    }
    switch (index % 5) {
    case 0: // walk
        plan.pimo = {4, 1};
        plan.grak = {2, 1};
        plan.button = {4 + d, 1};
        plan.steps = {tap(plan.button.x, 2)};
        break;
    case 1: { // climb: a one-tile step with the button on top
        int bx = 5 + d;
        plan.blocks.push_back({bx - 2, 1, 4, 1});
        plan.pimo = {4, 1};
        plan.grak = {2, 1};
        plan.button = {bx, 2};
        plan.steps = {tap(bx, 3)};
        break;
    }
    case 2: // drop: from a platform down to the button
        plan.blocks.push_back({1, 1, 6, 2});
        plan.pimo = {5, 3};
        plan.grak = {3, 3};
        plan.button = {7 + d, 1};
        plan.steps = {tap(plan.button.x, 2)};
        break;
    case 3: { // leg-up: Grak stands by a two-tile ledge, Pimo climbs over him
        int ledge = 6 + d;
        plan.blocks.push_back({ledge, 1, 4, 2});
        plan.pimo = {2, 1};
        plan.grak = {4, 1};
        plan.button = {ledge + 2, 3};
        plan.steps = {"select grak", tap(ledge - 1, 1), "select pimo", tap(ledge + 2, 4)};
        break;
    }
    default: // partner switch: Pimo is walled in, Grak goes
        plan.blocks.push_back({1, 1, 1, 2});
        plan.blocks.push_back({5, 1, 1, 2});
        plan.pimo = {3, 1};
        plan.grak = {7, 1};
        plan.button = {8 + d, 1};
        plan.steps = {"select grak", tap(plan.button.x, 2)};
        break;
    }
    return plan;
}

// A board thing: normalised Transform at its tile, BoardPosition, Sprite in
// board units and Layer.
void placeOnBoard(WorldBuilder& w, yorla::Entity e, const std::string& texture, Block b, int depth) {
    Sprite& sprite = w.add<Sprite>(e);
    sprite.image = w.use(texture);
    sprite.width = 80 * b.width;
    sprite.height = 80 * b.height;
    Transform& transform = w.add<Transform>(e);
    yorla::Vector2 at = BoardSystem::fromTileToTransform({b.x, b.y});
    transform.position = {at.x, at.y, 0};
    transform.scale = 1;
    w.add<BoardPosition>(e) = {b.x, b.y, b.width, b.height, {0, 0}};
    contentGen_initLayer(w.add<Layer>(e), depth);
    contentGen_followCamera(w.get<Layer>(e));
}

void animate(WorldBuilder& w, yorla::Entity e, const std::string& kind, AnimationTrigger trigger) {
    Animation& animation = w.add<Animation>(e);
    animation.spriteAnimation = w.use("animations/" + kind + ".anim");
    animation.trigger = trigger;
    animation.enabled = true;
    animation.firstFrame = true;
}

// An animated board thing at the tile.
yorla::Entity boardSprite(WorldBuilder& w, const char* name, const std::string& kind, yorla::IntVec2 tile,
                          int depth, AnimationTrigger trigger = AnimationTrigger_None) {
    yorla::Entity e = w.create(name);
    placeOnBoard(w, e, contentGen_firstFrame(kind), {tile.x, tile.y, 1, 1}, depth);
    animate(w, e, kind, trigger);
    return e;
}

// A free picture in board units, drawn by its Decoration: on the board (it
// follows the camera) or fixed on the screen.
enum class Space { Board, Screen };
yorla::Entity decoration(WorldBuilder& w, const char* name, const std::string& texture, float x, float y,
                         int size, int depth, Space space) {
    yorla::Entity e = w.create(name);
    contentGen_placePicture(w, e, texture, x, y, size, size, depth);
    w.add<Decoration>(e);
    if (space == Space::Board) {
        contentGen_followCamera(w.get<Layer>(e));
    }
    return e;
}

struct Character {
    yorla::Entity body, talk, mood, dust, walkMark;
};

// The level's one speech bubble, spent, with its mood over the body. Pimo
// and Grak speak with it and every kithling hears it: the bubble's state
// tells whose it is, and a character reacts only to the partner's.
void addTalk(WorldBuilder& w, Character& c, yorla::IntVec2 tile) {
    c.talk = boardSprite(w, "Talk", "talk", tile, 8);
    c.mood = boardSprite(w, "Mood", "mood", tile, 8);
    Talk& talk = w.add<Talk>(c.talk);
    talk.state = Talk_Spent;
    talk.mood = c.mood;
    Mood& mood = w.add<Mood>(c.mood);
    mood.state = Mood_Finished;
    mood.target = c.body;
}

yorla::Entity addDust(WorldBuilder& w, const char* name, yorla::IntVec2 tile) {
    yorla::Entity dust = boardSprite(w, name, "dust", tile, 6);
    w.add<Dust>(dust);
    return dust;
}

// Pimo first: he brings the speech bubble that Grak shares.
Character addCharacter(WorldBuilder& w, yorla::IntVec2 tile, const Character* pimo = nullptr) {
    const bool isPimo = pimo == nullptr;
    const char* kind = isPimo ? "pimo" : "grak";
    Character c;
    c.body = boardSprite(w, isPimo ? "Pimo" : "Grak", kind, tile, 5);
    if (isPimo) {
        w.add<Pimo>(c.body).state = PimoGrak_Idle;
    } else {
        w.add<Grak>(c.body).state = PimoGrak_Idle;
    }
    w.add<Collision>(c.body).enabled = true;
    IdleSubState& idle = w.add<IdleSubState>(c.body);
    idle.minTime = 4;
    idle.maxTime = 9;
    // The idle-state system picks one of these as the character's variation.
    Animation& animation = w.get<Animation>(c.body);
    animation.trigger = AnimationTrigger_Once;
    animation.animations = w.text("idle1,idle2,idle3");
    if (isPimo) {
        addTalk(w, c, tile);
    } else {
        c.talk = pimo->talk;
        c.mood = pimo->mood;
    }
    c.dust = addDust(w, isPimo ? "PimoDust" : "GrakDust", tile);
    c.walkMark = boardSprite(w, isPimo ? "PimoWalkMark" : "GrakWalkMark", "walkmark", tile, 4);
    w.add<WalkMark>(c.walkMark);
    return c;
}

// A kithling at rest that hears the speech bubble, with its dust and idle
// variations; a Cold One with its hidden laser, a Blowing One with its 17
// wind tiles above it.
void addKithling(WorldBuilder& w, const KithlingPlan& plan, const Character& pimo, yorla::Entity grak) {
    struct Look {
        const char* name;
        const char* kind;
    };
    static const Look k_looks[] = {{"LazyOne", "lazyone"}, {"BlowingOne", "blowingone"}, {"DeadOne", "deadone"},
                                   {"ScaredOne", "scaredone"}, {"ColdOne", "coldone"},   {"MagicOne", "magicone"}};
    const Look& look = k_looks[int(plan.kind)];
    Character c;
    c.body = boardSprite(w, look.name, look.kind, plan.tile, 5);
    w.add<Collision>(c.body).enabled = true;
    IdleSubState& idle = w.add<IdleSubState>(c.body);
    idle.minTime = 5;
    idle.maxTime = 20;
    c.dust = addDust(w, "KithlingDust", plan.tile);
    Talkable& talkable = w.add<Talkable>(c.body);
    talkable.pimo = pimo.body;
    talkable.grak = grak;
    talkable.talk = pimo.talk;
    talkable.dust = c.dust;
    talkable.state = Talkable_Settled;
    talkable.direction = 1;
    talkable.enabled = true;
    switch (plan.kind) {
    case KithlingKind::Lazy:
        w.add<LazyOne>(c.body).state = LazyOne_Resting;
        break;
    case KithlingKind::Blowing: {
        BlowingOne& blowing = w.add<BlowingOne>(c.body);
        blowing.state = BlowingOne_Blowing;
        for (int i = 0; i < 17; ++i) {
            yorla::IntVec2 tile{plan.tile.x, plan.tile.y + 1 + i};
            blowing.wind[i] = boardSprite(w, "Wind", "wind", tile, 4);
            w.add<BlowingWind>(blowing.wind[i]);
            // The board counts wind only with a Collision; BlowingWind says whether it blows.
            w.add<Collision>(blowing.wind[i]).enabled = true;
            w.get<Sprite>(blowing.wind[i]).hide = true;
        }
        break;
    }
    case KithlingKind::Dead:
        w.add<DeadOne>(c.body).state = DeadOne_Resting;
        break;
    case KithlingKind::Scared: {
        ScaredOne& scared = w.add<ScaredOne>(c.body);
        scared.state = plan.down ? ScaredOne_Ducked : ScaredOne_Standing;
        scared.isDown = plan.down;
        break;
    }
    case KithlingKind::Cold: {
        ColdOne& cold = w.add<ColdOne>(c.body);
        cold.state = ColdOne_Resting;
        // The beam is laid out in board units between the two tiles.
        cold.laser = w.create("ColdOneLaser");
        contentGen_placePicture(w, cold.laser, contentGen_firstFrame("laser"), 80.0f * plan.tile.x + 40,
                                1400 - 80.0f * plan.tile.y, 160, 16, 6);
        contentGen_followCamera(w.get<Layer>(cold.laser));
        w.add<Decoration>(cold.laser);
        animate(w, cold.laser, "laser", AnimationTrigger_None);
        w.add<ColdOneLaser>(cold.laser).state = ColdOneLaser_Hidden;
        w.get<Sprite>(cold.laser).hide = true;
        break;
    }
    case KithlingKind::Magic:
        w.add<MagicOne>(c.body).state = MagicOne_Resting;
        break;
    }
}

void addLevel(AssetSet& assets, const CommonAssets& common, int index, const LevelPlan& plan) {
    WorldBuilder w(assets, contentGen_worldPath(index));
    // The soundtrack of the level's chapter: each 20 levels their own track.
    yorla::Entity worldEntity = contentGen_addWorldCommon(w, common, Soundtrack_ByLevel, index / 20);
    // The whole board in view, whatever the zoom setting: the intro's ease
    // ends at the board's middle, where a closer zoom would cut the level.
    w.get<LevelInfo>(worldEntity).zoomOverride = 1;

    std::string ground = contentGen_texture(assets, "ground", {Shape::Box, 0xFF3A5A7A, 32});
    for (const Block& b : plan.blocks) {
        yorla::Entity e = w.create();
        placeOnBoard(w, e, ground, b, 2);
        w.add<Collision>(e).enabled = true;
    }

    Character pimo = addCharacter(w, plan.pimo);
    Character grak = addCharacter(w, plan.grak, &pimo);
    struct Pair {
        Character* self;
        Character* partner;
        yorla::IntVec2 tile;
    };
    for (Pair p : {Pair{&pimo, &grak, plan.pimo}, Pair{&grak, &pimo, plan.grak}}) {
        Character* self = p.self;
        Character* partner = p.partner;
        Controllable& control = w.add<Controllable>(self->body);
        control.target = p.tile;
        control.talk = self->talk;
        control.dust = self->dust;
        control.partner = partner->body;
        control.walkMark = self->walkMark;
    }

    for (const KithlingPlan& k : plan.kithlings) {
        addKithling(w, k, pimo, grak.body);
    }

    yorla::Entity button = boardSprite(w, "RedButton", "redbutton", plan.button, 3);
    RedButton& red = w.add<RedButton>(button);
    red.pimo = pimo.body;
    red.grak = grak.body;
    w.add<Collision>(button).enabled = true;

    yorla::Entity click = w.create("Click");
    contentGen_placePicture(w, click, contentGen_firstFrame("click"), 0, 0, 60, 60, 9);
    contentGen_followCamera(w.get<Layer>(click));
    w.add<Decoration>(click);
    animate(w, click, "click", AnimationTrigger_None);
    w.add<Click>(click).state = Click_Hidden;

    yorla::Entity selector =
        decoration(w, "Selector", contentGen_texture(assets, "selector", {Shape::Ring, 0xFF40FFFF, 64}),
                   80.0f * plan.pimo.x + 40, 1440 - 80.0f * plan.pimo.y - 40, 100, 7, Space::Board);
    w.add<Rotate>(selector).speed = {10};
    Selector& select = w.add<Selector>(selector);
    select.pimo = pimo.body;
    select.grak = grak.body;
    select.redButton = button;
    select.click = click;

    yorla::Entity teleport = boardSprite(w, "Teleport", "teleport", plan.button, 9);
    Teleport& beam = w.add<Teleport>(teleport);
    beam.state = Teleport_Ended;
    beam.pimo = pimo.body;
    beam.grak = grak.body;
    beam.redButton = button;
    beam.selector = selector;

    struct PauseEntry {
        const char* name;
        const char* text;
        GUIAction action;
        int data;
    };
    const PauseEntry pauseEntries[] = {{"Resume", "Resume", GUIAction_ResumeGame, 0},
                                       {"Restart", "Restart", GUIAction_RestartLevel, 0},
                                       {"Exit", "Exit to menu", GUIAction_ExitToMenu, 5}};
    float y = 520;
    for (const PauseEntry& entry : pauseEntries) {
        yorla::Entity e = contentGen_addButton(w, common, entry.name, entry.text, entry.action, entry.data, 1280, y);
        w.add<PauseMenu>(e);
        y += 160;
    }

    struct HudEntry {
        const char* name;
        HUDLocation location;
        GUIAction action;
        Shape shape;
    };
    const HudEntry hudEntries[] = {{"PauseButton", HUD_BottomLeft, GUIAction_PauseGame, Shape::Box},
                                   {"UndoButton", HUD_BottomLeftSecond, GUIAction_Undo, Shape::Disc}};
    float x = 80;
    for (const HudEntry& entry : hudEntries) {
        std::string texture =
            contentGen_texture(assets, std::string("hud_") + entry.name, {entry.shape, 0xFFE0E0E0, 32});
        yorla::Entity e = decoration(w, entry.name, texture, x, 1360, 96, 30, Space::Screen);
        // The gameplay-button slides move it; the HUD system sets its place.
        w.add<MenuElement>(e) = {{x, 1360}, true};
        HUD& hud = w.add<HUD>(e);
        hud.location = entry.location;
        hud.touchScale = 1.5f;
        Button& b = w.add<Button>(e);
        b.state = Button_Normal;
        b.guiAction = entry.action;
        if (common.media) {
            b.sound[0] = w.use(common.media->hover);
            b.sound[1] = w.use(common.media->click);
        }
        x += 120;
    }

    std::string arrow = contentGen_texture(assets, "cursor", {Shape::Diamond, 0xFFFFFFFF, 32});
    yorla::Entity cursor = decoration(w, "Cursor", arrow, 1280, 720, 40, 100, Space::Screen);
    w.add<Cursor>(cursor).image = w.use(arrow);

    std::string cloud = contentGen_texture(assets, "cloud", {Shape::Blob, 0xFFF0F0F0, 64});
    for (int i = 0; i < 2; ++i) {
        yorla::Entity e = decoration(w, "Cloud", cloud, 600.0f + 1200 * i, 200.0f + 80 * i, 240, 1, Space::Board);
        w.add<Cloud>(e).speed = 8.0f + 4 * i;
        w.get<Layer>(e).parallaxType = index < 40 ? Parallax_Zoom : Parallax_CameraZoom;
    }

    contentGen_addBackground(w, contentGen_texture(assets, "sky", {Shape::Box, 0xFF503020, 16}));

    yorla::Entity ambient = w.create("Ambient");
    if (common.media) {
        w.add<AmbientSound>(ambient).sound = w.use(common.media->chapterAmbients[size_t(chapterOf(index))]);
    } else {
        w.add<AmbientSound>(ambient);
    }

    std::string spark = contentGen_texture(assets, "spark", {Shape::Disc, 0xFF40B0FF, 16});
    yorla::Entity torch = decoration(w, "Torch", contentGen_texture(assets, "torch", {Shape::Box, 0xFF305070, 16}),
                                     2400, 1280 - 80 * k_levelFloor, 40, 3, Space::Board);
    w.add<Torch>(torch);
    ParticleEmitter& emitter = w.add<ParticleEmitter>(torch);
    emitter.minSize = 8;
    emitter.maxSize = 16;
    emitter.rndVelocity = {20, 20};
    emitter.emitterBox[0] = 10;
    emitter.emitterBox[1] = 10;
    emitter.texture = w.use(spark);
    emitter.shader = w.use(common.particleShader);
    emitter.emit = true;
    if (torchBursts(index)) {
        // A shower of sparks that fall, slow down and fade from yellow to a
        // clear red; the next burst comes when the last spark is gone.
        emitter.oneShot = true;
        emitter.maxEmission = k_torchBurst;
        emitter.minEnergy = 0.8f;
        emitter.maxEnergy = 1.6f;
        emitter.velocity = {0, 90};
        emitter.force = {0, -120};
        emitter.damping = 0.6f;
        emitter.doesAnimateColor = true;
        emitter.colorAnimationSize = 3;
        const float keys[12] = {1, 1, 0.6f, 1, 1, 0.5f, 0.1f, 0.8f, 0.8f, 0.1f, 0.05f, 0};
        std::copy(std::begin(keys), std::end(keys), emitter.colorAnimation);
    } else {
        emitter.maxEmission = 20;
        emitter.minEnergy = 0.5f;
        emitter.maxEnergy = 1.0f;
        emitter.velocity = {0, -60};
        emitter.damping = 1;
    }

    if (isChapterEnd(index)) {
        yorla::Entity effect = w.create("PostEffect");
        w.add<PostEffect>(effect).shader = w.use(common.postEffectShader);
    }
    w.finish();
}

} // namespace

void contentGen_addLevels(AssetSet& assets, const CommonAssets& common, std::string& solutions) {
    solutions = "{\"levels\": [\n";
    for (int index = 0; index < 80; ++index) {
        LevelPlan plan = raised(planLevel(index));
        addLevel(assets, common, index, plan);
        solutions += "  {\"index\": " + std::to_string(index) + ", \"world\": \"" + contentGen_worldPath(index) +
                     "\", \"steps\": [";
        for (size_t s = 0; s < plan.steps.size(); ++s) {
            solutions += (s ? ", \"" : "\"") + plan.steps[s] + "\"";
        }
        solutions += index == 79 ? "]}\n" : "]},\n";
    }
    solutions += "]}\n";
}

} // namespace pimoandgrak
