// The inspectors: the attribute editor table, the entity tree of a small
// world with and without a "Transform" parent, activation through the World
// window's box, the Input window's flag boxes and history rows, and the
// Resources tree's visibility rules.
#include <algorithm>
#include <new>
#include <map>
#include <string>
#include <vector>

#include "debugui/debug_ui.h"
#include "debugui/inspectors.h"
#include "imgui_frame_support.h"
#include "log_test_support.h"
#include "input/input_debugger.h"
#include "world/game_project.h"
#include "world/world.h"
#include "world/world_loader.h"
#include "yl_assets/manifest.h"
#include "yl_assets/resource_cache.h"
#include "yl_core/ref_counted.h"
#include "yl_render/particle_pool.h"
#include "yl_runtime/yl_hash.h"

namespace {

using namespace yorla;
using debuguitest::ImGuiFrameTest;
using entity::World;
using Editor = AttributeEditor;
using Kind = ComponentAttributeType;

// The table pins the order of the choice. A known type string wins only with its matching kind:
// "yorla::Color4" picks Color for a float, but the same string on an int with count 1 falls
// through to the plain Int editor. After that the count decides: 1 gives the single editor, 2 to 4
// the N editor, and 0 or 5 gives None. The last row passes a kind value outside the named ones
// used above and also expects None.
TEST(AttributeEditorChoice, TypeStringsFirstThenKindAndCount) {
    struct Case {
        Kind kind;
        const char* typeString;
        uint32_t count;
        Editor editor;
    } cases[] = {
        {Kind::Int, "yorla::RGBAPixel", 1, Editor::Pixel},
        {Kind::Int, "yorla::TextureHandle", 1, Editor::Texture},
        {Kind::Int, "", 1, Editor::Int},
        {Kind::Int, "int32_t", 2, Editor::IntN},
        {Kind::Int, "", 4, Editor::IntN},
        {Kind::Int, "", 5, Editor::None},
        {Kind::Int, "", 0, Editor::None},
        {Kind::Float, "yorla::Color4", 4, Editor::Color},
        {Kind::Float, "", 1, Editor::Float},
        {Kind::Float, "yorla::Vector2", 2, Editor::FloatN},
        {Kind::Float, "", 4, Editor::FloatN},
        {Kind::Float, "", 5, Editor::None},
        {Kind::Float, "", 0, Editor::None},
        {Kind::Float, "yorla::RGBAPixel", 1, Editor::Float}, // a pixel is an int type string
        {Kind::Int, "yorla::Color4", 1, Editor::Int},
        {Kind::Bool, "", 1, Editor::Bool},
        {Kind::String, "", 1, Editor::String},
        {Kind::Entity, "", 1, Editor::EntityName},
        {Kind::AssetID, "", 1, Editor::AssetPath},
        {Kind(6), "", 1, Editor::None},
    };
    for (const Case& c : cases) {
        // The streamed kind, type string and count identify the failing row, since all rows share
        // this one line.
        EXPECT_EQ(debugUI_attributeEditor(c.kind, StringView(c.typeString), c.count), c.editor)
            << int(c.kind) << " " << c.typeString << " x" << c.count;
    }
}

// Records the handles of deactivated entities in the order they are reported, so a test can check
// both which entities were reported and how often.
class CountingSystem : public entity::DefaultSystem {
public:
    // The vector is borrowed, not owned: it belongs to the fixture and has to outlive the calls
    // into this system.
    explicit CountingSystem(std::vector<Entity>* deactivated) : m_deactivated(deactivated) {}
    void entitiesDeactivated(const Entity* entities, size_t count, World&) override {
        m_deactivated->insert(m_deactivated->end(), entities, entities + count);
    }

private:
    std::vector<Entity>* m_deactivated;
};

// Entities a (top), b (under a), c (under b), d (no Transform), in slots 0-3.
class HierarchyTest : public ImGuiFrameTest {
protected:
    // Registers the classes, sizes the world from them, then creates, links and activates the four
    // entities. Transform goes in first because the code below uses component index 0 for it;
    // Other is therefore class 1 with a Transform and class 0 without.
    void build(bool withTransform) {
        if (withTransform) {
            transform.name = StringView("Transform");
            transform.addAttributeWithValues("x", Kind::Float, 1, nullptr, nullptr);
            // Second attribute, so index 1; getAttributeOffset(1) below relies on this order.
            transform.addAttributeWithValues("parent", Kind::Entity, 1, nullptr, nullptr);
            project.addComponentClass(&transform);
        }
        other.name = StringView("Other");
        other.addAttributeWithValues("flag", Kind::Bool, 1, nullptr, nullptr);
        project.addComponentClass(&other);
        // Room for the two classes at most; a third class in this fixture needs a larger array.
        uint16_t sizes[2];
        project.getComponentSizes(sizes);
        world.initialize(sizes, project.classCount(), 8, nullptr);
        world.addSystem(new CountingSystem(&deactivated));
        const char* names[] = {"a", "b", "c", "d"};
        for (const char* name : names) {
            entities.push_back(world.createEntity(name));
        }
        if (withTransform) {
            // parents[i] belongs to entities[i]: a gets the null handle and so sits at the top, b
            // gets a, and c gets b.
            Entity parents[] = {Entity{0}, entities[0], entities[1]};
            for (int i = 0; i < 3; ++i) {
                auto* record = static_cast<uint8_t*>(world.addComponentToEntity(entities[i], 0, true));
                // The component record is raw bytes, so the handle is copied to the attribute's
                // byte offset rather than assigned through a typed pointer.
                memcpy(record + transform.getAttributeOffset(1), &parents[i], sizeof(Entity));
            }
        }
        // The last registered class is Other in both setups, so d has a component but no
        // Transform.
        world.addComponentToEntity(entities[3], project.classCount() - 1, true);
        world.activateEntities(entities.data(), entities.size());
        // 255 and k_noParentOffset are the pair that stands for a world without a Transform; the
        // two values must change together.
        transformType = withTransform ? 0 : 255;
        parentOffset = withTransform ? transform.getAttributeOffset(1) : k_noParentOffset;
    }
    void TearDown() override {
        world.dispose();
        project.removeComponentClass(&transform);
        project.removeComponentClass(&other);
        // This switch is a global that one test turns on; resetting it keeps that setting from
        // leaking into later tests.
        debugUI_showInactiveEntities = false;
        ImGuiFrameTest::TearDown();
    }

    // The tree as the World window lists it, by entity names.
    std::string tree(Entity parent, bool showInactive) {
        // Scans the slots in ascending order and recurses into each listed entity, putting its
        // children in brackets. For a, b under a and c under b this gives "a(b(c))"; siblings are
        // simply joined, as in "abcd". The recursion ends at an entity under which nothing is
        // listed, so the parent links must not form a loop.
        std::string text;
        for (size_t slot = 0; slot < world.slotCount(); ++slot) {
            if (debugUI_isListed(world, slot, parent, transformType, parentOffset, showInactive)) {
                // The full handle needs the slot's current generation, because it is passed down
                // as the parent to compare against.
                Entity e = Entity::make(world.generations[slot], uint32_t(slot));
                std::string children = tree(e, showInactive);
                text +=
                    std::string(world.getEntityName(slot)) + (children.empty() ? "" : "(" + children + ")");
            }
        }
        return text;
    }

    // Declared before the project and the world, so the classes registered by pointer are
    // destroyed after both.
    ComponentClass transform, other;
    GameProject project;
    World world;
    std::vector<Entity> entities;
    std::vector<Entity> deactivated;
    uint8_t transformType = 255;
    size_t parentOffset = k_noParentOffset;
};

TEST_F(HierarchyTest, ChildrenAppearUnderTheirParentOnly) {
    build(true);
    EXPECT_EQ(tree(Entity{0}, false), "a(b(c))") << "d has no Transform: not listed";
    // Starting from b shows that the parent argument selects one level: c is returned, but neither
    // b itself nor a.
    EXPECT_EQ(tree(entities[1], false), "c");
}

TEST_F(HierarchyTest, WithoutTransformEveryEntityIsAtTheTop) {
    build(false);
    EXPECT_EQ(tree(Entity{0}, false), "abcd");
    // Nothing may be listed under a here. If every entity were listed under any parent, tree()
    // would recurse without end.
    EXPECT_EQ(tree(entities[0], false), "");
}

TEST_F(HierarchyTest, InactiveEntitiesAndTheirSubtreesHideWithTheSwitchOff) {
    build(true);
    world.deactivateEntities(&entities[1], 1);
    // Only b was deactivated, yet c vanishes as well, because the walk reaches c only through b.
    EXPECT_EQ(tree(Entity{0}, false), "a");
    EXPECT_EQ(tree(Entity{0}, true), "a(b(c))");
    world.destroyEntity(entities[2]);
    // The slot is checked after the pending destroys are flushed, not straight after
    // destroyEntity.
    world.flushPendingDestroys(nullptr);
    EXPECT_EQ(tree(Entity{0}, true), "a(b)") << "a free slot is never listed";
}

TEST_F(HierarchyTest, UncheckingTheBoxDeactivatesAndTellsTheSystems) {
    build(false);
    debugUI_showInactiveEntities = true;
    bool open = true;
    auto body = [&] {
        // The fixed position and size keep the window under the coordinates that the hover search
        // uses below.
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(400, 300));
        debugUI_worldWindow(world, project, &open);
    };
    // One frame has to run first, because ImGui creates the window when the body submits it and
    // the lookup below would otherwise find nothing.
    frame(body);
    // The box of the entity in slot 1 ("b").
    ImGuiWindow* window = ImGui::FindWindowByName("World");
    ASSERT_NE(window, nullptr);
    int slot = 1;
    // Rebuilds the widget's ID the way ImGui does: the window's ID seeds the hash of the pushed
    // int, and that seeds the hash of the label. The slot must stay an int, since its size in
    // bytes is part of the hash.
    ImGuiID box = ImHashStr("##active", 0, ImHashData(&slot, sizeof(slot), window->ID));
    ImVec2 at;
    ASSERT_TRUE(hoverItem(box, ImVec2(200, 20), ImVec2(400, 300), body, &at));
    click(at, body);
    EXPECT_EQ(world.entityState(entities[1]), EntityState::Inactive);
    // Comparing the whole vector also proves that b was reported exactly once and that no other
    // entity was.
    EXPECT_EQ(deactivated, std::vector<Entity>{entities[1]});
    for (int i : {0, 2, 3}) {
        EXPECT_EQ(world.entityState(entities[i]), EntityState::Active) << i;
    }
}

TEST_F(HierarchyTest, DebugBreakWithoutADebuggerOnlyLogs) {
    build(false);
    RecordingSlot log{0};
    bool open = true;
    auto body = [&] {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(400, 300));
        debugUI_worldWindow(world, project, &open);
    };
    frame(body);
    ImGuiWindow* window = ImGui::FindWindowByName("World");
    ASSERT_NE(window, nullptr);
    int slot = 0;
    ImGuiID node = ImHashStr("##entity", 0, ImHashData(&slot, sizeof(slot), window->ID));
    ImVec2 at;
    ASSERT_TRUE(hoverItem(node, ImVec2(40, 20), ImVec2(40, 300), body, &at));
    // Mouse button 1 is the right button in ImGui, which opens the context menu.
    click(at, body, 1);
    ASSERT_FALSE(GImGui->OpenPopupStack.empty()) << "the entity's context menu";
    ImGuiWindow* menu = GImGui->OpenPopupStack.back().Window;
    // Draws the menu once more before its layout is read, so that the click position comes from a
    // menu that has been submitted.
    frame(body);
    // Aims 10 pixels into the menu's content and half a text line down, which is the middle of its
    // first row.
    click(ImVec2(menu->DC.CursorStartPos.x + 10, menu->DC.CursorStartPos.y + ImGui::GetTextLineHeight() / 2),
          body);
    EXPECT_EQ(log.recorder.messages(), std::vector<std::string>{"Debug break ignored: no debugger attached"});
}

class InputWindowTest : public ImGuiFrameTest {
protected:
    void SetUp() override {
        ImGuiFrameTest::SetUp();
        // The global must point at this debugger before the registration below, which takes no
        // debugger argument.
        debugUI_inputDebugger = &debugger;
        context.setName("Play");
        // Key 10 triggers action 0 and key 11 action 1; the history test counts on these pairs.
        context.mapKeyPressToAction(0, KeyCode(10)).mapKeyPressToAction(1, KeyCode(11));
        mapper.addContext(&context);
        InputDebugTable table{};
        table.stateNames[0] = "F0";
        table.stateNames[1] = "F1";
        table.stateNames[2] = "F2";
        table.stateCount = 3;
        debugUI_inputRegister("Game", &mapper, table);
    }
    void TearDown() override {
        debugger.dispose();
        mapper.dispose();
        context.dispose();
        // Cleared so that the global does not keep pointing at a debugger that dies with the
        // fixture.
        debugUI_inputDebugger = nullptr;
        ImGuiFrameTest::TearDown();
    }
    // Presses the keys in one frame of the mapper, then updates the debugger.
    void press(std::initializer_list<int> keys) {
        for (int key : keys) {
            mapper.onInput(InputEvent::fromKey(KeyCode(key), InputEventType::KeyDown), dispatcher);
        }
        mapper.mapInputEvents();
        // Each call ends one debugger frame, even with no keys. It follows the mapping, so the
        // actions just mapped belong to the frame being ended.
        debugger.update(0);
    }

    InputDebugger debugger{nullptr};
    InputDispatcher dispatcher;
    InputMapper mapper{nullptr};
    // Declared before the context, which holds its address, so that it is built first and
    // destroyed last.
    InputState state;
    InputContext context{&state, nullptr};
};

TEST_F(InputWindowTest, FlagBoxNShowsAndTogglesBitN) {
    // Starts with bit 2 set and bit 1 clear, so the two clicks cover both directions: 4 becomes 6
    // after F1, then 2 after F2.
    state.flags = 1u << 2;
    bool open = true;
    auto body = [&] {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(400, 500));
        debugUI_input(&open);
    };
    frame(body);
    ImGuiWindow* window = ImGui::FindWindowByName("Input");
    ASSERT_NE(window, nullptr);
    int entry = 0;
    // The ID chain is the entry's index, then the context's name. "Game" is the first
    // registration, hence index 0; the flag boxes below are seeded with this node's ID.
    ImGuiID node = ImHashStr("Play", 0, ImHashData(&entry, sizeof(entry), window->ID));
    for (const char* flag : {"F1", "F2"}) {
        ImGuiID box = ImHashStr(flag, 0, node);
        ImVec2 at;
        ASSERT_TRUE(hoverItem(box, ImVec2(40, 20), ImVec2(40, 500), body, &at)) << flag;
        click(at, body);
    }
    EXPECT_EQ(state.flags, 1u << 1) << "F1 set bit 1, F2 cleared bit 2";
}

TEST_F(InputWindowTest, HistoryRowsAreTheMappersOwnNewestFirst) {
    InputMapper second{nullptr};
    InputState secondState;
    InputContext secondContext{&secondState, nullptr};
    secondContext.setName("Menu");
    secondContext.mapKeyPressToAction(0, KeyCode(10));
    second.addContext(&secondContext);
    debugUI_inputRegister("Second", &second, InputDebugTable{});

    press({10});     // frame 0: action 0
    press({11});     // frame 1: action 1
    press({10, 11}); // frame 2: actions 0 and 1
    // press() drives only the fixture's mapper, so the second one is fed and mapped by hand. The
    // press({}) that follows ends the frame for both.
    second.onInput(InputEvent::fromKey(KeyCode(10), InputEventType::KeyDown), dispatcher);
    second.mapInputEvents();
    press({}); // frame 3: the second mapper's action 0 only

    auto rows = [&](int32_t id) {
        std::vector<std::pair<int, int>> out; // frame, action
        // The cursor starts one past the newest record, and each call moves it back to the next
        // match for the given id. Null ends the walk.
        size_t cursor = debugger.history().size();
        while (const InputDebugRecord* record = debugUI_inputHistoryNext(debugger, id, &cursor)) {
            out.push_back({record->frame, record->action});
        }
        return out;
    };
    // Ids follow the order of registration, 1 for the fixture's mapper and 2 for the second.
    // Within frame 2 the later record, action 1, comes first.
    EXPECT_EQ(rows(1), (std::vector<std::pair<int, int>>{{2, 1}, {2, 0}, {1, 1}, {0, 0}}));
    EXPECT_EQ(rows(2), (std::vector<std::pair<int, int>>{{3, 0}}));
    EXPECT_TRUE(rows(3).empty());

    // The second mapper is local while the debugger lives on in the fixture, so it must be
    // unregistered before it goes away.
    debugUI_inputUnregister(&second);
    second.dispose();
    secondContext.dispose();
}

TEST_F(InputWindowTest, UnregisteringSwapsTheLastRegistrationIn) {
    InputMapper b{nullptr}, c{nullptr};
    debugUI_inputRegister("B", &b, InputDebugTable{});
    debugUI_inputRegister("Game again", &mapper, InputDebugTable{});
    debugUI_inputRegister("C", &c, InputDebugTable{});
    // Game, B, Game again, C: each Game entry's place goes to the last one.
    debugUI_inputUnregister(&mapper);
    std::vector<std::string> names;
    for (const InputDebugEntry& entry : debugger.entries()) {
        names.push_back(entry.name);
    }
    // Removing entry 0 moves C into its place, giving C, B, Game again. The remaining match is
    // then last and just drops off, leaving C, B. One call removes both registrations of the
    // mapper, and the order is not kept.
    EXPECT_EQ(names, (std::vector<std::string>{"C", "B"}));
    b.dispose();
    c.dispose();
}

// root -> levels/one.world -> images/a.tex; images/b.tex depends on nothing.
class ResourcesTest : public ImGuiFrameTest {
protected:
    void SetUp() override {
        ImGuiFrameTest::SetUp();
        add("root", ylHash_cc12Encode("root", nullptr));
        add("levels/one.world", k_worldAssetType);
        add("images/a.tex", ylHash_cc12Encode("texture", nullptr));
        add("images/b.tex", ylHash_cc12Encode("texture", nullptr));
        manifest.dependencies.push_back(Dependency{id("root").value, id("levels/one.world").value});
        // The root depends on images/b.tex directly, so its absence from the listing later comes
        // from not being live, not from being out of reach.
        manifest.dependencies.push_back(Dependency{id("root").value, id("images/b.tex").value});
        manifest.dependencies.push_back(Dependency{id("levels/one.world").value, id("images/a.tex").value});
        // Sorting by the depending asset puts all the edges of one asset next to each other; the
        // pushes above need not be in hash order.
        std::sort(manifest.dependencies.begin(), manifest.dependencies.end(),
                  [](const Dependency& a, const Dependency& b) { return a.asset < b.asset; });
        manifest.rootAsset = id("root").value;
    }
    void add(const char* path, uint64_t type) {
        ManifestEntry entry{};
        snprintf(entry.path, sizeof(entry.path), "%s", path);
        entry.id = id(path).value;
        entry.type = type;
        // The count is read before the push, so it equals the index the entry is about to get: 0
        // for "root", 1 for "levels/one.world". Swapping the two lines would make each index one
        // too high.
        ylHash_indexInsert(&manifest.index, entry.id, manifest.entries.count());
        manifest.entries.push_back(entry);
    }
    static AssetID id(const char* path) { return Manifest::hashPath(path); }

    // Declared before the cache, which keeps its address; the entries are added later, in SetUp.
    Manifest manifest{ylMemory_defaultAllocator()};
    ResourceCache cache{&manifest, nullptr, nullptr};
};

TEST_F(ResourcesTest, TheRootAndWorldsAlwaysShowOtherAssetsWhileLive) {
    EXPECT_TRUE(debugUI_isAssetShown(cache, id("root"), 0x10));
    EXPECT_TRUE(debugUI_isAssetShown(cache, id("levels/one.world"), k_worldAssetType));
    EXPECT_FALSE(debugUI_isAssetShown(cache, id("images/a.tex"), 0x20));
    // This provides storage of the right size and alignment but the object itself is built by the
    // placement new below, which must happen before the cache destroys the resource.
    ResourceHandle live =
        cache.createResource(id("images/a.tex"), 0x20, sizeof(RefCounted), alignof(RefCounted));
    new (cache.implGetResourceInstance(live, nullptr)) RefCounted(); // what the cache destroys
    EXPECT_TRUE(debugUI_isAssetShown(cache, id("images/a.tex"), 0x20));

    std::string text = windowText([&] { debugUI_resources(cache, Span<AssetID>()); });
    EXPECT_NE(text.find("Live resources: 1"), std::string::npos) << text;
    EXPECT_NE(text.find("root: root"), std::string::npos) << text;
    EXPECT_NE(text.find("world: levels/one.world"), std::string::npos) << text;
    EXPECT_NE(text.find("texture: images/a.tex"), std::string::npos) << "live under the world: " << text;
    EXPECT_EQ(text.find("images/b.tex"), std::string::npos) << "not live: " << text;

    cache.destroyResources(&live, 1);
    // Destroying the resource hides the asset again, so visibility follows the live state rather
    // than having once been loaded.
    EXPECT_FALSE(debugUI_isAssetShown(cache, id("images/a.tex"), 0x20));
}

TEST_F(ResourcesTest, AnUnknownIdShowsItsNumber) {
    std::string text = windowText([&] { debugUI_displayAssetHierarchy(cache, AssetID(0xabc123)); });
    // The number appears in lowercase hex without a prefix.
    EXPECT_NE(text.find("Asset not in manifest: abc123"), std::string::npos) << text;
}

class ParticleViewTest : public ImGuiFrameTest {};

TEST_F(ParticleViewTest, ThePoolsFillMemoryAndParticles) {
    struct Case {
        bool withUV;
        const char* memory;
    } cases[] = {
        {true, "Memory: 2.5 KiB"},  // 30 rounded up to 32, x 80 bytes: 2,560
        {false, "Memory: 2.0 KiB"}, // 32 x 64 bytes: 2,048
    };
    for (const Case& c : cases) {
        ParticlePool pool;
        pool.create(30, nullptr, c.withUV);
        // The count is set by hand, so three particles are alive without running any simulation.
        // Index 1 lies within them and is the one given known values.
        pool.count = 3;
        // The values differ from field to field, so each expected text points to one column:
        // position as x/y/z, then size, then remaining over lifetime, with two decimals each.
        pool.posX[1] = 1.5f;
        pool.posY[1] = -2.0f;
        pool.posZ[1] = 0.25f;
        pool.size[1] = 4.0f;
        pool.remaining[1] = 0.5f;
        pool.lifetime[1] = 2.0f;
        std::string text = windowText([&] { debugUI_particlePool(pool); });
        // The capacity shown is the rounded 32, not the 30 asked for.
        EXPECT_NE(text.find("Alive 3/32"), std::string::npos) << text;
        EXPECT_NE(text.find(c.memory), std::string::npos) << text;
        EXPECT_NE(text.find("1.50/-2.00/0.25"), std::string::npos) << text;
        EXPECT_NE(text.find("4.00"), std::string::npos) << text;
        EXPECT_NE(text.find("0.50/2.00"), std::string::npos) << text;
        // The checks above are EXPECTs, which do not leave the function, so the pool is destroyed
        // in each round even after a failure.
        pool.destroy();
    }
}

} // namespace
