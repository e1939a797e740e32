// The packed depot beside the game, read through the real asset cache: the
// 95 worlds of the level script with the entities each kind needs, every
// asset a component names present, of its type and a dependency of its
// world, every drawn entity placed by a rule, every animation name the game
// resolves present, the levels' characters standing on ground; the texts,
// the textures and the font; and generation that repeats byte for byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "contentgen/contentgen.h"
#include "pimoandgrak/components/component_access.h"
#include "pimoandgrak/components/component_project.h"
#include "world/sprite_animation.h"
#include "world/world_loader.h"
#include "yl_assets/assetcache/asset_cache.h"
#include "yl_assets/blocking_load.h"
#include "yl_assets/depot.h"
#include "yl_assets/depotsource.h"
#include "yl_assets/l10n.h"
#include "yl_assets/manifest.h"
#include "yl_assets/resource_cache.h"
#include "yl_assets/tests/loose_fixture.h"
#include "yl_audio/sample_stream.h"
#include "yl_audio/vp8_decoder.h"
#include "yl_core/s11n_binary.h"
#include "yl_graphics/font.h"
#include "yl_runtime/yl_filesystem.h"
#include "yl_runtime/yl_hash.h"

using namespace pimoandgrak;
using yorla::AssetID;
using yorla::Entity;

namespace {

constexpr uint64_t k_world = 0x39d2cb178ec57eecull;
constexpr uint64_t k_texture = 0x31c29021f71f2f49ull;
constexpr uint64_t k_spriteAnimation = 0x30037bbefc915d98ull;
constexpr uint64_t k_font = 0x0fd782389c07b29full;
constexpr uint64_t k_shader = 0x2f72e60fbf21825full;
constexpr uint64_t k_sound = 0x3e0cf0becdae3b6ull;
constexpr uint64_t k_video = 0x36eda775c7d9f67bull;
constexpr uint64_t k_catalogue = 0x1f8c106b6b99d56dull;

AssetID idOf(const std::string& path) { return AssetID::fromPath(path.c_str()); }

std::vector<uint8_t> readBytes(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

// The world paths in script order, written out.
std::vector<std::string> expectedWorldPaths() {
    std::vector<std::string> paths;
    for (int n = 1; n <= 80; ++n) {
        char path[32];
        snprintf(path, sizeof path, "levels/level%02d.xml", n);
        paths.push_back(path);
    }
    for (const char* path :
         {"cutscenes/logo.xml", "cutscenes/intro.xml", "cutscenes/final.xml", "cutscenes/midgame.xml",
          "screens/end.xml", "screens/quit.xml", "menus/credits.xml", "menus/options.xml", "menus/levelselect.xml",
          "menus/about.xml", "menus/main.xml", "loading/chapter4.xml", "loading/chapter3.xml",
          "loading/chapter2.xml", "loading/chapter1.xml"}) {
        paths.push_back(path);
    }
    return paths;
}

// The animation names the game resolves per component (its mapping table).
const std::map<uint8_t, std::vector<const char*>>& mappingNames() {
    static const std::map<uint8_t, std::vector<const char*>> k_names = {
        {ComponentType_BlowingOne, {"blow", "walk", "land", "blocked", "fall", "death"}},
        {ComponentType_Click, {"click"}},
        {ComponentType_ColdOne, {"idle", "idleBizzle", "blink", "beam", "land"}},
        {ComponentType_DeadOne, {"fall", "idle", "land"}},
        {ComponentType_Dust, {"dust"}},
        {ComponentType_Grak,
         {"walk", "talk", "jump", "land", "idle", "idle1", "idle2", "idle3", "beam", "wontFall", "wontClimb", "hover",
          "fly", "windLost", "windLost2", "fall", "wontTalk", "emotion", "turnaround"}},
        {ComponentType_LazyOne, {"blink", "walk", "land", "death"}},
        {ComponentType_MagicOne, {"blink", "idle", "land", "magic", "walk", "death"}},
        {ComponentType_Mood, {"pimo", "grak"}},
        {ComponentType_RedButton, {"unpressed", "pressed"}},
        {ComponentType_ScaredOne, {"idleUp", "goDown", "idleDown", "blinkDown", "goUp"}},
        {ComponentType_Talk, {"pimo", "grak", "burst"}},
        {ComponentType_Teleport, {"teleport1", "teleport2", "teleport3"}},
        {ComponentType_WalkMark, {"idle", "appear", "dissolve"}},
    };
    return k_names;
}

struct LoadedWorld {
    std::string path;
    yorla::ResourceHandle handle;
    yorla::entity::World* world;
};

class ContentTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_quiet = new QuietInfoLog;
        s_exePath = CONTENTGEN_BIN_DIR "/tumbleroot";
        ylFile_exePath = s_exePath.c_str();
        s_cache = new yorla::AssetCache;
        s_cache->open({nullptr, nullptr, false, true});
        for (const std::string& path : expectedWorldPaths()) {
            yorla::ResourceHandle handle =
                yorla::depot_loadAssetBlocking(idOf(path), k_world, s_cache->depot, s_cache->resourceCache, nullptr);
            auto* resource = static_cast<yorla::WorldResource*>(
                s_cache->resourceCache->getResourceDataTypeChecked(handle, k_world));
            s_worlds.push_back({path, handle, resource ? &resource->world : nullptr});
        }
    }
    static void TearDownTestSuite() {
        for (LoadedWorld& w : s_worlds) {
            s_cache->resourceCache->destroyResources(&w.handle, 1);
        }
        s_worlds.clear();
        s_animations.clear();
        s_cache->shut();
        delete s_cache;
        s_cache = nullptr;
        ylFile_exePath = nullptr;
        delete s_quiet;
    }

    static const yorla::Manifest& manifest() { return *s_cache->manifest; }

    static std::vector<uint8_t> assetBytes(AssetID id) {
        yorla::DepotSource source(s_cache->depot, id);
        std::vector<uint8_t> bytes(size_t(source.size()));
        source.read(bytes.data(), bytes.size());
        return bytes;
    }

    // The sprite animation as its chunk reads, without its textures.
    static const yorla::SpriteAnimation& animation(AssetID id) {
        auto found = s_animations.find(id.value);
        if (found == s_animations.end()) {
            auto animation = std::make_unique<yorla::SpriteAnimation>();
            yorla::DepotSource source(s_cache->depot, id);
            yorla::BinaryS11nToken token;
            yorla::loadSpriteAnimation(source, *animation, token);
            found = s_animations.emplace(id.value, std::move(animation)).first;
        }
        return *found->second;
    }

    static inline QuietInfoLog* s_quiet = nullptr;
    static inline std::string s_exePath;
    static inline yorla::AssetCache* s_cache = nullptr;
    static inline std::vector<LoadedWorld> s_worlds;
    static inline std::map<uint64_t, std::unique_ptr<yorla::SpriteAnimation>> s_animations;
};

// The slots of live entities.
std::vector<uint32_t> slots(const yorla::entity::World& world) {
    std::vector<uint32_t> out;
    for (uint32_t s = 0; s < world.slotCount(); ++s) {
        if (world.generations[s] != 0) {
            out.push_back(s);
        }
    }
    return out;
}

template <class T> int countOf(const yorla::entity::World& world) {
    int n = 0;
    for (uint32_t s : slots(world)) {
        n += hasComponent<T>(world, s) != nullptr;
    }
    return n;
}

uint32_t slotNamed(const yorla::entity::World& world, const char* name) {
    for (uint32_t s : slots(world)) {
        const char* n = world.getEntityName(size_t(s));
        if (n && strcmp(n, name) == 0) {
            return s;
        }
    }
    return UINT32_MAX;
}

// Every asset id a component of the slot holds, with the type the game
// looks it up as.
struct Reference {
    const char* where;
    AssetID id;
    uint64_t type;
    bool optional; // 0 is a valid value
};
std::vector<Reference> references(const yorla::entity::World& world, uint32_t s) {
    std::vector<Reference> out;
    auto add = [&](const char* where, const PackedAssetID& id, uint64_t type, bool optional = false) {
        out.push_back({where, id.get(), type, optional});
    };
    if (auto* c = hasComponent<LevelInfo>(world, s)) add("LevelInfo.soundtrack", c->soundtrack, k_sound, true);
    if (auto* c = hasComponent<ParticleEmitter>(world, s)) {
        add("ParticleEmitter.texture", c->texture, k_texture);
        add("ParticleEmitter.shader", c->shader, k_shader);
    }
    if (auto* c = hasComponent<Video>(world, s)) {
        add("Video.movie", c->movie, k_video);
        add("Video.sound", c->sound, k_sound);
    }
    if (auto* c = hasComponent<Soundtrack>(world, s)) {
        for (const PackedAssetID& track : c->track) add("Soundtrack.track", track, k_sound);
    }
    if (auto* c = hasComponent<PostEffect>(world, s)) add("PostEffect.shader", c->shader, k_shader);
    if (auto* c = hasComponent<Text>(world, s)) add("Text.font", c->font, k_font);
    if (auto* c = hasComponent<AmbientSound>(world, s)) add("AmbientSound.sound", c->sound, k_sound);
    // The video system gives a cut-scene's sprite its texture.
    if (auto* c = hasComponent<Sprite>(world, s)) add("Sprite.image", c->image, k_texture, hasComponent<Video>(world, s));
    if (auto* c = hasComponent<Animation>(world, s)) add("Animation.spriteAnimation", c->spriteAnimation, k_spriteAnimation);
    if (auto* c = hasComponent<Cursor>(world, s)) add("Cursor.image", c->image, k_texture);
    if (auto* c = hasComponent<MenuSounds>(world, s)) {
        for (const PackedAssetID& sound : c->sound) add("MenuSounds.sound", sound, k_sound);
    }
    if (auto* c = hasComponent<Button>(world, s)) {
        for (const PackedAssetID& sound : c->sound) add("Button.sound", sound, k_sound);
        add("Button.toggleImage", c->toggleImage, k_texture, true);
    }
    if (auto* c = hasComponent<CheckBox>(world, s)) {
        for (const PackedAssetID& image : c->image) add("CheckBox.image", image, k_texture);
        add("CheckBox.sound", c->sound, k_sound);
    }
    if (auto* c = hasComponent<UnlockableButton>(world, s)) {
        for (const PackedAssetID& image : c->image) add("UnlockableButton.image", image, k_texture);
    }
    if (auto* c = hasComponent<Outline>(world, s)) add("Outline.shader", c->shader, k_shader);
    return out;
}

} // namespace

// Entry 0 is the level script: 95 and the worlds' ids in index order; the
// worlds are those paths, each with the game's own project chunk.
TEST_F(ContentTest, LevelScriptAndWorldFiles) {
    ASSERT_GT(manifest().entries.count(), 0u);
    const yorla::ManifestEntry& first = manifest().entries[0];
    std::vector<uint8_t> script = assetBytes(first.id);
    std::vector<std::string> paths = expectedWorldPaths();
    ASSERT_EQ(script.size(), 4 + 8 * paths.size());
    uint32_t count;
    memcpy(&count, script.data(), 4);
    EXPECT_EQ(count, 95u);
    for (size_t i = 0; i < paths.size(); ++i) {
        uint64_t id;
        memcpy(&id, &script[4 + 8 * i], 8);
        EXPECT_EQ(id, idOf(paths[i]).value) << paths[i];
        EXPECT_EQ(manifest().getAssetType(AssetID(id)), k_world) << paths[i];
        EXPECT_EQ(contentGen_worldPath(int(i)), paths[i]);
    }
    // The schema chunk the game carries is stored verbatim in every world.
    size_t chunk = k_gameProjectDataSize;
    while (chunk > 0 && k_gameProjectData[chunk - 1] == 0) {
        --chunk;
    }
    for (const std::string& path : paths) {
        std::vector<uint8_t> bytes = assetBytes(idOf(path));
        auto at = std::search(bytes.begin(), bytes.end(), k_gameProjectData, k_gameProjectData + chunk);
        EXPECT_NE(at, bytes.end()) << path;
    }
    for (const LoadedWorld& w : s_worlds) {
        EXPECT_NE(w.world, nullptr) << w.path;
    }
    EXPECT_EQ(manifest().getAssetType(AssetID(k_particleShaderId)), k_shader);
}

// Every entity is stored active with all its components, so the world's
// start activates it: the worlds are loaded here as the game loads them.
TEST_F(ContentTest, EveryEntityStartsActive) {
    for (const LoadedWorld& lw : s_worlds) {
        const yorla::entity::World& w = *lw.world;
        std::vector<uint32_t> live = slots(w);
        EXPECT_FALSE(live.empty()) << lw.path;
        for (uint32_t s : live) {
            EXPECT_FALSE(w.aliveMasks[s].isZero()) << lw.path << " slot " << s;
            EXPECT_TRUE(w.activeMasks[s].equals(w.aliveMasks[s])) << lw.path << " slot " << s;
        }
    }
}

// The common set in every world, and what each kind of world holds.
TEST_F(ContentTest, EntitiesOfEachKind) {
    int burstTorches = 0;
    for (size_t index = 0; index < s_worlds.size(); ++index) {
        SCOPED_TRACE(s_worlds[index].path);
        const yorla::entity::World& w = *s_worlds[index].world;
        EXPECT_GE(countOf<GameState>(w), 1);
        EXPECT_GE(countOf<ScreenFade>(w), 1);
        EXPECT_GE(countOf<LevelInfo>(w), 1);
        bool isMenu = index >= 86 && index <= 90;
        if (isMenu) {
            EXPECT_EQ(countOf<MenuSounds>(w), 1);
            EXPECT_EQ(countOf<Soundtrack>(w), 1);
            EXPECT_GE(countOf<Button>(w), 1);
            uint32_t cursor = slotNamed(w, "Cursor");
            ASSERT_NE(cursor, UINT32_MAX);
            EXPECT_TRUE(hasComponent<Cursor>(w, cursor) && hasComponent<Transform>(w, cursor));
            for (uint32_t s : slots(w)) {
                if (auto* track = hasComponent<MenuSoundtrack>(w, s)) {
                    EXPECT_EQ(track->type, 1);
                }
                if (auto* button = hasComponent<Button>(w, s); button && !hasComponent<HUD>(w, s)) {
                    EXPECT_TRUE(hasComponent<Sprite>(w, s) && hasComponent<Transform>(w, s) &&
                                hasComponent<MenuElement>(w, s) && hasComponent<MenuMoveController>(w, s) &&
                                hasComponent<Layer>(w, s));
                    uint32_t text = button->text.index();
                    EXPECT_TRUE(hasComponent<Text>(w, text) && hasComponent<Outline>(w, text));
                }
            }
        }
        if (index < 80) {
            EXPECT_EQ(countOf<Pimo>(w), 1);
            EXPECT_EQ(countOf<Grak>(w), 1);
            EXPECT_EQ(countOf<Controllable>(w), 2);
            // One speech bubble for all: a character reacts to the partner's
            // bubble through its own, a kithling hears it through its Talkable.
            EXPECT_EQ(countOf<Talk>(w), 1);
            EXPECT_EQ(countOf<Mood>(w), 1);
            EXPECT_EQ(countOf<Dust>(w), 2 + countOf<Talkable>(w));
            EXPECT_EQ(countOf<WalkMark>(w), 2);
            EXPECT_EQ(countOf<RedButton>(w), 1);
            EXPECT_EQ(countOf<Selector>(w), 1);
            EXPECT_EQ(countOf<Click>(w), 1);
            EXPECT_EQ(countOf<Teleport>(w), 1);
            EXPECT_EQ(countOf<PauseMenu>(w), 3);
            EXPECT_EQ(countOf<HUD>(w), 2);
            EXPECT_EQ(countOf<Cursor>(w), 1);
            EXPECT_EQ(countOf<Cloud>(w), 2);
            EXPECT_EQ(countOf<Canvas>(w), 1);
            EXPECT_EQ(countOf<Soundtrack>(w), 1);
            EXPECT_EQ(countOf<AmbientSound>(w), 1);
            EXPECT_EQ(countOf<ParticleEmitter>(w), 1);
            EXPECT_EQ(countOf<Torch>(w), 1);
            // The last level of each chapter.
            const std::set<size_t> chapterEnds = {3, 12, 21, 24, 41, 59, 79};
            EXPECT_EQ(countOf<PostEffect>(w), chapterEnds.count(index) ? 1 : 0);
            std::set<int> pauseActions;
            for (uint32_t s : slots(w)) {
                if (auto* track = hasComponent<MenuSoundtrack>(w, s)) {
                    EXPECT_EQ(track->type, 6);
                }
                if (hasComponent<Pimo>(w, s) || hasComponent<Grak>(w, s)) {
                    // Idle variations: played once, picked from the list.
                    const Animation* a = hasComponent<Animation>(w, s);
                    ASSERT_TRUE(a && hasComponent<IdleSubState>(w, s));
                    EXPECT_EQ(a->trigger, AnimationTrigger_Once);
                    const char* list = w.stringInterner()->findString(a->animations.get().value);
                    EXPECT_STREQ(list ? list : "", "idle1,idle2,idle3");
                }
                if (const AmbientSound* ambient = hasComponent<AmbientSound>(w, s)) {
                    // The chapter's loop: walking 0-3, then Lazy 4-12, Blowing 13-21,
                    // Dead 22-24, Scared 25-41, Cold 42-59, Magic 60-79.
                    const size_t lasts[] = {3, 12, 21, 24, 41, 59, 79};
                    size_t chapter = size_t(std::lower_bound(std::begin(lasts), std::end(lasts), index) - lasts);
                    std::string loop = chapter == 0 ? "sounds/ambient.ogg"
                                                    : "sounds/ambient" + std::to_string(chapter + 1) + ".ogg";
                    EXPECT_EQ(ambient->sound.get().value, idOf(loop).value) << loop;
                }
                if (hasComponent<Cloud>(w, s)) {
                    ASSERT_TRUE(hasComponent<Layer>(w, s));
                    EXPECT_EQ(hasComponent<Layer>(w, s)->parallaxType, index < 40 ? 1 : 3);
                }
                if (hasComponent<PauseMenu>(w, s)) {
                    const Button* b = hasComponent<Button>(w, s);
                    ASSERT_TRUE(b);
                    pauseActions.insert(b->guiAction * 100 + b->data);
                }
                if (const ParticleEmitter* torch = hasComponent<ParticleEmitter>(w, s)) {
                    EXPECT_TRUE(torch->emit && hasComponent<Torch>(w, s));
                    burstTorches += torch->oneShot;
                }
                if (auto* hud = hasComponent<HUD>(w, s)) {
                    const Button* b = hasComponent<Button>(w, s);
                    ASSERT_TRUE(b);
                    EXPECT_EQ(b->guiAction, hud->location == 0 ? GUIAction_PauseGame : GUIAction_Undo);
                    // The gameplay-button slides move only menu elements.
                    EXPECT_TRUE(hasComponent<MenuElement>(w, s));
                }
                if (const Soundtrack* soundtrack = hasComponent<Soundtrack>(w, s)) {
                    // Type 6 plays the entry of the level's chapter of 20.
                    const char* const chapterTracks[4] = {"sounds/soundtrack1.ogg", "sounds/soundtrack2.ogg",
                                                          "sounds/soundtrack3.ogg", "sounds/soundtrack4.ogg"};
                    EXPECT_EQ(soundtrack->track[index / 20].get().value, idOf(chapterTracks[index / 20]).value);
                    const LevelInfo* info = hasComponent<LevelInfo>(w, s);
                    ASSERT_TRUE(info);
                    EXPECT_EQ(info->soundtrack.get().value, idOf(chapterTracks[index / 20]).value);
                }
                if (hasComponent<Pimo>(w, s) || hasComponent<Grak>(w, s)) {
                    EXPECT_TRUE(hasComponent<Controllable>(w, s) && hasComponent<Collision>(w, s) &&
                                hasComponent<Animation>(w, s) && hasComponent<Layer>(w, s) &&
                                hasComponent<IdleSubState>(w, s));
                    const Controllable* control = hasComponent<Controllable>(w, s);
                    const Talk* talk = hasComponent<Talk>(w, control->talk.index());
                    ASSERT_TRUE(talk);
                    EXPECT_EQ(talk->state, Talk_Spent);
                    const Mood* mood = hasComponent<Mood>(w, talk->mood.index());
                    ASSERT_TRUE(mood);
                    EXPECT_EQ(mood->state, Mood_Finished);
                    EXPECT_TRUE(hasComponent<Dust>(w, control->dust.index()));
                    EXPECT_TRUE(hasComponent<WalkMark>(w, control->walkMark.index()));
                    EXPECT_NE(control->partner.index(), s);
                }
                if (auto* p = hasComponent<Pimo>(w, s)) {
                    EXPECT_EQ(p->state, PimoGrak_Idle);
                }
                if (auto* g = hasComponent<Grak>(w, s)) {
                    EXPECT_EQ(g->state, PimoGrak_Idle);
                }
                // The AI shows these through Layer.visible.
                if (hasComponent<Selector>(w, s) || hasComponent<Teleport>(w, s) || hasComponent<Talk>(w, s) ||
                    hasComponent<Mood>(w, s) || hasComponent<HUD>(w, s)) {
                    EXPECT_TRUE(hasComponent<Layer>(w, s));
                }
                if (auto* t = hasComponent<Teleport>(w, s)) {
                    EXPECT_EQ(t->state, Teleport_Ended);
                    EXPECT_TRUE(hasComponent<Pimo>(w, t->pimo.index()) && hasComponent<Grak>(w, t->grak.index()) &&
                                hasComponent<RedButton>(w, t->redButton.index()) &&
                                hasComponent<Selector>(w, t->selector.index()));
                }
                if (auto* sel = hasComponent<Selector>(w, s)) {
                    EXPECT_TRUE(hasComponent<Rotate>(w, s));
                    const Click* click = hasComponent<Click>(w, sel->click.index());
                    ASSERT_TRUE(click);
                    EXPECT_EQ(click->state, Click_Hidden);
                }
            }
            EXPECT_EQ(pauseActions, (std::set<int>{GUIAction_ResumeGame * 100, GUIAction_RestartLevel * 100,
                                                   GUIAction_ExitToMenu * 100 + 5}));
        } else if (index < 84) {
            ASSERT_EQ(countOf<Video>(w), 1);
            for (uint32_t s : slots(w)) {
                if (auto* video = hasComponent<Video>(w, s)) {
                    EXPECT_EQ(video->format[0], 320);
                    EXPECT_EQ(video->format[1], 180);
                    ASSERT_TRUE(hasComponent<Sprite>(w, s));
                    EXPECT_EQ(hasComponent<Sprite>(w, s)->image.get().value, 0u);
                    EXPECT_TRUE(hasComponent<Layer>(w, s));
                }
            }
        } else if (index < 86) {
            EXPECT_EQ(countOf<QuitScreen>(w), 1);
            EXPECT_GE(countOf<Text>(w), 1);
            EXPECT_EQ(countOf<Cursor>(w), 1);
        } else if (index >= 91) {
            EXPECT_EQ(countOf<LoadingScreen>(w), 1);
            for (const char* name : {"Level", "Description", "Loading", "Prompt"}) {
                uint32_t s = slotNamed(w, name);
                ASSERT_NE(s, UINT32_MAX) << name;
                EXPECT_TRUE(hasComponent<Text>(w, s) && hasComponent<MenuElement>(w, s)) << name;
            }
        }
    }
    // The levels' torches burn continuously or in bursts.
    EXPECT_GT(burstTorches, 0);
    EXPECT_LT(burstTorches, 80);
}

// The menus' own entities: the buttons by action and data, the named check
// boxes, the map.
TEST_F(ContentTest, MenuButtonsAndNames) {
    auto actions = [](const yorla::entity::World& w) {
        std::multiset<int> out;
        for (uint32_t s : slots(w)) {
            if (auto* b = hasComponent<Button>(w, s)) out.insert(b->guiAction * 1000 + b->data);
        }
        return out;
    };
    const yorla::entity::World& main = *s_worlds[90].world;
    EXPECT_EQ(actions(main),
              (std::multiset<int>{GUIAction_StartGame * 1000, GUIAction_ExitToMenu * 1000 + 7,
                                  GUIAction_ExitToMenu * 1000 + 8, GUIAction_ExitToMenu * 1000 + 9,
                                  GUIAction_ExitToMenu * 1000 + 6, GUIAction_QuitGame * 1000}));
    uint32_t start = slotNamed(main, "startButton");
    ASSERT_NE(start, UINT32_MAX);
    EXPECT_EQ(hasComponent<Button>(main, start)->guiAction, GUIAction_StartGame);
    EXPECT_TRUE(hasComponent<Text>(main, hasComponent<Button>(main, start)->text.index()));

    const yorla::entity::World& options = *s_worlds[87].world;
    struct Box {
        const char* name;
        GUIAction action;
    };
    for (Box box : {Box{"fullscreenCheckBox", GUIAction_ApplyDisplaySettings}, Box{"qualityCheckBox", GUIAction_ToggleBloom},
                    Box{"soundCheckBox", GUIAction_ToggleSound}}) {
        uint32_t s = slotNamed(options, box.name);
        ASSERT_NE(s, UINT32_MAX) << box.name;
        ASSERT_TRUE(hasComponent<CheckBox>(options, s)) << box.name;
        EXPECT_EQ(hasComponent<CheckBox>(options, s)->guiAction, box.action) << box.name;
    }
    ASSERT_NE(slotNamed(options, "resolutionText"), UINT32_MAX);
    std::multiset<int> optionActions = actions(options);
    for (GUIAction a : {GUIAction_ResolutionUp, GUIAction_ResolutionDown, GUIAction_ApplyDisplaySettings}) {
        EXPECT_EQ(optionActions.count(a * 1000), 1u) << a;
    }

    std::multiset<int> about = actions(*s_worlds[89].world);
    for (GUIAction a : {GUIAction_OpenStorePage, GUIAction_OpenSocialPage1, GUIAction_OpenSocialPage2}) {
        EXPECT_EQ(about.count(a * 1000), 1u) << a;
    }
    EXPECT_EQ(countOf<MovingCredits>(*s_worlds[86].world), 1);

    const yorla::entity::World& map = *s_worlds[88].world;
    std::set<int> levels;
    for (uint32_t s : slots(map)) {
        const Button* b = hasComponent<Button>(map, s);
        if (b && b->guiAction == GUIAction_SelectLevel) {
            levels.insert(b->data);
            EXPECT_TRUE(hasComponent<UnlockableButton>(map, s)) << b->data;
        }
        if (auto* marker = hasComponent<LevelMarker>(map, s)) {
            EXPECT_TRUE(hasComponent<Text>(map, marker->text.index()));
        }
    }
    EXPECT_EQ(levels.size(), 80u);
    EXPECT_EQ(*levels.begin(), 1);
    EXPECT_EQ(*levels.rbegin(), 80);
    // A piece of the path for each level, unlocked by that level.
    std::set<int> lands;
    for (uint32_t s : slots(map)) {
        if (const UnlockableLand* land = hasComponent<UnlockableLand>(map, s)) {
            lands.insert(int(land->level));
        }
    }
    EXPECT_EQ(lands.size(), 80u);
    EXPECT_EQ(*lands.begin(), 0);
    EXPECT_EQ(*lands.rbegin(), 79);
    EXPECT_EQ(countOf<UnlockableLand>(map), 80);
    EXPECT_EQ(countOf<LevelMarker>(map), 1);
    EXPECT_EQ(countOf<CharacterIcon>(map), 2);
    EXPECT_EQ(countOf<Teleport>(map), 1);
}

// Every asset a component names is listed with the type the game looks it
// up as, and is a dependency of its world; sprites of animated entities show
// their animation's first frame.
TEST_F(ContentTest, EveryNamedAssetIsADependencyOfItsWorld) {
    for (const LoadedWorld& lw : s_worlds) {
        const yorla::entity::World& w = *lw.world;
        AssetID worldId = idOf(lw.path);
        for (uint32_t s : slots(w)) {
            for (const Reference& r : references(w, s)) {
                if (r.id.value == 0) {
                    EXPECT_TRUE(r.optional) << lw.path << " " << r.where << " slot " << s;
                    continue;
                }
                EXPECT_EQ(manifest().getAssetType(r.id), r.type) << lw.path << " " << r.where;
                EXPECT_TRUE(manifest().dependsOn(worldId, r.id)) << lw.path << " " << r.where;
            }
            const Animation* a = hasComponent<Animation>(w, s);
            const Sprite* sprite = hasComponent<Sprite>(w, s);
            if (a && sprite && a->spriteAnimation.get().value != 0) {
                const yorla::SpriteAnimation& anim = animation(a->spriteAnimation.get());
                ASSERT_GT(anim.frames.count(), 0u);
                EXPECT_EQ(sprite->image.get().value, anim.sprites[anim.frames[0]].value) << lw.path << " slot " << s;
                for (uint32_t k = 0; k < anim.sprites.count(); ++k) {
                    EXPECT_EQ(manifest().getAssetType(anim.sprites[k]), k_texture);
                    EXPECT_TRUE(manifest().dependsOnDirectly(a->spriteAnimation.get(), anim.sprites[k]));
                }
            }
            if (hasComponent<Text>(w, s)) {
                EXPECT_NE(hasComponent<Text>(w, s)->font.get().value, 0u) << lw.path;
                const yorla::StringGUID key = hasComponent<Text>(w, s)->text.get();
                EXPECT_NE(w.stringInterner()->findString(key.value), nullptr) << lw.path << " slot " << s;
            }
        }
    }
}

// Every entity the render system draws falls under one of its placement
// rules.
TEST_F(ContentTest, EveryDrawnEntityIsPlaced) {
    for (const LoadedWorld& lw : s_worlds) {
        const yorla::entity::World& w = *lw.world;
        for (uint32_t s : slots(w)) {
            bool drawn = hasComponent<Sprite>(w, s) || hasComponent<Text>(w, s) || hasComponent<ParticleEmitter>(w, s);
            if (!drawn) {
                continue;
            }
            bool transform = hasComponent<Transform>(w, s);
            bool board = transform && hasComponent<BoardPosition>(w, s);
            bool decoration = transform && hasComponent<Decoration>(w, s);
            bool menu = transform && hasComponent<MenuElement>(w, s) && !hasComponent<HUD>(w, s);
            bool canvas = !transform && hasComponent<Canvas>(w, s);
            bool text = transform && hasComponent<Text>(w, s) && !hasComponent<Sprite>(w, s);
            bool video = hasComponent<Video>(w, s);
            EXPECT_TRUE(board || decoration || menu || canvas || text || video)
                << lw.path << " slot " << s << " " << (w.getEntityName(size_t(s)) ? w.getEntityName(size_t(s)) : "");
            if (hasComponent<Text>(w, s)) {
                EXPECT_FALSE(hasComponent<Decoration>(w, s)) << lw.path << " slot " << s;
            }
            if (hasComponent<Canvas>(w, s)) {
                EXPECT_FALSE(transform) << lw.path << " slot " << s;
            }
        }
    }
}

// Every name the animation system resolves for an entity is in its asset:
// the table's rows for its components, its "animations" list, "idle" for
// trigger 2, "loop" for random loops.
TEST_F(ContentTest, EveryResolvedAnimationNameExists) {
    for (const LoadedWorld& lw : s_worlds) {
        const yorla::entity::World& w = *lw.world;
        for (uint32_t s : slots(w)) {
            const Animation* a = hasComponent<Animation>(w, s);
            if (!a || a->spriteAnimation.get().value == 0) {
                continue;
            }
            const yorla::SpriteAnimation& anim = animation(a->spriteAnimation.get());
            std::vector<std::string> names;
            for (const auto& [type, rows] : mappingNames()) {
                if (w.activeMasks[s].has(type)) {
                    names.insert(names.end(), rows.begin(), rows.end());
                }
            }
            if (const char* list = w.stringInterner()->findString(a->animations.get().value)) {
                std::string piece;
                for (const char* c = list;; ++c) {
                    if (*c == ',' || *c == 0) {
                        if (!piece.empty()) names.push_back(piece);
                        piece.clear();
                        if (*c == 0) break;
                    } else if (!isspace(uint8_t(*c))) {
                        piece += *c;
                    }
                }
            }
            if (a->trigger == AnimationTrigger_Once) names.push_back("idle");
            if (a->randomLoop) names.push_back("loop");
            for (const std::string& name : names) {
                EXPECT_GE(anim.getAnimationIndex(name.c_str()), 0) << lw.path << " slot " << s << " " << name;
            }
        }
    }
}

// Pimo's and Grak's assets list the player names at the same positions;
// the teleport's three animations start at frames 0, 8 and 16; "magic"
// covers frame 17; the kithlings, wind and laser have "loop".
TEST_F(ContentTest, AnimationAssetsTheGameCountsOn) {
    const yorla::SpriteAnimation& pimo = animation(idOf("animations/pimo.anim"));
    const yorla::SpriteAnimation& grak = animation(idOf("animations/grak.anim"));
    for (const char* name : mappingNames().at(ComponentType_Grak)) {
        EXPECT_GE(grak.getAnimationIndex(name), 0) << name;
        EXPECT_EQ(pimo.getAnimationIndex(name), grak.getAnimationIndex(name)) << name;
    }
    EXPECT_EQ(grak.getLength(grak.getAnimationIndex("walk")), 12u);
    EXPECT_EQ(pimo.getLength(pimo.getAnimationIndex("walk")), 12u);

    const yorla::SpriteAnimation& teleport = animation(idOf("animations/teleport.anim"));
    uint32_t first = 0;
    for (const char* name : {"teleport1", "teleport2", "teleport3"}) {
        yorla::SpriteAnimation::AnimationIndex k = teleport.getAnimationIndex(name);
        ASSERT_GE(k, 0) << name;
        EXPECT_EQ(teleport.animations[uint32_t(k)].firstFrame, first) << name;
        EXPECT_EQ(teleport.getLength(k), 8u) << name;
        first += 8;
    }
    const yorla::SpriteAnimation& magic = animation(idOf("animations/magicone.anim"));
    yorla::SpriteAnimation::AnimationIndex k = magic.getAnimationIndex("magic");
    ASSERT_GE(k, 0);
    EXPECT_LE(magic.animations[uint32_t(k)].firstFrame, 17u);
    EXPECT_GT(magic.animations[uint32_t(k)].firstFrame + magic.getLength(k), 17u);
    for (const char* kind : {"blowingone", "coldone", "deadone", "lazyone", "magicone", "scaredone", "wind", "laser"}) {
        const yorla::SpriteAnimation& a = animation(idOf(std::string("animations/") + kind + ".anim"));
        EXPECT_GE(a.getAnimationIndex("loop"), 0) << kind;
    }
}

// The levels: characters on rows above solid ground, the button reachable
// by a step onto it, and solution taps on the board.
TEST_F(ContentTest, LevelsStandOnGroundAndSolutionsTapTheBoard) {
    for (int index = 0; index < 80; ++index) {
        const yorla::entity::World& w = *s_worlds[size_t(index)].world;
        SCOPED_TRACE(s_worlds[size_t(index)].path);
        bool solid[32][18] = {};
        std::vector<std::pair<int, int>> characters, standing;
        for (uint32_t s : slots(w)) {
            const BoardPosition* p = hasComponent<BoardPosition>(w, s);
            const Collision* c = hasComponent<Collision>(w, s);
            if (!p || hasComponent<BlowingWind>(w, s)) continue;
            EXPECT_TRUE(p->x >= 0 && p->x + p->width <= 32 && p->y >= 0 && p->y + p->height <= 18);
            if (hasComponent<Pimo>(w, s) || hasComponent<Grak>(w, s)) {
                characters.push_back({p->x, p->y});
                standing.push_back({p->x, p->y});
            } else if (c && c->enabled) {
                if (hasComponent<Talkable>(w, s)) {
                    standing.push_back({p->x, p->y});
                }
                for (int x = p->x; x < p->x + p->width; ++x)
                    for (int y = p->y; y < p->y + p->height; ++y) solid[x][y] = true;
            }
        }
        ASSERT_EQ(characters.size(), 2u);
        for (auto [x, y] : characters) {
            EXPECT_FALSE(solid[x][y]) << x << " " << y;
        }
        // Row 0 falls, so nothing starts there; a kithling may stand on another.
        for (auto [x, y] : standing) {
            EXPECT_GE(y, 1);
            EXPECT_TRUE(y >= 1 && solid[x][y - 1]) << x << " " << y;
        }
    }

    std::vector<uint8_t> bytes = readBytes(std::string(CONTENTGEN_CONTENT_DIR) + "/solutions.json");
    std::string text(bytes.begin(), bytes.end());
    int levels = 0;
    for (size_t at = text.find("\"steps\": ["); at != std::string::npos; at = text.find("\"steps\": [", at + 1)) {
        std::string steps = text.substr(at, text.find(']', at) - at);
        EXPECT_NE(steps.find("tap tile"), std::string::npos) << steps;
        for (size_t t = steps.find("tap tile "); t != std::string::npos; t = steps.find("tap tile ", t + 1)) {
            int x = -1, y = -1;
            ASSERT_EQ(sscanf(steps.c_str() + t, "tap tile %d %d", &x, &y), 2);
            EXPECT_TRUE(x >= 0 && x < 32 && y >= 0 && y < 18) << steps;
        }
        ++levels;
    }
    EXPECT_EQ(levels, 80);
    EXPECT_NE(text.find("{\"index\": 0, \"world\": \"levels/level01.xml\", \"steps\": [\"tap tile 14 5\"]}"),
              std::string::npos);
}

// The kithlings by chapter, each with what its system and the board read,
// wired to the two characters, their shared speech bubble and its own dust; a Cold One
// with its hidden laser, a Blowing One with 17 wind tiles in a column above
// it, over tiles that are free or hold a character.
TEST_F(ContentTest, KithlingsByChapterWithTheirParts) {
    struct Chapter {
        int first, last;
        ComponentType kind;
    };
    const Chapter chapters[] = {{4, 12, ComponentType_LazyOne},   {13, 21, ComponentType_BlowingOne},
                                {22, 24, ComponentType_DeadOne},  {25, 41, ComponentType_ScaredOne},
                                {42, 59, ComponentType_ColdOne},  {60, 79, ComponentType_MagicOne}};
    const ComponentType kinds[] = {ComponentType_LazyOne,   ComponentType_BlowingOne, ComponentType_DeadOne,
                                   ComponentType_ScaredOne, ComponentType_ColdOne,    ComponentType_MagicOne};
    for (int index = 0; index < 80; ++index) {
        const yorla::entity::World& w = *s_worlds[size_t(index)].world;
        SCOPED_TRACE(s_worlds[size_t(index)].path);
        uint32_t pimo = UINT32_MAX, grak = UINT32_MAX;
        std::set<std::pair<int, int>> occupied, characterTiles;
        for (uint32_t s : slots(w)) {
            if (hasComponent<Pimo>(w, s)) pimo = s;
            if (hasComponent<Grak>(w, s)) grak = s;
            const BoardPosition* p = hasComponent<BoardPosition>(w, s);
            const Collision* c = hasComponent<Collision>(w, s);
            if (p && c && c->enabled && !hasComponent<BlowingWind>(w, s)) {
                for (int x = p->x; x < p->x + p->width; ++x)
                    for (int y = p->y; y < p->y + p->height; ++y) {
                        bool isCharacter = hasComponent<Pimo>(w, s) || hasComponent<Grak>(w, s);
                        (isCharacter ? characterTiles : occupied).insert({x, y});
                    }
            }
        }
        std::set<int> found;
        for (uint32_t s : slots(w)) {
            const Talkable* t = hasComponent<Talkable>(w, s);
            if (!t) continue;
            int own = 0;
            for (ComponentType kind : kinds) {
                if (w.aliveMasks[s].has(uint8_t(kind))) {
                    ++own;
                    found.insert(kind);
                }
            }
            EXPECT_EQ(own, 1);
            // A walker's speed divides by its walk's frame count.
            if (hasComponent<LazyOne>(w, s) || hasComponent<BlowingOne>(w, s) || hasComponent<MagicOne>(w, s)) {
                const yorla::SpriteAnimation& a = animation(hasComponent<Animation>(w, s)->spriteAnimation.get());
                yorla::SpriteAnimation::AnimationIndex walk = a.getAnimationIndex("walk");
                ASSERT_GE(walk, 0);
                EXPECT_GT(a.getLength(walk), 0u);
            }
            EXPECT_TRUE(hasComponent<BoardPosition>(w, s) && hasComponent<Transform>(w, s) &&
                        hasComponent<Sprite>(w, s) && hasComponent<Collision>(w, s) &&
                        hasComponent<Animation>(w, s) && hasComponent<Layer>(w, s) &&
                        hasComponent<IdleSubState>(w, s));
            EXPECT_TRUE(hasComponent<Collision>(w, s) && hasComponent<Collision>(w, s)->enabled);
            EXPECT_EQ(t->pimo.index(), pimo);
            EXPECT_EQ(t->grak.index(), grak);
            EXPECT_TRUE(hasComponent<Talk>(w, t->talk.index()));
            EXPECT_EQ(t->talk.index(), hasComponent<Controllable>(w, pimo)->talk.index());
            EXPECT_EQ(t->talk.index(), hasComponent<Controllable>(w, grak)->talk.index());
            EXPECT_TRUE(hasComponent<Dust>(w, t->dust.index()));
            EXPECT_EQ(t->state, Talkable_Settled);
            EXPECT_TRUE(t->enabled);
            EXPECT_TRUE(t->direction == 1 || t->direction == -1);
            if (const ColdOne* cold = hasComponent<ColdOne>(w, s)) {
                uint32_t laser = cold->laser.index();
                ASSERT_TRUE(hasComponent<ColdOneLaser>(w, laser));
                EXPECT_EQ(hasComponent<ColdOneLaser>(w, laser)->state, ColdOneLaser_Hidden);
                EXPECT_TRUE(hasComponent<Sprite>(w, laser) && hasComponent<Transform>(w, laser) &&
                            hasComponent<Animation>(w, laser) && hasComponent<Layer>(w, laser));
                EXPECT_TRUE(hasComponent<Sprite>(w, laser) && hasComponent<Sprite>(w, laser)->hide);
            }
            if (const BlowingOne* blowing = hasComponent<BlowingOne>(w, s)) {
                const BoardPosition* p = hasComponent<BoardPosition>(w, s);
                for (int i = 0; i < 17; ++i) {
                    uint32_t wind = blowing->wind[i].index();
                    const BoardPosition* at = hasComponent<BoardPosition>(w, wind);
                    ASSERT_TRUE(at && hasComponent<BlowingWind>(w, wind) && hasComponent<Sprite>(w, wind) &&
                                hasComponent<Transform>(w, wind) && hasComponent<Animation>(w, wind));
                    EXPECT_EQ(at->x, p->x);
                    EXPECT_EQ(at->y, p->y + 1 + i);
                    EXPECT_TRUE(occupied.count({at->x, at->y}) == 0) << i;
                }
            }
        }
        for (const Chapter& c : chapters) {
            if (index >= c.first && index <= c.last) {
                EXPECT_EQ(found.count(c.kind), 1u);
            }
        }
        if (index < 4) {
            EXPECT_TRUE(found.empty());
        }
    }
}

// Textures: the engine's RGBA32 sRGB files of one level whose blend flag is
// set exactly when a texel is not opaque; the font names its texture and
// has a glyph for every code 32-255.
TEST_F(ContentTest, TexturesAndFont) {
    int textures = 0;
    for (uint32_t i = 0; i < manifest().entries.count(); ++i) {
        const yorla::ManifestEntry& e = manifest().entries[i];
        if (e.type != k_texture) continue;
        ++textures;
        std::vector<uint8_t> b = assetBytes(e.id);
        ASSERT_GE(b.size(), 60u) << e.path;
        auto u32 = [&](size_t at) {
            uint32_t v;
            memcpy(&v, &b[at], 4);
            return v;
        };
        EXPECT_EQ(u32(0), 0xA7E47C8Eu) << e.path;
        uint32_t width = u32(8), height = u32(12);
        EXPECT_EQ(b[24], 1) << "one level " << e.path;
        EXPECT_EQ(b[25], 3) << "RGBA32 sRGB " << e.path;
        EXPECT_EQ(u32(32), width);
        EXPECT_EQ(u32(36), height);
        ASSERT_EQ(u32(56), width * height * 4) << e.path;
        ASSERT_EQ(b.size(), 60u + width * height * 4) << e.path;
        bool translucent = false;
        for (size_t t = 60 + 3; t < b.size(); t += 4) translucent = translucent || b[t] < 255;
        EXPECT_EQ(b[41] != 0, translucent) << e.path;
    }
    EXPECT_GT(textures, 20);

    AssetID fontId = idOf("fonts/dejavu_bold_48.font");
    ASSERT_EQ(manifest().getAssetType(fontId), k_font);
    yorla::ResourceHandle handle =
        yorla::depot_loadAssetBlocking(fontId, k_font, s_cache->depot, s_cache->resourceCache, nullptr);
    auto* font = static_cast<yorla::Font*>(s_cache->resourceCache->getResourceDataTypeChecked(handle, k_font));
    ASSERT_TRUE(font);
    EXPECT_EQ(font->size, 48);
    EXPECT_EQ(font->firstCharacter, 32);
    EXPECT_EQ(font->lastCharacter, 255);
    EXPECT_TRUE(manifest().dependsOnDirectly(fontId, font->textureAsset));
    EXPECT_EQ(manifest().getAssetType(font->textureAsset), k_texture);
    // Each glyph's texture rectangle (v counting up from the atlas's last
    // row) is its pixel size in the atlas and holds its coverage: glyphs of
    // different letters cover differently.
    std::vector<uint8_t> atlas = assetBytes(font->textureAsset);
    uint32_t atlasWidth = 0, atlasHeight = 0;
    memcpy(&atlasWidth, &atlas[32], 4);
    memcpy(&atlasHeight, &atlas[36], 4);
    std::vector<std::vector<uint8_t>> covers;
    for (int code : {int('A'), int('g'), 0xDC /* Ü */, 0xE4 /* ä */}) {
        int glyph = font->getGlyphIndex(code, 48);
        ASSERT_GE(glyph, 0) << code;
        const yorla::FontGlyph& g = font->glyphs[uint32_t(glyph)];
        EXPECT_GT(g.width, 0u) << code;
        EXPECT_GT(g.xAdvance, 10.0f) << code;
        EXPECT_NEAR((g.u1 - g.u0) * float(atlasWidth), float(g.width), 1.0f) << code;
        EXPECT_NEAR((g.v0 - g.v1) * float(atlasHeight), float(g.height), 1.0f) << code;
        const uint32_t x0 = uint32_t(g.u0 * float(atlasWidth) + 0.5f);
        const uint32_t y0 = uint32_t((1.0f - g.v0) * float(atlasHeight) + 0.5f);
        ASSERT_LE(x0 + g.width, atlasWidth) << code;
        ASSERT_LE(y0 + g.height, atlasHeight) << code;
        std::vector<uint8_t> cover;
        uint32_t covered = 0;
        for (uint32_t y = y0; y < y0 + g.height; ++y) {
            for (uint32_t x = x0; x < x0 + g.width; ++x) {
                const uint8_t a = atlas[60 + (size_t(y) * atlasWidth + x) * 4 + 3];
                cover.push_back(a);
                covered += a > 127 ? 1 : 0;
            }
        }
        EXPECT_GT(covered, g.width * g.height / 8) << code;
        EXPECT_LT(covered, g.width * g.height) << code;
        for (const std::vector<uint8_t>& other : covers) {
            EXPECT_NE(cover, other) << code;
        }
        covers.push_back(cover);
    }
    EXPECT_EQ(font->glyphs[uint32_t(font->getGlyphIndex(' ', 48))].width, 0u);
    s_cache->resourceCache->destroyResources(&handle, 1);
}

// The depot's texts hold every hint and the words shown; the German
// catalogue, a dependency of the menus, gives the German "START".
TEST_F(ContentTest, Texts) {
    const yorla::StringTable& table = s_cache->l10nStrings;
    for (const char* text : {"Trapped in a cave the only chance is to reach the red button. Tap to walk and push it!",
                             "1, 2, 3, ... counting helps!", "The Last One?", "START", "CONTINUE", "Loading",
                             "Tap to continue", "Select level", "Options", "Quit"}) {
        EXPECT_STREQ(table.lookupCString(ylHash_murmur64(text, strlen(text), 0)), text);
    }
    AssetID catalogue = idOf("l10n/de.mo");
    ASSERT_EQ(manifest().getAssetType(catalogue), k_catalogue);
    for (int index = 86; index <= 90; ++index) {
        EXPECT_TRUE(manifest().dependsOn(idOf(contentGen_worldPath(index)), catalogue)) << index;
    }
    yorla::depot_loadAssetBlocking(catalogue, k_catalogue, s_cache->depot, s_cache->resourceCache, nullptr);
    bool found = false;
    const char* german = yorla::l10n_lookup(ylHash_murmur64("START", 5, 0), YlUserLanguage_German, &found);
    EXPECT_TRUE(found);
    EXPECT_STREQ(german, "LOS");
    german = yorla::l10n_lookup(ylHash_murmur64("Back", 4, 0), YlUserLanguage_German, &found);
    EXPECT_STREQ(german, "Zur\xC3\xBC" "ck");
}

// Every sound loads through the cache and decodes to its length; the long
// soundtrack is read as a stream.
TEST_F(ContentTest, SoundsDecodeToTheirLength) {
    struct Row {
        const char* path;
        uint32_t channels;
        uint32_t rate;
        double seconds;
    };
    const Row rows[] = {
        {"sounds/button_hover.ogg", 1, 22050, 0.15}, {"sounds/button_click.ogg", 1, 22050, 0.1},
        {"sounds/checkbox.ogg", 1, 22050, 0.12},     {"sounds/menu_open.ogg", 1, 22050, 0.3},
        {"sounds/menu_close.ogg", 1, 22050, 0.25},   {"sounds/ambient.ogg", 2, 22050, 3.0},
        {"sounds/footstep1.ogg", 1, 22050, 0.08},    {"sounds/footstep2.ogg", 1, 22050, 0.1},
        {"sounds/footstep3.ogg", 1, 22050, 0.12},    {"sounds/jump.ogg", 1, 22050, 0.3},
        {"sounds/land.ogg", 1, 22050, 0.2},          {"sounds/teleport.ogg", 1, 22050, 0.8},
        {"sounds/soundtrack1.ogg", 2, 44100, 10},    {"sounds/soundtrack2.ogg", 2, 22050, 8},
        {"sounds/soundtrack3.ogg", 2, 22050, 12},    {"sounds/soundtrack4.ogg", 2, 22050, 16},
        {"sounds/soundtrack5.ogg", 2, 22050, 20},    {"sounds/cutscene_logo.ogg", 1, 22050, 2},
        {"sounds/cutscene_intro.ogg", 1, 22050, 3},  {"sounds/cutscene_final.ogg", 1, 22050, 3},
        {"sounds/cutscene_midgame.ogg", 1, 22050, 2}, {"sounds/talk.ogg", 1, 22050, 0.25},
        {"sounds/kithling.ogg", 1, 22050, 0.35},   {"sounds/ambient2.ogg", 2, 22050, 2.25},
        {"sounds/ambient3.ogg", 2, 22050, 2.5},     {"sounds/ambient4.ogg", 2, 22050, 2.75},
        {"sounds/ambient5.ogg", 2, 22050, 3.0},     {"sounds/ambient6.ogg", 2, 22050, 3.25},
        {"sounds/ambient7.ogg", 2, 22050, 3.5},
    };
    int streamed = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.path);
        AssetID id = idOf(row.path);
        ASSERT_EQ(manifest().getAssetType(id), k_sound);
        yorla::ResourceHandle handle =
            yorla::depot_loadAssetBlocking(id, k_sound, s_cache->depot, s_cache->resourceCache, nullptr);
        auto* stream = static_cast<yorla::SampleStream*>(
            static_cast<yorla::RefCounted*>(s_cache->resourceCache->getResourceDataTypeChecked(handle, k_sound)));
        ASSERT_TRUE(stream);
        EXPECT_EQ(stream->format.channels, row.channels);
        EXPECT_EQ(stream->format.sampleRate, row.rate);
        uint64_t expected = uint64_t(row.seconds * row.rate);
        EXPECT_NEAR(stream->duration(), row.seconds, 1e-3);
        bool isStreamed = stream->asSampleBuffer() == nullptr;
        EXPECT_EQ(isStreamed, assetBytes(id).size() > 102400);
        streamed += isStreamed;
        stream->reset();
        std::vector<uint8_t> block(4096 * stream->format.frameBytes);
        uint64_t frames = 0;
        while (uint32_t n = stream->readSamples(4096, block.data())) {
            frames += n;
        }
        EXPECT_EQ(frames, expected);
        s_cache->resourceCache->destroyResources(&handle, 1);
    }
    EXPECT_EQ(streamed, 1);
}

// Pimo's and Grak's landings, jumps and talk, and the kithlings' landings
// and moves start with sound event 0; walks carry footsteps as event 1: a count n, then n - 1 sounds and a 0; keyed by
// the frame as Animation.imageIndex holds it. The sounds load with the animation.
TEST_F(ContentTest, SoundEventsOfThePlayersAndKithlings) {
    struct Event {
        const char* animation;
        int type;
        std::vector<std::string> sounds;
    };
    const std::vector<std::string> steps = {"sounds/footstep1.ogg", "sounds/footstep2.ogg", "sounds/footstep3.ogg"};
    const std::vector<std::string> land = {"sounds/land.ogg"}, move = {"sounds/kithling.ogg"};
    const std::vector<Event> player = {
        {"land", 0, land}, {"jump", 0, {"sounds/jump.ogg"}}, {"walk", 1, steps}, {"talk", 0, {"sounds/talk.ogg"}}};
    const std::map<std::string, std::vector<Event>> kinds = {
        {"pimo", player},
        {"grak", player},
        {"lazyone", {{"walk", 1, steps}, {"land", 0, land}}},
        {"blowingone", {{"walk", 1, steps}, {"land", 0, land}, {"blow", 0, move}}},
        {"deadone", {{"land", 0, land}}},
        {"scaredone", {{"goDown", 0, move}, {"goUp", 0, move}}},
        {"coldone", {{"land", 0, land}, {"beam", 0, move}}},
        {"magicone", {{"walk", 1, steps}, {"land", 0, land}, {"magic", 0, move}}},
    };
    for (const auto& [name, events] : kinds) {
        std::string kind = "animations/" + name + ".anim";
        const yorla::SpriteAnimation& anim = animation(idOf(kind));
        for (const Event& e : events) {
            SCOPED_TRACE(std::string(kind) + " " + e.animation);
            yorla::SpriteAnimation::AnimationIndex k = anim.getAnimationIndex(e.animation);
            ASSERT_GE(k, 0);
            const auto* payload =
                static_cast<const uint64_t*>(anim.getEvent(e.type, anim.getFirstFrame(k))); // the key the game looks up
            ASSERT_TRUE(payload);
            ASSERT_EQ(uint32_t(payload[0]), e.sounds.size() + 1);
            for (size_t i = 0; i < e.sounds.size(); ++i) {
                EXPECT_EQ(payload[1 + i], idOf(e.sounds[i]).value) << i;
                EXPECT_EQ(manifest().getAssetType(AssetID(payload[1 + i])), k_sound);
                // Loaded with the animation, so the sound system finds it.
                EXPECT_TRUE(manifest().dependsOnDirectly(idOf(kind), AssetID(payload[1 + i]))) << i;
            }
            EXPECT_EQ(payload[1 + e.sounds.size()], 0u);
        }
    }
}

// Every cut-scene video is 320 x 180 at 24 frames per second and decodes
// all its frames.
TEST_F(ContentTest, VideosDecodeEveryFrame) {
    struct Row {
        const char* path;
        uint32_t frames;
    };
    for (Row row : {Row{"videos/logo.ivf", 48}, Row{"videos/intro.ivf", 72}, Row{"videos/final.ivf", 72},
                    Row{"videos/midgame.ivf", 48}}) {
        SCOPED_TRACE(row.path);
        AssetID id = idOf(row.path);
        ASSERT_EQ(manifest().getAssetType(id), k_video);
        yorla::DepotSource source(s_cache->depot, id);
        yorla::VP8Decoder decoder;
        decoder.internalOpen(&source);
        EXPECT_EQ(decoder.width, 320u);
        EXPECT_EQ(decoder.height, 180u);
        EXPECT_EQ(decoder.rate, 24u);
        EXPECT_EQ(decoder.scale, 1u);
        uint32_t frames = 0;
        while (decoder.decodeNextFrame()) {
            ++frames;
            ASSERT_TRUE(decoder.image);
        }
        EXPECT_EQ(frames, row.frames);
        decoder.close();
    }
}

// Two runs give the same bytes, and those of the build's run.
TEST(ContentGenerationTest, RepeatsByteForByte) {
    QuietInfoLog quiet;
    ContentOptions options{CONTENTGEN_FONT};
    Content first, second;
    std::string error;
    ASSERT_TRUE(contentGen_generate(options, first, &error)) << error;
    ASSERT_TRUE(contentGen_generate(options, second, &error)) << error;
    ASSERT_EQ(first.assets.size(), second.assets.size());
    for (size_t i = 0; i < first.assets.size(); ++i) {
        EXPECT_EQ(first.assets[i].path, second.assets[i].path);
        EXPECT_TRUE(first.assets[i].bytes == second.assets[i].bytes) << first.assets[i].path;
        EXPECT_EQ(readBytes(std::string(CONTENTGEN_CONTENT_DIR) + "/files/" + first.assets[i].path), first.assets[i].bytes)
            << first.assets[i].path;
    }
    EXPECT_EQ(first.texts, second.texts);
    EXPECT_EQ(first.solutions, second.solutions);

    Content none;
    EXPECT_FALSE(contentGen_generate({"/nonexistent/font.ttf"}, none, &error));
    EXPECT_EQ(error, "cannot read the font /nonexistent/font.ttf: No such file or directory");
}
