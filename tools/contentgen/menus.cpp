// The worlds besides the levels: cut-scenes, end screens, menus and the
// chapter loading screens.
#include <cstdio>
#include <memory>

#include "contentgen/contentgen_internal.h"

namespace pimoandgrak {

namespace {

// Builds worlds 80 to 94: four cut-scenes, two end screens, five menus and four loading screens.
// Each builder function opens a WorldBuilder for its index, adds the common entities, then its
// own, and closes with finish(). The menus start through beginMenu and place pictures with
// menuPicture, which gives the MenuElement the same position as the picture. Worlds lead to each
// other by plain numbers, in cut-scene targets and button parameters, so moving a world to another
// index means changing those numbers too.
yorla::Entity menuPicture(WorldBuilder& w, const char* name, const std::string& texture, float x, float y,
                          int width, int height, int depth) {
    yorla::Entity e = w.create(name);
    contentGen_placePicture(w, e, texture, x, y, width, height, depth);
    w.add<MenuElement>(e) = {{x, y}, true};
    return e;
}

// The callers set one of nextMenu and nextLevel and pass -1 for the other.
void addCutscene(AssetSet& assets, const CommonAssets& common, int index, int nextMenu, int nextLevel) {
    WorldBuilder w(assets, contentGen_worldPath(index));
    contentGen_addWorldCommon(w, common, -1);
    yorla::Entity e = w.create("Video");
    Video& video = w.add<Video>(e);
    if (common.media) {
        // Position 0 belongs to world 80, so 80 to 83 get logo, intro, final and midgame, in the
        // order contentGen_addMedia pushes them. Without media both fields keep their initial
        // values.
        video.movie = w.use(common.media->videos[size_t(index - 80)]);
        video.sound = w.use(common.media->cutscenes[size_t(index - 80)]);
    }
    // Has to match the 320 by 180 frames that contentGen_addMedia encodes.
    video.format[0] = 320;
    video.format[1] = 180;
    video.nextMenu = nextMenu;
    video.nextLevel = nextLevel;
    w.add<Sprite>(e); // image 0: the video system gives the frame's texture
    contentGen_initLayer(w.add<Layer>(e), 0);
    w.finish();
}

void addEndScreen(AssetSet& assets, const CommonAssets& common, int index) {
    WorldBuilder w(assets, contentGen_worldPath(index));
    contentGen_addWorldCommon(w, common, -1);
    w.add<QuitScreen>(w.create("QuitScreen"));
    contentGen_addText(w, common, "Title", "Thank you for playing", 1280, 600, 64);
    contentGen_addText(w, common, "Prompt", "Tap to continue", 1280, 900, 40);
    std::string arrow = contentGen_texture(assets, "cursor", {Shape::Diamond, 0xFFFFFFFF, 32});
    yorla::Entity cursor = w.create("Cursor");
    // The same picture serves as the cursor's image and as the entity's own sprite, which starts
    // at the middle of the board.
    w.add<Cursor>(cursor).image = w.use(arrow);
    contentGen_placePicture(w, cursor, arrow, 1280, 720, 40, 40, 100);
    w.add<Decoration>(cursor);
    w.finish();
}

// The caller owns the builder and has to call finish() on it; the menus below hold it in a
// unique_ptr.
WorldBuilder* beginMenu(AssetSet& assets, const CommonAssets& common, int index) {
    WorldBuilder* w = new WorldBuilder(assets, contentGen_worldPath(index));
    contentGen_addWorldCommon(*w, common, Soundtrack_Track0Alternative);
    contentGen_addMenuCommon(*w, common);
    return w;
}

// The credits lie on the board, which every window shows whole, clear of
// its edges (x 320 to 2240, y 129 to 1311).
void addCredits(AssetSet& assets, const CommonAssets& common) {
    std::unique_ptr<WorldBuilder> w(beginMenu(assets, common, 86));
    // Centred on its position, the roll covers x 480 to 2080 and y 240 to 1240, which leaves the
    // title at 190 above it.
    yorla::Entity roll = menuPicture(*w, "Credits", contentGen_texture(assets, "credits", {Shape::Box, 0xFF202020, 16}),
                                     1280, 740, 1600, 1000, 5);
    w->add<MovingCredits>(roll);
    contentGen_addText(*w, common, "CreditsTitle", "Credits", 1280, 190, 64);
    // The lines on the roll, sliding in with it.
    const char* const lines[] = {"Pimo and Grak", "Game and levels: the Tumbleroot team", "Engine: yorla",
                                 "Pictures, sounds and movies: the content generator", "Thank you for playing"};
    float y = 360;
    for (const char* line : lines) {
        yorla::Entity e = contentGen_addText(*w, common, "CreditsLine", line, 1280, y, 48);
        // Repeats the position the text was created at; the two have to stay equal when a line is
        // moved. The five lines stand at 360 to 920, above the Back button at 1130.
        w->add<MenuElement>(e) = {{1280.0f, y}, true};
        y += 140;
    }
    // The parameter counts back from 95, as in addMain: 5 means world 90, the main menu.
    contentGen_addButton(*w, common, "backButton", "Back", GUIAction_ExitToMenu, 5, 1280, 1130);
    w->finish();
}

void addOptions(AssetSet& assets, const CommonAssets& common) {
    std::unique_ptr<WorldBuilder> w(beginMenu(assets, common, 87));
    std::string off = contentGen_texture(assets, "checkbox_off", {Shape::Ring, 0xFFE0E0E0, 32});
    std::string on = contentGen_texture(assets, "checkbox_on", {Shape::Disc, 0xFFE0E0E0, 32});
    struct Box {
        const char* name;
        const char* label;
        GUIAction action;
    };
    // The fullscreen box switches the display at once, with the size shown.
    const Box boxes[] = {{"fullscreenCheckBox", "Fullscreen", GUIAction_ApplyDisplaySettings},
                         {"qualityCheckBox", "Quality", GUIAction_ToggleBloom},
                         {"soundCheckBox", "Sound", GUIAction_ToggleSound}};
    float y = 300;
    for (const Box& box : boxes) {
        // The sprite starts with the off picture, the same one that goes into image[0]; image[1]
        // holds the on picture.
        yorla::Entity e = menuPicture(*w, box.name, off, 1600, y, 80, 80, 10);
        CheckBox& check = w->add<CheckBox>(e);
        check.state = CheckBox_Normal;
        check.guiAction = box.action;
        check.image[0] = w->use(off);
        check.image[1] = w->use(on);
        if (common.media) {
            check.sound = w->use(common.media->checkBox);
        }
        w->add<MenuMoveController>(e).enabled = true;
        contentGen_addText(*w, common, nullptr, box.label, 1000, y, 48);
        y += 160;
    }
    // After three boxes at 300, 460 and 620, y is 780 here. The rows below hang on it, Apply at
    // 980 and Back at 1140, so a further box pushes them all down by 160.
    contentGen_addText(*w, common, "resolutionText", "1280 x 720", 1280, y, 48);
    contentGen_addButton(*w, common, "resolutionDown", "<", GUIAction_ResolutionDown, 0, 800, y);
    contentGen_addButton(*w, common, "resolutionUp", ">", GUIAction_ResolutionUp, 0, 1760, y);
    contentGen_addButton(*w, common, "applyButton", "Apply", GUIAction_ApplyDisplaySettings, 0, 1280, y + 200);
    contentGen_addButton(*w, common, "backButton", "Back", GUIAction_ExitToMenu, 5, 1280, y + 360);
    w->finish();
}

// The level map is laid out on the board, clear of its edges (x 320 to 2240,
// y 129 to 1311), fixed on the screen like the other menus, so that every
// level's button shows and takes clicks whatever the window's shape.
constexpr int k_mapColumns = 10;
constexpr float k_mapStepX = 160, k_mapStepY = 104;
// Centres the row on x 1280: ten columns span nine steps, 1440 wide, so the columns run from 560
// to 2000.
constexpr float k_mapLeft = 1280 - k_mapStepX * (k_mapColumns - 1) / 2;
// Eighty levels fill eight rows, from 300 to 1028, which leaves room for the Back button at 1190.
constexpr float k_mapTop = 300;
// Smaller than both steps, so neighbours stay apart by 76 across and 20 down, and the path shows
// in the gaps across.
constexpr int k_mapButtonSize = 84;
constexpr int k_mapPathWidth = 36;

// The button of level n (1 to 80), in rows from the top left.
yorla::Vector2 mapButton(int n) {
    // Levels count from 1, so 1 is taken off before the remainder and the whole division: level 10
    // lies at (2000, 300), level 11 at (560, 404) and level 80 at (2000, 1028).
    return {k_mapLeft + k_mapStepX * float((n - 1) % k_mapColumns),
            k_mapTop + k_mapStepY * float((n - 1) / k_mapColumns)};
}

void addLevelSelect(AssetSet& assets, const CommonAssets& common) {
    std::unique_ptr<WorldBuilder> w(beginMenu(assets, common, 88));
    std::string locked = contentGen_texture(assets, "level_locked", {Shape::Disc, 0xFF606060, 32});
    std::string open = contentGen_texture(assets, "level_open", {Shape::Disc, 0xFF30C0F0, 32});
    // The path from button to button along each row, a piece a level from
    // the button before it (the first of a row: from the row's left), shown
    // once that level is open: it ends at the last open level.
    std::string path = contentGen_texture(assets, "path", {Shape::Box, 0xFF308040, 32});
    for (int n = 1; n <= 80; ++n) {
        const yorla::Vector2 to = mapButton(n);
        // Level 1 starts half a step to the left, giving a piece from 480 to 560. Level 2 starts
        // at the button of level 1, giving one from 560 to 720. Asking for the button before level
        // 11 would give the end of the row above, hence the case.
        const float from = (n - 1) % k_mapColumns == 0 ? to.x - k_mapStepX / 2 : mapButton(n - 1).x;
        yorla::Entity piece =
            menuPicture(*w, nullptr, path, (from + to.x) / 2, to.y, int(to.x - from), k_mapPathWidth, 1);
        // The land's level counts from 0, while the button below carries n itself.
        w->add<UnlockableLand>(piece).level = LevelIndex(n - 1);
    }
    for (int n = 1; n <= 80; ++n) {
        char label[8];
        snprintf(label, sizeof label, "%d", n);
        yorla::Vector2 at = mapButton(n);
        yorla::Entity e = contentGen_addButton(*w, common, nullptr, label, GUIAction_SelectLevel, n, at.x, at.y);
        // contentGen_addButton has already given the button a picture and a size; both are
        // replaced here by those of the map.
        Sprite& sprite = w->get<Sprite>(e);
        // Only level 1 starts with the open picture. Each button keeps both pictures in its
        // UnlockableButton, locked at 0 and open at 1.
        sprite.image = w->use(n == 1 ? open : locked);
        sprite.width = k_mapButtonSize;
        sprite.height = k_mapButtonSize;
        UnlockableButton& unlock = w->add<UnlockableButton>(e);
        unlock.image[0] = w->use(locked);
        unlock.image[1] = w->use(open);
        // The label is an entity of its own, reached through the button, so its size is set there.
        yorla::Entity text = w->get<Button>(e).text;
        w->get<Text>(text).size = 40;
    }
    yorla::Vector2 first = mapButton(1);
    // The marker and its number lie under the icons (16) and their teleport
    // (17), which stand over the chosen level. Both slide in and out with
    // the map, as its buttons do.
    yorla::Entity markerText = contentGen_addText(*w, common, "LevelMarkerText", "1", first.x, first.y - 51, 36);
    w->get<Text>(markerText).hide = true;
    // One above the marker's 14, so the number is not covered by its own marker.
    w->get<Layer>(markerText).depth = 15;
    w->add<MenuElement>(markerText) = {{first.x, first.y - 51}, true};
    std::string markerPicture = contentGen_texture(assets, "marker", {Shape::Diamond, 0xFFFFD040, 32});
    yorla::Entity marker = menuPicture(*w, "LevelMarker", markerPicture, first.x, first.y - 42, 60, 60, 14);
    // The marker refers to its text by entity, so the text has to be created first.
    w->add<LevelMarker>(marker).text = markerText;

    // The icons stand above the first button; the map moves them to the
    // level to continue by these offsets. They slide in and out with the map.
    yorla::Entity icons[2];
    const char* kinds[2] = {"pimo", "grak"};
    for (int i = 0; i < 2; ++i) {
        // Puts the icons 18 to either side of the button's centre: for level 1 at x 542 and 578.
        // At 48 wide they overlap by 12.
        icons[i] = menuPicture(*w, i == 0 ? "PimoIcon" : "GrakIcon", contentGen_firstFrame(kinds[i]),
                               first.x - 18 + 36.0f * i, first.y - 45, 48, 48, 16);
        w->add<Decoration>(icons[i]);
        w->add<CharacterIcon>(icons[i]);
    }
    yorla::Entity effect = w->create("Teleport");
    contentGen_placePicture(*w, effect, contentGen_firstFrame("teleport"), first.x, first.y, 108, 108, 17);
    w->add<Decoration>(effect);
    Animation& animation = w->add<Animation>(effect);
    animation.spriteAnimation = w->use("animations/teleport.anim");
    animation.enabled = true;
    // The effect starts hidden and in the ended state, so the map opens with no teleport under
    // way.
    w->get<Sprite>(effect).hide = true;
    Teleport& teleport = w->add<Teleport>(effect);
    teleport.state = Teleport_Ended;
    // Both icons have to exist by now, as the teleport holds their entities.
    teleport.pimo = icons[0];
    teleport.grak = icons[1];
    contentGen_addButton(*w, common, "backButton", "Back", GUIAction_ExitToMenu, 5, 1280, 1190);
    w->finish();
}

void addAbout(AssetSet& assets, const CommonAssets& common) {
    std::unique_ptr<WorldBuilder> w(beginMenu(assets, common, 89));
    contentGen_addText(*w, common, "AboutTitle", "About", 1280, 200, 64);
    contentGen_addButton(*w, common, "storeButton", "Store", GUIAction_OpenStorePage, 0, 1280, 500);
    contentGen_addButton(*w, common, "social1Button", "Follow us", GUIAction_OpenSocialPage1, 0, 1280, 660);
    contentGen_addButton(*w, common, "social2Button", "Friends", GUIAction_OpenSocialPage2, 0, 1280, 820);
    contentGen_addButton(*w, common, "backButton", "Back", GUIAction_ExitToMenu, 5, 1280, 1100);
    w->finish();
}

void addMain(AssetSet& assets, const CommonAssets& common) {
    std::unique_ptr<WorldBuilder> w(beginMenu(assets, common, 90));
    contentGen_addButton(*w, common, "startButton", "START", GUIAction_StartGame, 0, 1280, 400);
    struct Entry {
        const char* name;
        const char* text;
        int world;
    };
    const Entry entries[] = {{"levelSelectButton", "Select level", 88},
                             {"optionsButton", "Options", 87},
                             {"creditsButton", "Credits", 86},
                             {"aboutButton", "About", 89}};
    float y = 560;
    for (const Entry& entry : entries) {
        // The parameter is the distance back from 95: world 88 gives 7 and world 86 gives 9. The
        // four entries stand at 560 to 1040, which leaves y at 1200 for Quit.
        contentGen_addButton(*w, common, entry.name, entry.text, GUIAction_ExitToMenu, 95 - entry.world, 1280, y);
        y += 160;
    }
    contentGen_addButton(*w, common, "quitButton", "Quit", GUIAction_QuitGame, 0, 1280, y);
    w->finish();
}

void addLoading(AssetSet& assets, const CommonAssets& common, int index) {
    WorldBuilder w(assets, contentGen_worldPath(index));
    contentGen_addWorldCommon(w, common, -1);
    w.add<LoadingScreen>(w.create("LoadingScreen"));
    // The worlds count down while the levels count up: 94 starts at level index 0, 93 at 20, 92 at
    // 40 and 91 at 60. The result indexes k_levelHints, so an index above 94 would read before its
    // start.
    int firstLevel = (94 - index) * 20;
    struct Line {
        const char* name;
        const char* text;
        float y;
        int size;
    };
    // Loading and Prompt share one place at y 1100, so they overlap if both are shown at once. The
    // names tell the four texts apart.
    const Line lines[] = {{"Level", "Level", 300, 72},
                          {"Description", k_levelHints[firstLevel], 640, 48},
                          {"Loading", "Loading", 1100, 48},
                          {"Prompt", "Tap to continue", 1100, 48}};
    for (const Line& line : lines) {
        yorla::Entity e = contentGen_addText(w, common, line.name, line.text, 1280, line.y, line.size);
        w.add<MenuElement>(e) = {{1280.0f, line.y}, true};
    }
    w.finish();
}

} // namespace

void contentGen_addMenus(AssetSet& assets, const CommonAssets& common) {
    // The last two arguments are the next menu and the next level index: 80 leads to the main
    // menu, 81 to level index 0, 82 to the credits and 83 to level index 22.
    addCutscene(assets, common, 80, 90, -1);
    addCutscene(assets, common, 81, -1, 0);
    addCutscene(assets, common, 82, 86, -1);
    addCutscene(assets, common, 83, -1, 22);
    addEndScreen(assets, common, 84);
    addEndScreen(assets, common, 85);
    addCredits(assets, common);
    addOptions(assets, common);
    addLevelSelect(assets, common);
    addAbout(assets, common);
    addMain(assets, common);
    for (int index = 91; index <= 94; ++index) {
        addLoading(assets, common, index);
    }
}

} // namespace pimoandgrak
