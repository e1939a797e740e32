// World files: the game-project chunk, class records and entity chunks against
// hand-assembled bytes, worlds saved and loaded again through the binary and
// JSON tokens, the files the loader refuses, and the raw component-pool dump.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fatal_capture.h"
#include "log_test_support.h"
#include "world/system_scheduler.h"
#include "world/world_file.h"
#include "yl_core/s11n_binary.h"
#include "yl_core/s11n_text.h"
#include "yl_runtime/yl_memory.h"

using namespace yorla;
using entity::ComponentMask;
using entity::World;
using Kind = ComponentAttributeType;

namespace {

// Little-endian bytes, assembled by hand.
struct Bytes {
    std::string data;

    // Returns the object so that a file can be written as one chain in the order of its bytes.
    Bytes& u8(uint8_t v) {
        data.push_back(char(v));
        return *this;
    }
    Bytes& u32(uint32_t v) {
        for (int i = 0; i < 4; ++i) {
            // Lowest byte first, whatever the byte order of the machine: 0x01020304 is written as
            // 04 03 02 01.
            u8(uint8_t(v >> (8 * i)));
        }
        return *this;
    }
    Bytes& u64(uint64_t v) {
        for (int i = 0; i < 8; ++i) {
            u8(uint8_t(v >> (8 * i)));
        }
        return *this;
    }
    Bytes& text(const char* t) {
        // A text is its length in 32 bits, then its characters without a terminator. An empty text
        // is therefore four zero bytes.
        u32(uint32_t(strlen(t)));
        data += t;
        return *this;
    }
};

std::string contents(const StringSink& sink) {
    StringView view = sink.string();
    // Copied by size and not as a C string, as binary files are full of zero bytes.
    return std::string(view.data, view.size);
}

ComponentMask maskOf(std::initializer_list<int> types) {
    ComponentMask mask{};
    for (int t : types) {
        // Each number sets one bit of the mask, so types 0 and 5 give a first byte of 0x21.
        mask.add(uint8_t(t));
    }
    return mask;
}

struct ClassSpec {
    const char* name;
    std::vector<std::pair<const char*, std::pair<Kind, uint32_t>>> attributes; // name, kind, size
};

// Classes added in order; attribute alignments 0 unless set afterwards.
void addClasses(GameProject& project, const std::vector<ClassSpec>& specs) {
    for (const ClassSpec& spec : specs) {
        auto* cls = new ComponentClass();
        cls->name = spec.name;
        cls->path = "game/components";
        for (const auto& [name, kind] : spec.attributes) {
            cls->addAttributeWithValues(name, kind.first, int(kind.second), nullptr, "a comment");
        }
        project.addComponentClass(cls);
    }
}

void initializeFrom(World& world, const GameProject& project, size_t capacity) {
    // Larger than the 128 types a world is given here, because one test saves a project of 129
    // classes and the sizes of all of them are written before the count is cut.
    uint16_t sizes[256] = {};
    project.getComponentSizes(sizes);
    size_t types = project.classCount() < 128 ? project.classCount() : 128;
    world.initialize(sizes, types, capacity, nullptr);
}

std::string save(const World& world, const GameProject& project, S11nToken& token) {
    StringSink sink;
    entity::saveWorld(sink, token, world, project);
    return contents(sink);
}

void load(const std::string& file, World& world, S11nToken& token, size_t extra = 0) {
    // The source reads straight from the string, which has to outlive the load.
    StringSource source(file.data(), file.data() + file.size());
    entity::loadWorld(source, token, world, extra, nullptr);
}

void* recordOf(World& world, uint32_t slot, uint8_t type) {
    // The store keeps the records of one type together: with 12-byte records, slot 2 begins 24
    // bytes past the type's offset. The address comes without a check that the entity has the
    // component, so tests can also look at disabled ones.
    return world.store + world.componentOffsets[type] + slot * world.componentSizes[type];
}

TEST(WorldFileBytesTest, ChunksMatchTheirHandAssembledBytes) {
    BinaryS11nToken token;
    {
        GameProject project;
        project.name.assign("PimoAndGrak");
        StringSink sink;
        worldLoader_saveGameProject(sink, token, project);
        // A project without classes is the chunk id, the name and a class count of 0. Nothing
        // follows, so the end of a chunk takes no bytes in this encoding.
        EXPECT_EQ(contents(sink), Bytes().u64(0x115fc95043460021ull).text("PimoAndGrak").u32(0).data);
    }
    {
        ComponentClass cls;
        // Null texts come out as empty ones: each is four zero bytes and no marker tells them
        // apart. The 1 after the first three texts is the attribute count, held in one byte.
        cls.addAttributeWithValues(nullptr, Kind::Bool, 1, nullptr, nullptr);
        StringSink sink;
        worldLoader_saveComponentClass(sink, token, cls);
        Bytes expected;
        expected.text("").text("").text("").u8(1).text("").text("").text("").u8(2).u32(1).u32(0).u8(0).u8(0);
        EXPECT_EQ(contents(sink), expected.data);
    }
    {
        GameProject project;
        // The empty classes in front push Count to type 3, so its index shows in the bytes both as
        // bit 3 of the mask and as the type byte.
        addClasses(project, {{"A", {}}, {"B", {}}, {"C", {}}, {"Count", {{"n", {Kind::Int, 1}}}}});
        World world;
        initializeFrom(world, project, 4);
        Entity e = world.createEntity("a");
        int32_t seven = 7;
        memcpy(world.addComponentToEntity(e, 3, true), &seven, 4);
        world.activateEntity(e);

        StringSink sink;
        S11n s11n{&sink, nullptr, &token, nullptr, nullptr, nullptr};
        uint32_t marker = token.writeChunkStart(sink, k_entityChunkId);
        s11nEntity(e, world, project, s11n);
        token.writeChunkEnd(sink, marker);
        // After the 8-byte chunk id come the active flag 1, the name length 1 with 0x61 for the a,
        // the 16-byte mask with bit 3 set (0x08), the component count 1, the type 3 and the value
        // 7 in four bytes: 8 + 1 + 4 + 1 + 16 + 4 + 1 + 4 = 39 bytes.
        const uint8_t expected[] = {0x41, 0x94, 0x0E, 0xED, 0x8B, 0xF9, 0x50, 0x0D, 0x01, 0x01, 0x00, 0x00, 0x00,
                                    0x61, 0x08, 0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,
                                    0,    0,    0,    0,    0x01, 0x00, 0x00, 0x00, 0x03, 0x07, 0x00, 0x00, 0x00};
        EXPECT_EQ(contents(sink), std::string(reinterpret_cast<const char*>(expected), sizeof(expected)));
    }
}

// The attribute count is stored in 8 bits: 255 attributes save and load, a
// 256th is refused rather than saved as a count of 0.
TEST(WorldFileBytesTest, AttributeCountsPastEightBitsAreRefused) {
    BinaryS11nToken token;
    // Cut to 8 bits, 256 would read back as 0 and 300 as 44, a count that looks valid. Both have
    // to be refused at saving, since a loader could not tell.
    for (int count : {255, 256, 300}) {
        SCOPED_TRACE(count);
        ComponentClass cls;
        cls.name = "Wide";
        for (int i = 0; i < count; ++i) {
            cls.addAttributeWithValues(nullptr, Kind::Bool, 1, nullptr, nullptr);
        }
        StringSink sink;
        if (count > 255) {
            EXPECT_FATAL(worldLoader_saveComponentClass(sink, token, cls),
                         "Too many attributes in component class Wide \\([0-9]+, at most 255\\)");
            continue;
        }
        worldLoader_saveComponentClass(sink, token, cls);
        std::string file = contents(sink);
        StringSource source(file.data(), file.data() + file.size());
        ComponentClass loaded;
        StringInterner interner;
        worldLoader_loadComponentClass(source, token, loaded, interner);
        EXPECT_EQ(loaded.attributes.count(), 255u);
        // The loader stops exactly at the last byte written, so it reads the same fields as the
        // saver, in the same number.
        EXPECT_EQ(source.position, int64_t(file.size()));
    }
}

TEST(WorldFileBytesTest, ProjectsComeBackAsTheyWereSaved) {
    GameProject project;
    project.name.assign("Game");
    addClasses(project, {{"Body", {{"mass", {Kind::Float, 1}}, {"id", {Kind::AssetID, 1}}}}, {"Tag", {}}});
    // These fields are moved away from their defaults so that one the file drops would be noticed
    // after loading.
    project.classes[0]->attributes[1].alignment = 8;
    project.classes[0]->attributes[1].typeString = "TextureHandle";
    project.classes[0]->attributes[1].isPrivate = 1;
    project.classes[0]->attributes[0].isLocalized = 1;
    project.classes[0]->attributes[0].extraText = "not saved";
    BinaryS11nToken token;
    StringSink sink;
    worldLoader_saveGameProject(sink, token, project);
    std::string file = contents(sink);

    StringSource source(file.data(), file.data() + file.size());
    GameProject loaded;
    worldLoader_loadGameProject(source, token, loaded);
    EXPECT_EQ(source.position, int64_t(file.size()));
    EXPECT_EQ(std::string(loaded.name.data, loaded.name.length), "Game");
    ASSERT_EQ(loaded.classCount(), 2u);
    // The hashes agree although only the original has an extraText, so that field, which the file
    // leaves out, does not count towards the hash.
    EXPECT_EQ(loaded.getHash(), project.getHash());
    const ComponentClass& body = *loaded.classes[0];
    EXPECT_EQ(body.typeIndex, 0);
    // A class's type index is its position in the project, which is also the number entities use
    // for their components.
    EXPECT_EQ(loaded.classes[1]->typeIndex, 1);
    EXPECT_EQ(std::string(body.path.data, body.path.size), "game/components");
    ASSERT_EQ(body.attributes.count(), 2u);
    EXPECT_EQ(std::string(body.attributes[0].comment.data), "a comment");
    EXPECT_EQ(body.attributes[0].isLocalized, 1);
    EXPECT_EQ(body.attributes[0].extraText.size, 0u);
    EXPECT_EQ(body.attributes[1].isPrivate, 1);
    EXPECT_EQ(body.attributes[1].alignment, 8u);
    // The texts live in the project's interner.
    EXPECT_GE(loaded.interner.find("TextureHandle"), 0);
    // Compares the pointers and not the characters: the loaded text must be the interner's copy,
    // as one pointing into the file's bytes would dangle once they are gone.
    EXPECT_EQ(body.attributes[1].typeString.data, loaded.interner.at(uint32_t(loaded.interner.find("TextureHandle"))));
}

// Six classes of every kind: 0 and 5 hold data, 2 has no attributes.
class WorldFileTest : public ::testing::Test {
protected:
    WorldFileTest() {
        project.name.assign("Test");
        addClasses(project, {{"Transform", {{"position", {Kind::Float, 2}}, {"layer", {Kind::Int, 1}}}},
                             {"Label", {{"text", {Kind::String, 1}}, {"visible", {Kind::Bool, 1}}}},
                             {"Tag", {}},
                             {"Counter", {{"value", {Kind::Int, 1}}}},
                             {"Link", {{"target", {Kind::Entity, 1}}, {"sprite", {Kind::AssetID, 1}}}},
                             {"Flags", {{"bits", {Kind::Bool, 3}}, {"mode", {Kind::Int, 1}}}}});
        // The entity in front takes 4 bytes, so an alignment of 8 puts the asset at byte 8 and
        // leaves four bytes of padding in the record.
        project.classes[4]->attributes[1].alignment = 8;
        // The capacity of 8 is more than the four slots used, so a load can show that files carry
        // the slots in use and not the capacity.
        initializeFrom(world, project, 8);

        // Slot 0: active with 0 and 5.
        Entity hero = world.createEntity("hero");
        fill(hero, 0, 0x10);
        fill(hero, 5, 0x50);
        world.activateEntity(hero);
        // Slot 1: destroyed once the others are in place.
        Entity gone = world.createEntity("gone");
        // The component gives the destruction something to clear; the loaded slot must come back
        // without it.
        fill(gone, 3, 0x30);
        // Slot 2: never activated, 0 alive but disabled, 5 enabled.
        Entity idle = world.createEntity();
        fill(idle, 0, 0x11);
        fill(idle, 5, 0x51);
        // Removing and adding again with false gives a component that is alive but not enabled.
        // The last fill passes add as false because adding here would enable it, and it leaves a
        // new value to look for after the load.
        world.removeComponentFromEntity(idle, 0);
        world.addComponentToEntity(idle, 0, false);
        fill(idle, 0, 0x12, false);
        // Slot 3: active with a text, a tag, a counter and a link.
        Entity rich = world.createEntity("rich");
        StringGUID text = world.internString("hello world");
        auto* label = static_cast<uint8_t*>(world.addComponentToEntity(rich, 1, true));
        // The record holds the text's 8-byte id and not its characters, so the file's string table
        // has to bring the text along. The bool follows at byte 8.
        memcpy(label, &text.value, 8);
        label[8] = 1;
        world.addComponentToEntity(rich, 2, true);
        fill(rich, 3, 0x33);
        fill(rich, 4, 0x44);
        world.activateEntity(rich);

        world.destroyEntity(gone);
        // The destruction is only pending until this flush. It comes after the fourth entity was
        // made, so slot 1 stays an empty slot in the middle instead of being taken again.
        world.flushPendingDestroys(nullptr);
    }

    // Values of each attribute's kind from the byte; padding stays zero, as files write it.
    void fill(Entity e, uint8_t type, uint8_t byte, bool add = true) {
        auto* record = static_cast<uint8_t*>(add ? world.addComponentToEntity(e, type, true)
                                                 : recordOf(world, e.index(), type));
        // Clears the whole record first, so that padding between attributes compares equal after a
        // load and the checksums match.
        memset(record, 0, world.componentSizes[type]);
        const ComponentClass& cls = *project.classes[type];
        for (uint32_t i = 0; i < cls.attributes.count(); ++i) {
            uint8_t* at = record + cls.getAttributeOffset(i);
            // An attribute's size counts elements, not bytes. Each element gets its own value, so
            // swapped elements would be noticed.
            for (uint32_t k = 0; k < cls.attributes[i].size; ++k) {
                switch (cls.attributes[i].type) {
                case Kind::Float: {
                    // Built from a number and not from raw bytes, so it is an ordinary float: 0x10
                    // gives 16.0 and then 16.25.
                    float value = float(byte) + 0.25f * float(k);
                    memcpy(at + 4 * k, &value, 4);
                    break;
                }
                case Kind::Bool: at[k] = 1; break;
                case Kind::String:
                case Kind::AssetID: memset(at + 8 * k, byte + k, 8); break;
                // Integers and entities take four equal bytes: 0x33 gives 0x33333333.
                default: memset(at + 4 * k, byte + k, 4); break;
                }
            }
        }
    }

    RecordingSlot log{0}; // loads log at info level
    GameProject project;
    World world;
};

TEST_F(WorldFileTest, SavedWorldsLoadBackThroughEveryToken) {
    // No record refers to this text. It must still be found after loading, so the string table is
    // saved whole and not gathered from the components.
    world.internString("unused text");
    SystemScheduler scheduler;
    uint32_t crc = world.calculateCRC32OfComponents();
    // Guards the comparison at the end of the loop, where two checksums of 0 would agree without
    // proving anything.
    ASSERT_NE(crc, 0u);
    BinaryS11nToken binary;
    JSONS11nToken json;
    S11nToken* tokens[] = {&binary, &json};
    for (S11nToken* token : tokens) {
        SCOPED_TRACE(token == &binary ? "binary" : "json");
        std::string file = save(world, project, *token);
        World loaded;
        load(file, loaded, *token);

        ASSERT_EQ(loaded.slotCount(), 4u);
        // The fresh world takes its capacity from the file's four slots and no extra ones, not
        // from the 8 of the world that was saved.
        EXPECT_EQ(loaded.capacity(), 4u);
        EXPECT_EQ(log.recorder.messages().back(), "4 entities in world, 0 entities free");
        EXPECT_EQ(loaded.typeCount, 6u);
        for (uint8_t t = 0; t < 6; ++t) {
            EXPECT_EQ(loaded.componentSizes[t], world.componentSizes[t]);
        }
        for (uint32_t i = 0; i < 4; ++i) {
            // Slots come back as created with generation 1, the active and the destroyed one
            // included. Their final state is only settled when the systems are awakened below.
            EXPECT_EQ(loaded.states[i], uint8_t(EntityState::Created)) << i;
            EXPECT_EQ(loaded.generations[i], 1) << i;
        }
        EXPECT_STREQ(loaded.getEntityName(size_t(0)), "hero");
        // The name of the destroyed entity is still in its slot and is saved with it.
        EXPECT_STREQ(loaded.getEntityName(size_t(1)), "gone");
        EXPECT_STREQ(loaded.getEntityName(size_t(2)), "");

        // Active with 0 and 5: both masks are the saved one.
        EXPECT_TRUE(loaded.aliveMasks[0].equals(maskOf({0, 5})));
        EXPECT_TRUE(loaded.activeMasks[0].equals(maskOf({0, 5})));
        EXPECT_TRUE(loaded.enabledMasks[0].equals(maskOf({0, 5})));
        // The destroyed slot: created, without components.
        EXPECT_TRUE(loaded.aliveMasks[1].equals(ComponentMask{}));
        EXPECT_TRUE(loaded.activeMasks[1].equals(ComponentMask{}));
        // Inactive: enabled {5}, nothing active.
        EXPECT_TRUE(loaded.aliveMasks[2].equals(maskOf({0, 5})));
        EXPECT_TRUE(loaded.enabledMasks[2].equals(maskOf({5})));
        EXPECT_TRUE(loaded.activeMasks[2].equals(ComponentMask{}));
        // A disabled component is saved with its data: this is the record that was filled with
        // 0x12.
        EXPECT_EQ(memcmp(recordOf(loaded, 2, 0), recordOf(world, 2, 0), world.componentSizes[0]), 0);
        // The tag's 1-byte record is zero, the rest as saved.
        EXPECT_EQ(*static_cast<uint8_t*>(recordOf(loaded, 3, 2)), 0);
        for (uint8_t t : {1, 3, 4}) {
            EXPECT_EQ(memcmp(recordOf(loaded, 3, t), recordOf(world, 3, t), world.componentSizes[t]), 0) << int(t);
        }
        StringGUID text;
        memcpy(&text.value, recordOf(loaded, 3, 1), 8);
        EXPECT_STREQ(loaded.findString(text), "hello world");
        EXPECT_STREQ(loaded.findString(World::hashString("unused text")), "unused text");

        scheduler.awakenSystems(loaded);
        EXPECT_EQ(loaded.states[0], uint8_t(EntityState::Active));
        EXPECT_EQ(loaded.states[2], uint8_t(EntityState::Inactive));
        // Compared after awakening, when the active entities are active again as in the world the
        // first checksum came from.
        EXPECT_EQ(loaded.calculateCRC32OfComponents(), crc);
    }
}

TEST_F(WorldFileTest, InitialisedWorldsKeepTheirSizesAndCapacity) {
    BinaryS11nToken token;
    std::string file = save(world, project, token);
    // One entry more than the project has classes; the last is set by hand below.
    uint16_t sizes[7];
    project.getComponentSizes(sizes);
    sizes[0] += 4; // a larger record still takes the file's
    sizes[6] = 2;  // a type the file does not know
    World roomy;
    roomy.initialize(sizes, 7, 10, nullptr);
    // The 100 extra slots have no effect on a world that already has its store: its capacity stays
    // 10.
    load(file, roomy, token, 100);
    EXPECT_EQ(roomy.capacity(), 10u);
    EXPECT_EQ(roomy.typeCount, 7u);
    EXPECT_EQ(roomy.componentSizes[0], sizes[0]);
    EXPECT_EQ(roomy.slotCount(), 4u);
    // The file's shorter record fills the front of the world's larger one, and the 4 bytes past it
    // are zero. Records are spaced by the world's size, not by the file's.
    EXPECT_EQ(memcmp(recordOf(roomy, 0, 0), recordOf(world, 0, 0), world.componentSizes[0]), 0);
    const uint8_t zeros[4] = {};
    EXPECT_EQ(memcmp(static_cast<uint8_t*>(recordOf(roomy, 0, 0)) + world.componentSizes[0], zeros, 4), 0);
}

TEST_F(WorldFileTest, ExtraCapacityGivesFreeSlots) {
    BinaryS11nToken token;
    std::string file = save(world, project, token);
    World loaded;
    load(file, loaded, token, 3);
    EXPECT_EQ(log.recorder.messages().back(), "4 entities in world, 3 entities free");
    // The capacity is the file's 4 slots plus the 3 asked for, and the free ones are not counted
    // as slots in use.
    EXPECT_EQ(loaded.capacity(), 7u);
    EXPECT_EQ(loaded.slotCount(), 4u);
}

// A world of one slot, saved; with a component of the last class when asked.
std::string fileWithClasses(GameProject& project, bool withComponent = true) {
    World world;
    initializeFrom(world, project, 1);
    Entity e = world.createEntity();
    if (withComponent) {
        // The last type of the world, which is at most 127 even when the project has 129 classes.
        world.addComponentToEntity(e, uint8_t(world.typeCount - 1), true);
    }
    BinaryS11nToken token;
    return save(world, project, token);
}

std::string replaceOnce(std::string file, const std::string& from, const std::string& to) {
    // Finds the first occurrence, so the pattern must not also appear earlier in the file. The
    // expectation tells a test whose pattern no longer fits the format from one where the loader
    // missed the fault.
    size_t at = file.find(from);
    EXPECT_NE(at, std::string::npos);
    return file.replace(at, from.size(), to);
}

// A binary file of the project whose head states `count` slots, then
// `present` empty entities and no strings.
std::string emptyEntitiesFile(const GameProject& project, uint32_t count, uint32_t present) {
    BinaryS11nToken token;
    StringSink projectSink;
    worldLoader_saveGameProject(projectSink, token, project);
    Bytes bytes;
    bytes.u64(0).data += contents(projectSink);
    // The stated count is independent of the entities written below, which is how a test makes a
    // file that claims more than it holds.
    bytes.u32(count);
    for (uint32_t i = 0; i < present; ++i) {
        // One entity without name or components: chunk id, inactive flag, empty name, the 16-byte
        // mask as two halves and a component count of 0.
        bytes.u64(k_entityChunkId).u8(0).text("").u64(0).u64(0).u32(0);
    }
    bytes.u64(0x3047d0c2decd34c7ull).u32(0);
    return bytes.data;
}

TEST(WorldFileDeathTest, BadFilesStopNamingTheFault) {
    RecordingSlot log(0);
    BinaryS11nToken token;
    auto loadInto = [&](const std::string& file, size_t extra) {
        // A new world for each load, so its sizes and capacity come from the file and the limits
        // on them apply.
        World world;
        load(file, world, token, extra);
    };

    GameProject many;
    for (int i = 0; i < 129; ++i) {
        addClasses(many, {{"C", {{"v", {Kind::Int, 1}}}}});
    }
    std::string tooMany = fileWithClasses(many);
    EXPECT_DATA_ERROR(loadInto(tooMany, 0), "Too many component classes \\(129\\)");

    GameProject large;
    // 17,500 integers are 70,000 bytes, more than the 16 bits of a component size can hold. The
    // file is made without a component because no record of that size can be set up.
    addClasses(large, {{"Big", {{"values", {Kind::Int, 17500}}}}});
    std::string tooLarge = fileWithClasses(large, false);
    EXPECT_DATA_ERROR(loadInto(tooLarge, 0), "Component too large \\(Big: 70000 bytes\\)");

    GameProject gap;
    addClasses(gap, {{"Gap", {{"a", {Kind::Int, 1}}, {"b", {Kind::Bool, 1}}}}});
    gap.classes[0]->attributes[1].alignment = 36; // 32 bytes after a
    StringSink gapSink;
    worldLoader_saveGameProject(gapSink, token, gap);
    // Assembled around the project chunk alone: describing the record would stop the writer.
    std::string gapFile = Bytes().u64(0).data + contents(gapSink) + Bytes().u32(0).data;
    EXPECT_DATA_ERROR(loadInto(gapFile, 0), "Attribute alignment gap too large \\(Gap\\.b\\)");

    // An entity count past the bytes that follow it, refused before the
    // component store is sized for it.
    GameProject counted;
    addClasses(counted, {{"A", {{"v", {Kind::Int, 1}}}}});
    StringSink countSink;
    worldLoader_saveGameProject(countSink, token, counted);
    // 60,000 is below the limit on the capacity, so it is the check against the remaining bytes,
    // here only four, that refuses the file.
    std::string countFile = Bytes().u64(0).data + contents(countSink) + Bytes().u32(60000).u32(0).data;
    EXPECT_DATA_ERROR(loadInto(countFile, 0), "Invalid world file: more entities \\(60000\\) than the file holds");

    GameProject kind;
    addClasses(kind, {{"Odd", {{"x", {Kind(6), 1}}}}});
    StringSink kindSink;
    worldLoader_saveGameProject(kindSink, token, kind);
    std::string kindFile = Bytes().u64(0).data + contents(kindSink) + Bytes().u32(0).data;
    EXPECT_DATA_ERROR(loadInto(kindFile, 0), "Invalid attribute type \\(Odd\\.x\\)");

    GameProject plain;
    addClasses(plain, {{"A", {{"v", {Kind::Int, 1}}}}, {"B", {{"w", {Kind::Int, 2}}}}});
    std::string good = fileWithClasses(plain);
    // The file itself is good: its 1 slot and the 65,535 extra ones together pass the largest
    // capacity by one.
    EXPECT_FATAL(loadInto(good, 65535), "World capacity too large \\(65536\\)");

    Bytes entityId;
    entityId.u64(k_entityChunkId);
    Bytes otherId;
    otherId.u64(0x0d50f98bed0e9442ull);
    EXPECT_FATAL(loadInto(replaceOnce(good, entityId.data, otherId.data), 0),
                 "Unexpected chunk type, expected=.*, actual=.*");

    // The entity's only component is type 1: its type byte follows numComponents 1.
    Bytes typeOne, typeTwo;
    typeOne.u32(1).u8(1);
    // The project has types 0 and 1, so 2 is the first number out of range.
    typeTwo.u32(1).u8(2);
    EXPECT_DATA_ERROR(loadInto(replaceOnce(good, typeOne.data, typeTwo.data), 0), "Component type out of range");

    // The second class needs 8 bytes for its two integers and this world gives it 4. A larger size
    // is accepted, as the last world below shows.
    const uint16_t smaller[] = {4, 4};
    const uint16_t oneType[] = {4};
    World tooSmall;
    tooSmall.initialize(smaller, 2, 4, nullptr);
    EXPECT_DATA_ERROR(load(good, tooSmall, token), "World file does not match the world's components");
    World tooFew;
    tooFew.initialize(oneType, 1, 4, nullptr);
    EXPECT_DATA_ERROR(load(good, tooFew, token), "World file does not match the world's components");

    // Within the limits everything loads.
    World fits;
    const uint16_t wider[] = {4, 12};
    fits.initialize(wider, 2, 4, nullptr);
    load(good, fits, token);
    EXPECT_EQ(fits.slotCount(), 1u);
}

// The store is sized as slots x the record bytes of every class, so the slot
// count is held to what the bytes after it can hold: an entity without name
// or components takes 33 bytes in the binary encoding (chunk id 8, active
// flag 1, name length 4, mask 16, component count 4), more in the others. A
// count past the world's capacity is refused as such first.
TEST(WorldFileDeathTest, EntityCountsAreHeldToTheBytesThatFollow) {
    GameProject big;
    addClasses(big, {{"Big", {{"values", {Kind::Int, 16000}}}}}); // 64,000 bytes a slot
    BinaryS11nToken token;
    auto file = [&](uint32_t count, uint32_t present) { return emptyEntitiesFile(big, count, present); };
    auto loadInto = [&](const std::string& bytes, size_t extra) {
        World world;
        load(bytes, world, token, extra);
        return world.slotCount();
    };
    {
        RecordingSlot log(0);
        // The 100 entities and the 12 bytes of the empty string table make 3,312 bytes. 100
        // entities need at least 3,300 and load; 101 would need 3,333 and are refused.
        EXPECT_EQ(loadInto(file(100, 100), 0), 100u);
    }
    EXPECT_FATAL(loadInto(file(101, 100), 0), "Invalid world file: more entities \\(101\\) than the file holds");
    EXPECT_FATAL(loadInto(file(3000, 100), 0), "Invalid world file: more entities \\(3000\\) than the file holds");
    EXPECT_FATAL(loadInto(file(65535, 100), 0), "Invalid world file: more entities \\(65535\\) than the file holds");
    EXPECT_FATAL(loadInto(file(65536, 100), 0), "World capacity too large \\(65536\\)");
    // The stated count alone is still within the capacity limit; the one free slot of the caller
    // takes the sum to 65,536.
    EXPECT_FATAL(loadInto(file(65535, 100), 1), "World capacity too large \\(65536\\)");
    EXPECT_FATAL(loadInto(file(0xFFFFFFFFu, 0), 0), "World capacity too large \\(4294967295\\)");

    // Empty entities saved through each encoding load back: none is smaller
    // than the bound.
    GameProject plain;
    addClasses(plain, {{"A", {{"v", {Kind::Int, 1}}}}});
    JSONS11nToken json;
    S11nToken* tokens[] = {&token, &json};
    for (S11nToken* each : tokens) {
        World world;
        initializeFrom(world, plain, 300);
        for (int i = 0; i < 300; ++i) {
            world.createEntity();
        }
        std::string saved = save(world, plain, *each);
        RecordingSlot log(0);
        World loaded;
        load(saved, loaded, *each);
        EXPECT_EQ(loaded.slotCount(), 300u);
    }
}

// Every slot takes a record of every class, and the classes come from the file
// (up to 128 of 65,535 bytes): a small file of empty entities can ask for
// gigabytes. The store a file asks for is held to 64 MiB before it is sized,
// the caller's free slots counted: each takes a record of every file class too.
TEST(WorldFileDeathTest, StoresAreHeldToTheWorldStoreLimit) {
    // `classes` classes of `bytes` each, then `count` empty entities.
    auto file = [](uint32_t classes, uint32_t bytes, uint32_t count) {
        GameProject project;
        for (uint32_t i = 0; i < classes; ++i) {
            // A bool takes one byte, so the element count is the record size in bytes and any size
            // up to 65,535 can be made exactly.
            addClasses(project, {{"C", {{"v", {Kind::Bool, bytes}}}}});
        }
        // States as many entities as it writes, so the check against the file's bytes passes and
        // only the limit on the store can refuse it.
        return emptyEntitiesFile(project, count, count);
    };
    auto loadInto = [](const std::string& bytes, size_t extra) {
        BinaryS11nToken token;
        World world;
        load(bytes, world, token, extra);
        return world.slotCount();
    };

    struct Case {
        const char* name;
        uint32_t classes, bytes, count;
        size_t extra;   // the caller's free slots
        uint64_t store; // the store refused; 0: the file loads
    };
    // The store is (count + extra) x bytes for each class, rounded up to a multiple of 16. For
    // 1,000 slots of 65,535 bytes that is 65,535,000, rounded to 65,535,008, and 128 classes give
    // 8,388,481,024. With 64,000 bytes no rounding is needed: 1,048 slots take 67,072,000 of the
    // 67,108,864 allowed, 1,049 take 67,136,000. The last case has 65,535 slots, still within the
    // capacity limit, so the store is what stops it.
    const Case cases[] = {
        // 38 KB asking for 8 GB.
        {"128 classes of 65,535 bytes", 128, 65535, 1000, 0, 8388481024},
        // Slots of 64,000 bytes: 1048 fit in 64 MiB, 1049 do not.
        {"one class, one slot past the limit", 1, 64000, 1049, 0, 67136000},
        {"up to the limit", 1, 64000, 1048, 0, 0},
        {"up to the limit with a free slot", 1, 64000, 1047, 1, 0},
        {"a free slot past the limit", 1, 64000, 1048, 1, 67136000},
        // Two entities of a 38 KB file and a caller's 65,533 free slots: 549 GB.
        {"128 classes of 65,535 bytes, free slots", 128, 65535, 2, 65533, 549739038720},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string bytes = file(c.classes, c.bytes, c.count);
        // The expected message is built from the case's own numbers, so the size the loader
        // computes is checked to the byte.
        if (c.store) {
            EXPECT_DEATH(
                {
                    quietFatalReports();
                    loadInto(bytes, c.extra);
                },
                "FATAL\\[Invalid world file: " + std::to_string(c.count) + " entities and " +
                    std::to_string(c.extra) + " free slots need a store of " + std::to_string(c.store) +
                    " bytes \\(at most 67108864\\)\\] data error");
        } else {
            RecordingSlot log(0);
            EXPECT_EQ(loadInto(bytes, c.extra), c.count);
        }
    }
}

TEST_F(WorldFileTest, ComponentPoolDumpsRoundTrip) {
    ComponentPool pool{};
    world.setupComponentPool(pool);
    StringSink sink;
    entity::saveComponentPool(sink, pool, nullptr);
    std::string dump = contents(sink);
    // The dump is the slot count in 4 bytes, the store size in 8, the whole store, then one state
    // byte and a 16-byte active mask for each of the 4 slots. The store is written for its full
    // capacity of 8, the other arrays for the slots in use.
    ASSERT_EQ(dump.size(), 4 + 8 + world.storeSize + 4 + 4 * 16);
    uint32_t slots;
    memcpy(&slots, dump.data(), 4);
    EXPECT_EQ(slots, 4u);

    StringSource source(dump.data(), dump.data() + dump.size());
    ComponentPool loaded{};
    // Both pointers are set before the load to show what becomes of them: offsets comes back null,
    // while generations is left as it was.
    loaded.offsets = world.componentOffsets;
    loaded.generations = world.generations.data();
    entity::loadComponentPool(source, loaded, nullptr, nullptr);
    EXPECT_EQ(loaded.slotCount, 4u);
    EXPECT_EQ(loaded.storeSize, world.storeSize);
    EXPECT_EQ(loaded.offsets, nullptr);
    EXPECT_EQ(loaded.generations, world.generations.data());
    EXPECT_EQ(memcmp(loaded.store, world.store, world.storeSize), 0);
    EXPECT_EQ(memcmp(loaded.states, world.states.data(), 4), 0);
    EXPECT_EQ(memcmp(loaded.activeMasks, world.activeMasks.data(), 64), 0);
    // The load allocated these three arrays and the caller frees them with their exact sizes.
    // generations still belongs to the world and must not be freed here.
    ylMemory_free(loaded.store, loaded.storeSize);
    ylMemory_free(loaded.states, 4);
    ylMemory_free(loaded.activeMasks, 64);

    // One byte short cuts into the last mask, so the load gets through the store and the states
    // and must still notice the missing end.
    std::string cut = dump.substr(0, dump.size() - 1);
    StringSource shortSource(cut.data(), cut.data() + cut.size());
    ComponentPool never{};
    EXPECT_DATA_ERROR(entity::loadComponentPool(shortSource, never, nullptr, nullptr), "Read error");
}

} // namespace
