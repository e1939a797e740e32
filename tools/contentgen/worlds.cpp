// The world builder and the parts that many worlds share.
#include <algorithm>

#include "contentgen/contentgen_internal.h"
#include "pimoandgrak/components/component_project.h"
#include "world/world_file.h"
#include "yl_core/byte_stream.h"
#include "yl_core/s11n_binary.h"
#include "world/world_loader.h"

namespace pimoandgrak {

namespace {

// Builds a world in memory, entity by entity, and saves it as an asset with the list of assets it
// needs. A WorldBuilder holds the world from its constructor to its destructor; its use and text
// methods hand out ids and keys for components and record the paths and texts behind them. The
// contentGen_ functions put the shared parts together through the builder: level settings,
// background, cursor, texts and buttons. WorldBuilder::finish writes out what has been gathered,
// so everything that belongs in the saved world has to be added before it.
uint16_t* componentSizes() {
    // Static, so the returned pointer stays valid after the call; each call writes the same values
    // again. A record size must fit in 16 bits, or the cast below cuts it short.
    static uint16_t sizes[k_componentClassCount];
    for (int t = 0; t < k_componentClassCount; ++t) {
        sizes[t] = uint16_t(k_componentRecordSizes[t]);
    }
    return sizes;
}

constexpr size_t k_worldCapacity = 1024;

} // namespace

WorldBuilder::WorldBuilder(AssetSet& assets, std::string path) : m_assets(assets), m_path(std::move(path)) {
    world.initialize(componentSizes(), k_componentClassCount, k_worldCapacity, nullptr);
}

WorldBuilder::~WorldBuilder() { world.shutdown(); }

yorla::Entity WorldBuilder::create(const char* name) {
    return name ? world.createEntity(name) : world.createEntity();
}

// Gives the id to store in a component and notes the path as a dependency of this world. An empty
// path gives a default id and no dependency. A path used twice, such as the font of two labels, is
// listed once, at the place of its first use.
PackedAssetID WorldBuilder::use(const std::string& path) {
    PackedAssetID id{};
    if (path.empty()) {
        return id;
    }
    if (std::find(m_dependencies.begin(), m_dependencies.end(), path) == m_dependencies.end()) {
        m_dependencies.push_back(path);
    }
    id.set(m_assets.idOf(path));
    return id;
}

// The text goes to two places: the world's own string table, which the returned key refers to, and
// the asset set's collection of texts.
PackedStringKey WorldBuilder::text(const char* text) {
    PackedStringKey key{};
    key.set(world.internString(text));
    m_assets.addText(text);
    return key;
}

void WorldBuilder::finish() {
    // Saved active, so that the world's start activates every entity.
    for (uint32_t s = 0; s < world.slotCount(); ++s) {
        // A generation of 0 marks a slot without an entity. Only entities still in the Created
        // state are activated, so one that was moved on earlier keeps its state.
        if (world.generations[s] != 0 && world.states[s] == uint8_t(yorla::EntityState::Created)) {
            world.activateEntity(yorla::Entity::make(world.generations[s], s));
        }
    }
    yorla::GameProject project;
    componentTable_fillProject(project);
    yorla::StringSink sink;
    yorla::BinaryS11nToken token;
    yorla::entity::saveWorld(sink, token, world, project);
    yorla::StringView bytes = sink.string();
    // The bytes are copied out of the sink, whose string is gone when this method returns. The
    // dependencies are those noted so far; a later use would not reach this asset.
    m_assets.add({m_path, yorla::k_worldAssetType, std::vector<uint8_t>(bytes.data, bytes.data + bytes.size),
                  m_dependencies, "worlds"});
}

yorla::Entity contentGen_addWorldCommon(WorldBuilder& w, const CommonAssets& common, int soundtrackType,
                                        int track) {
    yorla::Entity level = w.create("World");
    LevelInfo& info = w.add<LevelInfo>(level);
    info.backgroundColor = {0.05f, 0.06f, 0.1f, 1.0f};
    info.parallaxEnabled = false;
    w.add<GameState>(level).gameState[0] = 1;
    w.add<ScreenFade>(level).color = {0, 0, 0, 1};
    // A negative type makes a world without any soundtrack component; track is then ignored.
    if (soundtrackType < 0) {
        return level;
    }
    w.add<MenuSoundtrack>(level).type = SoundtrackType(soundtrackType);
    Soundtrack& soundtrack = w.add<Soundtrack>(level);
    if (common.media) {
        for (int i = 0; i < 5; ++i) {
            soundtrack.track[i] = w.use(common.media->soundtracks[size_t(i)]);
        }
        // The level starts with one of the five tracks just stored, so track must be from 0 to 4.
        // Without media both the list and this field stay unset.
        info.soundtrack = soundtrack.track[track];
    }
    return level;
}

// A picture at a board-unit position (y down), drawn by the rule of its tag.
void contentGen_placePicture(WorldBuilder& w, yorla::Entity e, const std::string& texture, float x, float y,
                         int width, int height, int depth) {
    Sprite& sprite = w.add<Sprite>(e);
    sprite.image = w.use(texture);
    sprite.width = width;
    sprite.height = height;
    Transform& transform = w.add<Transform>(e);
    transform.position = {x, y, 0};
    transform.scale = 1;
    contentGen_initLayer(w.add<Layer>(e), depth);
}

void contentGen_addMenuCommon(WorldBuilder& w, const CommonAssets& common) {
    w.use(common.catalogue); // the menu words in German load with the menus
    std::string arrow = contentGen_texture(w.assets(), "cursor", {Shape::Diamond, 0xFFFFFFFF, 32});
    yorla::Entity cursor = w.create("Cursor");
    w.add<Cursor>(cursor).image = w.use(arrow);
    contentGen_placePicture(w, cursor, arrow, 1280, 720, 40, 40, 100);
    w.add<Decoration>(cursor);

    yorla::Entity sounds = w.create("MenuSounds");
    MenuSounds& menuSounds = w.add<MenuSounds>(sounds);
    if (common.media) {
        menuSounds.sound[0] = w.use(common.media->menuOpen);
        menuSounds.sound[1] = w.use(common.media->menuClose);
    }
    contentGen_addBackground(w, contentGen_texture(w.assets(), "menu_background", {Shape::Box, 0xFF402818, 16}));
}

// Covers the whole 2560 by 1440 board. It gets a Canvas and no Transform, so unlike the pictures
// placed above it has no position set here.
void contentGen_addBackground(WorldBuilder& w, const std::string& texture) {
    yorla::Entity background = w.create("Background");
    Sprite& sprite = w.add<Sprite>(background);
    sprite.image = w.use(texture);
    sprite.width = 2560;
    sprite.height = 1440;
    w.add<Canvas>(background);
    contentGen_initLayer(w.add<Layer>(background), -10);
}

// The common starting values of a layer. The depths passed in this file are -10 for the
// background, 10 for button pictures, 20 for texts and 100 for the cursor.
void contentGen_initLayer(Layer& layer, int depth) {
    layer.depth = depth;
    layer.opacity = 1;
    layer.zoomFactor = 0;
    layer.parallaxZoom = 1;
    layer.tintColor = {255, 255, 255, 255};
    layer.visible = true;
}

// Call it after contentGen_initLayer, which would set zoomFactor back to 0.
void contentGen_followCamera(Layer& layer) {
    layer.parallaxType = Parallax_CameraZoom;
    layer.zoomFactor = 1;
}

yorla::Entity contentGen_addText(WorldBuilder& w, const CommonAssets& common, const char* name, const char* text,
                                 float x, float y, int size) {
    yorla::Entity e = w.create(name);
    Text& t = w.add<Text>(e);
    t.font = w.use(common.font);
    t.text = w.text(text);
    t.alignment = 1;
    t.anchor = 4;
    t.color = {255, 255, 255, 255};
    t.size = size;
    Outline& outline = w.add<Outline>(e);
    outline.color = {0, 0, 0, 1};
    outline.shader = w.use(common.outlineShader);
    outline.width = 2;
    outline.textureSize = {512, 512};
    Transform& transform = w.add<Transform>(e);
    transform.position = {x, y, 0};
    transform.scale = 1;
    contentGen_initLayer(w.add<Layer>(e), 20);
    return e;
}

// A button is two entities at one place: a label at depth 20 and a picture at depth 10 that
// carries the behaviour and points to the label. The picture's entity is returned; the label is
// reached through its text field.
yorla::Entity contentGen_addButton(WorldBuilder& w, const CommonAssets& common, const char* name,
                                   const char* text, GUIAction action, int data, float x, float y) {
    yorla::Entity label = contentGen_addText(w, common, nullptr, text, x, y, 48);
    w.get<Text>(label).isButtonText = true;
    yorla::Entity e = w.create(name);
    contentGen_placePicture(w, e, contentGen_texture(w.assets(), "button", {Shape::Box, 0xFF6A4A2A, 32}), x, y, 480, 96, 10);
    // The slides bring the element back to this place, in board units.
    w.add<MenuElement>(e) = {{x, y}, true};
    MenuMoveController& move = w.add<MenuMoveController>(e);
    // The first position is one board height further down, the second the laid out place: for y =
    // 900 they are 2340 and 900. The second must agree with the place stored in MenuElement.
    move.yPosition[0] = y + 1440;
    move.yPosition[1] = y;
    move.enabled = true;
    Button& button = w.add<Button>(e);
    button.state = Button_Normal;
    button.guiAction = action;
    button.data = data;
    button.text = label;
    if (common.media) {
        button.sound[0] = w.use(common.media->hover);
        button.sound[1] = w.use(common.media->click);
    }
    return e;
}

} // namespace pimoandgrak
